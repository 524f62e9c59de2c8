/*
 * Reads the update feed in two ways and shows a desktop notice when a newer version exists.
 * NetworkAppcastFetcher makes the request itself: it creates its QNetworkAccessManager on first
 * use and limits redirects, stalled transfers and body size. ProcessAppcastFetcher starts this
 * program with fetchFeedOption instead. There runHelper drives a NetworkAppcastFetcher and writes
 * the body to standard output, which the parent collects under the same size limit.
 * DBusUpdateNotifier sends a Notify call and keeps each returned notification id with its release
 * page. It opens that page when the notification's open action is invoked, and forgets it when the
 * notification closes.
 */
#include "settings/UpdateChannels.h"

#include "settings/Developer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {
// Bus name, object path and interface of the freedesktop notification service; its interface name
// is the same string as its bus name.
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// Key of the single action sent with Notify; actionInvoked matches it, while the label shown to
// the user is sent separately.
const QString openAction = QStringLiteral("open");
} // namespace

NetworkAppcastFetcher::NetworkAppcastFetcher(int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
}

NetworkAppcastFetcher::~NetworkAppcastFetcher() = default;

void NetworkAppcastFetcher::fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done)
{
    // A refused address is answered at once, so done may run before fetch returns.
    if (!Appcast::isAllowedUrl(url)) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Halvio/%1").arg(Developer::shortVersion()));
    request.setMaximumRedirectsAllowed(5);
    // Made on the first check, so the hours between checks hold no network state.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Redirects from https to plain http are not followed; the final address is checked again
        // once the reply finishes.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Cancels a transfer that moves no data for m_timeoutMs.
        m_network->setTransferTimeout(m_timeoutMs);
    }
    QNetworkReply *reply = m_network->get(request);
    // Held in a shared_ptr so the finished handler, which Qt stores as a copy, calls the one
    // callable it was given.
    auto finish = std::make_shared<std::function<void(std::optional<QByteArray>)>>(std::move(done));
    // Refuse the rest as soon as the feed is larger than any feed should be.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, so the finished handler below passes
        // none.
        if (received > Appcast::maxFeedSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        // Deleted later, not now, because the reply is still emitting finished.
        reply->deleteLater();
        // A redirect chain that ended on an address isAllowedUrl refuses counts as a failure.
        const bool ok = reply->error() == QNetworkReply::NoError && Appcast::isAllowedUrl(reply->url());
        if (!ok) {
            (*finish)(std::nullopt);
            return;
        }
        // Reading one byte past the limit tells an oversized body from one of exactly maxFeedSize
        // bytes, in case the last progress report came too late to abort.
        const QByteArray body = reply->read(Appcast::maxFeedSize + 1);
        (*finish)(body.size() > Appcast::maxFeedSize ? std::nullopt : std::optional<QByteArray>(body));
    });
}

ProcessAppcastFetcher::ProcessAppcastFetcher(QString program, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_timeoutMs(timeoutMs)
{
}

void ProcessAppcastFetcher::fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done)
{
    if (!Appcast::isAllowedUrl(url)) {
        done(std::nullopt);
        return;
    }
    // Parented to the fetcher; finish schedules its deletion.
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    // The helper gets the option, the fully encoded address and the timeout in milliseconds as
    // text.
    process->setArguments({QString::fromLatin1(fetchFeedOption), url.toString(QUrl::FullyEncoded),
                           QString::number(m_timeoutMs)});
    process->setStandardInputFile(QProcess::nullDevice());
    // Only standard output is read; input and errors go to the null device.
    process->setStandardErrorFile(QProcess::nullDevice());
    struct Fetch {
        std::function<void(std::optional<QByteArray>)> done;
        QByteArray body;
        bool refused = false;
    };
    // Shared by the three handlers below, which each hold a copy of the pointer.
    auto state = std::make_shared<Fetch>(Fetch {std::move(done), {}, false});
    // Calls done at most once: the first call takes it with std::exchange, so any later call finds
    // it empty and returns.
    const auto finish = [process, state](std::optional<QByteArray> body) {
        if (!state->done)
            return;
        auto done = std::exchange(state->done, nullptr);
        process->deleteLater();
        done(std::move(body));
    };
    connect(process, &QProcess::readyReadStandardOutput, this, [process, state] {
        state->body += process->readAllStandardOutput();
        // More than any feed should be: stop reading and stop the helper.
        if (state->body.size() > Appcast::maxFeedSize && !state->refused) {
            state->refused = true;
            process->kill();
        }
    });
    connect(process, &QProcess::finished, this, [process, state, finish](int exitCode, QProcess::ExitStatus status) {
        // Takes any output not yet delivered through readyReadStandardOutput.
        state->body += process->readAllStandardOutput();
        const bool ok = status == QProcess::NormalExit && exitCode == 0 && !state->refused
                        && state->body.size() <= Appcast::maxFeedSize;
        finish(ok ? std::optional<QByteArray>(state->body) : std::nullopt);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, since QProcess emits no finished signal in that
        // case; crashes and kills still end in finished.
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    // The helper keeps to the same timeout; this covers one that does not.
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, &QProcess::kill);
    // The timer is parented to the process and dies with it; with the default 30000 ms, a helper
    // still running at 35000 ms is killed.
    deadline->start(m_timeoutMs + 5000);
    process->start();
}

int ProcessAppcastFetcher::runHelper(const QString &url, int timeoutMs)
{
    NetworkAppcastFetcher fetcher(timeoutMs);
    // When done ran synchronously (a refused address), status is already set and exec is skipped;
    // an exit() made before exec would not end a later exec.
    std::optional<int> status;
    fetcher.fetch(QUrl(url, QUrl::StrictMode), [&status](std::optional<QByteArray> body) {
        // Status 0 only when the whole body was written and flushed; anything short of that is 1.
        if (body && std::fwrite(body->constData(), 1, size_t(body->size()), stdout) == size_t(body->size())
            && std::fflush(stdout) == 0)
            status = 0;
        else
            status = 1;
        QCoreApplication::exit(*status);
    });
    return status ? *status : QCoreApplication::exec();
}

DBusUpdateNotifier::DBusUpdateNotifier(QDBusConnection bus, std::function<void(const QUrl &)> opener, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_opener(opener ? std::move(opener) : [](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    // These signals come for every notification on the bus, so the handlers act only on ids held
    // in m_pages.
    m_bus.connect(notificationsService, notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(notificationsService, notificationsPath, notificationsService, QStringLiteral("NotificationClosed"),
                  this, SLOT(notificationClosed(uint, uint)));
}

void DBusUpdateNotifier::showUpdate(const QString &version, const QUrl &releasePage)
{
    // A release page that isAllowedUrl refuses is replaced by the developer's website.
    const QUrl page = Appcast::isAllowedUrl(releasePage) ? releasePage : Developer::website();
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("Notify"));
    // Notify's arguments in order: app name, replaces id 0 for a new notice, icon, summary, body,
    // action key and label pairs, hints, and expire timeout -1 for the server's default.
    call << QStringLiteral("Halvio") << uint(0) << QStringLiteral("com.morrowfen.halvioapp")
         << QStringLiteral("Halvio %1 is available").arg(version)
         << QStringLiteral("A new version of Halvio is ready. See what's new and get it from the release page.")
         << QStringList {openAction, QStringLiteral("Open Release Page")}
         << QVariantMap {{QStringLiteral("desktop-entry"), QStringLiteral("com.morrowfen.halvioapp")}} << int(-1);
    // Asynchronous with a 10 s limit; the reply carries the new notification's id.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    QPointer<DBusUpdateNotifier> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, page] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // An action invoked before this reply arrives finds no entry and is ignored.
        if (self && reply.isValid())
            self->m_pages.insert(reply.value(), page);
    });
}

void DBusUpdateNotifier::actionInvoked(uint id, const QString &action)
{
    if (action != openAction || !m_pages.contains(id))
        return;
    // take() removes the entry, so each notification opens its page at most once.
    m_opener(m_pages.take(id));
}

void DBusUpdateNotifier::notificationClosed(uint id, uint)
{
    // Whatever the reason it closed, the page is dropped.
    m_pages.remove(id);
}
