import QtQuick
import Halvio

// Today's gratitude line, stored as it is typed.
Rectangle {
    id: line
    required property ReflectStore reflect
    readonly property bool inputFocused: field.activeFocus

    function endEditing() { field.focus = false }

    height: 26
    radius: 8
    color: Qt.rgba(1, 0.22, 0.55, 0.1)

    Text {
        id: heart
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: Symbols.glyph("heart.fill")
        font.family: Symbols.iconFamily
        font.pixelSize: 12
        color: "#ff375f"
    }
    TextInput {
        id: field
        objectName: "gratitudeInput"
        anchors.left: heart.right
        anchors.leftMargin: 7
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        color: "white"
        selectionColor: Qt.rgba(1, 1, 1, 0.3)
        font.family: Symbols.textFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        Component.onCompleted: text = line.reflect.todaysGratitude
        onTextChanged: if (text !== line.reflect.todaysGratitude) line.reflect.setTodaysGratitude(text)
        Keys.onEscapePressed: focus = false
        Text {
            anchors.fill: parent
            visible: field.text.length === 0
            text: "Today I\u2019m grateful for\u2026"
            font: field.font
            color: Qt.rgba(1, 1, 1, 0.35)
            verticalAlignment: Text.AlignVCenter
        }
    }
}
