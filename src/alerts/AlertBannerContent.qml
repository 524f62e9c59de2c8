import QtQuick
import Halvio

// The current alert spelled out: title and app name, then up to two lines of
// body, with every occurrence of the matched terms in orange. A tap anywhere
// dismisses it.
Item {
    id: content
    required property AlertManager alerts
    readonly property var alert: alerts.currentAlert
    readonly property var terms: alert ? alert.matchedTerms : []

    visible: alert !== undefined && alert !== null
    implicitHeight: column.height

    Column {
        id: column
        width: parent.width
        spacing: 2

        Row {
            width: parent.width
            spacing: 6
            Text {
                id: title
                objectName: "title"
                width: Math.min(implicitWidth, parent.width - (app.visible ? app.width + 6 : 0))
                text: content.alert ? content.alerts.highlighted(content.alert.title, content.terms) : ""
                textFormat: Text.RichText
                maximumLineCount: 1
                clip: true
                font.family: Symbols.textFamily
                font.pixelSize: 13
                font.weight: Font.Bold
                color: "white"
            }
            Text {
                id: app
                objectName: "appName"
                anchors.baseline: title.baseline
                visible: text !== ""
                text: content.alert && content.alert.appName ? content.alert.appName : ""
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.45)
            }
        }
        Text {
            objectName: "body"
            width: parent.width
            visible: content.alert !== undefined && content.alert !== null && content.alert.body !== ""
            text: content.alert ? content.alerts.highlighted(content.alert.body, content.terms) : ""
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            clip: true
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }

    TapHandler {
        onTapped: content.alerts.dismiss()
    }
}
