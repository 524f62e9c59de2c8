/*
 * Supplies the version strings fixed at build time and the "Version X (Y)" label made from them.
 */
#include "settings/Developer.h"

namespace Developer {

QString shortVersion()
{
    return QStringLiteral(HALVIO_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(HALVIO_BUILD_NUMBER);
}

QString versionText(const QVariant &shortVersion, const QVariant &build)
{
    auto text = [](const QVariant &value, const QString &fallback) {
        // Only a non-empty string counts: an integer build such as 41 falls back to "1".
        return value.typeId() == QMetaType::QString && !value.toString().isEmpty() ? value.toString() : fallback;
    };
    return QStringLiteral("Version %1 (%2)").arg(text(shortVersion, QStringLiteral("1.0")), text(build, QStringLiteral("1")));
}

QString versionText()
{
    return versionText(shortVersion(), buildNumber());
}

} // namespace Developer
