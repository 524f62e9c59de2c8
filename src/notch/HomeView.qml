import QtQuick
import Halvio

// The home tab: the player, a divider, and beside them the lyrics or the
// day's calendar.
Item {
    id: home
    required property AppSettings settings
    required property MusicManager music
    required property LyricsManager lyrics
    required property CalendarManager calendar
    property bool appeared: false

    readonly property bool showsLyrics: settings.lyricsEnabled && settings.lyricsPanelVisible
                                        && music.track !== undefined && music.track !== null

    Item {
        // The music player's place.
        id: player
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 384
        opacity: 0

        MusicPlayerView {
            anchors.fill: parent
            music: home.music
            settings: home.settings
        }
    }

    Rectangle {
        id: divider
        anchors.left: player.right
        anchors.leftMargin: 16
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        width: 1
        color: Qt.rgba(1, 1, 1, 0.1)
        opacity: 0
    }

    Item {
        id: side
        anchors.left: divider.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        opacity: 0

        // The lyrics view's place.
        BlurModifier {
            anchors.fill: parent
            active: home.showsLyrics
            spring: Motion.tabContent
            scale: active ? 1 : 0.95
            Loader {
                anchors.fill: parent
                active: parent.visible
                sourceComponent: LyricsView {
                    music: home.music
                    lyrics: home.lyrics
                }
            }
        }
        // The calendar view's place.
        BlurModifier {
            anchors.fill: parent
            active: !home.showsLyrics
            spring: Motion.tabContent
            scale: active ? 1 : 0.95
            CalendarView {
                anchors.fill: parent
                calendar: home.calendar
            }
        }
    }

    StaggeredAppear { target: player; index: 0; running: home.appeared }
    StaggeredAppear { target: divider; index: 1; running: home.appeared }
    StaggeredAppear { target: side; index: 2; running: home.appeared }
}
