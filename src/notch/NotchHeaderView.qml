import QtQuick
import Halvio

// The card's header: the tab switcher left of the hardware notch; right of it
// the inline HUD while it shows, otherwise the keep-awake cup, the battery
// ring and the settings button.
Item {
    id: header
    required property NotchViewModel notch
    required property BatteryManager battery
    required property HUDManager hud
    required property KeepAwakeManager keepAwake

    readonly property bool hudVisible: hud.visibleKind !== undefined && hud.visibleKind !== null

    Item {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 2

        TabSwitcher {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            notch: header.notch
        }

        BlurModifier {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: hudIndicator.width
            height: hudIndicator.height
            active: header.hudVisible
            spring: Motion.closedContent
            HUDInlineIndicator {
                id: hudIndicator
                hud: header.hud
            }
        }

        BlurModifier {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: status.width
            height: status.height
            active: !header.hudVisible
            spring: Motion.closedContent

            Row {
                id: status
                spacing: 6

                Text {
                    id: cup
                    anchors.verticalCenter: parent.verticalCenter
                    visible: scale > 0.01
                    scale: header.keepAwake.isHoldingAssertion ? 1 : 0.00001
                    opacity: scale
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    font.family: Symbols.iconFamily
                    font.pixelSize: 13
                    color: "#ffd60a"
                    text: Symbols.glyph("cup.and.heat.waves.fill")
                    HoverHandler { id: cupHover }
                    ToolTipArea { text: qsTr("Keeping your computer awake"); hovered: cupHover.hovered }
                }

                BatteryRing {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: header.battery.hasBattery
                    battery: header.battery
                    size: 22
                }

                NotchIconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "gearshape.fill"
                    size: 11
                    tint: Qt.rgba(1, 1, 1, 0.6)
                    onClicked: header.notch.requestSettings()
                }
            }
        }
    }
}
