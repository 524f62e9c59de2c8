// A build log index (XML or binary property list): read for the newest build,
// then appended to the way `halvio build` does. An index that cannot be read
// must be left exactly as it was; one that was written must read again.
#include "FuzzSupport.h"

#include "dev/BuildManifest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents = fuzz::bytes(data, size);
    BuildManifest::latestResult(contents);

    const QString path = fuzz::scratch() + QStringLiteral("/LogStoreManifest.plist");
    fuzz::writeFile(path, contents);
    BuildManifest::BuildEntry entry;
    entry.scheme = QStringLiteral("Fuzz");
    entry.started = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    entry.stopped = entry.started.addSecs(30);
    entry.errors = 1;
    entry.status = QStringLiteral("E");
    if (!BuildManifest::appendEntry(path, entry, 3)) {
        FUZZ_CHECK(fuzz::readFile(path) == contents);
        return 0;
    }
    QString error;
    FUZZ_CHECK(BuildManifest::appendEntry(path, entry, 3, &error));
    return 0;
}
