/*
 * Builds the app's folder paths by appending fixed subfolder names to one root; nothing here
 * creates or checks a folder.
 */
#include "base/Paths.h"

#include <QStandardPaths>

Paths Paths::standard()
{
    // On Linux the generic data location is the XDG data home, and the domain is appended as the
    // folder name.
    return Paths(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + domain());
}

Paths::Paths(const QString &root)
    : m_root(root)
{
}

QString Paths::domain()
{
    return QStringLiteral("com.morrowfen.halvioapp");
}

QString Paths::root() const
{
    return m_root;
}

QString Paths::binFolder() const
{
    return m_root + QStringLiteral("/bin");
}

QString Paths::agentEventsFolder() const
{
    return m_root + QStringLiteral("/AgentEvents");
}

QString Paths::reflectFolder() const
{
    return m_root + QStringLiteral("/Reflect");
}

QString Paths::buildsFolder() const
{
    return m_root + QStringLiteral("/Builds");
}
