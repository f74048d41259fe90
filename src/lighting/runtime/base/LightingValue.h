#pragma once

#include "lighting/runtime/base/RuntimeString.h"

#include <cstdint>

// A tagged value of one of fourteen kinds in a fixed 64-byte block: 0-2 16-bit,
// 3-4 32-bit, 5-6 64-bit integers, 7 a float, 8 and 13 four 32-bit values,
// 9 and 11 a 4x4 block, 10 a 16-byte vector, 12 an owned string.
class LightingValue
{
public:
    static constexpr int32_t kStringKind = 12;
    static constexpr int32_t kKindCount = 14;

    // Storage zeroed, then the kind's default.
    explicit LightingValue(int32_t kind = 0);
    // Kind 12 holding a copy of the characters.
    explicit LightingValue(const RuntimeString& text);
    LightingValue(const LightingValue& other);
    LightingValue& operator=(const LightingValue& other);
    ~LightingValue();

    int32_t Kind() const { return m_Kind; }
    const unsigned char* Storage() const { return m_Storage; }
    unsigned char* Storage() { return m_Storage; }
    // Kind 12: the characters (null when the copy could not be had) and the
    // byte count with the terminator.
    const char* StringCharacters() const;
    uint32_t StringByteCount() const;

private:
    void SetDefault();
    void SetString(const char* characters, uint32_t byteCount);
    void ReleaseString();

    alignas(16) unsigned char m_Storage[64];
    int32_t m_Kind = 0;
};
