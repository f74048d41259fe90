/*
 * Exercises a string that keeps its text in one of three places: inside the object, in an owned
 * heap block, or in borrowed outside memory. The tests move strings between these states and check
 * the text, the capacity and the terminator after the changes. Many cases pass a string's own
 * characters back to it, where the source could be overwritten or freed before it is read. The
 * memory category is followed separately through copying, assignment and concatenation.
 */
#include "core/containers/LabeledString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Built from the stored size rather than the terminator, so a wrong size shows up in the
// comparison.
std::string Text(const LabeledString& s)
{
    return std::string(s.Data(), s.Size());
}

// The strlen check also fails if a zero byte sits inside the text, which the first check alone
// would miss.
void ExpectTerminated(const LabeledString& s)
{
    EXPECT_EQ(s.CStr()[s.Size()], '\0');
    EXPECT_EQ(std::strlen(s.CStr()), s.Size());
}

TEST(LabeledString, FifteenCharactersStayInlineSixteenTakeAnExactBlock)
{
    LabeledString s;
    EXPECT_EQ(s.Category(), MemoryCategory::String);
    s.Assign("abcdefghijklmno", 15);
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 15u);
    s.Assign("abcdefghijklmnop", 16);
    EXPECT_FALSE(s.IsInline());
    EXPECT_FALSE(s.IsBorrowed());
    EXPECT_EQ(s.Capacity(), 16u) << "a block of capacity + 1 = 17 bytes";
    EXPECT_EQ(Text(s), "abcdefghijklmnop");
    ExpectTerminated(s);
    // Shrinking below 16 characters does not move the text back inline; only the size changes.
    s.Assign("short", 5);
    EXPECT_EQ(s.Capacity(), 16u) << "a text that fits reuses the block";
    EXPECT_EQ(Text(s), "short");
}

TEST(LabeledString, AssigningItsOwnCharactersKeepsExactlyThose)
{
    // The first text fits inline and the second needs a heap block, so both kinds of self-overlap
    // are covered.
    for (const char* text : {"0123456789", "0123456789abcdefghij"})
    {
        LabeledString s(text);
        uint32_t size = s.Size();
        s.Assign(s.CStr() + size - 5, 5);
        EXPECT_EQ(Text(s), std::string(text + size - 5)) << text;
        ExpectTerminated(s);

        LabeledString t(text);
        // From offset 2 of the ten-character text only 8 characters remain, so a length of 1000
        // becomes 8.
        t.Assign(t.CStr() + 2, 1000);
        EXPECT_EQ(Text(t), std::string(text + 2)) << "the length is clipped to the string's end";
    }
}

TEST(LabeledString, BorrowedTextIsSharedUntilChangedAndNeverWritten)
{
    // A writable array rather than a literal, so a stray write would show up as changed text
    // instead of possibly crashing.
    char borrowed[] = "01234567890123456789";
    const std::string original = borrowed;
    LabeledString s;
    s.AssignExternal(borrowed, 20);
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ(s.Data(), borrowed);

    LabeledString copy(s);
    EXPECT_TRUE(copy.IsBorrowed()) << "copying a borrowed string is a pointer copy";
    EXPECT_EQ(copy.Data(), borrowed);

    // Asking for writable access is what ends the borrowing: s gets its own 20-character block
    // while copy keeps pointing at the array.
    char* writable = s.MutableData();
    EXPECT_NE(writable, borrowed);
    EXPECT_FALSE(s.IsBorrowed());
    EXPECT_EQ(s.Capacity(), 20u);
    writable[0] = 'X';
    EXPECT_EQ(Text(s), "X1234567890123456789");
    EXPECT_EQ(std::string(borrowed), original);
    EXPECT_EQ(copy.Data(), borrowed);
}

// Operations that the plain algorithm would run in place on the borrowed text.
TEST(LabeledString, ChangingBorrowedTextCopiesItFirst)
{
    char borrowed[] = "01234567890123456789";
    const std::string original = borrowed;
    struct Case
    {
        const char* name;
        void (*change)(LabeledString&);
        const char* expected;
    };
    // Each change gets a freshly borrowed string. In "replace with own text" the first ten
    // characters give way to characters 10 to 12, "012", followed by the untouched last ten.
    const Case cases[] = {
        {"assign own tail", [](LabeledString& s) { s.Assign(s.Data() + 15, 5); }, "56789"},
        {"assign own head", [](LabeledString& s) { s.Assign(s.Data(), 18); }, "012345678901234567"},
        {"replace shrinking", [](LabeledString& s) { s.Replace(0, 4, "ab", 2); }, "ab4567890123456789"},
        {"replace with own text", [](LabeledString& s) { s.Replace(0, 10, s.Data() + 10, 3); },
         "0120123456789"},
        {"resize shorter", [](LabeledString& s) { s.Resize(3); }, "012"},
        {"resize to empty", [](LabeledString& s) { s.Resize(0); }, ""},
        {"resize longer", [](LabeledString& s) { s.Resize(22, '!'); }, "01234567890123456789!!"},
    };
    for (const Case& c : cases)
    {
        LabeledString s;
        s.AssignExternal(borrowed, 20);
        c.change(s);
        // Even a change that only shortens the text must stop borrowing, because its new
        // terminator would otherwise be written into the caller's array.
        EXPECT_FALSE(s.IsBorrowed()) << c.name;
        EXPECT_EQ(Text(s), c.expected) << c.name;
        ExpectTerminated(s);
        EXPECT_EQ(std::string(borrowed), original) << c.name;
    }
}

TEST(LabeledString, ReserveMovesBetweenInlineAndOwned)
{
    LabeledString s;
    s.Assign("12345678", 8);
    s.Reserve(40);
    EXPECT_EQ(s.Capacity(), 40u);
    EXPECT_FALSE(s.IsInline());
    // Reserving less than the current capacity is a request to shrink here, not a no-op.
    s.Reserve(10);
    EXPECT_TRUE(s.IsInline()) << "an owned 8-character string reserved to 10 moves inline";
    EXPECT_EQ(Text(s), "12345678");
    ExpectTerminated(s);

    const char* text = "a borrowed text";
    LabeledString b;
    b.AssignExternal(text, 15);
    // Fifteen characters just fit inline, so a borrowed string can become independent without a
    // heap block.
    b.Reserve(15);
    EXPECT_TRUE(b.IsInline());
    EXPECT_EQ(Text(b), text);
}

TEST(LabeledString, ReplaceGrowsShrinksAndTakesSourcesFromItself)
{
    LabeledString s("hello world");
    // The tail starts at 11 and the result has 6 + 15 = 21 characters, too many for inline
    // storage.
    s.Replace(6, 5, "there, everyone", 15);
    EXPECT_EQ(Text(s), "hello there, everyone");
    EXPECT_GE(s.Capacity(), 22u);
    s.Replace(5, 16, "", 0);
    EXPECT_EQ(Text(s), "hello");
    ExpectTerminated(s);

    // The source moves with the tail and the block may be reallocated: it must be staged first.
    LabeledString t("0123456789abcdef");
    // Inserting all 16 characters at offset 2 gives 2 + 16 + 14 = 32; the source itself spans the
    // insertion point.
    t.Replace(2, 0, t.Data(), 16);
    EXPECT_EQ(Text(t), "010123456789abcdef23456789abcdef");

    std::string big(3000, 'q');
    LabeledString u(big.c_str());
    u.Replace(0, 1, u.Data(), 3000);
    EXPECT_EQ(Text(u), big + std::string(2999, 'q')) << "a large self source is staged on the heap";
}

TEST(LabeledString, ResizeFillsAndKeepsTheTerminator)
{
    LabeledString s("ab");
    s.Resize(5, 'x');
    EXPECT_EQ(Text(s), "abxxx");
    // Growing from 5 to 20 crosses the inline limit of 15, so the existing characters must be
    // carried over before the fill.
    s.Resize(20, 'y');
    EXPECT_EQ(Text(s), "abxxxyyyyyyyyyyyyyyy");
    s.Resize(1);
    EXPECT_EQ(Text(s), "a");
    ExpectTerminated(s);
}

TEST(LabeledString, OrdersPrefixesFirstAndBytesUnsigned)
{
    EXPECT_TRUE(LabeledString("abc") < LabeledString("abcd"));
    EXPECT_FALSE(LabeledString("abcd") < LabeledString("abc"));
    EXPECT_TRUE(LabeledString("") < LabeledString("a"));
    EXPECT_TRUE(LabeledString("a") < LabeledString("\x80")) << "0x80 is above 'a' as an unsigned byte";
    EXPECT_EQ(CompareLabeledStrings(LabeledString("abd"), LabeledString("abc")), 1);
    EXPECT_EQ(CompareLabeledStrings(LabeledString("abc"), LabeledString("abc")), 0);
    EXPECT_TRUE(LabeledString("same") == LabeledString("same"));
    EXPECT_FALSE(LabeledString("same") == LabeledString("samE"));
}

TEST(LabeledString, CopiesKeepTheirCategoryAndConcatenationsAreTemporary)
{
    LabeledString source("a text longer than fifteen", MemoryCategory::Temporary);
    // Copy construction takes the category from the source, unlike the assignment below.
    LabeledString copy(source);
    EXPECT_EQ(copy.Category(), MemoryCategory::Temporary);

    LabeledString target(MemoryCategory::String);
    target = source;
    EXPECT_EQ(target.Category(), MemoryCategory::String) << "assignment keeps the target's category";
    EXPECT_EQ(Text(target), Text(source));

    LabeledString name("layer", MemoryCategory::String);
    LabeledString left = name + " seven";
    LabeledString right = "the " + name;
    EXPECT_EQ(Text(left), "layer seven");
    EXPECT_EQ(Text(right), "the layer");
    EXPECT_EQ(left.Category(), MemoryCategory::Temporary);
    EXPECT_EQ(right.Category(), MemoryCategory::Temporary);

    LabeledString moved(std::move(left));
    EXPECT_EQ(Text(moved), "layer seven");
    // Move assignment also keeps the target's category, although the moved string was Temporary.
    target = std::move(moved);
    EXPECT_EQ(Text(target), "layer seven");
    EXPECT_EQ(target.Category(), MemoryCategory::String);
}

} // namespace
