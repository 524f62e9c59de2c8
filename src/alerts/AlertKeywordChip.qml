import QtQuick
import Halvio

// The first matched term of the current alert, as written in the rule, on an
// orange capsule. Nothing without an alert or a matched term.
Item {
    id: chip
    required property AlertManager alerts
    readonly property var terms: alerts.currentAlert ? alerts.currentAlert.matchedTerms : []
    readonly property string term: terms.length > 0 ? terms[0] : ""

    visible: term !== ""
    implicitWidth: visible ? label.implicitWidth + 14 : 0
    implicitHeight: visible ? 18 : 0

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "#ff9f0a"
    }
    Text {
        id: label
        objectName: "term"
        anchors.centerIn: parent
        text: chip.term
        font.family: Symbols.textFamily
        font.pixelSize: 11
        font.weight: Font.Bold
        color: "black"
    }
}
