import QtQuick
import Halvio

// Makes its target a button that shrinks to 0.85 while pressed and springs
// back on release.
MouseArea {
    id: area
    property Item target: parent
    anchors.fill: target
    acceptedButtons: Qt.LeftButton

    NumberAnimation {
        id: press
        target: area.target
        property: "scale"
        duration: Motion.press.duration
        easing: Motion.press.easing
    }
    onPressedChanged: {
        press.stop()
        press.to = pressed ? 0.85 : 1
        press.start()
    }
}
