import QtQuick
import Halvio

// The four tabs on a faint capsule; a white capsule slides to the selected
// tab, which also shows its title.
Rectangle {
    id: switcher
    required property NotchViewModel notch

    readonly property var tabs: [
        { name: "home", symbol: "house.fill", title: qsTr("Home") },
        { name: "reflect", symbol: "heart.text.square.fill", title: qsTr("Reflect") },
        { name: "dev", symbol: "chevron.left.forwardslash.chevron.right", title: qsTr("Dev") },
        { name: "shelf", symbol: "tray.fill", title: qsTr("Shelf") }
    ]
    property Item selectedChip: null

    width: chips.width + 4
    height: chips.height + 4
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.08)

    Rectangle {
        id: capsule
        color: "white"
        radius: height / 2
        y: 2
        height: 22
        x: switcher.selectedChip ? switcher.selectedChip.x + 2 : 2
        width: switcher.selectedChip ? switcher.selectedChip.width : 0
        Behavior on x { NumberAnimation { duration: Motion.tabSelect.duration; easing: Motion.tabSelect.easing } }
        Behavior on width { NumberAnimation { duration: Motion.tabSelect.duration; easing: Motion.tabSelect.easing } }
    }

    Row {
        id: chips
        x: 2
        y: 2
        spacing: 2

        Repeater {
            model: switcher.tabs
            delegate: Item {
                id: chip
                required property var modelData
                readonly property bool selected: switcher.notch.tabName === modelData.name
                onSelectedChanged: if (selected) switcher.selectedChip = chip
                Component.onCompleted: if (selected) switcher.selectedChip = chip

                width: label.width + 18
                height: 22

                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        font.family: Symbols.iconFamily
                        font.pixelSize: 13
                        color: chip.selected ? "black" : Qt.rgba(1, 1, 1, 0.55)
                        text: Symbols.glyph(chip.modelData.symbol)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chip.selected
                        font.family: Symbols.textFamily
                        font.pixelSize: 11
                        font.bold: true
                        color: "black"
                        text: chip.modelData.title
                    }
                }

                TapHandler {
                    onTapped: switcher.notch.tabName = chip.modelData.name
                }
            }
        }
    }
}
