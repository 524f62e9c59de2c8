#include "app/CommandLine.h"

#include "agents/AgentHookInstaller.h"
#include "app/ControlService.h"
#include "dev/BuildCommand.h"
#include "notch/NotchViewModel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QJsonDocument>

namespace {
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

QString usage()
{
    return QStringLiteral("usage: halvio [state | open [home|reflect|dev|shelf] | close | settings | quit"
                          " | hooks install|remove claude|codex | hooks status"
                          " | build [--name NAME] -- COMMAND [ARGS...]]");
}

// `hooks install|remove claude|codex` and `hooks status`: edits the agents'
// configuration in this process; the running app notices on its next scan.
int hooks(const QStringList &arguments, FILE *out, FILE *err)
{
    const AgentHookInstaller installer(QDir::homePath(), Paths::standard());
    const QString action = arguments.value(1);
    if (action == u"status" && arguments.size() == 2) {
        const QMap<AgentKind, bool> installed = installer.installedState();
        for (const AgentKind kind : AgentEnums::allAgentKinds())
            print(out, QStringLiteral("%1: %2").arg(AgentEnums::toString(kind),
                                                      installed.value(kind) ? QStringLiteral("installed")
                                                                            : QStringLiteral("not installed")));
        return CommandLine::ok;
    }
    const std::optional<AgentKind> kind = AgentEnums::agentKindFromString(arguments.value(2));
    if ((action != u"install" && action != u"remove") || !kind || arguments.size() != 3) {
        print(err, QStringLiteral("halvio: expected \"hooks install|remove claude|codex\" or \"hooks status\""));
        return CommandLine::usageError;
    }
    std::optional<InstallError> error;
    if (action == u"install")
        error = *kind == AgentKind::claude ? installer.installClaude() : installer.installCodex();
    else
        error = *kind == AgentKind::claude ? installer.uninstallClaude() : installer.uninstallCodex();
    if (error) {
        print(err, QStringLiteral("halvio: ") + error->description);
        return CommandLine::actionFailed;
    }
    print(out, QStringLiteral("%1 the %2 hook.")
                   .arg(action == u"install" ? QStringLiteral("Installed") : QStringLiteral("Removed"),
                        AgentEnums::displayName(*kind)));
    return CommandLine::ok;
}

const QStringList verbs = {QStringLiteral("state"), QStringLiteral("open"), QStringLiteral("close"),
                           QStringLiteral("settings"), QStringLiteral("quit"), QStringLiteral("hooks")};
const QString buildVerb = QStringLiteral("build");
} // namespace

bool CommandLine::isCommand(const QStringList &arguments)
{
    return !arguments.isEmpty();
}

int CommandLine::run(const QStringList &arguments, FILE *out, FILE *err)
{
    const QString verb = arguments.value(0);
    if (verb == u"help" || verb == u"--help" || verb == u"-h") {
        print(out, usage());
        return ok;
    }
    if (verb == buildVerb)
        return BuildCommand::run(arguments.mid(1), Paths::standard(), err);
    if (!verbs.contains(verb)) {
        print(err, QStringLiteral("halvio: unknown command \"%1\"; %2").arg(verb, usage()));
        return usageError;
    }
    if (verb == u"hooks")
        return hooks(arguments, out, err);
    const qsizetype maxArguments = verb == u"open" ? 2 : 1;
    if (arguments.size() > maxArguments) {
        print(err, QStringLiteral("halvio: too many arguments for \"%1\"; %2").arg(verb, usage()));
        return usageError;
    }
    QString tab;
    if (verb == u"open" && arguments.size() == 2) {
        tab = arguments.at(1);
        if (!NotchViewModel::tabFromString(tab)) {
            print(err, QStringLiteral("halvio: unknown tab \"%1\" (expected home, reflect, dev or shelf)").arg(tab));
            return usageError;
        }
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(ControlService::serviceName())) {
        print(err, QStringLiteral("halvio: Halvio is not running"));
        return notRunning;
    }

    QString method;
    QVariantList callArguments;
    if (verb == u"state") {
        method = QStringLiteral("State");
    } else if (verb == u"open") {
        method = QStringLiteral("Open");
        callArguments << tab;
    } else if (verb == u"close") {
        method = QStringLiteral("Close");
    } else if (verb == u"settings") {
        method = QStringLiteral("ShowSettings");
    } else {
        method = QStringLiteral("Quit");
    }
    QDBusMessage call = QDBusMessage::createMethodCall(ControlService::serviceName(), ControlService::objectPath(),
                                                       ControlService::interfaceName(), method);
    call.setArguments(callArguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const bool gone = reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"
                          || reply.errorName() == u"org.freedesktop.DBus.Error.NoReply";
        print(err, QStringLiteral("halvio: %1").arg(gone ? QStringLiteral("Halvio is not running") : reply.errorMessage()));
        return gone ? notRunning : usageError;
    }
    if (verb == u"state") {
        const QByteArray json = reply.arguments().value(0).toString().toUtf8();
        std::fputs(QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented).constData(), out);
    }
    return ok;
}
