/*
 * Declares the preference object: one Qt property per preference, each with a getter returning a
 * cached member, a setter and an argument-less change signal. Because of this, callers such as
 * stateJson can read the preferences by name through Qt's meta-object system. The defaults store
 * is held by reference; setters write through it, while getters never touch it. Adding a
 * preference takes a member, getter, setter, signal and Q_PROPERTY line here. The source then
 * needs a registered default, a constructor read and a HALVIO_SETTER line, all under the same key
 * name.
 */
#pragma once

#include "power/KeepAwakeManager.h"

#include <QJsonObject>
#include <QObject>

// A forward declaration is enough here because the class holds the store only by reference.
class Defaults;

// The user's preferences. Each property is read from the defaults store at
// construction and written back on every assignment; observers hear only of
// real changes.
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool openOnHover READ openOnHover WRITE setOpenOnHover NOTIFY openOnHoverChanged)
    Q_PROPERTY(double hoverDelay READ hoverDelay WRITE setHoverDelay NOTIFY hoverDelayChanged)
    Q_PROPERTY(bool hapticsEnabled READ hapticsEnabled WRITE setHapticsEnabled NOTIFY hapticsEnabledChanged)
    Q_PROPERTY(bool showMusicActivity READ showMusicActivity WRITE setShowMusicActivity NOTIFY showMusicActivityChanged)
    Q_PROPERTY(bool showChargingActivity READ showChargingActivity WRITE setShowChargingActivity NOTIFY showChargingActivityChanged)
    Q_PROPERTY(bool lyricsEnabled READ lyricsEnabled WRITE setLyricsEnabled NOTIFY lyricsEnabledChanged)
    Q_PROPERTY(bool lyricsUnderNotch READ lyricsUnderNotch WRITE setLyricsUnderNotch NOTIFY lyricsUnderNotchChanged)
    Q_PROPERTY(bool lyricsPanelVisible READ lyricsPanelVisible WRITE setLyricsPanelVisible NOTIFY lyricsPanelVisibleChanged)
    Q_PROPERTY(bool replaceSystemHUD READ replaceSystemHUD WRITE setReplaceSystemHUD NOTIFY replaceSystemHUDChanged)
    Q_PROPERTY(bool notificationAlertsEnabled READ notificationAlertsEnabled WRITE setNotificationAlertsEnabled NOTIFY notificationAlertsEnabledChanged)
    Q_PROPERTY(bool alertSoundEnabled READ alertSoundEnabled WRITE setAlertSoundEnabled NOTIFY alertSoundEnabledChanged)
    Q_PROPERTY(KeepAwakeManager::Mode keepAwakeMode READ keepAwakeMode WRITE setKeepAwakeMode NOTIFY keepAwakeModeChanged)
    Q_PROPERTY(bool keepDisplayAwake READ keepDisplayAwake WRITE setKeepDisplayAwake NOTIFY keepDisplayAwakeChanged)
    Q_PROPERTY(bool agentFinishAlerts READ agentFinishAlerts WRITE setAgentFinishAlerts NOTIFY agentFinishAlertsChanged)
    Q_PROPERTY(bool fullChargeAlert READ fullChargeAlert WRITE setFullChargeAlert NOTIFY fullChargeAlertChanged)
    Q_PROPERTY(int fullChargeTarget READ fullChargeTarget WRITE setFullChargeTarget NOTIFY fullChargeTargetChanged)
    Q_PROPERTY(bool xcodeBuildStatusEnabled READ xcodeBuildStatusEnabled WRITE setXcodeBuildStatusEnabled NOTIFY xcodeBuildStatusEnabledChanged)
    Q_PROPERTY(bool buildFailureSound READ buildFailureSound WRITE setBuildFailureSound NOTIFY buildFailureSoundChanged)

public:
    // Registers fallback values with the store and loads every member from it. defaults is kept by
    // reference, not copied, so it must outlive this object.
    explicit AppSettings(Defaults &defaults, QObject *parent = nullptr);

    // The store every preference is written to.
    const Defaults &store() const { return m_defaults; }

    // Getters return the cached members and never reread the store, so a value written to the
    // store by something other than these setters is not seen here.
    bool openOnHover() const { return m_openOnHover; }
    double hoverDelay() const { return m_hoverDelay; }
    bool hapticsEnabled() const { return m_hapticsEnabled; }
    bool showMusicActivity() const { return m_showMusicActivity; }
    bool showChargingActivity() const { return m_showChargingActivity; }
    bool lyricsEnabled() const { return m_lyricsEnabled; }
    bool lyricsUnderNotch() const { return m_lyricsUnderNotch; }
    bool lyricsPanelVisible() const { return m_lyricsPanelVisible; }
    bool replaceSystemHUD() const { return m_replaceSystemHUD; }
    bool notificationAlertsEnabled() const { return m_notificationAlertsEnabled; }
    bool alertSoundEnabled() const { return m_alertSoundEnabled; }
    // Always a parsed mode: an unrecognised stored string was replaced by whileAgentsWork at
    // construction.
    KeepAwakeManager::Mode keepAwakeMode() const { return m_keepAwakeMode; }
    bool keepDisplayAwake() const { return m_keepDisplayAwake; }
    bool agentFinishAlerts() const { return m_agentFinishAlerts; }
    bool fullChargeAlert() const { return m_fullChargeAlert; }
    // The stored value clamped into int's range at construction. No narrower bound is applied
    // here, and setFullChargeTarget stores any int as given.
    int fullChargeTarget() const { return m_fullChargeTarget; }
    bool xcodeBuildStatusEnabled() const { return m_xcodeBuildStatusEnabled; }
    bool buildFailureSound() const { return m_buildFailureSound; }

    // Each setter writes to the store even when the value is unchanged, but emits its signal only
    // on a real change.
    void setOpenOnHover(bool value);
    void setHoverDelay(double value);
    void setHapticsEnabled(bool value);
    void setShowMusicActivity(bool value);
    void setShowChargingActivity(bool value);
    void setLyricsEnabled(bool value);
    void setLyricsUnderNotch(bool value);
    void setLyricsPanelVisible(bool value);
    void setReplaceSystemHUD(bool value);
    void setNotificationAlertsEnabled(bool value);
    void setAlertSoundEnabled(bool value);
    // Writes the mode's text form to the store, not its numeric value.
    void setKeepAwakeMode(KeepAwakeManager::Mode value);
    void setKeepDisplayAwake(bool value);
    void setAgentFinishAlerts(bool value);
    void setFullChargeAlert(bool value);
    void setFullChargeTarget(int value);
    void setXcodeBuildStatusEnabled(bool value);
    void setBuildFailureSound(bool value);

    // Every preference under its key, in declaration order.
    QJsonObject stateJson() const;

Q_SIGNALS:
    // The signals carry no argument; slots read the new value through the getter. Each is emitted
    // after the member is updated and before the store is written.
    void openOnHoverChanged();
    void hoverDelayChanged();
    void hapticsEnabledChanged();
    void showMusicActivityChanged();
    void showChargingActivityChanged();
    void lyricsEnabledChanged();
    void lyricsUnderNotchChanged();
    void lyricsPanelVisibleChanged();
    void replaceSystemHUDChanged();
    void notificationAlertsEnabledChanged();
    void alertSoundEnabledChanged();
    void keepAwakeModeChanged();
    void keepDisplayAwakeChanged();
    void agentFinishAlertsChanged();
    void fullChargeAlertChanged();
    void fullChargeTargetChanged();
    void xcodeBuildStatusEnabledChanged();
    void buildFailureSoundChanged();

private:
    // changed points to the matching signal, so one template can serve every setter.
    template<typename T>
    void assign(T &field, const T &value, const QString &key, const QVariant &stored, void (AppSettings::*changed)());

    // Not owned; the referenced store must outlive this object.
    Defaults &m_defaults;
    // No declaration initialises these members; the constructor assigns every one of them from the
    // store.
    bool m_openOnHover;
    double m_hoverDelay;
    bool m_hapticsEnabled;
    bool m_showMusicActivity;
    bool m_showChargingActivity;
    bool m_lyricsEnabled;
    bool m_lyricsUnderNotch;
    bool m_lyricsPanelVisible;
    bool m_replaceSystemHUD;
    bool m_notificationAlertsEnabled;
    bool m_alertSoundEnabled;
    KeepAwakeManager::Mode m_keepAwakeMode;
    bool m_keepDisplayAwake;
    bool m_agentFinishAlerts;
    bool m_fullChargeAlert;
    int m_fullChargeTarget;
    bool m_xcodeBuildStatusEnabled;
    bool m_buildFailureSound;
};
