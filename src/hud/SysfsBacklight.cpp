/*
 * Picks one backlight device under the root folder, reports its brightness as a fraction of
 * max_brightness, sets it through logind or the brightness file, and reports changes that arrive
 * as uevents. The constructor runs choose() before starting the uevent monitor, and only starts it
 * when a device was found. setBrightness records each value in m_lastWritten before sending it.
 * handleUevents compares against that value to skip the echo of Halvio's own write, and the logind
 * failure handler compares against it to tell whether a newer value has replaced its own.
 */
#include "hud/SysfsBacklight.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcBacklight, "halvio.hud.backlight", QtWarningMsg)

namespace {
// The most bytes read from any attribute. Sysfs attributes here are short numbers or words, and
// anything past this limit is ignored.
constexpr qint64 maxAttributeSize = 64;

// An attribute's first line. Only a regular file is read (never a FIFO or a
// device someone put in its place), and only its first bytes.
QString readAttribute(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a FIFO. The fstat check below then rejects
    // anything that is not a regular file, and the result is an empty string.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray data;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        data.resize(maxAttributeSize);
        const ssize_t got = ::read(fd, data.data(), static_cast<size_t>(data.size()));
        // A failed read (-1) or an empty file (0) both leave the data empty. readNumber then fails
        // to parse it and returns nullopt.
        data.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
    }
    ::close(fd);
    // Only the first line is kept, with its whitespace trimmed, so "120\n" becomes "120".
    return QString::fromLatin1(data).section(QLatin1Char('\n'), 0, 0).trimmed();
}

std::optional<qint64> readNumber(const QString &path)
{
    bool ok = false;
    const qint64 value = readAttribute(path).toLongLong(&ok);
    // Rejects both an unparsable value (for example an empty or missing file) and a negative one.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// A lower rank is preferred. An unknown or missing type ranks 3, so such a device is still usable
// when nothing better exists.
int typeRank(const QString &type)
{
    if (type == QStringLiteral("firmware"))
        return 0;
    if (type == QStringLiteral("platform"))
        return 1;
    if (type == QStringLiteral("raw"))
        return 2;
    return 3;
}
} // namespace

SysfsBacklight::SysfsBacklight(const QDBusConnection &systemBus, const QString &root, Watch watch, QObject *parent)
    : QObject(parent)
    , m_bus(systemBus)
    , m_root(root)
{
    choose();
    if (watch == Watch::uevents && !m_device.isEmpty())
        startUeventMonitor();
}

SysfsBacklight::~SysfsBacklight() = default;

QString SysfsBacklight::defaultRoot()
{
    return QStringLiteral("/sys/class/backlight");
}

void SysfsBacklight::choose()
{
    const QDir root(m_root);
    // Starting above the worst rank lets a rank-3 device qualify. Because the comparison is strict
    // and the names are sorted, a later device with the same rank never replaces an earlier one.
    // Folders with an unreadable or zero max_brightness are skipped. Example: "a" of type platform
    // and "b" of type firmware gives "b", since 0 < 1.
    int bestRank = 4;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = root.filePath(name);
        const int rank = typeRank(readAttribute(folder + QStringLiteral("/type")));
        const std::optional<qint64> max = readNumber(folder + QStringLiteral("/max_brightness"));
        if (rank < bestRank && max && *max > 0) {
            bestRank = rank;
            m_device = name;
            m_max = *max;
        }
    }
}

bool SysfsBacklight::isAvailable() const
{
    return !m_device.isEmpty();
}

std::optional<qint64> SysfsBacklight::readRaw() const
{
    if (m_device.isEmpty())
        return std::nullopt;
    return readNumber(m_root + QLatin1Char('/') + m_device + QStringLiteral("/brightness"));
}

std::optional<float> SysfsBacklight::brightness() const
{
    const std::optional<qint64> raw = readRaw();
    if (!raw)
        return std::nullopt;
    // The clamp covers a raw value above m_max. Example: raw 60 with m_max 120 gives 0.5.
    return static_cast<float>(std::clamp(static_cast<double>(*raw) / static_cast<double>(m_max), 0.0, 1.0));
}

void SysfsBacklight::setBrightness(float brightness)
{
    if (m_device.isEmpty())
        return;
    // Input outside 0..1 is clamped to 0..1. Example: 0.5 with m_max 255 gives 127.5, which
    // llround makes 128.
    const qint64 raw = std::llround(std::clamp(static_cast<double>(brightness), 0.0, 1.0) * static_cast<double>(m_max));
    // This is set before either kind of write, so the uevent caused by the write is recognised as
    // Halvio's own.
    m_lastWritten = raw;
    // logind sets it for the user of the session; the file is the way only
    // where there is no logind to ask (and the file is writable).
    if (!m_bus.isConnected() || m_logindRefused) {
        writeFile(raw);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("org.freedesktop.login1.Session"),
        QStringLiteral("SetBrightness"));
    // The arguments are the subsystem, the device folder's name and the raw value as a 32-bit
    // unsigned integer.
    call << QStringLiteral("backlight") << m_device << static_cast<quint32>(raw);
    // The watcher is parented to this object and deletes itself through deleteLater once it
    // finishes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, setTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, raw](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError())
            return;
        qCDebug(lcBacklight) << "SetBrightness failed:" << w->error().message();
        m_logindRefused = true;
        // The file is only written if no later setBrightness call has replaced this value. A newer
        // value has already taken its own path.
        if (m_lastWritten == raw)
            writeFile(raw);
    });
}

void SysfsBacklight::writeFile(qint64 raw)
{
    const QString file = m_root + QLatin1Char('/') + m_device + QStringLiteral("/brightness");
    // If the file is not writable, the call does nothing and logs nothing.
    if (::access(QFile::encodeName(file).constData(), W_OK) != 0)
        return;
    QFile out(file);
    // sysfs attributes are written in place; there is nothing to replace atomically.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(QByteArray::number(raw)) <= 0)
        qCDebug(lcBacklight) << "cannot write" << file << out.errorString();
}

bool SysfsBacklight::startUeventMonitor()
{
    // On failure m_monitor stays null, so isWatchingUevents reports false and no changes are
    // reported.
    m_monitor = UeventMonitor::open("backlight");
    if (!m_monitor)
        return false;
    connect(m_monitor.get(), &UeventMonitor::changed, this, &SysfsBacklight::handleUevents);
    return true;
}

void SysfsBacklight::handleUevents(const QStringList &devices)
{
    // Uevents for other backlight devices are ignored.
    if (!devices.contains(m_device))
        return;
    // The value Halvio set last coming back is no news.
    const std::optional<qint64> raw = readRaw();
    // The optionals compare equal only when both hold the same number. An unreadable value is
    // never reported.
    if (!raw || raw == m_lastWritten)
        return;
    // Once another writer has changed the value, Halvio's last write no longer describes the
    // device. Clearing it means that a later return to the same value is also reported.
    m_lastWritten.reset();
    notifyChange();
}
