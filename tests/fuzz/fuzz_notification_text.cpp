// A posted notification: app name, summary and body (with or without markup),
// read into the banner's texts.
#include "FuzzSupport.h"

#include "alerts/NotificationText.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte's lowest bit decides whether the body is markup, so an empty input has
    // nothing to read and is skipped.
    if (size == 0)
        return 0;
    // The remaining bytes are cut at NUL bytes into app name, summary and body; missing fields
    // stay empty.
    const QByteArrayList parts = fuzz::fields(fuzz::bytes(data + 1, size - 1), 3);
    PostedNotification posted;
    posted.bodyIsMarkup = (data[0] & 1) != 0;
    posted.appName = QString::fromUtf8(parts[0]);
    posted.summary = QString::fromUtf8(parts[1]);
    posted.body = QString::fromUtf8(parts[2]);
    // stripMarkup is also run on the body by itself, whatever the first byte chose.
    NotificationText::stripMarkup(posted.body);
    if (const std::optional<NotificationBanner> banner = NotificationText::banner(posted)) {
        FUZZ_CHECK(banner->texts.size() <= NotificationText::maxTexts);
        for (const QString &text : banner->texts)
            FUZZ_CHECK(!text.isEmpty());
    }
    return 0;
}
