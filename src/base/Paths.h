#pragma once

#include <QString>

// Where Halvio keeps its own files: a folder named after the app's domain
// under the XDG data home (~/.local/share/com.morrowfen.halvioapp), holding
// bin/, AgentEvents/ and Reflect/.
class Paths
{
public:
    // The folder under the XDG data home of the current environment.
    static Paths standard();
    explicit Paths(const QString &root);

    static QString domain();

    QString root() const;
    QString binFolder() const;
    QString agentEventsFolder() const;
    QString reflectFolder() const;
    // Build logs written by `halvio build`, one project folder per name.
    QString buildsFolder() const;

private:
    QString m_root;
};
