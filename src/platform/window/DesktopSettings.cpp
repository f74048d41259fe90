/*
 * Walks a settings block record by record to learn how fast the caret blinks, or that it does not.
 * A bounds-checked reader takes numbers in the byte order that the first byte names; a record that
 * does not fit ends the walk, and what was found before it still counts.
 */
#include "platform/window/DesktopSettings.h"

#include "platform/windows/SystemServices.h"

#include <cstring>
#include <string_view>

namespace
{

constexpr uint8_t kSettingInteger = 0;
constexpr uint8_t kSettingString = 1;
constexpr uint8_t kSettingColour = 2;
constexpr uint8_t kMostSignificantFirst = 1;

size_t Padded(size_t length)
{
    // Fields are padded to four bytes: 5 becomes 8, while 8 stays 8.
    return (length + 3) & ~size_t(3);
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    bool bigEndian;
    size_t at = 0;

    // Subtracting from size, not adding to at, keeps a huge count from wrapping round.
    bool Has(size_t count) const { return count <= size && at <= size - count; }
    uint32_t Card32(size_t offset) const
    {
        // No bounds check here: the caller has asked for the bytes first.
        const uint8_t* p = data + offset;
        return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                         : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    uint16_t Card16(size_t offset) const
    {
        const uint8_t* p = data + offset;
        return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
    }
};

} // namespace

bool ReadCaretBlinkFromXSettings(const uint8_t* data, size_t size, uint32_t& milliseconds)
{
    if (data == nullptr || size < 12)
        return false;
    Reader r{data, size, data[0] == kMostSignificantFirst};
    const uint32_t count = r.Card32(8);
    r.at = 12;
    bool haveTime = false, blinks = true;
    uint32_t time = 0;
    // The count comes from the block itself, so the checks inside, not the count, keep the loop
    // within the data.
    for (uint32_t i = 0; i < count; ++i)
    {
        // type, pad, name length, name (padded), last-change serial
        if (!r.Has(4))
            break;
        const uint8_t type = data[r.at];
        const size_t nameLength = r.Card16(r.at + 2);
        r.at += 4;
        if (!r.Has(Padded(nameLength) + 4))
            break;
        const std::string_view name(reinterpret_cast<const char*>(data + r.at), nameLength);
        r.at += Padded(nameLength) + 4;
        if (type == kSettingInteger)
        {
            if (!r.Has(4))
                break;
            const uint32_t value = r.Card32(r.at);
            r.at += 4;
            if (name == "Net/CursorBlinkTime")
            {
                time = value;
                haveTime = true;
            }
            else if (name == "Net/CursorBlink")
                blinks = value != 0;
        }
        else if (type == kSettingString)
        {
            if (!r.Has(4))
                break;
            const size_t length = r.Card32(r.at);
            r.at += 4;
            if (!r.Has(Padded(length)))
                break;
            r.at += Padded(length);
        }
        else if (type == kSettingColour)
        {
            if (!r.Has(8))
                break;
            r.at += 8;
        }
        else
            break;
    }
    // No-blink wins over a time, whichever stood first in the block.
    if (!blinks)
    {
        milliseconds = kCaretDoesNotBlink;
        return true;
    }
    if (!haveTime)
        return false;
    milliseconds = time;
    return true;
}
