import QtQuick
import Halvio

// The context menu of a shelf item, drawn inside the card so it needs no
// window of its own: Open, Show in Folder, Send to Device, Copy Path, then
// Remove from Shelf. A press anywhere else dismisses it.
Item {
    id: menu
    required property ShelfManager shelf
    property url url
    property bool shown: false

    visible: shown

    // Opens at a point of this item, kept inside it.
    function openAt(target, point) {
        url = target
        box.x = Math.max(0, Math.min(point.x, width - box.width))
        box.y = Math.max(0, Math.min(point.y, height - box.height))
        shown = true
    }
    function choose(action) {
        shown = false
        action()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: menu.shown = false
    }

    component Entry: Rectangle {
        id: entry
        property string text
        signal triggered()
        width: parent.width
        height: 22
        radius: 5
        color: entryHover.hovered ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
        Text {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            font.family: Symbols.textFamily
            font.pixelSize: 12
            color: "white"
            text: entry.text
        }
        HoverHandler { id: entryHover }
        TapHandler { onTapped: entry.triggered() }
    }

    Rectangle {
        id: box
        width: 160
        height: entries.height + 8
        radius: 8
        color: Qt.rgba(0.17, 0.17, 0.18, 1)
        border.color: Qt.rgba(1, 1, 1, 0.12)

        Column {
            id: entries
            x: 4
            y: 4
            width: parent.width - 8
            Entry { text: qsTr("Open"); onTriggered: menu.choose(() => ShelfActions.open(menu.url)) }
            Entry { text: qsTr("Show in Folder"); onTriggered: menu.choose(() => ShelfActions.showInFolder(menu.url)) }
            Entry { text: qsTr("Send to Device"); onTriggered: menu.choose(() => ShelfActions.sendToDevice([menu.url])) }
            Entry { text: qsTr("Copy Path"); onTriggered: menu.choose(() => ShelfActions.copyPath(menu.url)) }
            Rectangle { width: parent.width; height: 9; color: "transparent"
                Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: 1; color: Qt.rgba(1, 1, 1, 0.15) } }
            Entry { text: qsTr("Remove from Shelf"); onTriggered: menu.choose(() => menu.shelf.remove(menu.url)) }
        }
    }
}
