#pragma once

#include "dev/XcodeBuildResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The build log index a build tool keeps per project
// (Logs/Build/LogStoreManifest.plist): a property list, XML or binary, whose
// `logs` dictionary holds one entry per build or clean. Halvio reads the
// newest build from it, and `halvio build` appends its own builds to one.
namespace BuildManifest {

// The manifest inside a project folder.
inline constexpr const char *relativePath = "Logs/Build/LogStoreManifest.plist";
// Larger files are not read: no real index comes near.
inline constexpr qint64 maxFileSize = 16 * 1024 * 1024;
// Deeper nesting is refused before parsing (a manifest is four levels deep).
inline constexpr int maxDepth = 32;

// Manifest times are seconds since 2001-01-01 00:00:00 UTC.
QDateTime dateFromReferenceSeconds(double seconds);
double referenceSecondsFromDate(const QDateTime &date);

// The newest entry whose title begins with "Build", or none when there is
// none or the data is not a manifest.
std::optional<XcodeBuildResult> latestResult(const QByteArray &contents);
// The same for a file; none when it is missing, not a regular file, too
// large or unreadable.
std::optional<XcodeBuildResult> latestResultInFile(const QString &path);

// The contents of a regular file (no FIFO, device or link to one), at most
// maxSize bytes; none otherwise.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize);

// A string at the top level of a property-list file (a preference), read
// with the same limits as a manifest; none when absent or not a string.
std::optional<QString> topLevelString(const QString &path, const char *key);

// One finished build, as `halvio build` records it.
struct BuildEntry {
    QString scheme;
    QDateTime started;
    QDateTime stopped;
    int errors = 0;
    int warnings = 0;
    // "S" succeeded, "W" succeeded with warnings, "E" failed, "C" cancelled.
    QString status;
};

// Adds the entry to the manifest at path (created with its folders when
// missing), keeping the newest `keep` build entries, and writes it
// atomically in XML. A manifest that exists but cannot be read is left as
// it is; false and errorString then say why.
bool appendEntry(const QString &path, const BuildEntry &entry, int keep, QString *errorString = nullptr);

} // namespace BuildManifest
