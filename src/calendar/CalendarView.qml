import QtQuick
import Halvio

// The selected day: its header with day navigation, then its events, the empty
// state, or the prompt to connect the calendar.
Item {
    id: view
    required property CalendarManager calendar
    // The edge the next day's content slides in from: -1 leading, 1 trailing.
    property int direction: 1

    readonly property date day: calendar.selectedDate
    readonly property var stepSpring: Motion.make(0.35, 1.0)

    function step(days) {
        direction = days < 0 ? -1 : 1
        calendar.shiftDay(days)
    }
    function returnToToday() {
        direction = calendar.selectedDate > new Date() ? -1 : 1
        calendar.showToday()
    }

    Row {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 8
        height: 36

        Text {
            id: dayNumber
            anchors.verticalCenter: parent.verticalCenter
            text: Qt.formatDate(view.day, "d")
            font.family: Symbols.textFamily
            font.pixelSize: 30
            font.weight: Font.Black
            color: "white"
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Text {
                text: view.calendar.isToday ? "Today" : Qt.locale().dayName(view.day.getDay(), Locale.LongFormat)
                font.family: Symbols.textFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                color: view.calendar.isToday ? "#ff453a" : "white"
            }
            Text {
                text: Qt.locale().standaloneMonthName(view.day.getMonth(), Locale.LongFormat) + " " + view.day.getFullYear()
                font.family: Symbols.textFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: header.verticalCenter
        spacing: 0
        NotchIconButton {
            symbol: "chevron.left"
            size: 9
            tint: Qt.rgba(1, 1, 1, 0.6)
            onClicked: view.step(-1)
        }
        NotchIconButton {
            id: todayButton
            symbol: "smallcircle.filled.circle"
            size: 9
            tint: Qt.rgba(1, 1, 1, 0.6)
            tooltip: "Today"
            visible: opacity > 0
            opacity: view.calendar.isToday ? 0 : 1
            scale: view.calendar.isToday ? 0.5 : 1
            Behavior on opacity { NumberAnimation { duration: view.stepSpring.duration; easing: view.stepSpring.easing } }
            Behavior on scale { NumberAnimation { duration: view.stepSpring.duration; easing: view.stepSpring.easing } }
            onClicked: view.returnToToday()
        }
        NotchIconButton {
            symbol: "chevron.right"
            size: 9
            tint: Qt.rgba(1, 1, 1, 0.6)
            onClicked: view.step(1)
        }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        clip: true

        // A new day pushes in from `direction` and fades in.
        Item {
            id: page
            width: parent.width
            height: parent.height
            Connections {
                target: view.calendar
                function onSelectedDateChanged() { slide.restart() }
            }
            ParallelAnimation {
                id: slide
                NumberAnimation { target: page; property: "x"; from: 24 * view.direction; to: 0
                                  duration: view.stepSpring.duration; easing: view.stepSpring.easing }
                NumberAnimation { target: page; property: "opacity"; from: 0; to: 1
                                  duration: view.stepSpring.duration; easing: view.stepSpring.easing }
            }

            Column {
                visible: !view.calendar.hasAccess
                spacing: 6
                Text {
                    text: "Bring your day into the notch."
                    font.family: Symbols.textFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Item {
                    id: connectButton
                    width: connectLabel.implicitWidth + 24
                    height: connectLabel.implicitHeight + 12
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.14)
                    }
                    Text {
                        id: connectLabel
                        anchors.centerIn: parent
                        text: "Connect Calendar"
                        font.family: Symbols.textFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: "white"
                    }
                    PressableButtonStyle {
                        target: connectButton
                        onClicked: view.calendar.requestAccess()
                    }
                }
            }

            Column {
                visible: view.calendar.hasAccess && view.calendar.eventItems.length === 0
                spacing: 2
                Text {
                    text: "Nothing scheduled"
                    font.family: Symbols.textFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: "white"
                }
                Text {
                    text: "The day is all yours."
                    font.family: Symbols.textFamily
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }

            Flickable {
                anchors.fill: parent
                visible: view.calendar.hasAccess && view.calendar.eventItems.length > 0
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Column {
                    id: rows
                    width: parent.width
                    spacing: 5
                    Repeater {
                        model: view.calendar.eventItems
                        delegate: Item {
                            id: row
                            required property var modelData
                            width: rows.width
                            height: texts.implicitHeight + 8
                            Rectangle {
                                anchors.fill: parent
                                radius: 9
                                color: Qt.rgba(row.modelData.color.r, row.modelData.color.g, row.modelData.color.b, 0.12)
                            }
                            Rectangle {
                                id: bar
                                x: 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: 3
                                height: parent.height - 8
                                radius: 1.5
                                color: row.modelData.color
                            }
                            Column {
                                id: texts
                                anchors.left: bar.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text {
                                    width: parent.width
                                    text: row.modelData.title
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Symbols.textFamily
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: "white"
                                }
                                Text {
                                    text: row.modelData.timeRange
                                    font.family: Symbols.textFamily
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Qt.rgba(1, 1, 1, 0.6)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
