import QtQuick
import Halvio

// "Tools": pretty-print the clipboard's JSON, pick a colour from the screen.
Column {
    id: tools
    property string feedback: ""

    spacing: 6

    function show(text) {
        feedback = text
        feedbackTimer.restart()
    }

    DevUtilities {
        id: utilities
        onColorPicked: (code) => { if (code !== "") tools.show("Copied " + code) }
    }

    Row {
        spacing: 8
        Text {
            text: "Tools"
            font.family: Symbols.textFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        Text {
            objectName: "feedback"
            text: tools.feedback
            opacity: tools.feedback !== "" ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Motion.press.duration } }
            font.family: Symbols.textFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: "#30d158"
        }
    }
    Row {
        spacing: 8
        ToolTile {
            objectName: "jsonTool"
            symbol: "curlybraces"
            title: "JSON"
            onActivated: tools.show(utilities.formatClipboardJSON() ? "JSON formatted" : "Clipboard isn't JSON")
        }
        ToolTile {
            objectName: "colorTool"
            symbol: "eyedropper"
            title: "Pick color"
            onActivated: utilities.pickColor()
        }
    }

    // A newer message restarts the timer, so an older one never clears it early.
    Timer {
        id: feedbackTimer
        interval: 2000
        onTriggered: tools.feedback = ""
    }

    component ToolTile: Rectangle {
        id: tile
        property string symbol
        property string title
        signal activated()
        width: 62
        height: 40
        radius: 9
        color: Qt.rgba(1, 1, 1, 0.08)
        Column {
            anchors.centerIn: parent
            spacing: 3
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                font.family: Symbols.iconFamily
                font.pixelSize: 14
                color: "white"
                text: Symbols.glyph(tile.symbol)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                font.family: Symbols.textFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: "white"
                text: tile.title
            }
        }
        PressableButtonStyle {
            onClicked: tile.activated()
        }
    }
}
