import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Halvio

// A green check mark with a word: a permission that is in place.
RowLayout {
    property alias text: word.text

    spacing: 4

    Label {
        text: Symbols.glyph("checkmark.circle.fill")
        font.family: Symbols.iconFamily
        font.pixelSize: 16
        color: "#34c759"
    }
    Label { id: word }
}
