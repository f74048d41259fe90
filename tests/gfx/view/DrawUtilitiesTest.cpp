/*
 * Checks two decisions about queued draw nodes: whether a BatchDrawer may add a node to its
 * current run, and what lighting a node gets from its lightmap word and probe mode. Nodes are
 * built by hand from zeroed memory, and each test sets the fields its decision depends on. The
 * batch tests share a fixture whose drawer already has a run key and a property sheet. Call order
 * matters there, because CanBatch keeps the last property key and its result in the drawer.
 */
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/BatchDrawer.h"
#include "gfx/view/NodeLighting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
DrawNode Node()
{
    DrawNode node;
    // Zero bytes make every index 0, not -1, so a test that needs "no index" has to write it
    // itself.
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    return node;
}

void SetKey(DrawNode& node, uint64_t key)
{
    // Low word first: 0x100000001 is stored as 1 and 1, key 2 as 2 and 0.
    node.propertyBlockKeys[0] = uint32_t(key);
    node.propertyBlockKeys[1] = uint32_t(key >> 32);
}

struct CanBatchFixture : ::testing::Test
{
    ParameterSheet runSheet{MemoryCategory::Default};
    ParameterSheet same{MemoryCategory::Default};
    ParameterSheet other{MemoryCategory::Default};
    BatchDrawer drawer;

    void SetUp() override
    {
        // `same` is a separate object with equal content, and `other` differs in the last
        // component alone (5 instead of 4). The hashes are updated after the values are set, so
        // that they cover them.
        for (ParameterSheet* sheet : {&runSheet, &same, &other})
            sheet->SetVector(ShaderPropertyName(int32_t(0x40000000u | 3)), Vector4{1, 2, 3, sheet == &other ? 5.0f : 4.0f});
        for (ParameterSheet* sheet : {&runSheet, &same, &other})
            sheet->UpdateHash();
        drawer.currentBatchKey = 7;
        drawer.sheet = &runSheet;
    }
};

TEST_F(CanBatchFixture, TheRunKeyTheVariantLockAndAnEmptySheetDecideFirst)
{
    DrawNode node = Node();
    node.batchKey = 7;
    EXPECT_TRUE(drawer.CanBatch(node, 0));
    // The node still has the run's key 7, yet the lock refuses it until the caller's bits carry
    // the variant too.
    drawer.flags = kBatchDrawerVariantLocked | kBatchDrawerVariant;
    EXPECT_FALSE(drawer.CanBatch(node, 0));
    EXPECT_TRUE(drawer.CanBatch(node, kNodeVariantBit));

    drawer.flags = 0;
    node.batchKey = 8;
    ParameterSheet empty{MemoryCategory::Default};
    // Key 8 is not the run's 7, so the equal-key answer is out, and with the flags at 0 the
    // refusal comes from the empty sheet.
    drawer.sheet = &empty;
    EXPECT_FALSE(drawer.CanBatch(node, 0));
}

TEST_F(CanBatchFixture, AnUnchangedPropertyKeyAnswersFromTheCachedBit)
{
    DrawNode node = Node();
    node.batchKey = 8;
    node.propertyBlock = &same;
    SetKey(node, 0x100000001ull);
    // A new key: the old bit (clear) and the new match together.
    EXPECT_FALSE(drawer.CanBatch(node, 0));
    EXPECT_TRUE(drawer.flags & kBatchDrawerPropertyMatch);
    EXPECT_EQ(drawer.cachedPropertyKey, 0x100000001ull);
    EXPECT_TRUE(drawer.CanBatch(node, 0));

    // Same key, another block: not compared, the cached bit answers.
    node.propertyBlock = &other;
    EXPECT_TRUE(drawer.CanBatch(node, 0));
    // A new key with a block that differs clears the bit.
    SetKey(node, 2);
    EXPECT_FALSE(drawer.CanBatch(node, 0));
    EXPECT_FALSE(drawer.flags & kBatchDrawerPropertyMatch);
    // Key 0 (no block) always matches.
    SetKey(node, 0);
    node.propertyBlock = nullptr;
    // The clear bit left by key 2 decides this call, which then records the match for key 0; the
    // next call reads it.
    EXPECT_FALSE(drawer.CanBatch(node, 0));
    EXPECT_TRUE(drawer.CanBatch(node, 0));
}

TEST(NodeLighting, NoLightmapForModesNeedsTheAskedRequestAndNeitherIndex)
{
    struct Case
    {
        uint32_t typeWord;
        uint32_t lightmapWord;
        bool selectA, selectB, expect;
    };
    // Bits 16 and 17 answer to selectA, bit 13 to selectB. Both halves of the lightmap word must
    // be 0xFFFE or 0xFFFF: 0xFFFF0003 fails on its low half, 0x0000FFFE on its high half.
    const Case cases[] = {
        {1u << 16, 0xFFFFFFFEu, true, false, true},  {2u << 16, 0xFFFFFFFFu, true, false, true},
        {1u << 16, 0xFFFFFFFEu, false, true, false}, {1u << 13, 0xFFFFFFFEu, false, true, true},
        {1u << 13, 0xFFFF0003u, false, true, false}, {1u << 13, 0x0000FFFEu, false, true, false},
        {0, 0xFFFFFFFFu, true, true, false},
    };
    for (const Case& c : cases)
    {
        DrawNode node = Node();
        node.typeWord = c.typeWord;
        node.lightmapWord = c.lightmapWord;
        EXPECT_EQ(NodeHasNoLightmapForModes(node, c.selectA, c.selectB), c.expect)
            << std::hex << c.typeWord << " " << c.lightmapWord;
    }
}

TEST(NodeLighting, ProbeModeZeroCopiesTheDefaultAndOtherModesInterpolate)
{
    LightingSnapshot probes;
    for (int c = 0; c < 27; ++c)
        probes.ambient.m_Coefficients[c] = 2.0f;
    SphericalHarmonics9 fallback{};
    for (int c = 0; c < 27; ++c)
        fallback.m_Coefficients[c] = float(c);
    DrawNode node = Node();
    SphericalHarmonics9 out{};
    EvaluateNodeProbeLighting(probes, node, fallback, out);
    EXPECT_EQ(out.m_Coefficients[26], 26.0f);

    // Without cells the walk gives the scene's ambient.
    node.typeWord = 1u << kNodeProbeModeShift;
    EvaluateNodeProbeLighting(probes, node, fallback, out);
    EXPECT_EQ(out.m_Coefficients[26], 2.0f);

    // Mode 2 with a probe in the second cache index samples that probe.
    SphericalHarmonics9 probeSets[2]{};
    probeSets[1].m_Coefficients[0] = 9.0f;
    probes.coefficients = probeSets;
    probes.coefficientCount = 2;
    node.typeWord = 2u << kNodeProbeModeShift;
    // Index 0 stays 0 from the zeroing and names a probe of all zeros, so a result of 9 can come
    // from the second index alone.
    node.probeVolumeIndices[1] = 1;
    EvaluateNodeProbeLighting(probes, node, fallback, out);
    EXPECT_EQ(out.m_Coefficients[0], 9.0f);
}
} // namespace
