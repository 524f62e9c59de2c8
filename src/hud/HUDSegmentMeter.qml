import QtQuick
import Halvio

// The HUD level as 16 capsules that fill from the bottom, one per 1/16 of
// level (one key step), yellow for the brightness and white for the volume,
// dimmed while the volume is muted.
Row {
    id: meter
    required property HUDManager hud
    property real segmentHeight: 11

    readonly property color tint: hud.visibleKindName === "brightness" ? "#ffd60a" : "white"
    readonly property var spring: Motion.make(0.25, 0.8)
    // The level drawn, following the real one with a spring.
    property real shownLevel: hud.level
    Behavior on shownLevel { NumberAnimation { duration: meter.spring.duration; easing: meter.spring.easing } }

    spacing: 1.6
    opacity: hud.visibleKindName === "volume" && hud.isMuted ? 0.4 : 1

    Repeater {
        model: 16
        delegate: Item {
            id: segment
            required property int index
            objectName: "segment" + index
            readonly property real fraction: Math.max(0, Math.min(1, meter.shownLevel * 16 - index))
            width: 3
            height: meter.segmentHeight

            // The glow: the colour spread a little around the filled part.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: -1
                width: parent.width + 2
                height: fill.height + 2
                radius: width / 2
                color: meter.tint
                opacity: segment.fraction > 0 ? 0.25 : 0
                visible: opacity > 0
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(1, 1, 1, 0.16)
            }
            Rectangle {
                id: fill
                anchors.bottom: parent.bottom
                width: parent.width
                height: meter.segmentHeight * segment.fraction
                radius: width / 2
                color: meter.tint
                visible: height > 0
            }
        }
    }
}
