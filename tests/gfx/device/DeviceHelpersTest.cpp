/*
 * Tests three helpers of the graphics device: geometry jobs that fill vertex and index memory on
 * worker threads, maps that create one device object for each key, and a buddy allocator. For the
 * jobs, a fake device and a fake dynamic buffer lend plain arrays and note the locks, unlocks and
 * releases, so a test can schedule work, end it through its handle and compare the notes. The maps
 * and the allocator are checked on one thread first and then with several threads competing.
 */
#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/BuddyAllocator.h"
#include "gfx/device/DeviceObjectMaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Geometry jobs.

struct TestBuffer : DeviceBuffer
{
    uint8_t bytes[256] = {};
};

// Lends the same two arrays for each request and notes what was asked for and released. A chunk is
// valid while its stamp equals the frame field, so a test ends a frame just by changing that
// field.
class TestDynamicBuffer : public DynamicVertexBuffer
{
public:
    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t, DynamicVertexChunk& out) override
    {
        requestedStride = stride;
        requestedVertices = vertexCount;
        requestedIndices = indexCount;
        out.vertexData = vertexCount ? vertices : nullptr;
        out.indexData = indexCount ? indices : nullptr;
        out.chunkId = 1;
        out.frameStamp = frame;
        return true;
    }
    // The id check turns away a chunk that was never issued or has been reset, whose id is -1.
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override
    {
        return chunk.chunkId >= 0 && chunk.frameStamp == frame;
    }
    void ReleaseChunk(const DynamicVertexChunk&, int32_t vertexCount, int32_t indexCount) override
    {
        released.push_back({vertexCount, indexCount});
    }

    uint8_t vertices[1024] = {};
    uint16_t indices[64] = {};
    uint32_t frame = 1;
    int32_t requestedStride = 0, requestedVertices = 0, requestedIndices = 0;
    std::vector<std::pair<int32_t, int32_t>> released;
};

class JobDevice : public GraphicsDevice
{
public:
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t) override
    {
        ++locks;
        // Offsets are in bytes from the start of the buffer's array. A failed lock is still
        // counted above.
        return failLocks ? nullptr : static_cast<TestBuffer*>(buffer)->bytes + offset;
    }
    void UnlockBuffer(DeviceBuffer*, int32_t size) override { unlocked.push_back(size); }
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override
    {
        return NewTagged<TestDynamicBuffer>(kGraphicsDeviceCategory);
    }
    // The cast holds because CreateDynamicVertexBuffer, overridden above, makes a
    // TestDynamicBuffer.
    TestDynamicBuffer& Dynamic() { return *static_cast<TestDynamicBuffer*>(GetDynamicVertexBuffer()); }

    int locks = 0;
    bool failLocks = false;
    std::vector<int32_t> unlocked;
};

class GeometryJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainThreadId(CurrentThreadId());
        StartDefaultJobQueue();
    }
    void TearDown() override { ShutdownDefaultJobQueue(); }
};

// Marks the first byte of the job's own range, so a byte without the mark shows a job that did not
// run or was given the wrong address.
void FillLocked(void* data)
{
    auto* output = static_cast<GeometryJobOutput*>(data);
    if (output->vertexData)
        static_cast<uint8_t*>(output->vertexData)[0] = 0xAB;
}

TEST_F(GeometryJobsTest, DynamicLayoutSharesOneChunkOfTheCommonStride)
{
    DynamicGeometryRequest requests[] = {{nullptr, nullptr, 5, 3, 12}, {nullptr, nullptr, 5, 0, 16}};
    const DynamicGeometryLayout layout = ComputeDynamicGeometryLayout(requests, 2);
    // The common stride is the least common multiple of 12 and 16, which is 48. The first request
    // takes 5 * 12 = 60 bytes, padded to 64 so the second starts on a multiple of 16. Its 5 * 16 =
    // 80 bytes end at 144, and 144 / 48 gives 3 chunk vertices.
    EXPECT_EQ(layout.chunkStride, 48);
    EXPECT_EQ(layout.vertexBytes, 144);
    EXPECT_EQ(layout.chunkVertexCount, 3);
    EXPECT_EQ(layout.indexCount, 3);

    JobDevice device;
    const uint32_t handle = device.GetGeometryJobHandles().Allocate();
    DynamicGeometryRequest scheduled[] = {
        {nullptr, nullptr, 5, 3, 12}, {nullptr, nullptr, 5, 0, 16}, {nullptr, nullptr, 0, 2, 16}};
    DynamicGeometryJobData data = {scheduled, handle};
    DynamicVertexChunk chunk;
    // Static because a lambda passed as a plain function pointer cannot capture a local. It is set
    // to zero separately, since a static is initialized just once even if the test is repeated.
    static std::atomic<int> runs;
    runs = 0;
    device.ScheduleDynamicGeometryJobs([](void*, uint32_t) { ++runs; }, nullptr, &data, 3, 0, chunk);
    TestDynamicBuffer& dynamic = device.Dynamic();
    EXPECT_EQ(dynamic.requestedStride, 48);
    EXPECT_EQ(dynamic.requestedIndices, 5);
    EXPECT_EQ(scheduled[0].vertexData, dynamic.vertices);
    EXPECT_EQ(scheduled[1].vertexData, dynamic.vertices + 64);
    EXPECT_EQ(scheduled[1].indexData, nullptr);
    // The third request asks for indices but no vertices, so its vertex pointer stays null. Its 2
    // indices follow the 3 of the first request, which makes the 5 requested in all.
    EXPECT_EQ(scheduled[2].vertexData, nullptr);
    EXPECT_EQ(scheduled[2].indexData, dynamic.indices + 3);

    // Ending the handle waits for the jobs, so the run count can be read right after it. It also
    // releases the shared chunk once, with the whole 3 vertices and 5 indices and not per request.
    device.EndGeometryJob(handle);
    EXPECT_EQ(runs.load(), 3);
    ASSERT_EQ(dynamic.released.size(), 1u);
    EXPECT_EQ(dynamic.released[0], std::make_pair(3, 5));
    EXPECT_EQ(device.GetGeometryJobRegistry().GetCurrentChunk().chunkId, -1);
    // The handle was used up by the first call, so ending it again must not release the chunk a
    // second time.
    device.EndGeometryJob(handle);
    EXPECT_EQ(dynamic.released.size(), 1u);
}

TEST_F(GeometryJobsTest, ChunkOfAnEarlierFrameIsNotReleased)
{
    JobDevice device;
    const uint32_t handle = device.GetGeometryJobHandles().Allocate();
    DynamicGeometryRequest request = {nullptr, nullptr, 4, 6, 16};
    DynamicGeometryJobData data = {&request, handle};
    DynamicVertexChunk chunk;
    device.ScheduleDynamicGeometryJobs([](void*, uint32_t) {}, nullptr, &data, 1, 0, chunk);
    // Ends the chunk's frame before the jobs are ended. The release is then skipped, as the memory
    // may belong to a later frame, but the handle must still be given up.
    device.Dynamic().frame = 2;
    device.EndAllGeometryJobs();
    EXPECT_TRUE(device.Dynamic().released.empty());
    EXPECT_FALSE(device.GetGeometryJobHandles().IsValid(handle));
}

TEST_F(GeometryJobsTest, LockedJobsWriteTheirRangesAndUnlockOnce)
{
    JobDevice device;
    TestBuffer vertices, indices;
    // Sized up front because the requests keep pointers to its elements, which would dangle if the
    // vector grew.
    std::vector<GeometryJobOutput> outputs(70);
    std::vector<GeometryJobRequest> requests;
    std::vector<uint32_t> handles;
    for (int i = 0; i < 70; ++i)
    {
        handles.push_back(device.GetGeometryJobHandles().Allocate());
        // Job i gets the single vertex byte at offset i, so the jobs write side by side without
        // overlapping. The first one also has an index range of 8 bytes at offset 4.
        requests.push_back({handles.back(), &outputs[i], &vertices, i, 1, i == 0 ? &indices : nullptr, 4, 8});
    }
    device.ScheduleGeometryJobs(FillLocked, requests.data(), int32_t(requests.size()));
    EXPECT_EQ(outputs[0].indexData, indices.bytes + 4);
    EXPECT_EQ(outputs[0].indexSize, 8);
    device.EndGeometryJob(handles[0]);
    // Ending one handle unlocks just that job's buffers, the vertex range of 1 byte first and then
    // the index range of 8.
    EXPECT_EQ(device.unlocked, (std::vector<int32_t>{1, 8}));
    device.EndGeometryJob(handles[0]);
    EXPECT_EQ(device.unlocked.size(), 2u);
    device.EndAllGeometryJobs();
    // 70 vertex ranges and one index range make 71, with the two already unlocked not counted
    // again.
    EXPECT_EQ(device.unlocked.size(), 71u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(vertices.bytes[i], 0xAB) << i;
    const uint32_t entries = device.GetGeometryJobRegistry().GetEntryCount();
    device.EndAllGeometryJobs();
    EXPECT_EQ(device.unlocked.size(), 71u);
    EXPECT_EQ(device.GetGeometryJobRegistry().GetEntryCount(), entries);
}

TEST_F(GeometryJobsTest, FailedLockKeepsTheOutputAndIsNotUnlocked)
{
    JobDevice device;
    device.failLocks = true;
    TestBuffer vertices;
    uint8_t previous = 0;
    GeometryJobOutput output = {&previous, nullptr, 0, 0};
    const uint32_t handle = device.GetGeometryJobHandles().Allocate();
    GeometryJobRequest request = {handle, &output, &vertices, 0, 16, nullptr, 0, 0};
    device.ScheduleGeometryJobs([](void*) {}, &request, 1);
    // The earlier pointer has to survive a failed lock instead of being replaced by null, and a
    // lock that failed must have no matching unlock.
    EXPECT_EQ(output.vertexData, &previous);
    device.EndGeometryJob(handle);
    EXPECT_TRUE(device.unlocked.empty());
}

// Device object maps.

class CountingMaps : public DeviceObjectMaps
{
public:
    int32_t CreateObject(const DeviceObjectKey& key) override
    {
        ++created;
        // The handle carries the key's last byte, so a test can tell from a handle which key it
        // was made for: last byte 2 gives 102.
        return 100 + key.bytes[31];
    }
    void ReleaseObject(int32_t handle) override { releasedHandles.push_back(handle); }
    std::atomic<int> created{0};
    std::vector<int32_t> releasedHandles;
};

// The keys differ in their last byte alone, so a comparison that stopped early would take them for
// the same object.
DeviceObjectKey KeyWithLastByte(uint8_t last)
{
    DeviceObjectKey key = {};
    key.bytes[0] = 9;
    key.bytes[31] = last;
    return key;
}

TEST(DeviceObjectMaps, CreatesOncePerKeyAndMergesForLockFreeLookups)
{
    CountingMaps maps;
    maps.ReleaseAll();
    EXPECT_TRUE(maps.releasedHandles.empty());

    EXPECT_EQ(maps.FindOrCreate(KeyWithLastByte(1)), 101);
    EXPECT_EQ(maps.FindOrCreate(KeyWithLastByte(1)), 101);
    EXPECT_EQ(maps.FindOrCreate(KeyWithLastByte(2)), 102);
    EXPECT_EQ(maps.created.load(), 2);
    // New objects wait in the pending map until MergePending moves them to the main one. Until
    // then a repeated lookup must still find them, which is why the second request for key 1
    // created nothing.
    EXPECT_EQ(maps.GetPendingCount(), 2u);
    maps.MergePending();
    EXPECT_EQ(maps.GetPendingCount(), 0u);
    EXPECT_EQ(maps.GetMainCount(), 2u);
    EXPECT_EQ(maps.FindOrCreate(KeyWithLastByte(2)), 102);
    EXPECT_EQ(maps.GetPendingCount(), 0u) << "found in the main map";
    EXPECT_EQ(maps.created.load(), 2);

    // This key and the high one are not merged before ReleaseAll, which must therefore cover
    // pending objects as well as those in the main map.
    maps.FindOrCreate(KeyWithLastByte(0));
    DeviceObjectKey high = KeyWithLastByte(3);
    high.bytes[0] = 0x80; // unsigned: after the keys starting with 9
    maps.FindOrCreate(high);
    maps.ReleaseAll();
    EXPECT_EQ(maps.releasedHandles, (std::vector<int32_t>{100, 101, 102, 103})) << "in key order";
    EXPECT_EQ(maps.GetMainCount(), 0u);
}

TEST(DeviceObjectMaps, ThreadsThatMissTogetherCreateOneObject)
{
    CountingMaps maps;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                maps.FindOrCreate(KeyWithLastByte(uint8_t(i % 50)));
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads make 800 lookups over 50 different keys. Two threads may miss the same key at the
    // same moment, so the one that comes second has to look again before it creates.
    EXPECT_EQ(maps.created.load(), 50);
}

// Buddy allocator.

TEST(BuddyAllocator, SplitsAndMergesPowerOfTwoBlocks)
{
    BuddyAllocator buddy(MemoryCategory::Default, 256, 1000, 1);
    // 1000 is rounded up to 1024. With a smallest block of 256 the levels are 256, 512 and 1024,
    // so the top level is 2.
    EXPECT_EQ(buddy.GetMaximumBlockSize(), 1024u);
    EXPECT_EQ(buddy.GetTopLevel(), 2);

    const BuddyHandle first = buddy.Allocate(300);
    // 300 bytes need a 512 block, which is level 1. The handle stores the level plus one from bit
    // 26 up, so even a smallest block at offset 0 has a handle other than zero.
    EXPECT_EQ(first, 0u | (2u << 26));
    EXPECT_EQ(buddy.GetBlockSize(first), 512u);
    const BuddyHandle second = buddy.Allocate(300);
    EXPECT_EQ(BuddyAllocator::GetOffset(second), 512u);
    // The two 512 blocks use up the single 1024 block, so a third request fails, as does one
    // larger than the largest block.
    EXPECT_EQ(buddy.Allocate(300), kBuddyNoAllocation);
    EXPECT_EQ(buddy.Allocate(2048), kBuddyNoAllocation);

    buddy.Free(first);
    buddy.Free(second);
    // Freeing the second half joins it with the first: the 1024 block is whole again and no 512
    // block stays listed as free.
    EXPECT_TRUE(buddy.IsFree(2, 0));
    EXPECT_EQ(buddy.GetFreeCount(2), 1);
    EXPECT_EQ(buddy.GetFreeCount(1), 0);

    // Splits 1024 into two of 512 and the first of those into two of 256. The unused half at each
    // step becomes free on its own level.
    const BuddyHandle small = buddy.Allocate(256);
    EXPECT_EQ(small, 0u | (1u << 26));
    EXPECT_TRUE(buddy.IsFree(0, 1)) << "the buddy at 256";
    EXPECT_TRUE(buddy.IsFree(1, 1)) << "the buddy at 512";
    EXPECT_FALSE(buddy.IsFree(2, 0));
    buddy.Free(small);
    EXPECT_TRUE(buddy.IsFree(2, 0));

    buddy.Free(kBuddyNoAllocation);
    // 0x1234 has no level bits, so it names no block. Freeing it must change nothing, and its
    // block size is 0.
    buddy.Free(0x1234);
    EXPECT_EQ(buddy.GetFreeCount(0), 0);
    EXPECT_EQ(buddy.GetBlockSize(0x1234), 0u);
}

TEST(BuddyAllocator, ThreadsNeverShareABlock)
{
    BuddyAllocator buddy(MemoryCategory::Default, 256, 65536, 4);
    constexpr int kThreads = 4;
    std::vector<BuddyHandle> taken[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
            {
                // The sizes go through 256, 512 and 1024. Odd rounds free their block at once
                // while even rounds keep it, so splitting and merging go on around blocks that are
                // in use.
                BuddyHandle h = buddy.Allocate(256u << (round % 3));
                if (h == kBuddyNoAllocation)
                    continue;
                if (round % 2)
                    buddy.Free(h);
                else
                    taken[t].push_back(h);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const auto& list : taken)
        for (BuddyHandle h : list)
            ranges.push_back({BuddyAllocator::GetOffset(h), BuddyAllocator::GetOffset(h) + buddy.GetBlockSize(h)});
    std::sort(ranges.begin(), ranges.end());
    // Once sorted by start, comparing neighbours is enough: if each range ends before the next one
    // begins, no two overlap.
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LE(ranges[i - 1].second, ranges[i].first);
    for (const auto& list : taken)
        for (BuddyHandle h : list)
            buddy.Free(h);
    // With all blocks returned, the four top blocks must have merged back completely. A missed
    // merge or a lost block would lower the count.
    EXPECT_EQ(buddy.GetFreeCount(buddy.GetTopLevel()), 4);
}

} // namespace
