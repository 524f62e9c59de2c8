// Codex's ~/.codex/config.toml as Halvio finds it, with the notify line put
// in and taken out again. A file that is refused stays as it was; putting
// the line in and taking it out gives back the user's text.
#include "FuzzSupport.h"

#include "agents/AgentHookInstaller.h"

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
    fuzz::writeFile(installer.codexConfigPath(), original);
    const bool hadMarker = original.contains(AgentHookInstaller::marker().toUtf8());

    if (installer.installCodex() || hadMarker) {
        FUZZ_CHECK(fuzz::readFile(installer.codexConfigPath()) == original);
        installer.uninstallCodex();
        return 0;
    }
    FUZZ_CHECK(fuzz::readFile(installer.codexConfigPath()) == installer.codexLine().toUtf8() + original);
    FUZZ_CHECK(installer.installedState().value(AgentKind::codex));
    FUZZ_CHECK(!installer.uninstallCodex());
    FUZZ_CHECK(fuzz::readFile(installer.codexConfigPath()) == original);
    return 0;
}
