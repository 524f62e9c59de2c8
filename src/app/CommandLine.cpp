/*
 * Implements the command-line verbs. run checks the verb and its argument count locally, then does
 * one of three things. It handles help, build and hooks in-process, routes config through its own
 * function, or sends the verb as a blocking D-Bus call to the running app and maps the reply to an
 * exit status. config goes through the running app whenever its service is registered. Otherwise
 * it builds a temporary LocalPreferences stack that reads and writes the settings file directly.
 * Normal output goes to the out stream; diagnostics go to err, prefixed with "halvio: ".
 */
#include "app/CommandLine.h"

#include "agents/AgentHookInstaller.h"
#include "app/ControlService.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/QuotedText.h"
#include "base/Scheduler.h"
#include "dev/BuildCommand.h"
#include "notch/NotchViewModel.h"
#include "settings/Developer.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsActions.h"
#include "settings/UpdateManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Converts to the local 8-bit encoding for the terminal and ends every message with a newline.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

// One line listing every verb; it is also appended to the unknown-command and too-many-arguments
// errors.
QString usage()
{
    return QStringLiteral("usage: halvio [state | open [home|reflect|dev|shelf] | close | settings | quit"
                          " | hooks install|remove claude|codex | hooks status"
                          " | play-pause | next | previous"
                          " | config list | config get KEY | config set KEY VALUE | update check"
                          " | build [--name NAME] -- COMMAND [ARGS...]]");
}

// `hooks install|remove claude|codex` and `hooks status`: edits the agents'
// configuration in this process; the running app notices on its next scan.
int hooks(const QStringList &arguments, FILE *out, FILE *err)
{
    // The installer edits files under the home directory; nothing in this function contacts the
    // running app.
    const AgentHookInstaller installer(QDir::homePath(), Paths::standard());
    const QString action = arguments.value(1);
    // status takes no further argument. "hooks status x" falls through to the shape check below
    // and is a usage error there, since status is neither install nor remove.
    if (action == u"status" && arguments.size() == 2) {
        // A kind missing from the map reads as false and is printed as not installed.
        const QMap<AgentKind, bool> installed = installer.installedState();
        for (const AgentKind kind : AgentEnums::allAgentKinds())
            print(out, QStringLiteral("%1: %2").arg(AgentEnums::toString(kind),
                                                      installed.value(kind) ? QStringLiteral("installed")
                                                                            : QStringLiteral("not installed")));
        return CommandLine::ok;
    }
    // value(2) returns an empty string instead of going out of range when the argument is absent.
    const std::optional<AgentKind> kind = AgentEnums::agentKindFromString(arguments.value(2));
    if ((action != u"install" && action != u"remove") || !kind || arguments.size() != 3) {
        print(err, QStringLiteral("halvio: expected \"hooks install|remove claude|codex\" or \"hooks status\""));
        return CommandLine::usageError;
    }
    // Only two cases are told apart: the kind compared below, and every other parsed kind, which
    // takes the other method of each pair.
    std::optional<InstallError> error;
    if (action == u"install")
        error = *kind == AgentKind::claude ? installer.installClaude() : installer.installCodex();
    else
        error = *kind == AgentKind::claude ? installer.uninstallClaude() : installer.uninstallCodex();
    // The installer's own description is printed, and the status distinguishes this failure from
    // bad arguments.
    if (error) {
        print(err, QStringLiteral("halvio: ") + error->description);
        return CommandLine::actionFailed;
    }
    print(out, QStringLiteral("%1 the %2 hook.")
                   .arg(action == u"install" ? QStringLiteral("Installed") : QStringLiteral("Removed"),
                        AgentEnums::displayName(*kind)));
    return CommandLine::ok;
}

// False when the session bus is unreachable, when it has no interface object, or when no one owns
// the service name. Each check guards the next against a null interface.
bool isRunning(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(ControlService::serviceName());
}

// Calls the running app; the reply, or an error message with the exit status.
QDBusMessage callApp(QDBusConnection &bus, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(ControlService::serviceName(), ControlService::objectPath(),
                                                       ControlService::interfaceName(), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 5000);
}

// Turns a JSON preference value into plain text. Booleans become true or false, numbers go through
// QString::number (0.1 prints as 0.1 and 100 as 100), and anything else becomes its string, which
// is empty for null, arrays and objects.
QString valueText(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.toString();
}

// The preferences without the app: straight from and into the settings file.
struct LocalPreferences {
    // Members are built in declaration order, and later ones take references to earlier ones:
    // settings to defaults; updates to defaults, clock and scheduler; actions to settings, updates
    // and launchAtLogin. Reordering these lines would hand them objects not yet constructed.
    SettingsDefaults defaults {SettingsDefaults::standardFileName()};
    SystemClock clock;
    EventLoopScheduler scheduler;
    // Constructing AppSettings registers the fallback values in this store, so list and get show
    // defaults for keys absent from the file.
    AppSettings settings {defaults};
    LaunchAtLogin launchAtLogin {std::make_unique<AutostartLoginItem>(AutostartLoginItem::standard())};
    UpdateManager updates {defaults, clock, scheduler, UpdateManager::Config {}};
    SettingsActions actions {SettingsActions::Managers {&settings, &updates, &launchAtLogin}, clock, Paths::standard()};
};

// `config list`, `config get KEY` and `config set KEY VALUE`: through the
// running app when there is one, so its managers follow the change.
int config(const QStringList &arguments, FILE *out, FILE *err)
{
    const QString action = arguments.value(1);
    // Accepted shapes are list with 2 arguments, get with 3 and set with 4. For example, "config
    // get hoverDelay extra" has 4 arguments with action get and is rejected.
    const bool shapeOk = (action == u"list" && arguments.size() == 2) || (action == u"get" && arguments.size() == 3)
                         || (action == u"set" && arguments.size() == 4);
    if (!shapeOk) {
        print(err, QStringLiteral("halvio: expected \"config list\", \"config get KEY\" or \"config set KEY VALUE\""));
        return CommandLine::usageError;
    }
    const QString key = arguments.value(2);
    if (action != u"list") {
        // For get, validate is called with an empty value. That empty value may itself be refused
        // for a known key, which is why the complaint is then weighed only against the key.
        if (const std::optional<QString> invalid = SettingsActions::validate(key, action == u"set" ? arguments.value(3)
                                                                                                 : QString())) {
            // For get only an unknown key is an error.
            if (action == u"set" || !SettingsActions::keys().contains(key)) {
                print(err, QStringLiteral("halvio: ") + *invalid);
                return CommandLine::usageError;
            }
        }
    }

    // The key was checked before this point, so a bad key fails the same way whether or not the
    // app is running.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QJsonArray preferences;
    if (isRunning(bus)) {
        if (action == u"set") {
            const QDBusMessage reply = callApp(bus, QStringLiteral("SetPreference"), {key, arguments.value(3)});
            if (reply.type() == QDBusMessage::ErrorMessage) {
                print(err, QStringLiteral("halvio: ") + reply.errorMessage());
                // InvalidArgs from the service means the key or value was refused, which is a
                // usage error. Any other error, including a timeout or failed write, counts as a
                // failed action.
                return reply.errorName() == u"org.freedesktop.DBus.Error.InvalidArgs" ? CommandLine::usageError
                                                                                       : CommandLine::actionFailed;
            }
            // A successful set prints nothing.
            return CommandLine::ok;
        }
        const QDBusMessage reply = callApp(bus, QStringLiteral("Preferences"));
        if (reply.type() == QDBusMessage::ErrorMessage) {
            print(err, QStringLiteral("halvio: ") + reply.errorMessage());
            return CommandLine::actionFailed;
        }
        // The service replies with a JSON array as a string. Unparsable text yields an empty
        // array, so nothing is printed and the status is still ok.
        preferences = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    } else {
        // Built only when the app is not running, and destroyed on leaving this branch.
        LocalPreferences local;
        if (action == u"set") {
            // When the store reports it cannot be written, the file is left untouched and the set
            // fails before any change is attempted.
            if (!local.defaults.isWritable()) {
                print(err, QStringLiteral("halvio: %1 could not be read, so it is left as it is")
                               .arg(SettingsDefaults::standardFileName()));
                return CommandLine::actionFailed;
            }
            if (const std::optional<QString> failed = local.actions.setFromText(key, arguments.value(3))) {
                print(err, QStringLiteral("halvio: ") + *failed);
                return CommandLine::actionFailed;
            }
            // setFromText can succeed while the store still holds the change unsaved; that case is
            // reported as a failed write.
            if (local.defaults.hasUnsavedChanges()) {
                print(err, QStringLiteral("halvio: could not write %1 (is the disk full?)").arg(SettingsDefaults::standardFileName()));
                return CommandLine::actionFailed;
            }
            return CommandLine::ok;
        }
        preferences = local.actions.list();
    }
    // list prints each entry as "key value". get prints only the value of the entry whose key
    // matches, and prints nothing if none does.
    for (const QJsonValue &entry : std::as_const(preferences)) {
        const QJsonObject preference = entry.toObject();
        const QString name = preference.value(QStringLiteral("key")).toString();
        const QString value = valueText(preference.value(QStringLiteral("value")));
        if (action == u"list")
            print(out, name + u' ' + value);
        else if (name == key)
            print(out, value);
    }
    return CommandLine::ok;
}

// Verbs subject to the generic checks in run. build is kept apart because everything after it is a
// free-form command that must skip the argument-count limit.
const QStringList verbs = {QStringLiteral("state"), QStringLiteral("open"), QStringLiteral("close"),
                           QStringLiteral("settings"), QStringLiteral("quit"), QStringLiteral("hooks"),
                           QStringLiteral("config"), QStringLiteral("update"), QStringLiteral("play-pause"),
                           QStringLiteral("next"), QStringLiteral("previous")};
const QString buildVerb = QStringLiteral("build");
} // namespace

// Any argument at all selects command mode, so even an unknown word is treated as a verb and
// rejected by run.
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
    // Dispatched before the verb list and argument-count checks; build receives everything after
    // the verb and is given only the err stream.
    if (verb == buildVerb)
        return BuildCommand::run(arguments.mid(1), Paths::standard(), err);
    if (!verbs.contains(verb)) {
        print(err, QStringLiteral("halvio: unknown command %1; %2").arg(quotedText(verb), usage()));
        return usageError;
    }
    if (verb == u"hooks")
        return hooks(arguments, out, err);
    if (verb == u"config")
        return config(arguments, out, err);
    // update needs exactly "update check". This test runs before the generic limit, which would
    // otherwise accept a bare "update".
    if (verb == u"update" && (arguments.size() != 2 || arguments.at(1) != u"check")) {
        print(err, QStringLiteral("halvio: expected \"update check\""));
        return usageError;
    }
    // open allows an optional tab and update its check word; every other remaining verb takes
    // none. For example, "close now" has 2 arguments against a limit of 1.
    const qsizetype maxArguments = verb == u"open" || verb == u"update" ? 2 : 1;
    if (arguments.size() > maxArguments) {
        print(err, QStringLiteral("halvio: too many arguments for \"%1\"; %2").arg(verb, usage()));
        return usageError;
    }
    QString tab;
    if (verb == u"open" && arguments.size() == 2) {
        tab = arguments.at(1);
        // The tab is validated here as well as in the service, so a bad tab is reported without
        // needing the app.
        if (!NotchViewModel::tabFromString(tab)) {
            print(err, QStringLiteral("halvio: unknown tab %1 (expected home, reflect, dev or shelf)").arg(quotedText(tab)));
            return usageError;
        }
    }

    // Failing here gives the notRunning status instead of a bus error from the call below.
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
    } else if (verb == u"update") {
        method = QStringLiteral("CheckForUpdates");
    } else if (verb == u"play-pause") {
        method = QStringLiteral("PlayPause");
    } else if (verb == u"next") {
        method = QStringLiteral("Next");
    } else if (verb == u"previous") {
        method = QStringLiteral("Previous");
    } else {
        // Only quit reaches this branch: hooks and config have already returned, and every other
        // listed verb matched an earlier branch.
        method = QStringLiteral("Quit");
    }
    QDBusMessage call = QDBusMessage::createMethodCall(ControlService::serviceName(), ControlService::objectPath(),
                                                       ControlService::interfaceName(), method);
    call.setArguments(callArguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // ServiceUnknown or NoReply mean the app vanished or stopped answering after the
        // registration check, so they map to notRunning. Other errors, such as the service
        // refusing an argument, are usage errors.
        const bool gone = reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"
                          || reply.errorName() == u"org.freedesktop.DBus.Error.NoReply";
        print(err, QStringLiteral("halvio: %1").arg(gone ? QStringLiteral("Halvio is not running") : reply.errorMessage()));
        return gone ? notRunning : usageError;
    }
    // Only state prints on success: the service's compact JSON is re-indented. Every other verb
    // succeeds silently.
    if (verb == u"state") {
        const QByteArray json = reply.arguments().value(0).toString().toUtf8();
        std::fputs(QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented).constData(), out);
    }
    return ok;
}
