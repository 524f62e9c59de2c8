/*
 * Builds a banner's match key from its app name and texts, and exposes the optional app name to
 * QML.
 */
#include "alerts/NotificationBanner.h"

QString NotificationBanner::fullText() const
{
    QStringList parts;
    if (appName)
        parts.append(*appName);
    parts.append(texts);
    return parts.join(QLatin1Char(' '));
}

QVariant NotificationBanner::appNameVariant() const
{
    return appName ? QVariant(*appName) : QVariant();
}
