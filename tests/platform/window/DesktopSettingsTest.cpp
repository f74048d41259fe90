// The caret blink read from a desktop settings block as the settings manager
// publishes it: integers, strings and colours in either byte order, the blink
// switch, and blocks cut short.

#include "platform/window/DesktopSettings.h"
#include "platform/windows/SystemServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Block
{
    explicit Block(bool mostSignificantFirst = false) : bigEndian(mostSignificantFirst) {}

    bool bigEndian;
    std::vector<uint8_t> bytes;
    uint32_t count = 0;

    void Card32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    void Card16(uint16_t v)
    {
        bytes.push_back(uint8_t(bigEndian ? v >> 8 : v));
        bytes.push_back(uint8_t(bigEndian ? v : v >> 8));
    }
    void Padded(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void Head(uint8_t type, const std::string& name)
    {
        bytes.push_back(type);
        bytes.push_back(0);
        Card16(uint16_t(name.size()));
        Padded(name);
        Card32(7); // last change
        ++count;
    }
    Block& Integer(const std::string& name, uint32_t value)
    {
        Head(0, name);
        Card32(value);
        return *this;
    }
    Block& Text(const std::string& name, const std::string& value)
    {
        Head(1, name);
        Card32(uint32_t(value.size()));
        Padded(value);
        return *this;
    }
    Block& Colour(const std::string& name)
    {
        Head(2, name);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(0xAB);
        return *this;
    }
    std::vector<uint8_t> Bytes() const
    {
        Block head(bigEndian);
        head.bytes = {uint8_t(bigEndian ? 1 : 0), 0, 0, 0};
        head.Card32(3); // serial
        head.Card32(count);
        head.bytes.insert(head.bytes.end(), bytes.begin(), bytes.end());
        return head.bytes;
    }
};

TEST(DesktopSettingsTest, TheCaretBlinkComesFromTheSettingsBlock)
{
    struct Case
    {
        const char* what;
        Block block;
        bool found;
        uint32_t milliseconds;
    };
    Block little;
    little.Text("Net/ThemeName", "Adwaita").Colour("Gtk/Colour").Integer("Net/CursorBlinkTime", 1000);
    Block big(true);
    big.Integer("Net/DoubleClickTime", 400).Integer("Net/CursorBlinkTime", 900);
    Block off;
    off.Integer("Net/CursorBlinkTime", 1000).Integer("Net/CursorBlink", 0);
    Block none;
    none.Integer("Net/DoubleClickTime", 400);
    const Case cases[] = {
        {"least significant byte first, after a string and a colour", little, true, 1000},
        {"most significant byte first", big, true, 900},
        {"blinking switched off", off, true, kCaretDoesNotBlink},
        {"no blink setting", none, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = c.block.Bytes();
        uint32_t milliseconds = 0;
        EXPECT_EQ(ReadCaretBlinkFromXSettings(bytes.data(), bytes.size(), milliseconds), c.found);
        if (c.found)
        {
            EXPECT_EQ(milliseconds, c.milliseconds);
        }
    }
}

TEST(DesktopSettingsTest, ABlockCutShortReadsOnlyItsWholeSettings)
{
    Block block;
    block.Integer("Net/CursorBlinkTime", 1200).Text("Net/ThemeName", "Adwaita").Integer("Net/CursorBlink", 0);
    const std::vector<uint8_t> bytes = block.Bytes();
    uint32_t milliseconds = 0;
    // Cut inside the last setting: the time before it stands, the switch is never read.
    for (size_t cut : {bytes.size() - 3, bytes.size() - 20})
    {
        milliseconds = 0;
        EXPECT_TRUE(ReadCaretBlinkFromXSettings(bytes.data(), cut, milliseconds)) << cut;
        EXPECT_EQ(milliseconds, 1200u) << cut;
    }
    EXPECT_FALSE(ReadCaretBlinkFromXSettings(bytes.data(), 11, milliseconds));
    EXPECT_FALSE(ReadCaretBlinkFromXSettings(nullptr, 0, milliseconds));
}

} // namespace
