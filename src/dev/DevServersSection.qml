import QtQuick
import Halvio

// "Localhost": the servers listening on this machine as chips, refreshed
// every 4 seconds while the section is on screen.
Column {
    id: section
    required property DevServerScanner scanner
    // True while the section is on screen; the scan runs only then.
    property bool shown: false

    spacing: 6

    Text {
        text: "Localhost"
        font.family: Symbols.textFamily
        font.pixelSize: 12
        font.weight: Font.Bold
        color: Qt.rgba(1, 1, 1, 0.55)
    }
    Text {
        objectName: "emptyServers"
        visible: section.scanner.servers.length === 0
        text: "No dev servers running"
        font.family: Symbols.textFamily
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.55)
    }
    Flickable {
        visible: section.scanner.servers.length > 0
        width: section.width
        height: chips.height
        contentWidth: chips.width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: chips
            spacing: 6
            Repeater {
                model: section.scanner.servers
                delegate: DevServerChip {
                    required property var modelData
                    server: modelData
                    scanner: section.scanner
                    transformOrigin: Item.Center
                    opacity: 0
                    scale: 0.8
                    Component.onCompleted: { opacity = 1; scale = 1 }
                    Behavior on opacity { NumberAnimation { duration: Motion.press.duration } }
                    Behavior on scale { NumberAnimation { duration: Motion.press.duration } }
                }
            }
        }
    }

    // Refresh, then wait 4 s from the end of that refresh, while on screen.
    Timer {
        id: refreshTimer
        interval: 4000
        running: false
        onTriggered: section.scanner.refresh()
    }
    Connections {
        target: section.scanner
        function onRefreshed() { if (section.shown) refreshTimer.restart() }
    }
    onShownChanged: {
        if (shown)
            scanner.refresh()
        else
            refreshTimer.stop()
    }
    Component.onCompleted: if (shown) scanner.refresh()
}
