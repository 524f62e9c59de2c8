import QtQuick
import Halvio

// Play or pause: a black glyph on a white circle.
Item {
    id: button
    required property MusicManager music

    width: 34
    height: 34

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "white"
    }
    Text {
        anchors.centerIn: parent
        font.family: Symbols.iconFamily
        font.pixelSize: 19
        color: "black"
        text: Symbols.glyph(button.music.isPlaying ? "pause.fill" : "play.fill")
    }
    PressableButtonStyle {
        target: button
        onClicked: button.music.togglePlayPause()
    }
}
