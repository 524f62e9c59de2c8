// An update feed (RSS appcast), as the update check reads it.
#include "FuzzSupport.h"

#include "settings/Appcast.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray feed = fuzz::bytes(data, size);
    // Versions are ordered: the first three lines compared as versions.
    const QList<QByteArray> lines = feed.split('\n');
    const QString a = QString::fromUtf8(lines.value(0)), b = QString::fromUtf8(lines.value(1)), c = QString::fromUtf8(lines.value(2));
    const int ab = Appcast::compareVersions(a, b), bc = Appcast::compareVersions(b, c), ac = Appcast::compareVersions(a, c);
    FUZZ_CHECK(Appcast::compareVersions(b, a) == -ab);
    FUZZ_CHECK(!(ab <= 0 && bc <= 0) || ac <= 0);
    FUZZ_CHECK(!(ab >= 0 && bc >= 0) || ac >= 0);

    QString error;
    if (const std::optional<AppcastItem> item = Appcast::newestItem(feed, &error)) {
        FUZZ_CHECK(item->releasePage.isEmpty() || Appcast::isAllowedUrl(item->releasePage));
        FUZZ_CHECK(Appcast::compareVersions(item->version, item->version) == 0);
    }
    return 0;
}
