#pragma once

#include "core/containers/String.h"
#include "platform/windows/TextConversion.h"

#include <cstdint>

// UTF-16 text that the platform hands out, turned into the program's String.

// The platform's wide-to-multibyte call: with no output buffer it answers the
// bytes needed; 0 means no output.
using WideToMultiByteCall = int (*)(uint32_t codePage, const uint16_t* source, int length, char* output,
                                    int capacity);

// Converts exactly count units (no terminator needed). A count of 0, or a call
// that reports no output, leaves the String empty; otherwise the call is asked
// once for the size and once more to convert into the resized String.
void WideToMultiByte(const uint16_t* chars, uint32_t count, String& output, uint32_t codePage,
                     WideToMultiByteCall call = SystemWideToMultiByte);
// Zero-terminated text or null (empty result) to UTF-8.
void WideToUtf8(const uint16_t* text, String& output);
// The same, with every '\' of the result turned into '/'.
void WidePathToUtf8(const uint16_t* path, String& output);

// Copies each of count UTF-16 units as one byte while every unit is ASCII;
// false at the first unit above 127 (what was copied before it stays).
bool NarrowAsciiUtf16(const uint16_t* units, uint32_t count, char* out);
// True when every one of count units is at most 127.
bool IsAsciiUtf16(const uint16_t* units, uint32_t count);
