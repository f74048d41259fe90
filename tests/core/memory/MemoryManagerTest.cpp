/*
 * Drives the memory manager through its tagged entry points and then reads heaps, counters and log
 * records to see where a block went. Tests on the ActiveManager fixture share the manager that
 * GetMemoryManager() returns, so what one test leaves allocated, deferred or registered is visible
 * to the next; many therefore compare a counter with a value read earlier in the same test. The
 * lifecycle tests need the manager before activation, after teardown or starved of memory, and run
 * in a child process. The child turns its failed expectations into exit code 1, which is how they
 * reach the parent.
 */
#include "core/memory/MemoryManager.h"

#include "LogCapture.h"
#include "core/memory/BaseAllocator.h"
#include "core/memory/HeapAllocator.h"
#include "core/memory/SystemMemory.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

MemoryManager& Manager()
{
    return *GetMemoryManager();
}

// The calling thread is made the main thread before activation. The tests rely on this: heap-sized
// requests from here go to the main heaps, while those from a std::thread go to the shared heaps
// and their frees of main-heap blocks are deferred.
void ActivateOnThisThread()
{
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
}

// Scenarios that need a manager in a given state run in a fresh process of
// their own: the test binary is started again for just that statement.
#define EXPECT_IN_FRESH_PROCESS(statement)                                                                   \
    do                                                                                                       \
    {                                                                                                        \
        if (kAllocationBypassesManager)                                                                      \
            GTEST_SKIP() << "this build sends allocations to the C run time";                                \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                statement;                                                                                   \
                std::exit(::testing::Test::HasFailure() ? 1 : 0);                                            \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (0)

class ActiveManager : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so InitMemoryManager() is also called on a manager
    // that an earlier test already activated. A skip or a failed ASSERT here keeps the test body
    // from running.
    void SetUp() override
    {
        if (kAllocationBypassesManager)
            GTEST_SKIP() << "this build sends allocations to the C run time";
        ActivateOnThisThread();
        ASSERT_TRUE(Manager().IsActive());
    }
};

// An allocator that refuses every request, registered to provoke failures.
class RefusingAllocator : public BaseAllocator
{
public:
    // Contains() and GetPtrSize() deny knowledge of any pointer, which is consistent with never
    // having handed one out. Tests register an instance to get a category whose requests fail
    // without exhausting a real heap.
    RefusingAllocator() : BaseAllocator("Refusing") {}
    void* Allocate(uint32_t, uint32_t) override { return nullptr; }
    void* Reallocate(void*, uint32_t, uint32_t) override { return nullptr; }
    bool Deallocate(void*) override { return false; }
    bool Contains(const void*) override { return false; }
    uint32_t GetPtrSize(const void*) override { return 0; }
};

TEST_F(ActiveManager, CategoriesRouteToTheirGroups)
{
    MemoryManager& m = Manager();
    auto group = [&](int index) { return m.GetGroup(index); };
    // Categories 10 and 24 resolve straight to a shared heap, without the group allocator in front
    // that the following categories get.
    EXPECT_EQ(m.GetAllocator(MemoryCategory(10)), m.GetSharedHeap(0));
    EXPECT_EQ(m.GetAllocator(MemoryCategory(24)), m.GetSharedHeap(2));
    for (int c : {13, 14, 15, 16, 17, 19})
        EXPECT_EQ(m.GetAllocator(MemoryCategory(c)), group(2)) << c;
    for (int c : {22, 37, 54})
        EXPECT_EQ(m.GetAllocator(MemoryCategory(c)), group(3)) << c;
    EXPECT_EQ(m.GetAllocator(MemoryCategory(75)), group(4));
    for (int c : {57, 58, 59})
        EXPECT_EQ(m.GetAllocator(MemoryCategory(c)), group(5)) << c;
    // A sample of categories without a group of their own, including the last one before the
    // registered slots, 127. They fall back to group 0.
    for (int c : {0, 3, 5, 8, 11, 18, 23, 66, 127})
        EXPECT_EQ(m.GetAllocator(MemoryCategory(c)), group(0)) << c;
    EXPECT_EQ(m.GetAllocator(MemoryCategory::FrameTemporary), group(1));
    EXPECT_EQ(m.GetAllocator(MemoryCategory::Temporary), group(6));
    // Registered slots begin at 128, so this holds only while no other test has left an allocator
    // registered there.
    EXPECT_EQ(m.GetAllocator(MemoryCategory(128)), nullptr) << "an empty registered slot";
    EXPECT_EQ(m.GetAllocator(MemoryCategory(640)), nullptr);
}

// The entry points serve frame runs and bucket magazines before anything
// else; the observer is still told of every request, whichever path serves it.
TEST_F(ActiveManager, ObserverIsToldOfRequestsTheInlinePathsServe)
{
    // Static because the observer is a lambda without captures and can't refer to locals. It
    // appends while an allocation is in progress, so room for its four entries is reserved
    // beforehand and the vector doesn't have to grow inside the callback.
    static std::vector<std::pair<uint32_t, MemoryCategory>> seen;
    seen.clear();
    seen.reserve(8);
    // These two blocks are taken before the observer is set, so they are absent from the expected
    // list. They give the frame and bucket paths a first request, ahead of the ones that are
    // observed.
    void* warm[2] = {AllocateTagged(40, MemoryCategory::FrameTemporary, 16, "", 0),
                     AllocateTagged(40, MemoryCategory::String, 16, "", 0)};
    SetAllocationObserver([](uint32_t size, MemoryCategory category) { seen.emplace_back(size, category); });
    void* frame = AllocateTagged(24, MemoryCategory::FrameTemporary, 16, "", 0);
    void* small = AllocateTaggedWithFlags(48, 16, MemoryCategory::String, 0, "", 0);
    void* large = AllocateTagged(4096, MemoryCategory::String, 16, "", 0);
    void* stack = AllocateTagged(64, MemoryCategory::Temporary, 16, "", 0);
    SetAllocationObserver(nullptr);
    // The observer gets the size as requested, not rounded up to a block size: 24 stays 24. The
    // four entries cover a frame block, a small block, one too large for the buckets and one from
    // the thread's stack, in call order.
    const std::vector<std::pair<uint32_t, MemoryCategory>> expected = {{24, MemoryCategory::FrameTemporary},
                                                                       {48, MemoryCategory::String},
                                                                       {4096, MemoryCategory::String},
                                                                       {64, MemoryCategory::Temporary}};
    EXPECT_EQ(seen, expected);
    FreeTagged(stack, MemoryCategory::Temporary);
    FreeTagged(frame, MemoryCategory::FrameTemporary);
    FreeTagged(warm[0], MemoryCategory::FrameTemporary);
    for (void* block : {small, large, warm[1]})
        FreeTagged(block, MemoryCategory::String);
}

// A reallocation from nothing counts as a new block and one to size 0 as a
// block given back, so that taken and given-back counts of a category meet.
TEST_F(ActiveManager, TheFreeObserverHearsOfEveryBlockGivenBack)
{
    // Expected tally: the allocation of 40 bytes and the reallocation from null are the two taken
    // blocks. The free of small and the reallocation to size 0 are the two returned ones. Growing
    // from 64 to 4096 bytes adds to neither list even though the block outgrows the buckets, and
    // freeing null is not reported.
    static std::vector<MemoryCategory> taken, returned;
    taken.clear();
    returned.clear();
    taken.reserve(8);
    returned.reserve(8);
    SetAllocationObserver([](uint32_t, MemoryCategory category) { taken.push_back(category); });
    SetFreeObserver([](MemoryCategory category) { returned.push_back(category); });
    void* small = AllocateTagged(40, MemoryCategory::String, 16, "", 0);
    void* grown = ReallocateTagged(nullptr, 64, 16, MemoryCategory::String, 0, "", 0);
    grown = ReallocateTagged(grown, 4096, 16, MemoryCategory::String, 0, "", 0);
    FreeTagged(small, MemoryCategory::String);
    FreeTagged(nullptr, MemoryCategory::String);
    EXPECT_EQ(ReallocateTagged(grown, 0, 16, MemoryCategory::String, 0, "", 0), nullptr);
    SetAllocationObserver(nullptr);
    SetFreeObserver(nullptr);
    EXPECT_EQ(taken, std::vector<MemoryCategory>(2, MemoryCategory::String));
    EXPECT_EQ(returned, std::vector<MemoryCategory>(2, MemoryCategory::String));
}

TEST_F(ActiveManager, GroupHeapsHaveTheirPoolSizesAndSplits)
{
    // Groups 1 and 6 are left out of the table; they serve the FrameTemporary and Temporary
    // categories. Of the groups listed, just group 0 has a split threshold, and group 5 is the one
    // whose shared pool is as large as its main pool.
    struct Expected
    {
        int group;
        uint32_t mainPool, sharedPool, split;
    } table[] = {{0, 4 * MiB, 1 * MiB, 1024}, {2, 4 * MiB, 1 * MiB, 0}, {3, 8 * MiB, 2 * MiB, 0},
                 {4, 4 * MiB, 1 * MiB, 0},    {5, 4 * MiB, 4 * MiB, 0}};
    MemoryManager& m = Manager();
    for (const Expected& e : table)
    {
        HeapAllocator* main = m.GetMainHeap(e.group);
        HeapAllocator* shared = m.GetSharedHeap(e.group);
        ASSERT_TRUE(main && shared) << e.group;
        EXPECT_EQ(main->GetPoolSize(), e.mainPool) << e.group;
        EXPECT_EQ(shared->GetPoolSize(), e.sharedPool) << e.group;
        EXPECT_EQ(main->GetSplitThreshold(), e.split) << e.group;
        EXPECT_EQ(shared->GetSplitThreshold(), e.split) << e.group;
        // A main heap goes without a lock because worker threads don't change it: their frees are
        // queued for the main thread. The shared heap is used from several threads and has to
        // lock.
        EXPECT_FALSE(main->IsLocked());
        EXPECT_TRUE(shared->IsLocked());
    }
    EXPECT_EQ(m.GetInitialHeap()->GetPoolSize(), 1 * MiB);
    EXPECT_TRUE(m.GetInitialHeap()->IsLocked());
}

TEST_F(ActiveManager, TemporaryCategoryWithoutAStackIsServedAsTheOverflowCategory)
{
    // A thread that never registered has no stack allocator.
    std::thread([] {
        // 100 bytes is still a bucket size, so the check asks group 0 as a whole and not one of
        // its heaps.
        void* block = AllocateTagged(100, MemoryCategory::Temporary, 16, "", 1);
        EXPECT_TRUE(Manager().GetGroup(0)->Contains(block));
        // 5000 bytes is past the largest bucket class, and this thread is not the main one, so the
        // block has to land in group 0's shared heap. The category stays Temporary throughout,
        // which shows that reallocating and freeing take the same fallback as allocating.
        void* grown = ReallocateTagged(block, 5000, 16, MemoryCategory::Temporary, 0, "", 2);
        EXPECT_TRUE(Manager().GetSharedHeap(0)->Contains(grown));
        FreeTagged(grown, MemoryCategory::Temporary);
    }).join();
}

TEST_F(ActiveManager, RegisteredSlotsUseTheFreeList)
{
    MemoryManager& m = Manager();
    // The manager is given the addresses of these two local heaps. Both slots must be unregistered
    // before the function returns, or the manager would keep pointers to destroyed objects.
    HeapAllocator first(64 * 1024, 0, true, "first");
    HeapAllocator second(64 * 1024, 0, true, "second");
    const int32_t a = m.RegisterAllocator(&first);
    const int32_t b = m.RegisterAllocator(&second);
    EXPECT_EQ(a, 128);
    EXPECT_EQ(b, 129);
    EXPECT_EQ(m.GetAllocator(MemoryCategory(a)), &first);
    void* block = AllocateTagged(256, MemoryCategory(b), 16, "", 3);
    EXPECT_TRUE(second.Contains(block));
    EXPECT_EQ(m.FindOwner(block), &second);
    // The buckets are added separately because the groups' own figures don't include them. The sum
    // has no term for the initial heap, so the manager's total leaves that out as well. It is
    // taken while the 256-byte block is live, which makes the share of second non-zero.
    uint32_t groups = m.GetBuckets()->GetAllocatedMemorySize();
    for (int i = 0; i < m.GetGroupCount(); ++i)
        groups += m.GetGroup(i)->GetAllocatedMemorySize();
    EXPECT_EQ(m.GetTotalAllocatedMemory(),
              groups + first.GetAllocatedMemorySize() + second.GetAllocatedMemorySize());
    FreeTagged(block, MemoryCategory(b));
    // Slot 129 is still occupied at this point, so getting 128 again shows that the freed slot was
    // taken in preference to a new one at 130.
    m.UnregisterAllocator(a);
    EXPECT_EQ(m.GetAllocator(MemoryCategory(a)), nullptr);
    EXPECT_EQ(m.RegisterAllocator(&first), a) << "a freed slot is reused first";
    m.UnregisterAllocator(a);
    m.UnregisterAllocator(b);
}

TEST_F(ActiveManager, SizeAndAlignmentRules)
{
    // Requests of size 0 still yield distinct, non-null blocks, and the alignment of 4 asked for
    // here is raised to 16.
    void* a = AllocateTagged(0, MemoryCategory::String, 4, "", 4);
    void* b = AllocateTagged(0, MemoryCategory::String, 4, "", 5);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    void* wide = AllocateTagged(200, MemoryCategory::String, 64, "", 6);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    // 5 MiB would not fit a 4 MiB pool. Category 37 belongs to group 3, whose main pool is 8 MiB.
    void* large = AllocateTagged(5 * MiB, MemoryCategory(37), 64, "", 7);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);

    // Read while the 200-byte block is live, so that block is part of the baseline. The blocks
    // taken below are of bucket size, and the main heap's count has to stay where it is.
    const uint32_t before = Manager().GetMainHeap(0)->GetLiveAllocations();
    void* zero = OperatorNew(0);
    EXPECT_TRUE(Manager().GetBuckets()->Contains(zero)) << "category 8, a small block";
    EXPECT_GE(Manager().GetGroup(0)->GetPtrSize(zero), 4u);
    OperatorDelete(zero);
    EXPECT_EQ(Manager().GetMainHeap(0)->GetLiveAllocations(), before);

    // Reallocating from null allocates, and reallocating to size 0 frees the block and returns
    // null. The pointer in fresh must not be used after that call.
    void* fresh = ReallocateTagged(nullptr, 48, 16, MemoryCategory::String, 0, "", 8);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ReallocateTagged(fresh, 0, 16, MemoryCategory::String, 0, "", 9), nullptr);
    EXPECT_EQ(Manager().GetMainHeap(0)->GetLiveAllocations(), before);

    for (void* p : {a, b, wide})
        FreeTagged(p, MemoryCategory::String);
    FreeTagged(large, MemoryCategory(37));
}

TEST_F(ActiveManager, SmallBlockReallocationKeepsOrMovesItsContents)
{
    struct Case
    {
        // The fields samePointer and inBuckets give the outcome after the reallocation. Each block
        // starts out with an alignment of 16 in the buckets, whatever alignment is then asked for.
        uint32_t from, to, alignment;
        bool samePointer, inBuckets;
    };
    const Case cases[] = {
        {20, 32, 16, true, true},     // fills the 32-byte class it has
        {20, 33, 16, false, true},    // the next class
        {40, 100, 16, false, true},   // a larger class
        {100, 129, 16, false, false}, // past the largest class: the main heap
        {60, 64, 32, false, false},   // an alignment the classes do not give
    };
    MemoryManager& m = Manager();
    const int32_t heapBlocks = m.GetMainHeap(0)->GetLiveAllocations();
    for (const Case& c : cases)
    {
        char* block = static_cast<char*>(AllocateTagged(c.from, MemoryCategory::String, 16, "", 60));
        ASSERT_TRUE(m.GetBuckets()->Contains(block));
        // Multiplying by 7 gives a different byte for each index below 256, so a copy that is
        // shifted or cut short shows up. The check further down covers the first c.from bytes,
        // since the bytes gained by growing have no defined contents.
        for (uint32_t i = 0; i < c.from; ++i)
            block[i] = char(i * 7 + 1);
        char* moved = static_cast<char*>(ReallocateTagged(block, c.to, c.alignment, MemoryCategory::String, 0, "", 61));
        ASSERT_NE(moved, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(moved == block, c.samePointer) << c.from << " -> " << c.to;
        EXPECT_EQ(m.GetBuckets()->Contains(moved), c.inBuckets) << c.from << " -> " << c.to;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % c.alignment, 0u);
        // The group is asked, not a heap, because the block may now be in the buckets or in the
        // main heap and the group answers for both.
        EXPECT_GE(m.GetGroup(0)->GetPtrSize(moved), c.to);
        for (uint32_t i = 0; i < c.from; ++i)
            ASSERT_EQ(moved[i], char(i * 7 + 1)) << c.from << " -> " << c.to << " at " << i;
        FreeTagged(moved, MemoryCategory::String);
    }
    // The last two cases end in the main heap. An unchanged count shows that freeing found them
    // there, although their blocks began in the buckets.
    EXPECT_EQ(m.GetMainHeap(0)->GetLiveAllocations(), heapBlocks);
}

TEST_F(ActiveManager, BlockFreedWithAnotherCategoryFindsItsOwner)
{
    HeapAllocator* files = Manager().GetMainHeap(3);
    const int32_t before = files->GetLiveAllocations();
    void* block = AllocateTagged(1000, MemoryCategory(37), 16, "", 10);
    EXPECT_TRUE(files->Contains(block));
    // The category passed to a free may be wrong: Default doesn't lead to group 3, so the manager
    // has to find the owner from the address. The falling count shows that the block really went
    // back to its own heap.
    FreeTagged(block, MemoryCategory::Default);
    EXPECT_EQ(files->GetLiveAllocations(), before);

    char* moved = static_cast<char*>(AllocateTagged(1000, MemoryCategory(37), 16, "", 11));
    std::memcpy(moved, "kept", 5);
    // A new category moves the block to another group: the bytes are copied from group 3's heap to
    // group 4's, and the old block is released. The 5 bytes written above include the terminator,
    // which the string comparison needs.
    moved = static_cast<char*>(ReallocateTagged(moved, 3000, 16, MemoryCategory(75), 0, "", 12));
    EXPECT_TRUE(Manager().GetMainHeap(4)->Contains(moved));
    EXPECT_STREQ(moved, "kept");
    EXPECT_EQ(files->GetLiveAllocations(), before);
    FreeTagged(moved, MemoryCategory(75));
}

TEST_F(ActiveManager, WorkerFreeUnderAWrongLowCategoryReachesTheOwningGroup)
{
    MemoryManager& m = Manager();
    // The casts are unchecked and hold because groups 0 and 3 are thread-split allocators.
    auto* general = static_cast<ThreadSplitAllocator*>(m.GetGroup(0));
    auto* files = static_cast<ThreadSplitAllocator*>(m.GetGroup(3));
    void* block = AllocateTagged(500, MemoryCategory(37), 16, "", 13);
    // Two things are combined here: the category names the wrong group, and the free comes from a
    // worker. The block may be neither released at once nor queued with the group that was named.
    std::thread worker([&] { FreeTagged(block, MemoryCategory::TemporaryOverflow); });
    worker.join();
    EXPECT_EQ(general->GetDeferredCount(), 0) << "the general allocator does not hold it";
    EXPECT_EQ(files->GetDeferredCount(), 1) << "its own group defers it to the main thread";
    EXPECT_TRUE(m.GetMainHeap(3)->Contains(block));
    // Ending the frame on the main thread carries out the queued free. Until then the block still
    // belongs to the heap, which is why Contains() is true before this call and false after it.
    m.FrameEnd(false);
    EXPECT_FALSE(m.GetMainHeap(3)->Contains(block));
}

// Heap-sized blocks of a thread-split category go straight to the heaps: the
// main heap's waiting frees are still released before its next allocation, and
// a request with a large alignment skips the buckets even when it is small.
TEST_F(ActiveManager, HeapSizedBlocksKeepTheThreadSplitRules)
{
    MemoryManager& m = Manager();
    auto* general = static_cast<ThreadSplitAllocator*>(m.GetAllocator(MemoryCategory::String));
    HeapAllocator* mainHeap = general->GetMainHeap();
    // 300 bytes is beyond the 128-byte limit of the buckets, so the block comes from the main
    // heap.
    void* block = AllocateTagged(300, MemoryCategory::String, 16, "", 20);
    ASSERT_TRUE(mainHeap->Contains(block));
    std::thread worker([&] { FreeTagged(block, MemoryCategory::String); });
    worker.join();
    EXPECT_TRUE(mainHeap->Contains(block)) << "a worker does not change the main heap";
    // This allocation by the main thread carries out the worker's queued free first, so the
    // deferred count is back at 0 without any FrameEnd().
    void* next = AllocateTagged(300, MemoryCategory::String, 16, "", 21);
    EXPECT_EQ(general->GetDeferredCount(), 0);
    EXPECT_TRUE(mainHeap->Contains(next));
    FreeTagged(next, MemoryCategory::String);

    const int32_t live = mainHeap->GetLiveAllocations();
    // By size alone 40 bytes would be a bucket block, but the buckets don't give an alignment of
    // 64. The main heap's count therefore rises by one.
    void* aligned = AllocateTagged(40, MemoryCategory::String, 64, "", 22);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(mainHeap->GetLiveAllocations(), live + 1);
    FreeTagged(aligned, MemoryCategory::String);
    EXPECT_EQ(mainHeap->GetLiveAllocations(), live);
}

// Reallocations of heap-sized blocks take the same routes: on the main thread
// within the main heap, on a worker to the shared heap, where the old main-heap
// block's free waits for the main thread. The worker's copy stops at the old
// block's end (the poisoning build reports a read into the free block behind it).
TEST_F(ActiveManager, HeapSizedReallocationKeepsTheThreadSplitRules)
{
    MemoryManager& m = Manager();
    auto* general = static_cast<ThreadSplitAllocator*>(m.GetAllocator(MemoryCategory::String));
    HeapAllocator* mainHeap = general->GetMainHeap();
    HeapAllocator* sharedHeap = general->GetSharedHeap();
    // With N live blocks here, the count is N + 1 after the first allocation and remains so while
    // the block grows from 300 to 700 bytes. It is still N + 1 after the worker has moved the
    // contents to the shared heap, and drops to N once FrameEnd() has run the deferred free.
    const int32_t mainLive = mainHeap->GetLiveAllocations();
    const int32_t deferred = general->GetDeferredCount();

    char* block = static_cast<char*>(AllocateTagged(300, MemoryCategory::String, 16, "", 24));
    std::memcpy(block, "grown", 6);
    block = static_cast<char*>(ReallocateTagged(block, 700, 16, MemoryCategory::String, 0, "", 25));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "grown");
    EXPECT_EQ(mainHeap->GetLiveAllocations(), mainLive + 1);
    EXPECT_GE(mainHeap->GetPtrSize(block), 700u);

    char* moved = nullptr;
    std::thread worker(
        [&] { moved = static_cast<char*>(ReallocateTagged(block, 900, 16, MemoryCategory::String, 0, "", 26)); });
    worker.join();
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved, "grown");
    // The shared heap's own count may also take the first deferral's list.
    EXPECT_TRUE(sharedHeap->Contains(moved));
    EXPECT_EQ(mainHeap->GetLiveAllocations(), mainLive + 1) << "a worker does not change the main heap";
    EXPECT_EQ(general->GetDeferredCount(), deferred + 1);
    m.FrameEnd(false);
    EXPECT_EQ(mainHeap->GetLiveAllocations(), mainLive);
    // Read after FrameEnd(), when the worker's deferral has been dealt with. The main thread may
    // free a shared-heap block directly, so the count falls by exactly one without waiting.
    const int32_t sharedLive = sharedHeap->GetLiveAllocations();
    FreeTagged(moved, MemoryCategory::String);
    EXPECT_EQ(sharedHeap->GetLiveAllocations(), sharedLive - 1);
}

TEST_F(ActiveManager, OutOfMemoryIsReportedOnceUnlessAskedForSilence)
{
    RefusingAllocator refusing;
    const int32_t category = Manager().RegisterAllocator(&refusing);
    {
        // The capture begins after the allocator is registered and ends with this scope, so the
        // lists hold just what the failed request logs. The second scope starts again with empty
        // ones.
        LogCapture log;
        EXPECT_EQ(AllocateTagged(777, MemoryCategory(category), 32, "Caller.cpp", 4321), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        const LogCapture::Record& report = LogCapture::Records()[0];
        EXPECT_EQ(report.mode, 0x8011u);
        // The report names the category's kind, RegisteredAllocator, and carries the size,
        // alignment, file and line that the caller passed in.
        for (const char* part : {"777", "32", "RegisteredAllocator", "4321", "Caller.cpp", "Allocator stats:"})
            EXPECT_NE(report.message.find(part), std::string::npos) << part;
        ASSERT_EQ(LogCapture::Lines().size(), 1u);
        // The same report goes to both outputs. LogCapture cuts a line at 1023 characters, so
        // comparing only the beginning also works for a longer report.
        EXPECT_EQ(LogCapture::Lines()[0].substr(0, 40), report.message.substr(0, 40));
    }
    {
        LogCapture log;
        // The flag value 1 asks for silence: the caller still gets null, but neither output
        // receives anything.
        EXPECT_EQ(AllocateTaggedWithFlags(777, 16, MemoryCategory(category), 1, "", 1), nullptr);
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_TRUE(LogCapture::Lines().empty());
    }
    Manager().UnregisterAllocator(category);
}

TEST_F(ActiveManager, RequestsNearFourGibibytesAreRefusedWithoutAReport)
{
    LogCapture log;
    // This is 0xFFFEFFF0, or 4294901744. Adding 16 + 65536 - 1 gives exactly 0xFFFFFFFF, and one
    // more byte would wrap a 32-bit size to 0.
    const uint32_t tooLarge = ~uint32_t(16 + 65536 - 1);
    EXPECT_EQ(AllocateTagged(tooLarge, MemoryCategory::String, 16, "", 20), nullptr);
    EXPECT_EQ(AllocateTaggedWithFlags(tooLarge, 16, MemoryCategory::String, 1, "", 21), nullptr);
    void* block = AllocateTagged(16, MemoryCategory::String, 16, "", 22);
    // A refused reallocation leaves the old block alone: it still belongs to the caller and is
    // freed on the next line.
    EXPECT_EQ(ReallocateTagged(block, 0xFFFFFFF0u, 16, MemoryCategory::String, 0, "", 23), nullptr);
    FreeTagged(block, MemoryCategory::String);
    // Each refusal leaves one record, even the one with flag 1, which differs in its mode (0x200
    // instead of 0x11). The mode of the full out-of-memory report, 0x8011, must not appear.
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x11u);
    EXPECT_EQ(LogCapture::Records()[1].mode, 0x200u);
    EXPECT_EQ(LogCapture::Records()[2].mode, 0x11u);
    EXPECT_EQ(LogCapture::CountMode(0x8011), 0);
}

TEST_F(ActiveManager, StatisticsFormatStopsAtTheFirstLineThatDoesNotFit)
{
    char buffer[4096];
    // The header takes 17 characters. A limit of 16 therefore gives nothing, and a limit of 30
    // leaves 13, too few for the first group's line, which is dropped whole and not cut.
    EXPECT_EQ(Manager().FormatAllocatorStats(buffer, 16), 0u);
    EXPECT_EQ(Manager().FormatAllocatorStats(buffer, 30), 17u) << "the header alone";
    EXPECT_EQ(std::strlen(buffer), 17u);
    const size_t all = Manager().FormatAllocatorStats(buffer, sizeof buffer - 1);
    EXPECT_EQ(std::strlen(buffer), all);
    size_t lines = 0;
    for (const char* line = buffer; *line; ++lines)
    {
        const char* end = std::strchr(line, '\n');
        // Stops the test when a line has no newline; otherwise the loop would step on from a null
        // pointer. The length checked next includes that newline.
        ASSERT_NE(end, nullptr);
        EXPECT_LE(size_t(end - line + 1), 255u);
        line = end + 1;
    }
    EXPECT_EQ(lines, 1u + 7u) << "header and the seven groups";

    EXPECT_EQ(Manager().GetTotalUnusedReservedMemory(),
              Manager().GetTotalReservedMemory() - Manager().GetTotalAllocatedMemory());
    // The refused call must leave the stack's size as it was, at 1 MiB.
    EXPECT_FALSE(SetTempAllocatorSize(MiB - 1));
    EXPECT_EQ(GetTempAllocatorSize(), MiB) << "the main thread's stack";
}

TEST(MemoryManagerLifecycle, BlocksFromBeforeActivationStayUsable)
{
    // Before activation the category has no effect on placement: both blocks come from the initial
    // heap. The live count is read only after InitMemoryManager(), because activation adds blocks
    // of its own there. It then falls by two: the reallocation moves early to group 3's main heap,
    // and other is freed directly.
    EXPECT_IN_FRESH_PROCESS({
        SetMainThreadId(CurrentThreadId());
        char* early = static_cast<char*>(AllocateTagged(64, MemoryCategory(37), 16, "", 30));
        void* other = AllocateTagged(64, MemoryCategory::String, 16, "", 31);
        EXPECT_FALSE(Manager().IsActive());
        EXPECT_TRUE(Manager().GetInitialHeap()->Contains(early));
        std::memcpy(early, "early", 6);

        InitMemoryManager();
        EXPECT_TRUE(Manager().IsActive());
        // Activation keeps the small-block allocator's records in the initial heap.
        const int32_t live = Manager().GetInitialHeap()->GetLiveAllocations();
        char* moved = static_cast<char*>(ReallocateTagged(early, 2000, 16, MemoryCategory(37), 0, "", 32));
        EXPECT_TRUE(Manager().GetMainHeap(3)->Contains(moved));
        EXPECT_STREQ(moved, "early");
        FreeTagged(other, MemoryCategory::String);
        FreeTagged(moved, MemoryCategory(37));
        EXPECT_EQ(Manager().GetInitialHeap()->GetLiveAllocations(), live - 2);
    });
}

TEST(MemoryManagerLifecycle, AfterTeardownTheInitialHeapServesAgain)
{
    // FrameEnd(true) followed by ThreadExit() tears the manager down and leaves it without groups.
    // The block called during was taken from a group but is freed afterwards, and that call must
    // be accepted. The final count of 0 also shows that nothing from activation remains in the
    // initial heap.
    EXPECT_IN_FRESH_PROCESS({
        ActivateOnThisThread();
        void* during = AllocateTagged(100, MemoryCategory::String, 16, "", 40);
        Manager().FrameEnd(true);
        Manager().ThreadExit();
        EXPECT_FALSE(Manager().IsActive());
        EXPECT_EQ(Manager().GetGroupCount(), 0);
        void* after = AllocateTagged(100, MemoryCategory(37), 16, "", 41);
        EXPECT_TRUE(Manager().GetInitialHeap()->Contains(after));
        after = ReallocateTagged(after, 300, 16, MemoryCategory(37), 0, "", 42);
        FreeTagged(after, MemoryCategory(37));
        FreeTagged(during, MemoryCategory::String);
        EXPECT_EQ(Manager().GetInitialHeap()->GetLiveAllocations(), 0);
    });
}

TEST(MemoryManagerLifecycle, ReportFallsBackToAStackBufferWhenNothingIsLeft)
{
    // The system allocator is replaced before the thread starts and restored before the records
    // are read. The failure must still be reported once, with the requested size but without the
    // statistics.
    EXPECT_IN_FRESH_PROCESS({
        ActivateOnThisThread();
        RefusingAllocator refusing;
        const int32_t category = Manager().RegisterAllocator(&refusing);
        LogCapture log;
        SetSystemAllocateForTest([](size_t) -> void* { return nullptr; });
        // On a thread without a stack allocator the report's buffer needs system memory too.
        std::thread([&] { EXPECT_EQ(AllocateTagged(4096, MemoryCategory(category), 16, "", 50), nullptr); }).join();
        SetSystemAllocateForTest(nullptr);
        EXPECT_EQ(LogCapture::CountMode(0x8011), 1);
        for (const LogCapture::Record& record : LogCapture::Records())
        {
            // The failing system allocator may cause records of other kinds, so those are passed
            // over and just the out-of-memory report is examined.
            if (record.mode == 0x8011)
            {
                EXPECT_NE(record.message.find("4096"), std::string::npos);
                EXPECT_EQ(record.message.find("Allocator stats:"), std::string::npos) << "no room for statistics";
            }
        }
    });
}

TEST(MemoryManagerDeathTest, OverrunningTheStaticPoolStopsTheProcess)
{
    // The threadsafe style starts the binary again for the child. The request there equals the
    // size of the whole pool, so it leaves no room for anything placed earlier, and
    // GetMemoryManager() runs before it. The test passes only if the child dies with the given
    // text in its error output.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GetMemoryManager();
            MemoryManager::PlaceInStaticPool(MemoryManager::GetStaticPoolSize(), 16);
        },
        "static placement pool overrun");
}

} // namespace
