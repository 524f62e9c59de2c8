#pragma once

#include "alerts/NotificationBanner.h"

#include <QObject>

#include <functional>

// Reads the notifications on screen and reports each new one once. Not wired to the desktop's
// notifications yet: start() and stop() only switch isRunning, and no banner is ever reported.
class NotificationBannerReader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    explicit NotificationBannerReader(QObject *parent = nullptr);

    // Whether the reader has been started and not stopped since.
    bool isRunning() const;

    // Begins reading; does nothing when already running.
    void start();
    // Stops reading; the next start() takes a fresh look at what is already on screen.
    void stop();

    // Told of every new banner, on the main thread. Does nothing until the owner installs it.
    std::function<void(const NotificationBanner &)> onBanner = [](const NotificationBanner &) {};

Q_SIGNALS:
    void isRunningChanged();

private:
    void setIsRunning(bool isRunning);

    bool m_isRunning = false;
};
