import QtQuick
import Halvio

// The dev tab: the agents' activity (with the build row) on the left, the
// local servers and the tools on the right, appearing one after another.
Item {
    id: dev
    required property AgentMonitor agents
    required property KeepAwakeManager keepAwake
    required property AppSettings settings
    required property XcodeBuildMonitor xcode
    required property DevServerScanner devServers
    // The tab is on screen.
    property bool appeared: false

    AgentsPanel {
        id: agentsPanel
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: 300
        opacity: 0
        agents: dev.agents
        keepAwake: dev.keepAwake
        settings: dev.settings
        Component.onCompleted: buildRowComponent.createObject(agentsPanel.buildRow, { xcode: dev.xcode })
    }
    Component {
        id: buildRowComponent
        XcodeBuildRow { width: agentsPanel.buildRow.width }
    }

    Rectangle {
        id: divider
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: agentsPanel.right
        anchors.leftMargin: 12
        width: 1
        color: Qt.rgba(1, 1, 1, 0.10)
    }

    Column {
        id: right
        anchors.top: parent.top
        anchors.left: divider.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        spacing: 12
        opacity: 0
        DevServersSection {
            width: right.width
            scanner: dev.devServers
            shown: dev.appeared
        }
        DevToolsRow {
            width: right.width
        }
    }

    StaggeredAppear { target: agentsPanel; index: 0; running: dev.appeared }
    StaggeredAppear { target: right; index: 1; running: dev.appeared }
}
