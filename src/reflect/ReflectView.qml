import QtQuick
import Halvio

// The reflect tab: the card with the current affirmation, and beside it the list
// of affirmations and today's gratitude line. While either field has the keyboard,
// the notch stays open under typing.
Item {
    id: view
    required property ReflectStore reflect
    required property NotchViewModel notch
    property bool appeared: false

    readonly property bool editing: list.inputFocused || gratitude.inputFocused
    onEditingChanged: notch.isEditingText = editing
    onAppearedChanged: if (!appeared) endEditing()
    Component.onDestruction: notch.isEditingText = false

    function endEditing() {
        list.endEditing()
        gratitude.endEditing()
        notch.isEditingText = false
    }

    // A click anywhere else in the tab ends editing.
    MouseArea {
        anchors.fill: parent
        onPressed: (mouse) => { view.endEditing(); mouse.accepted = false }
    }

    AffirmationCard {
        id: card
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 370
        opacity: 0
        reflect: view.reflect
    }

    Column {
        id: side
        anchors.left: card.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 8
        opacity: 0

        AffirmationList {
            id: list
            width: parent.width
            height: parent.height - gratitude.height - parent.spacing
            reflect: view.reflect
        }
        GratitudeLine {
            id: gratitude
            width: parent.width
            reflect: view.reflect
        }
    }

    StaggeredAppear { target: card; index: 0; running: view.appeared }
    StaggeredAppear { target: side; index: 1; running: view.appeared }
}
