import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Halvio

// The "Halvio Settings" window's content: every preference in one scrolling
// form. Changes take effect at once.
Pane {
    id: view

    required property AppSettings settings
    required property CalendarManager calendar
    required property HUDManager hud
    required property AlertManager alerts
    required property AgentMonitor agents
    required property UpdateManager updates
    required property SettingsActions actions

    readonly property LaunchAtLogin launch: actions.launchAtLogin

    padding: 0
    focusPolicy: Qt.ClickFocus
    implicitWidth: 520
    implicitHeight: 680

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: view.Window.window.close()
    }

    // Text colours of secondary lines and errors.
    readonly property color secondary: palette.placeholderText
    readonly property color danger: "#e5484d"

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 40
            x: 20
            spacing: 18

            Item { Layout.preferredHeight: 2 }

            SettingsSection {
                title: "General"

                SettingsToggle {
                    actions: view.actions; key: "launchAtLogin"
                    text: "Launch at login"; value: view.launch.enabled
                }
                SettingsToggle {
                    actions: view.actions; key: "openOnHover"
                    text: "Open on hover"; value: view.settings.openOnHover
                }
                RowLayout {
                    objectName: "hoverDelayRow"
                    visible: view.settings.openOnHover
                    Layout.fillWidth: true
                    Label { text: "Hover delay" }
                    Slider {
                        objectName: "hoverDelaySlider"
                        Layout.fillWidth: true
                        from: 0.0; to: 0.6; stepSize: 0.05
                        snapMode: Slider.SnapAlways
                        value: view.settings.hoverDelay
                        Accessible.name: "Hover delay"
                        onMoved: view.actions.set("hoverDelay", value)
                    }
                    Label {
                        text: view.settings.hoverDelay.toFixed(2) + "s"
                        font.family: "monospace"
                        color: view.secondary
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: 44
                    }
                }
                SettingsToggle {
                    actions: view.actions; key: "hapticsEnabled"
                    text: "Haptic feedback"; value: view.settings.hapticsEnabled
                }
            }

            SettingsSection {
                title: "Live activities"

                SettingsToggle {
                    actions: view.actions; key: "showMusicActivity"
                    text: "Now playing"; value: view.settings.showMusicActivity
                }
                SettingsToggle {
                    actions: view.actions; key: "showChargingActivity"
                    text: "Charging"; value: view.settings.showChargingActivity
                }
                SettingsToggle {
                    actions: view.actions; key: "fullChargeAlert"
                    text: "Tell me when the battery is charged"; value: view.settings.fullChargeAlert
                }
                RowLayout {
                    objectName: "chargedAtRow"
                    visible: view.settings.fullChargeAlert
                    Layout.fillWidth: true
                    Label { text: "Charged at"; Layout.fillWidth: true }
                    ComboBox {
                        id: chargedAt
                        objectName: "chargedAtPicker"
                        readonly property var targets: [80, 85, 90, 95, 100]
                        model: targets.map(percent => percent + "%")
                        currentIndex: targets.indexOf(view.settings.fullChargeTarget)
                        Accessible.name: "Charged at"
                        onActivated: index => {
                            view.actions.set("fullChargeTarget", targets[index])
                            currentIndex = Qt.binding(() => targets.indexOf(view.settings.fullChargeTarget))
                        }
                    }
                }
            }

            SettingsSection {
                title: "Xcode"
                footer: "Works with Xcode's build logs in DerivedData and with any build run as halvio build -- make (or ninja, cargo, ...)."

                SettingsToggle {
                    id: xcodeStatus
                    actions: view.actions; key: "xcodeBuildStatusEnabled"
                    text: "Show Xcode build status"; value: view.settings.xcodeBuildStatusEnabled
                }
                SettingsToggle {
                    actions: view.actions; key: "buildFailureSound"
                    text: "Play a sound when a build fails"; value: view.settings.buildFailureSound
                    enabled: view.settings.xcodeBuildStatusEnabled
                }
            }

            SettingsSection {
                title: "Agents & Sleep"
                footer: "Hooks report exactly when an agent is working, waiting for you, or done. Without them, Halvio guesses from the agent's CPU use. Keep-awake stops idle sleep only: closing the lid may still suspend the computer, as the desktop's power settings decide."

                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Keep computer awake"; Layout.fillWidth: true }
                    ComboBox {
                        objectName: "keepAwakePicker"
                        Layout.preferredWidth: 180
                        readonly property var modes: ["off", "whileAgentsWork", "always"]
                        model: ["Off", "While agents work", "Always"]
                        currentIndex: view.settings.keepAwakeMode
                        Accessible.name: "Keep computer awake"
                        onActivated: index => {
                            view.actions.set("keepAwakeMode", modes[index])
                            currentIndex = Qt.binding(() => view.settings.keepAwakeMode)
                        }
                    }
                }
                SettingsToggle {
                    objectName: "keepDisplayAwakeRow"
                    actions: view.actions; key: "keepDisplayAwake"
                    text: "Keep the display on too"; value: view.settings.keepDisplayAwake
                    // The modes in the order of KeepAwakeManager.Mode: 0 is off.
                    enabled: view.settings.keepAwakeMode !== 0
                }
                SettingsToggle {
                    actions: view.actions; key: "agentFinishAlerts"
                    text: "Alert me when an agent finishes"; value: view.settings.agentFinishAlerts
                }
                HookRow { actions: view.actions; agents: view.agents; agent: "claude"; title: "Claude Code" }
                HookRow { actions: view.actions; agents: view.agents; agent: "codex"; title: "Codex" }
                Label {
                    objectName: "hookError"
                    visible: view.actions.hookError.length > 0
                    text: view.actions.hookError
                    color: view.danger
                    wrapMode: Text.Wrap
                    font.pointSize: Qt.application.font.pointSize * 0.9
                    Layout.fillWidth: true
                }
            }

            SettingsSection {
                title: "Volume & Brightness"
                footer: "Hold Alt+Shift for finer steps. Where the desktop keeps these keys, Halvio still shows its HUD for every change."

                SettingsToggle {
                    actions: view.actions; key: "replaceSystemHUD"
                    text: "Replace system volume & brightness HUD"; value: view.settings.replaceSystemHUD
                }
            }

            SettingsSection {
                title: "Notification Alerts"
                footer: "Separate keywords with commas. “Any word” fires on one match; “All words” needs every keyword in the same notification. Phrases like “call me” work too."

                SettingsToggle {
                    actions: view.actions; key: "notificationAlertsEnabled"
                    text: "Alert me about matching notifications"; value: view.settings.notificationAlertsEnabled
                }
                SettingsToggle {
                    actions: view.actions; key: "alertSoundEnabled"
                    text: "Play a sound"; value: view.settings.alertSoundEnabled
                    enabled: view.settings.notificationAlertsEnabled
                }
                // The rules, while alerts are on.
                Loader {
                    id: alertRulesEditorSlot
                    objectName: "alertRulesEditorSlot"
                    active: view.settings.notificationAlertsEnabled
                    visible: active && item !== null
                    Layout.fillWidth: true
                    sourceComponent: AlertRulesEditor {
                        alerts: view.alerts
                    }
                }
            }

            SettingsSection {
                title: "Lyrics"
                footer: "Synced lyrics come from LRCLIB (lrclib.net), a free and open lyrics database. Tap the quote button in the player to show them."

                SettingsToggle {
                    actions: view.actions; key: "lyricsEnabled"
                    text: "Enable lyrics"; value: view.settings.lyricsEnabled
                }
                SettingsToggle {
                    actions: view.actions; key: "lyricsUnderNotch"
                    text: "Show current line under the closed notch"; value: view.settings.lyricsUnderNotch
                    enabled: view.settings.lyricsEnabled
                }
            }

            SettingsSection {
                title: "Permissions"
                footer: "Halvio takes the volume & brightness keys to show its HUD and reads notifications to match your alerts."

                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Media keys"; Layout.fillWidth: true }
                    GrantedLabel { visible: view.hud.isAccessibilityTrusted; text: "Granted" }
                    Button {
                        visible: !view.hud.isAccessibilityTrusted && !view.hud.isWaylandSession
                        text: "Grant Access"
                        onClicked: view.hud.requestAccessibilityAccess()
                    }
                    Label {
                        objectName: "mediaKeysWayland"
                        visible: view.hud.isWaylandSession
                        text: "Kept by the desktop"
                        opacity: 0.6
                    }
                }
                // Key grabs of an X11 program do not reach a Wayland desktop's keys.
                Label {
                    visible: view.hud.isWaylandSession
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    opacity: 0.6
                    text: "On Wayland the desktop keeps the volume and brightness keys; Halvio still shows its HUD for every change."
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Calendar"; Layout.fillWidth: true }
                    GrantedLabel { visible: view.actions.calendarConnected; text: "Connected" }
                    Button {
                        visible: !view.actions.calendarConnected
                        text: "Grant Access"
                        onClicked: view.actions.connectCalendar()
                    }
                }
            }

            SettingsSection {
                title: "Updates"

                SettingsToggle {
                    actions: view.actions; key: "automaticallyChecks"
                    text: "Check for updates automatically"; value: view.updates.automaticallyChecks
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Updates"; Layout.fillWidth: true }
                    Button {
                        objectName: "checkNowButton"
                        text: "Check Now"
                        onClicked: view.updates.checkForUpdates()
                    }
                }
                Label {
                    objectName: "lastCheckedLabel"
                    visible: !isNaN(view.updates.lastChecked)
                    text: visible ? view.actions.lastCheckedText(view.updates.lastChecked) : ""
                    color: view.secondary
                }
            }

            AboutSection { actions: view.actions }

            SettingsSection {
                Button {
                    objectName: "quitButton"
                    text: "Quit Halvio"
                    palette.buttonText: view.danger
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: view.actions.quit()
                }
            }

            Item { Layout.preferredHeight: 8 }
        }
    }
}
