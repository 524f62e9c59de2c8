import QtQuick

// Fades its target in after a delay that grows with its index
// (0.08 s + 0.05 s per step), each time `running` turns on.
QtObject {
    id: appear
    property Item target
    property int index: 0
    property bool running: false

    property var animation: SequentialAnimation {
        PropertyAction { target: appear.target; property: "opacity"; value: 0 }
        PauseAnimation { duration: 80 + 50 * appear.index }
        NumberAnimation { target: appear.target; property: "opacity"; to: 1; duration: 250; easing.type: Easing.OutQuad }
    }
    onRunningChanged: {
        if (running)
            animation.restart()
        else
            animation.stop()
    }
}
