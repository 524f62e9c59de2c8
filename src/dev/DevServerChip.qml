import QtQuick
import Halvio

// One local server: the port and process (opens the server in the browser)
// and a stop button that needs two clicks within 3 seconds.
Row {
    id: chip
    required property var server
    required property DevServerScanner scanner
    property bool isConfirmingStop: false

    spacing: 4

    Item {
        id: openButton
        objectName: "openButton"
        width: labels.width
        height: labels.height
        Column {
            id: labels
            Text {
                text: ":" + chip.server.port
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                color: "white"
            }
            Text {
                objectName: "processName"
                text: chip.isConfirmingStop ? "Stop it?" : chip.server.processName
                font.family: Symbols.textFamily
                font.pixelSize: 10
                font.weight: Font.Medium
                color: chip.isConfirmingStop ? "white" : Qt.rgba(1, 1, 1, 0.55)
            }
        }
        PressableButtonStyle {
            onClicked: Qt.openUrlExternally(chip.server.url)
        }
        ToolTipArea {
            anchors.fill: parent
            text: "Open " + chip.server.url
        }
    }

    Rectangle {
        id: stopButton
        objectName: "stopButton"
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 9
        color: Qt.rgba(1, 1, 1, chip.isConfirmingStop ? 0.25 : 0.08)
        Behavior on color { ColorAnimation { duration: Motion.press.duration } }
        Text {
            anchors.centerIn: parent
            font.family: Symbols.iconFamily
            font.pixelSize: 9
            font.weight: Font.Black
            color: chip.isConfirmingStop ? "white" : Qt.rgba(1, 1, 1, 0.5)
            text: Symbols.glyph(chip.isConfirmingStop ? "stop.fill" : "xmark")
        }
        PressableButtonStyle {
            onClicked: {
                if (chip.isConfirmingStop) {
                    chip.scanner.stopPort(chip.server.port)
                } else {
                    chip.isConfirmingStop = true
                    confirmTimer.restart()
                }
            }
        }
        ToolTipArea {
            anchors.fill: parent
            text: chip.isConfirmingStop ? "Click to stop " + chip.server.processName + " (pid " + chip.server.pid + ")"
                                        : "Stop this server"
        }
    }

    Timer {
        id: confirmTimer
        interval: 3000
        onTriggered: chip.isConfirmingStop = false
    }
}
