/*
 * Backs two developer utilities: JSON pretty-printing of text or of the clipboard, and a screen
 * colour picker that copies the colour as #RRGGBB. pickColor tries the desktop portal's
 * Screenshot.PickColor over the session D-Bus. It falls back to ScreenColorPicker when the portal
 * service is absent or the call returns an error. m_picking ignores further pickColor calls until
 * finishPick runs. The portal's Response signal is handled by a PortalColorResponse, which reports
 * through its done callback at most once and then deletes itself; a timer bounds the wait.
 */
#include "dev/DevUtilities.h"

#include "dev/ScreenColorPicker.h"

#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

DevUtilities::DevUtilities(QObject *parent)
    : QObject(parent)
{
}

DevUtilities::~DevUtilities() = default;

std::optional<QString> DevUtilities::formatJson(const QString &text)
{
    // The limit is checked in UTF-16 units, before any conversion.
    if (text.size() > maxJsonSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Bare scalars such as 42 or "x" are refused even though they parse.
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    // Objects keep their keys sorted, and slashes are never escaped.
    QString formatted = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    if (formatted.endsWith(u'\n'))
        formatted.chop(1);
    return formatted;
}

bool DevUtilities::formatClipboardJSON()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard->text();
    // An empty clipboard is left untouched and reports false.
    if (text.isEmpty())
        return false;
    const std::optional<QString> formatted = formatJson(text);
    if (!formatted)
        return false;
    clipboard->setText(*formatted);
    return true;
}

QString DevUtilities::hexCode(double red, double green, double blue)
{
    // Channels are clamped and truncated: hexCode(1, 0.5, 0) gives 255, 127, 0, that is "#FF7F00".
    const auto channel = [](double value) { return int(std::clamp(value, 0.0, 1.0) * 255.0); };
    return QString::asprintf("#%02X%02X%02X", channel(red), channel(green), channel(blue));
}

void DevUtilities::pickColor()
{
    if (m_picking)
        return;
    m_picking = true;
    if (!pickThroughPortal())
        pickColorOnScreen();
}

void DevUtilities::pickColorOnScreen()
{
    // Set again because the portal's error path comes here directly. Replacing m_picker destroys
    // any earlier picker.
    m_picking = true;
    QPointer<DevUtilities> self(this);
    m_picker = std::make_unique<ScreenColorPicker>([self](std::optional<QColor> color) {
        if (!self)
            return;
        self->finishPick(color ? std::optional<QString>(hexCode(color->redF(), color->greenF(), color->blueF())) : std::nullopt);
    });
    // A picker that cannot start ends the pick at once with no colour.
    if (!m_picker->begin())
        finishPick(std::nullopt);
}

bool DevUtilities::pickThroughPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(portalService))
        return false;
    // The request's object path is known before the call, so the answer
    // cannot arrive before we listen for it.
    const QString token = QStringLiteral("halvio%1").arg(QRandomGenerator::global()->generate());
    // A unique name such as ":1.42" becomes "1_42", the sender segment of the portal's request
    // path.
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    const QString requestPath = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    // Parented to this, so an unanswered request goes away with the utilities object.
    auto *response = new PortalColorResponse(this);
    QPointer<DevUtilities> self(this);
    response->done = [self](std::optional<QColor> color) {
        if (!self)
            return;
        if (!color) {
            self->finishPick(std::nullopt);
            return;
        }
        self->finishPick(hexCode(color->redF(), color->greenF(), color->blueF()));
    };
    bus.connect(portalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), response,
                SLOT(response(uint, QVariantMap)));
    // The timer is parented to response, so it is dropped once the response has finished and been
    // deleted.
    QTimer::singleShot(portalTimeoutMs, response, [response] { response->finish(std::nullopt); });

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("PickColor"));
    // An empty parent-window string; handle_token fixes the request path built above.
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), response);
    connect(watcher, &QDBusPendingCallWatcher::finished, response, [self, response](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError())
            return;
        // No backend offers the picker: use our own where X11 lets us.
        response->done = nullptr;
        response->deleteLater();
        if (self)
            self->pickColorOnScreen();
    });
    return true;
}

void PortalColorResponse::response(uint code, const QVariantMap &results)
{
    std::optional<QColor> color;
    const QVariant value = results.value(QStringLiteral("color"));
    // Code 0 is success; any other code, or a missing colour, finishes with none.
    if (code == 0 && value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        double red = 0, green = 0, blue = 0;
        argument.beginStructure();
        argument >> red >> green >> blue;
        argument.endStructure();
        color = QColor::fromRgbF(float(std::clamp(red, 0.0, 1.0)), float(std::clamp(green, 0.0, 1.0)),
                                 float(std::clamp(blue, 0.0, 1.0)));
    }
    finish(color);
}

void PortalColorResponse::finish(std::optional<QColor> color)
{
    // std::exchange makes the callback run only once, whether the signal, the timeout or both
    // arrive.
    if (auto callback = std::exchange(done, nullptr))
        callback(color);
    deleteLater();
}

void DevUtilities::finishPick(const std::optional<QString> &code)
{
    m_picking = false;
    // The clipboard changes only on success, but colorPicked is always emitted, empty when nothing
    // was picked.
    if (code)
        QGuiApplication::clipboard()->setText(*code);
    Q_EMIT colorPicked(code.value_or(QString()));
}

