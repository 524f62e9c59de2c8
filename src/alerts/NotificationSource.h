#pragma once

#include <QString>

#include <functional>
#include <optional>

// One piece of desktop-notification traffic seen on the session bus.
struct NotificationMessage {
    enum class Kind {
        // A client asked the notification server to show a notification.
        notify,
        // The server's answer to a notify call: the notification's id, or an error.
        notifyReply,
        // The server closed a notification (expired, dismissed, replaced by the user).
        closed,
        // A GNOME application posted a notification through org.gtk.Notifications.
        gtkAdd,
        // A GNOME application withdrew one.
        gtkRemove,
    };

    Kind kind = Kind::notify;
    // notify: the caller's unique bus name; notifyReply: the name the reply went to.
    QString peer;
    // notify: the call's serial; notifyReply: the serial of the call it answers.
    quint32 serial = 0;
    // notifyReply: false when the server answered with an error.
    bool ok = true;
    // notifyReply, closed: the server's notification id. notify: the id to replace (0 for none).
    quint32 id = 0;
    // notify: the app name; gtkAdd, gtkRemove: the application id.
    QString appName;
    // gtkAdd, gtkRemove: the application's own id for the notification.
    QString gtkId;
    // notify: summary; gtkAdd: title.
    QString summary;
    // notify: body (may carry simple markup); gtkAdd: body (plain).
    QString body;
    // notify: milliseconds; -1 for the server's default, 0 for never.
    qint32 expireTimeout = -1;
};

// Where the banner reader hears about notifications: the session bus in the
// app, a fake in tests. Messages arrive on the main thread.
class NotificationSource
{
public:
    virtual ~NotificationSource() = default;

    // Begins observing; does nothing while already observing.
    virtual void start() = 0;
    // Stops observing and lets go of everything start() acquired.
    virtual void stop() = 0;

    std::function<void(const NotificationMessage &)> onMessage;
    // Told whether messages can now arrive (true once observing has begun,
    // false when it stopped or could not begin).
    std::function<void(bool)> onMonitoringChanged;

protected:
    void deliver(const NotificationMessage &message)
    {
        if (onMessage)
            onMessage(message);
    }
    void setMonitoring(bool monitoring)
    {
        if (onMonitoringChanged)
            onMonitoringChanged(monitoring);
    }
};

// Observes nothing: where no bus can be watched.
class NoNotificationSource final : public NotificationSource
{
public:
    void start() override { }
    void stop() override { }
};
