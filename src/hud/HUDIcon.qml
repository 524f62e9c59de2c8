import QtQuick
import Halvio

// The HUD's symbol: a sun for the brightness (small below half), a speaker
// for the volume whose waves follow the level, crossed out while muted or
// at zero. Nothing while the HUD is hidden.
Item {
    id: icon
    required property HUDManager hud
    property real size: 13

    readonly property string kind: hud.visibleKindName
    // The symbol by its SF name.
    readonly property string symbol: kind === "brightness" ? (hud.brightness < 0.5 ? "sun.min.fill" : "sun.max.fill")
                                   : kind === "volume" ? (hud.isMuted || hud.volume === 0 ? "speaker.slash.fill" : "speaker.wave.3.fill")
                                   : ""
    // The icon font has no variable symbols: the speaker shows one, two or
    // three waves as the level rises.
    readonly property string drawnSymbol: symbol !== "speaker.wave.3.fill" ? symbol
                                        : hud.volume < 1 / 3 ? "speaker.wave.1.fill"
                                        : hud.volume < 2 / 3 ? "speaker.wave.2.fill" : symbol
    readonly property color tint: kind === "brightness" ? "#ffd60a" : "white"

    width: size + 10
    height: glyph.implicitHeight

    Text {
        id: glyph
        objectName: "hudGlyph"
        anchors.centerIn: parent
        visible: icon.symbol !== ""
        font.family: Symbols.iconFamily
        font.pixelSize: Math.round(icon.size * 1.3)
        color: icon.tint
        text: Symbols.glyph(icon.drawnSymbol)
        // Symbol changes cross-fade in place.
        Behavior on text {
            SequentialAnimation {
                NumberAnimation { target: glyph; property: "opacity"; to: 0.3; duration: 60 }
                PropertyAction {}
                NumberAnimation { target: glyph; property: "opacity"; to: 1; duration: 90 }
            }
        }
    }
}
