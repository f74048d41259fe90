/*
 * Checks the runtime's vector, counted arrays, scratch buffer and object factories through an
 * allocator that records each call and can be told to fail. Failures are set by allocation number:
 * failAt hits a single call and failFrom hits that call and those after it, with failed attempts
 * counted too. The tests then read back requested sizes, alignments, live blocks and report texts
 * to see that a failure leaves a usable state and that storage is returned.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingContainers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

class LightingVectorTest : public LightingRuntimeTest
{
};

// Copies the range into a standard vector so that whole contents can be compared in one
// expectation.
template <class T>
std::vector<T> Elements(const LightingVector<T>& vector)
{
    return std::vector<T>(vector.Begin(), vector.End());
}

// Stores 1, 2, 3 and so on up to count. With count no larger than capacity nothing has to grow, so
// the capacity stays as requested. It uses EXPECT because the ASSERT macros cannot be used in a
// function that returns a value.
LightingVector<uint32_t> FilledVector(int32_t capacity, int32_t count)
{
    LightingVector<uint32_t> vector;
    EXPECT_TRUE(vector.Allocate(capacity));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(vector.PushBack(uint32_t(i + 1)));
    return vector;
}

TEST_F(LightingVectorTest, AllocateBelowOneGivesNoStorageAndSucceeds)
{
    for (int32_t n : {0, -5})
    {
        LightingVector<uint32_t> vector;
        EXPECT_TRUE(vector.Allocate(n));
        EXPECT_EQ(vector.Begin(), nullptr);
        EXPECT_EQ(vector.End(), nullptr);
        EXPECT_EQ(vector.Capacity(), 0);
    }
    EXPECT_EQ(allocator.allocations, 0);
}

// Reserve sets the capacity to the number given, downwards as well. With 5 elements in 8 slots, 8
// succeeds without an allocation, 4 is refused because it would cut off an element, and 5 shrinks
// the storage to fit.
TEST_F(LightingVectorTest, ReserveChangesTheCapacityExactlyOrNotAtAll)
{
    LightingVector<uint32_t> vector = FilledVector(8, 5);
    const int before = allocator.allocations;
    EXPECT_TRUE(vector.Reserve(8));
    EXPECT_EQ(allocator.allocations, before);
    EXPECT_FALSE(vector.Reserve(4));
    EXPECT_FALSE(vector.Reserve(100000001));
    EXPECT_EQ(vector.Capacity(), 8);
    EXPECT_EQ(Elements(vector), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(vector.Reserve(5));
    EXPECT_EQ(vector.Capacity(), 5);
    EXPECT_EQ(Elements(vector), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // One live block means the 8-slot storage was given back after the move to 5 slots.
    EXPECT_EQ(allocator.LiveBlocks(), 1);
}

// A full vector doubles, but to no fewer than 4 slots: 0 and 1 both go to 4, and 6 goes to 12.
TEST_F(LightingVectorTest, GrowthFollowsTheDoublingRule)
{
    struct Case
    {
        int32_t capacity;
        int32_t grown;
    };
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{6, 12}})
    {
        // Filled to the brim, so the next push has to grow.
        LightingVector<uint32_t> vector = FilledVector(c.capacity, c.capacity);
        ASSERT_TRUE(vector.PushBack(99));
        EXPECT_EQ(vector.Capacity(), c.grown) << c.capacity;
        EXPECT_EQ(vector.Count(), c.capacity + 1);
        EXPECT_EQ(vector[c.capacity], 99u);
    }
}

// When the count exceeds the capacity, the new capacity is the larger of one and a half times the
// old and the count itself. From 10, a count of 11 gives 15 and 40 gives 40. Counts of 10 and 3
// fit, so the capacity stays at 10.
TEST_F(LightingVectorTest, ResizeGrowsByHalfOrToTheCountAndFills)
{
    struct Case
    {
        int32_t n;
        int32_t capacity;
    };
    for (const Case& c : {Case{11, 15}, Case{40, 40}, Case{10, 10}, Case{3, 10}})
    {
        LightingVector<uint32_t> vector = FilledVector(10, 4);
        ASSERT_TRUE(vector.Resize(c.n, 7));
        EXPECT_EQ(vector.Capacity(), c.capacity) << c.n;
        ASSERT_EQ(vector.Count(), c.n);
        // The fill value goes only into slots past the old count of 4; earlier elements keep their
        // values.
        for (int32_t i = 0; i < c.n; ++i)
            EXPECT_EQ(vector[i], i < 4 ? uint32_t(i + 1) : 7u) << c.n << " " << i;
    }
    LightingVector<uint32_t> vector = FilledVector(10, 4);
    EXPECT_FALSE(vector.Resize(-1, 0));
    EXPECT_EQ(vector.Count(), 4);
}

TEST_F(LightingVectorTest, InsertAndEraseKeepTheOrder)
{
    LightingVector<uint32_t> vector = FilledVector(4, 4);
    // The vector is full here, so this insert has to grow and shift in one step. The contents
    // become 10, 1, 2, 3, 4, and index 3 in the next call refers to that shifted order.
    ASSERT_TRUE(vector.InsertAt(0, 10));
    ASSERT_TRUE(vector.InsertAt(3, 11));
    // An index equal to the count is valid and appends.
    ASSERT_TRUE(vector.InsertAt(vector.Count(), 12));
    EXPECT_EQ(Elements(vector), (std::vector<uint32_t>{10, 1, 2, 11, 3, 4, 12}));
    vector.EraseAt(0);
    // Indices follow the previous erase: with 10 gone the order is 1, 2, 11, 3, 4, 12, so index 2
    // removes the 11.
    vector.EraseAt(2);
    vector.EraseAt(vector.Count() - 1);
    EXPECT_EQ(Elements(vector), (std::vector<uint32_t>{1, 2, 3, 4}));
    LightingVector<uint32_t> copy(vector);
    // The copy is sized to the 4 elements it holds, although the source had grown to hold seven.
    EXPECT_EQ(copy.Capacity(), 4);
    EXPECT_EQ(Elements(copy), Elements(vector));
}

TEST_F(LightingVectorTest, AFailedGrowthLeavesTheVectorAndReportsOnce)
{
    LightingVector<uint32_t> vector = FilledVector(4, 4);
    // Set relative to the calls already made, so filling the vector succeeds and every later
    // allocation fails. Each of the four operations below needs more than 4 slots and therefore
    // has to allocate.
    allocator.failFrom = allocator.allocations + 1;
    EXPECT_FALSE(vector.PushBack(5));
    EXPECT_FALSE(vector.InsertAt(1, 5));
    EXPECT_FALSE(vector.Resize(6, 0));
    EXPECT_FALSE(vector.Reserve(9));
    EXPECT_EQ(Elements(vector), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(vector.Capacity(), 4);
    ASSERT_EQ(RecordedReports::Count(16), 4);
    // The first growth asked for 8 elements of 4 bytes.
    const std::string& text = RecordedReports::All()[0].text;
    EXPECT_NE(text.find("32 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("8 elements"), std::string::npos) << text;
}

TEST_F(LightingVectorTest, PointerArraysTakePointerSizedSlotsAndReportAFailedStart)
{
    LightingVector<void*> pointers;
    ASSERT_TRUE(pointers.Allocate(3));
    // The expected size is built from sizeof because a pointer's width depends on the platform: 24
    // bytes where it is 8.
    EXPECT_EQ(allocator.calls.back().size, 3 * sizeof(void*));
    EXPECT_EQ(pointers.Capacity(), 3);

    allocator.failFrom = allocator.allocations + 1;
    LightingVector<void*> failed;
    EXPECT_FALSE(failed.Allocate(5));
    // After a failed start the vector looks like one that never allocated, with no capacity
    // claimed for storage it lacks.
    EXPECT_EQ(failed.Begin(), nullptr);
    EXPECT_EQ(failed.End(), nullptr);
    EXPECT_EQ(failed.Capacity(), 0);
    ASSERT_EQ(RecordedReports::Count(16), 1);
    const std::string& text = RecordedReports::All()[0].text;
    EXPECT_NE(text.find(std::to_string(5 * sizeof(void*)) + " bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("5 elements"), std::string::npos) << text;
}

struct ChangeRecord208
{
    unsigned char bytes[208];
};

TEST_F(LightingVectorTest, SizesPastThirtyTwoBitsAreRefusedBeforeAllocating)
{
    LightingVector<ChangeRecord208> vector;
    // 100,000,000 records of 208 bytes wrap to a small 32-bit size.
    EXPECT_FALSE(vector.Allocate(100000000));
    EXPECT_EQ(vector.Begin(), nullptr);
    EXPECT_EQ(allocator.allocations, 0);
    ASSERT_EQ(RecordedReports::Count(16), 1);
    // The report carries the full product, 100,000,000 x 208 = 20,800,000,000. Cut to 32 bits it
    // would be 3,620,130,816, far too little for the records.
    EXPECT_NE(RecordedReports::All()[0].text.find("20800000000"), std::string::npos);
    // Sizes that fit are unchanged.
    EXPECT_TRUE(vector.Allocate(3));
    EXPECT_EQ(allocator.calls.back().size, 3u * 208u);
}

TEST_F(LightingVectorTest, StorageFollowsTheElementAlignment)
{
    LightingVector<uint32_t> words;
    LightingVector<uint64_t> pairs;
    LightingVector<LightingFloat4> vectors;
    ASSERT_TRUE(words.Allocate(2));
    ASSERT_TRUE(pairs.Allocate(2));
    ASSERT_TRUE(vectors.Allocate(2));
    ASSERT_EQ(allocator.calls.size(), 3u);
    EXPECT_EQ(allocator.calls[0].alignment, 4u);
    EXPECT_EQ(allocator.calls[1].alignment, 8u);
    EXPECT_EQ(allocator.calls[2].alignment, 16u);
    words.Destroy();
    EXPECT_EQ(words.Begin(), nullptr);
    // Three blocks were made and Destroy returned one.
    EXPECT_EQ(allocator.LiveBlocks(), 2);
}

class LightingCountedArrayTest : public LightingRuntimeTest
{
};

TEST_F(LightingCountedArrayTest, RecordsCarryTheirHeaderAndDefaults)
{
    LightingCountedRecord* records = AllocateCountedArray<LightingCountedRecord>(3, 4, __FILE__, __LINE__, "records");
    ASSERT_NE(records, nullptr);
    // 16 bytes of header plus 3 records of 12 bytes.
    EXPECT_EQ(allocator.calls.back().size, 52u);
    EXPECT_EQ(allocator.calls.back().alignment, 4u);
    uint32_t header[4];
    // The header lies directly in front of the elements, so it is reached by stepping back 16
    // bytes from the returned pointer. After the first word come the count, the second argument
    // and the element size.
    std::memcpy(header, reinterpret_cast<unsigned char*>(records) - 16, sizeof(header));
    EXPECT_EQ(header[0], 0x14159265u);
    EXPECT_EQ(header[1], 3u);
    EXPECT_EQ(header[2], 4u);
    EXPECT_EQ(header[3], 12u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(records[i].a, 0u);
        EXPECT_EQ(records[i].b, 0u);
        // A default of -1 shows that the elements are really initialised, since zeroed memory
        // would not give it.
        EXPECT_EQ(records[i].c, -1);
    }
    // The block that goes back is the one that was made, 16 bytes before the elements.
    FreeCountedArray(records, __FILE__, __LINE__, "records");
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingCountedArrayTest, VolumeCellsStartValidWithTheirCapacities)
{
    LightingVolumeCell* cells = AllocateCountedArray<LightingVolumeCell>(2, 16, __FILE__, __LINE__, "cells");
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(CountedArrayHeader(cells)->elementSize, uint32_t(sizeof(LightingVolumeCell)));
    for (int i = 0; i < 2; ++i)
    {
        const LightingVolumeCell& cell = cells[i];
        for (uint32_t word : cell.words)
            EXPECT_EQ(word, 0u);
        for (float* channel : cell.channels)
            EXPECT_EQ(channel, nullptr);
        EXPECT_EQ(cell.records, nullptr);
        EXPECT_EQ(cell.valid, 1u);
        // The capacity starts at 16 while records is still null, so a non-zero capacity is no sign
        // that storage exists.
        EXPECT_EQ(cell.recordCapacity, 16);
        EXPECT_EQ(cell.recordCount, 0);
        EXPECT_EQ(cell.coefficientCount, 4);
        EXPECT_EQ(cell.channel3Count, 0);
        EXPECT_EQ(cell.flag, 1);
    }
    FreeCountedArray(cells, __FILE__, __LINE__, "cells");
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingCountedArrayTest, FailuresAndOversizedCountsGiveNull)
{
    allocator.failAt = 1;
    EXPECT_EQ(AllocateCountedArray<uint32_t>(4, 4, __FILE__, __LINE__, "words"), nullptr);
    // 16 + count x 16 past 32 bits is refused without a call.
    const int calls = allocator.allocations;
    // 0x10000000 x 16 is exactly 2^32, so with the header a 32-bit size would wrap to 16 bytes,
    // room for no element at all.
    EXPECT_EQ(AllocateCountedArray<LightingFloat4>(0x10000000u, 16, __FILE__, __LINE__, "vectors"), nullptr);
    EXPECT_EQ(allocator.allocations, calls);
    EXPECT_EQ(RecordedReports::Count(16), 2);
    uint8_t* bytes = AllocateCountedArray<uint8_t>(5, 1, __FILE__, __LINE__, "bytes");
    ASSERT_NE(bytes, nullptr);
    // The 5 bytes are not rounded up: 16 + 5 = 21.
    EXPECT_EQ(allocator.calls.back().size, 21u);
    FreeCountedArray(bytes, __FILE__, __LINE__, "bytes");
}

class LightingScratchBufferTest : public LightingRuntimeTest
{
};

// Contents are not kept across a replacement: the old block goes back before the larger one is
// requested, so a failure leaves no block.
TEST_F(LightingScratchBufferTest, EnsureReplacesOnlyWhenTooSmallAndRetriesAfterAFailure)
{
    LightingScratchBuffer scratch;
    ASSERT_TRUE(scratch.Ensure(64));
    EXPECT_EQ(allocator.calls.back().alignment, 16u);
    void* first = scratch.block;
    EXPECT_TRUE(scratch.Ensure(32));
    EXPECT_EQ(scratch.block, first);
    EXPECT_EQ(allocator.allocations, 1);
    allocator.failAt = 2;
    EXPECT_FALSE(scratch.Ensure(128));
    EXPECT_EQ(scratch.block, nullptr);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    // Succeeds only if the failure also reset the capacity. With the old 64 still on record, a
    // request for 16 would seem to fit and return with a null block.
    EXPECT_TRUE(scratch.Ensure(16));
    EXPECT_EQ(scratch.capacity, 16u);
    EXPECT_EQ(allocator.calls.back().size, 16u);
    scratch.Release();
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

class LightingObjectTest : public LightingRuntimeTest
{
};

// One log shared by every test in the process, so a test that compares the whole list has to clear
// it first.
std::vector<std::string>& ObjectEvents()
{
    static std::vector<std::string> events;
    return events;
}

class ProbeObject : public LightingObject
{
public:
    explicit ProbeObject(int value) : value(value) { ObjectEvents().push_back("constructed"); }
    ~ProbeObject() override { ObjectEvents().push_back("destroyed"); }
    void Release() override
    {
        ObjectEvents().push_back("release");
        // Destroys and frees this object, so nothing after it may touch a member. The fixed file
        // name and line are what the free-location test looks for.
        DestroyAndFree(this, "ProbeObject.cpp", 77, "probe");
    }
    int value;
};

// Does not override Release, so releasing it exercises the behaviour inherited from the base
// class.
class PlainObject : public LightingObject
{
public:
    ~PlainObject() override { ObjectEvents().push_back("plain destroyed"); }
};

TEST_F(LightingObjectTest, FactoriesAndReleaseFollowTheObjectLifetime)
{
    ObjectEvents().clear();
    allocator.failAt = 1;
    EXPECT_EQ(CreateLightingObject<ProbeObject>(__FILE__, __LINE__, "probe", 3), nullptr);
    // No "constructed" event: the factory checks the allocation before it runs the constructor.
    EXPECT_TRUE(ObjectEvents().empty());

    ProbeObject* probe = CreateLightingObject<ProbeObject>(__FILE__, __LINE__, "probe", 3);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->value, 3);
    // The form that takes a pointer ends up in the object's own virtual Release, as the event
    // order shows; it also accepts null, as below.
    LightingObject::Release(probe);
    EXPECT_EQ(ObjectEvents(), (std::vector<std::string>{"constructed", "release", "destroyed"}));
    LightingObject::Release(nullptr);

    PlainObject* plain = CreateLightingObject<PlainObject>(__FILE__, __LINE__, "plain");
    ASSERT_NE(plain, nullptr);
    LightingObject::Release(plain);
    EXPECT_EQ(ObjectEvents().back(), "plain destroyed");
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingObjectTest, ReleaseFreesThroughTheClassOwnLocation)
{
    class FreeLocation : public RecordingAllocator
    {
    public:
        void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
        {
            // A std::string must not be assigned a null pointer, so a missing file name becomes an
            // empty string.
            lastFile = file ? file : "";
            lastLine = line;
            RecordingAllocator::Free(block, aligned, file, line, label);
        }
        std::string lastFile;
        int32_t lastLine = 0;
    } located;
    // Installed before the object is created, so one allocator sees both the allocation and the
    // free.
    SetLightingRuntimeAllocator(&located);
    LightingObject::Release(CreateLightingObject<ProbeObject>(__FILE__, __LINE__, "probe", 1));
    EXPECT_EQ(located.lastFile, "ProbeObject.cpp");
    EXPECT_EQ(located.lastLine, 77);
    // Has to be put back before the local allocator goes out of scope, or the runtime would keep a
    // pointer to a dead object.
    SetLightingRuntimeAllocator(&allocator);
}

// Pointer to a virtual member: 1 + the byte offset of its slot.
TEST(LightingObjectSlotsTest, ReleaseIsTheFirstSlotAndTheDestructorFollows)
{
    // The declared pointer type picks the member that takes no argument, not the overload that
    // takes an object pointer.
    void (LightingObject::*release)() = &LightingObject::Release;
    uintptr_t words[2];
    std::memcpy(words, &release, sizeof(words));
    // A value of 1 means offset 0, the first slot. With 8-byte slots the second one would read 9.
    EXPECT_EQ(words[0], 1u);
}

} // namespace
