/*
 * Reads freedesktop desktop entries, mimeapps.list files and mimeinfo.cache through one key=value
 * section parser. find() resolves an application id to its name, icon and Exec line.
 * defaultApplication() walks the association lists and returns the first id that find() accepts.
 * iconPath() turns an icon name into a hicolor or pixmaps file. execArguments() splits an Exec
 * line into arguments and drops field codes, for launching without files or URLs.
 */
#include "music/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Desktop entries and mimeapps lists are small; anything bigger is not one.
constexpr qint64 maxFileSize = 256 * 1024;

// The key=value lines of one [section] of a small regular text file.
QList<std::pair<QString, QString>> readSection(const QString &path, const QString &section)
{
    QList<std::pair<QString, QString>> entries;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxFileSize)
        return entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // The read is capped again here, in case the file grew after the size check.
    const QString text = QString::fromUtf8(file.read(maxFileSize));
    bool inSection = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header ends the wanted section. A repeated header for the wanted
            // section enters it again.
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line with no '=' or with an empty key is skipped. Localized keys such as Name[xx]
        // remain separate keys.
        if (inSection && equals > 0)
            entries.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

QStringList applicationDirs()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}
} // namespace

namespace DesktopEntries {

std::optional<DesktopEntry> find(const QString &id)
{
    // An id containing '/' or starting with '.' is refused, so the built path cannot leave the
    // application folders or name a dot file.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    // Folders are searched in the order QStandardPaths returns them.
    for (const QString &dir : applicationDirs()) {
        const QString path = dir + QLatin1Char('/') + id + QStringLiteral(".desktop");
        if (!QFileInfo(path).isFile())
            continue;
        DesktopEntry entry{id, {}, {}, {}};
        bool hidden = false;
        for (const auto &[key, value] : readSection(path, QStringLiteral("Desktop Entry"))) {
            // A key repeated within the section lets its last value win.
            if (key == u"Name")
                entry.name = value;
            else if (key == u"Icon")
                entry.icon = value;
            else if (key == u"Exec")
                entry.exec = value;
            else if (key == u"Hidden")
                hidden = value == u"true";
        }
        // The first file found for an id decides, also when it hides the entry.
        if (hidden || entry.exec.isEmpty())
            return std::nullopt;
        // An entry without an Exec line is treated as absent.
        return entry;
    }
    return std::nullopt;
}

std::optional<QString> defaultApplication(const QString &mimeType)
{
    QStringList lists;
    // Configuration folders come before application folders, each in QStandardPaths order.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : applicationDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    const auto firstInstalled = [&](const QString &value) -> std::optional<QString> {
        // The value is a ';'-separated list. For "a.desktop;b.desktop;", "a" is tried first and
        // "b" only if find() rejects "a".
        for (QString candidate : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            candidate = candidate.trimmed();
            if (candidate.endsWith(QStringLiteral(".desktop")))
                candidate.chop(8);
            if (find(candidate))
                return candidate;
        }
        return std::nullopt;
    };
    // Default Applications in every list is searched before Added Associations in any list.
    for (const QString &section : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}) {
        for (const QString &list : lists) {
            for (const auto &[key, value] : readSection(list, section)) {
                if (key == mimeType) {
                    if (auto id = firstInstalled(value))
                        return id;
                }
            }
        }
    }
    // The MIME cache is only consulted when no list names an installed application.
    for (const QString &dir : applicationDirs()) {
        for (const auto &[key, value] : readSection(dir + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"))) {
            if (key == mimeType) {
                if (auto id = firstInstalled(value))
                    return id;
            }
        }
    }
    return std::nullopt;
}

QString iconPath(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    // An absolute path is returned only if it is an existing file.
    if (QDir::isAbsolutePath(icon))
        return QFileInfo(icon).isFile() ? icon : QString();
    // A relative path containing a folder is not looked up.
    if (icon.contains(QLatin1Char('/')))
        return {};
    // Sizes are tried from scalable downwards; within each size .svg comes before .png. The
    // pixmaps fallback below reverses that suffix order.
    static const QStringList sizes = {QStringLiteral("scalable"), QStringLiteral("256x256"), QStringLiteral("128x128"),
                                      QStringLiteral("96x96"),    QStringLiteral("64x64"),   QStringLiteral("48x48"),
                                      QStringLiteral("32x32")};
    QStringList roots;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots << dir + QStringLiteral("/icons/hicolor/");
    for (const QString &root : roots) {
        for (const QString &size : sizes) {
            for (const QString &suffix : {QStringLiteral(".svg"), QStringLiteral(".png")}) {
                const QString path = root + size + QStringLiteral("/apps/") + icon + suffix;
                if (QFileInfo(path).isFile())
                    return path;
            }
        }
    }
    for (const QString &suffix : {QStringLiteral(".png"), QStringLiteral(".svg")}) {
        const QString path = QStringLiteral("/usr/share/pixmaps/") + icon + suffix;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Example: `app --x "a b" %U 100%%` gives ["app", "--x", "a b", "100%"]. Backslash escapes apply
// only inside quotes. A lone '%' at the very end is kept as a literal character.
QStringList execArguments(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool hasCurrent = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            // Setting hasCurrent here makes a bare "" produce an empty argument.
            hasCurrent = true;
        } else if (c == u' ' || c == u'\t') {
            if (hasCurrent)
                arguments << current;
            current.clear();
            hasCurrent = false;
        } else if (c == u'%' && i + 1 < exec.size()) {
            // The character after '%' is consumed. Example: "x%fy" becomes "xy".
            const QChar code = exec.at(++i);
            if (code == u'%') {
                current += c;
                hasCurrent = true;
            }
            // Every other field code stands for files, URLs or the entry's own
            // details; launched without those it is dropped.
        } else {
            current += c;
            hasCurrent = true;
        }
    }
    // An unterminated quote makes the whole line unusable, and the result is an empty list.
    if (inQuotes)
        return {};
    if (hasCurrent)
        arguments << current;
    return arguments;
}

} // namespace DesktopEntries
