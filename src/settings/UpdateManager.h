#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>

// Publishes whether Halvio checks for updates on its own and when the user last checked.
// Not wired to an update check yet: checkForUpdates() does nothing and the properties change
// only when assigned.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY automaticallyChecksChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastChecked WRITE setLastChecked NOTIFY lastCheckedChanged)

public:
    explicit UpdateManager(QObject *parent = nullptr);

    // Whether updates are looked for in the background.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool automaticallyChecks);

    // The last update check the user started; invalid when there has been none.
    QDateTime lastChecked() const;
    // Stores the time and notifies only when it changed.
    void setLastChecked(const QDateTime &lastChecked);

    // The user-initiated check of the tray menu and the settings window. Does nothing yet.
    Q_INVOKABLE void checkForUpdates();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void automaticallyChecksChanged();
    void lastCheckedChanged();

private:
    bool m_automaticallyChecks = true;
    QDateTime m_lastChecked;
};
