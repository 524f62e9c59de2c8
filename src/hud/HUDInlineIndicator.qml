import QtQuick
import Halvio

// The HUD in the open card's header: the symbol beside the level meter.
Row {
    id: indicator
    required property HUDManager hud
    spacing: 6

    HUDIcon {
        anchors.verticalCenter: parent.verticalCenter
        hud: indicator.hud
        size: 12
    }
    HUDSegmentMeter {
        anchors.verticalCenter: parent.verticalCenter
        hud: indicator.hud
        segmentHeight: 9
    }
}
