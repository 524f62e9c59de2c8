/*
 * Turns starting at login on and off through a desktop entry in the autostart folder of the XDG
 * config home. AutostartLoginItem writes that entry through writeFileAtomically, deletes it, and
 * reads it back to decide whether it is active. LaunchAtLogin owns a LoginItem and caches its
 * state in m_enabled, emitting enabledChanged only when that cached value moves. After every
 * change it reads the item again, so the switch ends on what the item reports.
 */
#include "settings/LaunchAtLogin.h"

#include "base/AtomicFile.h"
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Autostart entries are a few hundred bytes; anything far larger is not ours.
constexpr qint64 maxEntrySize = 64 * 1024;

// Desktop entry Exec quoting: arguments with reserved characters go in double
// quotes, with ", `, $ and \ escaped.
QString quotedExec(const QString &program)
{
    // Any one of these characters puts the whole program in double quotes; "%" is among them, so a
    // percent sign is always quoted and then doubled. Example: /opt/my app/run becomes "/opt/my
    // app/run".
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = false;
    for (QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return program;
    QString out = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // A literal percent sign is written twice in Exec.
    return out.replace(QStringLiteral("%"), QStringLiteral("%%"));
}
} // namespace

AutostartLoginItem::AutostartLoginItem(const QString &configHome, const QString &program)
    : m_configHome(configHome)
    , m_program(program)
{
}

AutostartLoginItem AutostartLoginItem::standard()
{
    return AutostartLoginItem(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                              QCoreApplication::applicationFilePath());
}

QString AutostartLoginItem::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/") + Paths::domain() + QStringLiteral(".desktop");
}

QByteArray AutostartLoginItem::entryContents(const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Halvio\n"
                                  "Comment=A live notch at the top of the screen\n"
                                  "Icon=com.morrowfen.halvioapp\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(quotedExec(program));
    return text.toUtf8();
}

bool AutostartLoginItem::isEnabled() const
{
    const QFileInfo info(entryPath());
    // Only a regular file (or a link to one) of a sane size is read.
    if (!info.exists() || !info.isFile() || info.size() > maxEntrySize)
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        // readLine is capped at maxEntrySize, so an overlong line is read in pieces rather than
        // whole.
        const QString line = QString::fromUtf8(file.readLine(maxEntrySize)).trimmed();
        if (line.startsWith(u'[')) {
            // Keys count only inside [Desktop Entry]; the same keys in any other group are
            // ignored.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Hidden" && value == u"true")
            return false;
        if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            return false;
    }
    // Any readable entry that is not switched off counts as enabled, even an empty file.
    return true;
}

bool AutostartLoginItem::setEnabled(bool enabled, QString *error)
{
    const QString path = entryPath();
    if (!enabled) {
        // A dangling link reports that it does not exist, yet it is still removed.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        QFile file(path);
        if (file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    const QFileInfo existing(path);
    // A directory or other non-file at the path is left in place and reported rather than
    // replaced.
    if (existing.exists() && !existing.isFile()) {
        if (error)
            *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    return writeFileAtomically(path, entryContents(m_program), error);
}

LaunchAtLogin::LaunchAtLogin(std::unique_ptr<LoginItem> item, QObject *parent)
    : QObject(parent)
    , m_item(std::move(item))
    , m_enabled(m_item->isEnabled())
{
}

LaunchAtLogin::~LaunchAtLogin() = default;

bool LaunchAtLogin::setEnabled(bool enabled)
{
    // The cached value moves first, so the switch shows the request at once.
    store(enabled);
    // Success needs both the write and a read-back that agrees with the request.
    if (m_item->setEnabled(enabled) && m_item->isEnabled() == enabled)
        return true;
    // No message: the switch simply shows what the system has.
    refresh();
    return false;
}

void LaunchAtLogin::refresh()
{
    store(m_item->isEnabled());
}

void LaunchAtLogin::store(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}
