import QtQuick
import Halvio

// The current lyric line under the closed notch, in the track's accent
// colour; each new line pushes in from the bottom while the old one leaves
// at the top. Re-evaluated every 0.2 s while on screen with synced lyrics.
Item {
    id: view
    required property MusicManager music
    required property LyricsManager lyrics

    // Id and text of the line shown now; -1 and "♪" for none.
    property int lineID: -1
    property string lineText: "♪"
    readonly property bool synced: lyrics.stateName === "loaded" && lyrics.kindName === "synced"
    readonly property var spring: Motion.make(0.35, 1.0)

    clip: true

    function update() {
        const index = synced ? lyrics.lineIndexAt(music.elapsed(new Date()) + 0.3) : -1
        const line = index < 0 ? null : lyrics.lineAt(index)
        const id = line ? line.id : -1
        if (id === lineID)
            return
        lineID = id
        outgoing.text = incoming.text
        lineText = line && line.text.length > 0 ? line.text : "♪"
        push.restart()
    }

    Timer {
        objectName: "ticker"
        interval: 200
        repeat: true
        triggeredOnStart: true
        running: view.visible && view.synced
        onTriggered: view.update()
    }
    onSyncedChanged: update()

    Text {
        id: outgoing
        width: view.width
        height: view.height
        opacity: 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.family: Symbols.textFamily
        // 11.5 points in the design; pixel sizes are whole.
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: view.music.accentColor
    }
    Text {
        id: incoming
        objectName: "lineText"
        width: view.width
        height: view.height
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: outgoing.font
        color: view.music.accentColor
        text: view.lineText
    }

    ParallelAnimation {
        id: push
        NumberAnimation { target: incoming; property: "y"; from: view.height; to: 0; duration: view.spring.duration; easing: view.spring.easing }
        NumberAnimation { target: incoming; property: "opacity"; from: 0; to: 1; duration: view.spring.duration; easing: view.spring.easing }
        NumberAnimation { target: outgoing; property: "y"; from: 0; to: -view.height; duration: view.spring.duration; easing: view.spring.easing }
        NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: view.spring.duration; easing: view.spring.easing }
    }
}
