#pragma once

#include "core/containers/String.h"
#include "gfx/shaders/StoredProgramVariant.h"

#include <cstdint>

// One entry of a shader's program blob describes a whole program variant in
// little-endian 32-bit words. The blob comes from a file: every count, length
// and offset in it is checked against the entry's end.
constexpr uint32_t kProgramBlobMagic = 0x0C044BEAu;

// The entry's program type, or 0 when it is shorter than 8 bytes or does not
// start with the magic.
uint32_t ReadProgramBlobType(const uint8_t* begin, const uint8_t* end);

// A new variant built from the entry (free it with DestroyStoredProgramVariant),
// or null when the entry is truncated or malformed; nothing of a failed parse
// is kept. Keyword names unknown so far are registered.
StoredProgramVariant* ReadProgramBlobVariant(const uint8_t* begin, const uint8_t* end);

// Reads a 32-bit length L and L bytes into text, then skips the padding to a
// multiple of 4. False, with the cursor unmoved, when the entry ends first.
bool ReadBlobString(const uint8_t* end, const uint8_t*& cursor, String& text);

void DestroyStoredProgramVariant(StoredProgramVariant* variant);
