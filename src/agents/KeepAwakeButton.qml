import QtQuick
import Halvio

// The keep-awake mode as a capsule: yellow while the computer is being kept
// awake; a click moves to the next mode (off, while agents work, always).
Item {
    id: button
    objectName: "keepAwakeButton"
    required property AppSettings settings
    required property KeepAwakeManager keepAwake

    // KeepAwakeManager.Mode in its declaration order.
    readonly property var modes: ["off", "whileAgentsWork", "always"]
    readonly property string mode: modes[settings.keepAwakeMode] ?? "whileAgentsWork"
    readonly property bool holding: keepAwake.isHoldingAssertion
    readonly property string label: mode === "off" ? qsTr("Sleep allowed")
        : mode === "always" ? qsTr("Always awake")
        : holding ? qsTr("Awake: agent working") : qsTr("Awake while agents work")
    readonly property string modeTitle: mode === "off" ? qsTr("Off") : mode === "always" ? qsTr("Always") : qsTr("While agents work")
    readonly property string tooltip: qsTr("Keep computer awake: %1. Click to change.").arg(modeTitle)
    readonly property var spring: Motion.make(0.2, 1.0)

    function cycle() {
        settings.keepAwakeMode = (settings.keepAwakeMode + 1) % modes.length
    }

    width: labelRow.width + 2 * 9
    height: 22
    Behavior on width { NumberAnimation { duration: button.spring.duration; easing: button.spring.easing } }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.holding ? AgentStyle.yellow : Qt.rgba(1, 1, 1, 0.1)
        Behavior on color { ColorAnimation { duration: button.spring.duration; easing: button.spring.easing } }
    }

    Row {
        id: labelRow
        anchors.centerIn: parent
        spacing: 5
        readonly property color foreground: button.holding ? "black" : Qt.rgba(1, 1, 1, 0.7)

        Text {
            anchors.verticalCenter: parent.verticalCenter
            font.family: Symbols.iconFamily
            font.pixelSize: 12
            color: labelRow.foreground
            text: Symbols.glyph(button.holding ? "cup.and.heat.waves.fill" : "moon.zzz.fill")
        }
        Text {
            objectName: "keepAwakeLabel"
            anchors.verticalCenter: parent.verticalCenter
            font.family: Symbols.textFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            color: labelRow.foreground
            text: button.label
        }
    }

    HoverHandler { id: hover }
    PressableButtonStyle {
        target: button
        onClicked: button.cycle()
    }
    ToolTipArea { text: button.tooltip; hovered: hover.hovered }
}
