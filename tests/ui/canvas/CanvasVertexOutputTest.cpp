// The vertex output of a canvas: ranges of source meshes converted into
// UiMeshVertex records with rebased indices, the colour kernels, the channel
// checks, and the buffers replaced while earlier draws still hold them.

#include "gfx/device/GraphicsCaps.h"
#include "gfx/vertex/VertexData.h"
#include "math/Color.h"
#include "support/RecordingGraphicsDevice.h"
#include "ui/canvas/CanvasVertexOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// A source mesh of the channels of the mask, formats from the defaults unless
// given; one stream.
struct SourceMesh
{
    MeshSharedData data{MemoryCategory(14)};

    // Takes the formats given over the defaults, lays the vertices out, then fills the position
    // channel. The other channels of the mask are left to the test, which writes them through Set.
    SourceMesh(uint32_t count, uint32_t mask, const std::map<int, uint16_t>& formats = {})
    {
        uint16_t words[kVertexChannelCount];
        std::memcpy(words, DefaultChannelFormats, sizeof(words));
        for (const auto& [channel, word] : formats)
            words[channel] = word;
        // The whole mask goes to the first stream, and the other three stay empty.
        const uint32_t streams[4] = {mask, 0, 0, 0};
        data.vertexData.ChangeLayout(count, mask, 0, streams, words);
        for (uint32_t v = 0; v < count; ++v)
        {
            // A position encodes its vertex index, so a test can tell which source vertex an
            // output came from: vertex 3 sits at (3, 6, 0).
            const float p[3] = {float(v), float(2 * v), 0.0f};
            Set(0, v, p);
        }
    }
    template <class T> void Set(int channel, uint32_t vertex, const T& value)
    {
        // A null pointer for the channel makes the write a silent no-op.
        const VertexData::StridedPointer p = data.vertexData.GetChannelPointer(channel, vertex);
        if (p.pointer)
            std::memcpy(p.pointer, &value, sizeof(T));
    }
    void SetIndices(const std::vector<uint16_t>& indices)
    {
        // The index data is sized in bytes, two for each 16-bit index, so the six indices of a
        // quad take 12 bytes.
        data.indexData.ResizeUninitialized(uint32_t(indices.size() * 2));
        std::memcpy(data.indexData.data(), indices.data(), indices.size() * 2);
    }
};

Matrix4x4 Identity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

// Builds an enabled range with an identity matrix and a white colour unless one is given. It keeps
// a pointer into the mesh, so the mesh has to outlive the range. baseVertex is the output vertex
// at which the sub-batch starts, and written indices are counted from there.
CanvasVertexRange Range(SourceMesh& mesh, uint32_t firstVertex, uint32_t vertexCount, uint32_t indexCount,
                        uint32_t baseVertex, Vector4 color = Vector4(1, 1, 1, 1))
{
    CanvasVertexRange r{};
    r.meshData = &mesh.data;
    r.firstVertex = firstVertex;
    r.vertexCount = vertexCount;
    r.firstIndexByte = 0;
    r.indexCount = indexCount;
    r.matrix = Identity();
    r.color = color;
    r.baseVertex = baseVertex;
    r.enabled = 1;
    return r;
}

// Returns the first converted vertex, so the range needs a vertexCount of at least 1. The result
// of the conversion is dropped; tests that check it call CanvasConvertVertices themselves.
UiMeshVertex ConvertOne(const CanvasVertexRange& range, bool linear = false, bool swap = false)
{
    std::vector<UiMeshVertex> out(range.vertexCount);
    CanvasConvertVertices(range, out.data(), 0, linear, swap);
    return out[0];
}

// The expected rounding: clamp to 0..1, scale, add a half and truncate. 0.5 gives 127.5 + 0.5 =
// 128, and 0.25 gives 64.25, which truncates to 64. The clamp comes first because converting a
// float outside the range of uint8_t is undefined.
uint8_t Byte(float v)
{
    return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}
} // namespace

TEST(CanvasVertexOutputTest, IndicesAreRebasedToTheirSubBatchAndDisabledRangesAreSkipped)
{
    SourceMesh mesh(4, 1);
    mesh.SetIndices({0, 1, 2, 2, 3, 0});
    CanvasBuildResult result;
    result.vertexRanges.PushBack(Range(mesh, 0, 4, 6, 0));
    CanvasVertexRange off = Range(mesh, 0, 4, 6, 0);
    // The disabled range sits between enabled ones, so any room it took in the output would shift
    // the ranges after it.
    off.enabled = 0;
    result.vertexRanges.PushBack(off);
    result.vertexRanges.PushBack(Range(mesh, 0, 4, 6, 0));
    // A range of a second sub-batch starting at vertex 8 counts from its own start.
    result.vertexRanges.PushBack(Range(mesh, 0, 4, 6, 8));
    // Room for the three enabled ranges alone: 3 * 4 vertices and 3 * 6 indices.
    std::vector<UiMeshVertex> vertices(12);
    std::vector<uint16_t> indices(18);
    CanvasWriteRanges(result, vertices.data(), indices.data(), false, false, nullptr);
    // The second enabled range is written from vertex 4 on with base 0, so its index 2 becomes 4 +
    // 2 = 6.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}));
    // The third one is written from vertex 8 on, but its base is 8 too, so the offset is 8 - 8 = 0
    // and the source indices come out unchanged.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 12, indices.end()), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    // Output vertex 5 is vertex 1 of the second enabled range (x = 1), and 9 is vertex 1 of the
    // third (y = 2).
    EXPECT_EQ(vertices[5].position.x, 1.0f);
    EXPECT_EQ(vertices[9].position.y, 2.0f);
}

TEST(CanvasVertexOutputTest, AMeshWithPositionsAloneGetsTheDefaults)
{
    SourceMesh mesh(1, 1);
    const UiMeshVertex v = ConvertOne(Range(mesh, 0, 1, 0, 0, Vector4(0.5f, 1.0f, 0.0f, 0.25f)));
    EXPECT_EQ(v.normal.x, 0.0f);
    EXPECT_EQ(v.normal.y, 0.0f);
    EXPECT_EQ(v.normal.z, -1.0f);
    // Without a colour channel the source counts as white, so the range's colour comes through
    // alone: 0.5 rounds to 128 and 0.25 to 64.
    EXPECT_EQ(v.color, PackedColor(128, 255, 0, 64));
    EXPECT_EQ(v.uv0.x, 0.0f);
    EXPECT_EQ(v.uv1.y, 0.0f);
    const float tangent[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.tangent[i], tangent[i]) << i;
}

TEST(CanvasVertexOutputTest, TheMatrixMovesPositionsAndTurnsUnitNormals)
{
    // Bit n of the mask stands for channel n, so 0x80 is channel 7, the tangent written below.
    SourceMesh mesh(1, 1 | 2 | 0x80);
    mesh.Set(0, 0, Vector3(1, 2, 3));
    mesh.Set(1, 0, Vector3(0, 0, 1));
    const float t[4] = {1, 0, 0, 1};
    mesh.Set(7, 0, t);
    struct Case
    {
        const char* what;
        Matrix4x4 matrix;
        Vector3 position;
        Vector3 normal;
    };
    Matrix4x4 scaled;
    scaled.SetScale(Vector3(2, 2, 2));
    // Row 0, column 3 is the x translation: x = 1 * 2 + 10 = 12, while y and z are just doubled.
    scaled.Get(0, 3) = 10.0f;
    Matrix4x4 zero;
    // A zero scale turns the normal and the tangent into vectors of length zero, which must not be
    // normalised by dividing by that length.
    zero.SetScale(Vector3(0, 0, 0));
    const Case cases[] = {
        {"scale 2 and a move", scaled, Vector3(12, 4, 6), Vector3(0, 0, 1)},
        {"zero scale divides by nothing", zero, Vector3(0, 0, 0), Vector3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        CanvasVertexRange range = Range(mesh, 0, 1, 0, 0);
        range.matrix = c.matrix;
        const UiMeshVertex v = ConvertOne(range);
        EXPECT_EQ(v.position.x, c.position.x) << c.what;
        EXPECT_EQ(v.position.y, c.position.y) << c.what;
        EXPECT_EQ(v.position.z, c.position.z) << c.what;
        // The doubled normal has to come back at unit length, 1 and not 2.
        EXPECT_FLOAT_EQ(v.normal.z, c.normal.z) << c.what;
        EXPECT_FALSE(std::isnan(v.tangent[0])) << c.what;
        // The tangent's fourth component passes through the matrix unchanged. The source holds 1
        // where the default is -1, so this also shows that the channel was read.
        EXPECT_EQ(v.tangent[3], 1.0f) << c.what;
    }
}

TEST(CanvasVertexOutputTest, FloatColoursAreClampedAndLinearSpaceConvertsOnlyTheColourBytes)
{
    // Channel 2 is overridden to four floats here; the second mesh keeps the default format, four
    // bytes.
    SourceMesh floats(1, 1 | 4, {{2, MakeChannelFormat(0, 4)}});
    const float f[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    floats.Set(2, 0, f);
    EXPECT_EQ(ConvertOne(Range(floats, 0, 1, 0, 0)).color, PackedColor(255, 0, 128, 255));

    SourceMesh bytes(1, 1 | 4);
    bytes.Set(2, 0, PackedColor(128, 255, 0, 128));
    // 0 and 255 are the same in both colour spaces, so the red value 128 is what shows the
    // conversion. Alpha is 128 as well and has to stay 128.
    const uint8_t linearHalf = Byte(SrgbToLinear(128.0f / 255.0f));
    EXPECT_EQ(ConvertOne(Range(bytes, 0, 1, 0, 0), true).color, PackedColor(linearHalf, 255, 0, 128));
    EXPECT_EQ(ConvertOne(Range(bytes, 0, 1, 0, 0), false).color, PackedColor(128, 255, 0, 128));
}

TEST(CanvasVertexOutputTest, TheFourKernelsAgreeWithTheScalarRule)
{
    const PackedColor sources[] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {10, 128, 200, 77}, {250, 3, 64, 255}};
    // Red and blue differ in this colour, otherwise swapping them would leave no trace.
    const Vector4 color(0.25f, 0.5f, 1.0f, 0.75f);
    SourceMesh mesh(4, 1 | 4);
    for (uint32_t i = 0; i < 4; ++i)
        mesh.Set(2, i, sources[i]);
    // The two flags together select the four kernels.
    for (bool linear : {false, true})
        for (bool swap : {false, true})
        {
            std::vector<UiMeshVertex> out(4);
            CanvasConvertVertices(Range(mesh, 0, 4, 0, 0, color), out.data(), 0, linear, swap);
            for (uint32_t i = 0; i < 4; ++i)
            {
                const PackedColor& s = sources[i];
                // Applied to red, green and blue; alpha is scaled without conversion in all four
                // kernels.
                auto value = [&](uint8_t b) { return linear ? SrgbToLinear(b / 255.0f) : b / 255.0f; };
                // The swap exchanges the red and blue of the range's colour, not those of the
                // source. For the third source without linear conversion, blue 200 stays 200 with
                // factor 1, and becomes 50 with factor 0.25 when swapped.
                const float red = swap ? color.z : color.x;
                const float blue = swap ? color.x : color.z;
                const PackedColor expected(Byte(value(s.r) * red), Byte(value(s.g) * color.y),
                                           Byte(value(s.b) * blue), Byte(s.a / 255.0f * color.w));
                EXPECT_EQ(out[i].color, expected) << "linear " << linear << " swap " << swap << " vertex " << i;
            }
        }
}

TEST(CanvasVertexOutputTest, AChannelOfAnotherFormatOrSizeIsReadAsAbsent)
{
    struct Case
    {
        const char* what;
        uint32_t mask;
        std::map<int, uint16_t> formats;
    };
    // Each case spoils one channel by its format or its component count, given to
    // MakeChannelFormat in that order.
    const Case cases[] = {
        {"half-float colour", 1 | 4, {{2, MakeChannelFormat(1, 4)}}},
        {"two-component position", 1, {{0, MakeChannelFormat(0, 2)}}},
        {"one-component UV", 1 | 8, {{3, MakeChannelFormat(0, 1)}}},
        {"byte normal", 1 | 2, {{1, MakeChannelFormat(2, 4)}}},
    };
    for (const Case& c : cases)
    {
        SourceMesh mesh(2, c.mask, c.formats);
        std::vector<UiMeshVertex> out(2);
        // The answer false reports the unusable channel, yet the vertices are still written, with
        // defaults in its place.
        EXPECT_FALSE(CanvasConvertVertices(Range(mesh, 0, 2, 0, 0), out.data(), 0, false, false)) << c.what;
        EXPECT_EQ(out[1].color, PackedColor(255, 255, 255, 255)) << c.what;
        EXPECT_EQ(out[1].normal.z, -1.0f) << c.what;
        EXPECT_EQ(out[1].uv0.x, 0.0f) << c.what;
    }
    // A section past the mesh's vertices writes zeros, not what lies beyond.
    SourceMesh small(2, 1);
    std::vector<UiMeshVertex> out(4);
    // Four vertices are asked of a mesh that has two, so vertices 2 and 3 have no source.
    EXPECT_FALSE(CanvasConvertVertices(Range(small, 0, 4, 0, 0), out.data(), 0, false, false));
    EXPECT_EQ(out[3].position.x, 0.0f);
}

TEST(CanvasVertexOutputTest, BuffersGrowInPlaceAndAreReplacedWhileDrawsHoldThem)
{
    RecordingGraphicsDevice device;
    CanvasBatchState state;
    CanvasEnsureBuffers(device, state, 4, 6);
    ASSERT_NE(state.vertexHolder, nullptr);
    ASSERT_NE(state.indexHolder, nullptr);
    EXPECT_EQ(state.vertexStride, 60);
    // 4 vertices * 60 bytes; below, 6 indices * 2 bytes.
    EXPECT_EQ(state.vertexHolder->buffer->size, 240);
    EXPECT_EQ(state.indexHolder->buffer->size, 12);
    DeviceBuffer* first = state.vertexHolder->buffer;

    // Clears the calls of the first creation, so the count below covers the second request alone.
    device.ClearCalls();
    CanvasEnsureBuffers(device, state, 2, 3);
    EXPECT_EQ(state.vertexHolder->buffer, first) << "large enough: kept";
    EXPECT_EQ(device.Count("UpdateBuffer"), 0u);

    CanvasEnsureBuffers(device, state, 8, 6);
    EXPECT_EQ(state.vertexHolder->buffer, first) << "grown in place";
    // The same DeviceBuffer object now has room for 8 * 60 bytes.
    EXPECT_EQ(first->size, 480);

    // A draw of an earlier frame holds the vertex buffer: it gets a new one.
    DrawExtraBuffer* held = state.vertexHolder;
    // The extra reference plays the part of the earlier draw. The next request asks for the sizes
    // already there, so nothing but this reference can cause a replacement.
    RetainDrawExtraBuffer(held);
    CanvasEnsureBuffers(device, state, 8, 6);
    EXPECT_NE(state.vertexHolder, held);
    EXPECT_NE(state.vertexHolder->buffer, first);
    // The state has given up its own reference, and the one taken above is left.
    EXPECT_EQ(held->refCount.load(), 1);
    EXPECT_EQ(held->buffer->size, 480) << "the held buffer is not written";
    // Gives up the last reference, so held must not be read after this; the size check has to come
    // first.
    ReleaseDrawExtraBuffer(held);
    ClearCanvasBatchState(state);
    EXPECT_EQ(state.vertexHolder, nullptr);
}
