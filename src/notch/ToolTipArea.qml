import QtQuick
import QtQuick.Controls

// Shows a tooltip for its parent while hovered (after a short rest).
Item {
    property string text
    property bool hovered: false
    ToolTip.visible: hovered && text.length > 0
    ToolTip.delay: 500
    ToolTip.text: text
}
