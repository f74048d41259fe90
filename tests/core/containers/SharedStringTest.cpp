/*
 * Tests a string that either points into a block of common static texts or shares a counted heap
 * block. SetText prefers the common block when the static table holds an equal text, so the
 * outcome depends on whether that table exists. The fixture creates the table before a test and
 * destroys it afterwards; the last test runs without one. Static strings report a reference count
 * of 0.
 */
#include "core/containers/SharedString.h"
#include "core/containers/StaticStringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SharedStringTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateStaticStringTable(); }
    void TearDown() override { DestroyStaticStringTable(); }
};

std::vector<const char*> CommonStrings()
{
    std::vector<const char*> texts;
    // The texts lie one after another, each with its terminator, so the next starts one byte past
    // it.
    for (const char* text = CommonStringsBegin(); text < CommonStringsEnd(); text += std::strlen(text) + 1)
        texts.push_back(text);
    return texts;
}

TEST(ElfHash, TakesBytesAsSignedCharacters)
{
    EXPECT_EQ(ElfHash(""), 0u);
    EXPECT_EQ(ElfHash("a"), 0x61u);
    // Each step shifts the hash left by four bits and adds the character: 0x61 * 16 + 0x62 =
    // 0x672.
    EXPECT_EQ(ElfHash("ab"), 0x672u);
    // -128 sign-extends to 0xFFFFFF80; the top nibble is folded back in and cleared.
    EXPECT_EQ(ElfHash("\x80"), 0x0FFFFF70u);
    // Long texts keep the top nibble clear.
    EXPECT_EQ(ElfHash("abcdefghijklmnop") & 0xF0000000u, 0u);
}

TEST_F(SharedStringTest, CommonTextsAreUsedInPlace)
{
    const char* array = GetStaticStringTable()->Find("Array");
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(IsCommonString(array));

    // The copy has another address, so only comparing the text can lead back to the block.
    std::string copy = "Array";
    SharedString s;
    s.SetText(copy.c_str(), MemoryCategory::String);
    EXPECT_EQ(s.CStr(), array) << "an equal text is found in the common block";
    EXPECT_TRUE(s.IsStatic());
    EXPECT_EQ(s.ReferenceCount(), 0);

    SharedString same;
    same.SetText(array, MemoryCategory::String);
    EXPECT_EQ(same.CStr(), array) << "a pointer into the block is kept as it is";
    EXPECT_TRUE(s == same);

    SharedString other;
    other.SetText("float", MemoryCategory::String);
    EXPECT_FALSE(s == other);

    s.Release();
    EXPECT_TRUE(s.IsNull());
    EXPECT_STREQ(array, "Array") << "releasing a static text leaves the block alone";
}

TEST_F(SharedStringTest, TextsInOneBucketAreToldApartByTheirBytes)
{
    std::vector<const char*> texts = CommonStrings();
    bool sawSharedBucket = false;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        std::string copy = texts[i];
        EXPECT_EQ(GetStaticStringTable()->Find(copy.c_str()), texts[i]) << texts[i];
        // Some two texts must fall into one bucket; otherwise the lookups above would not show
        // that bytes are compared within a bucket.
        for (size_t j = i + 1; j < texts.size(); ++j)
            sawSharedBucket |= ElfHash(texts[i]) % StaticStringTable::kBucketCount ==
                               ElfHash(texts[j]) % StaticStringTable::kBucketCount;
    }
    EXPECT_TRUE(sawSharedBucket);
    EXPECT_EQ(GetStaticStringTable()->Find("not a common text"), nullptr);
    EXPECT_EQ(GetStaticStringTable()->Find(nullptr), nullptr);
}

TEST_F(SharedStringTest, CountedBlocksCarryCountAndCategoryBeforeTheCharacters)
{
    SharedString s;
    s.SetText("a run-time name", MemoryCategory(16));
    ASSERT_FALSE(s.IsStatic());
    EXPECT_STREQ(s.CStr(), "a run-time name");
    // The count is the first word of the header and the category the second, kHeaderSize bytes
    // before the characters.
    const int32_t* header = reinterpret_cast<const int32_t*>(s.CStr() - SharedString::kHeaderSize);
    EXPECT_EQ(header[0], 1) << "a new block starts at count 1";
    EXPECT_EQ(header[1], 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(header) % 16, 0u);

    SharedString copy;
    copy.Assign(s);
    EXPECT_EQ(copy.CStr(), s.CStr()) << "copies share the characters";
    EXPECT_EQ(header[0], 2);
    {
        // The copy constructor adds a reference and the end of the scope drops it again: 2, 3, 2.
        SharedString third(copy);
        EXPECT_EQ(s.ReferenceCount(), 3);
    }
    EXPECT_EQ(s.ReferenceCount(), 2);
    s.Release();
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(copy.ReferenceCount(), 1);
    EXPECT_EQ(copy.BlockCategory(), MemoryCategory(16));
    copy.Release();
    EXPECT_TRUE(copy.IsNull());
}

TEST_F(SharedStringTest, SettingAStringToItselfKeepsItsText)
{
    SharedString s;
    s.SetText("held only here", MemoryCategory::String);
    // The argument points into the string's own block, whose only reference is this string;
    // dropping that reference before taking the new one would free the text being read.
    s.SetText(s.CStr(), MemoryCategory::String);
    EXPECT_STREQ(s.CStr(), "held only here");
    EXPECT_EQ(s.ReferenceCount(), 1);

    s.Assign(s);
    EXPECT_STREQ(s.CStr(), "held only here");
    EXPECT_EQ(s.ReferenceCount(), 1);

    SharedString& alias = s;
    s = alias;
    EXPECT_STREQ(s.CStr(), "held only here");
}

TEST_F(SharedStringTest, NullAndEmptyStrings)
{
    SharedString s;
    // Releasing a string that holds nothing is allowed and leaves it null.
    s.Release();
    EXPECT_TRUE(s.IsNull());
    s.SetEmpty();
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_TRUE(s.IsStatic());
    SharedString fromText;
    fromText.SetText("", MemoryCategory::String);
    EXPECT_EQ(fromText.CStr(), s.CStr()) << "there is one static empty string";

    SharedString counted;
    counted.SetText("replaced by empty", MemoryCategory::String);
    counted.SetEmpty();
    EXPECT_EQ(counted.CStr(), s.CStr());
}

TEST_F(SharedStringTest, EqualityComparesCountedTextsByBytes)
{
    SharedString a, b, c;
    a.SetText("some name", MemoryCategory::String);
    b.SetText("some name", MemoryCategory::String);
    c.SetText("other name", MemoryCategory::String);
    // Equal run-time texts get separate blocks, so equality cannot rest on the pointers alone.
    EXPECT_NE(a.CStr(), b.CStr());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == SharedString());
}

// A plain TEST, so no fixture creates the table; the first assertion guards that precondition.
// Even a text from the common block then gets a counted block.
TEST(SharedStringWithoutTable, EveryTextIsCounted)
{
    ASSERT_EQ(GetStaticStringTable(), nullptr);
    SharedString s;
    s.SetText("Array", MemoryCategory::String);
    EXPECT_FALSE(s.IsStatic());
    EXPECT_STREQ(s.CStr(), "Array");
}

} // namespace
