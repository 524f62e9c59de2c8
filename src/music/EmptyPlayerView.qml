import QtQuick
import Halvio

// The player with nothing to play: a placeholder cover, a line of comfort,
// and a button for each installed player.
Item {
    id: empty
    required property MusicManager music

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        ArtworkView { size: 104; cornerRadius: 12 }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Text {
                font.family: Symbols.textFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "white"
                text: qsTr("Silence is golden")
            }
            Text {
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.55)
                text: qsTr("Play something and it lands here.")
            }
            Row {
                spacing: 6
                topPadding: 2
                Repeater {
                    model: empty.music.installedPlayers
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        width: label.implicitWidth + 20
                        height: label.implicitHeight + 10
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.12)
                        Text {
                            id: label
                            anchors.centerIn: parent
                            font.family: Symbols.textFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: "white"
                            text: chip.modelData.name
                        }
                        PressableButtonStyle {
                            target: chip
                            onClicked: empty.music.launchPlayer(chip.modelData.desktopEntry)
                        }
                    }
                }
            }
        }
    }
}
