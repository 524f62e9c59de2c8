import QtQuick
import Halvio

// A tooltip for its parent: a small bubble below it after the pointer has
// rested half a second. Drawn in the window's top layer, so the card's edges
// do not cut it off. (Kept small on purpose: Qt Quick Controls' tooltip
// would load the whole controls style into every notch.)
Item {
    id: area
    property string text
    property bool hovered: false

    onHoveredChanged: {
        if (hovered && text.length > 0) {
            delay.restart()
        } else {
            delay.stop()
            bubble.shown = false
        }
    }

    Timer {
        id: delay
        interval: 500
        onTriggered: bubble.shown = true
    }

    Rectangle {
        id: bubble
        property bool shown: false
        parent: area.Window.window ? area.Window.window.contentItem : area
        visible: shown
        z: 1000
        width: Math.min(label.implicitWidth, 360) + 12
        height: label.implicitHeight + 6
        radius: 5
        color: "#2c2c2e"
        border.color: Qt.rgba(1, 1, 1, 0.12)

        onShownChanged: {
            if (!shown || !area.parent)
                return
            const anchor = area.parent
            const p = anchor.mapToItem(parent, anchor.width / 2, anchor.height)
            x = Math.max(4, Math.min(parent.width - width - 4, p.x - width / 2))
            y = p.y + 4
        }

        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 360)
            elide: Text.ElideMiddle
            font.family: Symbols.textFamily
            font.pixelSize: 11
            color: "white"
            text: area.text
        }
    }
}
