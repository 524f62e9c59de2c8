import QtQuick
import Halvio
import "BuildStyle.js" as BuildStyle

// The open notch's build row above the agent sessions: the running build
// with its time, or the last result and when it finished.
Rectangle {
    id: row
    required property XcodeBuildMonitor xcode
    readonly property bool building: xcode.isBuilding
    readonly property var last: xcode.lastResult
    property double now: Date.now()
    // Not `visible`, which also turns false while a parent is hidden.
    readonly property bool shown: building || !!last

    visible: shown
    height: shown ? content.height + 10 : 0
    radius: 9
    color: Qt.rgba(1, 1, 1, 0.06)

    Row {
        id: content
        x: 8
        y: 5
        width: parent.width - 16
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            font.family: Symbols.iconFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            color: row.building ? BuildStyle.buildBlue : BuildStyle.resultColor(row.last)
            text: Symbols.glyph(row.building ? "hammer.fill" : BuildStyle.resultSymbol(row.last))
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - (elapsed.visible ? elapsed.width + 8 : 0)
            Text {
                objectName: "title"
                width: parent.width
                elide: Text.ElideRight
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "white"
                // Only an Xcode build has no name of its own.
                text: row.building ? (row.xcode.buildingProject ?? "Xcode") : (row.last ? row.last.scheme : "Xcode")
            }
            Text {
                objectName: "detail"
                width: parent.width
                elide: Text.ElideRight
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.55)
                text: row.building ? "Building\u2026"
                                   : row.last ? row.last.summary + " · " + BuildStyle.relativeDate(row.last.finishedAt, row.now) : ""
            }
        }
    }
    Text {
        id: elapsed
        visible: row.building && !!row.xcode.buildingSince
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        font.family: Symbols.textFamily
        font.pixelSize: 11
        font.weight: Font.Bold
        color: BuildStyle.buildBlue
        text: visible ? Format.countdownText(Math.max(0, (row.now - row.xcode.buildingSince.getTime()) / 1000)) : ""
    }

    // Every second while building, else once a minute for the relative time.
    Timer {
        interval: row.building ? 1000 : 60000
        repeat: true
        running: row.shown
        triggeredOnStart: true
        onTriggered: row.now = Date.now()
    }
}
