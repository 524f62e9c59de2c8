import QtQuick
import Halvio

// The closed notch's right wing for the agents: the project that just
// finished, "Input" while a session waits, or how long the agents have been
// working (with their count when more than one works).
Item {
    id: trailing
    required property AgentMonitor agents

    readonly property var finished: agents.justFinished
    readonly property var needingInput: agents.sessionNeedingInput
    readonly property var working: agents.workingSessions
    readonly property var since: agents.workingSince
    // "finished", "needsInput", "working" or "".
    readonly property string mode: finished ? "finished" : needingInput ? "needsInput" : since ? "working" : ""
    property double now: Date.now()

    implicitWidth: row.width
    implicitHeight: row.height

    Row {
        id: row
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Text {
            id: count
            objectName: "count"
            visible: trailing.mode === "working" && trailing.working.length > 1
            text: trailing.working.length + "×"
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: AgentStyle.secondary
            rightPadding: 3
        }
        Text {
            id: main
            objectName: "text"
            text: trailing.mode === "finished" ? trailing.finished.project
                : trailing.mode === "needsInput" ? qsTr("Input")
                : trailing.mode === "working" ? Format.countdownText((trailing.now - trailing.since.getTime()) / 1000)
                : ""
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 72)
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: trailing.mode === "finished" ? AgentStyle.green
                 : trailing.mode === "needsInput" ? AgentStyle.orange
                 : trailing.working.length > 0 ? AgentStyle.kindColor(trailing.working[0].kindName) : "white"
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: trailing.mode === "working" && trailing.visible
        triggeredOnStart: true
        onTriggered: trailing.now = Date.now()
    }
}
