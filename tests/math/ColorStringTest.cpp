/*
 * Runs a table of strings through ParseColorString and compares both the returned flag and the
 * colour written. Strings that fail, a null pointer included, must still leave opaque white in the
 * output.
 */
#include "math/ColorString.h"

#include <gtest/gtest.h>

namespace
{

TEST(ColorString, HexFormsAndNames)
{
    const PackedColor white(255, 255, 255, 255);
    const struct
    {
        const char* text;
        bool parsed;
        PackedColor color;
    } cases[] = {
        {"#F00", true, {255, 0, 0, 255}},
        {"#ff0000", true, {255, 0, 0, 255}},
        {"#ff000080", true, {255, 0, 0, 128}},
        {"#f008", true, {255, 0, 0, 136}},
        {"#1a8", true, {0x11, 0xaa, 0x88, 255}},
        {"#12345", false, white},
        {"#1234567890a", false, white},
        {"#ff00zz", false, white},
        {"#ff 000", false, white},
        {"#", false, white},
        {"", false, white},
        {"red", true, {255, 0, 0, 255}},
        {"ReD", true, {255, 0, 0, 255}},
        {"BLACK", true, {0, 0, 0, 255}},
        {"yellow", true, {255, 255, 0, 255}},
        {"redd", false, white},
        {"blue ", false, white},
    };
    for (const auto& c : cases)
    {
        // Starts from a colour that no row expects, so a parse that leaves the output untouched
        // fails in the true and the false rows alike.
        PackedColor color(1, 2, 3, 4);
        EXPECT_EQ(ParseColorString(c.text, color), c.parsed) << c.text;
        EXPECT_EQ(color, c.color) << c.text;
    }
    PackedColor color(1, 2, 3, 4);
    EXPECT_FALSE(ParseColorString(nullptr, color));
    EXPECT_EQ(color, white);
}

} // namespace
