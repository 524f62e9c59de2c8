import QtQuick
import Halvio

// A session's state as a dot: dim white when idle, orange when it needs
// input, the agent's colour while working, with a ring pulsing out of it.
Item {
    id: dot
    // "claude" or "codex".
    property string kind: "claude"
    // "working", "needsInput" or "idle".
    property string agentState: "idle"
    property real size: 8

    readonly property bool working: agentState === "working"
    readonly property color tint: agentState === "idle" ? Qt.rgba(1, 1, 1, 0.3)
        : agentState === "needsInput" ? AgentStyle.orange : AgentStyle.kindColor(kind)

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.tint
    }

    Rectangle {
        id: ring
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: dot.tint
        visible: dot.working
        opacity: 0.8

        // Runs only while it can be seen.
        ParallelAnimation {
            running: ring.visible
            loops: Animation.Infinite
            alwaysRunToEnd: false
            NumberAnimation { target: ring; property: "scale"; from: 1.0; to: 2.2; duration: 1200; easing.type: Easing.OutQuad }
            NumberAnimation { target: ring; property: "opacity"; from: 0.8; to: 0; duration: 1200; easing.type: Easing.OutQuad }
        }
    }
}
