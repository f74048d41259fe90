// The caret blink read from a desktop settings block as the settings manager
// publishes it: integers, strings and colours in either byte order, the blink
// switch, and blocks cut short.

#include "XSettingsBlock.h"

#include "platform/window/DesktopSettings.h"
#include "platform/windows/SystemServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Block = XSettingsBlock;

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
