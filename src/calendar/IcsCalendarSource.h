#pragma once

#include "calendar/CalendarStore.h"

#include <QObject>
#include <QString>

class QFileSystemWatcher;

// The events of the iCalendar files (*.ics) in one folder, each file one calendar. Repeating
// events are expanded for the window with EXDATE and moved occurrences (RECURRENCE-ID)
// honoured; DATE values are local days, floating times local times. Only regular files (or
// links to them) up to maxFileSize are read; a file that does not parse contributes nothing.
class IcsCalendarSource final : public QObject, public CalendarSource
{
    Q_OBJECT

public:
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;
    // Occurrences of one repeating event stepped through per fetch, at most.
    static constexpr int maxSteps = 100000;

    explicit IcsCalendarSource(const QString &folder, QObject *parent = nullptr);
    ~IcsCalendarSource() override;

    void fetch(const QDateTime &start, const QDateTime &end, Done done) override;
    void watch(std::function<void()> changed) override;

    // The occurrences in one calendar's text overlapping [start, end), in file order.
    static Events eventsIn(const QByteArray &text, const QDateTime &start, const QDateTime &end,
                           const QColor &fallbackColor);

private:
    void rewatch();

    QString m_folder;
    QFileSystemWatcher *m_watcher = nullptr;
    std::function<void()> m_changed;
};
