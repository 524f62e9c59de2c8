import QtQuick
import Halvio

// The track's progress: a bar that follows the song and seeks where it is
// clicked or dragged to, with the elapsed and remaining times below.
Item {
    id: bar
    required property MusicManager music
    // Seconds under the pointer while dragging; null otherwise.
    property var scrubPosition: null
    readonly property bool isHovered: hover.hovered

    property real position: 0
    readonly property real duration: Math.max(music.track ? music.track.duration : 0, 1)
    readonly property real shown: scrubPosition !== null ? scrubPosition : position
    readonly property real progress: Math.min(shown / duration, 1)
    readonly property bool knobShown: scrubPosition !== null || isHovered
    readonly property var knobSpring: Motion.make(0.25, 0.8)

    implicitHeight: area.height + 3 + times.height

    function tick() { position = music.elapsedNow() }
    function scrub(x) { scrubPosition = duration * Math.max(0, Math.min(1, x / area.width)) }

    // Redraws follow the song only while it plays and nobody drags.
    Timer {
        interval: 50
        repeat: true
        running: bar.visible && bar.music.isPlaying && bar.scrubPosition === null
        onTriggered: bar.tick()
    }
    Connections {
        target: bar.music
        function onTrackChanged() { bar.tick() }
        function onIsPlayingChanged() { bar.tick() }
    }
    Component.onCompleted: tick()

    Item {
        id: area
        width: parent.width
        height: 12

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: bar.knobShown ? 5 : 3.5
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.15)
            Behavior on height { NumberAnimation { duration: bar.knobSpring.duration; easing: bar.knobSpring.easing } }

            Rectangle {
                width: parent.width * bar.progress
                height: parent.height
                radius: height / 2
                color: "white"
            }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: area.width * bar.progress - 5.5
            width: 11
            height: 11
            radius: 5.5
            color: "white"
            scale: bar.knobShown ? 1 : 0.01
            Behavior on scale { NumberAnimation { duration: bar.knobSpring.duration; easing: bar.knobSpring.easing } }
        }
        HoverHandler { id: hover }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            onPressed: (mouse) => bar.scrub(mouse.x)
            onPositionChanged: (mouse) => { if (pressed) bar.scrub(mouse.x) }
            onReleased: {
                if (bar.scrubPosition !== null) {
                    bar.music.seek(bar.scrubPosition)
                    bar.position = bar.scrubPosition
                }
                bar.scrubPosition = null
            }
            onCanceled: bar.scrubPosition = null
        }
    }

    Item {
        id: times
        anchors.top: area.bottom
        anchors.topMargin: 3
        width: parent.width
        height: elapsedText.implicitHeight

        Text {
            id: elapsedText
            font.family: Symbols.textFamily
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.5)
            text: bar.music.timestamp(bar.shown)
        }
        Text {
            anchors.right: parent.right
            font.family: Symbols.textFamily
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.5)
            text: "-" + bar.music.timestamp(Math.max(bar.duration - bar.shown, 0))
        }
    }
}
