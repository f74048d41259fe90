#pragma once

#include "core/hash/Crc32.h"

// The name hash of animation bindings and clips: the CRC-32 of the text.
inline uint32_t Crc32OfText(const char* text)
{
    return CRC32OfString(text);
}
