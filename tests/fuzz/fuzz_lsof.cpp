// `lsof -Fpcn` output, as the dev server scanner reads it.
#include "FuzzSupport.h"

#include "dev/DevServerScanner.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<DevServer> servers = DevServerScanner::parseOutput(fuzz::bytes(data, size));
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // Each reported server's port lies between the scanner's lowest port and 65535, and ports
        // strictly rise, so no port is listed twice.
        FUZZ_CHECK(servers[i].port >= DevServerScanner::lowestPort && servers[i].port <= 65535);
        FUZZ_CHECK(i == 0 || servers[i - 1].port < servers[i].port);
    }
    return 0;
}
