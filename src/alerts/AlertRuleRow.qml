import QtQuick
import QtQuick.Controls
import Halvio

// One keyword rule, edited in place: on/off, the keywords, any or all, and a
// remove button. The row keeps its own copy of the rule and saves every change
// at once.
Row {
    id: row
    required property AlertManager alerts
    // The row's copy of its rule, filled from the manager's rule model (one
    // role each) and edited in place.
    required property string ruleId
    required property string keywords
    required property string mode
    required property bool isEnabled

    spacing: 8

    function save() {
        alerts.updateRule(ruleId, keywords, mode, isEnabled)
    }

    Switch {
        id: toggle
        objectName: "enabled"
        anchors.verticalCenter: parent.verticalCenter
        scale: 0.7
        checked: row.isEnabled
        onToggled: { row.isEnabled = checked; row.save() }
    }
    TextField {
        id: field
        objectName: "keywords"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(80, row.width - toggle.width - picker.width - remove.width - 3 * row.spacing)
        placeholderText: qsTr("urgent, call me, deploy failed")
        text: row.keywords
        onTextEdited: { row.keywords = text; row.save() }
    }
    ComboBox {
        id: picker
        objectName: "mode"
        anchors.verticalCenter: parent.verticalCenter
        model: [qsTr("Any word"), qsTr("All words")]
        currentIndex: Math.max(0, row.alerts.modeNames.indexOf(row.mode))
        onActivated: index => { row.mode = row.alerts.modeNames[index]; row.save() }
    }
    ToolButton {
        id: remove
        objectName: "remove"
        anchors.verticalCenter: parent.verticalCenter
        font.family: Symbols.iconFamily
        font.pixelSize: 16
        text: Symbols.glyph("minus.circle.fill")
        palette.buttonText: "#ff453a"
        onClicked: row.alerts.removeRule(row.ruleId)
    }
}
