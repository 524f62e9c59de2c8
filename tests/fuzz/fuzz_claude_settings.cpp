// Claude Code's ~/.claude/settings.json as Halvio finds it, with the hooks
// installed into it and taken out again. A file that cannot be read stays
// as it was; one that was rewritten keeps the user's other settings and is
// backed up first.
#include "FuzzSupport.h"

#include "agents/AgentHookInstaller.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {
Json parsed(const QByteArray &data)
{
    return Json::parse(data.cbegin(), data.cend(), nullptr, false);
}

// Every top-level setting but the hooks.
Json withoutHooks(Json settings)
{
    if (settings.is_object())
        settings.erase("hooks");
    return settings;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray original = fuzz::bytes(data, size);
    const QString root = fuzz::scratch();
    const AgentHookInstaller installer(root + QStringLiteral("/home"), Paths(root + QStringLiteral("/data")));
    fuzz::writeFile(installer.claudeSettingsPath(), original);

    if (installer.installClaude()) {
        FUZZ_CHECK(fuzz::readFile(installer.claudeSettingsPath()) == original);
        FUZZ_CHECK(installer.uninstallClaude().has_value());
        FUZZ_CHECK(fuzz::readFile(installer.claudeSettingsPath()) == original);
        return 0;
    }
    FUZZ_CHECK(fuzz::readFile(installer.claudeBackupPath()) == original);
    const Json before = original.isEmpty() ? Json::object() : parsed(original);
    const Json installed = parsed(fuzz::readFile(installer.claudeSettingsPath()));
    FUZZ_CHECK(installed.is_object());
    FUZZ_CHECK(withoutHooks(installed) == withoutHooks(before));
    FUZZ_CHECK(installer.installedState().value(AgentKind::claude));

    FUZZ_CHECK(!installer.uninstallClaude());
    const Json removed = parsed(fuzz::readFile(installer.claudeSettingsPath()));
    FUZZ_CHECK(removed.is_object());
    FUZZ_CHECK(withoutHooks(removed) == withoutHooks(before));
    return 0;
}
