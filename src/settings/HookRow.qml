import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Halvio

// A coding agent's hook: "Installed" with Remove, or Install.
RowLayout {
    id: row

    required property SettingsActions actions
    required property AgentMonitor agents
    // "claude" or "codex".
    required property string agent
    required property string title

    readonly property bool installed: agents.hooksInstalled[agent] === true

    Layout.fillWidth: true

    Label {
        text: row.title + " hooks"
        Layout.fillWidth: true
    }

    Label {
        visible: row.installed
        text: Symbols.glyph("checkmark.circle.fill")
        font.family: Symbols.iconFamily
        font.pixelSize: 16
        color: "#34c759"
    }

    Label {
        visible: row.installed
        text: "Installed"
    }

    Button {
        objectName: row.agent + "HookButton"
        text: row.installed ? "Remove" : "Install"
        onClicked: row.actions.toggleHook(row.agent)
    }
}
