/*
 * Exercises the table that turns shader property texts into integer ids and back. Plain names are
 * numbered from a running counter, built-in ones carry their group in the top two bits, and
 * unknown ids read as a fixed text. The fixture starts the table before a test and cleans it up
 * after, but the counter survives cleanup, so expected ids are mostly relative to
 * GetNextPlainPropertyId() read just beforehand. Names met while no table exists wait on a pending
 * list that start-up replays.
 */
#include "gfx/shaders/ShaderPropertyName.h"

#include "core/hash/Crc32.h"
#include "gfx/device/BuiltinValueNames.h"
#include "RunAtOnce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Registered during static initialisation, before any table exists.
ShaderPropertyName s_EarlyFirst("test_early_first");
// Objects of one translation unit are constructed in the order of their definitions, so this name
// joins the pending list after s_EarlyFirst.
ShaderPropertyName s_EarlySecond("test_early_second");

class ShaderPropertyNameTest : public ::testing::Test
{
protected:
    // The counter has to be read before the start-up, because replaying the pending names moves
    // it.
    void SetUp() override
    {
        // No id handed out yet in this process: the replay starts at 0.
        m_FirstTableOfProcess = GetNextPlainPropertyId() == 0;
        InitShaderPropertyNames();
    }
    void TearDown() override { CleanupShaderPropertyNames(); }

    // True only in the first test that runs in the process. Filtering or shuffling can make that a
    // different test, so absolute ids are checked only under this flag.
    bool m_FirstTableOfProcess = false;
};

TEST_F(ShaderPropertyNameTest, NamesRegisteredBeforeStartUpTakeTheFirstIdsInOrder)
{
    // Holds for later tables too: the replay keeps the order of the pending list, whatever number
    // the counter has reached.
    EXPECT_EQ(s_EarlySecond.index, s_EarlyFirst.index + 1);
    if (m_FirstTableOfProcess)
    {
        EXPECT_EQ(s_EarlyFirst.index, 0);
        EXPECT_EQ(s_EarlySecond.index, 1);
    }
    EXPECT_STREQ(s_EarlyFirst.GetName(), "test_early_first");
    EXPECT_STREQ(ShaderPropertyName::GetName(s_EarlySecond.index), "test_early_second");
}

TEST_F(ShaderPropertyNameTest, DistinctNamesTakeConsecutiveIdsAndRepeatsKeepThem)
{
    const int32_t next = GetNextPlainPropertyId();
    const int32_t a = GetShaderPropertyId("_PlainA");
    const int32_t b = GetShaderPropertyId("_PlainB");
    EXPECT_EQ(a, next);
    EXPECT_EQ(b, next + 1);
    EXPECT_EQ(GetShaderPropertyId("_PlainA"), a);
    EXPECT_EQ(GetNextPlainPropertyId(), next + 2);
    EXPECT_STREQ(ShaderPropertyName::GetName(b), "_PlainB");
    // Case and length make different names.
    EXPECT_NE(GetShaderPropertyId("_plaina"), a);
    EXPECT_NE(GetShaderPropertyId("_PlainA "), a);
}

TEST_F(ShaderPropertyNameTest, BuiltinNamesEncodeTheirGroupAndConsumeNoPlainId)
{
    const int32_t next = GetNextPlainPropertyId();
    const int32_t vector5 = GetShaderPropertyId(GetBuiltinVectorName(5));
    // The vector group is 1 in the top two bits, so index 5 gives 0x40000000 + 5.
    EXPECT_EQ(uint32_t(vector5), 0x40000005u);
    EXPECT_STREQ(ShaderPropertyName::GetName(vector5), GetBuiltinVectorName(5));
    EXPECT_EQ(uint32_t(GetShaderPropertyId(GetBuiltinMatrixName(3))), 0x80000003u);
    // Group 3 in the top two bits, with index 21 (0x15) below them.
    EXPECT_EQ(uint32_t(GetShaderPropertyId(GetBuiltinTextureName(21))), 0xC0000015u);
    // An alias names the index it stands for.
    EXPECT_EQ(uint32_t(GetShaderPropertyId("_Time")), 0x40000000u + 70);
    // Four built-in look-ups later the counter has not moved.
    EXPECT_EQ(GetNextPlainPropertyId(), next);
    EXPECT_TRUE(ShaderPropertyName::IsBuiltin(vector5));
    // -1 has both group bits set, so a test of those bits alone would take it for a built-in
    // texture. 0x3FFFFFFF is the largest id with both bits clear.
    EXPECT_FALSE(ShaderPropertyName::IsBuiltin(-1));
    EXPECT_FALSE(ShaderPropertyName::IsBuiltin(0x3FFFFFFF));
}

TEST_F(ShaderPropertyNameTest, NoneAndUnknownIdsReadAsTheNoneText)
{
    EXPECT_EQ(GetShaderPropertyId(kShaderPropertyNoneText), -1);
    const int32_t next = GetNextPlainPropertyId();
    struct Case
    {
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {-1, kShaderPropertyNoneText},
        // A plain id no name holds yet.
        {next + 1000, kShaderPropertyNoneText},
        {0x3FFFFFFF, kShaderPropertyNoneText},
        // Built-in indices beyond their group.
        {int32_t(0x40000000u + 110), kBuiltinNameFallback},
        {int32_t(0x80000000u + 19), kBuiltinNameFallback},
        // -1 is tested first: it is not built-in texture 0x3FFFFFFF.
        {int32_t(0xC0000000u + uint32_t(kBuiltinTextureCount)), kBuiltinNameFallback},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ShaderPropertyName::GetName(c.id), c.text) << std::hex << c.id;
}

TEST_F(ShaderPropertyNameTest, HolderWithABuiltinIdGetsANewPlainIdForAnOrdinaryName)
{
    // The table exists here, so the holder gets its id at once and this short-lived object is not
    // left waiting for a start-up.
    ShaderPropertyName holder("_EngineTime");
    EXPECT_TRUE(holder.IsBuiltin());
    const int32_t next = GetNextPlainPropertyId();
    holder.SetFromName("_NotBuiltinAtAll");
    EXPECT_EQ(holder.index, next);
    EXPECT_STREQ(holder.GetName(), "_NotBuiltinAtAll");
}

TEST_F(ShaderPropertyNameTest, HashIsMaskedCrcAndSetFromHashTakesTheLastMatchingName)
{
    EXPECT_EQ(HashShaderPropertyName("_MainTex"), CRC32OfString("_MainTex") & 0x0FFFFFFFu);
    // 0xCBF43926 is the well-known CRC-32 check value of this text, which pins the CRC variant as
    // well as the mask: the result is 0x0BF43926.
    EXPECT_EQ(HashShaderPropertyName("123456789"), 0xCBF43926u & 0x0FFFFFFFu);

    ShaderPropertyName holder(GetShaderPropertyId("_HashMe"));
    holder.SetFromHash(HashShaderPropertyName("_HashMe"));
    EXPECT_EQ(holder.index, GetShaderPropertyId("_HashMe"));
    // A hash that no interned name has overwrites the earlier index with -1 and does not leave it
    // in place.
    holder.SetFromHash(HashShaderPropertyName("_NeverInterned"));
    EXPECT_EQ(holder.index, -1);

    // Two texts whose 28-bit hashes are equal (found by search below): the one
    // that sorts last wins.
    std::string first, second;
    {
        // Each slot holds the number of the latest text with those low 20 bits; 0xFFFFFFFF marks
        // an empty one.
        std::vector<uint32_t> seen(1u << 20, 0xFFFFFFFFu);
        for (uint32_t i = 0; first.empty(); ++i)
        {
            const std::string text = "c" + std::to_string(i);
            const uint32_t hash = HashShaderPropertyName(text.c_str());
            // Equal low 20 bits first, then the whole 28.
            uint32_t& slot = seen[hash & 0xFFFFF];
            if (slot != 0xFFFFFFFFu)
            {
                const std::string other = "c" + std::to_string(slot);
                if (HashShaderPropertyName(other.c_str()) == hash)
                {
                    first = other;
                    second = text;
                }
            }
            slot = i;
        }
    }
    // Interned in the order found, so idA is below idB. Text order can differ: "c9999" sorts after
    // "c12345", and then idA is expected although it is the smaller id.
    const int32_t idA = GetShaderPropertyId(first.c_str());
    const int32_t idB = GetShaderPropertyId(second.c_str());
    holder.SetFromHash(HashShaderPropertyName(first.c_str()));
    EXPECT_EQ(holder.index, std::strcmp(first.c_str(), second.c_str()) > 0 ? idA : idB);
}

TEST_F(ShaderPropertyNameTest, TwoThreadsInterningOneNewNameGetOneId)
{
    // Each round needs a name not seen before, since an interned one would only be looked up and
    // there would be no race to add it.
    for (int round = 0; round < 20; ++round)
    {
        const std::string name = "_Race" + std::to_string(round);
        const int32_t next = GetNextPlainPropertyId();
        const std::vector<int32_t> ids = RunAtOnce(2, [&] { return GetShaderPropertyId(name.c_str()); });
        EXPECT_EQ(ids[0], ids[1]);
        EXPECT_EQ(ids[0], next);
        // One step, not two: the thread that comes second must not use up an id.
        EXPECT_EQ(GetNextPlainPropertyId(), next + 1);
    }
}

// After cleanup the counter stays and new names wait for the next table; more
// than 500 waiting names all get their ids.
TEST_F(ShaderPropertyNameTest, CleanupKeepsTheCounterAndPendingNamesGrowPastTheFixedList)
{
    // Makes next - 1 the id of a name from this table, which is read again after the restart.
    GetShaderPropertyId("_BeforeCleanup");
    const int32_t next = GetNextPlainPropertyId();
    CleanupShaderPropertyNames();
    EXPECT_FALSE(ShaderPropertyNamesExist());
    EXPECT_FALSE(BuiltinValueNameTablesExist());

    // Holders and texts that outlive the test: pending entries are replayed at every start-up.
    static auto* texts = new std::vector<std::string>(600);
    // Pending entries refer to the holders and texts in place, so both vectors get their full size
    // at once and are never resized or freed.
    static auto* holders = new std::vector<ShaderPropertyName>(600);
    const int32_t pendingBefore = GetPendingPropertyNameCount();
    for (int i = 0; i < 600; ++i)
    {
        (*texts)[size_t(i)] = "_Pending" + std::to_string(i) + "_" + std::to_string(next);
        (*holders)[size_t(i)].SetFromName((*texts)[size_t(i)].c_str());
        // Without a table the holder stays at -1 until the start-up below writes its id.
        EXPECT_EQ((*holders)[size_t(i)].index, -1);
    }
    EXPECT_EQ(GetPendingPropertyNameCount(), pendingBefore + 600);
    EXPECT_EQ(GetNextPlainPropertyId(), next);

    InitShaderPropertyNames();
    // Ids of the earlier table read as the none text in this one, and new ids
    // read as their own texts.
    EXPECT_STREQ(ShaderPropertyName::GetName(next - 1), kShaderPropertyNoneText);
    const int32_t later = GetShaderPropertyId("_AfterRestart");
    EXPECT_STREQ(ShaderPropertyName::GetName(later), "_AfterRestart");
    for (int i = 0; i < 600; ++i)
    {
        // Only a lower bound, because names already pending are replayed ahead of these and take
        // ids first.
        ASSERT_GE((*holders)[size_t(i)].index, next) << i;
        EXPECT_STREQ((*holders)[size_t(i)].GetName(), (*texts)[size_t(i)].c_str());
        if (i > 0)
        {
            EXPECT_EQ((*holders)[size_t(i)].index, (*holders)[size_t(i) - 1].index + 1);
        }
    }
}

} // namespace
