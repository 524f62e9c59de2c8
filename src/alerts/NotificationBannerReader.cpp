#include "alerts/NotificationBannerReader.h"

NotificationBannerReader::NotificationBannerReader(QObject *parent)
    : QObject(parent)
{
}

bool NotificationBannerReader::isRunning() const
{
    return m_isRunning;
}

void NotificationBannerReader::start()
{
    setIsRunning(true);
}

void NotificationBannerReader::stop()
{
    setIsRunning(false);
}

void NotificationBannerReader::setIsRunning(bool isRunning)
{
    if (m_isRunning == isRunning)
        return;
    m_isRunning = isRunning;
    Q_EMIT isRunningChanged();
}
