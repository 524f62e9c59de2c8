#include "music/LRCParser.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace LRCParser {
namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Length of the run of ASCII digits at `from`, and its value (runs longer
// than the caller accepts are rejected before the value matters).
qsizetype digitRun(QStringView s, qsizetype from, int &value)
{
    qsizetype end = from;
    value = 0;
    while (end < s.size() && isDigit(s[end])) {
        if (end - from < 4)
            value = value * 10 + (s[end].unicode() - u'0');
        ++end;
    }
    return end - from;
}

// Matches one time tag at the very start of `s`: "[", 1-3 digits, ":", 1-2
// digits, optionally "." or ":" and 1-3 digits, "]". A digit run of a
// different length cannot be shortened into a match (the character after a
// shorter run is a digit, never the delimiter), so reading whole runs
// accepts exactly what the tag grammar accepts. Returns the tag's length and
// sets `seconds`, or returns 0.
qsizetype matchTag(QStringView s, double &seconds)
{
    if (s.isEmpty() || s[0] != u'[')
        return 0;
    qsizetype pos = 1;
    int minutes = 0;
    const qsizetype minuteDigits = digitRun(s, pos, minutes);
    if (minuteDigits < 1 || minuteDigits > 3)
        return 0;
    pos += minuteDigits;
    if (pos >= s.size() || s[pos] != u':')
        return 0;
    ++pos;
    int wholeSeconds = 0;
    const qsizetype secondDigits = digitRun(s, pos, wholeSeconds);
    if (secondDigits < 1 || secondDigits > 2)
        return 0;
    pos += secondDigits;
    int milliseconds = 0;
    if (pos < s.size() && (s[pos] == u'.' || s[pos] == u':')) {
        ++pos;
        int fraction = 0;
        const qsizetype fractionDigits = digitRun(s, pos, fraction);
        if (fractionDigits < 1 || fractionDigits > 3)
            return 0;
        pos += fractionDigits;
        milliseconds = fraction * (fractionDigits == 1 ? 100 : fractionDigits == 2 ? 10 : 1);
    }
    if (pos >= s.size() || s[pos] != u']')
        return 0;
    // One division of exact integers rounds like reading "ss.fff" as a number.
    seconds = minutes * 60.0 + (wholeSeconds * 1000 + milliseconds) / 1000.0;
    return pos + 1;
}

struct Pair {
    double time;
    QStringView text;
};

// Adds one pair per leading time tag of `line`, all with the line's text.
void parseLine(QStringView line, std::vector<Pair> &pairs)
{
    const size_t first = pairs.size();
    qsizetype start = 0;
    double seconds = 0.0;
    while (const qsizetype length = matchTag(line.mid(start), seconds)) {
        pairs.push_back({seconds, {}});
        start += length;
    }
    const QStringView text = line.mid(start).trimmed();
    for (size_t i = first; i < pairs.size(); ++i)
        pairs[i].text = text;
}

} // namespace

QList<LyricLine> parse(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);

    std::vector<Pair> pairs;
    qsizetype lineStart = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isLineBreak(text[i]))
            continue;
        if (i > lineStart)
            parseLine(text.mid(lineStart, i - lineStart), pairs);
        // A CR-LF pair is one break.
        if (i + 1 < size && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        lineStart = i + 1;
    }

    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.time < b.time; });

    QList<LyricLine> lines;
    lines.reserve(qsizetype(pairs.size()));
    int id = 0;
    for (const Pair &pair : pairs)
        lines.append(LyricLine {id++, pair.time, pair.text.toString()});
    return lines;
}

std::optional<qsizetype> index(const QList<LyricLine> &lines, double seconds)
{
    if (std::isnan(seconds))
        return std::nullopt;
    const auto after
        = std::upper_bound(lines.begin(), lines.end(), seconds, [](double t, const LyricLine &line) { return t < line.time; });
    if (after == lines.begin())
        return std::nullopt;
    return qsizetype(after - lines.begin()) - 1;
}

} // namespace LRCParser
