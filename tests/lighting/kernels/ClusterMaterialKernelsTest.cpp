/*
 * Checks the kernels that sum cluster lighting up a hierarchy and those that carry material colour
 * changes into per-cluster albedo and emission. The fixtures build the binary blocks by hand in
 * aligned or word-sized memory, and the tests compare entries, return values and raw bytes
 * afterwards. Refusals are checked in two ways: ErrorCount, which adds up over a test, and a byte
 * comparison showing that the memory stayed as it was.
 */
#include "lighting/kernels/ClusterMaterialKernels.h"

#include "InputCoreFixture.h"
#include "KernelReports.h"
#include "lighting/kernels/TexelFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using ClusterKernels = KernelReports;

// An input core whose hierarchy has the leaves' bytes, then the parents'
// child counts and weights appended behind the cluster table.
struct HierarchyFixture : InputCoreFixture
{
    // The base builds the core with a 1 for each leaf. The tail then starts at the old byteSize:
    // child counts {3, 1} and four weights add six bytes, the counts first and the weights
    // directly behind them.
    HierarchyFixture(uint32_t leaves, const std::vector<uint8_t>& childCounts, const std::vector<uint8_t>& weights)
        : InputCoreFixture(std::vector<uint8_t>(leaves, 1), leaves, uint32_t(childCounts.size()))
    {
        const uint32_t tail = uint32_t(input.core.byteSize);
        const uint32_t size = tail + uint32_t(childCounts.size() + weights.size());
        // Rounds up to whole words and adds four zero words behind the block.
        words.resize((size + 3) / 4 + 4, 0);
        std::memcpy(Bytes() + tail, childCounts.data(), childCounts.size());
        std::memcpy(Bytes() + tail + childCounts.size(), weights.data(), weights.size());
        // The resize may have moved the words, so the core is pointed at them again.
        input.core.data = words.data();
        input.core.byteSize = int32_t(size);
    }
};

// Memory for one buffer at a time: each Make overwrites all of it, which ends the use of a buffer
// made earlier. The 0xCD filler makes bytes that a kernel failed to write stand out from zeros.
struct BufferMemory
{
    alignas(16) uint8_t bytes[1024];
    LightingBuffer* Make(const SystemInputData& input, int32_t precision)
    {
        std::memset(bytes, 0xCD, sizeof(bytes));
        return InitClusterLightingBuffer(bytes, input, precision);
    }
};

void Entry(const LightingBuffer& b, int32_t i, float out[4])
{
    ReadLightingEntry(b, i, out);
}
} // namespace

// Children are taken in entry order. Parent 3 uses entries 0 to 2, and parent 4 goes on at entry
// 3, so a parent must be summed before the one that reads it.
TEST_F(ClusterKernels, ParentsSumTheirWeightedChildrenAndTheSpareIsZero)
{
    for (int32_t precision : {0, 1})
    {
        SCOPED_TRACE(precision);
        // Parent 3 over all leaves at full weight; parent 4 reads parent 3
        // at 51 / 255 = 0.2.
        HierarchyFixture fixture(3, {3, 1}, {255, 255, 255, 51});
        BufferMemory memory;
        LightingBuffer* buffer = memory.Make(fixture.input, precision);
        ASSERT_NE(buffer, nullptr);
        // Three leaves, two parents and the spare.
        ASSERT_EQ(GetEntryCount(*buffer), 6);
        const float leaves[3][4] = {{1, 2, 3, 4}, {0.5f, 0.25f, 0, 1}, {2, 0, 1, 0.5f}};
        for (int32_t i = 0; i < 3; ++i)
            WriteLightingEntry(*buffer, i, leaves[i]);
        // The spare is filled with sevens first, so that finding zeros later proves the kernel
        // wrote them.
        const float garbage[4] = {7, 7, 7, 7};
        WriteLightingEntry(*buffer, 5, garbage);

        uint8_t* end = AggregateClusterHierarchy(fixture.input, *buffer);
        // On success the result points just past the spare, at six strides from the first entry.
        EXPECT_EQ(end, buffer->Texels() + 6 * LightingBufferStride(precision));
        float root[4], top[4], spare[4];
        Entry(*buffer, 3, root);
        Entry(*buffer, 4, top);
        Entry(*buffer, 5, spare);
        // Lane by lane the leaves add up to 1 + 0.5 + 2 = 3.5, 2 + 0.25 + 0 = 2.25, 3 + 0 + 1 = 4
        // and 4 + 1 + 0.5 = 5.5. The top entry is a fifth of that, 0.7 in the first lane.
        const float sum[4] = {3.5f, 2.25f, 4, 5.5f};
        for (int lane = 0; lane < 4; ++lane)
        {
            EXPECT_FLOAT_EQ(root[lane], sum[lane]);
            EXPECT_NEAR(top[lane], 0.2f * sum[lane], 2e-3f);
            EXPECT_EQ(spare[lane], 0.0f);
        }
        EXPECT_EQ(ErrorCount(), 0);
    }
}

// The parent's third child would be entry 2, which is the parent itself and has no sum yet. The
// kernel returns null and reports once.
TEST_F(ClusterKernels, ChildrenBeyondTheWrittenEntriesStopWithOneReport)
{
    // Parent 2 reads three entries where only the two leaves exist yet.
    HierarchyFixture past(2, {3}, {255, 255, 255});
    BufferMemory memory;
    LightingBuffer* buffer = memory.Make(past.input, 0);
    EXPECT_EQ(AggregateClusterHierarchy(past.input, *buffer), nullptr);
    EXPECT_EQ(ErrorCount(), 1);

    // A buffer made for a smaller hierarchy is left alone.
    HierarchyFixture small(1, {1}, {255});
    HierarchyFixture large(3, {3}, {255, 255, 255});
    // The small hierarchy has three entries with its spare, the large one needs five. The
    // comparison covers the whole memory, so a write behind the small buffer would show as well.
    LightingBuffer* smallBuffer = memory.Make(small.input, 0);
    const std::vector<uint8_t> before(memory.bytes, memory.bytes + sizeof(memory.bytes));
    EXPECT_EQ(AggregateClusterHierarchy(large.input, *smallBuffer), nullptr);
    EXPECT_EQ(ErrorCount(), 2);
    EXPECT_EQ(std::vector<uint8_t>(memory.bytes, memory.bytes + sizeof(memory.bytes)), before);
}

namespace
{
// A material core block: materials, targets, link counts at 20, links at 24
// (weight, material index).
struct MaterialFixture
{
    std::vector<uint32_t> words;
    MaterialData material;
    // Each inner list holds one target's (weight, material) pairs. The links of all targets lie in
    // one run without gaps, so a reader finds a target's links by adding up the counts before it.
    MaterialFixture(uint32_t materials, const std::vector<std::vector<std::pair<uint16_t, uint16_t>>>& targets)
    {
        const uint32_t counts = 36;
        uint32_t links = counts + 2 * uint32_t(targets.size());
        // The counts take two bytes each, so the links are moved up to a multiple of four: one
        // target ends at 38 and its links start at 40.
        links = (links + 3) & ~3u;
        uint32_t total = 0;
        for (const auto& t : targets)
            total += uint32_t(t.size());
        words.assign((links + 4 * total) / 4 + 8, 0);
        auto* bytes = reinterpret_cast<uint8_t*>(words.data());
        words[1] = materials;
        words[2] = uint32_t(targets.size());
        words[5] = counts;
        words[6] = links;
        uint32_t l = 0;
        for (size_t i = 0; i < targets.size(); ++i)
        {
            const uint16_t n = uint16_t(targets[i].size());
            std::memcpy(bytes + counts + 2 * i, &n, 2);
            for (const auto& [w, m] : targets[i])
            {
                std::memcpy(bytes + links + 4 * l, &w, 2);
                std::memcpy(bytes + links + 4 * l + 2, &m, 2);
                ++l;
            }
        }
        material.core.data = words.data();
        material.core.byteSize = int32_t(4 * words.size());
        material.core.blockType = 6;
    }
    // The block belongs to words, so the material lets go of it before either member is destroyed.
    ~MaterialFixture() { material.core.data = nullptr; }
};

// Room for the header and four materials at 112 bytes each. The start test uses three, which
// leaves the fourth's bytes as a guard.
struct ColourMemory
{
    alignas(16) uint8_t bytes[32 + 112 * 4];
};

// Holds up to eight entries of four bytes or of four halves, the larger of which takes eight
// bytes.
struct SmallBufferMemory
{
    alignas(16) uint8_t bytes[32 + 8 * 8];
    ClusterSmallBuffer* Make(int32_t count)
    {
        std::memset(bytes, 0, sizeof(bytes));
        return InitByteBuffer(SystemId{1, 2}, count, bytes);
    }
};

// Marks the entry as changed, without which its colours would not be applied. Both lists must hold
// four values to set every lane.
void SetColour(MaterialColourEntry& e, std::initializer_list<float> current, std::initializer_list<float> previous)
{
    std::copy(current.begin(), current.end(), e.current);
    std::copy(previous.begin(), previous.end(), e.previous);
    e.changed = 1;
}
} // namespace

TEST_F(ClusterKernels, MaterialColoursStartZeroedBehindTheirHeader)
{
    MaterialFixture fixture(3, {});
    ColourMemory memory;
    std::memset(memory.bytes, 0xCD, sizeof(memory.bytes));
    EXPECT_EQ(InitMaterialColours(fixture.material, nullptr), nullptr);
    MaterialColourHeader* colours = InitMaterialColours(fixture.material, memory.bytes);
    ASSERT_EQ(static_cast<void*>(colours), static_cast<void*>(memory.bytes));
    
    // With three materials the offsets are 32 + 144 = 176 and 32 + 288 = 320. The last table has
    // 16 bytes a material and ends at 368, where the filler must still stand.
    const uint32_t expected[6] = {3, 32 + 48 * 3, 32 + 96 * 3, 2, 2, 2};
    EXPECT_EQ(std::memcmp(memory.bytes, expected, sizeof(expected)), 0);
    for (size_t i = 32; i < 32 + 112 * 3; ++i)
        ASSERT_EQ(memory.bytes[i], 0) << i;
    EXPECT_EQ(memory.bytes[32 + 112 * 3], 0xCD);
}

TEST_F(ClusterKernels, UnmarkedMaterialsAndLinklessEntriesKeepTheirRoundTrip)
{
    // Target 1 has no links: its weights sum to 0 and it is divided by 1.
    MaterialFixture fixture(2, {{{10, 0}, {20, 1}}, {}});
    ColourMemory memory;
    MaterialColourHeader* colours = InitMaterialColours(fixture.material, memory.bytes);
    SmallBufferMemory albedoMemory;
    ClusterColourBuffer8* albedo = albedoMemory.Make(2);
    const uint8_t old[8] = {200, 13, 77, 128, 3, 250, 0, 255};
    std::memcpy(albedo->Data(), old, 8);
    ASSERT_TRUE(ApplyAlbedoColours(*colours, fixture.material, *albedo));
    for (int i = 0; i < 2; ++i)
    {
        // The kernel decodes and encodes an entry even when nothing moves it, so the expected
        // value is that round trip and not the old bytes.
        const uint32_t roundTrip = EncodeGammaColour8(DecodeGammaColour8(old + 4 * i));
        EXPECT_EQ(std::memcmp(albedo->Data() + 4 * i, &roundTrip, 4), 0) << i;
    }

    // The same target with a marked material: the linkless entry stays too.
    SetColour(AlbedoColours(*colours)[1], {1, 1, 1, 1}, {0, 0, 0, 0});
    ASSERT_TRUE(ApplyAlbedoColours(*colours, fixture.material, *albedo));
    const uint32_t linkless = EncodeGammaColour8(DecodeGammaColour8(old + 4));
    EXPECT_EQ(std::memcmp(albedo->Data() + 4, &linkless, 4), 0);
}

// An entry moves by the weighted difference between current and previous. The first lane gets 100
// / 200 * (0.5 - 0.1) = 0.2, the second 0.125 and the last 0.5. Material 1 is unmarked and adds
// nothing, yet its weight still counts in the total.
TEST_F(ClusterKernels, MarkedColoursMoveTheirEntriesAndBecomePrevious)
{
    // Two links of equal weight: each counts half.
    MaterialFixture fixture(2, {{{100, 0}, {100, 1}}});
    ColourMemory memory;
    MaterialColourHeader* colours = InitMaterialColours(fixture.material, memory.bytes);
    colours->flags |= kMaterialColoursChanged;
    SetColour(AlbedoColours(*colours)[0], {0.5f, 0.25f, 0, 1}, {0.1f, 0, 0, 0});
    SmallBufferMemory albedoMemory;
    ClusterColourBuffer8* albedo = albedoMemory.Make(1);
    const uint8_t old[4] = {128, 64, 255, 0};
    std::memcpy(albedo->Data(), old, 4);
    // _mm_store_ps needs a 16-byte aligned target.
    alignas(16) float before[4];
    _mm_store_ps(before, DecodeGammaColour8(old));
    ASSERT_TRUE(ApplyAlbedoColours(*colours, fixture.material, *albedo));
    alignas(16) float after[4];
    _mm_store_ps(after, DecodeGammaColour8(albedo->Data()));
    const float moved[4] = {before[0] + 0.2f, before[1] + 0.125f, before[2], before[3] + 0.5f};
    // The tolerance leaves room for rounding to eight bits.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(after[lane], moved[lane], 0.01f) << lane;
    const MaterialColourEntry& entry = AlbedoColours(*colours)[0];
    // With previous equal to current the difference is zero, so the same change cannot be added
    // twice.
    EXPECT_EQ(std::memcmp(entry.previous, entry.current, sizeof(entry.current)), 0);
    EXPECT_EQ(colours->flags, kMaterialColoursInitialFlags);
}

// A single link gives full weight, so the lanes move by 1e6, -1e6, 70000 and -1e9. Both targets,
// one starting near the limits and one at zero, must end at 65504, the largest finite half, or at
// 0.
TEST_F(ClusterKernels, EmissionStaysBetweenZeroAndTheLargestHalf)
{
    MaterialFixture fixture(1, {{{1, 0}}, {{1, 0}}});
    ColourMemory memory;
    MaterialColourHeader* colours = InitMaterialColours(fixture.material, memory.bytes);
    SetColour(EmissionColours(*colours)[0], {1.0e6f, 0, 70000, 0}, {0, 1.0e6f, 0, 1.0e9f});
    SmallBufferMemory emissionMemory;
    ClusterColourBufferHalf* emission = emissionMemory.Make(2);
    const float old[2][4] = {{60000, 5, 65504, 2}, {0, 0, 0, 0}};
    EncodeHalfEntries(&old[0][0], reinterpret_cast<uint16_t*>(emission->Data()), 2);
    ASSERT_TRUE(ApplyEmissionColours(*colours, fixture.material, *emission));
    float now[2][4];
    DecodeHalfEntries(reinterpret_cast<const uint16_t*>(emission->Data()), &now[0][0], 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(now[i][0], 65504.0f);
        EXPECT_EQ(now[i][1], 0.0f);
        EXPECT_EQ(now[i][2], 65504.0f);
        EXPECT_EQ(now[i][3], 0.0f);
    }
}

// The material has three targets and the buffer two entries. The call is refused as a whole: the
// two entries that would fit are not written either, and previous stays at zero as if the change
// had not been applied.
TEST_F(ClusterKernels, ABufferWithoutEveryTargetIsLeftAlone)
{
    MaterialFixture fixture(1, {{{1, 0}}, {{1, 0}}, {{1, 0}}});
    ColourMemory memory;
    MaterialColourHeader* colours = InitMaterialColours(fixture.material, memory.bytes);
    SetColour(AlbedoColours(*colours)[0], {1, 1, 1, 1}, {0, 0, 0, 0});
    SmallBufferMemory albedoMemory;
    ClusterColourBuffer8* albedo = albedoMemory.Make(2);
    const std::vector<uint8_t> before(albedoMemory.bytes, albedoMemory.bytes + sizeof(albedoMemory.bytes));
    EXPECT_FALSE(ApplyAlbedoColours(*colours, fixture.material, *albedo));
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_EQ(std::vector<uint8_t>(albedoMemory.bytes, albedoMemory.bytes + sizeof(albedoMemory.bytes)), before);
    EXPECT_EQ(AlbedoColours(*colours)[0].previous[0], 0.0f);
}
