/*
 * Exercises an allocator that serves small requests from pages of equal blocks, one size class to
 * a page, with the pages carved from larger reserved blocks. The first tests use one thread and
 * pin down class choice, page layout, growth, refusal, reallocation and ownership. The later ones
 * move blocks between threads, where each thread caches blocks in magazines, and check that no
 * block has two owners, that cached blocks come back and that the peak covers what was held. Most
 * tests build their allocator with a step of 16 bytes and 8 classes, so class index i serves
 * blocks of (i + 1) * 16 bytes.
 */
#include "core/memory/BucketAllocator.h"

#include "core/memory/SystemMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

// Clearing the low bits gives the start of the page that holds the block. Two blocks share a page
// exactly when this value is equal.
uintptr_t PageOf(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t(BucketAllocator::kPageMask);
}

TEST(BucketAllocator, RequestSizesPickTheirClassesAndLargerOnesAreRefused)
{
    // Eight classes in steps of 16 bytes end at 8 * 16 = 128, the largest size served.
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    EXPECT_EQ(buckets.GetMaxSize(), 128u);
    struct Case
    {
        uint32_t size;
        uint32_t alignment;
        uint32_t classSize; // 0 = refused
    };
    // Sizes round up to the next multiple of 16: 17 gives 32 and 100 gives 112, while 0 still gets
    // the smallest block. 129 is past the last class. An alignment above 16 is refused even when
    // the size fits, as with 16 / 32.
    const Case cases[] = {{0, 16, 16},  {1, 16, 16},   {16, 16, 16},  {17, 16, 32}, {100, 8, 112},
                          {128, 16, 128}, {129, 16, 0}, {16, 32, 0},  {64, 64, 0}};
    for (const Case& c : cases)
    {
        void* block = buckets.Allocate(c.size, c.alignment);
        if (c.classSize == 0)
        {
            EXPECT_EQ(block, nullptr) << c.size << " / " << c.alignment;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(buckets.GetPtrSize(block), c.classSize) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_TRUE(buckets.Contains(block));
        buckets.Deallocate(block);
    }
    // The freed blocks no longer count as allocated, but the large block they were carved from
    // stays reserved.
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(buckets.GetReservedMemorySize(), 4 * MiB);
}

TEST(BucketAllocator, PageWordIsTheClassSizeAndBlocksStartSixteenBytesIn)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    std::vector<void*> blocks;
    // One block more than a page holds: 1023 * 16 bytes plus the 16-byte header fill 16384, so the
    // last request needs a second page.
    for (int i = 0; i < 1024; ++i)
        blocks.push_back(buckets.Allocate(16, 16));
    const uintptr_t page = PageOf(blocks[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0]), page + BucketAllocator::kPageHeader);
    // The first word of the page header holds the block size of its class, 16 here and 128 for the
    // page checked below.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(page), 16u);
    for (int i = 0; i < 1023; ++i)
        EXPECT_EQ(PageOf(blocks[i]), page) << i;
    EXPECT_NE(PageOf(blocks[1023]), page) << "a 16-byte page holds 1023 blocks";
    EXPECT_EQ(buckets.GetClass(0).pagesAdded.load(), 2);
    EXPECT_EQ(buckets.GetUsedBlocks(0), 1024);
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 1024u * 16);

    void* larger = buckets.Allocate(128, 16);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PageOf(larger)), 128u);
    buckets.Deallocate(larger);
    for (void* block : blocks)
        buckets.Deallocate(block);
    EXPECT_EQ(buckets.GetPeakBlocks(0), 1024);
    // The 128-byte block was taken while all 1024 small ones were still held, so the peak is the
    // sum of both, 16384 + 128 = 16512 bytes.
    EXPECT_EQ(buckets.GetPeakAllocatedMemorySize(), 1024u * 16 + 128);
}

TEST(BucketAllocator, FullAllocatorStopsAClassFromGrowingButReusesItsFreedBlocks)
{
    // 64 KiB gives three pages: the carving offset plus a page stays below the block size.
    BucketAllocator buckets("test", 16, 8, 64 * 1024, 1);
    // This takes one of the three pages for the 16-byte class and leaves two for the 128-byte
    // class.
    void* small = buckets.Allocate(16, 16);
    std::vector<void*> large;
    // The loop runs until the first refusal, and that refusal is what leaves canGrow at 0 for
    // class 7.
    while (void* block = buckets.Allocate(128, 16))
        large.push_back(block);
    EXPECT_EQ(large.size(), 2u * 127) << "two pages of 127 blocks of 128 bytes";
    EXPECT_EQ(buckets.GetClass(7).canGrow.load(), 0);

    EXPECT_EQ(buckets.Allocate(32, 16), nullptr) << "an empty class gets no page either";
    EXPECT_EQ(buckets.GetClass(1).canGrow.load(), 0);
    // The freed block returns to the 16-byte class. A page keeps its block size, so the space
    // cannot serve a request for 128 bytes.
    buckets.Deallocate(small);
    EXPECT_EQ(buckets.Allocate(128, 16), nullptr) << "a block freed in another class does not help";

    void* freed = large.back();
    large.pop_back();
    buckets.Deallocate(freed);
    // With canGrow at 0 the class can still hand out its own freed blocks. This one is the only
    // free block it has, so the same address must come back.
    EXPECT_EQ(buckets.Allocate(128, 16), freed);
    EXPECT_EQ(buckets.Allocate(16, 16), small) << "the 16-byte class still has its page";
}

TEST(BucketAllocator, WithoutItsFirstBlockEveryClassRefuses)
{
    SetSystemAllocateForTest([](size_t size) -> void* {
        // Only the request for the large block fails, while other sizes still succeed.
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 20
        // becomes 32.
        return size == 4 * MiB ? nullptr : std::aligned_alloc(16, (size + 15) & ~size_t(15));
    });
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    // The override ends before the first Allocate, so the refusals below come from the state the
    // constructor left and not from the override.
    SetSystemAllocateForTest(nullptr);
    for (uint32_t i = 0; i < buckets.GetClassCount(); ++i)
        EXPECT_EQ(buckets.GetClass(i).canGrow.load(), 0) << i;
    EXPECT_EQ(buckets.Allocate(16, 16), nullptr);
    EXPECT_EQ(buckets.GetReservedMemorySize(), 0u);
}

TEST(BucketAllocator, ReallocateKeepsTheBlockWhileItsClassIsLargeEnough)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    // 20 bytes land in the 32-byte class, so growing to 30 keeps the block and growing to 40 moves
    // it to the 48-byte class. The text is 19 characters and its terminator, exactly the 20 bytes
    // copied.
    char* block = static_cast<char*>(buckets.Allocate(20, 16));
    std::memcpy(block, "twenty bytes here..", 20);
    EXPECT_EQ(buckets.Reallocate(block, 30, 16), block);
    char* moved = static_cast<char*>(buckets.Reallocate(block, 40, 16));
    ASSERT_NE(moved, block);
    EXPECT_EQ(buckets.GetPtrSize(moved), 48u);
    EXPECT_STREQ(moved, "twenty bytes here..");
    EXPECT_EQ(buckets.GetUsedBlocks(1), 0) << "the old block went back to its class";
    // Both calls return null but mean different things: a size too large leaves the old block with
    // the caller, who must still free it, while size 0 frees it. The used count of class 2 is
    // therefore 0 only after the second.
    EXPECT_EQ(buckets.Reallocate(moved, 200, 16), nullptr) << "too large: the old block stays";
    EXPECT_EQ(buckets.Reallocate(moved, 0, 16), nullptr);
    EXPECT_EQ(buckets.GetUsedBlocks(2), 0);
    // With no old block, Reallocate acts as a plain Allocate.
    void* fresh = buckets.Reallocate(nullptr, 10, 16);
    EXPECT_EQ(buckets.GetPtrSize(fresh), 16u);
    buckets.Deallocate(fresh);
}

TEST(BucketAllocator, ForeignPointersAreNotOwned)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    int local = 0;
    void* heap = std::malloc(64);
    // One address from the stack and one from the C heap: neither lies in a block the allocator
    // reserved, so it must refuse to free them and report size 0.
    for (void* foreign : {static_cast<void*>(&local), heap})
    {
        EXPECT_FALSE(buckets.Contains(foreign));
        EXPECT_FALSE(buckets.TryDeallocate(foreign));
        EXPECT_EQ(buckets.GetPtrSize(foreign), 0u);
    }
    std::free(heap);
    // The same call must accept a block of its own and really free it, which the count of 0 shows.
    void* own = buckets.Allocate(50, 16);
    EXPECT_TRUE(buckets.TryDeallocate(own));
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
}

// Threads allocate blocks that the next thread frees, while all of them also
// allocate and free their own: no block is ever handed out twice.
TEST(BucketAllocator, AnyThreadFreesAnyBlockWhileOthersAllocate)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    // Each thread writes only its own inner list, and the outer vector does not change size, so no
    // lock is needed.
    std::vector<std::vector<void*>> made(kThreads);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i)
            {
                // The size cycles through 16 to 128, so each thread uses all eight classes.
                const uint32_t size = 16 + uint32_t(i % 8) * 16;
                auto* block = static_cast<uint32_t*>(buckets.Allocate(size, 16));
                if (!block)
                {
                    ++faults;
                    continue;
                }
                // The mark differs for each block made: thread 3 at i = 5 writes 3 * 2000 + 5 =
                // 6005. The smallest block has 16 bytes, so word 1 lies inside it.
                block[1] = uint32_t(t * kBlocks + i);
                made[t].push_back(block);
                // Every third block goes straight back, which mixes frees into the allocations of
                // the other threads. The rest stay live for the check below.
                if (i % 3 == 0)
                {
                    void* own = made[t].back();
                    made[t].pop_back();
                    if (static_cast<uint32_t*>(own)[1] != uint32_t(t * kBlocks + i))
                        ++faults;
                    buckets.Deallocate(own);
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // All blocks in the lists are still held at this point, so an address handed out twice makes
    // the set smaller than the total.
    std::set<void*> distinct;
    for (const auto& list : made)
        distinct.insert(list.begin(), list.end());
    size_t total = 0;
    for (const auto& list : made)
        total += list.size();
    EXPECT_EQ(distinct.size(), total);
    EXPECT_EQ(faults.load(), 0);

    // The joined thread objects must go before the vector is filled again, as joining one a second
    // time throws.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Shifting by one gives each list to exactly one thread, and not to the one that made
            // it.
            for (void* block : made[(t + 1) % kThreads])
                buckets.Deallocate(block);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
}

// Eight threads each allocate blocks that the next thread checks and frees, so
// every block crosses threads and every magazine exchange runs both ways. A
// block handed out twice would have its contents overwritten by its second
// owner. Half the threads return their magazines explicitly, the other half as
// they end; afterwards nothing is held anywhere.
TEST(BucketAllocator, BlocksMadeOnOneThreadAndFreedOnAnotherAreNeverShared)
{
    // Several smaller large blocks, so that growth may also happen under way.
    BucketAllocator buckets("test", 16, 8, 1 * MiB, 4);
    constexpr int kThreads = 8;
    constexpr int kBlocks = 20000;
    // A queue from one thread to the next. The lock guards both the blocks and the closed flag,
    // and the flag is set after the last push, so closed and empty together mean that nothing more
    // will come.
    struct Handoff
    {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<uint64_t*> blocks;
        bool closed = false;
    };
    std::vector<Handoff> handoffs(kThreads);
    std::atomic<int> faults{0};
    std::atomic<int> refused{0};

    // The thread goes into the upper 32 bits and the step into the lower: thread 3 at step 5 gives
    // 0x300000005. No two blocks get the same stamp.
    auto stamp = [](int thread, int i) { return uint64_t(thread) << 32 | uint32_t(i); };
    auto words = [](uint32_t size) { return size / 8; };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread t fills the queue of t + 1 and empties its own, so the threads form a ring
            // and each queue has one producer and one consumer.
            Handoff& out = handoffs[(t + 1) % kThreads];
            Handoff& in = handoffs[t];
            std::vector<uint64_t*> received;
            // Takes the whole queue under the lock, then checks and frees the blocks without it,
            // so the producer is not held up meanwhile. It returns true only if the queue was
            // closed and this pass found nothing; a closed queue that still had blocks needs one
            // more call.
            auto drain = [&](bool wait) {
                std::unique_lock<std::mutex> held(in.lock);
                if (wait)
                    in.ready.wait(held, [&] { return in.closed || !in.blocks.empty(); });
                received.assign(in.blocks.begin(), in.blocks.end());
                in.blocks.clear();
                const bool closed = in.closed;
                held.unlock();
                for (uint64_t* block : received)
                {
                    // The requested sizes are multiples of 16, so the block size equals the size
                    // asked for and the producer has written each word compared here. A second
                    // owner would have left another stamp in some of them.
                    const uint32_t size = buckets.GetPtrSize(block);
                    for (uint32_t w = 1; w < words(size); ++w)
                        if (block[w] != block[0])
                            ++faults;
                    buckets.Deallocate(block);
                }
                return closed && received.empty();
            };
            for (int i = 0; i < kBlocks; ++i)
            {
                // 7 and 8 share no factor, so eight steps in a row visit all eight classes, and t
                // shifts where each thread starts.
                const uint32_t size = 16 + uint32_t((i * 7 + t) % 8) * 16;
                auto* block = static_cast<uint64_t*>(buckets.Allocate(size, 16));
                if (!block)
                {
                    ++refused;
                    continue;
                }
                for (uint32_t w = 0; w < words(size); ++w)
                    block[w] = stamp(t, i);
                size_t queued;
                {
                    // The length is read under the same lock as the push, as the consumer may
                    // empty the queue at any moment.
                    std::lock_guard<std::mutex> held(out.lock);
                    out.blocks.push_back(block);
                    queued = out.blocks.size();
                }
                out.ready.notify_one();
                // A slow consumer holds the producer back; draining meanwhile
                // keeps the ring of threads moving.
                while (queued > 512)
                {
                    // This must not wait for blocks: if all threads stood here waiting for their
                    // neighbours, none would go on. drain has released its own queue's lock by the
                    // time the next queue is locked, so a thread holds one lock at a time.
                    drain(false);
                    std::this_thread::yield();
                    std::lock_guard<std::mutex> held(out.lock);
                    queued = out.blocks.size();
                }
                if (i % 64 == 0)
                    drain(false);
            }
            {
                std::lock_guard<std::mutex> held(out.lock);
                out.closed = true;
            }
            out.ready.notify_one();
            // Waits until the previous thread has closed the queue and its last blocks are freed.
            while (!drain(true))
            {
            }
            if (t % 2 == 0)
                buckets.ThreadCleanup();
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
    // usedCount includes blocks that sit in magazines, so it reaches 0 only when both ways of
    // returning them, the explicit call and the end of a thread, have worked.
    for (uint32_t c = 0; c < buckets.GetClassCount(); ++c)
        EXPECT_EQ(buckets.GetClass(c).usedCount.load(), 0) << "class " << c << " still has blocks in magazines";
    EXPECT_GT(buckets.GetPeakAllocatedMemorySize(), 0u);
}

// A thread's cached blocks are not lost to others: once it leaves, a class
// that can no longer grow serves them to the next thread.
TEST(BucketAllocator, MagazinesOfALeavingThreadServeOtherThreads)
{
    BucketAllocator buckets("test", 16, 8, 64 * 1024, 1);
    std::vector<void*> made;
    // The thread is joined at once, so its magazines have been given back before the main thread
    // asks for a block.
    std::thread([&] {
        while (void* block = buckets.Allocate(128, 16))
            made.push_back(block);
        for (void* block : made)
            buckets.Deallocate(block);
    }).join();
    EXPECT_EQ(buckets.GetClass(7).canGrow.load(), 0);
    std::set<void*> again;
    while (void* block = buckets.Allocate(128, 16))
        again.insert(block);
    // Equal sets show both that no block was lost with the thread and that no new one was carved.
    EXPECT_EQ(again, std::set<void*>(made.begin(), made.end()));
    for (void* block : again)
        buckets.Deallocate(block);
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
}

// The peak counts what callers held at one moment, even when every rise and
// fall happens inside the threads' magazines and no block reaches a shared list.
TEST(BucketAllocator, PeakIsNeverBelowWhatThreadsHeldAtOnce)
{
    constexpr int kHeld = 60; // fewer than a magazine holds
    struct Case
    {
        const char* name;
        int threads;
        bool together; // all threads hold their blocks at once, or one after another
        int32_t truePeak;
    };
    // With 60 blocks per thread, four threads holding at once give a true peak of 240, while
    // taking turns gives 60, however many threads take part.
    const Case cases[] = {{"together", 4, true, 4 * kHeld}, {"in turn", 4, false, kHeld}, {"alone", 1, true, kHeld}};
    for (const Case& c : cases)
    {
        const int kThreads = c.threads;
        BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
        // The extra place is for the main thread. Both sides must arrive equally often or the test
        // hangs: four times when the blocks are held together, and once for the start plus once
        // per turn otherwise.
        std::barrier sync(kThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Fill this thread's magazine first: from then on nothing is exchanged.
                buckets.Deallocate(buckets.Allocate(48, 16));
                sync.arrive_and_wait();
                for (int turn = 0; turn < (c.together ? 1 : kThreads); ++turn)
                {
                    // A thread whose turn it is not goes straight to the barrier at the end of the
                    // turn, so one thread at a time holds blocks.
                    if (c.together || turn == t)
                    {
                        void* held[kHeld];
                        for (void*& block : held)
                            block = buckets.Allocate(48, 16);
                        if (c.together)
                        {
                            sync.arrive_and_wait(); // all hold theirs
                            sync.arrive_and_wait(); // and the figures are read
                        }
                        for (void* block : held)
                            buckets.Deallocate(block);
                    }
                    sync.arrive_and_wait(); // the turn is over
                }
            });
        sync.arrive_and_wait();
        for (int turn = 0; turn < (c.together ? 1 : kThreads); ++turn)
        {
            if (c.together)
            {
                // Between these two arrivals the threads stand still with their blocks in hand, so
                // the used count can be compared exactly. The peak may lie higher, as it may
                // include blocks that are only cached.
                sync.arrive_and_wait();
                EXPECT_GE(buckets.GetPeakBlocks(2), c.truePeak) << c.name << ", while the blocks are held";
                EXPECT_EQ(buckets.GetUsedBlocks(2), c.truePeak) << c.name;
                sync.arrive_and_wait();
            }
            sync.arrive_and_wait();
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_GE(buckets.GetPeakBlocks(2), c.truePeak) << c.name;
        // Class 2 has blocks of 48 bytes, so 240 held blocks mean a peak of at least 11520 bytes.
        EXPECT_GE(buckets.GetPeakAllocatedMemorySize(), uint32_t(c.truePeak) * 48) << c.name;
        // No more than every block carved for the four magazines.
        EXPECT_LE(buckets.GetPeakBlocks(2), kThreads * BucketAllocator::kMagazineSize) << c.name;
        EXPECT_EQ(buckets.GetUsedBlocks(2), 0) << c.name;
    }
}

// Blocks that one thread makes and another frees still count while held.
TEST(BucketAllocator, PeakCountsBlocksFreedByAnotherThread)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    std::vector<void*> made;
    for (int round = 0; round < 3; ++round)
    {
        // Each thread is joined before the next one starts, so the list needs no lock, and the
        // blocks are all held at the moment between the two threads.
        std::thread([&] {
            for (int i = 0; i < 50; ++i)
                made.push_back(buckets.Allocate(16, 16));
        }).join();
        std::thread([&] {
            for (void* block : made)
                buckets.Deallocate(block);
        }).join();
        made.clear();
    }
    // All 50 blocks of a round were held at once, so the peak cannot be lower, even though another
    // thread freed them.
    EXPECT_GE(buckets.GetPeakBlocks(0), 50);
    EXPECT_EQ(buckets.GetUsedBlocks(0), 0);
}

} // namespace
