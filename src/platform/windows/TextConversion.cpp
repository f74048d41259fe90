/*
 * Converts between UTF-8 and UTF-16 with the calling convention of the Windows conversion
 * functions: length -1 means zero-terminated, capacity 0 asks for the size needed, and 0 is the
 * failure answer. Both directions check their arguments, then let the core converters write
 * through a Sink. Ill-formed input does not fail the call; it is replaced by U+FFFD, and the
 * conversion continues behind it. When the buffer is too small the answer is 0, though units
 * already written stay there.
 */
#include "platform/windows/TextConversion.h"

#include "core/text/UnicodeConversion.h"

#include <climits>
#include <cstring>

namespace
{

constexpr uint16_t kReplacement = 0xFFFD;
constexpr uint8_t kReplacementUtf8[3] = {0xEF, 0xBF, 0xBD};
constexpr int kChunkUnits = 512;

// Both accepted code pages are converted as UTF-8; other numbers make the conversions return 0.
bool IsSupportedCodePage(uint32_t codePage)
{
    return codePage == kCodePageUtf8 || codePage == kCodePageAnsi;
}

// Where converted units go: the caller's buffer, or (when only counting) a
// scratch chunk that is emptied into the running total whenever it fills.
template <class Unit, int ChunkSize> struct Sink
{
    Unit* output;
    Unit* out;
    Unit* end;
    bool counting;
    uint64_t counted = 0;
    Unit chunk[ChunkSize];

    // Capacity 0 selects counting, where buffer is not touched and may be null.
    Sink(Unit* buffer, int capacity) : output(buffer), counting(capacity == 0)
    {
        out = counting ? chunk : buffer;
        end = counting ? chunk + ChunkSize : buffer + capacity;
    }
    // False when the caller's buffer is full; a counting sink always makes room.
    bool MakeRoom(ptrdiff_t units)
    {
        if (end - out >= units)
            return true;
        if (!counting)
            return false;
        counted += uint64_t(out - chunk);
        out = chunk;
        return true;
    }
    uint64_t Total() const { return counting ? counted + uint64_t(out - chunk) : uint64_t(out - output); }
};

int Result(uint64_t total)
{
    // A size beyond INT_MAX cannot be returned as int, so it becomes the failure value 0.
    return total > uint64_t(INT_MAX) ? 0 : int(total);
}

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Index of the first surrogate in [from, count) that has no partner, or count.
uint32_t FindUnpairedSurrogate(const uint16_t* units, uint32_t from, uint32_t count)
{
    for (uint32_t i = from; i < count; ++i)
    {
        if (IsHighSurrogate(units[i]))
        {
            if (i + 1 < count && IsLowSurrogate(units[i + 1]))
            {
                ++i;
                continue;
            }
            return i;
        }
        if (IsLowSurrogate(units[i]))
            return i;
    }
    return count;
}

// UTF-8 bytes of units, with an unpaired surrogate counted as its replacement.
uint64_t CountUtf8Bytes(const uint16_t* units, uint32_t count)
{
    // The sum must match what SystemWideToMultiByte writes, as callers size their buffers by it:
    // 'A', 'é' and a lone 0xD800 give 1 + 2 + 3 = 6, a surrogate pair 4.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint16_t unit = units[i];
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1]))
        {
            bytes += 4;
            ++i;
        }
        else
            bytes += 3;
    }
    return bytes;
}

} // namespace

uint32_t WideTextLength(const uint16_t* text)
{
    uint32_t length = 0;
    if (text)
        while (text[length])
            ++length;
    return length;
}

int SystemMultiByteToWide(uint32_t codePage, const char* source, int length, uint16_t* output, int capacity)
{
    if (!IsSupportedCodePage(codePage) || !source || length < -1 || length == 0 || capacity < 0 ||
        (capacity > 0 && !output))
        return 0;
    // With -1 the terminator is converted and counted; with an explicit length none is added.
    const size_t bytes = length == -1 ? std::strlen(source) + 1 : size_t(length);
    const auto* in = reinterpret_cast<const uint8_t*>(source);
    const uint8_t* inEnd = in + bytes;
    Sink<uint16_t, kChunkUnits> sink(output, capacity);
    while (in < inEnd)
    {
        const ConversionResult result = ConvertUtf8ToUtf16(in, inEnd, sink.out, sink.end, Supplementary::SurrogatePairs);
        if (result == ConversionResult::Ok)
            break;
        if (result == ConversionResult::TargetExhausted)
        {
            // Asking for a whole chunk forces a counting sink to empty itself. With 511 of 512
            // units used and a surrogate pair to come, asking for one unit would succeed without
            // freeing anything, and the loop would not advance.
            if (!sink.MakeRoom(kChunkUnits))
                return 0;
            continue;
        }
        // An ill-formed or cut sequence: its first byte becomes one replacement
        // character and the conversion goes on after it.
        if (!sink.MakeRoom(1))
            return 0;
        *sink.out++ = kReplacement;
        // Advancing by one byte keeps the loop moving; the cut sequence E2 82 gives two
        // replacement characters.
        ++in;
    }
    return Result(sink.Total());
}

int SystemWideToMultiByte(uint32_t codePage, const uint16_t* source, int length, char* output, int capacity)
{
    if (!IsSupportedCodePage(codePage) || !source || length < -1 || length == 0 || capacity < 0 ||
        (capacity > 0 && !output))
        return 0;
    const uint32_t count = length == -1 ? WideTextLength(source) + 1 : uint32_t(length);
    if (capacity == 0)
        return Result(CountUtf8Bytes(source, count));
    Sink<uint8_t, kChunkUnits * 3> sink(reinterpret_cast<uint8_t*>(output), capacity);
    uint32_t position = 0;
    while (position < count)
    {
        // The text is split at unpaired surrogates, so the converter gets well-formed runs: 'a',
        // 0xD800, 'b' becomes 61 EF BF BD 62.
        const uint32_t unpaired = FindUnpairedSurrogate(source, position, count);
        const uint16_t* in = source + position;
        const uint16_t* runEnd = source + unpaired;
        while (in < runEnd)
        {
            if (ConvertUtf16ToUtf8(in, runEnd, sink.out, sink.end) == ConversionResult::Ok)
                break;
            if (!sink.MakeRoom(kChunkUnits))
                return 0;
        }
        if (unpaired == count)
            break;
        // The replacement goes in whole or not at all.
        if (!sink.MakeRoom(3))
            return 0;
        std::memcpy(sink.out, kReplacementUtf8, 3);
        sink.out += 3;
        position = unpaired + 1;
    }
    return Result(sink.Total());
}
