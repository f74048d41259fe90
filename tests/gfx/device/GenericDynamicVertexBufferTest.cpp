/*
 * Draws parts of a dynamic vertex chunk through a recording device and checks the ranges, the
 * uploads and the indices that result. Each DrawChunk ends in the overridden DrawBuffers, which
 * notes the first range and the index data for the assertions.
 */
#include "gfx/device/GenericDynamicVertexBuffer.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Notes each draw's buffers, stream and first range.
class RangeDevice : public RecordingGraphicsDevice
{
public:
    struct Draw
    {
        // Counts the index buffer too when there is one, since it arrives in the same array as the
        // vertex buffers.
        int32_t bufferCount;
        int32_t rangeCount;
        DeviceDrawRange range;
        std::vector<uint16_t> indices;
    };
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        // The base class keeps the record that Count reads later, so it still has to see the call.
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
        Draw draw{streamCount, rangeCount, rangeCount ? ranges[0] : DeviceDrawRange{}, {}};
        for (int32_t i = 0; i < streamCount; ++i)
            if (buffers[i]->kind == kDeviceBufferIndex)
            {
                // Copies the whole index buffer, which may hold more than the draw uses; the test
                // therefore compares just the first 12 entries.
                const auto& bytes = static_cast<RecordingBuffer*>(buffers[i])->contents;
                draw.indices.assign(reinterpret_cast<const uint16_t*>(bytes.data()),
                                    reinterpret_cast<const uint16_t*>(bytes.data() + bytes.size()));
            }
        if (rangeCount)
        {
            EXPECT_EQ(streams[0].stride, 24);
        }
        draws.push_back(draw);
    }
    std::vector<Draw> draws;
};

void DrawPart(GenericDynamicVertexBuffer& buffer, const DynamicVertexChunk& chunk, const VertexChannelLayout& layout,
              int32_t firstVertexByte, int32_t vertexCount)
{
    // The start is given in bytes but the length in vertices, with a stride of 24 bytes.
    const DynamicDrawRange range = {24, firstVertexByte, vertexCount, 0, 0};
    buffer.DrawChunk(chunk, 1, layout, nullptr, &range, 1);
}

} // namespace

TEST(GenericDynamicVertexBuffer, PartsOfAChunkDrawFromOneUploadAndQuadsAsTriangles)
{
    RangeDevice device;
    GenericDynamicVertexBuffer buffer(device);
    DynamicVertexChunk chunk;
    ASSERT_TRUE(buffer.GetChunk(24, 24, 0, kPrimitiveQuads, chunk));
    // 24 vertices are declared as written, and this number is where later parts are cut off.
    buffer.ReleaseChunk(chunk, 24, 0);
    const VertexChannelLayout layout{};
    // Byte offset 100 starts at vertex 5 (rounded up); a part past the written
    // vertices is cut at their end.
    DrawPart(buffer, chunk, layout, 0, 8);
    // 100 / 24 is a little over 4, hence vertex 5.
    DrawPart(buffer, chunk, layout, 100, 8);
    // Starts at vertex 20 of 24, so 4 of the 8 requested vertices remain: one quad, or 6 indices.
    DrawPart(buffer, chunk, layout, 20 * 24, 8);
    // No ranges means the whole chunk: 24 vertices are 6 quads, or 36 indices.
    buffer.DrawChunk(chunk, 1, layout, nullptr, nullptr, 0);
    ASSERT_EQ(device.draws.size(), 4u);
    EXPECT_EQ(device.Count("UpdateBuffer"), 3u) << "the vertices once for every draw of the chunk, the quad "
                                                   "indices for two quads and again for the whole chunk's six";
    const DeviceDrawRange& first = device.draws[0].range;
    EXPECT_EQ(first.topology, kPrimitiveTriangles);
    EXPECT_EQ(first.baseVertex, 0);
    EXPECT_EQ(first.vertexCount, 8);
    EXPECT_EQ(first.indexCount, 12);
    const std::vector<uint16_t> quads = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ASSERT_GE(device.draws[0].indices.size(), quads.size());
    EXPECT_EQ(std::vector<uint16_t>(device.draws[0].indices.begin(), device.draws[0].indices.begin() + 12),
              quads);
    // The start of the part goes into the base vertex while the indices keep counting from 0. That
    // is why one index upload serves several parts.
    EXPECT_EQ(device.draws[1].range.baseVertex, 5);
    EXPECT_EQ(device.draws[2].range.baseVertex, 20);
    EXPECT_EQ(device.draws[2].range.vertexCount, 4);
    EXPECT_EQ(device.draws[2].range.indexCount, 6);
    EXPECT_EQ(device.draws[3].range.vertexCount, 24) << "the whole chunk";
    EXPECT_EQ(device.draws[3].range.indexCount, 36);

    // A triangle chunk's part draws its vertices without indices.
    ASSERT_TRUE(buffer.GetChunk(24, 6, 0, kPrimitiveTriangles, chunk));
    buffer.ReleaseChunk(chunk, 6, 0);
    DrawPart(buffer, chunk, layout, 72, 3);
    ASSERT_EQ(device.draws.size(), 5u);
    EXPECT_EQ(device.draws[4].bufferCount, 1);
    // 72 / 24 = 3. Without indices the start is given as the first vertex, not as a base vertex.
    EXPECT_EQ(device.draws[4].range.firstVertex, 3);
    EXPECT_EQ(device.draws[4].range.indexCount, 0);
}
