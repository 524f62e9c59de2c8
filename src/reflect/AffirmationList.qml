import QtQuick
import Halvio

// The input line for a new affirmation, the count with "Delete all", and the list.
Item {
    id: list
    required property ReflectStore reflect
    property string draft: ""
    property bool isConfirmingDeleteAll: false
    readonly property bool inputFocused: input.activeFocus

    function endEditing() { input.focus = false }

    Rectangle {
        id: inputLine
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 26
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.08)
        Text {
            id: plus
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph("plus")
            font.family: Symbols.iconFamily
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        TextInput {
            id: input
            objectName: "affirmationInput"
            anchors.left: plus.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: list.draft
            onTextChanged: list.draft = text
            clip: true
            color: "white"
            selectionColor: Qt.rgba(1, 1, 1, 0.3)
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            Keys.onEscapePressed: focus = false
            onAccepted: {
                list.reflect.add(list.draft)
                list.draft = ""
                text = ""
            }
            Text {
                anchors.fill: parent
                visible: input.text.length === 0
                text: "Write an affirmation, press Return"
                font: input.font
                color: Qt.rgba(1, 1, 1, 0.35)
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: inputLine.bottom
        anchors.topMargin: 6
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        height: list.reflect.count > 0 ? 18 : 0
        visible: list.reflect.count > 0
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: list.reflect.count === 1 ? "1 affirmation" : list.reflect.count + " affirmations"
            font.family: Symbols.textFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.6)
        }
        Rectangle {
            id: deleteAll
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 18
            width: deleteLabel.implicitWidth + 16
            radius: 9
            color: list.isConfirmingDeleteAll ? "#ff453a" : "transparent"
            Text {
                id: deleteLabel
                anchors.centerIn: parent
                text: list.isConfirmingDeleteAll ? "Click again to delete all" : "Delete all"
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.Bold
                color: list.isConfirmingDeleteAll ? "white" : Qt.rgba(1, 0.27, 0.23, 0.85)
            }
            PressableButtonStyle {
                target: deleteAll
                onClicked: {
                    if (list.isConfirmingDeleteAll) {
                        confirmTimer.stop()
                        list.reflect.deleteAll()
                        list.isConfirmingDeleteAll = false
                    } else {
                        list.isConfirmingDeleteAll = true
                        confirmTimer.restart()
                    }
                }
            }
            // Without a second click within 3 s the button goes back to rest.
            Timer {
                id: confirmTimer
                interval: 3000
                onTriggered: list.isConfirmingDeleteAll = false
            }
        }
    }

    ListView {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: list.reflect.affirmationItems
        highlightFollowsCurrentItem: false
        delegate: AffirmationRow {
            required property var modelData
            width: rows.width
            affirmationID: modelData.id
            text: modelData.text
            isCurrent: modelData.id === list.reflect.currentKey
            reflect: list.reflect
        }
        // The current affirmation's row is centred whenever it changes.
        function centreCurrent() {
            const items = list.reflect.affirmationItems
            for (let i = 0; i < items.length; ++i) {
                if (items[i].id === list.reflect.currentKey) {
                    positionViewAtIndex(i, ListView.Center)
                    return
                }
            }
        }
        Connections {
            target: list.reflect
            function onCurrentChanged() { rows.centreCurrent() }
        }
        // The list fades out towards its bottom.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height * 0.15
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "black" }
            }
        }
    }
}
