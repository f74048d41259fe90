/*
 * Checks how lighting buffers are sized, created, cleared, read and matched, by building them
 * inside guard-filled memory and looking at exactly which bytes change. The expectations rest on
 * one layout: a 32-byte header, then entries of 16 bytes at precision 0, 8 bytes at precision 1
 * and nothing at the other precisions tried. Refusals are counted by ErrorCount, which the tests
 * read as a running total, so the order of calls within a test matters. Further tests compare two
 * half conversion paths, match buffers against input tables and follow the hashes that detect a
 * changed input list.
 */
#include "InputCoreFixture.h"
#include "KernelReports.h"

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingByteOrder.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Every byte starts as 0xCD, so a byte that still holds it was not written, and the first byte
// past a buffer's end reveals an overrun. The buffer pointers used below point into this block, so
// it must outlive them.
struct alignas(16) BufferMemory
{
    uint8_t bytes[4096];
    BufferMemory() { std::memset(bytes, 0xCD, sizeof(bytes)); }
    LightingBuffer* Buffer() { return reinterpret_cast<LightingBuffer*>(bytes); }
};

using LightingBuffersTest = KernelReports;

// Valid only for precision 1, where an entry is four 16-bit lanes: entry 2, lane 3 is at byte 2 *
// 8 + 3 * 2 = 22 of the texels. Copying the bytes out avoids any alignment or aliasing assumption.
uint16_t HalfAt(const LightingBuffer* buffer, int32_t entry, int lane)
{
    uint16_t h;
    std::memcpy(&h, buffer->Texels() + entry * 8 + lane * 2, 2);
    return h;
}

// Replaces the id after initialisation, so that an environment-shaped buffer can stand in for an
// ordinary system.
void SetId(LightingBuffer* buffer, SystemId id)
{
    std::memcpy(buffer->id, &id, 16);
}
} // namespace

TEST_F(LightingBuffersTest, SizesComeFromTheStrideAndRefuseWhatDoesNotFit32Bits)
{
    struct Case
    {
        int32_t size;
        int32_t expected;
    };
    // Ten entries take 32 + 10 * 16 = 192 bytes at precision 0 and 32 + 10 * 8 = 112 at precision
    // 1. An environment of edge 4 has 6 * (16 + 4 + 1) = 126 texels over its mips, and the root
    // and the spare make 128 entries. Edge 0 and precisions without a stride leave the bare
    // header.
    const Case cases[] = {
        {LightingBufferSizeForCount(10, 2), 32},  {LightingBufferSizeForCount(10, 0), 192},
        {LightingBufferSizeForCount(10, 1), 112}, {GetEnvironmentBufferSize(0, 0), 32},
        {GetEnvironmentBufferSize(1, 0), 160},    {GetEnvironmentBufferSize(4, 1), 32 + 8 * 128},
        {GetEnvironmentBufferSize(1, 5), 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected);
    EXPECT_EQ(ErrorCount(), 0);
    // 32-bit products would wrap to small sizes here.
    EXPECT_EQ(LightingBufferSizeForCount(0x7FFFFFFF, 0), -1);
    EXPECT_EQ(ErrorCount(), 1);
    // 6 * 20000 * 20000 is 2,400,000,000 texels, above the 32-bit limit of 2,147,483,647 even
    // before the stride is applied.
    EXPECT_EQ(GetEnvironmentBufferSize(20000, 0), -1);
    EXPECT_EQ(GetEnvironmentBufferSize(0x7FFFFFFF, 1), -1);
    EXPECT_EQ(ErrorCount(), 3);
    // Without a stride only the texel count can overflow.
    alignas(16) uint8_t memory[64];
    // At precision 2 no texel bytes are needed, so the refusal here can come only from the texel
    // count, which has to fit its 32-bit field.
    EXPECT_EQ(CreateEnvironmentBuffer(memory, 20000, 2), nullptr);
    EXPECT_EQ(ErrorCount(), 4);
}

TEST_F(LightingBuffersTest, EnvironmentBufferHoldsItsFacesMipsRootAndSpare)
{
    BufferMemory memory;
    LightingBuffer* one = CreateEnvironmentBuffer(memory.bytes, 1, 0);
    ASSERT_EQ(one, memory.Buffer());
    EXPECT_EQ(one->byteSize, 32 + 16 * 8);
    EXPECT_EQ(one->texelCount, 6);
    EXPECT_EQ(std::memcmp(one->id, &EnvironmentSystemId, 16), 0);
    EXPECT_EQ(GetEntryCount(*one), 8);
    // Eight entries of 16 bytes must be cleared: six one-texel faces, the root and the spare. The
    // byte after them must keep its guard value.
    for (int i = 0; i < 16 * 8; ++i)
        ASSERT_EQ(one->Texels()[i], 0);
    EXPECT_EQ(one->Texels()[16 * 8], 0xCD);

    BufferMemory other;
    LightingBuffer* four = CreateEnvironmentBuffer(other.bytes, 4, 1);
    // The texel count covers the top mip only, 6 * 4 * 4 = 96. The entry count adds the lower mips
    // (24 + 6), the root and the spare, which gives 128.
    EXPECT_EQ(four->texelCount, 96);
    EXPECT_EQ(GetEntryCount(*four), 128);
    EXPECT_NE(std::memcmp(&EnvironmentSystemId, &InvalidSystemId, 16), 0);
}

TEST_F(LightingBuffersTest, ClusterLightingBufferCountsTheHierarchyWithRootAndZeroSpare)
{
    InputCoreFixture fixture({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10, 3);
    BufferMemory memory;
    LightingBuffer* buffer = CreateClusterLightingBuffer(memory.bytes, &fixture.input, 1);
    ASSERT_NE(buffer, nullptr);
    // Ten clusters give a texel count of 10, yet 14 entries are laid out. Entries 10 to 13 lie
    // beyond the clusters, with the root at 12 and the spare at 13.
    EXPECT_EQ(buffer->byteSize, 32 + 8 * 14);
    EXPECT_EQ(buffer->texelCount, 10);
    EXPECT_EQ(std::memcmp(buffer->id, &fixture.input.id, 16), 0);
    ASSERT_EQ(GetEntryCount(*buffer), 14);
    // The root is the entry before the spare: a change there unsettles it.
    const float moving[4] = {1, 1, 1, 0.5f};
    // The fresh buffer must read as settled first, otherwise the check after the write could not
    // show that the root entry caused the change.
    EXPECT_TRUE(IsBufferSettled(*buffer));
    WriteLightingEntry(*buffer, 12, moving);
    EXPECT_FALSE(IsBufferSettled(*buffer));
    float spare[4];
    ReadLightingEntry(*buffer, 13, spare);
    EXPECT_EQ(spare[0] + spare[1] + spare[2] + spare[3], 0.0f);
    EXPECT_EQ(memory.bytes[32 + 8 * 14], 0xCD);
}

TEST_F(LightingBuffersTest, ValueBuffersFillHalfZerosAndOtherPrecisionsHoldNothing)
{
    BufferMemory memory;
    const SystemId id{3, 4};
    LightingBuffer* halves = InitValueBuffer(memory.bytes, id, 5, 1);
    // This initialiser leaves the byte size at 0, and the entry count must then come from the
    // stored count and the precision rather than from the size.
    EXPECT_EQ(halves->byteSize, 0);
    EXPECT_EQ(GetEntryCount(*halves), 5);
    for (int e = 0; e < 5; ++e)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(HalfAt(halves, e, lane), 0);
    // Five half entries take 5 * 8 = 40 bytes, so byte 40 is the first that must stay untouched.
    EXPECT_EQ(halves->Texels()[40], 0xCD);

    BufferMemory none;
    LightingBuffer* empty = InitValueBuffer(none.bytes, id, 5, 2);
    EXPECT_EQ(GetEntryCount(*empty), 0);
    EXPECT_EQ(none.bytes[32], 0xCD);
    // The nines make sure that the read writes zeros for a missing entry instead of leaving the
    // caller's values alone.
    float out[4] = {9, 9, 9, 9};
    ReadLightingEntry(*empty, 3, out);
    EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 0.0f);
    const LightingEntryRange range = GetEntryRange(*empty);
    EXPECT_EQ(range.first, range.end);
    EXPECT_EQ(range.stride, 0);
    // Absent memory is an accepted case for this variant: null in, null out.
    EXPECT_EQ(InitValueBufferIfPresent(nullptr, id, 5, 0), nullptr);
}

TEST_F(LightingBuffersTest, CreatorsReportNullMemoryAndRefusedInputsAndWriteNothing)
{
    InputCoreFixture fixture({2, 1});
    BufferMemory memory;
    // Each creator must count exactly one error for null memory. The fixture is still intact here,
    // so the null pointer is the only reason to refuse.
    EXPECT_EQ(CreateClusterLightingBuffer(nullptr, &fixture.input, 0), nullptr);
    EXPECT_EQ(CreateValueBuffer(nullptr, &fixture.input, 0), nullptr);
    EXPECT_EQ(CreateEnvironmentBuffer(nullptr, 2, 0), nullptr);
    EXPECT_EQ(CreateClusterRecordTable(nullptr, &fixture.input, 2), nullptr);
    EXPECT_EQ(ErrorCount(), 4);

    fixture.Put(32, 0x12345678); // a damaged core block
    EXPECT_EQ(CreateClusterLightingBuffer(memory.bytes, &fixture.input, 0), nullptr);
    EXPECT_EQ(CreateSecondaryValueBuffer(memory.bytes, &fixture.input, 1), nullptr);
    // Here the memory is fine and the input pointer is null, which makes the third refusal of this
    // group and brings the total to 7.
    EXPECT_EQ(CreateValueBuffer(memory.bytes, nullptr, 1), nullptr);
    EXPECT_EQ(ErrorCount(), 7);
    // Inputs are checked before anything is written: after three refusals on the same block not
    // even a header byte may have changed.
    for (uint8_t b : memory.bytes)
        ASSERT_EQ(b, 0xCD);
}

TEST_F(LightingBuffersTest, RecordTableAndSmallBuffersAreLaidOutAndCleared)
{
    InputCoreFixture fixture({1, 1, 1});
    BufferMemory memory;
    ClusterRecordTable* table = CreateClusterRecordTable(memory.bytes, &fixture.input, 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 3);
    // Records start at byte 48. Three clusters with two records of 12 bytes each take 72 bytes, so
    // the per-cluster bytes start at 120 and end at 123, 75 bytes after the first record.
    EXPECT_EQ(table->records, memory.bytes + 48);
    EXPECT_EQ(table->clusterBytes, memory.bytes + 48 + 3 * 2 * 12);
    for (int i = 48; i < 48 + (12 * 2 + 1) * 3; ++i)
        ASSERT_EQ(memory.bytes[i], 0);
    EXPECT_EQ(memory.bytes[48 + 75], 0xCD);

    BufferMemory small;
    ClusterColourBufferHalf* colours = InitByteBuffer({1, 2}, 3, small.bytes);
    // Three one-byte elements follow the 32-byte header, so byte 35 is the first one outside.
    EXPECT_EQ(small.bytes[35], 0xCD);
    // The same block is reused as a colour buffer of two entries. The half reset must clear 2 * 8
    // = 16 bytes and the 8-bit reset 2 * 4 = 8, which is why byte 7 is zero and byte 8 keeps its
    // 0x7F.
    colours->count = 2;
    std::memset(colours->Data(), 0x7F, 16);
    ResetColourBufferHalf(colours);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(colours->Data()[i], 0);
    std::memset(colours->Data(), 0x7F, 16);
    ResetColourBuffer8(colours);
    EXPECT_EQ(colours->Data()[7], 0);
    EXPECT_EQ(colours->Data()[8], 0x7F);
    EXPECT_EQ(InitByteBuffer({1, 2}, 3, nullptr), nullptr);
}

TEST_F(LightingBuffersTest, ClearAndStaleMark)
{
    BufferMemory memory;
    LightingBuffer* buffer = InitValueBuffer(memory.bytes, {1, 1}, 2, 2);
    // With precision 2 there are no texels to clear, but the exclude lane in the header must still
    // be reset.
    buffer->excludeChangeLane = 5;
    buffer->Clear();
    EXPECT_EQ(buffer->excludeChangeLane, 0u);
    EXPECT_EQ(memory.bytes[32], 0xCD);

    BufferMemory floats;
    LightingBuffer* full = InitValueBuffer(floats.bytes, {1, 1}, 2, 0);
    // Fills 48 bytes although the two entries take only 32, so the 16 bytes behind them show
    // whether clearing goes too far.
    std::memset(full->Texels(), 0x3F, 48);
    full->Clear();
    EXPECT_EQ(full->Texels()[31], 0);
    EXPECT_EQ(full->Texels()[32], 0x3F);

    // A count above the entries its byte size holds clears only those.
    full->byteSize = 32 + 16;
    std::memset(full->Texels(), 0x3F, 48);
    full->Clear();
    EXPECT_EQ(full->Texels()[15], 0);
    EXPECT_EQ(full->Texels()[16], 0x3F);

    EXPECT_TRUE(MarkLightingBufferStale(full));
    EXPECT_TRUE(IsLightingBufferStale(*full));
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_FALSE(MarkLightingBufferStale(nullptr));
    EXPECT_EQ(ErrorCount(), 1);
}

// Writing rounds to nearest even like Imath's half and keeps subnormals, but
// saturates where Imath overflows to infinity.
TEST_F(LightingBuffersTest, HalfEntriesAgreeWithImathAndSaturate)
{
    // Several values sit on rounding edges. 65519 still rounds down to 65504, 2049 is a tie that
    // goes to the even 2048, and 2.9802322e-8 is 2^-25, a tie that goes to 0, while the next float
    // above it becomes the smallest subnormal.
    const float agree[] = {0.0f,     -0.0f,    1.0f,          -2.5f,   0.1f,          1.0f / 3.0f,
                           65504.0f, 65519.0f, 6.1035156e-5f, 6.0e-8f, 2.9802322e-8f, 2.9802326e-8f,
                           1.0e-5f,  -3.0e-6f, 1.00048828f,   2049.0f, 1.0e-10f,      1000.7f};
    for (bool f16c : {false, true})
    {
        SetHalfEntriesUseF16c(f16c);
        for (float v : agree)
        {
            const float four[4] = {v, v, v, v};
            uint16_t out[4];
            EncodeHalfEntries(four, out, 1);
            EXPECT_EQ(out[0], Imath::half(v).bits()) << v << " f16c " << f16c;
        }
        // 65520 is halfway between 65504 and the next step, the first value that Imath turns into
        // infinity. Here it and everything beyond, infinities included, must stay at 65504 with
        // the sign kept.
        const float beyond[][2] = {{65520.0f, 65504.0f},
                                   {1.0e9f, 65504.0f},
                                   {-7.0e4f, -65504.0f},
                                   {std::numeric_limits<float>::infinity(), 65504.0f},
                                   {-std::numeric_limits<float>::infinity(), -65504.0f}};
        for (const auto& b : beyond)
        {
            // The value goes into the first and the last lane, so a path that treats lane 3
            // differently would show up.
            const float four[4] = {b[0], 0, 0, b[0]};
            uint16_t out[4];
            EncodeHalfEntries(four, out, 1);
            EXPECT_EQ(out[0], Imath::half(b[1]).bits()) << b[0];
            EXPECT_EQ(out[3], out[0]);
        }
        const float nan[4] = {std::nanf(""), -std::nanf(""), 0, 0};
        uint16_t out[4];
        EncodeHalfEntries(nan, out, 1);
        // The mask 0x7E00 covers the five exponent bits and the top mantissa bit, so the result
        // must be a quiet NaN and not an infinity. The sign is checked only for the negative one.
        EXPECT_EQ(out[0] & 0x7E00, 0x7E00);
        EXPECT_EQ(out[1] & 0x8000, 0x8000);
    }
    // The switch belongs to no object and outlasts the test, so both tests that change it end with
    // F16C selected.
    SetHalfEntriesUseF16c(true);
}

TEST_F(LightingBuffersTest, HalfEntriesReadEveryPatternExactlyOnBothPaths)
{
    // Holds each 16-bit pattern once. Conversion works on entries of four lanes, hence the count
    // 65536 / 4 = 16384.
    std::vector<uint16_t> all(65536);
    for (uint32_t i = 0; i < 65536; ++i)
        all[i] = uint16_t(i);
    std::vector<float> portable(65536);
    std::vector<float> fast(65536);
    SetHalfEntriesUseF16c(false);
    DecodeHalfEntries(all.data(), portable.data(), 16384);
    SetHalfEntriesUseF16c(true);
    DecodeHalfEntries(all.data(), fast.data(), 16384);
    for (uint32_t i = 0; i < 65536; ++i)
    {
        Imath::half h;
        h.setBits(uint16_t(i));
        const float expected = float(h);
        // A NaN matches Imath only in being a NaN, since payloads may differ. The two paths,
        // however, must agree with each other bit for bit, NaNs included.
        if (std::isnan(expected))
            ASSERT_TRUE(std::isnan(portable[i])) << i;
        else
            ASSERT_EQ(std::memcmp(&portable[i], &expected, 4), 0) << i;
        ASSERT_EQ(std::memcmp(&portable[i], &fast[i], 4), 0) << i;
    }
    // And writing gives the same bits on both paths over a sweep of floats.
    std::vector<float> sweep;
    // The step 0x10001 advances the upper and lower 16 bits together, so each sign, exponent and
    // top-mantissa pattern occurs once, 65536 values ending at 0xFFFFFFFF. The counter has to be
    // 64-bit: a 32-bit one would wrap after that last value and never reach the bound.
    for (uint64_t bits = 0; bits < 0x100000000ull; bits += 0x10001u)
    {
        float f;
        const uint32_t b = uint32_t(bits);
        std::memcpy(&f, &b, 4);
        sweep.push_back(f);
    }
    sweep.resize(sweep.size() / 4 * 4);
    std::vector<uint16_t> a(sweep.size());
    std::vector<uint16_t> b(sweep.size());
    SetHalfEntriesUseF16c(false);
    EncodeHalfEntries(sweep.data(), a.data(), int32_t(sweep.size() / 4));
    SetHalfEntriesUseF16c(true);
    EncodeHalfEntries(sweep.data(), b.data(), int32_t(sweep.size() / 4));
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << sweep[i];
}

TEST_F(LightingBuffersTest, PointLightingReadsTheClusterEntryWithinTheBuffer)
{
    InputCoreFixture fixture({1, 2});
    fixture.Point(5)[0] = 255;
    BufferMemory memory;
    LightingBuffer* buffer = InitValueBuffer(memory.bytes, fixture.input.id, 2, 0);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    WriteLightingEntry(*buffer, 1, colour);

    LightingSamplePoint point{};
    // The return value is the entry stride of the buffer: 16 for full floats, 8 for halves further
    // down, 0 without a buffer.
    EXPECT_EQ(ReadPointLighting(fixture.input, point, 5, buffer), 16);
    EXPECT_EQ(point.cluster, 1);
    EXPECT_FLOAT_EQ(point.position[0], 2.0f);
    EXPECT_FLOAT_EQ(point.colour[2], 0.75f);

    // The stale 7 shows that a read without an entry overwrites the colour with zero rather than
    // skipping it.
    point.colour[0] = 7;
    EXPECT_EQ(ReadPointLighting(fixture.input, point, 5, nullptr), 0);
    EXPECT_EQ(point.colour[0], 0.0f);

    // A buffer of another, smaller system has no entry for cluster 1.
    BufferMemory smallMemory;
    LightingBuffer* small = InitValueBuffer(smallMemory.bytes, {5, 5}, 1, 1);
    point.colour[0] = 7;
    // The stride is still reported although cluster 1 lies outside the one-entry buffer; only the
    // colour falls back to zero.
    EXPECT_EQ(ReadPointLighting(fixture.input, point, 5, small), 8);
    EXPECT_EQ(point.colour[0], 0.0f);
}

TEST_F(LightingBuffersTest, MatchInputBufferCodes)
{
    BufferMemory systemMemory;
    BufferMemory environmentMemory;
    const SystemId id{11, 12};
    LightingBuffer* system = InitValueBuffer(systemMemory.bytes, id, 4, 0);
    system->byteSize = 32 + 16 * 5; // four entries and the spare: expected 4
    LightingBuffer* environment = InitEnvironmentBuffer(environmentMemory.bytes, 1, 0);
    LightingBuffer* out = nullptr;
    const uint8_t* systemId = reinterpret_cast<const uint8_t*>(&id);
    const uint8_t* environmentId = reinterpret_cast<const uint8_t*>(&EnvironmentSystemId);

    EXPECT_EQ(MatchInputBuffer(systemId, environment, system, 4, &out), 0);
    EXPECT_EQ(out, system);
    // A system buffer whose count does not match is dropped: the output becomes null, but the code
    // stays 0.
    EXPECT_EQ(MatchInputBuffer(systemId, environment, system, 3, &out), 0);
    EXPECT_EQ(out, nullptr);
    // The one-texel environment has 8 entries, and without the spare 7 remain, so 7 is the count
    // that matches.
    EXPECT_EQ(MatchInputBuffer(environmentId, environment, system, 7, &out), 0);
    EXPECT_EQ(out, environment);
    // Asking for 6 of the environment's 7 entries gives code 2, unlike the count mismatch of a
    // system buffer above.
    EXPECT_EQ(MatchInputBuffer(environmentId, environment, nullptr, 6, &out), 2);
    EXPECT_EQ(out, nullptr);
    const SystemId other{1, 2};
    // An id that fits neither buffer gives code 1.
    EXPECT_EQ(MatchInputBuffer(reinterpret_cast<const uint8_t*>(&other), environment, system, 4, &out), 1);
    // A missing system buffer is not an error: the code is 0 and the output is null.
    EXPECT_EQ(MatchInputBuffer(systemId, environment, nullptr, 4, &out), 0);
    EXPECT_EQ(out, nullptr);
}

namespace
{
// A table with A records and B inputs: ids and expected counts where the
// layout puts them.
std::vector<uint32_t> InputTable(InputTableLayout layout, uint32_t a, const std::vector<SystemId>& ids,
                                 const std::vector<uint32_t>& counts, bool gatherLayout = false)
{
    const uint32_t b = uint32_t(ids.size());
    // The ids follow a header and the A records, both 16 bytes wide in the probe-set layout and 32
    // in the solve layout. With A = 2 and B = 2 the ids start at 48 or 96, and the counts directly
    // behind them at 80 or 128.
    const size_t idAt = layout == InputTableLayout::ProbeSet ? 16 * (a + 1) : 32 * (a + 1);
    size_t countAt = layout == InputTableLayout::ProbeSet ? 16 * (a + b + 1) : 16 * (2 * a + b + 2);
    // This layout has one more array of B words, padded to a multiple of four, ahead of the
    // counts. For B = 3 that moves them by 16 bytes.
    if (gatherLayout)
        countAt += 4 * ((b + 3) & ~3u);
    // The filler matches no id or count used here, so a read from a wrong offset fails instead of
    // finding a plausible zero.
    std::vector<uint32_t> table((countAt + 4 * b) / 4 + 4, 0xEEEEEEEEu);
    table[2] = a;
    table[3] = b;
    std::memcpy(reinterpret_cast<uint8_t*>(table.data()) + idAt, ids.data(), 16 * b);
    std::memcpy(reinterpret_cast<uint8_t*>(table.data()) + countAt, counts.data(), 4 * b);
    return table;
}
} // namespace

TEST_F(LightingBuffersTest, MatchInputListReadsBothTableLayouts)
{
    BufferMemory m0;
    BufferMemory m1;
    LightingBuffer* first = InitEnvironmentBuffer(m0.bytes, 1, 0);
    SetId(first, {1, 0});
    LightingBuffer* second = InitEnvironmentBuffer(m1.bytes, 1, 0);
    SetId(second, {2, 0});
    for (InputTableLayout layout : {InputTableLayout::ProbeSet, InputTableLayout::Solve})
    {
        // The expected count of 7 is the one-texel environment's 8 entries less the spare.
        const std::vector<uint32_t> table = InputTable(layout, 2, {{1, 0}, {2, 0}}, {7, 7});
        LightingBuffer* candidates[2] = {first, second};
        LightingBuffer* out[2] = {};
        EXPECT_EQ(MatchInputList(table.data(), layout, candidates, nullptr, out), 0);
        EXPECT_EQ(out[0], first);
        EXPECT_EQ(out[1], second);
        LightingBuffer* swapped[2] = {second, first};
        EXPECT_EQ(MatchInputList(table.data(), layout, swapped, nullptr, out), 1);
    }
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LightingBuffersTest, GatherInputBuffersRefusesAnotherSystemAndDropsCountMismatches)
{
    BufferMemory m0;
    BufferMemory m1;
    LightingBuffer* first = InitValueBuffer(m0.bytes, {1, 0}, 3, 0);
    LightingBuffer* second = InitValueBuffer(m1.bytes, {2, 0}, 4, 0);
    // Slot 0 matches in id and count. Slot 1 holds 4 entries where 5 are expected, and slot 2
    // names the environment while the request holds another system's buffer.
    const std::vector<uint32_t> table =
        InputTable(InputTableLayout::Solve, 1, {{1, 0}, {2, 0}, EnvironmentSystemId}, {3, 5, 6}, true);
    LightingBuffer* request[3] = {first, second, first};
    // Starts with non-null outputs, so the nulls expected below must have been written by the
    // call.
    LightingBuffer* out[3] = {second, second, second};
    EXPECT_TRUE(GatherInputBuffers(table.data(), request, out));
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(out[2], nullptr);
    EXPECT_EQ(ErrorCount(), 0);

    // Only slot 0 has a wrong id, a buffer of system {2, 0} where {1, 0} is expected. Unlike a
    // wrong count, this fails the whole call and is reported.
    LightingBuffer* wrong[3] = {second, second, nullptr};
    EXPECT_FALSE(GatherInputBuffers(table.data(), wrong, out));
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(LightingBuffersTest, ChangeHashesSeeIdsAndWithPointersAlsoPlaces)
{
    LightingBuffer* none[3] = {};
    uint32_t stored = 0;
    // An update returns whether the hash differs from the stored one and then stores it. The list
    // of nulls must therefore hash to something other than the initial 0, and the repeat must
    // report no change.
    EXPECT_TRUE(UpdateInputHash(none, 3, &stored));
    const uint32_t first = stored;
    EXPECT_FALSE(UpdateInputHash(none, 3, &stored));
    EXPECT_EQ(stored, first);

    BufferMemory m0;
    BufferMemory m1;
    // Both buffers carry the same id at different addresses, so swapping them is invisible to the
    // id hash but changes the pointer hash.
    LightingBuffer* a = InitValueBuffer(m0.bytes, {4, 4}, 1, 0);
    LightingBuffer* b = InitValueBuffer(m1.bytes, {4, 4}, 1, 0);
    LightingBuffer* order[2] = {a, b};
    LightingBuffer* swapped[2] = {b, a};
    uint32_t ids = 0;
    UpdateInputHash(order, 2, &ids);
    EXPECT_FALSE(UpdateInputHash(swapped, 2, &ids));
    uint32_t places = 0;
    UpdateInputHashWithPointers(order, 2, &places);
    EXPECT_FALSE(UpdateInputHashWithPointers(order, 2, &places));
    EXPECT_TRUE(UpdateInputHashWithPointers(swapped, 2, &places));
}

TEST_F(LightingBuffersTest, PointerChangeHashIsLookup3OverThePointersThenTheIds)
{
    BufferMemory m0;
    LightingBuffer* a = InitValueBuffer(m0.bytes, {0x1234, 0x5678}, 1, 0);
    BufferMemory m1;
    LightingBuffer* b = InitValueBuffer(m1.bytes, {0x1234, 0x5678}, 1, 0);
    // Lengths 0 to 7 give 0 to 14 words, which covers every remainder that lookup3's three-word
    // blocks can leave.
    for (int32_t n : {0, 1, 2, 3, 4, 5, 6, 7})
    {
        LightingBuffer* list[7] = {a, nullptr, a, b, nullptr, b, a};
        // Seven pointers fill 14 words, two words each, so this expectation holds for 64-bit
        // pointers.
        uint32_t words[14];
        std::memcpy(words, list, sizeof(list));
        uint32_t h = HashWords(words, uint32_t(n) * 2, 0xFAFAFAFAu);
        for (int32_t i = 0; i < n; ++i)
        {
            // A null slot contributes the invalid id. Each id is hashed with the previous result
            // as its seed, so the order of the list matters.
            const SystemId id = list[i] ? SystemId{0x1234, 0x5678} : InvalidSystemId;
            uint32_t idWords[4];
            std::memcpy(idWords, &id, 16);
            h = HashWords(idWords, 4, h);
        }
        // Starting one above the expected hash guarantees a difference, so the update must return
        // true for each length.
        uint32_t stored = h + 1;
        EXPECT_TRUE(UpdateInputHashWithPointers(list, n, &stored));
        EXPECT_EQ(stored, h) << n;
    }
}
