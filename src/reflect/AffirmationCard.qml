import QtQuick
import Halvio

// The current affirmation, large, on a card tinted by its text.
Item {
    id: card
    required property ReflectStore reflect

    readonly property bool hasCurrent: reflect.currentKey.length > 0
    readonly property color tint: hasCurrent ? reflect.tint(reflect.currentText) : Qt.rgba(0.25, 0.25, 0.25, 1)

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 18
        clip: true
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: card.tint }
            GradientStop { position: 0.5; color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.35) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.2) }
        }
        // A soft light in the upper right.
        Rectangle {
            width: 160
            height: 160
            radius: 80
            x: parent.width / 2 - 80 + 40 + 80
            y: -60 - 40
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.0) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.12) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.0) }
            }
        }
    }

    Text {
        x: 10
        y: -18
        text: "\u201C"
        font.family: Symbols.textFamily
        font.pixelSize: 90
        font.weight: Font.Black
        color: Qt.rgba(1, 1, 1, 0.12)
    }

    Item {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 14
        anchors.bottomMargin: 6

        Text {
            id: quote
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            anchors.bottomMargin: 4
            visible: card.hasCurrent
            text: card.reflect.currentText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 15
            height: Math.min(implicitHeight, parent.height - footer.height - 4)
            font.family: Symbols.textFamily
            font.pixelSize: 21
            font.weight: Font.Bold
            color: "white"
            // A new affirmation rises 8 points into place while it fades in.
            property string key: card.reflect.currentKey
            onKeyChanged: change.restart()
            transform: Translate { id: shift }
            ParallelAnimation {
                id: change
                readonly property var spring: Motion.make(0.35, 1.0)
                NumberAnimation { target: shift; property: "y"; from: 8; to: 0; duration: change.spring.duration; easing: change.spring.easing }
                NumberAnimation { target: quote; property: "opacity"; from: 0; to: 1; duration: change.spring.duration; easing: change.spring.easing }
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            anchors.bottomMargin: 4
            spacing: 4
            visible: !card.hasCurrent
            Text {
                text: "Your words go here."
                font.family: Symbols.textFamily
                font.pixelSize: 21
                font.weight: Font.Bold
                color: "white"
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Write an affirmation on the right and it shows up big, a new one each day."
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }

        Item {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: card.reflect.currentPosition + " of " + card.reflect.count
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: card.reflect.count >= 2
                NotchIconButton {
                    symbol: "chevron.left"; size: 10; tint: Qt.rgba(1, 1, 1, 0.8)
                    onClicked: card.reflect.step(-1)
                }
                NotchIconButton {
                    symbol: "shuffle"; size: 10; tint: Qt.rgba(1, 1, 1, 0.8); tooltip: "Surprise me"
                    onClicked: card.reflect.shuffle()
                }
                NotchIconButton {
                    symbol: "chevron.right"; size: 10; tint: Qt.rgba(1, 1, 1, 0.8)
                    onClicked: card.reflect.step(1)
                }
            }
        }
    }
}
