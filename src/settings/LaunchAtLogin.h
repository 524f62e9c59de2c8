#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

// Starting Halvio when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/com.morrowfen.halvioapp.desktop).
class LoginItem
{
public:
    virtual ~LoginItem() = default;
    // Whether the desktop will start Halvio at the next login.
    virtual bool isEnabled() const = 0;
    // Adds or removes the entry; false (with the reason in error) when the
    // file system refused.
    virtual bool setEnabled(bool enabled, QString *error = nullptr) = 0;
};

class AutostartLoginItem final : public LoginItem
{
public:
    // configHome: the XDG config folder; program: the Exec line's program.
    AutostartLoginItem(const QString &configHome, const QString &program);
    // The XDG config home of this environment and this process's binary.
    static AutostartLoginItem standard();

    QString entryPath() const;
    // The desktop entry written for program.
    static QByteArray entryContents(const QString &program);

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString *error = nullptr) override;

private:
    QString m_configHome;
    QString m_program;
};

// The "Launch at login" switch: reads the real state, and after a failed
// change falls back to it.
class LaunchAtLogin : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the app model")
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit LaunchAtLogin(std::unique_ptr<LoginItem> item, QObject *parent = nullptr);
    ~LaunchAtLogin() override;

    bool isEnabled() const { return m_enabled; }
    // Registers or removes the login item; on failure the property reverts to
    // what the system really has, and the return is false.
    bool setEnabled(bool enabled);
    // Reads the system's state again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void enabledChanged();

private:
    void store(bool enabled);

    std::unique_ptr<LoginItem> m_item;
    bool m_enabled = false;
};

// A login item kept in memory, for tests and where none can be written.
class MemoryLoginItem final : public LoginItem
{
public:
    bool isEnabled() const override { return m_enabled; }
    bool setEnabled(bool enabled, QString *) override
    {
        m_enabled = enabled;
        return true;
    }

private:
    bool m_enabled = false;
};
