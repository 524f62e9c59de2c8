import QtQuick
import Halvio

// One stashed file: its icon and name. Double-click opens it, dragging
// offers the file to other apps (it stays on the shelf), right-click shows
// its menu.
Item {
    id: item
    required property url url
    required property ShelfManager shelf
    // A right click asks for the item's menu at a point of this item.
    signal menuRequested(point at)

    readonly property string path: decodeURIComponent(url.toString().replace(/^file:\/\//, ""))

    width: 72 + 12
    height: column.height + 12

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.1 : 0)
        Behavior on color { ColorAnimation { duration: Motion.hover.duration } }
    }

    Column {
        id: column
        x: 6
        y: 6
        spacing: 4
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            sourceSize: Qt.size(48, 48)
            source: "image://fileicon/" + encodeURIComponent(item.path)
            asynchronous: true
        }
        Text {
            width: 72
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 2
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            elide: Text.ElideRight
            font.family: Symbols.textFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: "white"
            text: ShelfActions.fileName(item.url)
        }
    }

    HoverHandler { id: hover }
    ToolTipArea { anchors.fill: parent; text: item.path; hovered: hover.hovered }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onDoubleTapped: ShelfActions.open(item.url)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => item.menuRequested(point.position)
    }

    // Dragging out offers the file itself.
    Item {
        id: dragProxy
        Drag.active: dragHandler.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction
        Drag.mimeData: { "text/uri-list": item.url.toString() }
    }
    DragHandler {
        id: dragHandler
        target: null
    }
}
