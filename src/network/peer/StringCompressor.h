#pragma once

#include "core/containers/String.h"
#include "network/peer/BitStream.h"

#include <cstdint>

// Texts packed with one fixed Huffman code tuned for English text, so that
// common letters take a few bits; every byte value 0 to 255 has a code. The
// form is a 32-bit count of bytes, then their codes.
void WriteCompressedString(BitStream& stream, const char* text, uint32_t length);
inline void WriteCompressedString(BitStream& stream, const String& text)
{
    WriteCompressedString(stream, text.data(), uint32_t(text.size()));
}
// Refused (text unchanged, read position restored) when the count cannot fit
// in the bits left, when it exceeds maxLength, or when the codes run out.
bool ReadCompressedString(BitStream& stream, String& text, uint32_t maxLength = 0xFFFFFFFFu);
