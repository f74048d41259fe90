// Node addresses of any text: a parsed host fits its field and holds only
// digits, points and '*'; nothing past the text is read.
#include "FuzzSupport.h"

#include "multiplayer/framesync/FrameSyncNode.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    char host[kFrameSyncHostTextSize];
    std::memset(host, 0x7F, sizeof host);
    uint16_t port = 0;
    if (!ParseNodeAddress(text.data(), host, port))
        return 0;
    const size_t length = strnlen(host, sizeof host);
    FUZZ_CHECK(length > 0 && length < sizeof host);
    for (size_t i = 0; i < length; ++i)
        FUZZ_CHECK((host[i] >= '0' && host[i] <= '9') || host[i] == '.' || host[i] == '*');
    return 0;
}
