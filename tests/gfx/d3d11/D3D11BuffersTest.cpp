/*
 * Drives index and vertex buffers against a fake Direct3D 11 device that keeps buffer
 * descriptions, contents and reference counts and records the calls sent to it. Update creates,
 * refills or replaces the API buffer depending on mode, size and data; Lock and Unlock write to a
 * range of it; Release and DeleteBuffer give it up. Tests call Mark before the step of interest
 * and read the recorded calls with Sent. Failures are forced by naming API calls in the fake's
 * script, and the log records they cause are counted.
 */
#include "D3D11DeviceFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11Buffers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{

using D3D11BufferTest = D3D11DeviceTest;

// Counts up from the first value, so Bytes(128, 1) and Bytes(128, 50) differ at each position and
// stale contents cannot pass for a refill.
std::vector<uint8_t> Bytes(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The cast is unchecked and relies on this device creating D3D11Buffer objects. The caller hands
// the buffer back through DeleteBuffer.
D3D11Buffer* Make(D3D11GraphicsDevice* device, bool index)
{
    return static_cast<D3D11Buffer*>(index ? device->CreateIndexBuffer() : device->CreateVertexBuffer());
}

TEST_F(D3D11BufferTest, CreationFlagsByKindAndMode)
{
    struct Case
    {
        bool index;
        int32_t mode;
        D3D11_USAGE usage;
        UINT cpuAccess;
        UINT bind;
    };
    // Modes 1 and 2 give dynamic buffers the processor may write, mode 0 gives a default one.
    // Vertex mode 3 is default too and adds the stream-output binding.
    const Case cases[] = {
        {true, 0, D3D11_USAGE_DEFAULT, 0, D3D11_BIND_INDEX_BUFFER},
        {true, 1, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_INDEX_BUFFER},
        {true, 2, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_INDEX_BUFFER},
        {false, 0, D3D11_USAGE_DEFAULT, 0, D3D11_BIND_VERTEX_BUFFER},
        {false, 1, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_VERTEX_BUFFER},
        {false, 2, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_VERTEX_BUFFER},
        {false, 3, D3D11_USAGE_DEFAULT, 0, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT},
    };
    const std::vector<uint8_t> data = Bytes(64, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.index ? "index" : "vertex") << " mode " << c.mode);
        D3D11Buffer* buffer = Make(device, c.index);
        device->UpdateBuffer(buffer, c.mode, 9, 64, data.data(), 0);
        ASSERT_NE(buffer->GetBuffer(), nullptr);
        D3D11_BUFFER_DESC desc = {};
        ASSERT_TRUE(FakeD3D11GetBufferDesc(buffer->GetBuffer(), desc));
        EXPECT_EQ(desc.byteWidth, 64u);
        EXPECT_EQ(desc.usage, c.usage);
        EXPECT_EQ(desc.cpuAccessFlags, c.cpuAccess);
        EXPECT_EQ(desc.bindFlags, c.bind);
        EXPECT_EQ(desc.miscFlags, 0u);
        EXPECT_EQ(FakeD3D11BufferContents(buffer->GetBuffer()), data);
        EXPECT_EQ(buffer->GetByteSize(), 64u);
        EXPECT_EQ(buffer->GetMode(), c.mode);
        EXPECT_EQ(buffer->GetElementValue(), 9);
        // Kept as a key for the reference count after the wrapper is deleted; it is not
        // dereferenced here.
        const void* api = buffer->GetBuffer();
        device->DeleteBuffer(buffer);
        EXPECT_EQ(FakeD3D11RefCount(api), 0);
    }
}

TEST_F(D3D11BufferTest, DynamicUpdatesRefillInPlaceOrRecreate)
{
    for (bool index : {true, false})
    {
        SCOPED_TRACE(index ? "index" : "vertex");
        D3D11Buffer* buffer = Make(device, index);
        const std::vector<uint8_t> first = Bytes(128, 1);
        buffer->Update(1, 0, 128, first.data());
        ID3D11Buffer* api = buffer->GetBuffer();
        ASSERT_NE(api, nullptr);

        // Same size and mode without data: nothing happens.
        Mark();
        buffer->Update(1, 0, 128, nullptr);
        EXPECT_EQ(buffer->GetBuffer(), api);
        EXPECT_EQ(FakeD3D11BufferContents(api), first);
        EXPECT_TRUE(Sent().empty());

        // Same size with data: one discarding map.
        const std::vector<uint8_t> second = Bytes(128, 50);
        buffer->Update(1, 0, 128, second.data());
        EXPECT_EQ(buffer->GetBuffer(), api);
        EXPECT_EQ(FakeD3D11BufferContents(api), second);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        // The last argument is the D3D11_MAP value: 4 is WRITE_DISCARD, which lets the driver
        // supply fresh memory while the GPU still reads the old contents.
        EXPECT_EQ(sent[0], "context.Map(" + FakeD3D11ObjectName(api) + ",0,4)");
        EXPECT_EQ(sent[1], "context.Unmap(" + FakeD3D11ObjectName(api) + ",0)");

        // Another size: a new buffer.
        buffer->Update(1, 0, 256, nullptr);
        EXPECT_NE(buffer->GetBuffer(), api);
        // The buffer that was replaced must have lost its last reference, otherwise each change of
        // size would leak one.
        EXPECT_EQ(FakeD3D11RefCount(api), 0);
        EXPECT_EQ(buffer->GetByteSize(), 256u);
        device->DeleteBuffer(buffer);
    }
}

TEST_F(D3D11BufferTest, LocksMapByModeAndOffset)
{
    D3D11Buffer* buffer = Make(device, false);
    buffer->Update(2, 0, 1024, nullptr);
    const std::string name = FakeD3D11ObjectName(buffer->GetBuffer());
    Mark();
    uint8_t* start = static_cast<uint8_t*>(device->LockBuffer(buffer, 0, 256));
    ASSERT_NE(start, nullptr);
    device->UnlockBuffer(buffer, 256);
    uint8_t* later = static_cast<uint8_t*>(device->LockBuffer(buffer, 256, 256));
    ASSERT_NE(later, nullptr);
    // The returned pointer already includes the offset, so callers write from its start and must
    // not add the offset again.
    EXPECT_EQ(later, start + 256);
    later[0] = 0xAB;
    device->UnlockBuffer(buffer, 256);
    EXPECT_EQ(FakeD3D11BufferContents(buffer->GetBuffer())[256], 0xAB);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "context.Map(" + name + ",0,4)");
    // A lock at offset 0 discards the contents, while one further in maps with 5,
    // WRITE_NO_OVERWRITE, so that data written earlier in the buffer survives. The caller must
    // then not touch ranges the GPU may still be reading.
    EXPECT_EQ(sent[2], "context.Map(" + name + ",0,5)");

    // A range that does not lie inside the buffer is refused before mapping.
    for (auto [offset, count] : {std::pair<int32_t, int32_t>{1024, 1}, {1000, 100}, {0, 1025}})
    {
        // The buffer holds 1024 bytes: the first range starts at its end, the second runs to 1100
        // and the third is one byte too long.
        SCOPED_TRACE(offset);
        LogCapture log;
        EXPECT_EQ(device->LockBuffer(buffer, offset, count), nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_TRUE(Sent().empty());
    }
    device->DeleteBuffer(buffer);
}

TEST_F(D3D11BufferTest, FailuresAreLoggedAndLeaveTheBufferEmpty)
{
    {
        // A stream-output target cannot be written by the processor.
        D3D11Buffer* buffer = Make(device, false);
        // Mode 3 creates a buffer with default usage and no processor access, so there is nothing
        // for Lock to map.
        buffer->Update(3, 0, 64, nullptr);
        LogCapture log;
        EXPECT_EQ(buffer->Lock(0, 16), nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        device->DeleteBuffer(buffer);
    }
    {
        // No Update has run yet, so Lock meets a wrapper without an API buffer.
        D3D11Buffer* buffer = Make(device, false);
        LogCapture log;
        EXPECT_EQ(buffer->Lock(0, 16), nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        device->DeleteBuffer(buffer);
    }
    FakeD3D11GetScript().failingCalls.insert("CreateBuffer");
    for (bool index : {true, false})
    {
        SCOPED_TRACE(index ? "index" : "vertex");
        D3D11Buffer* buffer = Make(device, index);
        LogCapture log;
        buffer->Update(1, 0, 64, nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(buffer->GetBuffer(), nullptr);
        EXPECT_EQ(buffer->GetByteSize(), 0u);
        // After a failed creation the two kinds differ: an index buffer goes to the released mode,
        // while a vertex buffer keeps the requested mode 1 with no API buffer behind it. Code that
        // tests for a usable buffer should look at GetBuffer, not at the mode.
        EXPECT_EQ(buffer->GetMode(), index ? kD3D11BufferReleased : 1);
        device->DeleteBuffer(buffer);
    }
    // The scripted failure stays in force until it is removed, and the next block needs its first
    // creation to succeed.
    FakeD3D11GetScript().failingCalls.clear();
    {
        // An index refill whose map fails lets the buffer go.
        D3D11Buffer* buffer = Make(device, true);
        const std::vector<uint8_t> data = Bytes(64, 1);
        buffer->Update(1, 0, 64, data.data());
        const void* api = buffer->GetBuffer();
        // Set after the first Update so that creation works. The second Update has the same size
        // and mode and brings data, so it takes the refill path and fails in Map.
        FakeD3D11GetScript().failingCalls.insert("Map");
        LogCapture log;
        buffer->Update(1, 0, 64, data.data());
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(buffer->GetBuffer(), nullptr);
        EXPECT_EQ(buffer->GetMode(), kD3D11BufferReleased);
        EXPECT_EQ(FakeD3D11RefCount(api), 0);
        device->DeleteBuffer(buffer);
    }
}

TEST_F(D3D11BufferTest, StatisticsCountUploadsOnlyWhenEnabled)
{
    const std::vector<uint8_t> data = Bytes(96, 1);
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        device->SetFrameStatsEnabled(enabled);
        GraphicsFrameStats& stats = device->GetCurrentFrameStats();
        // Cleared on each pass, so the counts below belong to this pass alone.
        std::fill(std::begin(stats.counterBlock), std::end(stats.counterBlock), 0);
        D3D11Buffer* index = Make(device, true);
        index->Update(1, 0, 96, nullptr);     // no data: not counted
        index->Update(1, 0, 96, data.data()); // refill with data
        D3D11Buffer* vertex = Make(device, false);
        vertex->Update(2, 0, 96, nullptr); // a creation
        vertex->Lock(32, 16);              // a lock
        vertex->Unlock();
        const int n = enabled ? 1 : 0;
        EXPECT_EQ(stats.counterBlock[kStatsIndexUploads], n);
        EXPECT_EQ(stats.counterBlock[kStatsIndexUploadBytes], 96 * n);
        EXPECT_EQ(stats.counterBlock[kStatsVertexUploads], 2 * n);
        // A vertex creation counts its full 96 bytes even without data, and the lock adds the 16
        // bytes it covers, not its offset of 32, for a total of 112.
        EXPECT_EQ(stats.counterBlock[kStatsVertexUploadBytes], (96 + 16) * n);
        device->DeleteBuffer(index);
        device->DeleteBuffer(vertex);
    }
    device->SetFrameStatsEnabled(false);
}

TEST_F(D3D11BufferTest, ReleaseAndDestructionLetGoOfTheApiBuffer)
{
    D3D11Buffer* buffer = Make(device, false);
    EXPECT_EQ(buffer->GetNativeBuffer(), nullptr);
    buffer->Update(0, 0, 32, nullptr);
    const void* first = buffer->GetBuffer();
    EXPECT_EQ(buffer->GetNativeBuffer(), first) << "what plug-ins get";
    buffer->Release();
    EXPECT_EQ(FakeD3D11RefCount(first), 0);
    EXPECT_EQ(buffer->GetMode(), kD3D11BufferReleased);
    EXPECT_EQ(buffer->GetByteSize(), 0u);
    // A released wrapper can be used again: Update creates a new API buffer in it.
    buffer->Update(0, 0, 32, nullptr);
    const void* second = buffer->GetBuffer();
    device->DeleteBuffer(buffer);
    EXPECT_EQ(FakeD3D11RefCount(second), 0);
    // Together with the zero reference counts this shows that each API buffer was let go exactly
    // once, even though Release and DeleteBuffer both acted on this wrapper.
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

} // namespace
