import QtQuick
import Halvio

// A round icon button: a glyph on a circle that lights up on hover and a
// press that shrinks it.
Item {
    id: button
    property string symbol
    property real size: 12
    property color tint: "white"
    property string tooltip
    signal clicked()

    width: size + 16
    height: size + 16

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.12 : 0)
        Behavior on color { ColorAnimation { duration: Motion.hover.duration } }
    }

    Text {
        anchors.centerIn: parent
        font.family: Symbols.iconFamily
        font.pixelSize: button.size + 3
        color: button.tint
        text: Symbols.glyph(button.symbol)
    }

    HoverHandler { id: hover }
    PressableButtonStyle {
        target: button
        onClicked: button.clicked()
    }
    ToolTipArea { text: button.tooltip; hovered: hover.hovered }
}
