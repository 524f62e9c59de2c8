import QtQuick
import Halvio

// The closed notch's left wing for the agents: a green check for a session
// that just finished, else the dot of the session that needs input or of
// the first working one.
Item {
    id: leading
    required property AgentMonitor agents

    readonly property var finished: agents.justFinished
    readonly property var needingInput: agents.sessionNeedingInput
    readonly property var working: agents.workingSessions
    // "finished", "needsInput", "working" or "".
    readonly property string mode: finished ? "finished" : needingInput ? "needsInput" : working.length > 0 ? "working" : ""

    implicitWidth: mode === "finished" ? check.implicitWidth : mode !== "" ? dot.width : 0
    implicitHeight: mode === "finished" ? check.implicitHeight : dot.height

    Text {
        id: check
        anchors.centerIn: parent
        visible: leading.mode === "finished"
        font.family: Symbols.iconFamily
        font.pixelSize: 16
        color: AgentStyle.green
        text: Symbols.glyph("checkmark.circle.fill")
        HoverHandler { id: checkHover }
        ToolTipArea {
            hovered: checkHover.hovered
            text: leading.finished ? qsTr("%1 finished in %2").arg(leading.finished.kindDisplayName).arg(leading.finished.project) : ""
        }
    }

    AgentStatusDot {
        id: dot
        anchors.centerIn: parent
        visible: leading.mode === "needsInput" || leading.mode === "working"
        size: 9
        kind: leading.mode === "needsInput" ? leading.needingInput.kindName
            : leading.mode === "working" ? leading.working[0].kindName : "claude"
        agentState: leading.mode === "needsInput" ? "needsInput" : "working"
    }
}
