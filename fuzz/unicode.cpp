// UTF-8 and UTF-16 conversions: the core converters with output buffers of any
// size, the array and string forms, and the platform's multibyte calls (sizing
// query, then the conversion into exactly that room).
#include "FuzzSupport.h"

#include "core/text/UnicodeConversion.h"
#include "platform/windows/TextConversion.h"

#include <climits>
#include <cstring>

namespace
{

// Well-formed UTF-8 of Basic Multilingual Plane characters only, surrogates excluded.
bool IsPlainBmpUtf8(const uint8_t* text, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // Leads 0xC0 and 0xC1 could only start overlong forms, and 0xF0 upwards starts characters
        // outside the plane, so they get length 0 and fail, as does a stray continuation byte.
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
        if (length == 0 || i + length > size)
            return false;
        // The lead keeps its low five or four bits and each continuation byte adds six: E2 82 AC
        // goes 0x02, 0x82, 0x20AC.
        uint32_t code = lead & (length == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < length; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        // A three-byte form below 0x800 is overlong, such as E0 80 80. Two-byte forms need no such
        // test, because lead 0xC2 already gives at least 0x80.
        if ((length == 3 && code < 0x800) || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// No conversion may drop or invent a character below 0x80: such a byte is never
// part of a longer sequence, whatever the replacement rules for bad ones are.
size_t CountAscii(const uint8_t* text, size_t size)
{
    size_t count = 0;
    for (size_t i = 0; i < size; ++i)
        count += text[i] < 0x80;
    return count;
}
// Surrogate units are 0xD800 or above, so this count can be compared directly with the byte count
// of the UTF-8 form.
size_t CountAscii(const uint16_t* units, size_t size)
{
    size_t count = 0;
    for (size_t i = 0; i < size; ++i)
        count += units[i] < 0x80;
    return count;
}

// Runs both converters against a limit of room elements and checks that the source and target
// pointers they advance stay within their ranges. The vectors hold one element more than the
// limit, so data() points at real storage even when room is 0.
void ConvertWithRoom(const uint8_t* data, size_t size, size_t room)
{
    std::vector<uint16_t> units(room + 1);
    const uint8_t* source = data;
    uint16_t* target = units.data();
    ConvertUtf8ToUtf16(source, data + size, target, units.data() + room);
    FUZZ_CHECK(source >= data && source <= data + size);
    FUZZ_CHECK(target >= units.data() && target <= units.data() + room);

    // Copying gives aligned units whatever the alignment of data; an odd last byte is left out, so
    // 5 bytes make 2 units.
    std::vector<uint16_t> wide(size / 2);
    if (size >= 2)
        std::memcpy(wide.data(), data, wide.size() * 2);
    std::vector<uint8_t> bytes(room + 1);
    const uint16_t* wideSource = wide.data();
    uint8_t* byteTarget = bytes.data();
    ConvertUtf16ToUtf8(wideSource, wide.data() + wide.size(), byteTarget, bytes.data() + room);
    FUZZ_CHECK(wideSource >= wide.data() && wideSource <= wide.data() + wide.size());
    FUZZ_CHECK(byteTarget >= bytes.data() && byteTarget <= bytes.data() + room);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // Exactly 65536 bytes still pass. The cap also keeps the later casts to int and the size * 3
    // room small.
    if (size > 1 << 16)
        return 0;
    // The first byte chooses the room of the bounded conversions.
    const size_t room = size ? data[0] % 32 : 0;
    ConvertWithRoom(data, size, room);
    // Three elements per input byte is ample both ways: UTF-8 gives at most one unit per byte, and
    // a UTF-16 unit needs at most three bytes.
    ConvertWithRoom(data, size, size * 3);

    const char* text = reinterpret_cast<const char*>(data);
    Utf16Array units(MemoryCategory::Temporary);
    const bool converted = Utf8ToUtf16Array(text, uint32_t(size), units);
    // Even a four-byte sequence makes only two units, so the array can't outgrow the input.
    FUZZ_CHECK(units.size() <= size);
    if (converted)
        FUZZ_CHECK(CountAscii(units.data(), units.size()) == CountAscii(data, size));
    String back;
    const bool convertedBack = Utf16ArrayToString(units, back);
    // Only this input must come back byte for byte; anything else may be refused or have
    // characters replaced.
    if (IsPlainBmpUtf8(data, size))
    {
        FUZZ_CHECK(converted && convertedBack);
        FUZZ_CHECK(back.size() == size && std::memcmp(back.data(), data, size) == 0);
    }

    const int needed = SystemMultiByteToWide(kCodePageUtf8, text, int(size), nullptr, 0);
    FUZZ_CHECK(needed >= 0);
    // With a result of 0 there is nothing to convert, and the second call would get no room.
    if (needed > 0)
    {
        std::vector<uint16_t> wide(static_cast<size_t>(needed));
        FUZZ_CHECK(SystemMultiByteToWide(kCodePageUtf8, text, int(size), wide.data(), needed) == needed);
        FUZZ_CHECK(CountAscii(wide.data(), wide.size()) == CountAscii(data, size));
        const int bytes = SystemWideToMultiByte(kCodePageUtf8, wide.data(), needed, nullptr, 0);
        FUZZ_CHECK(bytes > 0);
        std::vector<char> narrow(static_cast<size_t>(bytes));
        FUZZ_CHECK(SystemWideToMultiByte(kCodePageUtf8, wide.data(), needed, narrow.data(), bytes) == bytes);
        if (IsPlainBmpUtf8(data, size))
            FUZZ_CHECK(size_t(bytes) == size && std::memcmp(narrow.data(), data, size) == 0);
    }
    // Unlike the units converted above, these are raw input and may hold unpaired surrogates; the
    // sizing query and the conversion must still agree on the length.
    std::vector<uint16_t> wideInput(size / 2);
    if (size >= 2)
        std::memcpy(wideInput.data(), data, wideInput.size() * 2);
    const int narrowNeeded = SystemWideToMultiByte(kCodePageUtf8, wideInput.data(), int(wideInput.size()), nullptr, 0);
    FUZZ_CHECK(narrowNeeded >= 0);
    if (narrowNeeded > 0)
    {
        std::vector<char> narrow(static_cast<size_t>(narrowNeeded));
        FUZZ_CHECK(SystemWideToMultiByte(kCodePageUtf8, wideInput.data(), int(wideInput.size()), narrow.data(),
                                         narrowNeeded) == narrowNeeded);
    }
    return 0;
}
