#pragma once

#include "music/Lyrics.h"
#include "music/Track.h"

#include <functional>
#include <memory>

// A lookup in flight. Destroying it abandons the lookup: its answer is never
// delivered.
class LyricsLookup
{
public:
    virtual ~LyricsLookup() = default;
};

// Finds the lyrics of a track.
class LyricsClient
{
public:
    virtual ~LyricsClient() = default;

    // Looks `track` up and later calls `done` once on the main thread with the
    // answer; every failure arrives as notFound. Never calls `done` before
    // returning, nor after the returned lookup is destroyed.
    [[nodiscard]] virtual std::unique_ptr<LyricsLookup> lyrics(const Track &track, std::function<void(const Lyrics &)> done) = 0;
};
