/*
 * Tests how chunks of dynamic vertex and index data are handed out, released, recorded and drawn,
 * using a device that keeps its buffers in processor memory. A chunk goes through GetChunk, which
 * gives pointers to write to, then ReleaseChunk, which closes its record, and then DrawChunk,
 * which turns the record into draw ranges the device notes. Frame counters decide whether a chunk
 * is still valid and when buffers are used again. The main thread id and the graphics caps are
 * global state, so the fixture sets them for each test and puts them back.
 */
#include "gfx/device/DeviceDynamicVertexBuffer.h"

#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{

// The null device (buffers in processor memory) noting draws, deletions and
// lock failures on request.
class ChunkDevice : public NullGraphicsDevice
{
public:
    // The request is noted before the failure is decided, so failed locks appear in the list too.
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override
    {
        locks.push_back({offset, size});
        return failLocks ? nullptr : NullGraphicsDevice::LockBuffer(buffer, offset, size);
    }
    void DeleteBuffer(DeviceBuffer* buffer) override
    {
        ++deleted;
        NullGraphicsDevice::DeleteBuffer(buffer);
    }
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream*, int32_t rangeCount,
                     const DeviceDrawRange* ranges, const VertexChannelLayout*, int32_t) override
    {
        // The ranges are copied because the pointer belongs to the caller, while the tests read
        // the draws after DrawChunk has returned.
        Draw draw{streamCount, std::vector<DeviceDrawRange>(ranges, ranges + rangeCount)};
        (void)buffers;
        draws.push_back(draw);
    }
    struct Lock
    {
        int32_t offset, size;
    };
    struct Draw
    {
        int32_t streamCount;
        std::vector<DeviceDrawRange> ranges;
    };
    bool failLocks = false;
    int32_t deleted = 0;
    std::vector<Lock> locks;
    std::vector<Draw> draws;
};

// Makes the test's own thread the main thread, so a buffer constructed in a test body counts as a
// main-thread buffer and follows the main frame counter. Native quads start switched off, which
// makes quad chunks go through the conversion to triangles.
class DeviceDynamicVertexBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedMain = MainThreadId();
        SetMainThreadId(CurrentThreadId());
        GetGraphicsCaps().nativeQuads = false;
    }
    void TearDown() override
    {
        GetGraphicsCaps().nativeQuads = false;
        SetMainThreadId(m_SavedMain);
    }
    uint32_t m_SavedMain = 0;
    ChunkDevice device;
    VertexChannelLayout layout{};
};

// A quad chunk of four-vertex quads, written and released.
std::vector<uint16_t> ReleasedQuadIndices(DeviceDynamicVertexBuffer& buffer, ChunkDevice& device, int32_t quads)
{
    // No indices are requested, so the ones read back below are those the buffer generated itself
    // when the chunk was released.
    DynamicVertexChunk chunk;
    EXPECT_TRUE(buffer.GetChunk(24, quads * 4, 0, kPrimitiveQuads, chunk));
    buffer.ReleaseChunk(chunk, quads * 4, 0);
    const DynamicChunkRecord* record = buffer.GetDynamicChunkRecord(chunk, false);
    if (!record || !record->indexBuffer)
        return {};
    // The qualified call skips ChunkDevice's override, so reading the result back is neither noted
    // as a lock nor affected by failLocks. Indices are 16 bits wide, hence two bytes for each.
    const uint16_t* indices = static_cast<const uint16_t*>(device.NullGraphicsDevice::LockBuffer(
        record->indexBuffer, int32_t(record->indexByteOffset), int32_t(record->indexCount * 2)));
    return std::vector<uint16_t>(indices, indices + record->indexCount);
}

} // namespace

TEST_F(DeviceDynamicVertexBufferTest, ChunksOfAnEndedFrameAreReissuedAndParityKeepsTheLastFramesRecords)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    EXPECT_FALSE(buffer.IsOffMainThread());
    DynamicVertexChunk chunk;
    EXPECT_FALSE(buffer.IsChunkValid(chunk));
    ASSERT_TRUE(buffer.GetChunk(12, 3, 3, kPrimitiveTriangles, chunk));
    buffer.ReleaseChunk(chunk, 3, 3);
    const DynamicVertexChunk frameN = chunk;
    EXPECT_EQ(frameN.frameStamp & kDynamicChunkOffMainThread, 0u);

    // The counter is shared by the main-thread buffers and advances without a call on this buffer.
    // That alone is enough to make the chunk of the previous frame invalid.
    DynamicVertexBuffer::AdvanceMainFrame();
    EXPECT_FALSE(buffer.IsChunkValid(frameN));
    // Frame N's record stays readable while frame N + 1 issues chunks.
    DynamicVertexChunk other;
    ASSERT_TRUE(buffer.GetChunk(12, 5, 0, kPrimitiveTriangles, other));
    buffer.ReleaseChunk(other, 5, 0);
    // Ids start from 0 again in the new frame, so this chunk has the same id as the one of frame
    // N. The old record can still be told apart because the frame stamp takes part in the lookup:
    // it reports 3 vertices, not the 5 just released.
    EXPECT_EQ(other.chunkId, 0);
    const DynamicChunkRecord* old = buffer.GetDynamicChunkRecord(frameN, false);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->vertexCount, 3u);
    EXPECT_EQ(old->indexCount, 3u);

    ASSERT_TRUE(buffer.GetChunk(12, 3, 0, kPrimitiveTriangles, chunk));
    // The same variable is issued again with a new stamp and the next id, 1, since the chunk
    // before it took 0.
    EXPECT_NE(chunk.frameStamp, frameN.frameStamp);
    EXPECT_EQ(chunk.chunkId, 1);
    buffer.ReleaseChunk(chunk, 3, 0);

    // Many chunks in one frame: the record table grows with the ids only.
    for (int i = 0; i < 300; ++i)
    {
        DynamicVertexChunk many;
        ASSERT_TRUE(buffer.GetChunk(12, 1, 0, kPrimitiveTriangles, many)) << i;
        buffer.ReleaseChunk(many, 1, 0);
    }
}

TEST_F(DeviceDynamicVertexBufferTest, OffMainThreadBuffersUseTheRenderCountersAndIdsAreUniqueAcrossThreads)
{
    DeviceDynamicVertexBuffer* offMain = nullptr;
    // Whether a buffer belongs to the main thread is settled by the thread that constructs it, so
    // a short-lived thread does just that. The join makes the pointer ready before it is used
    // here, and the buffer stays an off-main one although this thread calls it from now on.
    std::thread([&] { offMain = new DeviceDynamicVertexBuffer(device, GetNullDeviceDynamicBufferConfig()); }).join();
    ASSERT_TRUE(offMain->IsOffMainThread());
    offMain->BeginFrame(41);
    DynamicVertexChunk chunk;
    offMain->NewChunk(chunk);
    // The stamp is the number given to BeginFrame plus one, 41 + 1 = 42, with the flag bit set so
    // that it cannot equal a main-thread stamp of the same number.
    EXPECT_EQ(chunk.frameStamp, 42u | kDynamicChunkOffMainThread);
    EXPECT_TRUE(offMain->IsChunkValid(chunk));
    // An off-main buffer follows its own frame number, so the main counter moving on must leave
    // its chunk valid.
    DynamicVertexBuffer::AdvanceMainFrame();
    EXPECT_TRUE(offMain->IsChunkValid(chunk));

    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    constexpr int kThreads = 4, kEach = 500;
    // One list for each thread, sized before the threads start, so they append without a lock and
    // the calls to NewChunk are the shared work being tested.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
            {
                DynamicVertexChunk issued;
                buffer.NewChunk(issued);
                ids[t].push_back(issued.chunkId);
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::set<int32_t> unique;
    for (auto& list : ids)
        unique.insert(list.begin(), list.end());
    // A set drops duplicates, so 4 * 500 = 2000 entries remain only if no id was issued twice.
    EXPECT_EQ(unique.size(), size_t(kThreads * kEach));
    delete offMain;
}

TEST_F(DeviceDynamicVertexBufferTest, QuadsBecomeTrianglesUnlessTheDeviceDrawsThem)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    const std::vector<uint16_t> triangles = ReleasedQuadIndices(buffer, device, 6);
    // Each quad becomes two triangles, so 6 quads give 6 * 6 = 36 indices. The last quad begins at
    // vertex 20 and ends with the triangle 20, 22, 23, which is why the final index is 23.
    ASSERT_EQ(triangles.size(), 36u);
    const uint16_t firstTwo[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_TRUE(std::equal(firstTwo, firstTwo + 12, triangles.begin()));
    EXPECT_EQ(triangles[35], 23);

    // Quads with indices of their own keep them on a device that draws quads.
    GetGraphicsCaps().nativeQuads = true;
    DynamicVertexChunk chunk;
    ASSERT_TRUE(buffer.GetChunk(24, 4, 4, kPrimitiveQuads, chunk));
    const uint16_t quad[4] = {3, 2, 1, 0};
    // The index pointer is written between GetChunk and ReleaseChunk, while the chunk is open.
    std::memcpy(chunk.indexData, quad, sizeof(quad));
    buffer.ReleaseChunk(chunk, 4, 4);
    const DynamicChunkRecord* record = buffer.GetDynamicChunkRecord(chunk, false);
    EXPECT_EQ(record->primitive, kPrimitiveQuads);
    EXPECT_EQ(record->indexCount, 4u);
}

TEST_F(DeviceDynamicVertexBufferTest, AQuadChunkOfThreeVerticesReleasesEmptyAndDrawsNothing)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    DynamicVertexChunk chunk;
    // Getting the chunk succeeds, since the number of whole quads matters at release: 3 / 4 = 0
    // quads, which leaves no indices, and the vertices are dropped with them.
    ASSERT_TRUE(buffer.GetChunk(24, 3, 0, kPrimitiveQuads, chunk));
    buffer.ReleaseChunk(chunk, 3, 0);
    const DynamicChunkRecord* record = buffer.GetDynamicChunkRecord(chunk, false);
    EXPECT_EQ(record->indexCount, 0u);
    EXPECT_EQ(record->vertexCount, 0u);
    EXPECT_NE(record->primitive, kPrimitiveQuads);
    buffer.DrawChunk(chunk, 1, layout, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DeviceDynamicVertexBufferTest, SharedBuffersMoveOnWhenFullAndGrowToPowersOfTwo)
{
    DeviceDynamicVertexBuffer buffer(device, GetDirect3D9DynamicBufferConfig());
    DynamicVertexChunk chunk;
    // 5 MiB on a 4 MiB minimum: the next power of two.
    ASSERT_TRUE(buffer.GetChunk(4, 5 << 20 >> 2, 0, kPrimitiveTriangles, chunk));
    buffer.ReleaseChunk(chunk, 5 << 20 >> 2, 0);
    // 5 << 20 >> 2 is 1310720 vertices of 4 bytes, or 5 MiB. The 4 MiB minimum is too small, so
    // the size becomes 8 MiB.
    EXPECT_EQ(buffer.GetVertexBuffer(0)->size, 8 << 20);
    // Exactly the rest of the buffer: the next one.
    DynamicVertexChunk rest;
    ASSERT_TRUE(buffer.GetChunk(4, 3 << 20 >> 2, 0, kPrimitiveTriangles, rest));
    buffer.ReleaseChunk(rest, 3 << 20 >> 2, 0);
    // Buffer 0 has 8 - 5 = 3 MiB left and the chunk needs exactly that, yet it goes to buffer 1. A
    // chunk that would fill a buffer to its last byte therefore counts as not fitting.
    EXPECT_EQ(buffer.GetCurrentVertexBuffer(), 1);
    EXPECT_EQ(buffer.GetVertexBuffer(1)->size, 4 << 20);
    // A small one after it shares buffer 1, at a multiple of its stride.
    DynamicVertexChunk small;
    ASSERT_TRUE(buffer.GetChunk(24, 2, 0, kPrimitiveTriangles, small));
    buffer.ReleaseChunk(small, 2, 0);
    EXPECT_EQ(buffer.GetCurrentVertexBuffer(), 1);
    // The chunk before it used 3 MiB, or 3145728 bytes. That is 131072 * 24, already a multiple of
    // the new stride, so no padding is added.
    EXPECT_EQ(buffer.GetDynamicChunkRecord(small, false)->vertexByteOffset, 3145728u);

    // A new frame starts from the first buffer again.
    buffer.BeginFrame(7);
    DynamicVertexBuffer::AdvanceMainFrame();
    ASSERT_TRUE(buffer.GetChunk(24, 2, 0, kPrimitiveTriangles, chunk));
    buffer.ReleaseChunk(chunk, 2, 0);
    EXPECT_EQ(buffer.GetCurrentVertexBuffer(), 0);
    EXPECT_EQ(buffer.GetDynamicChunkRecord(chunk, false)->vertexByteOffset, 0u);
    EXPECT_EQ(buffer.GetVertexBufferCount(), 2u);
}

TEST_F(DeviceDynamicVertexBufferTest, OwnBufferPerChunkSizedExactlyAndReusedNextFrame)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    DynamicVertexChunk a, b;
    ASSERT_TRUE(buffer.GetChunk(24, 10, 0, kPrimitiveTriangles, a));
    buffer.ReleaseChunk(a, 10, 0);
    ASSERT_TRUE(buffer.GetChunk(16, 3, 0, kPrimitiveTriangles, b));
    buffer.ReleaseChunk(b, 3, 0);
    ASSERT_EQ(buffer.GetVertexBufferCount(), 2u);
    // With this configuration a chunk gets a buffer of just its own bytes: 10 * 24 = 240 and 3 *
    // 16 = 48.
    EXPECT_EQ(buffer.GetVertexBuffer(0)->size, 240);
    EXPECT_EQ(buffer.GetVertexBuffer(1)->size, 48);
    buffer.BeginFrame(1);
    DynamicVertexBuffer::AdvanceMainFrame();
    ASSERT_TRUE(buffer.GetChunk(24, 1, 0, kPrimitiveTriangles, a));
    buffer.ReleaseChunk(a, 1, 0);
    EXPECT_EQ(buffer.GetVertexBufferCount(), 2u);
    // The first buffer is taken again in the new frame but resized to the new chunk, 1 * 24 bytes,
    // instead of keeping its 240. The count of two shows that no third one was added.
    EXPECT_EQ(buffer.GetVertexBuffer(0)->size, 24);
}

TEST_F(DeviceDynamicVertexBufferTest, ByteOffsetsDrawFromTheNextWholeVertex)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    DynamicVertexChunk chunk;
    ASSERT_TRUE(buffer.GetChunk(24, 20, 0, kPrimitiveTriangleStrip, chunk));
    buffer.ReleaseChunk(chunk, 20, 0);
    // The range starts 100 bytes in, and 100 / 24 is a little over 4 vertices. Rounding down would
    // begin before the requested offset, so the draw starts at vertex 5, byte 120, and keeps its 6
    // vertices.
    const DynamicDrawRange range = {24, 100, 6, 0, 0};
    buffer.DrawChunk(chunk, 1, layout, nullptr, &range, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].streamCount, 1);
    EXPECT_EQ(device.draws[0].ranges[0].firstVertex, 5);
    EXPECT_EQ(device.draws[0].ranges[0].vertexCount, 6);
    EXPECT_EQ(device.draws[0].ranges[0].topology, kPrimitiveTriangleStrip);

    // An indexed chunk: the whole chunk without ranges.
    DynamicVertexChunk indexed;
    ASSERT_TRUE(buffer.GetChunk(24, 4, 6, kPrimitiveTriangles, indexed));
    buffer.ReleaseChunk(indexed, 4, 6);
    buffer.DrawChunk(indexed, 1, layout, nullptr, nullptr, 0);
    ASSERT_EQ(device.draws.size(), 2u);
    // The indexed draw reaches the device with a count of 2 where the unindexed one had 1,
    // although both calls to DrawChunk passed 1.
    EXPECT_EQ(device.draws[1].streamCount, 2);
    EXPECT_EQ(device.draws[1].ranges[0].indexCount, 6);
}

TEST_F(DeviceDynamicVertexBufferTest, FailuresGiveNullPointersAndDrawNothing)
{
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    struct Case
    {
        const char* name;
        bool failLock;
        int32_t stride, vertices, indices;
    };
    // 0x10000 * 0x10001 is 0x100010000, which cut to 32 bits is 0x10000, a size that would pass
    // for valid. 0x7FFFFFFF indices of two bytes come to 0xFFFFFFFE, which is -2 as a signed
    // number. Sizes therefore have to be checked in wider arithmetic before any lock.
    const Case cases[] = {
        {"failed lock", true, 24, 10, 6},
        // 32-bit products of these wrap to small sizes.
        {"vertex bytes beyond a buffer", false, 0x10000, 0x10001, 0},
        {"index bytes beyond a buffer", false, 24, 4, 0x7FFFFFFF},
        {"negative count", false, 24, -1, 0},
    };
    for (const Case& c : cases)
    {
        device.failLocks = c.failLock;
        DynamicVertexChunk chunk;
        EXPECT_FALSE(buffer.GetChunk(c.stride, c.vertices, c.indices, kPrimitiveTriangles, chunk)) << c.name;
        EXPECT_EQ(chunk.vertexData, nullptr) << c.name;
        EXPECT_EQ(chunk.indexData, nullptr) << c.name;
        // Callers may release a chunk they failed to get, even with the counts they asked for. The
        // record must exist and stay empty, so that the draw after it finds nothing to send.
        buffer.ReleaseChunk(chunk, c.vertices, c.indices);
        const DynamicChunkRecord* record = buffer.GetDynamicChunkRecord(chunk, false);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->vertexCount, 0u) << c.name;
        EXPECT_EQ(record->indexCount, 0u) << c.name;
        buffer.DrawChunk(chunk, 1, layout, nullptr, nullptr, 0);
    }
    EXPECT_TRUE(device.draws.empty());

    // Quads whose triangle indices find no device memory close empty.
    device.failLocks = false;
    DynamicVertexChunk quads;
    ASSERT_TRUE(buffer.GetChunk(24, 8, 0, kPrimitiveQuads, quads));
    // Locks fail only from here on. The chunk already has its vertex memory, so the failure hits
    // the lock for the triangle indices that ReleaseChunk generates, and the vertices must be
    // dropped as well.
    device.failLocks = true;
    buffer.ReleaseChunk(quads, 8, 0);
    EXPECT_EQ(buffer.GetDynamicChunkRecord(quads, false)->vertexCount, 0u);
    buffer.DrawChunk(quads, 1, layout, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DeviceDynamicVertexBufferTest, DestructorDeletesEveryBufferAndDevicesUseTheirConfigurations)
{
    {
        DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
        DynamicVertexChunk a, b;
        ASSERT_TRUE(buffer.GetChunk(24, 4, 6, kPrimitiveTriangles, a));
        buffer.ReleaseChunk(a, 4, 6);
        ASSERT_TRUE(buffer.GetChunk(24, 4, 0, kPrimitiveTriangles, b));
        buffer.ReleaseChunk(b, 4, 0);
        // Cleared just before the scope ends, so the count holds the destructor's deletions alone:
        // a vertex buffer for each of the two chunks and the index buffer of the first, 3 in all.
        device.deleted = 0;
    }
    EXPECT_EQ(device.deleted, 3);

    struct Expected
    {
        DynamicBufferConfig config;
        int32_t usage;
        uint32_t vertices, indices;
    };
    // The rows with usage 1 have minimum sizes of zero and the rows with usage 2 have real
    // minimums. This matches the tests above, where the null configuration sizes a buffer to its
    // chunk and the Direct3D 9 one shares larger buffers.
    const Expected expected[] = {
        {GetOpenGLDynamicBufferConfig(true), 2, 0x100000, 0x10000},
        {GetOpenGLDynamicBufferConfig(false), 1, 0, 0},
        {GetDirect3D9DynamicBufferConfig(), 2, 0x400000, 0x10000},
        {GetNullDeviceDynamicBufferConfig(), 1, 0, 0},
    };
    for (const Expected& e : expected)
    {
        EXPECT_EQ(e.config.usageMode, e.usage);
        EXPECT_EQ(e.config.minVertexBufferSize, e.vertices);
        EXPECT_EQ(e.config.minIndexBufferSize, e.indices);
    }
}
