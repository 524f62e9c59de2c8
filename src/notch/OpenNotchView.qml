import QtQuick
import Halvio

// The open card: the header beside the hardware notch, the current tab's
// content below it, and an alert banner that slides over the content.
Item {
    id: open
    required property NotchViewModel notch
    required property AppSettings settings
    required property MusicManager music
    required property LyricsManager lyrics
    required property BatteryManager battery
    required property ShelfManager shelf
    required property HUDManager hud
    required property AlertManager alerts
    required property KeepAwakeManager keepAwake
    required property AgentMonitor agents
    required property XcodeBuildMonitor xcode
    required property DevServerScanner devServers
    required property CalendarManager calendar
    required property ReflectStore reflect
    // The card is showing; staggered content re-runs each time it turns on.
    property bool active: false

    readonly property string tab: notch.tabName

    NotchHeaderView {
        id: header
        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: open.notch.notchSize.height
        notch: open.notch
        battery: open.battery
        hud: open.hud
        keepAwake: open.keepAwake
    }

    Item {
        id: tabContent
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 14

        TabPage {
            active: open.tab === "home"
            offset: -24
            HomeView {
                anchors.fill: parent
                appeared: open.active && parent.active
                settings: open.settings
                music: open.music
                lyrics: open.lyrics
                calendar: open.calendar
            }
        }
        TabPage {
            id: reflectPage
            active: open.tab === "reflect"
            ReflectView {
                anchors.fill: parent
                appeared: open.active && reflectPage.active
                reflect: open.reflect
                notch: open.notch
            }
        }
        TabPage {
            id: devPage
            active: open.tab === "dev"
            DevView {
                anchors.fill: parent
                appeared: open.active && devPage.active
                agents: open.agents
                keepAwake: open.keepAwake
                settings: open.settings
                xcode: open.xcode
                devServers: open.devServers
            }
        }
        TabPage {
            id: shelfPage
            active: open.tab === "shelf"
            offset: 24
            ShelfView {
                id: shelfView
                anchors.fill: parent
                opacity: 0
                notch: open.notch
                shelf: open.shelf
            }
            StaggeredAppear {
                target: shelfView
                index: 0
                running: open.active && shelfPage.active
            }
        }

        OpenAlertBanner {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            // 60 from the card's edges, of which the content margin is 16.
            anchors.leftMargin: 60 - 16
            anchors.rightMargin: 60 - 16
            alerts: open.alerts
        }
    }

    // One tab's content: it fades, and slides by `offset` as it goes.
    component TabPage: BlurModifier {
        id: page
        property real offset: 0
        anchors.fill: parent
        spring: Motion.tabContent
        transform: Translate {
            x: page.active ? 0 : page.offset
            Behavior on x { NumberAnimation { duration: Motion.tabContent.duration; easing: Motion.tabContent.easing } }
        }
    }
}
