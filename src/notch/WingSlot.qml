import QtQuick
import Halvio

// One activity's content in the closed notch. The content exists only while
// it shows or fades out: at rest, with nothing to show, none of the wings'
// items, bindings or fonts take memory. Sized by its content unless given a
// size.
BlurModifier {
    id: slot
    property Component content
    readonly property Item item: loader.item

    width: loader.width
    height: loader.height

    Loader {
        id: loader
        active: slot.active || slot.opacity > 0
        sourceComponent: slot.content
    }
}
