// reflect.json as the reflect store finds it, then one change saved. A file
// it could not read is copied to reflect.json.bak first; what it writes
// reads back as what it holds.
#include "FuzzSupport.h"

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "reflect/ReflectStore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray original = fuzz::bytes(data, size);
    const QString folder = fuzz::scratch() + QStringLiteral("/Reflect");
    fuzz::writeFile(folder + QStringLiteral("/reflect.json"), original);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    const auto first = [](int) { return 0; };

    ReflectStore store(folder, clock, scheduler, first);
    const bool readNothing = store.count() == 0 && store.gratitude().isEmpty();
    store.add(QStringLiteral("I finish what I start"));
    store.setTodaysGratitude(QStringLiteral("a quiet morning"));
    scheduler.advance(ReflectStore::saveDelay + 1);

    const QString backup = folder + QStringLiteral("/reflect.json.bak");
    if (QFileInfo::exists(backup))
        FUZZ_CHECK(readNothing && fuzz::readFile(backup) == original);
    const ReflectStore reread(folder, clock, scheduler, first);
    FUZZ_CHECK(reread.affirmations() == store.affirmations());
    FUZZ_CHECK(reread.gratitude() == store.gratitude());
    return 0;
}
