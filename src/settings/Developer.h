#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

// The addresses of Halvio's maker, for the tray menu and the About section.
namespace Developer {

// The contact address, also copied as plain text by the About section.
inline QString contactAddress()
{
    return QStringLiteral("hello@morrowfen.com");
}

// The maker's web site, its root page.
inline QUrl website()
{
    static const QUrl url(QStringLiteral("https://morrowfen.com"));
    return url;
}

// The web site's root with the fragment "apps".
inline QUrl appsPage()
{
    static const QUrl url = [] {
        QUrl page = website();
        page.setFragment(QStringLiteral("apps"));
        return page;
    }();
    return url;
}

// A mail to the contact address with the subject "Halvio".
inline QUrl mailURL()
{
    static const QUrl url(QStringLiteral("mailto:") + contactAddress() + QStringLiteral("?subject=Halvio"));
    return url;
}

// The version people read and the build number, from the build.
QString shortVersion();
QString buildNumber();

// "Version 2.3 (41)". A missing or non-text value falls back by itself:
// "1.0" for the version, "1" for the build.
QString versionText(const QVariant &shortVersion, const QVariant &build);
// The text for this build.
QString versionText();

} // namespace Developer
