/*
 * Checks conversion between UTF-8 and UTF-16 through the pointer-based converters and the array
 * and string wrappers. Two helpers turn the results into standard containers so they can be
 * compared directly. The directions are not symmetric: UTF-8 input is validated strictly and
 * characters above U+FFFF become U+FFFD, while UTF-16 input may hold surrogate pairs, which become
 * four bytes, and even unpaired surrogates.
 */
#include "core/text/UnicodeConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns whatever the array holds after the call, also on failure, so tests can check that a
// failed conversion leaves it empty.
std::vector<uint16_t> ToUtf16(const std::string& utf8, bool* ok = nullptr)
{
    Utf16Array array(MemoryCategory::Temporary);
    bool converted = Utf8ToUtf16Array(utf8.data(), static_cast<uint32_t>(utf8.size()), array);
    if (ok)
        *ok = converted;
    return std::vector<uint16_t>(array.begin(), array.end());
}

std::string ToUtf8(const std::vector<uint16_t>& utf16, ConversionResult* result = nullptr)
{
    // Four bytes per unit always suffice: a lone unit needs at most three, and a surrogate pair
    // four for its two units.
    std::string out(utf16.size() * 4, '\0');
    const uint16_t* in = utf16.data();
    auto* begin = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* write = begin;
    // The converter advances both pointers it is given, so the distance from begin to write is the
    // number of bytes produced.
    ConversionResult r = ConvertUtf16ToUtf8(in, in + utf16.size(), write, begin + out.size());
    if (result)
        *result = r;
    out.resize(write - begin);
    return out;
}

TEST(UnicodeConversion, CharactersOfEveryLengthRoundTrip)
{
    // Covers sequences of one, two and three bytes, up to the largest value a single unit can
    // hold.
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"; // A, é, €, U+FFFF
    bool ok = false;
    std::vector<uint16_t> units = ToUtf16(text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(units, (std::vector<uint16_t>{0x41, 0xE9, 0x20AC, 0xFFFF}));
    EXPECT_EQ(ToUtf8(units), text);
}

TEST(UnicodeConversion, LongMixedTextRoundTrips)
{
    std::string text;
    std::vector<uint16_t> expected;
    for (int i = 0; i < 40; ++i)
    {
        // Run lengths from 0 to 18 move the multi-byte characters to changing offsets among the
        // ASCII text.
        std::string run(static_cast<size_t>(i % 19), static_cast<char>('a' + i % 26));
        text += run + "\xC3\xA9" + "\xE2\x82\xAC" + "\xED\x9F\xBF";
        expected.insert(expected.end(), run.begin(), run.end());
        // U+D7FF is the last value before the surrogate range, so its lead byte 0xED must not be
        // refused outright.
        expected.insert(expected.end(), {0xE9, 0x20AC, 0xD7FF});
    }
    bool ok = false;
    EXPECT_EQ(ToUtf16(text, &ok), expected);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToUtf8(expected), text);
}

TEST(UnicodeConversion, CharactersBeyondTheBasicPlaneBecomeReplacementCharacters)
{
    bool ok = false;
    std::vector<uint16_t> units = ToUtf16("a\xF0\x9F\x98\x80z", &ok); // U+1F600
    EXPECT_TRUE(ok);
    // The four-byte sequence counts as a success but becomes one replacement character, so
    // converting back cannot restore it.
    EXPECT_EQ(units, (std::vector<uint16_t>{'a', 0xFFFD, 'z'}));
    EXPECT_EQ(ToUtf8(units), "a\xEF\xBF\xBDz");
}

TEST(UnicodeConversion, SurrogatesToUtf8)
{
    // The pair combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the next line covers the
    // highest code point, U+10FFFF.
    EXPECT_EQ(ToUtf8({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToUtf8({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF");
    // Unpaired surrogates are encoded on their own.
    EXPECT_EQ(ToUtf8({0xDC00, 'x'}), "\xED\xB0\x80x");
    // These bytes are refused as UTF-8 input, so text with an unpaired surrogate does not survive
    // a round trip.
    EXPECT_EQ(ToUtf8({'x', 0xD800}), "x\xED\xA0\x80");
}

TEST(UnicodeConversion, IllFormedUtf8FailsWithNothingConverted)
{
    const std::string cases[] = {
        "ab\xC0\x80",         // overlong NUL
        "\xC1\xBF",           // overlong lead
        "\x80",               // lone continuation byte
        "\xE0\x80\x80",       // overlong three-byte form
        "\xED\xA0\x80",       // encoded surrogate
        "\xF4\x90\x80\x80",   // above U+10FFFF
        "\xF5\x80\x80\x80",   // lead byte above F4
        "\xF8\x88\x80\x80\x80", // five-byte form
        "\xC3(",              // missing continuation
        "0123456789abcdefgh\xE0\x9F\xBF", // after a long ASCII run
        // Near the end a sequence may run past the input; it is still ill-formed when the bytes it has
        // could not begin a legal one, and the valid bytes after a bad lead byte are not swallowed.
        "ab\xFF\x7B\x48",      // no lead byte at all
        "ab\xF5\x80",          // lead byte above F4
        "ab\xE2\x41",          // an ASCII letter where a continuation byte belongs
        "ab\xE0\x80",          // overlong second byte
        "ab\xF0\x9F\x41",      // bad third byte
    };
    for (const std::string& text : cases)
    {
        std::vector<uint16_t> buffer(text.size() + 1, 0x1234);
        // Preset to a nonzero value to show that failure resets it, even when valid characters
        // such as \"ab\" came first.
        uint32_t count = 99;
        EXPECT_FALSE(Utf8ToUtf16Buffer(text.data(), static_cast<uint32_t>(text.size()), buffer.data(), count));
        EXPECT_EQ(count, 0u);
        bool ok = true;
        EXPECT_TRUE(ToUtf16(text, &ok).empty());
        EXPECT_FALSE(ok);
    }
}

TEST(UnicodeConversion, TruncatedFinalSequenceIsDroppedAndTheRestSucceeds)
{
    // Each tail could still become a legal character if more bytes followed, which separates it
    // from the ill-formed endings above. 0xF4 0x8F is the highest such start, since 0xF4 0x90
    // would pass U+10FFFF.
    for (const std::string& text : {std::string("ab\xE2\x82"), std::string("ab\xF0\x9F\x98"), std::string("ab\xC3"),
                                    std::string("ab\xF4\x8F")})
    {
        bool ok = false;
        EXPECT_EQ(ToUtf16(text, &ok), (std::vector<uint16_t>{'a', 'b'}));
        EXPECT_TRUE(ok);
    }
}

TEST(UnicodeConversion, EmptyInputGivesEmptyOutput)
{
    bool ok = false;
    EXPECT_TRUE(ToUtf16("", &ok).empty());
    EXPECT_TRUE(ok);
    uint32_t count = 7;
    // A null target is accepted when there is nothing to convert.
    EXPECT_TRUE(Utf8ToUtf16Buffer("", 0, nullptr, count));
    EXPECT_EQ(count, 0u);
    ConversionResult result = ConversionResult::SourceIllegal;
    EXPECT_EQ(ToUtf8({}, &result), "");
    EXPECT_EQ(result, ConversionResult::Ok);
}

TEST(UnicodeConversion, FullTargetsStopBeforeTheCharacterThatDoesNotFit)
{
    const uint16_t units[] = {'a', 0x20AC};
    // Three bytes would hold the euro sign alone, but 'a' takes the first and leaves two. The
    // converter then stops with both pointers after 'a' and writes no partial sequence, so a
    // caller can go on from there with a new target.
    uint8_t out[3] = {};
    const uint16_t* in = units;
    uint8_t* write = out;
    EXPECT_EQ(ConvertUtf16ToUtf8(in, units + 2, write, out + 3), ConversionResult::TargetExhausted);
    EXPECT_EQ(write - out, 1);
    EXPECT_EQ(in - units, 1);

    const uint8_t text[] = {'a', 'b', 'c'};
    uint16_t wide[2] = {};
    const uint8_t* source = text;
    uint16_t* target = wide;
    // The other direction stops the same way: two units are filled and the source is left at 'c'.
    EXPECT_EQ(ConvertUtf8ToUtf16(source, text + 3, target, wide + 2), ConversionResult::TargetExhausted);
    EXPECT_EQ(source - text, 2);
    EXPECT_EQ(target - wide, 2);
}

} // namespace

namespace {

TEST(UnicodeConversion, StringsAndArraysRoundTrip)
{
    String text("caf\xC3\xA9 \xE2\x82\xAC");
    Utf16Array units(MemoryCategory::Temporary);
    ASSERT_TRUE(StringToUtf16Array(text, units));
    EXPECT_EQ(std::vector<uint16_t>(units.begin(), units.end()),
              (std::vector<uint16_t>{'c', 'a', 'f', 0xE9, ' ', 0x20AC}));

    String back("previous contents that are replaced");
    ASSERT_TRUE(Utf16ArrayToString(units, back));
    EXPECT_EQ(std::string_view(back), std::string_view(text));
    // The terminator must follow the new, shorter text, not the end of the previous contents.
    EXPECT_EQ(back.c_str()[back.size()], '\0');

    Utf16Array empty(MemoryCategory::Temporary);
    // An empty array is a success and clears the string, which still held the earlier text.
    EXPECT_TRUE(Utf16ArrayToString(empty, back));
    EXPECT_TRUE(back.empty());

    String illegal("ok\xC0\x80");
    EXPECT_FALSE(StringToUtf16Array(illegal, units));
    // The array held six units from the first conversion; failure empties it, so stale text cannot
    // pass for a result.
    EXPECT_EQ(units.size(), 0u);
}

} // namespace
