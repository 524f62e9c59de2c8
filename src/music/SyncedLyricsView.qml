pragma ComponentBehavior: Bound
import QtQuick
import Halvio

// Synced lyrics that follow the playback position: the current line (shown
// 0.3 s early) is bright and scrolled to the centre, the others dim, and the
// list fades out at its top and bottom edges. Tapping a line seeks there.
// The 0.2 s ticker runs only while the list is on screen.
Item {
    id: view
    required property MusicManager music
    required property LyricsManager lyrics
    // The lines to show (LyricLine values, sorted by time).
    required property var lines
    // Id of the current line; -1 for none.
    property int currentID: -1
    property bool synced: false

    readonly property var spring: Motion.make(0.45, 1.0)

    // Finds the current line; on a change, moves the highlight and centres
    // the line (or the first line when there is none).
    function sync(animated) {
        const index = lyrics.lineIndexAt(music.elapsed(new Date()) + 0.3)
        const id = index < 0 ? -1 : lines[index].id
        if (synced && id === currentID)
            return
        synced = true
        currentID = id
        const from = list.contentY
        list.positionViewAtIndex(Math.max(index, 0), ListView.Center)
        const to = list.contentY
        if (animated && from !== to) {
            list.contentY = from
            scroll.to = to
            scroll.restart()
        }
    }

    // Centres the current line afresh, without animation, once the list
    // has laid out its rows.
    function recentre() {
        synced = false
        if (visible)
            Qt.callLater(view.sync, false)
    }

    onLinesChanged: recentre()
    onVisibleChanged: recentre()
    onHeightChanged: recentre()
    Component.onCompleted: recentre()

    Timer {
        objectName: "ticker"
        interval: 200
        repeat: true
        running: view.visible && view.lines.length > 0
        onTriggered: view.sync(true)
    }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: view.lines
        spacing: 10
        topMargin: 60
        bottomMargin: 60
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: row
            required property var modelData
            readonly property bool current: modelData.id === view.currentID
            width: list.width
            height: label.implicitHeight
            Text {
                id: label
                width: parent.width
                wrapMode: Text.Wrap
                font.family: Symbols.textFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Qt.rgba(1, 1, 1, row.current ? 1 : 0.28)
                text: row.modelData.text.length > 0 ? row.modelData.text : "♪"
                transformOrigin: Item.Left
                scale: row.current ? 1 : 0.94
                Behavior on scale { NumberAnimation { duration: view.spring.duration; easing: view.spring.easing } }
                Behavior on color { ColorAnimation { duration: view.spring.duration; easing: view.spring.easing } }
            }
            TapHandler { onTapped: view.music.seek(row.modelData.time) }
        }
        NumberAnimation on contentY {
            id: scroll
            running: false
            duration: view.spring.duration
            easing: view.spring.easing
        }
    }

    // The software renderer has no masks: black gradients over the top and
    // bottom quarters fade the lines into the card.
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: parent.height * 0.25
        gradient: Gradient {
            GradientStop { position: 0; color: "black" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * 0.25
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "black" }
        }
    }
}
