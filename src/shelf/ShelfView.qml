import QtQuick
import Halvio

// The shelf tab: a drop zone while empty, otherwise the stashed files with
// their count and buttons to send or clear them all.
Item {
    id: shelfView
    required property NotchViewModel notch
    required property ShelfManager shelf

    readonly property bool targeted: notch.isDropTargeted
    readonly property int count: shelf.items.length

    // The drop zone.
    Item {
        anchors.fill: parent
        visible: shelfView.count === 0

        DashedBorder {
            anchors.fill: parent
            radius: 14
            color: Qt.rgba(1, 1, 1, shelfView.targeted ? 0.6 : 0.18)
        }

        Column {
            anchors.centerIn: parent
            spacing: 6
            Text {
                id: trayIcon
                anchors.horizontalCenter: parent.horizontalCenter
                font.family: Symbols.iconFamily
                font.pixelSize: 28
                color: shelfView.targeted ? "white" : Qt.rgba(1, 1, 1, 0.55)
                text: Symbols.glyph("tray.and.arrow.down.fill")
                // A small bounce on every change of the drop state.
                SequentialAnimation {
                    id: bounce
                    NumberAnimation { target: trayIcon; property: "scale"; to: 1.2; duration: 120; easing.type: Easing.OutQuad }
                    NumberAnimation { target: trayIcon; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: shelfView.targeted ? "white" : Qt.rgba(1, 1, 1, 0.55)
                text: shelfView.targeted ? qsTr("Let go to keep it here") : qsTr("Drop files to stash them")
            }
        }
        Connections {
            target: shelfView.notch
            function onIsDropTargetedChanged() { bounce.restart() }
        }
    }

    // The stashed files.
    Column {
        anchors.fill: parent
        spacing: 8
        visible: shelfView.count > 0

        Item {
            width: parent.width
            height: 28
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.55)
                text: shelfView.count === 1 ? qsTr("1 item") : qsTr("%1 items").arg(shelfView.count)
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                NotchIconButton {
                    symbol: "airplayaudio"
                    size: 12
                    tint: Qt.rgba(1, 1, 1, 0.55)
                    tooltip: qsTr("Send All to Device")
                    onClicked: ShelfActions.sendToDevice(shelfView.shelf.items)
                }
                NotchIconButton {
                    symbol: "trash"
                    size: 12
                    tint: Qt.rgba(1, 1, 1, 0.55)
                    tooltip: qsTr("Clear shelf")
                    onClicked: shelfView.shelf.removeAll()
                }
            }
        }

        ListView {
            width: parent.width
            height: parent.height - 36
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: shelfView.shelf.items
            delegate: ShelfItemView {
                required property url modelData
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                url: modelData
                shelf: shelfView.shelf
                onMenuRequested: (at) => itemMenu.openAt(url, mapToItem(shelfView, at))
            }
            add: Transition {
                NumberAnimation { properties: "opacity,scale"; from: 0.6; to: 1; duration: Motion.shelfItems.duration; easing: Motion.shelfItems.easing }
            }
            displaced: Transition {
                NumberAnimation { properties: "x"; duration: Motion.shelfItems.duration; easing: Motion.shelfItems.easing }
            }
        }
    }

    ShelfItemMenu {
        id: itemMenu
        anchors.fill: parent
        shelf: shelfView.shelf
    }
}
