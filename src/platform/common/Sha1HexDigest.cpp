/*
 * Hashes a byte range through the system digest service and spells the raw digest out as hex text.
 */
#include "platform/common/Sha1HexDigest.h"

#include "core/log/LogMessage.h"
#include "platform/windows/SystemServices.h"

String Sha1HexDigest(const void* bytes, size_t count)
{
    uint8_t digest[kSha1DigestSize];
    String text;
    if (!ComputeSystemDigest(bytes, count, false, digest))
    {
        LogFormat("SHA-1 digest of %zu bytes failed\n", count);
        return text;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    text.resize(kSha1DigestSize * 2);
    for (uint32_t i = 0; i < kSha1DigestSize; ++i)
    {
        // High nibble first: a byte of 0x3f becomes '3' and then 'f'.
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return text;
}
