// The visibility-culling runtime's entry points as scripts call them: raw
// pointers in and out, refusals logged or answered with neutral values.
#include "bindings/VisibilityCullingBindings.h"

#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/VisibilityData.h"
#include "support/LogCapture.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// The byte vector ends with this call, so the tests depend on the loaded block standing on its
// own. The caller releases the result with CullingFreeData.
void* LoadDescribed(const VisibilityDataDescription& description)
{
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(description);
    return CullingLoadData(bytes.data(), int32_t(bytes.size()));
}

TEST(VisibilityCullingBindingsTest, LoadingAsksForBytesAndRefusedBytesWarnOnce)
{
    LogCapture log;
    // A null pointer with a length and a valid pointer with length 0 are tried separately, since
    // either alone means there is nothing to load.
    const uint8_t some[8] = {};
    EXPECT_EQ(CullingLoadData(nullptr, 64), nullptr);
    EXPECT_EQ(CullingLoadData(some, 0), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty()) << "no bytes is no fault";

    // These bytes are present but are not a valid block, so this load does warn, exactly once.
    std::vector<uint8_t> damaged(256, 0x5A);
    EXPECT_EQ(CullingLoadData(damaged.data(), int32_t(damaged.size())), nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST(VisibilityCullingBindingsTest, ALoadedBlockAnswersItsCountsAndFindsItsAllocation)
{
    VisibilityDataDescription description;
    description.objectCount = 4;
    description.userIds = {7, 8, 9, 10};
    description.gateUserIds = {3, 5};
    void* data = LoadDescribed(description);
    ASSERT_NE(data, nullptr);
    // Callers get an address aligned to 16 bytes, which need not be the start of the allocation.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(CullingDataStatus(data), 0);
    EXPECT_EQ(CullingObjectCount(data), 4);
    EXPECT_EQ(CullingObjectUserId(data, 2), 9);
    EXPECT_EQ(CullingGateCount(data), 2);
    EXPECT_EQ(CullingGateUserId(data, 1), 5);
    EXPECT_GT(CullingDataSize(data), 0u);
    // The allocation lies before the aligned block, within the loader's slack.
    const auto* base = static_cast<uint8_t*>(CullingDataBase(data));
    ASSERT_NE(base, nullptr);
    EXPECT_LE(base, static_cast<uint8_t*>(data));
    EXPECT_LE(static_cast<uint8_t*>(data) - base, ptrdiff_t(kVisibilityAllocationSlack));

    void* gates = CullingCreateGateStates(data);
    ASSERT_NE(gates, nullptr);
    // The gate states are an allocation of their own, made for this data and released by their own
    // function before the data goes.
    CullingSetGateState(data, gates, 1, 0);
    CullingFreeGateStates(gates);
    CullingFreeData(data);
    CullingFreeData(nullptr);

    // A block whose first word is the released marker counts no objects.
    alignas(16) uint32_t released[64] = {kVisibilityReleasedMarker};
    // The header offset is in bytes, hence the division by 4 to index 32-bit words. The stored
    // count of 12 makes sure that the answer 0 comes from the marker.
    released[VisibilityHeader::kObjectCount / 4] = 12;
    EXPECT_EQ(CullingObjectCount(released), 0);
    EXPECT_EQ(CullingObjectCount(nullptr), 0);
}

TEST(VisibilityCullingBindingsTest, TableEntriesAndRecordWordsAreReadThroughTheirOffsets)
{
    // Two self-relative words, the second locating the entries 8 bytes past itself.
    int32_t table[6] = {0, 8, 111, 10, 20, 30};
    // The second word lies at byte 4 and holds 8, so the entries start at byte 12, which is index
    // 3: entry 0 is 10 and entry 2 is 30. The 111 at index 2 would appear if the offset were taken
    // from the table's start.
    EXPECT_EQ(CullingEntryOfTable(table, 0), 10);
    EXPECT_EQ(CullingEntryOfTable(table, 2), 30);
    table[0] = 4;
    EXPECT_EQ(CullingEntryOfTable(table, 0), -1) << "a table whose first word is not 0 has no entries";
    EXPECT_EQ(CullingEntryOfTable(nullptr, 0), -1);

    const int32_t record[4] = {1, 2, 3, 4};
    EXPECT_EQ(CullingThirdWord(record), 3);
}

TEST(VisibilityCullingBindingsTest, ABitOutsideTheArrayIsLoggedOnceAndChangesNothing)
{
    uint32_t bits[2] = {0, 0};
    LogCapture log;
    // Index 39 is the last valid one of 40. It falls in word 39 / 32 = 1 at bit 39 - 32 = 7.
    CullingSetVisibilityBit(bits, 40, 39, 1);
    CullingSetVisibilityBit(bits, 40, 3, 1);
    EXPECT_EQ(bits[1], 1u << 7);
    EXPECT_EQ(bits[0], 1u << 3);
    CullingSetVisibilityBit(bits, 40, 3, 0);
    EXPECT_EQ(bits[0], 0u);
    EXPECT_TRUE(LogCapture::Records().empty());

    // Two words have room for 64 bits, so index 40 would fit in the storage; it is refused because
    // the limit is the bit count passed in.
    const struct
    {
        int32_t index;
    } refused[] = {{40}, {-1}};
    for (const auto& row : refused)
    {
        // Clearing the records lets each row expect exactly one of its own.
        LogCapture::Records().clear();
        CullingSetVisibilityBit(bits, 40, row.index, 1);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << row.index;
        EXPECT_EQ(LogCapture::Records()[0].message, kCullingBitOutOfRangeText);
    }
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[1], 1u << 7);
}

TEST(VisibilityCullingBindingsTest, BoxAndSphereTestsWithoutAnOccluderKeepEverything)
{
    const float boxes[3 * 6] = {0, 0, 0, 1, 1, 1, 5, 0, 0, 1, 1, 1, 9, 0, 0, 1, 1, 1};
    // The indices are deliberately out of order, so that a filter which sorted or rebuilt the list
    // would be noticed.
    int32_t indices[3] = {2, 0, 1};
    VisibilityIndexSpan empty{indices, 0};
    EXPECT_EQ(CullingFilterBoxes(nullptr, boxes, &empty), 0);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(indices[0], 2) << "an empty list is left as it is";
    EXPECT_EQ(CullingFilterBoxes(nullptr, boxes, nullptr), 0);
    VisibilityIndexSpan all{indices, 3};
    EXPECT_EQ(CullingFilterBoxes(nullptr, boxes, &all), 3);
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 3), (std::vector<int32_t>{2, 0, 1}));
    // A negative count is treated as an empty list and is written back as 0.
    VisibilityIndexSpan negative{indices, -2};
    EXPECT_EQ(CullingFilterBoxes(nullptr, boxes, &negative), 0);
    EXPECT_EQ(negative.count, 0);

    const float spheres[3 * 4] = {0, 0, 0, 1, 4, 0, 0, 1, 8, 0, 0, 1};
    uint8_t flags[3] = {0, 0x10, 0};
    // The 1 and 3 act as a half-open range, so sphere 0 keeps its flags. The bit is added to what
    // is there: 0x10 | 0x4 = 0x14.
    CullingTestSpheres(nullptr, spheres, 1, 3, flags, 0x4, 1);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0x14);
    EXPECT_EQ(flags[2], 0x4);
}

TEST(VisibilityCullingBindingsTest, AQueryContextIsAFreshCullerInItsAlignedPartAndAQueryIsMadeForTheData)
{
    void* context = CullingCreateQueryContext();
    ASSERT_NE(context, nullptr);
    auto* culler = static_cast<ShadowCuller*>(CullingQueryContextObject(context));
    ASSERT_NE(culler, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(culler) % 16, 0u);
    // The address culler + 1 is the end of the object. It must stay within the block even after
    // the start has moved up for alignment.
    EXPECT_LE(reinterpret_cast<uint8_t*>(culler + 1), static_cast<uint8_t*>(context) + kShadowCullerBlockBytes);
    EXPECT_EQ(culler->mapValid, 0);
    // The context pointer is what gets freed, not the aligned object inside it.
    CullingFree(context);
    CullingFree(nullptr);

    VisibilityDataDescription description;
    description.objectCount = 6;
    void* data = LoadDescribed(description);
    ASSERT_NE(data, nullptr);
    void* query = CullingBuildQuery(data, nullptr, int32_t(MemoryCategory::Temporary));
    ASSERT_NE(query, nullptr);
    EXPECT_NE(CullingOcclusionBuffer(query), nullptr);
    // The query is released under the same memory category it was built with, and before the data
    // it was made for.
    CullingFreeQuery(query, 1, int32_t(MemoryCategory::Temporary));
    CullingFreeData(data);
}

} // namespace
