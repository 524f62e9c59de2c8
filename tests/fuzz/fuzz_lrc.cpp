// Synced lyrics text (LRC).
#include "FuzzSupport.h"

#include "music/LRCParser.h"
#include "music/Lyrics.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QList<LyricLine> lines = LRCParser::parse(text);
    // Parsed lines must be numbered by position and sorted by time.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].id == i);
        FUZZ_CHECK(i == 0 || lines[i - 1].time <= lines[i].time);
        // Looking up a line's own time must find a line with that time, at this index or a later
        // one, since several lines may share a time.
        const std::optional<qsizetype> found = LRCParser::index(lines, lines[i].time);
        FUZZ_CHECK(found && *found >= i && lines[*found].time == lines[i].time);
    }
    return 0;
}
