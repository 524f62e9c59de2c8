import QtQuick
import Halvio

// Shows its children when active and hides them otherwise, fading with the
// given spring. Where the renderer can afford it the fade also blurs; the
// software renderer cannot (Motion.blurTransitions), so it is opacity alone.
// Hidden content is not drawn at all.
Item {
    id: modifier
    property bool active: true
    property var spring: Motion.closedContent
    // Duration of the fade out in milliseconds; 0 uses the spring.
    property int outDuration: 0

    opacity: active ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation {
            duration: modifier.active || modifier.outDuration === 0 ? modifier.spring.duration : modifier.outDuration
            easing: modifier.spring.easing
        }
    }
}
