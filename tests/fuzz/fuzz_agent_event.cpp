// A hook script's event file, as the agent inbox reads it.
#include "FuzzSupport.h"

#include "agents/AgentEventInbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDateTime date(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    if (const std::optional<AgentEvent> event = AgentEventInbox::parse(fuzz::bytes(data, size), date))
        FUZZ_CHECK(event->date.isValid());
    return 0;
}
