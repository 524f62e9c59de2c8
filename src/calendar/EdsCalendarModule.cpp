// The Evolution Data Server calendar source, built as a module of its own so that libecal and
// its libraries are mapped only once the desktop's calendar service is seen on the bus.
// Everything runs on the main thread's GLib main context, which Qt's event loop drives.
#include <libecal/libecal.h>

#include "calendar/CalendarStore.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QTimeZone>
#include <QSet>
#include <QTimer>

#include <algorithm>

#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcEdsModule, "halvio.calendar.eds.module", QtWarningMsg)

namespace {
// Waits on the calendar service are bounded.
constexpr guint32 connectSeconds = 10;
// Ten seconds after a fetch starts, calendars still generating are cancelled and the answer is
// given with what has arrived.
constexpr int fetchTimeoutMs = 10000;
// Connection tries per calendar, the first one included: attempts run from 1 to 4, each retry
// retryDelayMs after a failure.
constexpr int maxConnectAttempts = 4;
constexpr int retryDelayMs = 1500;
// Occurrences taken from one calendar per fetch, at most.
constexpr int maxInstances = 5000;

// A date becomes local midnight of that day; a time with a zone, or in UTC, becomes that absolute
// instant; a floating time is read as local wall-clock time.
QDateTime toDateTime(ICalTime *time)
{
    if (i_cal_time_is_date(time))
        return QDateTime(QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)), QTime(0, 0));
    ICalTimezone *zone = i_cal_time_get_timezone(time);
    if (zone || i_cal_time_is_utc(time))
        return QDateTime::fromSecsSinceEpoch(i_cal_time_as_timet_with_zone(time, zone ? zone : i_cal_timezone_get_utc_timezone()));
    return QDateTime(QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)),
                     QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time)));
}

// Once watch is called, connects to every enabled calendar in the registry and keeps a live view
// per calendar to report changes; a fetch expands occurrences across every connected calendar.
class EdsSource final : public CalendarSource
{
public:
    EdsSource();
    ~EdsSource() override;

    void fetch(const QDateTime &start, const QDateTime &end, Done done) override;
    void watch(std::function<void()> changed) override;

private:
    // Handed to GLib callbacks, which may run after the source is gone (cancelled).
    struct Link {
        EdsSource *owner = nullptr;
    };
    // Heap data of one pending connect, freed by onConnected; attempt counts from 1.
    struct Connecting {
        std::shared_ptr<Link> link;
        QByteArray uid;
        int attempt = 1;
    };
    // A connected calendar; client and view are owned references released by dropClient.
    struct Client {
        QByteArray uid;
        ECalClient *client = nullptr;
        ECalClientView *view = nullptr;
        QColor color;
    };
    // Shared by the per-calendar generations of one fetch; each ClientFetch keeps it alive, and
    // freeing the last one also releases its cancellable.
    struct Fetch {
        std::shared_ptr<Link> link;
        std::vector<Events> parts;
        size_t pending = 0;
        Done done;
        GCancellable *cancellable = nullptr;
        bool finished = false;
        // Runs at most once, from the last onFetchDone or from the timeout, whichever comes first;
        // if the source is gone by then, done is not called.
        void finish()
        {
            if (finished)
                return;
            finished = true;
            if (!link->owner)
                return;
            Events merged;
            for (Events &part : parts)
                merged.append(std::move(part));
            done(std::move(merged));
        }
        ~Fetch() { g_object_unref(cancellable); }
    };
    // Per-calendar state of one fetch, freed in onFetchDone; count is the number of occurrences
    // seen so far.
    struct ClientFetch {
        std::shared_ptr<Fetch> fetch;
        size_t index;
        QColor color;
        int count = 0;
    };

    static void onRegistry(GObject *, GAsyncResult *result, gpointer data);
    static void onSourceAdded(ESourceRegistry *, ESource *source, gpointer data);
    static void onSourceRemoved(ESourceRegistry *, ESource *source, gpointer data);
    static void onSourceChanged(ESourceRegistry *, ESource *source, gpointer data);
    static QColor colorOf(ESource *source);
    static void onConnected(GObject *, GAsyncResult *result, gpointer data);
    static void onView(GObject *object, GAsyncResult *result, gpointer data);
    static void onObjects(ECalClientView *, gpointer, gpointer data);
    static gboolean onInstance(ICalComponent *component, ICalTime *start, ICalTime *end, gpointer data, GCancellable *,
                               GError **);
    static void onFetchDone(gpointer data);

    void connectClients();
    void connectSource(ESource *source, int attempt = 1);
    void dropClient(Client &client);
    void dropClients();
    void notify();

    // Callbacks get copies of this Link, so they see owner reset to null once the source is
    // destroyed.
    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    GCancellable *m_cancellable = g_cancellable_new();
    ESourceRegistry *m_registry = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::function<void()> m_changed;
    QList<gulong> m_registrySignals;
    // Uids with a connect in flight, so repeated add or enable signals start no second connect.
    QSet<QByteArray> m_connecting;
};

EdsSource::EdsSource()
{
    m_link->owner = this;
}

EdsSource::~EdsSource()
{
    // Cleared first so callbacks that still arrive find no owner; the cancel then aborts the
    // registry, connect and view requests.
    m_link->owner = nullptr;
    g_cancellable_cancel(m_cancellable);
    dropClients();
    if (m_registry) {
        for (gulong id : m_registrySignals)
            g_signal_handler_disconnect(m_registry, id);
        g_object_unref(m_registry);
    }
    g_object_unref(m_cancellable);
}

void EdsSource::watch(std::function<void()> changed)
{
    // A second watch only replaces the callback; the registry is created once.
    m_changed = std::move(changed);
    if (m_registry)
        return;
    // The heap copy of the shared_ptr is freed by onRegistry.
    e_source_registry_new(m_cancellable, &EdsSource::onRegistry, new std::shared_ptr<Link>(m_link));
}

void EdsSource::notify()
{
    if (m_changed)
        m_changed();
}

void EdsSource::onRegistry(GObject *, GAsyncResult *result, gpointer data)
{
    // Takes ownership of the Link copy allocated in watch.
    const std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link> *>(data));
    GError *error = nullptr;
    ESourceRegistry *registry = e_source_registry_new_finish(result, &error);
    qCDebug(lcEdsModule) << "registry" << (error ? error->message : "");
    g_clear_error(&error);
    EdsSource *self = (*link)->owner;
    // The source was destroyed in the meantime: the new registry is released and nothing else is
    // touched.
    if (!self) {
        if (registry)
            g_object_unref(registry);
        return;
    }
    // Without a registry (error or cancel) nothing is connected and there is no retry.
    if (!registry)
        return;
    self->m_registry = registry;
    // Enabling a source is handled like adding it, and disabling like removing it; the handler ids
    // are kept so the destructor can disconnect them.
    for (const char *name : {"source-added", "source-enabled"})
        self->m_registrySignals.append(g_signal_connect(registry, name, G_CALLBACK(&EdsSource::onSourceAdded), self));
    for (const char *name : {"source-removed", "source-disabled"})
        self->m_registrySignals.append(g_signal_connect(registry, name, G_CALLBACK(&EdsSource::onSourceRemoved), self));
    self->m_registrySignals.append(g_signal_connect(registry, "source-changed", G_CALLBACK(&EdsSource::onSourceChanged), self));
    // Connects the calendars that were already enabled before the signals were hooked up.
    self->connectClients();
}

void EdsSource::onSourceAdded(ESourceRegistry *, ESource *source, gpointer data)
{
    auto *self = static_cast<EdsSource *>(data);
    // Only enabled calendar sources are connected; connectSource ignores any that are already
    // connected or connecting.
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) && e_source_registry_check_enabled(self->m_registry, source))
        self->connectSource(source);
}

void EdsSource::onSourceRemoved(ESourceRegistry *, ESource *source, gpointer data)
{
    auto *self = static_cast<EdsSource *>(data);
    const QByteArray uid = e_source_get_uid(source);
    const auto found = std::find_if(self->m_clients.begin(), self->m_clients.end(),
                                    [&](const std::unique_ptr<Client> &client) { return client->uid == uid; });
    // A source without a client (not a calendar, or not yet connected) needs no notice.
    if (found == self->m_clients.end())
        return;
    // Releases the client's references before erase frees the entry.
    self->dropClient(**found);
    self->m_clients.erase(found);
    self->notify();
}

void EdsSource::onSourceChanged(ESourceRegistry *, ESource *source, gpointer data)
{
    // Only the colour matters here; the connection status changes often and is not ours.
    auto *self = static_cast<EdsSource *>(data);
    const QByteArray uid = e_source_get_uid(source);
    for (const auto &client : self->m_clients) {
        if (client->uid != uid || !e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
            continue;
        const QColor color = colorOf(source);
        // Notifies only on a real colour change, so the frequent change signals do not trigger
        // reloads.
        if (color != client->color) {
            client->color = color;
            self->notify();
        }
    }
}

QColor EdsSource::colorOf(ESource *source)
{
    auto *calendar = static_cast<ESourceSelectable *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    const QColor color = QColor::fromString(QString::fromUtf8(e_source_selectable_get_color(calendar)));
    // An unset or unparsable colour gives a fixed fallback colour.
    return color.isValid() ? color : QColor(0x3b, 0x82, 0xf6);
}

void EdsSource::dropClient(Client &client)
{
    if (client.view) {
        // Disconnects onObjects first, so stopping the view cannot call back into this source.
        g_signal_handlers_disconnect_by_data(client.view, this);
        e_cal_client_view_stop(client.view, nullptr);
        g_object_unref(client.view);
    }
    if (client.client)
        g_object_unref(client.client);
}

void EdsSource::dropClients()
{
    for (const auto &client : m_clients)
        dropClient(*client);
    m_clients.clear();
}

void EdsSource::connectClients()
{
    GList *sources = e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *item = sources; item; item = item->next)
        connectSource(E_SOURCE(item->data));
    g_list_free_full(sources, g_object_unref);
}

void EdsSource::connectSource(ESource *source, int attempt)
{
    const QByteArray uid = e_source_get_uid(source);
    // For example, a source-added signal for a uid whose connect is still pending returns here;
    // onConnected clears the uid from m_connecting.
    if (m_connecting.contains(uid))
        return;
    for (const auto &client : m_clients) {
        if (client->uid == uid)
            return;
    }
    m_connecting.insert(uid);
    // The Connecting data carries a Link copy and is freed in onConnected.
    e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectSeconds, m_cancellable, &EdsSource::onConnected,
                         new Connecting{m_link, uid, attempt});
}

void EdsSource::onConnected(GObject *, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<Connecting> connecting(static_cast<Connecting *>(data));
    GError *error = nullptr;
    EClient *client = e_cal_client_connect_finish(result, &error);
    qCDebug(lcEdsModule) << "connected" << connecting->uid << (error ? error->message : "");
    g_clear_error(&error);
    EdsSource *self = connecting->link->owner;
    // The uid is removed before any retry so that connectSource can run again for it.
    if (self)
        self->m_connecting.remove(connecting->uid);
    if (!client) {
        // A calendar service that has just started may not serve yet: try a few more times.
        if (self && connecting->attempt < maxConnectAttempts) {
            // For example, if attempt 1 fails, retries run as attempts 2, 3 and 4, and a failure
            // of attempt 4 gives up; each retry looks the source up again by uid, so a source
            // removed in the meantime is skipped.
            const std::shared_ptr<Link> link = connecting->link;
            const QByteArray uid = connecting->uid;
            const int attempt = connecting->attempt + 1;
            QTimer::singleShot(retryDelayMs, [link, uid, attempt] {
                EdsSource *self = link->owner;
                if (!self || !self->m_registry)
                    return;
                if (ESource *source = e_source_registry_ref_source(self->m_registry, uid.constData())) {
                    self->connectSource(source, attempt);
                    g_object_unref(source);
                }
            });
        }
        return;
    }
    // A client that connected after the source was destroyed is released.
    if (!self) {
        g_object_unref(client);
        return;
    }
    auto entry = std::make_unique<Client>();
    entry->client = E_CAL_CLIENT(client);
    ESource *source = e_client_get_source(client);
    entry->uid = e_source_get_uid(source);
    entry->color = colorOf(source);
    // Gives the client the system time zone as its default when libical has a builtin zone with
    // that id.
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    if (ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(zoneId.constData()))
        e_cal_client_set_default_timezone(entry->client, zone);
    // Opens a view matching every object (#t) to hear about changes; the result comes to onView
    // with a fresh Link copy.
    e_cal_client_get_view(entry->client, "#t", self->m_cancellable, &EdsSource::onView, new std::shared_ptr<Link>(self->m_link));
    self->m_clients.push_back(std::move(entry));
    // Notifies so that a reload includes the new calendar.
    self->notify();
}

void EdsSource::onView(GObject *object, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link> *>(data));
    ECalClientView *view = nullptr;
    GError *error = nullptr;
    e_cal_client_get_view_finish(E_CAL_CLIENT(object), result, &view, &error);
    qCDebug(lcEdsModule) << "view" << (error ? error->message : "");
    g_clear_error(&error);
    EdsSource *self = (*link)->owner;
    // No view (error or cancel): this calendar's changes are not followed, but fetches still read
    // it.
    if (!view)
        return;
    Client *owner = nullptr;
    if (self) {
        for (const auto &client : self->m_clients) {
            // The client is found by its object, since the callback data carries only the Link.
            if (G_OBJECT(client->client) == object)
                owner = client.get();
        }
    }
    // Drops the view when its client is gone or already has a view; past this point owner, and so
    // self, is non-null.
    if (!owner || owner->view) {
        g_object_unref(view);
        return;
    }
    owner->view = view;
    for (const char *name : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(view, name, G_CALLBACK(&EdsSource::onObjects), self);
    e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    e_cal_client_view_start(view, &error);
    g_clear_error(&error);
    // What changed between the first read and the start of the view is read now.
    self->notify();
}

void EdsSource::onObjects(ECalClientView *, gpointer, gpointer data)
{
    qCDebug(lcEdsModule) << "objects changed";
    // Any added, modified or removed object counts as a change; the events themselves are read on
    // the next fetch.
    static_cast<EdsSource *>(data)->notify();
}

void EdsSource::fetch(const QDateTime &start, const QDateTime &end, Done done)
{
    auto fetch = std::make_shared<Fetch>();
    fetch->link = m_link;
    fetch->done = std::move(done);
    fetch->cancellable = g_cancellable_new();
    // Parts are indexed by client position, so the merge follows m_clients order whatever order
    // the calendars finish in.
    fetch->parts.resize(m_clients.size());
    fetch->pending = m_clients.size();
    // With no calendars, done runs before fetch returns, with an empty list.
    if (m_clients.empty()) {
        fetch->finish();
        return;
    }
    // A calendar that does not answer in time is left out of this answer.
    std::weak_ptr<Fetch> weak = fetch;
    // The timer holds only a weak reference, so it does nothing once the fetch has been freed.
    QTimer::singleShot(fetchTimeoutMs, [weak] {
        if (const auto fetch = weak.lock()) {
            // Cancelling ends the pending generations; their onFetchDone calls then find the fetch
            // already finished.
            g_cancellable_cancel(fetch->cancellable);
            fetch->finish();
        }
    });
    for (size_t i = 0; i < m_clients.size(); ++i) {
        auto *clientFetch = new ClientFetch{fetch, i, m_clients[i]->color};
        // Each generation gets its own ClientFetch, freed by onFetchDone; the per-fetch
        // cancellable stops only this fetch, not the source's connections.
        e_cal_client_generate_instances(m_clients[i]->client, static_cast<time_t>(start.toSecsSinceEpoch()),
                                        static_cast<time_t>(end.toSecsSinceEpoch()), fetch->cancellable,
                                        &EdsSource::onInstance, clientFetch, &EdsSource::onFetchDone);
    }
}

gboolean EdsSource::onInstance(ICalComponent *component, ICalTime *start, ICalTime *end, gpointer data, GCancellable *,
                               GError **)
{
    auto *clientFetch = static_cast<ClientFetch *>(data);
    // Returning FALSE stops this calendar's generation: at the 5001st occurrence, so at most
    // maxInstances are kept, or once the fetch has already finished.
    if (++clientFetch->count > maxInstances || clientFetch->fetch->finished)
        return FALSE;
    CalendarStoreEvent event;
    event.itemID = QString::fromUtf8(i_cal_component_get_uid(component));
    event.title = QString::fromUtf8(i_cal_component_get_summary(component)).trimmed();
    // A date-only start marks an all-day occurrence.
    event.isAllDay = i_cal_time_is_date(start);
    event.start = toDateTime(start);
    event.end = toDateTime(end);
    // An end before the start is clamped, so no occurrence has a negative length.
    if (event.end < event.start)
        event.end = event.start;
    event.color = clientFetch->color;
    clientFetch->fetch->parts[clientFetch->index].append(event);
    return TRUE;
}

void EdsSource::onFetchDone(gpointer data)
{
    // Freeing the ClientFetch drops its share of the Fetch, and the last share frees it.
    const std::unique_ptr<ClientFetch> clientFetch(static_cast<ClientFetch *>(data));
    const std::shared_ptr<Fetch> &fetch = clientFetch->fetch;
    qCDebug(lcEdsModule) << "fetched" << clientFetch->count;
    // The last calendar to finish completes the answer, unless the timeout already did.
    if (--fetch->pending == 0)
        fetch->finish();
}
} // namespace

// The module's one entry point; the caller owns the source.
extern "C" Q_DECL_EXPORT CalendarSource *halvioCreateEdsCalendarSource()
{
    return new EdsSource();
}
