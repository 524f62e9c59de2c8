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

                Row {
                    id: chargeSymbol
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    visible: closed.activity === "charging" || closed.activity === "charged"
                    // One bounce as the symbol arrives.
                    SequentialAnimation {
                        id: chargeBounce
                        NumberAnimation { target: chargeSymbol; property: "scale"; to: 1.3; duration: 150; easing.type: Easing.OutQuad }
                        NumberAnimation { target: chargeSymbol; property: "scale"; to: 1; duration: 300; easing.type: Easing.OutBack }
                    }
                    Connections {
                        target: closed
                        function onActivityChanged() {
                            if (closed.activity === "charging" || closed.activity === "charged")
                                chargeBounce.restart()
                        }
                    }
                    Text {
                        font.family: Symbols.iconFamily
                        font.pixelSize: closed.activity === "charged" ? 16 : 14
                        color: "#30d158"
                        text: Symbols.glyph(closed.activity === "charged" ? "battery.100percent.bolt" : "bolt.fill")
                    }
                }

                // The HUD's symbol.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    width: hudIcon.width
                    height: hudIcon.height
                    active: closed.activity === "hud"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    HUDIcon {
                        id: hudIcon
                        hud: closed.hud
                        size: 13
                    }
                }

                // The music: the cover of the playing track.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    width: closed.h - 8
                    height: closed.h - 8
                    active: closed.activity === "music"
                    ArtworkView {
                        image: closed.music.artwork
                        size: closed.h - 8
                        cornerRadius: 6
                    }
                }

                // The agents: a check, or the dot of the session that matters most.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    width: agentLeading.implicitWidth
                    height: agentLeading.implicitHeight
                    active: closed.activity === "agent"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    AgentClosedLeading {
                        id: agentLeading
                        anchors.fill: parent
                        agents: closed.agents
                    }
                }

                // The alert's bell.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    width: alertBell.implicitWidth
                    height: alertBell.implicitHeight
                    active: closed.activity === "alert"
                    scale: active ? 1 : 0.5
                    Behavior on scale { NumberAnimation { duration: Motion.closedContent.duration; easing: Motion.closedContent.easing } }
                    AlertBellIcon {
                        id: alertBell
                        anchors.fill: parent
                        alerts: closed.alerts
                    }
                }

                // A build: the hammer, or the result's icon.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    width: buildLeading.implicitWidth
                    height: buildLeading.implicitHeight
                    active: closed.activity === "build"
                    XcodeClosedLeading {
                        id: buildLeading
                        anchors.fill: parent
                        xcode: closed.xcode
                    }
                }
            }

            // The hardware notch hides this part.
            Item { width: closed.notch.notchSize.width; height: parent.height }

            Item {
                id: trailing
                width: closed.wingWidth
                height: parent.height
                Behavior on width { NumberAnimation { duration: Motion.notchActivity.duration; easing: Motion.notchActivity.easing } }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    visible: closed.activity === "charging" || closed.activity === "charged"
                    font.family: Symbols.textFamily
                    font.pixelSize: 12
                    font.weight: Font.Black
                    color: "#30d158"
                    text: closed.activity === "charged"
                          ? (closed.battery.level < 100 ? closed.battery.level + "% ✓" : qsTr("Charged"))
                          : closed.battery.level + "%"
                }

                // The HUD's level.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    width: hudMeter.width
                    height: hudMeter.height
                    active: closed.activity === "hud"
                    HUDSegmentMeter {
                        id: hudMeter
                        hud: closed.hud
                        segmentHeight: 11
                    }
                }

                // The music: bars moving while it plays.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    width: 28
                    height: closed.h - 10
                    active: closed.activity === "music"
                    AudioVisualizer {
                        anchors.fill: parent
                        isPlaying: closed.music.isPlaying
                        color: closed.music.accentColor
                    }
                }

                // The agents: the finished project, "Input", or the working time.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: agentTrailing.implicitWidth
                    height: agentTrailing.implicitHeight
                    active: closed.activity === "agent"
                    AgentClosedTrailing {
                        id: agentTrailing
                        anchors.fill: parent
                        agents: closed.agents
                    }
                }

                // The alert's first matched term.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: alertChip.implicitWidth
                    height: alertChip.implicitHeight
                    active: closed.activity === "alert"
                    AlertKeywordChip {
                        id: alertChip
                        anchors.fill: parent
                        alerts: closed.alerts
                    }
                }

                // A build: its running time, or the result in short.
                BlurModifier {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: buildTrailing.implicitWidth
                    height: buildTrailing.implicitHeight
                    active: closed.activity === "build"
                    XcodeClosedTrailing {
                        id: buildTrailing
                        anchors.fill: parent
                        xcode: closed.xcode
                    }
                }
            }
        }

        // The alert banner's strip, 52 high, or the lyric line's, 22 high;
        // the lyric line's content comes with the lyrics views.
        BlurModifier {
            width: topRow.width
            height: active ? 52 : 0
            active: closed.activity === "alert"
            AlertBannerContent {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                alerts: closed.alerts
            }
        }
        BlurModifier {
            width: topRow.width
            height: active ? 22 : 0
            active: closed.activity !== "alert" && closed.notch.showsLyricLine
            ClosedLyricLineView {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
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
