#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What Halvio needs of one application's desktop entry.
struct DesktopEntry
{
    // The entry's id: its file name without ".desktop".
    QString id;
    QString name;
    // The icon's theme name or absolute path, as written.
    QString icon;
    QString exec;
};

// Reads desktop entries, the desktop's default applications and icon files
// from the XDG data and configuration folders.
namespace DesktopEntries {

// The entry with that id, when one is installed and not hidden.
std::optional<DesktopEntry> find(const QString &id);
// The id of the desktop's default application for a media type, when one is installed.
std::optional<QString> defaultApplication(const QString &mimeType = QStringLiteral("audio/mpeg"));
// A file that shows the icon (theme name or path), or empty.
QString iconPath(const QString &icon);
// The program and arguments of an Exec line, field codes removed; empty when it is malformed.
QStringList execArguments(const QString &exec);

} // namespace DesktopEntries
