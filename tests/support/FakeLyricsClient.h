#pragma once

#include "base/Scheduler.h"
#include "music/LyricsClient.h"

#include <QHash>

#include <memory>
#include <vector>

// Answers lookups from a table (notFound for unknown ids) after `delay`
// seconds of the scheduler, and records every lookup it was asked for.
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
        const Lyrics answer = answers.value(track.id, Lyrics::notFound());
        auto lookup = std::make_unique<Lookup>();
        lookup->task = m_scheduler.after(m_delay, [done = std::move(done), answer] { done(answer); });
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
