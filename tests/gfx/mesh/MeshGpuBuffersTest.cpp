/*
 * Takes one block of mesh buffers through its life: empty, filled with an index buffer and two
 * streams, emptied one stream at a time, then all at once, and given up by its last reference. The
 * fixture makes a recording device the calling thread's device, so the deletes the block causes
 * can be counted there.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/MeshGpuBuffers.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

namespace
{

class MeshGpuBuffersTest : public ::testing::Test
{
protected:
    void SetUp() override { SetThreadGraphicsDevice(&device); }
    void TearDown() override { SetThreadGraphicsDevice(nullptr); }
    RecordingGraphicsDevice device;
};

TEST_F(MeshGpuBuffersTest, StartsEmptyAndReleasesThroughTheCallingThreadsDevice)
{
    auto* buffers = NewTagged<MeshGpuBuffers>(kMeshBlockCategory);
    EXPECT_EQ(buffers->refCount.load(), 1);
    EXPECT_EQ(buffers->GetIndexBuffer(), nullptr);
    EXPECT_EQ(buffers->GetVertexFormat(), nullptr);
    for (int n = 0; n < MeshGpuBuffers::kStreamCount; ++n)
    {
        EXPECT_EQ(buffers->GetStream(n).buffer, nullptr);
        EXPECT_EQ(buffers->GetStream(n).stride, 0);
    }

    buffers->CreateIndexBuffer();
    ASSERT_NE(buffers->GetIndexBuffer(), nullptr);
    EXPECT_NE(buffers->GetIndexBuffer()->kind, kDeviceBufferVertex);
    for (int n = 0; n < 2; ++n)
        buffers->GetStream(n) = {device.CreateVertexBuffer(), 12 + n};
    const VertexFormat format(VertexChannelLayout{}, 3);
    buffers->SetVertexFormat(&format);

    DeviceBuffer* first = buffers->GetStream(0).buffer;
    buffers->ReleaseStream(0);
    EXPECT_FALSE(device.IsLiveBuffer(first));
    EXPECT_EQ(buffers->GetStream(0).buffer, nullptr);
    EXPECT_EQ(buffers->GetStream(0).stride, 0);
    // Stream 1 got 12 + 1 = 13, so releasing stream 0 left its neighbour alone.
    EXPECT_EQ(buffers->GetStream(1).stride, 13);
    // A stream without a buffer asks nothing of the device.
    device.ClearCalls();
    buffers->ReleaseStream(3);
    EXPECT_EQ(device.Count("DeleteBuffer"), 0u);

    buffers->ReleaseAll();
    // The index buffer and stream 1; stream 0's buffer went before the calls were cleared.
    EXPECT_EQ(device.Count("DeleteBuffer"), 2u);
    EXPECT_EQ(buffers->GetIndexBuffer(), nullptr);
    EXPECT_EQ(buffers->GetStream(1).buffer, nullptr);
    EXPECT_EQ(buffers->GetVertexFormat(), nullptr);
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);

    // The count goes 1, 2, 1, so the block can still be read; the release after that gives up the
    // last reference, and buffers must not be used again.
    RetainSharedBlock(buffers);
    ReleaseSharedBlock(buffers);
    EXPECT_EQ(buffers->refCount.load(), 1);
    ReleaseSharedBlock(buffers);
}

} // namespace
