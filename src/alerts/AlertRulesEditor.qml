import QtQuick
import QtQuick.Controls
import Halvio

// The user's keyword rules, one row each, with buttons to add a rule and to
// preview how an alert looks. Placed in the settings window's notification
// alerts section.
Column {
    id: editor
    required property AlertManager alerts

    spacing: 6

    Repeater {
        model: editor.alerts.ruleModel
        delegate: AlertRuleRow {
            width: editor.width
            alerts: editor.alerts
        }
    }

    Item {
        width: editor.width
        height: add.implicitHeight
        Button {
            id: add
            objectName: "addRule"
            anchors.left: parent.left
            text: qsTr("Add Rule")
            contentItem: Row {
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: Symbols.iconFamily
                    font.pixelSize: 16
                    color: add.palette.buttonText
                    text: Symbols.glyph("plus")
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font: add.font
                    color: add.palette.buttonText
                    text: add.text
                }
            }
            onClicked: editor.alerts.addRule()
        }
        Button {
            objectName: "previewAlert"
            anchors.right: parent.right
            text: qsTr("Preview Alert")
            onClicked: editor.alerts.presentPreview()
        }
    }
}
