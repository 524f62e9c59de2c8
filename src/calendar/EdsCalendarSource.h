#pragma once

#include "calendar/CalendarStore.h"

#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class QLibrary;

// The calendars of Evolution Data Server (GNOME's accounts: Google, CalDAV, local). The
// libecal code lives in a module loaded only once the source registry is seen on the session
// bus after watch(); Halvio never starts the service itself. Without it the source is empty.
class EdsCalendarSource final : public QObject, public CalendarSource
{
    Q_OBJECT

public:
    // The bus name of the service's source registry.
    static QString registryService();
    // The bus name of its calendar service.
    static QString calendarService();
    // The module next to the running program.
    static QString defaultModulePath();

    explicit EdsCalendarSource(const QString &modulePath = defaultModulePath(), QObject *parent = nullptr);
    ~EdsCalendarSource() override;

    void fetch(const QDateTime &start, const QDateTime &end, Done done) override;
    void watch(std::function<void()> changed) override;

    // True once the module is loaded and its source created.
    bool isConnected() const;

private:
    void serviceAppeared();
    void serviceVanished();

    QString m_modulePath;
    QDBusServiceWatcher *m_watcher = nullptr;
    std::unique_ptr<CalendarSource> m_source;
    std::function<void()> m_changed;
    bool m_registrySeen = false;
};
