import QtQuick
import Halvio

// The dev tab's "Activity" column: the keep-awake button, the build row and
// one row per agent session, or a hint when no agent runs.
Item {
    id: panel
    required property AgentMonitor agents
    required property KeepAwakeManager keepAwake
    required property AppSettings settings
    // The Xcode build row's place, above the sessions.
    property alias buildRow: buildRowSlot

    readonly property var sessions: agents.sessions
    readonly property bool claudeHooksInstalled: agents.hooksInstalled["claude"] === true

    Item {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: keepAwakeButton.height

        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Activity")
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: AgentStyle.secondary
        }
        KeepAwakeButton {
            id: keepAwakeButton
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            settings: panel.settings
            keepAwake: panel.keepAwake
        }
    }

    Flickable {
        id: scroll
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: list.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: list
            width: scroll.width
            spacing: 6

            Item {
                id: buildRowSlot
                width: parent.width
                height: childrenRect.height
                visible: height > 0
            }

            Repeater {
                model: panel.sessions
                delegate: AgentSessionRow {
                    required property var modelData
                    width: list.width
                    session: modelData
                }
            }

            Column {
                objectName: "emptyState"
                visible: panel.sessions.length === 0
                width: parent.width
                topPadding: 2
                spacing: 4
                Text {
                    width: parent.width
                    text: qsTr("No agents running")
                    font.family: Symbols.textFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    objectName: "emptyHint"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: panel.claudeHooksInstalled ? qsTr("Start a Claude Code session and it shows up here.")
                                                     : qsTr("Install the Claude Code hooks in Settings for live status.")
                    font.family: Symbols.textFamily
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: AgentStyle.secondary
                }
            }
        }
    }
}
