/*
 * Checks how short-lived memory is carved out of large blocks and given back. Where blocks are
 * large enough, small requests go through a run that one thread keeps to itself; what the blocks
 * cannot take goes to the manager's overflow category. Words in front of a region record its size,
 * location and frame slot, and freeing uses them to lower two separate counts: the users of the
 * block, which decide when it can be reused, and the live allocations of the slot, which drive a
 * warning. FrameMaintenance ends a frame and moves on through four slots.
 */
#include "core/memory/FrameAllocator.h"

#include "LogCapture.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

// Overflow regions come from the manager's category 3.
class FrameAllocatorTest : public ActiveMemoryManagerTest
{
};

TEST_F(FrameAllocatorTest, HeaderHoldsSizeLocationAndTag)
{
    FrameAllocator frame(MiB, 64, "test");
    EXPECT_EQ(frame.GetBlockCount(), 1);
    EXPECT_EQ(frame.GetCurrentBlock(), 0);
    char* first = static_cast<char*>(frame.Allocate(100, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(FrameAllocator::SizeWord(first), 100u);
    EXPECT_EQ(frame.GetPtrSize(first), 100u);
    // The low 9 bits of the location word hold the block index and the overflow bit; the rest is
    // the distance from the region's start to the pointer. At the start of a fresh block that
    // distance is the header plus at most 15 bytes of alignment.
    const uint32_t location = FrameAllocator::LocationWord(first);
    EXPECT_EQ(location & 0x1FF, 0u) << "block 0, not overflow";
    EXPECT_GE(location >> 9, FrameAllocator::kHeaderSize);
    EXPECT_LT(location >> 9, FrameAllocator::kHeaderSize + 16);
    EXPECT_EQ(FrameAllocator::TagWord(first), 0xD06F00Du);
    EXPECT_EQ(frame.GetFrameCount(0), 1);
    EXPECT_EQ(frame.GetBlockUsers(0), 1u);
    EXPECT_EQ(frame.GetBlockUsed(0), frame.GetRunSize()) << "a small request takes a run of the block";

    // Ends the frame of slot 0, so the next allocation is charged to slot 1, which goes in the top
    // 4 bits of its tag: (1 << 28) | 0xD06F00D.
    frame.FrameMaintenance(false);
    void* second = frame.Allocate(10, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 64, 0u);
    EXPECT_EQ(FrameAllocator::TagWord(second), (1u << 28) | 0xD06F00D);
    EXPECT_EQ(frame.GetFrameCount(1), 1);
    EXPECT_EQ(frame.GetAllocatedMemorySize(), frame.GetBlockUsed(0));
    EXPECT_EQ(frame.GetReservedMemorySize(), MiB);

    frame.Deallocate(first);
    // The header can still be read after the free because the block stays with the allocator; the
    // tag changes but keeps its slot bits.
    EXPECT_EQ(FrameAllocator::TagWord(first), 0xDCDCDCDu);
    EXPECT_EQ(frame.GetFrameCount(0), 0);
    EXPECT_TRUE(frame.TryDeallocate(second));
    EXPECT_EQ(FrameAllocator::TagWord(second), (1u << 28) | 0xDCDCDCD);
    EXPECT_EQ(frame.GetBlockUsers(0), 0u);
    EXPECT_EQ(frame.GetAllocatedMemorySize(), 0u) << "a block without users counts nothing";
}

TEST_F(FrameAllocatorTest, RegionsOfAMegabyteOrMoreOverflowToCategoryThree)
{
    FrameAllocator frame(MiB, 64, "test");
    BaseAllocator* overflow = GetMemoryManager()->GetAllocator(MemoryCategory::TemporaryOverflow);
    // size + alignment + 11 reaching the block size overflows.
    void* fits = frame.Allocate(MiB - 28, 16);
    EXPECT_EQ(FrameAllocator::LocationWord(fits) & FrameAllocator::kOverflowBit, 0u);
    void* over = frame.Allocate(MiB - 27, 16);
    const uint32_t location = FrameAllocator::LocationWord(over);
    EXPECT_NE(location & FrameAllocator::kOverflowBit, 0u);
    EXPECT_EQ(frame.GetOverflowCount(), 1);
    // Stepping back by the distance in the upper bits gives the start of the region, which is the
    // address to ask the overflow allocator about.
    EXPECT_TRUE(overflow->Contains(static_cast<char*>(over) - (location >> 9)));
    frame.Deallocate(over);
    EXPECT_EQ(frame.GetOverflowCount(), 0);
    frame.Deallocate(fits);
}

TEST_F(FrameAllocatorTest, CategoryThreeAnswersForOverflowBlocksWhileAnyLive)
{
    FrameAllocator frame(4096, 1, "test");
    void* over = frame.Allocate(5000, 16);
    EXPECT_NE(FrameAllocator::LocationWord(over) & FrameAllocator::kOverflowBit, 0u);
    EXPECT_TRUE(frame.Contains(over));
    frame.Deallocate(over);
    EXPECT_FALSE(frame.Contains(over)) << "no overflow block is live: category 3 is not asked";
    int local = 0;
    EXPECT_FALSE(frame.Contains(&local));
}

TEST_F(FrameAllocatorTest, DoubleFreeLogsOnceAndChangesNoCounter)
{
    FrameAllocator frame(MiB, 64, "test");
    void* keep = frame.Allocate(40, 16);
    void* block = frame.Allocate(40, 16);
    frame.Deallocate(block);
    LogCapture log;
    frame.Deallocate(block);
    EXPECT_EQ(LogCapture::CountMode(0x11), 1);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(frame.GetFrameCount(0), 1);
    EXPECT_EQ(frame.GetBlockUsers(0), 1u);
    frame.Deallocate(keep);
}

// Through the manager's entry points, whose inline path frees blocks of the
// calling thread's own run: a second free, on the owner or on another thread,
// logs once and changes no counter, and the run does not start again over the
// block still alive in it.
TEST_F(FrameAllocatorTest, DoubleFreeIsCaughtOnTheOwnersPathAndOnOtherThreads)
{
    enum class Where { Owner, OtherThread };
    const struct
    {
        Where first, second;
    } cases[] = {{Where::Owner, Where::Owner}, {Where::Owner, Where::OtherThread}, {Where::OtherThread, Where::Owner}};
    // The other thread is joined at once, so its free has finished before the counters are read.
    // It does not own the run, so its free cannot take the owner's path.
    auto freeOn = [](Where where, void* block) {
        if (where == Where::Owner)
            FreeTagged(block, MemoryCategory::FrameTemporary);
        else
            std::thread([block] { FreeTagged(block, MemoryCategory::FrameTemporary); }).join();
    };
    // This allocator belongs to the manager and outlives each case, so the checks compare counters
    // before and after instead of expecting fixed values.
    auto* frame = static_cast<FrameAllocator*>(GetMemoryManager()->GetAllocator(MemoryCategory::FrameTemporary));
    for (const auto& c : cases)
    {
        const int where = int(c.first) * 2 + int(c.second);
        char* keep = static_cast<char*>(AllocateTagged(40, MemoryCategory::FrameTemporary, 16, "", 0));
        void* block = AllocateTagged(40, MemoryCategory::FrameTemporary, 16, "", 0);
        std::memset(keep, 0x5A, 40);
        const int32_t slot = frame->GetFrameSlot();
        freeOn(c.first, block);
        // Read between the two frees: the first has already lowered both counts, and the second
        // must leave them as they are.
        const int32_t count = frame->GetFrameCount(slot);
        const uint32_t users = frame->GetBlockUsers(0);
        {
            LogCapture log;
            freeOn(c.second, block);
            EXPECT_EQ(LogCapture::CountMode(0x11), 1) << where;
        }
        EXPECT_EQ(frame->GetFrameCount(slot), count) << where;
        EXPECT_EQ(frame->GetBlockUsers(0), users) << where;
        // Had the second free been counted in place of keep's own, the run could start again from
        // its beginning and this request could land on keep.
        char* next = static_cast<char*>(AllocateTagged(40, MemoryCategory::FrameTemporary, 16, "", 0));
        EXPECT_TRUE(next + 40 <= keep || next >= keep + 40) << where << ": handed out over a live block";
        std::memset(next, 0, 40);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(keep[i], 0x5A) << where;
        FreeTagged(next, MemoryCategory::FrameTemporary);
        FreeTagged(keep, MemoryCategory::FrameTemporary);
    }
}

TEST_F(FrameAllocatorTest, BlockAliveWhenItsSlotComesRoundWarnsOnce)
{
    FrameAllocator frame(MiB, 64, "test");
    void* old = frame.Allocate(32, 16);
    LogCapture log;
    // Three ends reach slot 3 without a warning; the fourth returns to slot 0, where the block was
    // made, and finds it still alive.
    for (int i = 0; i < 3; ++i)
        frame.FrameMaintenance(false);
    EXPECT_EQ(LogCapture::CountMode(0x200), 0);
    frame.FrameMaintenance(false);
    EXPECT_EQ(frame.GetFrameSlot(), 0);
    EXPECT_EQ(LogCapture::CountMode(0x200), 1) << "four frame ends later";
    for (int i = 0; i < 4; ++i)
        frame.FrameMaintenance(false);
    EXPECT_EQ(LogCapture::CountMode(0x200), 1) << "counted once";
    frame.Deallocate(old);
}

// Blocks made on some threads and freed on others: each slot's count is still
// the live allocations made in it, and the warning names exactly those left.
TEST_F(FrameAllocatorTest, FrameCountsHoldWhenBlocksAreFreedOnOtherThreads)
{
    FrameAllocator frame(MiB, 64, "test");
    constexpr int kThreads = 6;
    constexpr int kEach = 50;
    // Sized up front so that each maker writes just its own 50 entries and needs no lock; thread 2
    // fills 100 to 149.
    std::vector<void*> blocks(kThreads * kEach);
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t)
        makers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                blocks[size_t(t * kEach + i)] = frame.Allocate(24, 16);
        });
    for (std::thread& maker : makers)
        maker.join();
    EXPECT_EQ(frame.GetFrameCount(0), kThreads * kEach);

    // Other threads free all but seven, each taking blocks that others made.
    constexpr int kKept = 7;
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t)
        freers.emplace_back([&, t] {
            // Thread t starts at 7 + t and steps by 6, so the threads together free indices 7 to
            // 299 once each and leave 0 to 6 alive.
            for (size_t i = kKept + size_t(t); i < blocks.size(); i += kThreads)
                frame.Deallocate(blocks[i]);
        });
    for (std::thread& freer : freers)
        freer.join();
    EXPECT_EQ(frame.GetFrameCount(0), kKept);

    LogCapture log;
    for (int i = 0; i < 4; ++i)
        frame.FrameMaintenance(false);
    ASSERT_EQ(LogCapture::CountMode(0x200), 1);
    const std::string& warning = LogCapture::Records().back().message;
    // The leading space keeps a count such as 17 or 27 from matching.
    EXPECT_NE(warning.find(" 7 allocations"), std::string::npos) << warning;
    EXPECT_EQ(frame.GetFrameCount(0), 0) << "forgiven once logged";
    // Logging set the slot's count to zero but left the block's users alone. These frees still
    // find slot 0 in their tags, so the slot goes to -7 while the block comes down to 0 users.
    for (int i = 0; i < kKept; ++i)
        frame.Deallocate(blocks[size_t(i)]);
    EXPECT_EQ(frame.GetFrameCount(0), -kKept) << "their frees still count against the slot";
    EXPECT_EQ(frame.GetBlockUsers(0), 0u);
}

TEST_F(FrameAllocatorTest, FinalFrameEndWarnsOnceWhenBlocksHaveUsers)
{
    FrameAllocator frame(4096, 4, "test");
    // Two regions of 3000 bytes cannot share 4096, so each block has a user, yet the final frame
    // end logs a single warning for both.
    void* a = frame.Allocate(3000, 16);
    void* b = frame.Allocate(3000, 16);
    EXPECT_EQ(frame.GetBlockCount(), 2);
    {
        LogCapture log;
        frame.FrameMaintenance(true);
        EXPECT_EQ(LogCapture::CountMode(0x200), 1);
    }
    frame.Deallocate(a);
    frame.Deallocate(b);
    LogCapture log;
    frame.FrameMaintenance(true);
    EXPECT_EQ(LogCapture::CountMode(0x200), 0);
}

TEST_F(FrameAllocatorTest, IdleBlocksAreReusedAndAFullAllocatorOverflowsUntilOneEmpties)
{
    FrameAllocator frame(4096, 2, "test");
    // A 4096-byte block holds one region of 3000 bytes, so two requests use up both blocks.
    void* a = frame.Allocate(3000, 16);
    void* b = frame.Allocate(3000, 16);
    EXPECT_EQ(frame.GetCurrentBlock(), 1) << "block 0 was full";
    void* c = frame.Allocate(3000, 16);
    EXPECT_NE(FrameAllocator::LocationWord(c) & FrameAllocator::kOverflowBit, 0u) << "no block is free";
    EXPECT_EQ(frame.GetCurrentBlock(), -1);
    frame.Deallocate(a);
    EXPECT_EQ(frame.GetCurrentBlock(), 0) << "the emptied block is current again";
    EXPECT_EQ(frame.GetBlockUsed(0), 0u);
    // Getting the same address back shows that the block was rewound to its start, not continued
    // after the freed region.
    void* d = frame.Allocate(3000, 16);
    EXPECT_EQ(d, a);
    frame.Deallocate(b);
    EXPECT_EQ(frame.GetCurrentBlock(), 0) << "a block is current: nothing switches";
    void* e = frame.Allocate(3000, 16);
    EXPECT_EQ(frame.GetCurrentBlock(), 1) << "the idle block is reset and reused";
    EXPECT_EQ(e, b);
    EXPECT_EQ(frame.GetBlockCount(), 2);
    for (void* p : {c, d, e})
        frame.Deallocate(p);
}

TEST_F(FrameAllocatorTest, ReallocateKeepsTheBlockWhileItIsLargeEnough)
{
    FrameAllocator frame(MiB, 64, "test");
    char* p = static_cast<char*>(frame.Allocate(64, 16));
    std::memcpy(p, "frame", 6);
    EXPECT_EQ(frame.Reallocate(p, 40, 16), p);
    // Growing past the recorded 64 bytes takes a new region, copies the contents and frees the old
    // one, whose tag is read below through a mask that drops its slot bits.
    char* moved = static_cast<char*>(frame.Reallocate(p, 200, 16));
    EXPECT_NE(moved, p);
    EXPECT_STREQ(moved, "frame");
    EXPECT_EQ(FrameAllocator::TagWord(p) & FrameAllocator::kTagMask, FrameAllocator::kFreedTag);
    frame.Deallocate(moved);
    EXPECT_EQ(frame.GetFrameCount(0), 0);
}

// Blocks change often under eight threads; every region is filled with its
// owner's mark and checked before it is freed, so a region handed out twice (a
// block reset under a live user, runs that overlap) shows as a broken mark.
// Small blocks serve every request themselves; blocks of 256 KiB are cut into
// runs that each thread bumps through alone.
TEST_F(FrameAllocatorTest, ConcurrentRegionsNeverOverlapWhileBlocksAreRecycled)
{
    for (const uint32_t blockSize : {2048u, 256u * 1024})
    {
        FrameAllocator frame(blockSize, 3, "test");
        EXPECT_EQ(frame.GetRunSize() != 0, blockSize >= FrameAllocator::kMinRunBlockSize);
        constexpr int kThreads = 8;
        std::atomic<int> broken{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                void* live[4] = {};
                for (int i = 0; i < 4000; ++i)
                {
                    // Each thread keeps at most four regions and frees the oldest before it takes
                    // the next, so blocks keep emptying while other threads still use them.
                    const int slot = i % 4;
                    if (live[slot])
                    {
                        const unsigned char* bytes = static_cast<unsigned char*>(live[slot]);
                        // The mark t * 31 + slot + 1 is at most 7 * 31 + 3 + 1 = 221, so it fits a
                        // byte, and it differs for every thread and slot.
                        for (int k = 0; k < 96; ++k)
                            broken += bytes[k] != (t * 31 + slot + 1);
                        frame.Deallocate(live[slot]);
                    }
                    live[slot] = frame.Allocate(96, 16);
                    std::memset(live[slot], t * 31 + slot + 1, 96);
                }
                for (void* p : live)
                    frame.Deallocate(p);
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(broken.load(), 0) << blockSize;
        // Overflow regions leave this count when freed, so zero here means that any taken on the
        // way were given back.
        EXPECT_EQ(frame.GetOverflowCount(), 0) << blockSize;
        for (int i = 0; i < frame.GetBlockCount(); ++i)
            EXPECT_EQ(frame.GetBlockUsers(i), 0u) << blockSize << " block " << i;
    }
}

// Threads that allocated into runs and ended, their blocks freed on another
// thread: the runs no longer hold their blocks, which are reset and reused
// rather than the allocator growing or overflowing.
TEST_F(FrameAllocatorTest, RunsOfEndedThreadsFreedElsewhereGiveTheirBlocksBack)
{
    FrameAllocator frame(256 * 1024, 2, "test");
    const uint32_t run = frame.GetRunSize();
    ASSERT_NE(run, 0u);
    // Each thread fills more than one run, so it leaves some on the way.
    const int each = int(run / 100) * 3 / 2;
    std::vector<void*> blocks;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            std::vector<void*> mine;
            for (int i = 0; i < each; ++i)
                mine.push_back(frame.Allocate(64, 16));
            // Each thread gathers its pointers privately and takes the lock once at the end, so
            // the lock does not put the allocations under test in order.
            std::lock_guard<std::mutex> held(lock);
            blocks.insert(blocks.end(), mine.begin(), mine.end());
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(frame.GetOverflowCount(), 0);
    uint32_t users = 0;
    for (int i = 0; i < frame.GetBlockCount(); ++i)
        users += frame.GetBlockUsers(i);
    // The sum is exact: runs left open by the ended threads add no users of their own.
    EXPECT_EQ(users, blocks.size());
    for (void* block : blocks)
        frame.Deallocate(block);
    for (int i = 0; i < frame.GetBlockCount(); ++i)
        EXPECT_EQ(frame.GetBlockUsers(i), 0u) << i;
    {
        LogCapture log;
        frame.FrameMaintenance(true);
        EXPECT_EQ(LogCapture::CountMode(0x200), 0) << "no block still in use";
    }

    // Large requests go to the blocks themselves: two fill a fresh block, the
    // third fits only once the block the runs were in has been reset.
    void* large[3];
    for (void*& block : large)
        block = frame.Allocate(100 * 1024, 16);
    EXPECT_EQ(frame.GetOverflowCount(), 0) << "the emptied block was reset";
    EXPECT_EQ(FrameAllocator::LocationWord(large[2]) & 0x1FF, 0u) << "block 0 again";
    for (void* block : large)
        frame.Deallocate(block);
}

} // namespace
