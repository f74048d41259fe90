/*
 * Tests BasicString by its exact allocation requests, by comparison with std::string, and by the
 * exceptions for bad sizes and positions. The allocators here forward to the memory manager's
 * String category but note requests in static vectors and can be told to fail, which lets tests
 * pin capacities and the retry after a failed growth. Those records are shared by all strings of
 * the allocator, so the fixture resets them before each test. Several tests feed a string pieces
 * of itself, because such a source can move or be overwritten while it is read.
 */
#include "core/containers/String.h"

#include "core/containers/FormatToString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// GoogleTest finds this overload through the argument's type and uses it to show a string as
// quoted text when an expectation fails.
template <class A>
void PrintTo(const BasicString<A>& s, std::ostream* out)
{
    *out << '"' << std::string_view(s) << '"';
}

namespace
{

// Records every block request and can be told to answer null, as the memory manager does
// when it is out of memory.
struct RecordingAllocator
{
    static inline std::vector<uint32_t> requests;
    static inline int frees = 0;
    // How many coming requests answer null; each failed request uses up one.
    static inline int failNext = 0;

    static void Reset()
    {
        requests.clear();
        frees = 0;
        failNext = 0;
    }
    static void* Allocate(uint32_t bytes)
    {
        // Noted before the failure check, so a refused request appears in the record too.
        requests.push_back(bytes);
        if (failNext > 0)
        {
            --failNext;
            return nullptr;
        }
        return CategoryAllocator<MemoryCategory::String>::Allocate(bytes);
    }
    static void Free(void* block)
    {
        ++frees;
        CategoryAllocator<MemoryCategory::String>::Free(block);
    }
};
using RecordedString = BasicString<RecordingAllocator>;

// Also grows blocks through the memory manager's reallocation, recording those requests
// apart; failNext applies to them too.
struct ReallocatingAllocator : RecordingAllocator
{
    // Reset does not clear this vector, so a test that reads it has to clear it first.
    static inline std::vector<uint32_t> reallocations;

    static void* Reallocate(void* block, uint32_t bytes)
    {
        reallocations.push_back(bytes);
        // Failing before the call is forwarded leaves the old block as it was, so the string can
        // keep its text when the growth throws.
        if (failNext > 0)
        {
            --failNext;
            return nullptr;
        }
        return CategoryAllocator<MemoryCategory::String>::Reallocate(block, bytes);
    }
};

class StringTest : public ::testing::Test
{
protected:
    void SetUp() override { RecordingAllocator::Reset(); }
};

TEST_F(StringTest, CategoriesAreStringAndTemporary)
{
    EXPECT_EQ(String::allocator_type::kCategory, MemoryCategory::String);
    // The numbers are pinned beside the names, so a renumbered category shows up here.
    EXPECT_EQ(CategoryIndex(String::allocator_type::kCategory), 66);
    EXPECT_EQ(CategoryIndex(TempString::allocator_type::kCategory), 1);

    TempString temp("a temporary text longer than fifteen");
    temp += " and more";
    EXPECT_EQ(temp, "a temporary text longer than fifteen and more");
}

TEST_F(StringTest, FifteenCharactersStayInline)
{
    // Fifteen characters fill the inline buffer; the terminator takes the sixteenth byte, at index
    // 15.
    RecordedString s("123456789012345");
    s.assign("abcdefghijklmno");
    s.append("");
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_TRUE(RecordingAllocator::requests.empty());
    EXPECT_EQ(s.c_str()[15], '\0');
}

TEST_F(StringTest, GrowthFollowsOrFifteenThenHalfAgain)
{
    RecordedString s("123456789012345");
    // The new capacity is the larger of the needed size | 15 and one and a half times the old
    // capacity, and the request adds a byte for the terminator. Here 16 | 15 = 31 asks for 32
    // bytes. For size 32 below, 32 | 15 = 47 beats 31 + 15 = 46 and asks for 48.
    s.push_back('x');
    EXPECT_EQ(s.capacity(), 31u);
    s.append(16, 'y');
    EXPECT_EQ(s.size(), 32u);
    EXPECT_EQ(s.capacity(), 47u);
    EXPECT_EQ(RecordingAllocator::requests, (std::vector<uint32_t>{32, 48}));
    EXPECT_EQ(s, std::string("123456789012345x") + std::string(16, 'y'));

    RecordingAllocator::Reset();
    RecordedString t;
    t.reserve(100);
    EXPECT_EQ(t.capacity(), 111u);
    // Now the other bound wins: 112 | 15 = 127, but 111 + 55 = 166, so 167 bytes are requested.
    t.resize(112, 'z');
    EXPECT_EQ(t.capacity(), 166u);
    EXPECT_EQ(RecordingAllocator::requests, (std::vector<uint32_t>{112, 167}));
    // The inline buffer that was outgrown first is not a block, so the one free is that of the 112
    // bytes.
    EXPECT_EQ(RecordingAllocator::frees, 1);
    EXPECT_EQ(t, std::string(112, 'z'));
}

TEST_F(StringTest, AppendMovesSmallBlocksAndGrowsLargeOnesThroughTheManager)
{
    ReallocatingAllocator::reallocations.clear();
    BasicString<ReallocatingAllocator> s;
    std::string expected;
    for (int i = 0; i < 16; ++i)
    {
        s.append("segment/", 8);
        expected += "segment/";
    }
    EXPECT_EQ(s, expected);
    // The growths come at sizes 16, 32, 48, 72 and 112, for capacities 31, 47, 70, 105 and 157.
    // Each new block after the first frees the one before it, which makes four frees.
    EXPECT_EQ(RecordingAllocator::requests, (std::vector<uint32_t>{32, 48, 71, 106, 158}));
    EXPECT_EQ(RecordingAllocator::frees, 4);
    EXPECT_TRUE(ReallocatingAllocator::reallocations.empty());

    // Past 128 bytes the block grows through the manager, also with the string as source.
    s.append(s.data() + 8, 40);
    expected.append(expected, 8, 40);
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.capacity(), 235u);
    EXPECT_EQ(ReallocatingAllocator::reallocations, (std::vector<uint32_t>{236}));

    // A failed growth retries for exactly the size; a second failure throws and keeps the text.
    ReallocatingAllocator::failNext = 1;
    // The first try asks for 235 + 117 + 1 = 353 bytes and is refused; the second asks for the 268
    // characters and a terminator, 269.
    s.append(100, 'q');
    expected.append(100, 'q');
    EXPECT_EQ(s.capacity(), 268u);
    ReallocatingAllocator::failNext = 2;
    EXPECT_THROW(s.append("z"), std::bad_alloc);
    EXPECT_EQ(ReallocatingAllocator::reallocations, (std::vector<uint32_t>{236, 353, 269, 403, 270}));
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.capacity(), 268u);
    // Still the four frees from before: reallocation takes over the old block, so the string must
    // not free it as well.
    EXPECT_EQ(RecordingAllocator::frees, 4);
}

TEST_F(StringTest, LargestSizeRaisesLengthErrorAndKeepsString)
{
    EXPECT_EQ(String().max_size(), 0x7FFFFFFEu);
    RecordedString s("kept");
    // Size 4 plus this count is one more than max_size.
    EXPECT_THROW(s.append(0x7FFFFFFEu - 3, 'x'), std::length_error);
    EXPECT_THROW(s.resize(0x7FFFFFFFu), std::length_error);
    EXPECT_THROW(s.reserve(0x7FFFFFFFu), std::length_error);
    EXPECT_THROW(s.insert(1, 0x7FFFFFFEu, 'x'), std::length_error);
    EXPECT_EQ(s, "kept");
    // The length is checked before the allocator is asked, so the failed calls leave no request
    // behind.
    EXPECT_TRUE(RecordingAllocator::requests.empty());
}

TEST_F(StringTest, PositionBeyondSizeRaisesRangeErrorAndKeepsString)
{
    String s("abc");
    EXPECT_THROW(s.substr(4), std::out_of_range);
    EXPECT_THROW(s.at(3), std::out_of_range);
    EXPECT_THROW(s.erase(4), std::out_of_range);
    EXPECT_THROW(s.insert(4, "x"), std::out_of_range);
    EXPECT_THROW(s.replace(4, 1, "x"), std::out_of_range);
    EXPECT_THROW(s.compare(4, 1, "x"), std::out_of_range);
    // Here the position refers to the source string, which has just two characters.
    EXPECT_THROW(s.assign(String("xy"), 3), std::out_of_range);
    EXPECT_EQ(s, "abc");
    // A position equal to the size is valid and gives the empty rest, whereas at needs an existing
    // character and throws for 3 above.
    EXPECT_EQ(s.substr(3), "");
}

TEST_F(StringTest, CompareGivesSignOfFirstUnsignedDifferenceThenLength)
{
    // The result must be exactly -1, 0 or 1, not merely of the right sign. The byte 0x80 counts as
    // 128 and so sorts after 'a'; read as a signed character it would sort before it.
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abcd", -1},      {"abd", "abc", 1},        {"abc", "abc", 0},    {"", "", 0},
        {"", "a", -1},            {"\x80", "a", 1},         {"abcdefgh", "abcdefgi", -1},
        {"abcdXfgh", "abcdefgh", -1}, {"abcdefghij", "abcdefghi", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(String(c.a).compare(c.b), c.expected) << c.a << " vs " << c.b;
        // A count of npos stands for the rest of the string.
        EXPECT_EQ(String(c.a).Compare(0, String::npos, c.b, std::strlen(c.b)), c.expected);
    }
    EXPECT_EQ(String("xxabc").compare(2, 3, "abc"), 0);
    // The part taken is "abc", a prefix of the argument, so the shorter one is less.
    EXPECT_EQ(String("xxabcd").compare(2, 3, "abcd"), -1);
    EXPECT_TRUE(StringLess()(String("ab"), String("abc")));
    EXPECT_FALSE(StringLess()(String("b"), String("abc")));
    EXPECT_LT(String("a"), String("\xff"));
}

TEST_F(StringTest, CompareMemoryIsUnsignedAcrossWordBoundaries)
{
    const unsigned char a[] = {1, 2, 3, 4, 5, 6, 7, 0x80, 9};
    const unsigned char b[] = {1, 2, 3, 4, 5, 6, 7, 0x7F, 9};
    EXPECT_EQ(CompareMemory(a, b, 9), 1);
    EXPECT_EQ(CompareMemory(b, a, 9), -1);
    // The first difference is at index 7, just beyond these seven bytes, and must not be noticed.
    EXPECT_EQ(CompareMemory(a, b, 7), 0);
    EXPECT_EQ(CompareMemory(a, b, 0), 0);
}

// A growth copies the kept characters and the appended piece inline up to 64
// bytes, as word runs from either end: every length up to past that limit moves
// exactly its bytes and touches none beside them, and growths that keep every
// such length give the standard string's text.
TEST_F(StringTest, GrowthCopiesExactlyTheKeptAndAppendedBytes)
{
    char source[80];
    for (size_t i = 0; i < sizeof source; ++i)
        source[i] = char('A' + i % 50);
    for (size_t n = 0; n <= 72; ++n)
    {
        // One guard byte stands on either side of the copy; '#' does not occur in the source, so a
        // stray write shows.
        char target[82];
        std::memset(target, '#', sizeof target);
        CopyCharacters(target + 1, source, n);
        EXPECT_EQ(target[0], '#') << n;
        EXPECT_EQ(std::memcmp(target + 1, source, n), 0) << n;
        EXPECT_EQ(target[n + 1], '#') << n;
    }
    for (size_t n = 1; n <= 72; ++n)
    {
        // Fifteen characters fill the inline buffer, so an append of even one character has to
        // grow.
        String s("0123456789abcde");
        std::string expected(s.data(), s.size());
        s.append(source, n); // from inline: keeps 15
        expected.append(source, n);
        // One more than the room left, so the second append must grow as well: for n = 1 that is
        // 31 - 16 + 1 = 16.
        const size_t past = s.capacity() - s.size() + 1;
        s.append(source, past); // keeps 15 + n
        expected.append(source, past);
        EXPECT_EQ(std::string(s.data(), s.size()), expected) << n;
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
}

TEST_F(StringTest, SourcesInsideTheStringSurviveReallocation)
{
    String s("0123456789");
    s.append(s.data() + 2, 8); // inline to heap while reading itself
    EXPECT_EQ(s, "012345678923456789");
    s.append(s);
    EXPECT_EQ(s, "012345678923456789012345678923456789");
    s.assign(s.data() + s.size() - 5, 5);
    EXPECT_EQ(s, "56789");
    EXPECT_EQ(s.c_str()[5], '\0');

    String t("abcdefghijklmnopqrstuvwxyz");
    // If the gap is opened in place, the tail from 'd' moves up by five while "bc" stays, so the
    // source then lies in two parts.
    t.insert(3, t.data() + 1, 5); // source straddles the insertion point
    EXPECT_EQ(t, "abcbcdefdefghijklmnopqrstuvwxyz");
    t = "abcdefghijklmnopqrstuvwxyz";
    // The text grows by four characters, so a source behind the replaced range moves with the
    // tail.
    t.replace(1, 2, t.data() + 20, 6); // source after the replaced range
    EXPECT_EQ(t, "auvwxyzdefghijklmnopqrstuvwxyz");
    t = "abcdefghijklmnopqrstuvwxyz";
    t.replace(10, 10, t.data(), 4); // shrinking, source before
    EXPECT_EQ(t, "abcdefghijabcduvwxyz");
}

TEST_F(StringTest, NullFromAllocatorRetriesExactSizeThenThrows)
{
    RecordedString s("123456789012345");
    RecordingAllocator::failNext = 1;
    s.push_back('x');
    // The usual growth asks for 31 + 1 bytes; after the refusal the string asks for its 16
    // characters and the terminator.
    EXPECT_EQ(RecordingAllocator::requests, (std::vector<uint32_t>{32, 17}));
    EXPECT_EQ(s.capacity(), 16u);
    EXPECT_EQ(s, "123456789012345x");

    RecordingAllocator::failNext = 2;
    EXPECT_THROW(s.append(20, 'y'), std::bad_alloc);
    // The new block must be obtained before the old one is given up, or the text would be lost
    // with the exception.
    EXPECT_EQ(s, "123456789012345x");
    EXPECT_EQ(s.capacity(), 16u);
}

TEST_F(StringTest, MoveTakesHeapBlockAndTrimMovesBackInline)
{
    RecordedString a(40, 'a');
    const char* block = a.data();
    RecordedString b(std::move(a));
    EXPECT_EQ(b.data(), block);
    EXPECT_TRUE(a.empty());
    // The moved-from string is back on its inline buffer and no longer refers to the block, so the
    // block has one owner.
    EXPECT_EQ(a.capacity(), 15u);
    EXPECT_EQ(RecordingAllocator::requests.size(), 1u);

    RecordedString c("short");
    c = std::move(b);
    EXPECT_EQ(c.data(), block);
    // Shrinking alone keeps the block; shrink_to_fit then copies the four characters inline and
    // frees it, the only free in this test.
    c.resize(4);
    c.shrink_to_fit();
    EXPECT_EQ(c.capacity(), 15u);
    EXPECT_EQ(c, "aaaa");
    EXPECT_EQ(RecordingAllocator::frees, 1);

    // Both strings are inline here, so the characters themselves have to change places.
    c.swap(a);
    EXPECT_EQ(a, "aaaa");
    EXPECT_TRUE(c.empty());
}

// Random edits applied to String and std::string side by side, sources often taken from the
// string itself.
TEST_F(StringTest, EditsMatchTheStandardString)
{
    // A fixed seed gives the same edits on every run, so a reported round and step can be reached
    // again.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round)
    {
        String ours;
        std::string theirs;
        for (int step = 0; step < 60; ++step)
        {
            const size_t size = theirs.size();
            // The position may equal the size, which is the end and still valid.
            const size_t position = size ? random() % (size + 1) : 0;
            const size_t count = random() % 12;
            const std::string fresh(random() % 20, char('a' + random() % 26));
            const bool fromSelf = size && random() % 2;
            const size_t sourcePos = fromSelf ? random() % size : 0;
            // The standard string's source is a separate copy, while ours points into the string
            // under edit; only ours is exposed to overlap.
            const std::string source = fromSelf ? theirs.substr(sourcePos, count) : fresh;
            const char* oursSource = fromSelf ? ours.data() + sourcePos : fresh.data();
            switch (random() % 6)
            {
            case 0:
                ours.append(oursSource, source.size());
                theirs.append(source);
                break;
            case 1:
                ours.insert(position, oursSource, source.size());
                theirs.insert(position, source);
                break;
            case 2:
                ours.replace(position, count, oursSource, source.size());
                theirs.replace(position, count, source);
                break;
            case 3:
                ours.erase(position, count);
                theirs.erase(position, count);
                break;
            case 4:
                ours.assign(oursSource, source.size());
                theirs.assign(source);
                break;
            default:
                // Sizes from 0 to 44 cross the inline limit of 15 in both directions.
                ours.resize(count * 4, 'r');
                theirs.resize(count * 4, 'r');
                break;
            }
            ASSERT_EQ(std::string_view(ours), theirs) << "round " << round << " step " << step;
            ASSERT_EQ(ours.c_str()[ours.size()], '\0');
        }
        EXPECT_EQ(ours.find("ab"), theirs.find("ab"));
        EXPECT_EQ(ours.rfind('c'), theirs.rfind('c'));
        EXPECT_EQ(ours.find_first_of("xyz"), theirs.find_first_of("xyz"));
        EXPECT_EQ(ours.find_last_not_of('r'), theirs.find_last_not_of('r'));
    }
}

TEST_F(StringTest, ConcatenationAndConversions)
{
    String a("left");
    EXPECT_EQ(a + "/" + String("right"), "left/right");
    EXPECT_EQ('<' + a + '>', "<left>");
    // The two types use different allocators, so the characters are copied rather than the block
    // handed over.
    EXPECT_EQ(String(TempString("copied across")), "copied across");
    std::string_view view = a;
    EXPECT_EQ(view, "left");
}

TEST_F(StringTest, LowercaseBackslashesAndEquality)
{
    EXPECT_EQ(LowercaseString(String("Ab_Z9")), "ab_z9");
    // Only A to Z change: '@' and '[' are their direct neighbours, and bytes from 0x80 up stay as
    // they are.
    EXPECT_EQ(LowercaseString(String("\xC4Q\x80@[")), "\xC4q\x80@[");
    String path("a\\b\\c");
    ReplaceBackslashes(path);
    EXPECT_EQ(path, "a/b/c");
    EXPECT_TRUE(StringEquals(String("abc"), "abc"));
    EXPECT_FALSE(StringEquals(String("abc"), "ab"));
    // The length counts, not the first null character: four characters are not equal to two.
    EXPECT_FALSE(StringEquals(String("ab\0c", 4), "ab"));
}

TEST_F(StringTest, FormatToStringIsTemporaryAndCutAtBufferSize)
{
    const LabeledString brief = FormatToString("%s-%d", "x", 42);
    EXPECT_STREQ(brief.CStr(), "x-42");
    EXPECT_EQ(brief.Category(), MemoryCategory::Temporary);

    const std::string longText(12000, 'q');
    const LabeledString cut = FormatToString("%s!", longText.c_str());
    // With the terminator, 10239 characters make 10240 bytes; the '!' and the excess are dropped.
    EXPECT_EQ(cut.Size(), 10239u);
    EXPECT_EQ(std::string(cut.CStr()), longText.substr(0, 10239));
    // A text of exactly the limit comes through whole.
    EXPECT_EQ(FormatToString("%s", std::string(10239, 'r').c_str()).Size(), 10239u);
}

} // namespace
