/*
 * Finds occurrences of terms in a text, ignoring case and accents, and wraps them in markup the
 * caller chooses. fold reduces a text to a comparable form and records, for each folded unit, the
 * span of the original character it came from. ranges searches the folded text, maps each hit back
 * through those spans, then sorts and merges the results. markup escapes the text and puts the
 * tags around the merged ranges.
 */
#include "alerts/AlertHighlight.h"

#include <algorithm>

namespace {
// A text folded for comparison: accents dropped, case folded, with the
// position in the original text each folded character came from.
struct Folded {
    QString text;
    QList<qsizetype> origin; // per folded UTF-16 unit: start of its original character
    QList<qsizetype> originEnd; // per folded UTF-16 unit: end of its original character
};

Folded fold(const QString &text)
{
    Folded folded;
    folded.text.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is folded as one character, so origin never points into its middle.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // NFKD splits "é" into "e" plus a combining accent, and dropping the marks leaves "e".
        const QString decomposed = text.mid(i, length).normalized(QString::NormalizationForm_KD);
        QString base;
        for (const QChar c : decomposed) {
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
                && c.category() != QChar::Mark_SpacingCombining)
                base.append(c);
        }
        // Case folding may lengthen the text: "ß" becomes "ss", and both units map back to the one
        // original character.
        base = base.toCaseFolded();
        for (const QChar c : std::as_const(base)) {
            folded.text.append(c);
            folded.origin.append(i);
            folded.originEnd.append(i + length);
        }
        i += length;
    }
    return folded;
}
} // namespace

QList<AlertHighlight::Range> AlertHighlight::ranges(const QString &text, const QStringList &terms)
{
    const Folded haystack = fold(text);
    QList<Range> found;
    for (const QString &term : terms) {
        const QString needle = fold(term).text;
        if (needle.isEmpty())
            continue;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = haystack.text.indexOf(needle, from);
            if (at < 0)
                break;
            const qsizetype start = haystack.origin.at(at);
            // The end comes from the last matched unit's originEnd, so a hit covering only half of
            // a folded "ss" still spans the whole original "ß".
            const qsizetype end = haystack.originEnd.at(at + needle.size() - 1);
            found.append({start, end - start});
            // Searching resumes after each hit, so the occurrences of one term never overlap one
            // another.
            from = at + needle.size();
        }
    }
    std::sort(found.begin(), found.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    QList<Range> merged;
    for (const Range &range : std::as_const(found)) {
        // Touching ranges merge as well: {0, 3} and {3, 2} become {0, 5}.
        if (!merged.isEmpty() && range.start <= merged.last().start + merged.last().length) {
            Range &last = merged.last();
            last.length = std::max(last.start + last.length, range.start + range.length) - last.start;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

QString AlertHighlight::markup(const QString &text, const QList<Range> &ranges, const QString &open, const QString &close)
{
    QString out;
    qsizetype at = 0;
    for (const Range &range : ranges) {
        // Expects ranges sorted and not overlapping, as ranges() returns them; open and close are
        // inserted unescaped.
        out += text.mid(at, range.start - at).toHtmlEscaped();
        out += open + text.mid(range.start, range.length).toHtmlEscaped() + close;
        at = range.start + range.length;
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}
