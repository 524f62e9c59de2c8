import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// One group of the settings form: a header, its rows in a framed box, and an
// optional footer under the box.
ColumnLayout {
    id: section

    property string title
    property string footer
    default property alias rows: box.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        visible: section.title.length > 0
        text: section.title
        font.bold: true
        Layout.leftMargin: 4
    }

    Frame {
        Layout.fillWidth: true
        padding: 12

        ColumnLayout {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 10
        }
    }

    Label {
        visible: section.footer.length > 0
        text: section.footer
        wrapMode: Text.Wrap
        font.pointSize: Qt.application.font.pointSize * 0.9
        color: palette.placeholderText
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
    }
}
