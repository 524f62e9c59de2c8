import QtQuick
import Halvio

// The notch silhouette at the size the model asks for, with the closed or
// the open content inside, a shadow while open, and the drop target for files.
Item {
    id: root

    required property NotchViewModel notch
    required property NotchPanel panel
    required property AppSettings settings
    required property MusicManager music
    required property LyricsManager lyrics
    required property BatteryManager battery
    required property CalendarManager calendar
    required property ShelfManager shelf
    required property HUDManager hud
    required property AlertManager alerts
    required property ReflectStore reflect
    required property AgentMonitor agents
    required property XcodeBuildMonitor xcode
    required property KeepAwakeManager keepAwake
    required property DevServerScanner devServers

    // Assigned in the handlers below rather than bound, so the spring is
    // chosen before the size it animates changes.
    property bool isOpen: false
    property var spring: Motion.notchActivity
    property real closedWidth: notch.closedSize.width
    property real closedHeight: notch.closedSize.height
    property bool lastHovering: false

    readonly property real shapeWidth: isOpen ? 698 : closedWidth
    readonly property real shapeHeight: isOpen ? notch.notchSize.height + 172 : closedHeight
    readonly property real topRadius: isOpen ? 19 : 6
    readonly property real bottomRadius: isOpen ? 24
        : notch.activityName === "alert" ? 24 : notch.showsLyricLine ? 14 : 10

    Timer {
        id: cardLinger
        interval: 1500
    }

    Connections {
        target: root.notch
        function onStatusChanged() {
            const open = root.notch.statusName === "open"
            root.spring = open ? Motion.notchOpen : Motion.notchClose
            if (!open)
                cardLinger.restart()
            root.isOpen = open
        }
        function onClosedSizeChanged() {
            root.spring = root.notch.isHovering !== root.lastHovering ? Motion.notchPeek : Motion.notchActivity
            root.lastHovering = root.notch.isHovering
            root.closedWidth = root.notch.closedSize.width
            root.closedHeight = root.notch.closedSize.height
        }
    }

    NotchShape {
        id: shape
        shadowMargin: 24
        width: root.shapeWidth + 2 * shadowMargin
        height: root.shapeHeight + shadowMargin
        x: (root.width - width) / 2
        y: 0
        topRadius: root.topRadius
        bottomRadius: root.bottomRadius
        shadowOpacity: root.isOpen ? 0.6 : 0

        Behavior on width { NumberAnimation { duration: root.spring.duration; easing: root.spring.easing } }
        Behavior on height { NumberAnimation { duration: root.spring.duration; easing: root.spring.easing } }
        Behavior on topRadius { NumberAnimation { duration: root.spring.duration; easing: root.spring.easing } }
        Behavior on bottomRadius { NumberAnimation { duration: root.spring.duration; easing: root.spring.easing } }
        Behavior on shadowOpacity { NumberAnimation { duration: root.spring.duration; easing: root.spring.easing } }
    }

    // The silhouette's body, where the content goes.
    Item {
        id: body
        x: shape.x + shape.shadowMargin
        width: shape.width - 2 * shape.shadowMargin
        height: shape.height - shape.shadowMargin
        clip: true

        Item {
            id: content
            anchors.fill: parent
            anchors.leftMargin: shape.topRadius
            anchors.rightMargin: shape.topRadius

            BlurModifier {
                anchors.fill: parent
                active: !root.isOpen
                spring: Motion.closedContent
                ClosedNotchView {
                    anchors.top: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                    notch: root.notch
                    battery: root.battery
                    music: root.music
                    agents: root.agents
                    lyrics: root.lyrics
                    hud: root.hud
                    alerts: root.alerts
                    xcode: root.xcode
                }
            }

            BlurModifier {
                id: openContent
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: 698 - 2 * 19
                height: root.notch.notchSize.height + 172
                active: root.isOpen
                spring: Motion.openContentIn
                // Leaves faster than it comes.
                outDuration: 120
                // The card exists only while it shows (and a moment after,
                // so it is not torn down in the middle of the closing
                // animation), keeping the closed notch a small scene. It is
                // built over a few frames rather than in one. The card is
                // named by its file, not written inline, so its views and
                // what they import are loaded on the first open, not at start.
                Loader {
                    anchors.fill: parent
                    active: root.isOpen || cardLinger.running
                    asynchronous: true
                    Component.onCompleted: setSource(Qt.resolvedUrl("OpenNotchView.qml"), {
                        active: Qt.binding(() => openContent.active),
                        notch: root.notch,
                        settings: root.settings,
                        music: root.music,
                        lyrics: root.lyrics,
                        battery: root.battery,
                        shelf: root.shelf,
                        hud: root.hud,
                        alerts: root.alerts,
                        keepAwake: root.keepAwake,
                        agents: root.agents,
                        xcode: root.xcode,
                        devServers: root.devServers,
                        calendar: root.calendar,
                        reflect: root.reflect
                    })
                }
            }
        }

        DropArea {
            property var hoveredUrls: []
            anchors.fill: parent
            onEntered: (drag) => {
                if (!drag.hasUrls) {
                    drag.accepted = false
                    return
                }
                drag.accept(Qt.CopyAction)
                hoveredUrls = drag.urls
                root.panel.fileDragActive = true
                root.notch.isDropTargeted = true
            }
            onExited: {
                hoveredUrls = []
                root.notch.isDropTargeted = false
                root.panel.fileDragActive = false
            }
            onDropped: (drop) => {
                // Some sources no longer hand out their data at the drop
                // itself; the URLs seen while the drag hovered are the same.
                root.shelf.addDropped(drop.urls.length > 0 ? drop.urls : hoveredUrls)
                hoveredUrls = []
                drop.accept(Qt.CopyAction)
                root.notch.isDropTargeted = false
                root.panel.fileDragActive = false
            }
        }
    }
}
