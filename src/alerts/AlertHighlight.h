#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Finding matched terms in an alert's texts for the banner, which marks every
// occurrence, ignoring case and accents (a plain substring search, not
// limited to whole words).
namespace AlertHighlight {
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Range &, const Range &) = default;
};

// Every occurrence of every term in text, as ranges of text, sorted and with
// overlapping ranges merged. Each term's search restarts after each occurrence.
QList<Range> ranges(const QString &text, const QStringList &terms);

// The text as rich text for a Qt Quick Text: escaped, each range wrapped in
// open and close (markup of the caller's choosing).
QString markup(const QString &text, const QList<Range> &ranges, const QString &open, const QString &close);
} // namespace AlertHighlight
