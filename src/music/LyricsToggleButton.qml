import QtQuick
import Halvio

// The player's lyrics button: shows or hides the lyrics panel of the home
// tab (stored at once). Lit in the accent colour while the panel shows.
NotchIconButton {
    id: button
    required property AppSettings settings
    required property MusicManager music

    symbol: "quote.bubble.fill"
    size: 11
    tooltip: qsTr("Lyrics")
    tint: settings.lyricsPanelVisible ? music.accentColor : Qt.rgba(1, 1, 1, 0.5)
    onClicked: settings.lyricsPanelVisible = !settings.lyricsPanelVisible
}
