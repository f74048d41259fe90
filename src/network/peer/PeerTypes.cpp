/*
 * Converts peer identities to and from decimal text and draws new ones from the system's GUID
 * generator.
 */
#include "network/peer/PeerTypes.h"

#include "platform/windows/UserEnvironment.h"

#include <cstdio>
#include <cstring>

String PeerGuid::ToText() const
{
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(g));
    return String(text);
}

bool PeerGuid::FromText(const char* text)
{
    if (!text || !*text)
        return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = uint64_t(*p - '0');
        // Tested before multiplying, so the next step cannot wrap: after 1844674407370955161 a
        // digit 5 still fits, but 6 is refused.
        if (value > (~0ull - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    g = value;
    systemIndex = 0xFFFF;
    return true;
}

PeerGuid MakeRandomPeerGuid()
{
    PeerGuid guid;
    // All ones means unassigned, so such a draw is repeated.
    do
    {
        uint8_t bytes[16] = {};
        NativeNewGuid(bytes);
        std::memcpy(&guid.g, bytes, sizeof guid.g);
    } while (!guid.IsAssigned());
    return guid;
}
