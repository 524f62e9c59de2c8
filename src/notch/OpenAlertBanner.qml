import QtQuick
import Halvio

// While an alert is current, a banner slides in over the top of the card's
// content. The bell, text and keyword chip come with the alert views.
Item {
    id: banner
    required property AlertManager alerts
    readonly property bool shown: alerts.currentAlert !== undefined && alerts.currentAlert !== null

    height: 52
    visible: card.opacity > 0

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        height: parent.height
        radius: 16
        color: Qt.rgba(0.12, 0.12, 0.12, 1)
        y: banner.shown ? 0 : -height
        opacity: banner.shown ? 1 : 0
        Behavior on y { NumberAnimation { duration: Motion.notchOpen.duration; easing: Motion.notchOpen.easing } }
        Behavior on opacity { NumberAnimation { duration: Motion.notchOpen.duration; easing: Motion.notchOpen.easing } }
    }
}
