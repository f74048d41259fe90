#pragma once

#include "core/containers/String.h"

#include <cstdint>

// 32-bit words that hold the given number of bits.
constexpr uint32_t BitCountToWords(uint32_t bits)
{
    return uint32_t((uint64_t(bits) + 31) / 32);
}

// The name of a language number 0..39 (see GetPlatformLanguage), or of 42, the
// number of a language the platform cannot map; empty for any other.
String SystemLanguageName(int32_t language);
String DefaultLanguageName();

// Starts as -1; the first call sets it to 2.
int32_t GetCachedDefaultMode();

inline bool IsTypeInRange3To5(int32_t type)
{
    return type >= 3 && type <= 5;
}

// Plain (not atomic) exchange of a pointer field.
template <class T>
T* ExchangePointer(T*& slot, T* value)
{
    T* old = slot;
    slot = value;
    return old;
}
