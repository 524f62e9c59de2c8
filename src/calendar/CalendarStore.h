#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One occurrence of an event as a calendar store reports it.
struct CalendarStoreEvent {
    // The store's identifier of the event (the same for every occurrence).
    QString itemID;
    QString title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    QColor color;

    friend bool operator==(const CalendarStoreEvent &, const CalendarStoreEvent &) = default;
};

// A place the user's calendar events come from. Main thread only.
class CalendarSource
{
public:
    using Events = QList<CalendarStoreEvent>;
    using Done = std::function<void(Events)>;

    virtual ~CalendarSource() = default;
    // Reads the occurrences overlapping [start, end), in the source's own order. `done` runs
    // exactly once, possibly before fetch returns; never after the source is destroyed.
    virtual void fetch(const QDateTime &start, const QDateTime &end, Done done) = 0;
    // Starts following the source: `changed` runs whenever its events may have changed.
    // Nothing is watched before this is called.
    virtual void watch(std::function<void()> changed) = 0;
};

// The sources merged in order: every fetch reports the first source's events, then the
// second's, and so on; a change of any one is a change of the store.
class CalendarStore final : public CalendarSource
{
public:
    explicit CalendarStore(std::vector<std::unique_ptr<CalendarSource>> sources);
    ~CalendarStore() override;

    void fetch(const QDateTime &start, const QDateTime &end, Done done) override;
    void watch(std::function<void()> changed) override;

private:
    std::vector<std::unique_ptr<CalendarSource>> m_sources;
};
