import QtQuick
import Halvio
import "BuildStyle.js" as BuildStyle

// The closed notch's left wing during a build: the hammer while it runs, the
// result's icon while the result is announced.
Text {
    id: leading
    required property XcodeBuildMonitor xcode
    readonly property var fresh: xcode.freshResult
    readonly property string help: fresh ? fresh.scheme + ": " + fresh.summary
                                         : "Building " + (xcode.buildingProject ?? "")

    font.family: Symbols.iconFamily
    font.pixelSize: fresh ? 13 : 12
    font.weight: Font.Bold
    color: fresh ? BuildStyle.resultColor(fresh) : BuildStyle.buildBlue
    text: Symbols.glyph(fresh ? BuildStyle.resultSymbol(fresh) : "hammer.fill")

    ToolTipArea {
        anchors.fill: parent
        text: leading.help
    }
}
