import QtQuick
import Halvio

// One affirmation of the list: a dot, the text, and a delete button on hover.
Item {
    id: row
    required property ReflectStore reflect
    property string affirmationID
    property string text
    property bool isCurrent: false
    readonly property bool isHovered: hover.hovered

    height: 24

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: Qt.rgba(1, 1, 1, row.isCurrent ? 0.12 : row.isHovered ? 0.06 : 0)
        Behavior on color { ColorAnimation { duration: Motion.hover.duration } }
    }

    Rectangle {
        id: dot
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 6
        height: 6
        radius: 3
        color: row.isCurrent ? row.reflect.tint(row.text) : Qt.rgba(1, 1, 1, 0.25)
    }

    Text {
        anchors.left: dot.right
        anchors.leftMargin: 8
        anchors.right: trash.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Symbols.textFamily
        font.pixelSize: 12
        font.weight: row.isCurrent ? Font.Bold : Font.Medium
        color: row.isCurrent ? "white" : Qt.rgba(1, 1, 1, 0.65)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                menu.visible = true
            else
                row.reflect.showByID(row.affirmationID)
        }
    }

    Item {
        id: trash
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        visible: row.isHovered
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("trash")
            font.family: Symbols.iconFamily
            font.pixelSize: 12
            color: Qt.rgba(1, 0.27, 0.23, 0.85)
        }
        PressableButtonStyle {
            target: trash
            onClicked: row.reflect.deleteByID(row.affirmationID)
        }
        ToolTipArea { text: "Delete"; hovered: row.isHovered && trashHover.hovered }
        HoverHandler { id: trashHover }
    }

    // The context menu: one destructive item.
    Rectangle {
        id: menu
        visible: false
        z: 2
        anchors.right: parent.right
        anchors.top: parent.bottom
        width: 80
        height: 24
        radius: 6
        color: "#2c2c2e"
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Text {
            anchors.centerIn: parent
            text: "Delete"
            font.family: Symbols.textFamily
            font.pixelSize: 11
            color: "#ff453a"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { menu.visible = false; row.reflect.deleteByID(row.affirmationID) }
        }
    }
    onIsHoveredChanged: if (!isHovered) menu.visible = false

    HoverHandler { id: hover }
}
