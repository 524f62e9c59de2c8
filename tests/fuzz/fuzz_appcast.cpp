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
    QString error;
    if (const std::optional<AppcastItem> item = Appcast::newestItem(fuzz::bytes(data, size), &error)) {
        FUZZ_CHECK(item->releasePage.isEmpty() || Appcast::isAllowedUrl(item->releasePage));
        FUZZ_CHECK(Appcast::compareVersions(item->version, item->version) == 0);
    }
    return 0;
}
