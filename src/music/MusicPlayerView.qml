import QtQuick
import Halvio

// The player of the home tab: the cover with the player's badge, title,
// artist, the progress bar and the transport controls; the empty player when
// nothing plays.
Item {
    id: player
    required property MusicManager music
    required property AppSettings settings
    readonly property bool hasTrack: music.track !== undefined && music.track !== null
    readonly property var artSpring: Motion.make(0.45, 0.7)

    EmptyPlayerView {
        anchors.fill: parent
        music: player.music
        visible: !player.hasTrack
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 14
        visible: player.hasTrack

        Item {
            id: art
            width: 104
            height: 104
            scale: player.music.isPlaying ? 1 : 0.92
            Behavior on scale { NumberAnimation { duration: player.artSpring.duration; easing: player.artSpring.easing } }

            ArtworkView {
                image: player.music.artwork
                size: 104
                cornerRadius: 12
            }
            // The player's own icon in the corner.
            Image {
                x: art.width - 22 + 6
                y: art.height - 22 + 6
                width: 22
                height: 22
                sourceSize: Qt.size(44, 44)
                visible: player.music.appIcon !== ""
                source: player.music.appIcon !== "" ? "file://" + player.music.appIcon : ""
                asynchronous: true
            }
            HoverHandler { id: artHover }
            TapHandler { onTapped: player.music.openShownPlayer() }
            ToolTipArea {
                hovered: artHover.hovered
                text: qsTr("Open %1").arg(player.music.app ? player.music.app.name : qsTr("player"))
            }
        }

        Column {
            width: parent.width - art.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Text {
                width: parent.width
                elide: Text.ElideRight
                font.family: Symbols.textFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "white"
                text: player.hasTrack ? player.music.track.title : ""
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                font.family: Symbols.textFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.55)
                text: player.hasTrack ? player.music.track.artist : ""
            }
            Item { width: 1; height: 6 }
            PlaybackProgressBar {
                width: parent.width
                music: player.music
            }
            Item { width: 1; height: 4 }
            Item {
                width: parent.width
                height: 34

                NotchIconButton {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "shuffle"
                    size: 11
                    tint: player.music.isShuffling ? player.music.accentColor : Qt.rgba(1, 1, 1, 0.5)
                    onClicked: player.music.toggleShuffle()
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    NotchIconButton {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "backward.fill"
                        size: 14
                        onClicked: player.music.previousTrack()
                    }
                    PlayPauseButton {
                        anchors.verticalCenter: parent.verticalCenter
                        music: player.music
                    }
                    NotchIconButton {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "forward.fill"
                        size: 14
                        onClicked: player.music.nextTrack()
                    }
                }
                // The lyrics button while lyrics are on; otherwise the player's own.
                LyricsToggleButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: player.settings.lyricsEnabled
                    settings: player.settings
                    music: player.music
                }
                NotchIconButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !player.settings.lyricsEnabled
                    symbol: "arrow.up.forward.app"
                    size: 11
                    tint: Qt.rgba(1, 1, 1, 0.5)
                    tooltip: qsTr("Open %1").arg(player.music.app ? player.music.app.name : qsTr("player"))
                    onClicked: player.music.openShownPlayer()
                }
            }
        }
    }
}
