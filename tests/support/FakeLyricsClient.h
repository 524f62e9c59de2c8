#pragma once

#include "base/Scheduler.h"
#include "music/LyricsClient.h"

#include <QHash>

#include <memory>
#include <vector>

// Answers lookups from a table (notFound for unknown ids) `delay` seconds
// of the scheduler after they were asked, and records every lookup it was asked for.
class FakeLyricsClient final : public LyricsClient
{
public:
    explicit FakeLyricsClient(Scheduler &scheduler, double delay = 1.0)
        : m_scheduler(scheduler)
        , m_delay(delay)
    {
    }

    std::unique_ptr<LyricsLookup> lyrics(const Track &track, std::function<void(const Lyrics &)> done) override
    {
        requested.push_back(track);
        auto lookup = std::make_unique<Lookup>();
        lookup->task = m_scheduler.after(
            m_delay, [this, id = track.id, done = std::move(done)] { done(answers.value(id, Lyrics::notFound())); });
        return lookup;
    }

    QHash<QString, Lyrics> answers;
    std::vector<Track> requested;

private:
    struct Lookup final : LyricsLookup {
        TaskHandle task;
    };
    Scheduler &m_scheduler;
    double m_delay;
};
