#pragma once

#include "core/containers/String.h"
#include "math/Hash128.h"

#include <cstddef>
#include <cstdint>

// A globally unique identifier: the system generator's 16 bytes read as four
// 32-bit words.
struct Guid
{
    uint32_t words[4] = {};
};

// A new identifier from the system (all zero when it has no randomness).
Guid NewGuid();
// 32 lower-case hex digits: each word as eight digits, most significant first.
String GuidToString(const Guid& guid);
// 32 lower-case hex digits: the words in order, each as eight digits least
// significant first (the analytics texts' form).
String GuidToText(const Guid& guid);

// 32 lower-case hex digits, two per byte in byte order.
String Hash128ToHexString(const Hash128& value);
// Reads min(length / 2, 16) bytes of two digits each, high nibble first; a
// character that is not a hex digit counts as 0 and the rest stays zero.
Hash128 Hash128FromHex(const char* text, size_t length);
Hash128 Hash128FromHexString(const String& text);
// Key order: bytes 0..7 and then 8..15, each read as a little-endian 64-bit lane.
bool Hash128Less(const Hash128& a, const Hash128& b);

// FNV-1a over the bytes taken as signed (so 0x80..0xFF enter as 0xFFFFFF80..),
// then a final avalanche. The input manager's name hash.
uint32_t HashStringFnv1aMixed(const char* text);
