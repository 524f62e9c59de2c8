import QtQuick
import Halvio

// While an alert is current, a banner slides in over the top of the card's
// content: the bell, the alert's text and the keyword chip.
Item {
    id: banner
    required property AlertManager alerts
    readonly property bool shown: alerts.currentAlert !== undefined && alerts.currentAlert !== null

    height: card.height
    visible: card.opacity > 0

    // The shadow: a soft dark band under the card (no shader effects here).
    Rectangle {
        x: card.x - 4
        y: card.y + 4
        width: card.width + 8
        height: card.height + 6
        radius: card.radius + 4
        color: Qt.rgba(0, 0, 0, 0.35)
        opacity: card.opacity
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(52, row.implicitHeight + 20)
        radius: 16
        color: Qt.rgba(0.12, 0.12, 0.12, 1)
        y: banner.shown ? 0 : -height
        opacity: banner.shown ? 1 : 0
        Behavior on y { NumberAnimation { duration: Motion.notchOpen.duration; easing: Motion.notchOpen.easing } }
        Behavior on opacity { NumberAnimation { duration: Motion.notchOpen.duration; easing: Motion.notchOpen.easing } }

        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            AlertBellIcon {
                id: bell
                anchors.verticalCenter: parent.verticalCenter
                alerts: banner.alerts
            }
            AlertBannerContent {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - bell.width - chip.width - 2 * row.spacing
                alerts: banner.alerts
            }
            AlertKeywordChip {
                id: chip
                anchors.verticalCenter: parent.verticalCenter
                alerts: banner.alerts
            }
        }
    }
}
