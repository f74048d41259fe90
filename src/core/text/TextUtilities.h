#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/Allocation.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Case folding is ASCII only ('A'..'Z' to 'a'..'z'); bytes compare as unsigned.

// a's byte minus b's byte where they first differ or a ends; 0 when equal.
int CompareCStrings(const char* a, const char* b);
int CompareCStringsIgnoreCase(const char* a, const char* b);
// At most n bytes; 0 after n equal bytes.
int CompareCStringsIgnoreCaseN(const char* a, const char* b, size_t n);
bool StringStartsWith(const char* text, const char* prefix);
bool StartsWithIgnoreCase(const char* text, const char* prefix);
bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength);

struct NumericTextResult
{
    bool isNumber;
    // Characters accepted before the scan ended.
    uint32_t scanned;
};
// A sign only first, at most one '.' or ',', digits anywhere, at least one digit.
NumericTextResult IsNumericText(const char* text);
NumericTextResult IsNumericText(const String& text);

// Sign, digits, optionally '.' and digits; no exponent. used receives the characters consumed.
float ParseDecimalFloat(const char* text, int* used = nullptr);
int64_t ParseInt64(const char* text);
// Base 10: leading white space and a sign, up to the first non-digit; 0 when
// there is no digit; beyond the 32-bit range it saturates.
int32_t ParseInt32(const char* text);
// Two characters per byte, high nibble first; the characters are not checked.
void HexDecode(const char* text, size_t byteCount, uint8_t* output);
// Two characters per byte, high nibble first, no terminator; returns count.
size_t HexEncode(const uint8_t* bytes, size_t count, char* output);
String BytesToHexString(const uint8_t* bytes, size_t count);

// Bytes below 512, KB below 512 KB, then MB, then GB from 512 MB; a fixed text when negative.
String FormatByteSize(int64_t byteCount);
constexpr const char* kNegativeByteSizeText = "Unknown";

// Fixed-format conversions; each result holds at most 255 characters.
String IntToString(int value);
String UIntToString(uint32_t value);
String Int64ToString(int64_t value);
String UInt64ToString(uint64_t value);
String IntToHexString(int value);
String TextAndIntToString(const char* text, int value);
String IntPairToString(int first, int second);
String DoubleToString(double value);

// printf-style formatting; results longer than 10239 characters are cut there.
constexpr size_t kFormatStringBufferSize = 10240;
String FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
String FormatStringV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

String ConcatCStrings(const char* a, const char* b);
String AppendCString(const String& string, const char* text);
// The separator only when both sides are non-empty.
String JoinNonEmpty(const String& a, const String& separator, const String& b);
// string from its first to its last character not in characters.
String Trim(const String& string, const char* characters);
// Every non-overlapping occurrence, left to right; an empty pattern changes nothing.
void ReplaceAll(String& string, const String& pattern, const String& replacement);
// Appends the non-empty pieces between separators. With maxParts > 1, once maxParts - 1
// pieces are appended the rest after the last separator used is one more piece;
// 1 appends the text unsplit, 0 or less splits everywhere.
void SplitString(const String& string, char separator, StringArray& output, int maxParts);

void FlushStream(FILE* stream);
int FormatToBuffer(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatToBufferV(char* buffer, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

enum class ReleaseType : int32_t
{
    Alpha = 0,
    Beta = 1,
    Final = 2,
    Patch = 3,
    Experimental = 4,
};

struct VersionNumber
{
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t releaseType;
    int32_t build;
};

// "major.minor.patch" then a release letter (a, b, f, p, x; f when the text ends)
// and, except after x, a build number. Stops with a logged error at a character it
// cannot take; the fields not reached stay 0.
VersionNumber ParseVersionString(const char* text);
bool VersionLess(const VersionNumber& x, const VersionNumber& y);

class ScriptObject;

// UTF-16 text for platform and script calls (the Utf16Text of the audio, font
// and GUI code): owned storage, or a view of units that belong to someone else.
// An empty text owns nothing and has no units.
class WideStringBuffer
{
public:
    // Owned units of UTF-8 text; null, empty and ill-formed text give an empty text.
    WideStringBuffer(const char* utf8, MemoryCategory category);
    WideStringBuffer(const WideStringBuffer& other, MemoryCategory category);
    WideStringBuffer(const WideStringBuffer& other) : WideStringBuffer(other, other.m_Category) {}
    WideStringBuffer& operator=(const WideStringBuffer& other);
    ~WideStringBuffer();

    // The units after the block's 12-byte header, their count in its third word.
    static WideStringBuffer ViewOfCountedBlock(const void* block);
    // Points at the units without owning them; a count of 0 or less gives an empty text.
    static WideStringBuffer View(const uint16_t* units, int32_t count);

    // A managed string of the units (empty for none); needs a running script
    // runtime. Defined by the script bridge library, which callers of it link.
    ScriptObject* ToScriptString() const;

    const uint16_t* Units() const { return m_Units; }
    int32_t Length() const { return m_Length; }
    bool Owns() const { return m_Owns; }
    MemoryCategory Category() const { return m_Category; }
    // Frees the units when owned; the text is empty afterwards.
    void Release();

private:
    WideStringBuffer() = default;
    void CopyFrom(const uint16_t* units, int32_t length);

    uint16_t* m_Units = nullptr;
    int32_t m_Length = 0;
    bool m_Owns = false;
    MemoryCategory m_Category = MemoryCategory::String;
};

// Decimal text to an integer as the C run time reads it: leading blanks
// skipped, an optional sign, digits up to the first other character; 0 when
// there are none. Values beyond 32 bits saturate instead of wrapping.
int32_t StringToInteger(const char* text);

// A copy with the ASCII letters a to z turned into A to Z; other bytes unchanged.
String ToUpperAscii(const char* text);
