/*
 * Checks the text helpers: comparison, number parsing and formatting, hex, splitting, replacing,
 * version numbers and the UTF-16 buffer class. Most tests walk a local table of cases and name the
 * failing input in the message. The tables pin down the edges that callers depend on, such as
 * saturation on overflow, truncation at fixed buffer sizes and what happens to empty input. The
 * buffer tests follow ownership, telling storage that the object must free from a view of memory
 * held elsewhere.
 */
#include "core/text/TextUtilities.h"

#include <gtest/gtest.h>
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Reduces a comparison result to -1, 0 or 1, so the tables need not state the exact difference.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(TextUtilities, ComparisonsFoldAsciiOnlyAndTreatBytesAsUnsigned)
{
    // The byte 0x80 must rank above 'a', which a signed char would reverse. 0xC4 and 0xE4 stay
    // different, since only ASCII letters fold. '[' (0x5B) ranks below 'a' even when folded, which
    // shows that letters are folded to lower case: against 'A' (0x41) it would rank above.
    struct Case
    {
        const char* a;
        const char* b;
        int exact;
        int folded;
    } cases[] = {
        {"abc", "abc", 0, 0},    {"ABC", "abd", -1, -1},  {"abc", "ab", 1, 1},     {"", "a", -1, -1},
        {"\x80", "a", 1, 1},     {"Abc", "aBC", -1, 0},   {"\xC4", "\xE4", -1, -1}, {"[", "a", -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sign(CompareCStrings(c.a, c.b)), c.exact) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(CompareCStringsIgnoreCase(c.a, c.b)), c.folded) << c.a << " vs " << c.b;
    }
    // The result is the difference of the first unequal bytes, 255 - 1 = 254, not merely a sign.
    EXPECT_EQ(CompareCStrings("\xff", "\x01"), 0xff - 1);
    // The limit of 11 ends the comparison just before the exclamation mark.
    EXPECT_EQ(CompareCStringsIgnoreCaseN("HELLO world", "hello WORLD!", 11), 0);
    EXPECT_LT(CompareCStringsIgnoreCaseN("abc", "abd", 3), 0);
    EXPECT_EQ(CompareCStringsIgnoreCaseN("abc", "abd", 2), 0);
    // A limit beyond the terminator is allowed; the comparison stops where both strings end.
    EXPECT_EQ(CompareCStringsIgnoreCaseN("ab", "ab", 10), 0);

    EXPECT_TRUE(StringStartsWith("prefix.rest", "prefix"));
    EXPECT_FALSE(StringStartsWith("pre", "prefix"));
    EXPECT_TRUE(StartsWithIgnoreCase("PREfix", "preFIX"));
    EXPECT_TRUE(EndsWith("file.txt", 8, ".txt", 4));
    // A suffix longer than the text has to be refused before any characters are compared.
    EXPECT_FALSE(EndsWith("txt", 3, ".txt", 4));
    EXPECT_TRUE(EndsWithIgnoreCase("FILE.TXT", 8, ".txt", 4));
    EXPECT_FALSE(EndsWithIgnoreCase("FILE.TXT", 8, ".tx_", 4));
}

TEST(TextUtilities, IsNumericTextAcceptsOneSignOneSeparatorAndNeedsADigit)
{
    // The scanned value counts the characters accepted before the first refused one: \"1.2.3\"
    // stops at its second point, after 3. Text that is accepted throughout can still fail for want
    // of a digit, as \"+\" does with 1 scanned. A comma serves as a separator just like a point.
    struct Case
    {
        const char* text;
        bool isNumber;
        uint32_t scanned;
    } cases[] = {
        {"-1,5", true, 4}, {"1.2.3", false, 3}, {"+", false, 1}, {"12a", false, 2}, {"", false, 0},
        {"+.5", true, 3},  {"1-", false, 1},    {"--1", false, 1}, {"007", true, 3}, {".", false, 1},
    };
    for (const Case& c : cases)
    {
        const NumericTextResult result = IsNumericText(c.text);
        EXPECT_EQ(result.isNumber, c.isNumber) << c.text;
        EXPECT_EQ(result.scanned, c.scanned) << c.text;
        EXPECT_EQ(IsNumericText(String(c.text)).isNumber, c.isNumber) << c.text;
    }
    // The String overload judges the full length, so an embedded NUL makes the text non-numeric
    // instead of ending it. The literal is split because \\02 would otherwise be read as a single
    // octal escape.
    EXPECT_FALSE(IsNumericText(String("1\0" "2", 3)).isNumber);
}

TEST(TextUtilities, ParsesDecimalsAndIntegers)
{
    // Exponents are not read: \"1e5\" gives 1 and uses one character. A count of 0 tells text
    // without a number from a real zero.
    struct Case
    {
        const char* text;
        float value;
        int used;
    } cases[] = {
        {"-2.5x", -2.5f, 4}, {"+3", 3.0f, 2}, {"12.", 12.0f, 3}, {".25", 0.25f, 3}, {"1e5", 1.0f, 1}, {"x", 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that the count is written even when nothing was parsed.
        int used = -1;
        EXPECT_FLOAT_EQ(ParseDecimalFloat(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_FLOAT_EQ(ParseDecimalFloat("7.75"), 7.75f);
    EXPECT_EQ(ParseInt64("-9000000000123"), -9000000000123LL);
    EXPECT_EQ(ParseInt64("  42abc"), 42);
    EXPECT_EQ(ParseInt32(" \t-17x"), -17);
    EXPECT_EQ(ParseInt32("+8"), 8);
    EXPECT_EQ(ParseInt32("abc"), 0);
    EXPECT_EQ(ParseInt32(""), 0);
    // Values out of range saturate at the nearest limit instead of wrapping.
    EXPECT_EQ(ParseInt32("99999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not be
    // an int expression.
    EXPECT_EQ(ParseInt32("-99999999999999999999999"), -2147483647 - 1);
}

TEST(TextUtilities, HexRoundTrip)
{
    const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xAB, 0xFF};
    // Exactly two characters per byte with no room for a terminator, so the result has to be read
    // by length.
    char text[10];
    EXPECT_EQ(HexEncode(bytes, 5, text), 5u);
    EXPECT_EQ(std::string(text, 10), "007f80abff");
    EXPECT_EQ(BytesToHexString(bytes, 5), "007f80abff");
    EXPECT_EQ(BytesToHexString(bytes, 0), "");

    uint8_t decoded[5] = {};
    // The count is in decoded bytes, not in hex digits, and digits of either case are accepted.
    HexDecode("007F80abFF", 5, decoded);
    EXPECT_EQ(std::memcmp(decoded, bytes, 5), 0);
}

TEST(TextUtilities, FormatByteSizeChoosesTheUnitAtHalfOfTheNext)
{
    // A unit takes over at half its size: 511 stays in bytes, while 512 becomes 0.5 KB. Just below
    // the next switch, 524287 / 1024 is about 511.999 and rounds to \"512.0 KB\". Negative sizes
    // share one fixed text.
    struct Case
    {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {511, "511 B"},           {512, "0.5 KB"},         {524287, "512.0 KB"},
        {524288, "0.5 MB"},   {536870911, "512.0 MB"},  {536870912, "0.5 GB"},   {-1, kNegativeByteSizeText},
        {INT64_MIN, kNegativeByteSizeText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string_view(FormatByteSize(c.bytes)), c.text) << c.bytes;
    EXPECT_EQ(std::strlen(kNegativeByteSizeText), 7u);
}

TEST(TextUtilities, FormattingCutsAtItsBuffer)
{
    EXPECT_EQ(FormatString("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(FormatString("%s", ""), "");
    const std::string longText(12000, 'w');
    const String cut = FormatString("%s", longText.c_str());
    // The result is cut at 10239 characters, without any error being reported.
    EXPECT_EQ(cut.size(), 10239u);
    EXPECT_EQ(std::string_view(cut), std::string_view(longText).substr(0, 10239));

    EXPECT_EQ(IntToString(-12), "-12");
    EXPECT_EQ(UIntToString(4294967295u), "4294967295");
    EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UInt64ToString(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(IntToHexString(255), "ff");
    EXPECT_EQ(TextAndIntToString("item", 3), "item3");
    EXPECT_EQ(IntPairToString(640, 480), "640, 480");
    EXPECT_EQ(DoubleToString(0.5), "0.500000");
    // This helper has a much lower limit: of the 301 characters wanted, 255 remain and the number
    // is lost.
    EXPECT_EQ(TextAndIntToString(std::string(300, 't').c_str(), 1).size(), 255u);

    char buffer[8];
    // Returns the length the full text would have had, as snprintf does, so a result not below the
    // buffer size means truncation. Here 7 characters and the terminator are stored.
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%s", "0123456789"), 10);
    EXPECT_STREQ(buffer, "0123456");
}

TEST(TextUtilities, BuildingStrings)
{
    EXPECT_EQ(ConcatCStrings("ab", "cd"), "abcd");
    EXPECT_EQ(AppendCString(String("ab"), "cd"), "abcd");
    // The separator appears only when both sides have text.
    EXPECT_EQ(JoinNonEmpty("a", ", ", "b"), "a, b");
    EXPECT_EQ(JoinNonEmpty("", ", ", "b"), "b");
    EXPECT_EQ(JoinNonEmpty("a", ", ", ""), "a");
    // The second argument is a set of characters, stripped at both ends only; the inner blank
    // stays.
    EXPECT_EQ(Trim(" \tab c\n ", " \t\n"), "ab c");
    EXPECT_EQ(Trim("   ", " "), "");
    EXPECT_EQ(Trim("abc", ""), "abc");

    // Replacement runs from left to right and never rescans inserted text: in \"aaa\" the first
    // \"aa\" becomes \"aaa\" and the remaining \"a\" is kept, giving \"aaaa\". Rescanning would
    // never finish when the replacement contains the pattern, as with \"ab\" and \"abab\". An
    // empty pattern changes nothing.
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "/", "a/b/c"},        {"aaaa", "aa", "b", "bb"},     {"aaa", "aa", "aaa", "aaaa"},
        {"xyz", "", "q", "xyz"},             {"one two", "two", "", "one "}, {"abab", "ab", "abab", "abababab"},
        {"none", "zz", "y", "none"},
    };
    for (const Case& c : cases)
    {
        String text(c.text);
        ReplaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(TextUtilities, SplitStringKeepsTheRestOnceTheLimitIsReached)
{
    // Empty pieces are dropped, but the last permitted piece takes the rest unchanged. With a
    // limit of 2, \"a,,b,c\" gives \"a\" and, after one comma is consumed, \",b,c\". Separators
    // before a piece are skipped, so \",,a,b,\" gives \"a\" and \"b,\". An empty rest adds no
    // piece, and a limit of zero or less means no limit.
    struct Case
    {
        const char* text;
        int maxParts;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b,c", 2, {"a", ",b,c"}},  {"a,,b,c", 0, {"a", "b", "c"}}, {"a,,b,c", -3, {"a", "b", "c"}},
        {"a,,b,c", 1, {"a,,b,c"}},     {"a,,b,c", 3, {"a", "b", "c"}}, {",,a,b,", 2, {"a", "b,"}},
        {"a,", 2, {"a"}},              {"", 0, {}},                    {",,,", 0, {}},
        {"a,b", 5, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        StringArray output;
        // Pieces are appended, so entries already in the array must survive.
        output.emplace_back("kept");
        SplitString(c.text, ',', output, c.maxParts);
        ASSERT_EQ(output.size(), c.pieces.size() + 1) << c.text << " max " << c.maxParts;
        EXPECT_EQ(output[0], "kept");
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(std::string_view(output[i + 1]), c.pieces[i]) << c.text << " max " << c.maxParts;
    }
}

TEST(TextUtilities, ParseVersionStringReadsWhatItCanAndLogsWhereItStops)
{
    // The expected fields are major, minor, patch, releaseType and build. When the text ends
    // before a release letter, releaseType is 2. The letters used here give A 0, b 1, F 2, p 3 and
    // x 4. Unexpected text leaves the fields read so far and logs a message: \"3.x\" keeps 3 and
    // has releaseType 0. A number too large saturates without a message.
    struct Case
    {
        const char* text;
        VersionNumber expected;
        bool logged;
    } cases[] = {
        {"3.2.1p4", {3, 2, 1, 3, 4}, false},  {"3.2", {3, 2, 0, 2, 0}, false},
        {"3.2.1x7", {3, 2, 1, 4, 0}, false},  {"3.2.1", {3, 2, 1, 2, 0}, false},
        {"5.6.7A12", {5, 6, 7, 0, 12}, false}, {"1.0.0b", {1, 0, 0, 1, 0}, false},
        {"10.4.2F3", {10, 4, 2, 2, 3}, false}, {"", {0, 0, 0, 2, 0}, false},
        {"3.x", {3, 0, 0, 0, 0}, true},        {"3-2", {3, 0, 0, 0, 0}, true},
        {"3.2.1q5", {3, 2, 1, 0, 0}, true},    {"3.2.1pz", {3, 2, 1, 3, 0}, true},
        {"99999999999.1", {INT32_MAX, 1, 0, 2, 0}, false},
    };
    for (const Case& c : cases)
    {
        // Has to exist before the parse so that its message is captured.
        LogCapture log;
        const VersionNumber v = ParseVersionString(c.text);
        std::string output;
        for (const LogCapture::Record& record : LogCapture::Records())
            output += record.message;
        EXPECT_EQ(v.major, c.expected.major) << c.text;
        EXPECT_EQ(v.minor, c.expected.minor) << c.text;
        EXPECT_EQ(v.patch, c.expected.patch) << c.text;
        EXPECT_EQ(v.releaseType, c.expected.releaseType) << c.text;
        EXPECT_EQ(v.build, c.expected.build) << c.text;
        // Searching for an empty string succeeds even in empty output, so the second condition is
        // needed for the empty version text.
        EXPECT_EQ(output.find(c.text) != std::string::npos && !output.empty(), c.logged) << c.text << output;
    }
}

TEST(TextUtilities, VersionLessComparesFieldsInOrder)
{
    // The first differing field decides: releaseType 1 against 2 outweighs build 9 against 0.
    EXPECT_TRUE(VersionLess({3, 2, 0, 1, 9}, {3, 2, 0, 2, 0}));
    EXPECT_FALSE(VersionLess({3, 2, 0, 2, 0}, {3, 2, 0, 1, 9}));
    EXPECT_FALSE(VersionLess({3, 2, 0, 2, 0}, {3, 2, 0, 2, 0}));
    EXPECT_TRUE(VersionLess({2, 9, 9, 4, 99}, {3, 0, 0, 0, 0}));
    // Fields compare as signed numbers, so -1 comes before 0.
    EXPECT_TRUE(VersionLess({-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}));
}

TEST(TextUtilities, WideStringBufferOwnsViewsAndCopies)
{
    // Empty text allocates nothing: the pointer is null and there is nothing to free.
    const WideStringBuffer empty("", MemoryCategory::String);
    EXPECT_EQ(empty.Units(), nullptr);
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_FALSE(empty.Owns());

    WideStringBuffer text("h\xC3\xA9!", MemoryCategory::Temporary);
    ASSERT_TRUE(text.Owns());
    EXPECT_EQ(text.Category(), MemoryCategory::Temporary);
    // Four UTF-8 bytes give three units, since the two-byte sequence becomes the single unit 0xE9.
    ASSERT_EQ(text.Length(), 3);
    EXPECT_EQ(text.Units()[0], u'h');
    EXPECT_EQ(text.Units()[1], 0xE9);
    EXPECT_EQ(text.Units()[2], u'!');

    const WideStringBuffer copy(text, MemoryCategory::String);
    EXPECT_TRUE(copy.Owns());
    // A copy has its own storage, so either object can be destroyed without affecting the other.
    EXPECT_NE(copy.Units(), text.Units());
    EXPECT_EQ(std::memcmp(copy.Units(), text.Units(), 6), 0);
    const WideStringBuffer& self = text;
    text = self; // must keep its characters
    ASSERT_EQ(text.Length(), 3);
    EXPECT_EQ(text.Units()[1], 0xE9);
    // Assigning an empty buffer leaves no owned storage behind.
    text = empty;
    EXPECT_EQ(text.Length(), 0);
    EXPECT_FALSE(text.Owns());

    // A counted block: two header words, the count, then the units.
    alignas(4) unsigned char block[12 + 4 * 2] = {};
    const uint32_t count = 4;
    std::memcpy(block + 8, &count, 4);
    const uint16_t units[4] = {u'v', u'i', u'e', u'w'};
    std::memcpy(block + 12, units, sizeof(units));
    // The view points into the block at offset 12 and copies nothing, so the block must outlive
    // it.
    const WideStringBuffer view = WideStringBuffer::ViewOfCountedBlock(block);
    EXPECT_FALSE(view.Owns());
    EXPECT_EQ(view.Length(), 4);
    EXPECT_EQ(static_cast<const void*>(view.Units()), block + 12);
    EXPECT_EQ(WideStringBuffer::ViewOfCountedBlock(nullptr).Length(), 0);
    std::memset(block + 8, 0, 4);
    // A count of zero yields a null pointer, not one to the end of the header.
    EXPECT_EQ(WideStringBuffer::ViewOfCountedBlock(block).Units(), nullptr);
}

TEST(TextUtilities, WideStringBufferOfIllFormedTextIsAnEmptyOwnedTextAndReleasesOnce)
{
    // A lone continuation byte, a truncated sequence, an encoded surrogate:
    // not empty text, so owned storage of the length the conversion gave.
    for (const char* text : {"\x80", "\xC3", "\xED\xA0\x80"})
    {
        const WideStringBuffer bad(text, MemoryCategory::String);
        EXPECT_EQ(bad.Length(), 0) << text;
        // A null pointer therefore does not tell whether the length is zero; here the storage
        // exists although no unit was converted.
        EXPECT_NE(bad.Units(), nullptr) << text;
        EXPECT_TRUE(bad.Owns()) << text;
        // A copy of it has nothing to copy.
        const WideStringBuffer copy(bad, MemoryCategory::String);
        EXPECT_EQ(copy.Units(), nullptr) << text;
    }
    WideStringBuffer text("abc", MemoryCategory::Temporary);
    text.Release();
    EXPECT_EQ(text.Units(), nullptr);
    EXPECT_FALSE(text.Owns());
    text.Release();   // nothing left to free
    const uint16_t units[] = {u'a', u'b'};
    const WideStringBuffer view = WideStringBuffer::View(units, 2);
    EXPECT_EQ(view.Units(), units);
    EXPECT_FALSE(view.Owns());
    // A view of zero units drops the pointer it was given.
    EXPECT_EQ(WideStringBuffer::View(units, 0).Units(), nullptr);
}

} // namespace

TEST(TextUtilities, StringToIntegerReadsTheDecimalPrefix)
{
    // Leading blanks and one sign are accepted, but a blank after the sign ends the number, so \"-
    // 4\" gives 0. Out-of-range values saturate at the 32-bit limits, and null reads as 0.
    struct Case
    {
        const char* text;
        int32_t value;
    } cases[] = {{"12", 12},        {"  -7x", -7},         {"+3", 3},           {"px", 0},
                 {"", 0},           {"- 4", 0},            {"99999999999", INT32_MAX},
                 {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}, {"\t42", 42}};
    for (const Case& c : cases)
        EXPECT_EQ(StringToInteger(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(StringToInteger(nullptr), 0);
}
