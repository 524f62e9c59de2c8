// An LRCLIB server's answer to the exact lookup and to the search.
#include "FuzzSupport.h"

#include "music/LRCLibClient.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    LRCLibClient::lyricsFromExactAnswer(body);
    LRCLibClient::lyricsFromSearchAnswer(body, 215.0);
    return 0;
}
