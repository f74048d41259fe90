/*
 * Checks a probe set's defaults, its computed sizes, its one-shot updated mark and what it frees.
 * Sizes follow from the blob's coefficient count and from whether storage is float or byte, with
 * further counts supplied by RecordingHooks. Ownership is checked through the allocator's live
 * blocks and stray frees, with borrowed and owned storage in the same object.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingProbeSet.h"

namespace
{
using ProbeSetTest = LightingObjectsTest;

// Gives a fresh block at each call, because the probe set takes over every one it is handed.
void* ProbeCountedArray()
{
    return AllocateCountedArrayBlock(4, 4, 16, __FILE__, __LINE__, "test");
}
} // namespace

TEST_F(ProbeSetTest, ConstructionValuesAndFactory)
{
    LightingProbeSet* probes = LightingProbeSet::Create();
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(allocator.calls[0].alignment, 16u);
    EXPECT_EQ(probes->Id(), LightingObjectId::FromWords(~0u, ~0u, ~0u, ~0u));
    EXPECT_EQ(probes->Coefficients(), 4);
    EXPECT_EQ(probes->Stride(), 12);
    EXPECT_EQ(probes->UpdatePeriod(), 1);
    EXPECT_TRUE(probes->OwnsCoefficients());
    EXPECT_FALSE(probes->Valid());
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix stored as 16 values.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(probes->Transform()[i], i % 5 == 0 ? kLightingIdentityDiagonal : kLightingIdentityOffDiagonal);
    EXPECT_EQ(probes->ResultSize(), 0) << "no blob";
    EXPECT_EQ(probes->SectionSize(), 0);
    LightingObject::Release(probes);

    allocator.failAt = allocator.allocations + 1;
    EXPECT_EQ(LightingProbeSet::Create(), nullptr);
}

TEST_F(ProbeSetTest, SizesFollowTheStorageAndTheBlob)
{
    LightingProbeSet* probes = LightingProbeSet::Create();
    probes->SetBlob(data, 0, 9);
    // False selects float storage. 9 coefficients times 3 make 27 floats, so the block is 10 × 27
    // × 4 = 1080 bytes and the result size is 80 more.
    ASSERT_TRUE(probes->AllocateCoefficients(false));
    EXPECT_EQ(probes->ResultSize(), 1160);
    EXPECT_EQ(allocator.calls.back().size, 10u * 27 * 4);
    probes->SetBlob(data, 0, 4);
    // Switching to bytes drops the float storage. 4 coefficients give 10 × 12 = 120 bytes, and the
    // result size is again 80 more.
    ASSERT_TRUE(probes->AllocateCoefficients(true));
    EXPECT_EQ(probes->FloatCoefficients(), nullptr);
    EXPECT_EQ(probes->ResultSize(), 200);
    EXPECT_EQ(probes->SectionSize(), 20);
    // The size is 4 bytes per section without clamping, so a count of -1 comes out as -4.
    RecordingHooks::S().sectionCount = -1;
    EXPECT_EQ(probes->SectionSize(), -4);
    LightingObject::Release(probes);
}

TEST_F(ProbeSetTest, UpdatedIsTakenOnce)
{
    LightingProbeSet* probes = LightingProbeSet::Create();
    EXPECT_FALSE(probes->TakeUpdated());
    probes->MarkUpdated();
    EXPECT_TRUE(probes->TakeUpdated());
    EXPECT_FALSE(probes->TakeUpdated());
    LightingObject::Release(probes);
}

TEST_F(ProbeSetTest, UnloadAndDestructionFreeOnlyWhatIsOwned)
{
    float floats[12];
    uint8_t bytes[12];
    LightingProbeSet* probes = LightingProbeSet::Create();
    probes->SetBlob(data, 0, 4);
    // Storage lent by the caller: 4 coefficients times 3 fill the 12 entries. Both arrays must
    // outlive the probe set.
    probes->UseCoefficients(floats, bytes);
    probes->SetWorkArray(ProbeCountedArray());
    for (int i = 0; i < LightingProbeSet::kCountedArrays; ++i)
        probes->SetCountedArray(i, ProbeCountedArray());
    probes->SetWorkBlock(LightingRuntimeAllocate(32, 16, __FILE__, __LINE__, "test"));
    probes->SetPendingValue(5);

    const int live = allocator.LiveBlocks();
    probes->Unload();
    // Five blocks go: the work array, the work block and three counted arrays from index 2 on.
    // Counted arrays 0 and 1 survive until the release.
    EXPECT_EQ(allocator.LiveBlocks(), live - 5);
    EXPECT_EQ(probes->WorkArray(), nullptr);
    EXPECT_NE(probes->CountedArray(0), nullptr);
    EXPECT_NE(probes->CountedArray(1), nullptr);
    EXPECT_EQ(probes->CountedArray(2), nullptr);
    EXPECT_EQ(probes->WorkBlock(), nullptr);
    EXPECT_EQ(probes->PendingValue(), 0u);
    EXPECT_TRUE(probes->Free());
    EXPECT_EQ(probes->FloatCoefficients(), floats);
    EXPECT_EQ(probes->ByteCoefficients(), bytes);
    // The caller's storage is never handed to the allocator.
    LightingObject::Release(probes);
    EXPECT_EQ(allocator.strayFrees, 0);
}
