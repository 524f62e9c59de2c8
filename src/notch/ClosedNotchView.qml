import QtQuick
import Halvio

// The closed notch: a wing on each side of the hardware notch showing one
// side of the current activity, and below it an alert or lyric strip.
Item {
    id: closed
    required property NotchViewModel notch
    required property BatteryManager battery
    required property MusicManager music
    required property LyricsManager lyrics
    required property AgentMonitor agents
    required property HUDManager hud
    required property AlertManager alerts
    required property XcodeBuildMonitor xcode

    readonly property string activity: notch.activityName
    readonly property real h: notch.notchSize.height
    readonly property bool isCharge: activity === "charging" || activity === "charged"
    // Each wing's width by activity; both add up to the closed size's allowance.
    readonly property real wingWidth: ({
        "none": 0, "music": h + 14, "charging": 72, "hud": 84, "alert": 64,
        "agent": 84, "build": 84, "charged": 96
    })[activity] ?? 0

    width: topRow.width
    height: column.height

    Column {
        id: column
        spacing: 0

        Row {
            id: topRow
            spacing: 0
            height: closed.h

            Item {
                id: leading
                width: closed.wingWidth
                height: parent.height
                Behavior on width { NumberAnimation { duration: Motion.notchActivity.duration; easing: Motion.notchActivity.easing } }

                // Charging: the bolt, or the full battery once charged, with a
                // bounce as it arrives.
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    active: closed.isCharge
                    sourceComponent: Text {
                        id: chargeSymbol
                        font.family: Symbols.iconFamily
                        font.pixelSize: closed.activity === "charged" ? 16 : 14
                        color: "#30d158"
                        text: Symbols.glyph(closed.activity === "charged" ? "battery.100percent.bolt" : "bolt.fill")
                        SequentialAnimation on scale {
                            id: chargeBounce
                            NumberAnimation { to: 1.3; duration: 150; easing.type: Easing.OutQuad }
                            NumberAnimation { to: 1; duration: 300; easing.type: Easing.OutBack }
                        }
                        Connections {
                            target: closed
                            function onActivityChanged() {
                                if (closed.isCharge)
                                    chargeBounce.restart()
                            }
                        }
                    }
                }

                // The HUD's symbol.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    active: closed.activity === "hud"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    content: HUDIcon {
                        hud: closed.hud
                        size: 13
                    }
                }

                // The music: the cover of the playing track.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    active: closed.activity === "music"
                    content: ArtworkView {
                        image: closed.music.artwork
                        size: closed.h - 8
                        cornerRadius: 6
                    }
                }

                // The agents: a check, or the dot of the session that matters most.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    active: closed.activity === "agent"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    content: AgentClosedLeading { agents: closed.agents }
                }

                // The alert's bell.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    active: closed.activity === "alert"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    content: AlertBellIcon { alerts: closed.alerts }
                }

                // A build: the hammer, or the result's icon.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    active: closed.activity === "build"
                    content: XcodeClosedLeading { xcode: closed.xcode }
                }
            }

            // The hardware notch hides this part.
            Item { width: closed.notch.notchSize.width; height: parent.height }

            Item {
                id: trailing
                width: closed.wingWidth
                height: parent.height
                Behavior on width { NumberAnimation { duration: Motion.notchActivity.duration; easing: Motion.notchActivity.easing } }

                // Charging: the level, or "Charged".
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    active: closed.isCharge
                    sourceComponent: Text {
                        font.family: Symbols.textFamily
                        font.pixelSize: 12
                        font.weight: Font.Black
                        color: "#30d158"
                        text: closed.activity === "charged"
                              ? (closed.battery.level < 100 ? closed.battery.level + "% ✓" : qsTr("Charged"))
                              : closed.battery.level + "%"
                    }
                }

                // The HUD's level.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    active: closed.activity === "hud"
                    content: HUDSegmentMeter {
                        hud: closed.hud
                        segmentHeight: 11
                    }
                }

                // The music: bars moving while it plays.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    active: closed.activity === "music"
                    content: AudioVisualizer {
                        width: 28
                        height: closed.h - 10
                        isPlaying: closed.music.isPlaying
                        color: closed.music.accentColor
                    }
                }

                // The agents: the finished project, "Input", or the working time.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    active: closed.activity === "agent"
                    content: AgentClosedTrailing { agents: closed.agents }
                }

                // The alert's first matched term.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    active: closed.activity === "alert"
                    content: AlertKeywordChip { alerts: closed.alerts }
                }

                // A build: its running time, or the result in short.
                WingSlot {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    active: closed.activity === "build"
                    content: XcodeClosedTrailing { xcode: closed.xcode }
                }
            }
        }

        // The alert banner's strip, 52 high, or the lyric line's, 22 high.
        WingSlot {
            width: topRow.width
            height: active ? 52 : 0
            active: closed.activity === "alert"
            content: AlertBannerContent {
                x: 20
                width: topRow.width - 40
                alerts: closed.alerts
            }
        }
        WingSlot {
            width: topRow.width
            height: active ? 22 : 0
            active: closed.activity !== "alert" && closed.notch.showsLyricLine
            content: ClosedLyricLineView {
                x: 10
                width: topRow.width - 20
                height: 22
                music: closed.music
                lyrics: closed.lyrics
            }
        }
    }

    // A tap opens the card, except over an alert, whose banner takes its own taps.
    TapHandler {
        enabled: closed.activity !== "alert"
        onTapped: closed.notch.open()
    }
}
