/*
 * Checks how stored data blocks are read from a stream into DataBlockRef, and which header fields
 * the two core initialisers reset. AppendStoredBlock writes the blocks into a byte vector, a
 * memory stream reads over that vector, and the recording allocator of the base fixture shows what
 * was allocated and what is still live. Payloads are released before the live blocks are counted.
 */
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingReadStream.h"

#include "../base/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Writes the stored form: two bytes of type, two of variant, four of size in the machine's own
// order, then the payload without padding. The size is written as given and may disagree with the
// payload, which the bad-size cases depend on.
void AppendStoredBlock(std::vector<uint8_t>& out, uint16_t type, uint16_t variant, int32_t size,
                       const std::vector<uint8_t>& payload)
{
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&type);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&variant);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&size);
    out.insert(out.end(), t, t + 2);
    out.insert(out.end(), v, v + 2);
    out.insert(out.end(), s, s + 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

class DataBlockRefTest : public LightingRuntimeTest
{
};
} // namespace

TEST(LightingDataObjects, HeaderDefaultsAndVolumeCentre)
{
    RadiosityCore radiosity;
    radiosity.width = 7;
    radiosity.bounceFlag = 1;
    InitRadiosityCoreHeader(radiosity);
    EXPECT_EQ(radiosity.id, InvalidSystemId);
    EXPECT_EQ(radiosity.width, 0);
    EXPECT_EQ(radiosity.field36, 2);
    EXPECT_EQ(radiosity.bounceFlag, 0);

    ProbeSetCore probes;
    probes.field40 = 1234;
    probes.probeCount = 9;
    InitProbeSetHeader(probes);
    EXPECT_EQ(probes.id, InvalidSystemId);
    EXPECT_EQ(probes.probeCount, 0);
    EXPECT_EQ(probes.field20, 4);
    EXPECT_EQ(probes.field44, 2);
    // The header reset leaves this field alone, so a value set before the call survives it.
    EXPECT_EQ(probes.field40, 1234);

    const float origin[4] = {1, 2, 3, 0};
    const float axes[3][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 6, 0}};
    std::memcpy(probes.origin, origin, sizeof(origin));
    std::memcpy(probes.axes, axes, sizeof(axes));
    // The centre is the origin plus half of each axis: 1 + 2/2 = 2, 2 + 4/2 = 4 and 3 + 6/2 = 6.
    float centre[3];
    ProbeVolumeCentre(probes, centre);
    EXPECT_FLOAT_EQ(centre[0], 2.0f);
    EXPECT_FLOAT_EQ(centre[1], 4.0f);
    EXPECT_FLOAT_EQ(centre[2], 6.0f);

    SystemId other = InvalidSystemId;
    // Flips the top bit of the second half, so a comparison that drops high bits would fail here.
    other.second ^= uint64_t(1) << 63;
    EXPECT_NE(other, InvalidSystemId);
}

TEST_F(DataBlockRefTest, ReadKeepsTagsPayloadAndZeroSlack)
{
    std::vector<uint8_t> bytes;
    AppendStoredBlock(bytes, 99, 5, 3, {0xA1, 0xA2, 0xA3});
    AppendStoredBlock(bytes, 4, 1, 0, {});
    AppendStoredBlock(bytes, 6, 2, 2, {0xB1, 0xB2});
    LightingMemoryReadStream stream(bytes.data(), bytes.size());

    DataBlockRef first, empty;
    ASSERT_EQ(first.Read(stream), BlockReadResult::Complete);
    EXPECT_EQ(first.blockType, 99);
    EXPECT_EQ(first.variant, 5);
    EXPECT_EQ(first.byteSize, 3);
    EXPECT_EQ(first.reserved, 0u);
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data) % 16, 0u);
    const uint8_t* p = static_cast<const uint8_t*>(first.data);
    EXPECT_EQ(p[0], 0xA1);
    EXPECT_EQ(p[2], 0xA3);
    for (uint32_t i = 3; i < 3 + DataBlockRef::kPayloadSlack; ++i)
        EXPECT_EQ(p[i], 0) << i;
    // The slack is part of the allocation but not of byteSize, which stays at the stored 3.
    EXPECT_EQ(allocator.calls.back().size, 3 + DataBlockRef::kPayloadSlack);
    EXPECT_EQ(allocator.calls.back().alignment, 16u);

    // An empty block keeps its tags; the next one starts 8 bytes later.
    ASSERT_EQ(empty.Read(stream), BlockReadResult::Complete);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.blockType, 4);
    EXPECT_EQ(empty.variant, 1);
    // The first block takes 8 bytes of tags and 3 of payload, so the second starts at 11,
    // unaligned, and adds its own 8.
    EXPECT_EQ(stream.Tell(), 11u + 8u);

    ASSERT_EQ(DataBlockRef::Skip(stream), BlockReadResult::Complete);
    EXPECT_EQ(stream.Tell(), bytes.size());
    EXPECT_TRUE(stream.IsGood());

    first.Release();
    EXPECT_EQ(first.data, nullptr);
    EXPECT_EQ(first.byteSize, 0);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(DataBlockRefTest, BadSizesLeaveTheBlockEmpty)
{
    struct Case
    {
        const char* name;
        int32_t declared;
        size_t present;
        bool zeroTail;
        BlockReadResult read;
        BlockReadResult skip;
        // True where a short read still keeps a block: the bytes present are followed by zeros up
        // to the declared size.
        bool holdsPayload;
    };
    const Case cases[] = {
        {"negative", -8, 0, false, BlockReadResult::Damaged, BlockReadResult::Damaged, false},
        {"negative zero-tail", -1, 4, true, BlockReadResult::Damaged, BlockReadResult::Damaged, false},
        {"beyond the end", 1 << 30, 4, false, BlockReadResult::Short, BlockReadResult::Short, false},
        {"cut, zero tail", 6, 2, true, BlockReadResult::Short, BlockReadResult::Short, true},
        {"cut beyond the zero-tail limit", DataBlockRef::kZeroTailLimit + 1, 2, true,
         BlockReadResult::Damaged, BlockReadResult::Short, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        AppendStoredBlock(bytes, 3, 1, c.declared, std::vector<uint8_t>(c.present, 0x77));
        // A refused size must be caught before memory is requested, so the count may not move in
        // those cases.
        const int before = allocator.allocations;
        {
            LightingMemoryReadStream stream(bytes.data(), bytes.size());
            DataBlockRef block;
            EXPECT_EQ(block.Read(stream, c.zeroTail), c.read);
            EXPECT_EQ(block.data != nullptr, c.holdsPayload);
            if (c.holdsPayload)
            {
                EXPECT_EQ(block.byteSize, c.declared);
                const uint8_t* p = static_cast<const uint8_t*>(block.data);
                // For the case with 6 declared and 2 present, byte 1 is the last one stored, and
                // bytes 2 and 5 bound the zero-filled tail.
                EXPECT_EQ(p[c.present - 1], 0x77);
                EXPECT_EQ(p[c.present], 0);
                EXPECT_EQ(p[c.declared - 1], 0);
            }
            else
            {
                EXPECT_EQ(block.byteSize, 0);
                EXPECT_EQ(allocator.allocations, before);
            }
            block.Release();
        }
        LightingMemoryReadStream stream(bytes.data(), bytes.size());
        EXPECT_EQ(DataBlockRef::Skip(stream), c.skip);
        // A failed skip stops right after the 8 bytes of tags, whatever follows them.
        EXPECT_EQ(stream.Tell(), 8u);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(DataBlockRefTest, FailedPayloadAllocationReadsNothing)
{
    std::vector<uint8_t> bytes;
    AppendStoredBlock(bytes, 1, 0, 4, {1, 2, 3, 4});
    LightingMemoryReadStream stream(bytes.data(), bytes.size());
    allocator.failAt = 1;
    DataBlockRef block;
    EXPECT_EQ(block.Read(stream), BlockReadResult::NoMemory);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.byteSize, 0);
    // The stored type is 1, so a 0 here shows that a failed read does not leave the tags behind in
    // the block.
    EXPECT_EQ(block.blockType, 0);
}
