/*
 * Checks the Direct3D 9 buffers, vertex declarations and draws against a fake runtime that logs
 * each device call as text. Mark() starts a new stretch of that log and Since() returns it, so a
 * test pins down the exact calls, their order and their arguments. The numbers in the expected
 * strings are therefore the raw Direct3D 9 flags, pools and types.
 */
#include "D3D9DeviceFixture.h"

#include "gfx/d3d9/D3D9Buffers.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class D3D9BuffersTest : public D3D9DeviceTest
{
protected:
    // The order matters: buffers are deleted through the device while it still exists, then the
    // device goes, and only then must the fake runtime count no live buffers.
    void TearDown() override
    {
        for (DeviceBuffer* buffer : m_Buffers)
            m_Device->DeleteBuffer(buffer);
        m_Device.reset();
        EXPECT_EQ(FakeD3D9LiveBuffers(), 0);
        D3D9DeviceTest::TearDown();
    }
    // Keeps the new buffer for TearDown to delete, so tests must not delete it themselves. It has
    // no storage until its first UpdateBuffer.
    DeviceBuffer* Make(bool index)
    {
        DeviceBuffer* buffer = index ? m_Device->CreateIndexBuffer() : m_Device->CreateVertexBuffer();
        m_Buffers.push_back(buffer);
        return buffer;
    }
    static VertexChannelLayout PositionAndColour()
    {
        VertexChannelLayout layout = {};
        // The fields are stream, byte offset, format and component count. Three floats of position
        // take 12 bytes, which is where the colour starts.
        layout.channels[0] = {0, 0, 0, 3};
        layout.channels[2] = {0, 12, 2, 4};
        return layout;
    }

    std::vector<DeviceBuffer*> m_Buffers;
};

TEST_F(D3D9BuffersTest, UpdatesRecreateOnlyForAnotherSizeOrModeAndDynamicModesLiveInTheDefaultPool)
{
    DeviceBuffer* vertices = Make(false);
    DeviceBuffer* indices = Make(true);
    const std::vector<uint8_t> data(64, 7);
    Mark();
    // Mode 0 creates a managed buffer (pool 1) and locks it to fill it. The second call differs
    // only in the value 5 or 6, so it locks the same buffer again.
    m_Device->UpdateBuffer(vertices, 0, 5, 64, data.data(), 0);
    m_Device->UpdateBuffer(vertices, 0, 6, 64, data.data(), 0);
    // Another mode at the same size releases the old buffer before creating the new one. 520 is
    // dynamic (512) plus write-only (8), in the default pool 0; null data means no lock follows.
    m_Device->UpdateBuffer(vertices, 1, 6, 64, nullptr, 0);
    // Filling a dynamic buffer locks with 8192, the discard flag. The index format 101 is 16-bit
    // indices.
    m_Device->UpdateBuffer(indices, 2, 0, 32, data.data(), 0);
    m_Device->UpdateBuffer(indices, 2, 0, 48, nullptr, 0);
    EXPECT_EQ(Since(), (std::vector<std::string>{
                           "device.CreateVertexBuffer(64,0,0,1)", "vertexBuffer1.Lock(0,0,0)", "vertexBuffer1.Lock(0,0,0)",
                           "vertexBuffer1.Release", "device.CreateVertexBuffer(64,520,0,0)",
                           "device.CreateIndexBuffer(32,520,101,0)", "indexBuffer3.Lock(0,0,8192)",
                           "indexBuffer3.Release", "device.CreateIndexBuffer(48,520,101,0)"}));
    EXPECT_EQ(static_cast<D3D9Buffer*>(vertices)->value, 6);
    EXPECT_EQ(vertices->GetNativeBuffer(), static_cast<D3D9Buffer*>(vertices)->native) << "what plug-ins get";
    EXPECT_NE(vertices->GetNativeBuffer(), nullptr);

    // A reset takes the dynamic buffers; the next update makes them again.
    DeviceBuffer* managed = Make(false);
    // Mode 3 is not dynamic, so this buffer keeps its storage through the reset, while those of
    // modes 1 and 2 lose theirs. Direct3D 9 demands that default-pool resources are released
    // before a reset.
    m_Device->UpdateBuffer(managed, 3, 0, 16, nullptr, 0);
    m_Device->ResetDevice();
    EXPECT_TRUE(static_cast<D3D9Buffer*>(vertices)->NeedsRecreate());
    EXPECT_TRUE(static_cast<D3D9Buffer*>(indices)->NeedsRecreate());
    EXPECT_NE(static_cast<D3D9Buffer*>(managed)->native, nullptr);
    Mark();
    // Size and mode are unchanged since the last update, so only the storage lost in the reset
    // makes this call create a buffer.
    m_Device->UpdateBuffer(vertices, 1, 0, 64, nullptr, 0);
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateVertexBuffer(64,520,0,0)"}));
}

TEST_F(D3D9BuffersTest, LocksTakeTheModesFlagsAndTheWholeBufferForSizeZero)
{
    DeviceBuffer* buffer = Make(false);
    m_Device->UpdateBuffer(buffer, 2, 0, 64, nullptr, 0);
    Mark();
    // A lock at offset 0 of a dynamic buffer discards the old contents (8192).
    EXPECT_NE(m_Device->LockBuffer(buffer, 0, 16), nullptr);
    m_Device->UnlockBuffer(buffer, 16);
    // Size 0 means the rest of the buffer, 64 - 16 = 48 bytes. An offset past 0 locks with
    // no-overwrite (4096), which keeps the 16 bytes written before.
    EXPECT_NE(m_Device->LockBuffer(buffer, 16, 0), nullptr);
    m_Device->UnlockBuffer(buffer, 48);
    EXPECT_EQ(Matching(Since(), "vertexBuffer"),
              (std::vector<std::string>{"vertexBuffer1.Lock(0,16,8192)", "vertexBuffer1.Lock(16,48,4096)"}));

    LogCapture log;
    // A buffer that was never updated has no storage, so the lock returns null and logs one
    // record.
    EXPECT_EQ(m_Device->LockBuffer(Make(true), 0, 0), nullptr);
    EXPECT_EQ(log.Records().size(), 1u);
    FakeD3D9GetDeviceScript().failBufferCreation = true;
    DeviceBuffer* failed = Make(true);
    m_Device->UpdateBuffer(failed, 0, 0, 8, nullptr, 0);
    // When creation fails the size stays 0 instead of the 8 asked for, and a second record joins
    // the first.
    EXPECT_EQ(failed->size, 0);
    EXPECT_EQ(log.Records().size(), 2u);
}

TEST(D3D9PrimitiveCountTest, TopologiesGiveTheirPrimitiveTypesAndCounts)
{
    // Counts round down: 6 quad vertices hold one whole quad, drawn as 2 triangles. A strip of 2
    // vertices must give 0 rather than go below zero, and the unknown topology 9 falls back to a
    // triangle list with nothing to draw.
    const struct
    {
        int32_t topology, count;
        uint32_t type;
        UINT primitives;
    } cases[] = {{kPrimitiveTriangles, 9, D3DPT_TRIANGLELIST, 3}, {kPrimitiveQuads, 6, D3DPT_TRIANGLELIST, 2},
                 {kPrimitiveQuads, 8, D3DPT_TRIANGLELIST, 4},     {kPrimitiveTriangleStrip, 2, D3DPT_TRIANGLESTRIP, 0},
                 {kPrimitiveTriangleStrip, 5, D3DPT_TRIANGLESTRIP, 3}, {kPrimitiveLines, 6, D3DPT_LINELIST, 3},
                 {kPrimitiveLineStrip, 4, D3DPT_LINESTRIP, 3},    {kPrimitivePoints, 7, D3DPT_POINTLIST, 7},
                 {9, 12, D3DPT_TRIANGLELIST, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetD3D9PrimitiveType(c.topology), c.type) << c.topology;
        EXPECT_EQ(GetD3D9PrimitiveCount(c.topology, c.count), c.primitives) << c.topology << " " << c.count;
    }
}

TEST_F(D3D9BuffersTest, DeclarationsListStreamsInChannelOrderThenTheEndMarker)
{
    VertexChannelLayout layout = {};
    layout.channels[0] = {1, 0, 0, 3};  // position in stream 1
    layout.channels[1] = {0, 0, 1, 4};  // half normal
    layout.channels[2] = {0, 8, 2, 3};  // colour of three components: still D3DCOLOR
    layout.channels[3] = {0, 12, 1, 2}; // half uv
    layout.channels[7] = {1, 12, 0, 4}; // tangent
    Mark();
    // Each element reads stream:offset:type:usage:index. All of stream 0 comes before stream 1, so
    // the position, though channel 0, follows the half uv. The element with stream 255 and type 17
    // is the end marker Direct3D 9 requires.
    DeviceVertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateVertexDeclaration(0:0:16:3:0,0:8:4:10:0,0:12:15:5:0,"
                                                 "1:0:2:0:0,1:12:3:6:0,255:0:17:0:0)"}));
    // One declaration per layout.
    Mark();
    EXPECT_EQ(m_Device->GetVertexDeclaration(layout), declaration);
    EXPECT_TRUE(Since().empty());
}

TEST_F(D3D9BuffersTest, DrawsBindStreamsAndIndicesAndDrawEachRange)
{
    DeviceBuffer* vertices = Make(false);
    DeviceBuffer* indices = Make(true);
    m_Device->UpdateBuffer(vertices, 0, 0, 256, nullptr, 0);
    m_Device->UpdateBuffer(indices, 0, 0, 64, nullptr, 0);
    const VertexChannelLayout layout = PositionAndColour();
    DeviceBuffer* buffers[] = {indices, vertices};
    const DeviceVertexStream streams[] = {{0, 0}, {32, 16}};
    // In the first range byte 12 is index 6, as an index takes 2 bytes, and 8 quad indices make 4
    // triangles. The second has 2 strip indices and so 0 primitives, but is still passed to the
    // device.
    const DeviceDrawRange ranges[] = {{kPrimitiveQuads, 12, 8, 2, 1, 10, 0, 0},
                                      {kPrimitiveTriangleStrip, 0, 2, 0, 0, 4, 0, 0}};
    // Creates the declaration ahead of Mark(), so that its creation does not show up among the
    // calls of the draw.
    m_Device->GetVertexDeclaration(layout);
    m_Device->SetFrameStatsEnabled(true);
    m_Device->GetCurrentFrameStats().Reset();
    Mark();
    m_Device->DrawBuffers(buffers, 2, streams, 2, ranges, &layout, 0);
    m_Device->SetFrameStatsEnabled(false);
    EXPECT_EQ(Since(), (std::vector<std::string>{
                           "device.SetStreamSource(0,vertexBuffer1,32,16)", "device.SetVertexDeclaration(declaration)",
                           "device.SetIndices(indexBuffer2)", "device.DrawIndexedPrimitive(4,2,1,10,6,4)",
                           "device.SetIndices(indexBuffer2)", "device.DrawIndexedPrimitive(5,0,0,4,0,0)"}));
    const int32_t* counters = m_Device->GetCurrentFrameStats().counterBlock;
    EXPECT_EQ(counters[kStatsDrawCalls], 2);
    EXPECT_EQ(counters[kStatsBatches], 1);
    // 4 triangles from the first range and 0 from the second; the vertices are 10 + 4 = 14.
    EXPECT_EQ(counters[kStatsPrimitives], 4);
    EXPECT_EQ(counters[kStatsVertices], 14);

    // Without indices: one draw per range; a buffer without storage draws
    // nothing.
    DeviceBuffer* plain[] = {vertices};
    Mark();
    // With the index buffer gone the vertex buffer comes first, so its stream entry has to as
    // well, hence streams + 1.
    m_Device->DrawBuffers(plain, 1, streams + 1, 1, ranges, &layout, 0);
    EXPECT_EQ(Matching(Since(), "device.Draw"), (std::vector<std::string>{"device.DrawPrimitive(4,1,4)"}));
    // The index buffer here was never given storage; the vertex buffer beside it has some, yet the
    // draw is still dropped.
    DeviceBuffer* empty[] = {Make(true), vertices};
    Mark();
    m_Device->DrawBuffers(empty, 2, streams, 1, ranges, &layout, 0);
    EXPECT_TRUE(Matching(Since(), "device.Draw").empty());
}

} // namespace
