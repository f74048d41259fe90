/*
 * Turns text into an 8-bit colour by one of two routes, chosen by the first character: a search
 * through a table of names, or hex digits. The short and long hex forms are first brought to the
 * same layout of two digits per channel, so one decoding step serves both. The output is
 * overwritten after the checks have passed, which is how a failure leaves the default in place.
 */
#include "math/ColorString.h"

#include "core/text/TextUtilities.h"

#include <cstring>

namespace
{

struct NamedColor
{
    const char* name;
    PackedColor color;
};

// The names of the rich-text and script colour strings, with the values the
// web gives them.
constexpr NamedColor kColorNames[] = {
    {"aqua", {0, 255, 255, 255}},      {"black", {0, 0, 0, 255}},          {"blue", {0, 0, 255, 255}},
    {"brown", {165, 42, 42, 255}},     {"cyan", {0, 255, 255, 255}},       {"darkblue", {0, 0, 139, 255}},
    {"fuchsia", {255, 0, 255, 255}},   {"green", {0, 128, 0, 255}},        {"grey", {128, 128, 128, 255}},
    {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},       {"magenta", {255, 0, 255, 255}},
    {"maroon", {128, 0, 0, 255}},      {"navy", {0, 0, 128, 255}},         {"olive", {128, 128, 0, 255}},
    {"orange", {255, 165, 0, 255}},    {"purple", {128, 0, 128, 255}},     {"red", {255, 0, 0, 255}},
    {"silver", {192, 192, 192, 255}},  {"teal", {0, 128, 128, 255}},       {"white", {255, 255, 255, 255}},
    {"yellow", {255, 255, 0, 255}},
};
// Catches an entry added or dropped by accident; change the number together with the table.
static_assert(sizeof(kColorNames) / sizeof(kColorNames[0]) == 22);

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool ParseColorString(const char* text, PackedColor& color)
{
    color = PackedColor(255, 255, 255, 255);
    if (!text)
        return false;
    if (text[0] != '#')
    {
        for (const NamedColor& named : kColorNames)
        {
            if (CompareCStringsIgnoreCase(text, named.name) == 0)
            {
                color = named.color;
                return true;
            }
        }
        return false;
    }

    const size_t length = std::strlen(text);
    // Nine characters are the longest form, and its eight digits just fill the digits buffer.
    if (length > 9)
        return false;
    // Every digit is checked before decoding; a lone # passes this loop and is turned down by its
    // length below.
    for (size_t i = 1; i < length; ++i)
        if (!IsHexDigit(text[i]))
            return false;
    char digits[8];
    size_t pairs;
    if (length == 7 || length == 9)
    {
        pairs = (length - 1) / 2;
        std::memcpy(digits, text + 1, length - 1);
    }
    else if (length == 4 || length == 5)
    {
        // Here each digit stands for a whole channel: #f80 has length 4, gives 3 pairs and becomes
        // ff8800.
        pairs = length - 1;
        for (size_t i = 0; i < pairs; ++i)
            digits[2 * i] = digits[2 * i + 1] = text[1 + i];
    }
    else
        return false;
    uint8_t bytes[4];
    HexDecode(digits, pairs, bytes);
    color.r = bytes[0];
    color.g = bytes[1];
    color.b = bytes[2];
    // With three pairs bytes[3] has not been set, so alpha keeps the 255 from the start.
    if (pairs == 4)
        color.a = bytes[3];
    return true;
}
