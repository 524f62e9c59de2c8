import QtQuick
import Halvio

// One agent session: its dot, the project with what it is doing below, and
// while it works the time since it started.
Item {
    id: row
    // An AgentSession.
    required property var session

    readonly property string agentState: session.stateName
    readonly property bool working: agentState === "working"
    readonly property string statusText: {
        const name = session.kindDisplayName
        if (agentState === "needsInput")
            return session.detail ? session.detail : qsTr("Needs your input")
        if (agentState === "idle")
            return name + " · " + qsTr("idle")
        if (session.sourceName === "process")
            return name + " · " + qsTr("busy (estimated)")
        return name + " · " + (session.detail ? session.detail : qsTr("working"))
    }
    property double now: Date.now()

    implicitHeight: content.height + 2 * 5

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(1, 1, 1, 0.06)
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: texts.height

        AgentStatusDot {
            id: dot
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            kind: row.session.kindName
            agentState: row.agentState
            size: 8
        }

        Column {
            id: texts
            anchors.left: dot.right
            anchors.leftMargin: 8
            anchors.right: elapsed.visible ? elapsed.left : parent.right
            anchors.rightMargin: elapsed.visible ? 4 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Text {
                width: parent.width
                text: row.session.project
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                objectName: "statusText"
                width: parent.width
                text: row.statusText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: row.agentState === "needsInput" ? AgentStyle.orange : AgentStyle.secondary
            }
        }

        Text {
            id: elapsed
            objectName: "elapsed"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.working
            text: row.working ? Format.countdownText((row.now - row.session.stateSince.getTime()) / 1000) : ""
            font.family: Symbols.textFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            color: AgentStyle.kindColor(row.session.kindName)
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: row.working && row.visible
        triggeredOnStart: true
        onTriggered: row.now = Date.now()
    }
}
