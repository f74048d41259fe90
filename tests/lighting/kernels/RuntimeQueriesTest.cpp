/*
 * Checks the runtime's size queries, point decoding, id storage, parameter defaults and
 * pending-range cursor against small hand-built blocks. Several tests start from an object the
 * queries accept, spoil one word of it and put the word back, so that a refusal has a single
 * cause. ErrorCount keeps adding up within a test, so the expected totals depend on the order of
 * the calls. RadiosityFixture and the material test lend their own arrays to the objects under
 * test and take the pointers back before those objects are destroyed.
 */
#include "InputCoreFixture.h"
#include "KernelReports.h"

#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using RuntimeQueriesTest = KernelReports;

// Counts the blocks handed out and taken back, so a test can tell a reused block from a new one
// and compare both totals at the end.
struct CountingAllocator : LightingRuntimeAllocator
{
    int allocations = 0;
    int frees = 0;
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        ++allocations;
        // A zero alignment becomes 8, and the size is rounded up to a multiple of 8: 20 bytes
        // become 27 / 8 * 8 = 24.
        return std::aligned_alloc(alignment ? alignment : 8, (size + 7) / 8 * 8);
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override
    {
        // Freeing null is legal and releases nothing, so it is left out of the count; otherwise
        // frees could exceed allocations.
        frees += block != nullptr;
        std::free(block);
    }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override
    {
        // Returns null for every request, so code that keeps its contents while changing capacity
        // has to do it through Allocate and Free.
        return nullptr;
    }
};

struct RadiosityFixture
{
    // The four characters are packed lowest byte first. Word 1 is the one the block check
    // compares: 37 is accepted and 36 refused in OutputSizeShiftsOrGivesMinusOnes. Words not
    // listed start as zero.
    uint32_t words[8] = {uint32_t('Q') | uint32_t('X') << 8 | uint32_t('S') << 16 | uint32_t('G') << 24, 37,
                         5};
    RadiosityCore core;
    // Word 4 carries the width in its low half and the height in its high half, so 7 by 5 gives
    // 0x00050007. Both values must fit in 16 bits.
    RadiosityFixture(int32_t width, int32_t height)
    {
        core.width = width;
        core.height = height;
        // The block's size word matches the object, as the validator asks.
        words[4] = uint32_t(width) | uint32_t(height) << 16;
        core.radiosityBlock.data = words;
        core.radiosityBlock.byteSize = sizeof(words);
        core.radiosityBlock.blockType = 1;
    }
    // The words belong to the fixture, so the core must not hold their address when its own
    // destructor runs.
    ~RadiosityFixture() { core.radiosityBlock.data = nullptr; }
};
} // namespace

// The odd count of 33 exposes rounding: the byte buffer is expected at exactly 33 + 32 = 65, while
// 5 leaves plus 4 parents, 9 in all, get room for 10 entries of 8 bytes.
TEST_F(RuntimeQueriesTest, SizesOfASystem)
{
    // 33 clusters of one run each: 132 points; 5 leaves and 4 parents.
    InputCoreFixture fixture(std::vector<uint8_t>(33, 1), 5, 4);
    const SystemInputData* in = &fixture.input;
    struct Case
    {
        const char* what;
        int32_t size;
        int32_t expected;
    };
    // The queries run while this array is built, before the first comparison. The visibility size
    // follows (12 n + 34) per cluster: n = 2 gives 58 * 33 = 1914, then 33 and 112 more make 2059.
    const Case cases[] = {
        {"lighting 0", GetLightingBufferSize(in, 0), 33 * 16 + 32},
        {"lighting 2", GetLightingBufferSize(in, 2), 32},
        {"value 1", GetValueBufferSize(in, 1), 33 * 8 + 32},
        {"vector", GetClusterVectorBufferSize(in), 33 * 4 + 32},
        {"pair", GetClusterPairBufferSize(in), 33 * 8 + 32},
        {"byte", GetClusterByteBufferSize(in), 33 + 32},
        {"visibility", GetLightVisibilitySetSize(in, 2), (24 + 34) * 33 + 132 / 4 + 112},
        {"workspace 0", GetWorkspaceSize(in, 0), 20},
        {"workspace 5", GetWorkspaceSize(in, 5), 20},
        {"workspace 2", GetWorkspaceSize(in, 2), 64},
        {"cluster lighting 1", GetClusterLightingBufferSize(in, 1), 10 * 8 + 32},
        {"cluster lighting 2", GetClusterLightingBufferSize(in, 2), 32},
        {"input workspace -1", GetInputWorkspaceSize(in, -1), 64},
        {"input workspace 0", GetInputWorkspaceSize(in, 0), 20},
        {"input workspace 5", GetInputWorkspaceSize(in, 5), 0},
        {"record table", GetClusterRecordTableSize(in, 2), 25 * 33 + 48},
        {"points", GetPointCount(in), 132},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.what;
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(RuntimeQueriesTest, WorkspaceKindsAndSmallCounts)
{
    // Nine points (runs of four: 3 runs) in one cluster, and one point's worth.
    InputCoreFixture nine({3});
    // Byte 36 of the core holds the point count. Nine points do not fill their third run, so the
    // result shows that partial runs count in full.
    nine.Put(36, 9);
    EXPECT_EQ(GetWorkspaceSize(&nine.input, 0), 4);
    EXPECT_EQ(GetWorkspaceSize(&nine.input, 7), 0);
    nine.Put(36, 1);
    EXPECT_EQ(GetInputWorkspaceSize(&nine.input, 0), 4);
    // Kinds that give 0 never look at the object.
    EXPECT_EQ(GetWorkspaceSize(nullptr, 3), 0);
    EXPECT_EQ(GetWorkspaceSize(nullptr, -2), 0);
    EXPECT_EQ(ErrorCount(), 0);
    // Kind 1 does need the object, so the same null pointer now gives -1 and a report.
    EXPECT_EQ(GetWorkspaceSize(nullptr, 1), -1);
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(RuntimeQueriesTest, RefusedObjectsAndOversizedResultsGiveMinusOneWithOneReport)
{
    // These two queries refuse null silently, while the lighting query below reports it; the
    // counts in between keep the two behaviours apart.
    EXPECT_EQ(GetClusterVectorBufferSize(nullptr), -1);
    EXPECT_EQ(GetClusterByteBufferSize(nullptr), -1);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(GetLightingBufferSize(nullptr, 0), -1);
    EXPECT_EQ(ErrorCount(), 1);

    InputCoreFixture fixture(std::vector<uint8_t>(40, 1), 1, 1);
    fixture.input.core.blockType = 5;
    EXPECT_EQ(GetPointCount(&fixture.input), -1);
    EXPECT_EQ(ErrorCount(), 2);
    // The block type is put back so that the next refusal can come only from the cluster count.
    fixture.input.core.blockType = 4;
    // A cluster count the block cannot hold is refused, not read past.
    fixture.Put(40, 0x10000000);
    EXPECT_EQ(GetLightingBufferSize(&fixture.input, 0), -1);
    EXPECT_EQ(ErrorCount(), 3);
    fixture.Put(40, 40);

    // Products that 32 bits would wrap: (12 n + 34) x 40 and (12 r + 1) x 40.
    EXPECT_EQ(GetLightVisibilitySetSize(&fixture.input, 0x7FFFFFFF), -1);
    EXPECT_EQ(ErrorCount(), 4);
    EXPECT_EQ(GetClusterRecordTableSize(&fixture.input, 0x10000000), -1);
    EXPECT_EQ(ErrorCount(), 5);
    // As do leaf and parent counts read from the data.
    const uint32_t table = fixture.words[68 / 4];
    fixture.Put(table + 8, 0xF0000000u);
    EXPECT_EQ(GetClusterLightingBufferSize(&fixture.input, 0), -1);
    EXPECT_EQ(ErrorCount(), 6);
    alignas(16) uint8_t memory[64];
    // The fill pattern shows whether a refused creation has already started to write its header.
    std::memset(memory, 0xCD, sizeof(memory));
    EXPECT_EQ(CreateClusterLightingBuffer(memory, &fixture.input, 0), nullptr);
    EXPECT_EQ(ErrorCount(), 7);
    EXPECT_EQ(memory[0], 0xCD);
}

TEST_F(RuntimeQueriesTest, OutputSizeShiftsOrGivesMinusOnes)
{
    RadiosityFixture layout(7, 5);
    int32_t w = 0, h = 0;
    // Each side is shifted right and loses its remainder: 7 >> 1 = 3 and 5 >> 1 = 2.
    EXPECT_TRUE(GetOutputSize(&layout.core, 1, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(GetRadiosityEntryTableSize(&layout.core), 5 * 16 + 4);
    layout.words[1] = 36;
    EXPECT_FALSE(GetOutputSize(&layout.core, 1, &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(GetRadiosityEntryTableSize(&layout.core), -1);
    EXPECT_EQ(ErrorCount(), 2);
    layout.words[1] = 37;
    // A 32-bit value cannot be shifted by 40 in C++, so the level has to be refused before the
    // shift.
    EXPECT_FALSE(GetOutputSize(&layout.core, 40, &w, &h));
    EXPECT_EQ(ErrorCount(), 3);
}

TEST_F(RuntimeQueriesTest, SamplePointsDecodeThroughTheClusterTotals)
{
    // Cluster 0 holds points 0..3, cluster 1 points 4..11.
    InputCoreFixture fixture({1, 2});
    // Position bytes are fractions of the cluster's extent added to its origin: 51 / 255 = 0.2,
    // which gives x = 1.2. Normal bytes map 0 to 255 onto -1 to 1.
    fixture.Point(9)[0] = 51;  // x: 1 + 51 / 255
    fixture.Point(9)[1] = 255; // y: 0 + 2
    fixture.Point(9)[2] = 10;  // z: 10
    fixture.Run(9)[3] = 255;   // normal x: 1
    fixture.Run(9)[7] = 0;     // normal y: -1
    fixture.Run(9)[11] = 0;
    fixture.Run(9)[15] = 0x5A;
    fixture.Run(9)[12 + 3] = 0x5A;
    LightingSamplePoint p{};
    ASSERT_TRUE(GetSamplePoint(&fixture.input, &p, 9));
    EXPECT_EQ(p.cluster, 1);
    EXPECT_FLOAT_EQ(p.position[0], 1.2f);
    EXPECT_FLOAT_EQ(p.position[1], 2.0f);
    EXPECT_FLOAT_EQ(p.position[2], 10.0f);
    EXPECT_FLOAT_EQ(p.normal[0], 1.0f);
    EXPECT_FLOAT_EQ(p.normal[1], -1.0f);
    EXPECT_EQ(p.flag, 0x5A);
    // Point 3 is the last one of cluster 0, where an off-by-one in the running totals would
    // already give cluster 1.
    ASSERT_TRUE(GetSamplePoint(&fixture.input, &p, 3));
    EXPECT_EQ(p.cluster, 0);

    EXPECT_EQ(ErrorCount(), 0);
    // Index 12 is the first past the 4 + 8 points. Each of the three refusals adds its own report.
    EXPECT_FALSE(GetSamplePoint(&fixture.input, &p, 12));
    EXPECT_FALSE(GetSamplePoint(&fixture.input, &p, -1));
    EXPECT_FALSE(GetSamplePoint(&fixture.input, nullptr, 0));
    EXPECT_EQ(ErrorCount(), 3);

    // The colour is seeded with 4 to prove that a null lighting buffer writes zero and does not
    // leave the old value.
    p.colour[1] = 4;
    EXPECT_TRUE(GetSamplePointLighting(&fixture.input, &p, 9, nullptr));
    EXPECT_EQ(p.colour[1], 0.0f);
}

TEST_F(RuntimeQueriesTest, IdArrayReserve)
{
    CountingAllocator allocator;
    SetLightingRuntimeAllocator(&allocator);
    IdArray array;
    EXPECT_TRUE(array.Reserve(4));
    array.begin[0] = {1, 2};
    array.begin[1] = {3, 4};
    array.end = array.begin + 2;
    // Asking for the present capacity succeeds without a new block, hence the single allocation.
    EXPECT_TRUE(array.Reserve(4));
    EXPECT_EQ(allocator.allocations, 1);
    // A capacity below the two ids in use is refused, as is one above the upper limit. Neither
    // reports, since the later total is still 1.
    EXPECT_FALSE(array.Reserve(1));
    EXPECT_FALSE(array.Reserve(100000001));
    // Shrinking from 4 to 3 is allowed because both ids still fit, and they must survive the move.
    EXPECT_TRUE(array.Reserve(3));
    EXPECT_EQ(array.Capacity(), 3u);
    EXPECT_EQ(array.begin[1], (SystemId{3, 4}));
    EXPECT_EQ(array.Size(), 2u);
    SetLightingRuntimeAllocator(nullptr);
    // Without an allocator the array stays as it was.
    SystemId* before = array.begin;
    EXPECT_FALSE(array.Reserve(8));
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_EQ(array.begin, before);
    // The allocator must be back in place before the release, so that the block returns to where
    // it came from and is counted.
    SetLightingRuntimeAllocator(&allocator);
    ReleaseIdArrayStorage(array);
    EXPECT_EQ(array.begin, nullptr);
    EXPECT_EQ(allocator.frees, allocator.allocations);
    // The allocator is a local of this test, so the global pointer to it must not outlive the
    // scope.
    SetLightingRuntimeAllocator(nullptr);
}

TEST_F(RuntimeQueriesTest, DefaultsOfTheFalloffTableAndTheParameterBlocks)
{
    FalloffSampleTable table;
    // Bytes of 0xFF make every float a NaN, which equals nothing, so an entry left unwritten fails
    // its comparison.
    std::memset(&table, 0xFF, sizeof(table));
    InitFalloffTable(&table);
    EXPECT_EQ(table.values[0], 0.0f);
    EXPECT_EQ(table.values[1], 0.0f);
    // The curve is stored backwards between two leading zeros and a final one: values[2] is curve
    // entry 12 and values[14] is entry 0.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(table.values[2 + i], kDefaultFalloffCurve[12 - i]);
    EXPECT_EQ(table.values[15], 1.0f);

    ProbeUpdateParams probe;
    std::memset(&probe, 0xAB, sizeof(probe));
    InitProbeUpdateParams(&probe);
    EXPECT_EQ(probe.object, nullptr);
    EXPECT_EQ(probe.stepCount, 4);
    // This field keeps the fill pattern: the initialiser leaves it alone, and callers have to set
    // it themselves.
    EXPECT_EQ(probe.unset, 0xABABABABu);
    EXPECT_EQ(probe.changeThreshold, kUpdateChangeThreshold);
    EXPECT_EQ(probe.blendWeight, kUpdateBlendWeight);
    RadiosityUpdateParams radiosity;
    InitRadiosityUpdateParams(&radiosity);
    EXPECT_EQ(radiosity.scale, 1.0f);
    EXPECT_EQ(radiosity.tailWords[4], 0u);
    CubeMapUpdateParams cube;
    InitCubeMapUpdateParams(&cube);
    EXPECT_EQ(cube.scale, 1.0f);
    EXPECT_EQ(cube.blendWeight, kUpdateBlendWeight);
    EXPECT_EQ(cube.mode, 0);
    ExtraUpdateParams extra;
    InitExtraUpdateParams(&extra);
    EXPECT_EQ(extra.weight, kExtraUpdateWeight);
    EXPECT_EQ(extra.bias, 0.0f);
}

TEST_F(RuntimeQueriesTest, NextPendingRangeSkipsEmptyRangesAndSettledItems)
{
    // Item 0 settled, 1 pending but empty, 2 pending (NaN), 3 pending.
    const int32_t ranges[5] = {0, 4, 4, 6, 9};
    float states[4] = {0.5f, -1.0f, std::nanf(""), -2.0f};
    PendingCursor cursor{ranges, states, 0, 4};
    ASSERT_TRUE(NextPendingRange(&cursor));
    EXPECT_EQ(cursor.position, 2);
    // A found item is settled by writing 0 to its state, which keeps the next call from returning
    // it again. The skipped empty item keeps its -1.
    EXPECT_EQ(states[2], 0.0f);
    EXPECT_EQ(states[0], 0.5f);
    EXPECT_EQ(states[1], -1.0f);
    ASSERT_TRUE(NextPendingRange(&cursor));
    EXPECT_EQ(cursor.position, 3);
    EXPECT_EQ(states[3], 0.0f);
    EXPECT_FALSE(NextPendingRange(&cursor));
    // At the end the cursor rests on the item count.
    EXPECT_EQ(cursor.position, 4);
}

TEST_F(RuntimeQueriesTest, MaterialSizesReadTheirCountsAfterTheObjectCheck)
{
    // Word 1 is the count behind the colours size: 3 * 112 + 32 = 368.
    uint32_t core[9] = {0, 3};
    uint32_t extension[10] = {};
    extension[9] = 5;
    MaterialData material;
    material.id = {1, 2};
    material.core.data = core;
    material.core.byteSize = sizeof(core);
    material.core.blockType = 6;
    EXPECT_EQ(GetMaterialColoursSize(&material), 3 * 112 + 32);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(GetMaterialExtensionSize(&material), -1);
    EXPECT_EQ(ErrorCount(), 1);
    material.extension.data = extension;
    material.extension.byteSize = sizeof(extension);
    material.extension.blockType = 8;
    EXPECT_EQ(GetMaterialExtensionSize(&material), 40);
    core[1] = 0x7FFFFFFF;
    EXPECT_EQ(GetMaterialColoursSize(&material), -1);
    // Both blocks are still attached here; the invalid id alone is enough for a refusal.
    material.id = InvalidSystemId;
    EXPECT_EQ(GetMaterialExtensionSize(&material), -1);
    EXPECT_EQ(ErrorCount(), 3);
    // The blocks point at arrays on this stack frame, so they are detached before the material is
    // destroyed.
    material.core.data = material.extension.data = nullptr;
}
