#include "core/text/UnicodeConversion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kMaxBmp = 0xFFFF;
constexpr uint32_t kSurrogateHighStart = 0xD800;
constexpr uint32_t kSurrogateHighEnd = 0xDBFF;
constexpr uint32_t kSurrogateLowStart = 0xDC00;
constexpr uint32_t kSurrogateLowEnd = 0xDFFF;

// Continuation bytes that follow each lead byte; 5- and 6-byte forms are never legal.
constexpr uint8_t TrailingBytes(uint8_t lead)
{
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}

// Removes the lead-byte marks and continuation tags summed into a decoded sequence.
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};
constexpr uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// The second byte's range after each lead: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsLegalSecondByte(uint8_t lead, uint8_t second)
{
    switch (lead)
    {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

bool IsContinuation(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

bool IsLegalUtf8(const uint8_t* sequence, int length)
{
    uint8_t lead = sequence[0];
    if (length < 1 || length > 4)
        return false;
    if (length == 1)
        return lead < 0x80;
    if (lead < 0xC2 || lead > 0xF4 || !IsLegalSecondByte(lead, sequence[1]))
        return false;
    for (int i = 2; i < length; ++i)
    {
        if (!IsContinuation(sequence[i]))
            return false;
    }
    return true;
}

// Whether the available bytes of a sequence that runs past the end of the input could still begin a legal
// one. Only such a tail is a cut-off character that may be dropped; anything else is ill-formed, and the
// bytes after a bad lead byte must not vanish with it.
bool IsLegalTruncatedUtf8(const uint8_t* sequence, ptrdiff_t available)
{
    const uint8_t lead = sequence[0];
    if (lead < 0xC2 || lead > 0xF4)
        return false;
    if (available >= 2 && !IsLegalSecondByte(lead, sequence[1]))
        return false;
    for (ptrdiff_t i = 2; i < available; ++i)
    {
        if (!IsContinuation(sequence[i]))
            return false;
    }
    return true;
}

} // namespace

ConversionResult ConvertUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, uint16_t*& target,
                                    uint16_t* targetEnd, Supplementary supplementary)
{
    ConversionResult result = ConversionResult::Ok;
    const uint8_t* in = source;
    uint16_t* out = target;
    while (in < sourceEnd)
    {
        // Runs of ASCII need none of the checks below; take them eight bytes at a time.
        if (*in < 0x80)
        {
            size_t room = std::min<size_t>(sourceEnd - in, targetEnd - out);
            while (room >= 8)
            {
                uint64_t word;
                std::memcpy(&word, in, 8);
                if (word & 0x8080808080808080ull)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = in[i];
                in += 8;
                out += 8;
                room -= 8;
            }
            while (room && *in < 0x80)
            {
                *out++ = *in++;
                --room;
            }
            if (in == sourceEnd)
                break;
            if (*in < 0x80)
            {
                result = ConversionResult::TargetExhausted;
                break;
            }
        }
        // Well-formed two- and three-byte sequences, decoded directly; everything
        // else (four-byte forms, truncation, errors) takes the general path.
        if (out < targetEnd && sourceEnd - in >= 3)
        {
            uint8_t lead = in[0], second = in[1], third = in[2];
            if (lead >= 0xC2 && lead <= 0xDF && (second & 0xC0) == 0x80)
            {
                *out++ = static_cast<uint16_t>(((lead & 0x1F) << 6) | (second & 0x3F));
                in += 2;
                continue;
            }
            if ((lead & 0xF0) == 0xE0 && (second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 &&
                (lead != 0xE0 || second >= 0xA0) && (lead != 0xED || second <= 0x9F))
            {
                *out++ = static_cast<uint16_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F));
                in += 3;
                continue;
            }
        }
        int extra = TrailingBytes(*in);
        if (extra >= sourceEnd - in)
        {
            result = IsLegalTruncatedUtf8(in, sourceEnd - in) ? ConversionResult::SourceExhausted
                                                               : ConversionResult::SourceIllegal;
            break;
        }
        if (!IsLegalUtf8(in, extra + 1))
        {
            result = ConversionResult::SourceIllegal;
            break;
        }
        // Legal four-byte sequences are exactly the characters beyond the Basic Multilingual Plane.
        const bool pair = extra == 3 && supplementary == Supplementary::SurrogatePairs;
        if (targetEnd - out < (pair ? 2 : 1))
        {
            result = ConversionResult::TargetExhausted;
            break;
        }
        uint32_t ch = 0;
        for (int i = 0; i <= extra; ++i)
        {
            ch = (ch << 6) + *in++;
        }
        ch -= kOffsetsFromUtf8[extra];
        if (pair)
        {
            ch -= 0x10000;
            *out++ = static_cast<uint16_t>(kSurrogateHighStart + (ch >> 10));
            *out++ = static_cast<uint16_t>(kSurrogateLowStart + (ch & 0x3FF));
            continue;
        }
        bool surrogate = ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd;
        *out++ = static_cast<uint16_t>(ch <= kMaxBmp && !surrogate ? ch : kReplacementCharacter);
    }
    source = in;
    target = out;
    return result;
}

ConversionResult ConvertUtf16ToUtf8(const uint16_t*& source, const uint16_t* sourceEnd, uint8_t*& target,
                                    uint8_t* targetEnd)
{
    ConversionResult result = ConversionResult::Ok;
    const uint16_t* in = source;
    uint8_t* out = target;
    while (in < sourceEnd)
    {
        const uint16_t* start = in;
        uint32_t ch = *in++;
        // A high surrogate pairs with a following low one; an unpaired surrogate is encoded by itself.
        if (ch >= kSurrogateHighStart && ch <= kSurrogateHighEnd && in < sourceEnd && *in >= kSurrogateLowStart &&
            *in <= kSurrogateLowEnd)
        {
            ch = (ch << 10) + *in++ - 0x35FDC00u;
        }
        int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (bytes > targetEnd - out)
        {
            in = start;
            result = ConversionResult::TargetExhausted;
            break;
        }
        out += bytes;
        uint8_t* write = out;
        for (int i = bytes; i > 1; --i)
        {
            *--write = static_cast<uint8_t>((ch | 0x80) & 0xBF);
            ch >>= 6;
        }
        *--write = static_cast<uint8_t>(ch | kFirstByteMark[bytes]);
    }
    source = in;
    target = out;
    return result;
}

bool Utf8ToUtf16Buffer(const char* source, uint32_t length, uint16_t* destination, uint32_t& count)
{
    const auto* in = reinterpret_cast<const uint8_t*>(source);
    uint16_t* out = destination;
    if (length == 0 || !source || !destination)
    {
        count = 0;
        return length == 0;
    }
    if (ConvertUtf8ToUtf16(in, in + length, out, destination + length) == ConversionResult::SourceIllegal)
    {
        count = 0;
        return false;
    }
    count = static_cast<uint32_t>(out - destination);
    return true;
}

bool Utf8ToUtf16Array(const char* source, uint32_t length, Utf16Array& destination)
{
    if (!destination.ResizeUninitialized(length))
    {
        destination.ResizeUninitialized(0);
        return false;
    }
    uint32_t count = 0;
    bool converted = Utf8ToUtf16Buffer(source, length, destination.data(), count);
    destination.ResizeUninitialized(count);
    return converted;
}

bool StringToUtf16Array(const String& source, Utf16Array& destination)
{
    return Utf8ToUtf16Array(source.data(), static_cast<uint32_t>(source.size()), destination);
}

bool Utf16ArrayToString(const Utf16Array& source, String& destination)
{
    // Four bytes per unit always suffice, so the conversion cannot run out of room.
    constexpr uint32_t kBytesPerUnit = 4;
    if (source.size() > destination.max_size() / kBytesPerUnit)
    {
        destination.clear();
        return false;
    }
    destination.resize(static_cast<size_t>(source.size()) * kBytesPerUnit, '\0');
    const uint16_t* in = source.begin();
    auto* begin = reinterpret_cast<uint8_t*>(destination.data());
    uint8_t* out = begin;
    ConversionResult result = ConvertUtf16ToUtf8(in, source.end(), out, begin + destination.size());
    bool converted = result != ConversionResult::SourceIllegal;
    destination.resize(converted ? static_cast<size_t>(out - begin) : 0);
    return converted;
}
