// The kernel's process records: /proc/<pid>/stat and /proc/<pid>/cmdline.
// The stat record is handed over exactly as read, without a terminating NUL.
#include "FuzzSupport.h"

#include "agents/ProcessTable.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process table reads at most this much of a stat record.
    const size_t statSize = std::min<size_t>(size, 1024);
    if (statSize > 0) {
        const std::vector<char> record(data, data + statSize);
        SystemProcessTable::entryFromStat(42, record.data(), qsizetype(record.size()));
        SystemProcessTable::cpuTicksFromStat(record.data(), qsizetype(record.size()));
    }

    const QByteArray cmdline = fuzz::bytes(data, size);
    const QStringList arguments = SystemProcessTable::argumentsFromCmdline(cmdline);
    FUZZ_CHECK(arguments.size() <= cmdline.count('\0') + 1);
    return 0;
}
