#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// The program keeps text as UTF-8; these convert to and from UTF-16 for
// platform interfaces. Both directions are lenient. UTF-8 to UTF-16 writes
// every character outside the Basic Multilingual Plane as U+FFFD (no surrogate
// pairs), so keep paths and stored text in UTF-8.

enum class ConversionResult
{
    Ok,
    SourceExhausted, // the input ended inside a sequence; the tail was dropped
    TargetExhausted, // the output had no room; the source stops at the first unconverted unit
    SourceIllegal,   // an ill-formed UTF-8 sequence; the source stops at it
};

using Utf16Array = DynamicArray<uint16_t>;

// How UTF-8 to UTF-16 writes characters outside the Basic Multilingual Plane: the program's own
// conversion writes U+FFFD, the stand-in for the system's conversion a surrogate pair.
enum class Supplementary
{
    Replace,
    SurrogatePairs,
};

// Both advance source and target past what they converted. Input that ends inside a sequence counts as
// exhausted only when the bytes it has could begin a legal sequence; otherwise it is ill-formed.
ConversionResult ConvertUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, uint16_t*& target,
                                    uint16_t* targetEnd, Supplementary supplementary = Supplementary::Replace);
ConversionResult ConvertUtf16ToUtf8(const uint16_t*& source, const uint16_t* sourceEnd, uint8_t*& target,
                                    uint8_t* targetEnd);

// The destination holds at least length units. Only ill-formed input fails: count 0 and false.
bool Utf8ToUtf16Buffer(const char* source, uint32_t length, uint16_t* destination, uint32_t& count);
// The array ends up holding exactly the converted units (none on failure).
bool Utf8ToUtf16Array(const char* source, uint32_t length, Utf16Array& destination);
bool StringToUtf16Array(const String& source, Utf16Array& destination);
// The string ends up holding exactly the converted bytes.
bool Utf16ArrayToString(const Utf16Array& source, String& destination);
