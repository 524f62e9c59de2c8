import QtQuick
import Halvio

// The alert's bell: white, with an orange badge; it wiggles twice whenever
// a new alert arrives.
Item {
    id: bell
    required property AlertManager alerts
    readonly property string alertId: alerts.currentAlert ? String(alerts.currentAlert.id) : ""
    // Whether the wiggle is playing (for tests).
    readonly property bool wiggling: wiggle.running

    implicitWidth: glyph.implicitWidth
    implicitHeight: glyph.implicitHeight

    Text {
        id: glyph
        anchors.centerIn: parent
        font.family: Symbols.iconFamily
        font.pixelSize: 15
        color: "white"
        text: Symbols.glyph("bell.badge.fill")
        transformOrigin: Item.Top

        Rectangle {
            width: 6
            height: 6
            radius: 3
            color: "#ff9f0a"
            border.color: "black"
            border.width: 1
            x: parent.width - width - 1
            y: 1
        }
    }

    SequentialAnimation {
        id: wiggle
        loops: 2
        NumberAnimation { target: glyph; property: "rotation"; to: 16; duration: 70; easing.type: Easing.OutQuad }
        NumberAnimation { target: glyph; property: "rotation"; to: -16; duration: 140; easing.type: Easing.InOutQuad }
        NumberAnimation { target: glyph; property: "rotation"; to: 0; duration: 70; easing.type: Easing.InQuad }
    }

    onAlertIdChanged: {
        if (alertId !== "")
            wiggle.restart()
    }
}
