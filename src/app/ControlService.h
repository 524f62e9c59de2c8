#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

class AppDelegate;

// The app's control interface on the session bus, for scripts, status bars
// and the `halvio` command line.
class ControlService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.morrowfen.halvioapp.Control")

public:
    static QString serviceName();
    static QString objectPath();
    static QString interfaceName();

    explicit ControlService(AppDelegate &delegate, QObject *parent = nullptr);

public Q_SLOTS:
    // The whole observable state as one JSON object.
    QString State();
    // Opens the card, on the named tab ("" keeps the last one), and keeps
    // it open until it is closed.
    void Open(const QString &tab);
    void Close();
    void ShowSettings();
    void Quit();
    // Every preference with its value: [{"key": ..., "value": ...}] as JSON.
    QString Preferences();
    // Sets a preference from its text form, as the settings window would.
    void SetPreference(const QString &key, const QString &value);
    // The user-initiated update check.
    void CheckForUpdates();
    // Transport commands for the player the notch shows.
    void PlayPause();
    void Next();
    void Previous();

private:
    AppDelegate &m_delegate;
};
