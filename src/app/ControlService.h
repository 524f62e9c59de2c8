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
    // Longest string argument taken (in UTF-16 units); longer ones are
    // refused with InvalidArgs before anything reads them.
    static constexpr qsizetype maxArgumentLength = 1024;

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
    // Sends the InvalidArgs reply and returns true when text is over the cap.
    bool refusedAsTooLong(const QString &what, const QString &text);

    AppDelegate &m_delegate;
};
