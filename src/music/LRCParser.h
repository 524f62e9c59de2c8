#pragma once

#include "music/Lyrics.h"

#include <QList>
#include <QStringView>

#include <optional>

// Reads LRC text into timed lines and finds the line that is current at a
// playback time.
namespace LRCParser {

// The timed lines of LRC text, sorted by time (stable), numbered from 0. A
// line counts when it starts with one or more [mm:ss], [mm:ss.xx] or
// [mm:ss:xx] tags (minutes 1-3 digits, seconds 1-2, fraction 1-3); each tag
// gives one line with the trimmed rest as its text. Metadata tags, untimed
// lines and a leading byte-order mark give nothing.
QList<LyricLine> parse(QStringView text);

// Index of the last line whose time is at or before `seconds`; none before
// the first line or without lines. `lines` must be sorted by time.
std::optional<qsizetype> index(const QList<LyricLine> &lines, double seconds);

} // namespace LRCParser
