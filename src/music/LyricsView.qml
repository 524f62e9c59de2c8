import QtQuick
import QtQuick.Shapes
import Halvio

// The lyrics panel of the open card: a small spinner while the lyrics are
// looked up, the synced list, plain text, or a placeholder. Coming on screen
// or a new track asks the lyrics manager for the current track's lyrics.
Item {
    id: view
    required property MusicManager music
    required property LyricsManager lyrics

    readonly property string trackID: music.track ? music.track.id : ""
    readonly property string kind: lyrics.stateName === "loaded" ? lyrics.kindName : "loading"

    onTrackIDChanged: lyrics.loadTrack(music.track)
    Component.onCompleted: lyrics.loadTrack(music.track)

    // A small spinner: a three-quarter ring turning once a second.
    Shape {
        id: spinner
        objectName: "spinner"
        anchors.centerIn: parent
        width: 16
        height: 16
        visible: view.kind === "loading"
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.6)
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: 8; centerY: 8; radiusX: 7; radiusY: 7; startAngle: 0; sweepAngle: 270 }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }

    Loader {
        anchors.fill: parent
        active: view.kind === "synced"
        sourceComponent: SyncedLyricsView {
            objectName: "synced"
            music: view.music
            lyrics: view.lyrics
            lines: view.lyrics.lines
        }
    }

    Flickable {
        id: plain
        anchors.fill: parent
        visible: view.kind === "plain"
        clip: true
        contentWidth: width
        contentHeight: plainText.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        Text {
            id: plainText
            objectName: "plainText"
            y: 8
            width: plain.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.family: Symbols.textFamily
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.8)
            text: plain.visible ? view.lyrics.text : ""
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 6
        objectName: "placeholder"
        visible: view.kind === "instrumental" || view.kind === "notFound"
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            font.family: Symbols.iconFamily
            font.pixelSize: 22
            color: Qt.rgba(1, 1, 1, 0.55)
            text: Symbols.glyph(view.kind === "instrumental" ? "pianokeys" : "text.page.slash")
        }
        Text {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.55)
            text: view.kind === "instrumental" ? qsTr("Instrumental") : qsTr("No lyrics found")
        }
    }
}
