import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Halvio

// A labelled switch over one preference. It shows the stored value and hands
// every change to the settings actions, then follows the stored value again
// (so a change that did not take springs back).
RowLayout {
    id: row

    required property SettingsActions actions
    required property string key
    // The stored value, bound by the section.
    property bool value
    property alias text: label.text

    Layout.fillWidth: true

    Label {
        id: label
        Layout.fillWidth: true
        elide: Text.ElideRight
        color: row.enabled ? palette.windowText : palette.placeholderText
    }

    Switch {
        id: toggle
        objectName: row.key + "Switch"
        checked: row.value
        Accessible.name: label.text
        onToggled: {
            row.actions.set(row.key, checked)
            checked = Qt.binding(() => row.value)
        }
    }
}
