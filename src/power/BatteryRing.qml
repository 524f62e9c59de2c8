import QtQuick
import Halvio

// The battery level as a ring that fills clockwise from the top, with a bolt
// in the middle while charging and the level otherwise. Green on the
// adapter, red at 20 % or less, white otherwise.
Item {
    id: ring
    required property BatteryManager battery
    property real size: 22

    readonly property int level: battery.level
    readonly property bool charging: battery.isCharging
    readonly property color tint: charging || battery.isPluggedIn ? "#30d158" : level > 20 ? "white" : "#ff453a"
    readonly property real lineWidth: 2.5
    readonly property real radius: (size - lineWidth) / 2
    readonly property var spring: Motion.make(0.5, 1.0)
    // The level the arc draws, following the real one with a spring.
    property real shownLevel: level
    Behavior on shownLevel { NumberAnimation { duration: ring.spring.duration; easing: ring.spring.easing } }

    width: size
    height: size

    // The track.
    RingArc {
        anchors.fill: parent
        radius: ring.radius
        lineWidth: ring.lineWidth
        color: Qt.rgba(1, 1, 1, 0.15)
        fraction: 1
    }
    // A soft glow under the level while charging.
    RingArc {
        anchors.centerIn: parent
        width: ring.size + 6
        height: ring.size + 6
        visible: ring.charging
        radius: ring.radius
        lineWidth: ring.lineWidth + 3
        color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 0.3)
        fraction: ring.shownLevel / 100
    }
    // The level.
    RingArc {
        anchors.fill: parent
        radius: ring.radius
        lineWidth: ring.lineWidth
        color: ring.tint
        fraction: ring.shownLevel / 100
    }

    Text {
        objectName: "centre"
        anchors.centerIn: parent
        text: ring.charging ? Symbols.glyph("bolt.fill") : ring.level
        font.family: ring.charging ? Symbols.iconFamily : Symbols.textFamily
        font.pixelSize: Math.round((ring.charging ? 0.38 * 1.2 : 0.36) * ring.size)
        font.weight: Font.Bold
        color: ring.tint
    }

    HoverHandler { id: hover }
    ToolTipArea { text: qsTr("Battery %1%").arg(ring.level); hovered: hover.hovered }
}
