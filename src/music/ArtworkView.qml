import QtQuick
import Halvio

// The cover of the playing track, or a note on a faint square without one,
// clipped to a rounded square.
Item {
    id: view
    property var image
    property real size: 104
    property real cornerRadius: 12
    readonly property bool hasImage: image !== undefined && image !== null

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: view.cornerRadius
        color: Qt.rgba(1, 1, 1, 0.1)
        visible: !view.hasImage
        Text {
            anchors.centerIn: parent
            font.family: Symbols.iconFamily
            font.pixelSize: view.size * 0.4
            color: Qt.rgba(1, 1, 1, 0.4)
            text: Symbols.glyph("music.note")
        }
    }

    ArtworkImage {
        anchors.fill: parent
        radius: view.cornerRadius
        image: view.hasImage ? view.image : null
        opacity: view.hasImage ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
    }
}
