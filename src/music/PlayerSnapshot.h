#pragma once

#include "music/PlayerApp.h"
#include "music/Track.h"

// One reading of one player: what it plays and how.
struct PlayerSnapshot
{
    Q_GADGET
    Q_PROPERTY(PlayerApp app MEMBER app)
    Q_PROPERTY(Track track MEMBER track)
    Q_PROPERTY(bool isPlaying MEMBER isPlaying)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(bool isShuffling MEMBER isShuffling)

public:
    // The player that was read.
    PlayerApp app;
    Track track;
    // True only when the player says it is playing.
    bool isPlaying = false;
    // Playback position in seconds at the moment of reading.
    double position = 0.0;
    bool isShuffling = false;

    friend bool operator==(const PlayerSnapshot &, const PlayerSnapshot &) = default;
};
