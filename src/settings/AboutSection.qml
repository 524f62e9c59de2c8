import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Halvio

// Who made Halvio, its version, and ways to reach the maker.
SettingsSection {
    id: about

    required property SettingsActions actions

    title: "About"

    RowLayout {
        spacing: 14
        Layout.topMargin: 4
        Layout.bottomMargin: 4

        Image {
            source: "qrc:/icons/com.morrowfen.halvioapp.svg"
            sourceSize: Qt.size(56, 56)
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
        }

        ColumnLayout {
            spacing: 2

            Label {
                text: "Halvio"
                font.pointSize: Qt.application.font.pointSize * 1.35
                font.weight: Font.DemiBold
            }
            TextEdit {
                objectName: "versionText"
                text: about.actions.versionText
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: palette.placeholderText
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
            }
            Label {
                text: "Free, forever. No accounts, no tracking."
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: palette.placeholderText
            }
        }
    }

    RowLayout {
        Label { text: "Made by"; Layout.fillWidth: true }
        Label { text: "Morrowfen" }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: palette.placeholderText
        text: "I make small, careful apps for the desktop and the phone. Halvio started as a way to make the top of the screen earn its space. If it made your day a little smoother, write to me."
    }

    RowLayout {
        Label { text: "Contact"; Layout.fillWidth: true }
        Button { text: "Email Me"; onClicked: about.actions.openMail() }
        Button { text: "Copy Address"; onClicked: about.actions.copyAddress() }
    }

    RowLayout {
        Label { text: "More from me"; Layout.fillWidth: true }
        Button { text: "Other Apps"; onClicked: about.actions.openAppsPage() }
        Button { text: "Website"; onClicked: about.actions.openWebsite() }
    }
}
