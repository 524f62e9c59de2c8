import QtQuick
import Halvio
import "BuildStyle.js" as BuildStyle

// The closed notch's right wing during a build: the announced result in
// short ("Built 42s", "3 errors"), else how long the build has run.
Text {
    id: trailing
    required property XcodeBuildMonitor xcode
    readonly property var fresh: xcode.freshResult
    readonly property var since: xcode.buildingSince
    property double now: Date.now()

    font.family: Symbols.textFamily
    font.pixelSize: 12
    font.weight: Font.Bold
    color: fresh ? BuildStyle.resultColor(fresh) : BuildStyle.buildBlue
    text: fresh ? fresh.compactSummary
                : since ? Format.countdownText(Math.max(0, (now - since.getTime()) / 1000))
                : ""

    Timer {
        interval: 1000
        repeat: true
        running: !trailing.fresh && !!trailing.since && trailing.visible
        triggeredOnStart: true
        onTriggered: trailing.now = Date.now()
    }
}
