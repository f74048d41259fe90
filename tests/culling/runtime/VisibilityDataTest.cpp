/*
 * Covers the path of a visibility data block from raw bytes to release, and the gate bits sized
 * from it. VisibilityDataBuilder turns a description into bytes in either byte order, a test may
 * patch single header words with SetWord, and LoadVisibilityData then returns an aligned copy in
 * native order or refuses damaged input with null and one warning. CountingBlockAllocator and
 * LogCapture watch that path and show that a refusal leaves no allocation behind. A loaded block
 * goes back through VisibilityData::Release with the allocator it was loaded with.
 */
#include "culling/runtime/GateStates.h"
#include "culling/runtime/VisibilityData.h"
#include "support/LogCapture.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace VisibilityHeader;

// Hands out C-heap blocks and remembers which are outstanding.
class CountingBlockAllocator : public BlockAllocator
{
public:
    // This is plain malloc memory, so the distance word before the block has to be arranged by the
    // loader; lastSize lets a test check how much extra it asked for.
    void* Allocate(size_t size, uint32_t flags) override
    {
        EXPECT_EQ(flags, 0u);
        void* p = std::malloc(size);
        live.insert(p);
        ++allocations;
        lastSize = size;
        return p;
    }
    void Free(void* pointer) override
    {
        // Erase returns 1 only for a pointer still outstanding, so a second release, or a release
        // of the aligned address instead of the allocation's start, fails here.
        EXPECT_EQ(live.erase(pointer), 1u) << "freed a block it did not hand out";
        std::free(pointer);
    }
    std::set<void*> live;
    int allocations = 0;
    size_t lastSize = 0;
};

VisibilityDataDescription SmallData()
{
    VisibilityDataDescription d;
    d.objectCount = 3;
    d.userIds = {7, 5, 9};
    d.gateUserIds = {3, 4};
    d.clusterCount = 2;
    d.nodeCount = 5;
    d.tileCount = 4;
    d.pathLength = 3;
    return d;
}

int CountWarnings()
{
    int n = 0;
    // A record counts only if it has both the refusal's line and mode bit 0x200; the comparison
    // adds 0 or 1.
    for (const LogCapture::Record& r : LogCapture::Records())
        n += r.line == kVisibilityDataRefusedLine && (r.mode & 0x200) != 0;
    return n;
}

} // namespace

TEST(VisibilityDataTest, CheckHeaderClassifiesEveryStatus)
{
    alignas(16) uint32_t storage[8] = {};
    VisibilityData* aligned = reinterpret_cast<VisibilityData*>(storage);
    // One word past a 16-byte boundary is only 4-byte aligned. The magic written there is the
    // accepted one, so alignment alone can cause the refusal.
    VisibilityData* misaligned = reinterpret_cast<VisibilityData*>(storage + 1);
    struct Case
    {
        VisibilityData* block;
        // The low byte holds the version: 0x12 is 18, the accepted one, with 0x11 and 0x13 on
        // either side. With its bytes swapped the same word reads 0x120000D6.
        uint32_t magic;
        VisibilityDataStatus status;
    } cases[] = {
        {aligned, 0xD6000012u, VisibilityDataStatus::Ok},
        {nullptr, 0, VisibilityDataStatus::Null},
        {aligned, 0x12345678u, VisibilityDataStatus::BadMagic},
        {aligned, 0xD6000011u, VisibilityDataStatus::VersionTooOld},
        {aligned, 0xD6000013u, VisibilityDataStatus::VersionTooNew},
        {aligned, __builtin_bswap32(0xD6000012u), VisibilityDataStatus::OppositeByteOrder},
        {misaligned, 0xD6000012u, VisibilityDataStatus::Misaligned},
    };
    for (const Case& c : cases)
    {
        if (c.block)
            std::memcpy(c.block, &c.magic, 4);
        EXPECT_EQ(VisibilityData::CheckHeader(c.block), c.status) << std::hex << c.magic;
    }
}

TEST(VisibilityDataTest, ABlockInTheOtherByteOrderLoadsWordForWord)
{
    const std::vector<uint8_t> native = VisibilityDataBuilder::Build(SmallData(), false);
    const std::vector<uint8_t> swapped = VisibilityDataBuilder::Build(SmallData(), true);
    // Equal inputs would make the second pass repeat the first and prove nothing about swapping.
    ASSERT_NE(native, swapped);
    for (const std::vector<uint8_t>* input : {&native, &swapped})
    {
        LogCapture log;
        CountingBlockAllocator allocator;
        VisibilityData* block = LoadVisibilityData(input->data(), uint32_t(input->size()), &allocator);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_EQ(std::memcmp(block, native.data(), native.size()), 0) << "every header and table word";
        // Left unswapped, this word of the second input would read 0x04030201.
        EXPECT_EQ(ReadVisibilityWord(block, 0x04), 0x01020304u);
        EXPECT_EQ(GetVisibilityDataSize(block), native.size());
        EXPECT_EQ(GetVisibilityObjectCount(block), 3);
        EXPECT_EQ(GetVisibilityGateCount(block), 2);
        // Loaded on a 16-byte boundary, the word before it the distance back to its allocation.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        ASSERT_EQ(allocator.live.size(), 1u);
        EXPECT_EQ(allocator.lastSize, native.size() + kVisibilityAllocationSlack);
        const uint8_t* allocation = static_cast<const uint8_t*>(*allocator.live.begin());
        // The block must lie at least one word into the allocation to leave room for this
        // distance. If the allocation itself starts on a 16-byte boundary, the distance is
        // therefore a multiple of 16 and at least 16. Release needs it to hand the original
        // pointer back to the allocator.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(block)[-1],
                  uint32_t(reinterpret_cast<const uint8_t*>(block) - allocation));
        VisibilityData::Release(block, &allocator);
        EXPECT_TRUE(allocator.live.empty());
    }
    VisibilityData::Release(nullptr, nullptr);
}

TEST(VisibilityDataTest, RefusedInputsYieldNullWithOneWarningAndLeaveNothingAllocated)
{
    const std::vector<uint8_t> good = VisibilityDataBuilder::Build(SmallData());
    // Applies the change to a fresh description, so the cases do not affect each other.
    auto with = [&](auto change, bool swapped = false)
    {
        VisibilityDataDescription d = SmallData();
        change(d);
        return VisibilityDataBuilder::Build(d, swapped);
    };
    std::vector<uint8_t> badMagic = good;
    VisibilityDataBuilder::SetWord(badMagic, 0, 0x1234D612u);
    std::vector<uint8_t> sizeWrapsIn32Bits = good;
    // Offset 8 is the declared size. This one is 16 short of 2^32, so adding 16 or more in 32-bit
    // arithmetic would wrap to a tiny sum that seems to fit.
    VisibilityDataBuilder::SetWord(sizeWrapsIn32Bits, 8, 0xFFFFFFF0u);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        // Zero stands for the full length of bytes; other values cut the input short.
        size_t size;
    } cases[] = {
        {"version 17", with([](auto& d) { d.version = 17; }), 0},
        {"version 19", with([](auto& d) { d.version = 19; }), 0},
        {"version 19, other order", with([](auto& d) { d.version = 19; }, true), 0},
        {"bad magic", badMagic, 0},
        {"shorter than 12 bytes", good, 11},
        {"shorter than declared", good, good.size() - 4},
        {"other order, shorter than declared", with([](auto&) {}, true), good.size() - 1},
        {"declared size below the header", with([](auto& d) { d.declaredSize = 0x40; }), 0},
        {"declared size near 2^32", sizeWrapsIn32Bits, 0},
    };
    for (Case& c : cases)
    {
        // A new capture and allocator per case keep warnings and allocations from carrying over
        // into the next count.
        LogCapture log;
        CountingBlockAllocator allocator;
        const size_t size = c.size ? c.size : c.bytes.size();
        EXPECT_EQ(LoadVisibilityData(c.bytes.data(), uint32_t(size), &allocator), nullptr) << c.what;
        EXPECT_EQ(CountWarnings(), 1) << c.what;
        EXPECT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_TRUE(allocator.live.empty()) << c.what;
    }
    // A missing or empty input is no data, not damaged data.
    LogCapture log;
    EXPECT_EQ(LoadVisibilityData(nullptr, 100), nullptr);
    EXPECT_EQ(LoadVisibilityData(good.data(), 0), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST(VisibilityDataTest, SectionsOrCountsOutsideTheBlockAreRefused)
{
    const std::vector<uint8_t> good = VisibilityDataBuilder::Build(SmallData());
    const uint32_t size = uint32_t(good.size());
    struct Case
    {
        // For a section field the value is the section's byte offset, for a count field the count
        // itself. The declared size stays right, so the refusal has to come from checking the
        // section or the count.
        uint32_t field;
        uint32_t value;
    } cases[] = {
        {kUserIds, size - 8},          // three ids, room for two
        {kGates, size},                // starts at the end
        {kObjectCount, 0xFFFFFFFFu},   // negative
        {kObjectCount, 0x20000000u},   // bounds of that many objects pass 2^32 bytes
        {kGateCount, 0x80000000u},     // negative
        {kClusterCount, 0xFFFFFFFEu},  // negative
        {kTileCount, 1000},            // cell totals beyond the block
        {kPathLength, 0x7FFFFFFFu},    // path matrix beyond the block
        {kNodeBits, 0xFFFFFFE0u},      // node tables beyond the block
        {kRemap, size - 2},            // ends outside
        {kObjectDistances, 0xFFFFFFFCu},
        {kClusterRecords, size - 20},  // two 20-byte records, room for one
        {kClusterPortals, size + 16},
    };
    // Sizes have to be worked out in more than 32 bits: with 4 tiles, a path length of 0x7FFFFFFF
    // needs 4 * 0x7FFFFFFF matrix bits, which is nearly 2^33.
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        VisibilityDataBuilder::SetWord(bytes, c.field, c.value);
        LogCapture log;
        CountingBlockAllocator allocator;
        EXPECT_EQ(LoadVisibilityData(bytes.data(), size, &allocator), nullptr) << std::hex << c.field;
        EXPECT_EQ(CountWarnings(), 1);
        EXPECT_TRUE(allocator.live.empty());
    }
    CountingBlockAllocator allocator;
    // The unpatched bytes load, which ties the refusals above to the single word patched in each
    // case.
    VisibilityData* block = LoadVisibilityData(good.data(), size, &allocator);
    ASSERT_NE(block, nullptr) << "well-formed data loads";
    VisibilityData::Release(block, &allocator);
}

// A bare header with no sections: nothing but the block's size bounds its
// counts, which size every result, gate bit set and query mask.
TEST(VisibilityDataTest, CountsPastTheBlocksBitsAndPartialWordsAreRefusedWhateverSectionsArePresent)
{
    // The limit is one item per bit of the block: 260 bytes hold 260 * 8 = 2080 bits, so 2080
    // objects load and 2081 are refused. Sizes 257 to 259 do not end on a whole word and are
    // refused even with a count of zero.
    struct Case
    {
        const char* what;
        uint32_t size;
        uint32_t field;
        uint32_t value;
        bool loads;
    } cases[] = {
        {"bare header", 260, kObjectCount, 0, true},
        {"objects as many as bits", 260, kObjectCount, 260 * 8, true},
        {"clusters as many as bits", 260, kClusterCount, 260 * 8, true},
        {"objects one past the bits", 260, kObjectCount, 260 * 8 + 1, false},
        {"clusters one past the bits", 260, kClusterCount, 260 * 8 + 1, false},
        {"gates one past the bits", 260, kGateCount, 260 * 8 + 1, false},
        {"2^30 objects", 260, kObjectCount, 1u << 30, false},
        {"2^30 clusters", 260, kClusterCount, 1u << 30, false},
        {"0x7fffffff objects", 260, kObjectCount, 0x7FFFFFFFu, false},
        {"0x7fffffff clusters", 260, kClusterCount, 0x7FFFFFFFu, false},
        {"257 bytes claiming huge counts", 257, kObjectCount, 0x7FFFFFFFu, false},
        {"257 bytes", 257, kObjectCount, 0, false},
        {"258 bytes", 258, kObjectCount, 0, false},
        {"259 bytes", 259, kObjectCount, 0, false},
    };
    for (const Case& c : cases)
    {
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (swapped ? ", other byte order" : ""));
            std::vector<uint8_t> bytes(c.size, 0);
            VisibilityDataBuilder::SetWord(bytes, kMagic, 0xD6000012u);
            VisibilityDataBuilder::SetWord(bytes, kByteSize, c.size);
            VisibilityDataBuilder::SetWord(bytes, c.field, c.value);
            // Only whole words are reversed. With 257 bytes that is 64 words, and the last byte
            // stays as it is.
            if (swapped)
                for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
                    std::reverse(bytes.begin() + ptrdiff_t(i), bytes.begin() + ptrdiff_t(i + 4));
            LogCapture log;
            CountingBlockAllocator allocator;
            VisibilityData* block = LoadVisibilityData(bytes.data(), c.size, &allocator);
            EXPECT_EQ(block != nullptr, c.loads);
            EXPECT_EQ(CountWarnings(), c.loads ? 0 : 1);
            if (block)
            {
                EXPECT_EQ(ReadVisibilityWord(block, c.field), c.value);
                VisibilityData::Release(block, &allocator);
            }
            EXPECT_TRUE(allocator.live.empty());
        }
    }
}

TEST(VisibilityDataTest, FinishLoadAcceptsTheReleasedMarkerWhichTheStatusCheckRefuses)
{
    alignas(16) uint32_t block[48] = {};
    block[0] = kVisibilityReleasedMarker;
    block[2] = 0xFFFFu; // declared beyond what was read
    VisibilityData* data = reinterpret_cast<VisibilityData*>(block);
    // The marker makes FinishLoad accept the block although the 0xFFFF declared bytes exceed the
    // 192 read, and the size getter answers 0 instead of the declared number. Under the normal
    // magic the same size is refused until it is lowered to 192.
    EXPECT_TRUE(VisibilityData::FinishLoad(data, sizeof(block), sizeof(block)));
    EXPECT_EQ(VisibilityData::CheckHeader(data), VisibilityDataStatus::BadMagic);
    EXPECT_EQ(GetVisibilityDataSize(data), 0u);
    block[0] = 0xD6000012u;
    EXPECT_FALSE(VisibilityData::FinishLoad(data, sizeof(block), sizeof(block)));
    block[2] = sizeof(block);
    EXPECT_TRUE(VisibilityData::FinishLoad(data, sizeof(block), sizeof(block)));
}

TEST(VisibilityDataTest, UserIdsComeFromTheirTableOrAreMinusOne)
{
    struct Case
    {
        const char* what;
        // A remap section overrides the id table: every object then answers -1 although the ids
        // are present.
        bool remap;
        std::vector<int32_t> ids;
        std::vector<int32_t> expected; // for indices -1, 0, 1, 2, 3
    } cases[] = {
        {"table", false, {7, 5, 9}, {-1, 7, 5, 9, -1}},
        {"remap section", true, {7, 5, 9}, {-1, -1, -1, -1, -1}},
        {"no table", false, {}, {-1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        VisibilityDataDescription d = SmallData();
        d.withRemap = c.remap;
        d.userIds = c.ids;
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(block, nullptr) << c.what;
        // The list of expected ids begins with the answer for index -1, hence the shift by one.
        // Indices -1 and 3 lie outside the three objects and answer -1.
        for (int32_t i = -1; i <= 3; ++i)
            EXPECT_EQ(GetVisibilityObjectUserId(block, i), c.expected[size_t(i + 1)]) << c.what << " " << i;
        EXPECT_EQ(GetVisibilityGateUserId(block, 0), 3);
        EXPECT_EQ(GetVisibilityGateUserId(block, 1), 4);
        EXPECT_EQ(GetVisibilityGateUserId(block, 2), -1);
        EXPECT_EQ(GetVisibilityGateUserId(block, -1), -1);
        VisibilityData::Release(block, nullptr);
    }
    EXPECT_EQ(GetVisibilityObjectUserId(nullptr, 0), -1);
    EXPECT_EQ(GetVisibilityDataSize(nullptr), 0u);
}

TEST(GateStatesTest, FortyGatesTakeTwoWordsAllOpenAndOnlyGatesBelowFortyChange)
{
    VisibilityDataDescription d = SmallData();
    // 40 gates at one bit each take ceil(40 / 32) = 2 words, or 8 bytes.
    d.gateUserIds.assign(40, 0);
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
    VisibilityData* data = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(data, nullptr);
    // Static, because the observer has no captures and can reach the list only in static storage;
    // cleared because its contents outlive one run of the test.
    static std::vector<std::pair<uint32_t, int32_t>> s_Requests;
    s_Requests.clear();
    SetAllocationObserver([](uint32_t size, MemoryCategory category) { s_Requests.push_back({size, CategoryIndex(category)}); });
    GateStates* states = AllocateGateStates(data);
    // Removed at once, so that later allocations are not added to the list.
    SetAllocationObserver(nullptr);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(s_Requests, (std::vector<std::pair<uint32_t, int32_t>>{{8u, 60}}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(states) % 16, 0u);
    // Whole words start as ones, including bits 40 to 63, which belong to no gate.
    EXPECT_EQ(states[0], 0xFFFFFFFFu);
    EXPECT_EQ(states[1], 0xFFFFFFFFu);

    // Gate 33 is bit 33 - 32 = 1 of word 1, so closing it gives 0xFFFFFFFD; gate 0 is bit 0 of
    // word 0 and gives 0xFFFFFFFE.
    SetGateState(data, states, 33, false);
    SetGateState(data, states, 0, false);
    EXPECT_EQ(states[0], 0xFFFFFFFEu);
    EXPECT_EQ(states[1], 0xFFFFFFFDu);
    SetGateState(data, states, 33, true);
    EXPECT_TRUE(IsGateOpen(states, 33));
    {
        LogCapture log;
        // Gate 40 would be bit 8 of word 1, which exists in memory, so the check has to use the
        // gate count and not the size of the words.
        SetGateState(data, states, 40, false);
        SetGateState(nullptr, states, 1, false);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << "gate 40 of 40 is an error; a null data does nothing";
        EXPECT_EQ(LogCapture::Records()[0].line, kGateIndexOutOfRangeLine);
        EXPECT_EQ(LogCapture::Records()[0].mode & 1u, 1u);
    }
    EXPECT_EQ(states[0], 0xFFFFFFFEu);
    EXPECT_EQ(states[1], 0xFFFFFFFFu);
    FreeGateStates(states);

    d.gateUserIds.clear();
    const std::vector<uint8_t> none = VisibilityDataBuilder::Build(d);
    VisibilityData* noGates = LoadVisibilityData(none.data(), uint32_t(none.size()));
    EXPECT_EQ(AllocateGateStates(noGates), nullptr);
    VisibilityData::Release(noGates, nullptr);
    VisibilityData::Release(data, nullptr);
}
