/*
 * Exercises the keyword registry, the 256-bit keyword set built on its indices, and the shader tag
 * registry. The fixture makes the registries anew before each test and destroys them afterwards,
 * so exact indices such as 28 and 13 can be expected. Names become indices through
 * GetKeywordIndex, indices become bits in a set, and the Names helper turns the bits back into
 * text for comparison.
 */
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include "app/FatalError.h"
#include "../../support/LogCapture.h"
#include "RunAtOnce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

class KeywordTest : public ::testing::Test
{
protected:
    void SetUp() override { InitShaderModule(); }
    void TearDown() override { ShutdownShaderModule(); }

    static std::vector<std::string> Names(const KeywordSet& set)
    {
        StringArray names;
        set.GetNames(names);
        std::vector<std::string> out;
        for (const String& name : names)
            out.emplace_back(name.c_str());
        return out;
    }
    static KeywordSet Parsed(const char* text)
    {
        KeywordSet set;
        // Bit 200 is set beforehand so that a Parse which only added names would leave a stray bit
        // behind and fail the count checks.
        set.Enable(200);
        KeywordSet::Parse(text, set);
        return set;
    }
};

TEST_F(KeywordTest, BuiltinNamesHoldTheFirstIndicesAndLaterNamesFollowInFirstSeenOrder)
{
    EXPECT_EQ(GetKeywordCount(), kBuiltinKeywordCount);
    for (int32_t i = 0; i < kBuiltinKeywordCount; ++i)
    {
        const std::string name = GetKeywordName(i);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_EQ(GetKeywordIndex(name.c_str()), i);
    }
    EXPECT_EQ(GetKeywordIndex("MY_FEATURE"), 28);
    EXPECT_EQ(GetKeywordIndex("OTHER_FEATURE"), 29);
    EXPECT_EQ(GetKeywordIndex("my_feature"), 30) << "names are case-sensitive";
    EXPECT_EQ(GetKeywordIndex("MY_FEATURE"), 28);
    EXPECT_STREQ(GetKeywordName(29), "OTHER_FEATURE");
    EXPECT_STREQ(GetKeywordName(31), "");
    EXPECT_STREQ(GetKeywordName(-1), "");
}

TEST_F(KeywordTest, TheNameAfterTheLimitSharesTheLastIndexAndIsLoggedOnce)
{
    // Registers K28 to K255, so the last index, 255, belongs to K255 and the registry is full.
    for (int32_t i = GetKeywordCount(); i < 256; ++i)
        EXPECT_EQ(GetKeywordIndex(("K" + std::to_string(i)).c_str()), i);
    ASSERT_EQ(GetKeywordCount(), 256);

    CreateLoggedOnceSet();
    LogCapture log;
    // The full registry is asked twice for the same new name. Both calls answer 255 without adding
    // it, and a single record is expected for the pair.
    EXPECT_EQ(GetKeywordIndex("ONE_TOO_MANY"), 255);
    EXPECT_EQ(GetKeywordIndex("ONE_TOO_MANY"), 255);
    EXPECT_EQ(GetKeywordCount(), 256);
    EXPECT_STREQ(GetKeywordName(255), "K255");
    DestroyLoggedOnceSet();

    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 0x100u);
    EXPECT_NE(record.message.find("256"), std::string::npos);
    EXPECT_NE(record.message.find("ONE_TOO_MANY"), std::string::npos);
    // Every registered name follows, each after one space.
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_NE(record.message.find(std::string(" ") + GetKeywordName(i)), std::string::npos) << i;
}

TEST_F(KeywordTest, CountIsThePopulationOfAll256Bits)
{
    KeywordSet set;
    EXPECT_EQ(set.Count(), 0);
    for (int32_t i = 0; i < 256; ++i)
        set.Enable(i);
    EXPECT_EQ(set.Count(), 256);
    // Clears the lowest and the highest bit, so both ends of the storage are covered: 256 - 2 =
    // 254.
    set.Disable(0);
    set.Disable(255);
    EXPECT_EQ(set.Count(), 254);
    EXPECT_FALSE(set.IsEnabled(255));
    EXPECT_TRUE(set.IsEnabled(254));
}

TEST_F(KeywordTest, NamesAreSortedAndJoinedWithSingleSpaces)
{
    KeywordSet set;
    // Registered in the order AB, B, A, so walking the set by index would give "AB B A"; the
    // expected "A AB B" needs a real sort by text.
    set.Enable(GetKeywordIndex("AB"));
    set.Enable(GetKeywordIndex("B"));
    set.Enable(GetKeywordIndex("A"));
    EXPECT_EQ(Names(set), (std::vector<std::string>{"A", "AB", "B"}));
    String text;
    set.ToString(text);
    EXPECT_STREQ(text.c_str(), "A AB B");
    // The string still holds the previous result, so an empty set has to overwrite it and not
    // merely append nothing.
    KeywordSet().ToString(text);
    EXPECT_STREQ(text.c_str(), "");

    StringArray input;
    input.emplace_back("zeta");
    input.emplace_back("alpha");
    JoinKeywordNames(input, text);
    EXPECT_STREQ(text.c_str(), "alpha zeta");
    EXPECT_STREQ(input[0].c_str(), "zeta") << "the input stays as it was";
}

TEST_F(KeywordTest, ParseSplitsOnSpacesOnly)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
    };
    // Expected names are listed sorted, as Names returns them. Runs of spaces make no empty names,
    // a repeated name sets one bit, and a tab stays part of the name.
    const Case cases[] = {
        {"", {}},
        {" ", {}},
        {"P_A  P_B ", {"P_A", "P_B"}},
        {"  P_B P_A", {"P_A", "P_B"}},
        {"P_A P_A", {"P_A"}},
        {"P_A\tP_B", {"P_A\tP_B"}},
    };
    for (const Case& c : cases)
    {
        const KeywordSet set = Parsed(c.text);
        EXPECT_EQ(Names(set), c.names) << '"' << c.text << '"';
        EXPECT_EQ(set.Count(), int32_t(c.names.size())) << '"' << c.text << '"';
    }
    EXPECT_TRUE(Parsed("") == KeywordSet());
}

TEST_F(KeywordTest, ParseOfALongTextUsesAHeapBufferAndReadsEveryName)
{
    // 2000 bytes and more: the scratch buffer comes from the heap.
    for (size_t padding : {1990u, 1998u, 1999u, 2000u, 4096u})
    {
        // The leading spaces put the first name just before, at and after offset 2000. A count of
        // 3 (LONG_FIRST, the 1500 x's, LONG_LAST) shows that no name was cut or split.
        std::string text(padding, ' ');
        text += "LONG_FIRST " + std::string(1500, 'x') + " LONG_LAST";
        const KeywordSet set = Parsed(text.c_str());
        EXPECT_EQ(set.Count(), 3) << padding;
        EXPECT_TRUE(set.IsEnabled(GetKeywordIndex("LONG_LAST")));
    }
}

TEST_F(KeywordTest, TwoThreadsRegisteringOneNameGetOneIndex)
{
    for (int round = 0; round < 20; ++round)
    {
        const std::string name = "RACE_" + std::to_string(round);
        // The count before the race is the next free index, so both threads must receive it and
        // the count may grow by one only.
        const int32_t expected = GetKeywordCount();
        const std::vector<int32_t> indices = RunAtOnce(2, [&] { return GetKeywordIndex(name.c_str()); });
        EXPECT_EQ(indices[0], indices[1]);
        EXPECT_EQ(indices[0], expected);
        EXPECT_EQ(GetKeywordCount(), expected + 1);
    }
}

// ---- tag registry and the module ----

TEST_F(KeywordTest, ModuleMakesBothRegistriesAndShutdownDestroysThem)
{
    EXPECT_TRUE(KeywordRegistryExists());
    EXPECT_TRUE(ShaderTagRegistry::Exists());
    ShutdownShaderModule();
    EXPECT_FALSE(KeywordRegistryExists());
    EXPECT_FALSE(ShaderTagRegistry::Exists());
    EXPECT_EQ(ShaderTagRegistry::Intern("Anything"), -1);
    // TearDown shuts the module down once more, so it is brought up again here.
    InitShaderModule();
}

TEST_F(KeywordTest, TagsBuiltinTextsComeFirstAndInterningIsStable)
{
    EXPECT_EQ(ShaderTagRegistry::GetCount(), ShaderTagRegistry::kBuiltinTagCount);
    for (int32_t id = 0; id < ShaderTagRegistry::kBuiltinTagCount; ++id)
    {
        const String name = ShaderTagRegistry::GetName(id);
        // A built-in id that answered the unknown text would be a gap in the table.
        EXPECT_STRNE(name.c_str(), kUnknownShaderTagText) << id;
        EXPECT_EQ(ShaderTagRegistry::Intern(name.c_str()), id);
    }
    const int32_t opaque = ShaderTagRegistry::Intern("Opaque");
    // The built-in tags hold ids 0 to 12, so the first new text gets 13, the count becomes 14 and
    // id 14 is still unknown.
    EXPECT_EQ(opaque, 13);
    EXPECT_EQ(ShaderTagRegistry::Intern("Opaque"), opaque);
    EXPECT_EQ(ShaderTagRegistry::GetCount(), 14);
    EXPECT_STREQ(ShaderTagRegistry::GetName(opaque).c_str(), "Opaque");
    EXPECT_STREQ(ShaderTagRegistry::GetName(14).c_str(), kUnknownShaderTagText);
    EXPECT_EQ(std::strlen(kUnknownShaderTagText), 13u);
}

TEST_F(KeywordTest, TwoThreadsInterningOneTagGetOneId)
{
    // All four threads intern the same text; a second entry made by a lost race would raise the
    // count past 14.
    const std::vector<int32_t> ids = RunAtOnce(4, [] { return ShaderTagRegistry::Intern("RaceTag"); });
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    EXPECT_EQ(ids[0], 13);
    EXPECT_EQ(ShaderTagRegistry::GetCount(), 14);
}

} // namespace
