/*
 * Feeds vertices through the device's immediate-mode calls and checks what arrives in the dynamic
 * vertex buffer. ImmediateDevice hands out a recording buffer, so the collector writes straight
 * into memory the tests can read afterwards. GetChunk opens a record, ReleaseChunk notes how many
 * vertices were used and DrawChunk notes the channels, with chunkId as the index that ties the
 * three together. Most tests number their vertices through x or use distinct values, which shows
 * where each one ended up.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ImmediateCollector.h"
#include "gfx/device/VertexFormat.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every chunk it hands out, with what was released and drawn of it.
class RecordingDynamicBuffer : public DynamicVertexBuffer
{
public:
    struct Chunk
    {
        std::vector<ImmediateVertex> vertices;
        // Stays -1 until ReleaseChunk runs, so a chunk that was never released differs from one
        // released with 0 vertices, which the 768-point case expects.
        int32_t released = -1;
        bool drawn = false;
        uint32_t channels = 0;
    };

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t, DynamicVertexChunk& out) override
    {
        // Immediate mode draws without indices and with one fixed vertex type, so any other
        // request is refused just like a forced failure, and no record is added.
        if (failLocks || stride != int32_t(sizeof(ImmediateVertex)) || indexCount != 0)
            return false;
        chunks.emplace_back();
        chunks.back().vertices.resize(size_t(vertexCount));
        // This pointer outlives later growth of chunks: moving a Chunk moves its vector, and the
        // vertex storage itself stays where it is.
        out.vertexData = chunks.back().vertices.data();
        out.chunkId = int32_t(chunks.size()) - 1;
        return true;
    }
    bool IsChunkValid(const DynamicVertexChunk&) const override { return true; }
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t) override
    {
        chunks[size_t(chunk.chunkId)].released = vertexCount;
    }
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channels, const VertexChannelLayout&,
                   DeviceVertexDeclaration*, const DynamicDrawRange*, int32_t) override
    {
        chunks[size_t(chunk.chunkId)].drawn = true;
        chunks[size_t(chunk.chunkId)].channels = channels;
    }

    std::vector<Chunk> chunks;
    bool failLocks = false;
};

class ImmediateDevice : public GraphicsDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override
    {
        return NewTagged<RecordingDynamicBuffer>(kGraphicsDeviceCategory);
    }
    // The downcast relies on CreateDynamicVertexBuffer above being the source of the device's
    // buffer.
    RecordingDynamicBuffer& Recorded() { return *static_cast<RecordingDynamicBuffer*>(GetDynamicVertexBuffer()); }
};

float PositionX(const ImmediateVertex& vertex)
{
    return vertex.position[0];
}

TEST(ImmediateMode, ChunksReleasedAndDrawnByPrimitiveCount)
{
    // A chunk holds 768 vertices. For the strip of 1000, the second chunk repeats two vertices and
    // adds the other 232, giving 234 vertices and 232 triangles; 766 + 232 is the 998 of an
    // unbroken strip. The line strip repeats nothing, so it gets 767 + 231 = 998 segments, not
    // 999. Exactly 768 points fill one chunk and open a second that is released empty.
    const struct
    {
        int32_t primitive;
        int vertices;
        std::vector<int32_t> released;
        std::vector<int32_t> primitives;
    } cases[] = {
        {kPrimitiveTriangles, 3, {3}, {1}},
        {kPrimitiveTriangles, 2, {2}, {0}},
        {kPrimitiveQuads, 8, {8}, {2}},
        {kPrimitiveTriangleStrip, 1000, {768, 234}, {766, 232}},
        {kPrimitiveLineStrip, 1000, {768, 232}, {767, 231}},
        {kPrimitivePoints, 768, {768, 0}, {768, 0}},
    };
    for (const auto& c : cases)
    {
        ImmediateDevice device;
        device.ImmediateBegin(c.primitive, nullptr);
        for (int i = 1; i <= c.vertices; ++i)
            device.ImmediateVertex(float(i), 0.0f, 0.0f);
        device.ImmediateEnd();
        const auto& chunks = device.Recorded().chunks;
        // Fatal on purpose: the loop below indexes c.released and c.primitives by chunk number.
        ASSERT_EQ(chunks.size(), c.released.size()) << c.primitive << " " << c.vertices;
        for (size_t k = 0; k < chunks.size(); ++k)
        {
            EXPECT_EQ(chunks[k].released, c.released[k]) << c.primitive << " chunk " << k;
            EXPECT_EQ(ImmediateCollector::CountPrimitives(c.primitive, chunks[k].released), c.primitives[k]);
            // A chunk too short for one primitive, such as two vertices of a triangle, is still
            // released but must not be drawn.
            EXPECT_EQ(chunks[k].drawn, c.primitives[k] > 0) << c.primitive << " chunk " << k;
        }
    }
    EXPECT_EQ(ImmediateCollector::CountPrimitives(99, 10), 0);
}

TEST(ImmediateMode, StripsContinueAcrossChunksAndLineStripsDoNot)
{
    ImmediateDevice strip;
    strip.ImmediateBegin(kPrimitiveTriangleStrip, nullptr);
    for (int i = 1; i <= 1000; ++i)
        strip.ImmediateVertex(float(i), 0.0f, 0.0f);
    strip.ImmediateEnd();
    const auto& second = strip.Recorded().chunks[1].vertices;
    // Vertices 767 and 768 come again so that the triangle 767, 768, 769 is not lost at the
    // boundary. They sat at indices 766 and 767 and now sit at 0 and 1, so even stays even and the
    // strip's alternating winding is kept.
    EXPECT_EQ(PositionX(second[0]), 767.0f);
    EXPECT_EQ(PositionX(second[1]), 768.0f);
    EXPECT_EQ(PositionX(second[2]), 769.0f);
    // Two repeated vertices plus 769 to 1000 make 234, so the last one is at index 233.
    EXPECT_EQ(PositionX(second[233]), 1000.0f);

    ImmediateDevice lines;
    lines.ImmediateBegin(kPrimitiveLineStrip, nullptr);
    for (int i = 1; i <= 1000; ++i)
        lines.ImmediateVertex(float(i), 0.0f, 0.0f);
    lines.ImmediateEnd();
    EXPECT_EQ(PositionX(lines.Recorded().chunks[0].vertices[767]), 768.0f);
    EXPECT_EQ(PositionX(lines.Recorded().chunks[1].vertices[0]), 769.0f) << "no segment joins 768 and 769";
}

TEST(ImmediateMode, AttributesBeginAndEnd)
{
    ImmediateDevice device;
    device.ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
    device.ImmediateEnd();
    device.ImmediateVertex(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(device.Recorded().chunks.empty()) << "End and vertices without Begin do nothing";

    const uint32_t mask = 0x5;
    device.ImmediateBegin(kPrimitivePoints, &mask);
    device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    device.ImmediateNormal(0.0f, 1.0f, 0.0f);
    device.ImmediateTexCoord(1.0f, 2.0f, 3.0f);
    // ImmediateTexCoord has just filled every unit checked here; this call replaces unit 2 alone,
    // which is why unit 3 still reads 3.0 below.
    device.ImmediateMultiTexCoord(2, 7.0f, 8.0f, 9.0f);
    // Units 4 and -1 lie just outside the four units 0 to 3 and must leave the vertex as it was.
    device.ImmediateMultiTexCoord(4, 5.0f, 5.0f, 5.0f);
    device.ImmediateMultiTexCoord(-1, 5.0f, 5.0f, 5.0f);
    device.ImmediateVertex(1.0f, 2.0f, 3.0f);
    device.ImmediateEnd();
    ASSERT_EQ(device.Recorded().chunks.size(), 1u) << "the second Begin was ignored";
    const auto& chunk = device.Recorded().chunks[0];
    EXPECT_TRUE(chunk.drawn) << "points, not the ignored triangles";
    EXPECT_EQ(chunk.channels, mask);
    // Both v and chunk point into the chunks vector, so they are good only until the next Begin
    // adds a record and may move the others.
    const ImmediateVertex& v = chunk.vertices[0];
    EXPECT_EQ(v.position[2], 3.0f);
    EXPECT_EQ(v.normal[1], 1.0f);
    EXPECT_EQ(v.color[0], 1.0f) << "the colour set before Begin is lost";
    EXPECT_EQ(v.texCoords[0][1], 2.0f);
    EXPECT_EQ(v.texCoords[2][0], 7.0f);
    EXPECT_EQ(v.texCoords[3][2], 3.0f) << "unit 4 changed nothing";

    device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    device.ImmediateColor(0.5f, 0.5f, 0.5f, 0.5f);
    // The reset comes in the middle of a drawing: it puts the current colour back to 1.0 but
    // leaves the drawing open, so the next vertex is still collected.
    device.ForgetCachedState();
    device.ImmediateVertex(0.0f, 0.0f, 0.0f);
    device.ImmediateEnd();
    EXPECT_EQ(device.Recorded().chunks[1].vertices[0].color[0], 1.0f) << "the state reset resets the vertex";
    // DrawChunk is what sets channels, so 0 here means it was not called.
    EXPECT_EQ(device.Recorded().chunks[1].channels, 0u) << "one vertex draws no triangle";
}

TEST(ImmediateMode, NoChunkClosesTheDrawing)
{
    ImmediateDevice device;
    device.Recorded().failLocks = true;
    device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    // Three vertices would make a full triangle if there were a chunk to hold them.
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex(0.0f, 0.0f, 0.0f);
    device.ImmediateEnd();
    EXPECT_TRUE(device.Recorded().chunks.empty());
    EXPECT_FALSE(device.GetImmediateCollector()->IsDrawing());
}

TEST(ImmediateMode, Shapes)
{
    ImmediateDevice device;
    device.ImmediateShape(1.0f, 2.0f, 3.0f, 0.5f, 0);
    ASSERT_EQ(device.Recorded().chunks.size(), 1u);
    const auto& cube = device.Recorded().chunks[0];
    // Six faces of four corners each. The size acts as half an edge: the first corner is (1 + 0.5,
    // 2 - 0.5, 3 - 0.5).
    EXPECT_EQ(cube.released, 24);
    EXPECT_EQ(cube.vertices[0].position[0], 1.5f);
    EXPECT_EQ(cube.vertices[0].position[1], 1.5f);
    EXPECT_EQ(cube.vertices[0].position[2], 2.5f);

    device.ImmediateShape(0.0f, 0.0f, 0.0f, 1.0f, 1);
    const auto& dodecahedron = device.Recorded().chunks[1];
    // Twelve pentagons, each a fan of three triangles with three vertices: 12 * 3 * 3 = 108.
    EXPECT_EQ(dodecahedron.released, 108);
    EXPECT_EQ(ImmediateCollector::CountPrimitives(kPrimitiveTriangles, 108), 36);
    for (int i = 0; i < 108; ++i)
    {
        const float* p = dodecahedron.vertices[size_t(i)].position;
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-4f) << "corners lie on the sphere";
    }
    // Each fan's triangles share their first corner and differ otherwise.
    const auto& v = dodecahedron.vertices;
    // Vertices 0 and 3 start the first two triangles of the same fan.
    EXPECT_EQ(PositionX(v[0]), PositionX(v[3]));
    EXPECT_NE(v[1].position[0] + v[1].position[1] + v[1].position[2],
              v[2].position[0] + v[2].position[1] + v[2].position[2]);

    LogCapture log;
    device.ImmediateShape(0.0f, 0.0f, 0.0f, 1.0f, 2);
    // A shape number other than 0 and 1 here logs one message and asks for no chunk.
    EXPECT_EQ(device.Recorded().chunks.size(), 2u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x8011u);
}

TEST(ImmediateMode, TheVertexFormatDescribesTheFatVertex)
{
    ImmediateDevice device;
    const VertexChannelLayout& layout = device.GetImmediateCollector()->GetVertexFormat().GetLayout();
    // Each offset is the one before plus four bytes per component: the four-component colour at 24
    // pushes the first texture coordinate to 24 + 16 = 40.
    const uint8_t offsets[7] = {0, 12, 24, 40, 52, 64, 76};
    const uint8_t dimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    for (int channel = 0; channel < 7; ++channel)
    {
        EXPECT_EQ(layout.channels[channel].offset, offsets[channel]) << channel;
        EXPECT_EQ(layout.channels[channel].dimension, dimensions[channel]) << channel;
    }
    EXPECT_EQ(layout.channels[7].dimension, 0) << "no tangent";
    // 0x5 has bits 0 and 2 set, so channel 1 drops out with dimension 0 while channel 2 keeps its
    // four components.
    const VertexChannelLayout masked = device.GetImmediateCollector()->GetVertexFormat().GetMaskedLayout(0x5);
    EXPECT_EQ(masked.channels[1].dimension, 0);
    EXPECT_EQ(masked.channels[2].dimension, 4);
}

} // namespace
