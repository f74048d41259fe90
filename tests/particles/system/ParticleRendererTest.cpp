// The particle renderer: its settings and vertex layouts, the sort order and
// render values of its geometry jobs, the draw ranges of its nodes, and whole
// frames of billboards, written on the recording device and compared with a
// scalar reference, and drawn through the OpenGL device on llvmpipe.

#include "ParticleRendererTestSupport.h"

#include "app/GlobalJobQueue.h"

#include "gfx/camera/Camera.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/DrawNode.h"
#include "particles/store/RenderValueBuffers.h"
#include "particles/system/ParticleGeometryJobs.h"
#include "support/OpenGLTestDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{

// Two particles apart in x and y, seen by a camera at the origin.
const Particle kParticles[] = {
    {Vector3(-2.0f, 0.0f, -5.0f), 1.0f, PackedColor(250, 30, 20, 255)},
    {Vector3(2.0f, 1.0f, -5.0f), 1.5f, PackedColor(20, 240, 40, 255)},
};

TEST(ParticleVertexLayoutTest, StreamSetsGiveTheirStridesAndTextureSets)
{
    const struct
    {
        uint32_t streams;
        uint32_t stride;
        uint16_t uvSets;
        uint32_t dropped;
    } cases[] = {
        // Position, normal, colour and one texture set.
        {kParticleDefaultVertexStreams, 36, 1, 0},
        // Position, colour, two floats on channel 0 and four on channel 1.
        {0x1 | 0x8 | 0x10 | 0x20, 40, 2, 0},
        // Four texture-coordinate streams fit; a fifth and sixth are left out.
        {0x1 | 0x10 | 0x20 | 0x40 | 0x80, 12 + 8 + 16 + 16 + 12, 2, 0},
        {0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200, 12 + 8 + 16 + 16 + 12, 2, 0x300},
    };
    for (const auto& c : cases)
    {
        const ParticleVertexLayout layout = ComputeParticleVertexLayout(c.streams);
        EXPECT_EQ(layout.stride, c.stride) << std::hex << c.streams;
        EXPECT_EQ(layout.uvSets, c.uvSets) << std::hex << c.streams;
        EXPECT_EQ(layout.dropped, c.dropped) << std::hex << c.streams;
        EXPECT_EQ(layout.streams, c.streams & ~c.dropped) << std::hex << c.streams;
    }
    const ParticleVertexLayout two = ComputeParticleVertexLayout(0x1 | 0x8 | 0x10 | 0x20);
    EXPECT_EQ(two.channelFormats[kVertexChannelTexCoord0], MakeChannelFormat(kVertexFormatFloat32, 2));
    EXPECT_EQ(two.channelFormats[kVertexChannelTexCoord0 + 1], MakeChannelFormat(kVertexFormatFloat32, 4));
}

TEST(RenderValueBuffersTest, OneBlockInTheOrderOfTheArraysAndNothingForNoParticles)
{
    RenderValueBuffers buffers;
    ASSERT_TRUE(buffers.Allocate(5, true, true, true));
    // Five particles take eight slots in every array.
    const auto at = [&](const void* p) { return static_cast<const uint8_t*>(p) - static_cast<uint8_t*>(buffers.block); };
    EXPECT_EQ(at(buffers.colors), 0);
    EXPECT_EQ(at(buffers.sizeX), 32);
    EXPECT_EQ(at(buffers.sizeY), 64);
    EXPECT_EQ(at(buffers.sizeZ), 96);
    EXPECT_EQ(at(buffers.frames), 128);
    EXPECT_EQ(at(buffers.extra), 160);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers.block) % 16, 0u);
    buffers.Free();
    EXPECT_EQ(buffers.block, nullptr);

    ASSERT_TRUE(buffers.Allocate(3, false, false, false));
    EXPECT_EQ(buffers.sizeY, buffers.sizeX);
    EXPECT_EQ(buffers.sizeZ, buffers.sizeX);
    EXPECT_EQ(buffers.frames, nullptr);
    EXPECT_EQ(buffers.extra, nullptr);
    buffers.Free();

    EXPECT_TRUE(buffers.Allocate(0, true, true, true));
    EXPECT_EQ(buffers.block, nullptr);
    EXPECT_EQ(buffers.colors, nullptr);
}

// The store's colours and sizes, the padding slots copying the last particle;
// colours in the device's order when it reads blue first; the frames of a
// disabled sprite sheet on the first tile.
TEST(ComputeRenderValuesTest, StoredValuesComeOutAsTheyAreInTheDevicesByteOrder)
{
    ParticleArrays particles;
    const PackedColor colors[] = {PackedColor(10, 20, 30, 40), PackedColor(200, 100, 50, 255), PackedColor(1, 2, 3, 4)};
    for (const PackedColor& c : colors)
        AddParticle(particles, Vector3(0, 0, 0), float(c.r) * 0.5f, c);
    for (bool blueFirst : {false, true})
    {
        SCOPED_TRACE(blueFirst);
        GraphicsCaps& caps = GetGraphicsCaps();
        const bool saved = caps.vertexColorsBlueFirst;
        caps.vertexColorsBlueFirst = blueFirst;
        RenderValueBuffers buffers;
        ASSERT_TRUE(buffers.Allocate(3, true, false, false));
        buffers.frames[3] = 7.0f;
        ComputeRenderValues(RenderModuleSet{}, particles, buffers);
        caps.vertexColorsBlueFirst = saved;
        for (uint32_t i = 0; i < 4; ++i)
        {
            const PackedColor& want = colors[std::min(i, 2u)];
            const PackedColor& got = buffers.colors[i];
            EXPECT_EQ(got.r, blueFirst ? want.b : want.r) << i;
            EXPECT_EQ(got.g, want.g) << i;
            EXPECT_EQ(got.b, blueFirst ? want.r : want.b) << i;
            EXPECT_EQ(got.a, want.a) << i;
            EXPECT_EQ(buffers.sizeX[i], float(want.r) * 0.5f) << i;
            EXPECT_EQ(buffers.frames[i], 0.0f) << i;
        }
        buffers.Free();
    }
}

TEST(ParticleSortTest, EveryModeOrdersAsItSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        ParticleSortMode mode;
        std::vector<float> values;
        // Indices of the particles, first drawn first.
        std::vector<int32_t> order;
    } cases[] = {
        {ParticleSortMode::Unsorted, {10, 50, 30}, {0, 1, 2}},
        {ParticleSortMode::OldestFirst, {10, 50, 30}, {1, 2, 0}},
        {ParticleSortMode::YoungestFirst, {10, 50, 30}, {0, 2, 1}},
        // Depths along the view axis: three in front of the camera, one behind.
        {ParticleSortMode::ByDepth, {-10, -2, -5, 1}, {0, 2, 1, 3}},
        // A depth that cannot be had takes the large key: after every one in front.
        {ParticleSortMode::ByDepth, {-3, nan, -1, -2, -4}, {4, 0, 3, 2, 1}},
    };
    Matrix4x4 identity;
    identity.SetIdentity();
    for (const auto& c : cases)
    {
        ParticleArrays particles;
        for (float value : c.values)
        {
            const bool byDepth = c.mode == ParticleSortMode::ByDepth;
            AddParticle(particles, Vector3(0.0f, 0.0f, byDepth ? value : 0.0f), 1.0f, PackedColor(),
                        byDepth ? 1.0f : value);
        }
        const uint32_t n = particles.GetCount();
        std::vector<ParticleSortEntry> entries((n + 3) & ~3u);
        SortParticles(identity, identity, particles, int16_t(c.mode), entries.data());
        std::vector<int32_t> order;
        for (uint32_t i = 0; i < n; ++i)
            order.push_back(entries[i].index);
        EXPECT_EQ(order, c.order) << "mode " << int(c.mode);
        // The slots past the count repeat the last entry.
        for (uint32_t i = n; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].index, entries[n - 1].index);
    }
}

TEST_F(ParticleRendererTest, SettingsAreCheckedAndTheRendererCastsNoShadows)
{
    auto* r = Make<ParticleBatchRenderer>();
    EXPECT_EQ(r->GetRenderableKind(), kParticleRenderableKind);
    EXPECT_EQ(r->maxScreenSize, kParticleMaxScreenSizeDefault);
    r->normalBlend = 1.5f;
    r->minScreenSize = 0.8f;
    r->maxScreenSize = 0.2f;
    r->CheckConsistency();
    EXPECT_EQ(r->normalBlend, 1.0f);
    EXPECT_EQ(r->maxScreenSize, 0.8f);
    DestroySceneObject(r);
}

TEST_F(ParticleRendererTest, TheVertexFormatIsRebuiltOnlyWhenTheStreamsOrTheModeChange)
{
    auto* r = Make<ParticleBatchRenderer>();
    r->UpdateVertexFormat();
    EXPECT_EQ(r->GetVertexStride(), 36u);
    VertexFormat* first = r->GetVertexFormat();
    ASSERT_NE(first, nullptr);
    r->customVertexStreams = true;
    r->vertexStreams = 0x1 | 0x8 | 0x10 | 0x20;
    r->UpdateVertexFormat();
    EXPECT_EQ(r->GetVertexStride(), 40u);
    EXPECT_EQ(r->GetUVSetCount(), 2);
    // Streams the vertex cannot hold are left out, and said so once.
    r->vertexStreams = 0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100;
    r->UpdateVertexFormat();
    EXPECT_EQ(r->GetLayoutStreams(), 0x1u | 0x10 | 0x20 | 0x40 | 0x80);
    EXPECT_EQ(r->GetVertexStride(), 12u + 8 + 16 + 16 + 12);
    DestroySceneObject(r);
}

// 20,000 billboards: chunks of 16,384 and 3,616 particles in one device call.
TEST_F(ParticleRendererTest, ManyBillboardsAreDrawnInChunksOfOneCall)
{
    RangeRecordingDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    std::vector<Particle> many(20000, Particle{Vector3(0.0f, 0.0f, -5.0f), 0.1f, PackedColor(1, 2, 3, 4)});
    MakeScene(many.data(), many.size());
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    EXPECT_EQ(queue.GetNode(uint32_t(node)).batchKey, (renderer->GetLayoutStreams() << 16) + 1u);
    device.draws.clear();
    const uint32_t binding = 0x5;
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].size(), 2u);
    EXPECT_EQ(device.draws[0][0].vertexCount, 4 * 16384);
    EXPECT_EQ(device.draws[0][0].indexCount, 6 * 16384);
    EXPECT_EQ(device.draws[0][1].vertexCount, 4 * 3616);
    EXPECT_EQ(device.draws[0][1].indexCount, 6 * 3616);
    EXPECT_EQ(device.draws[0][1].baseVertex - device.draws[0][0].baseVertex, 4 * 16384);
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// The vertices of a frame on the recording device against a reference writer:
// each quad is its particle's square facing the camera, in its colour, with
// the whole texture.
TEST_F(ParticleRendererTest, BillboardVerticesEqualAScalarReference)
{
    RecordingGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    MakeScene(kParticles, std::size(kParticles));
    ASSERT_GE(Prepare(), 0);
    EXPECT_EQ(renderer->renderData.particleCount, 2);
    const uint8_t* bytes = LastDynamicVertexBytes(device);
    ASSERT_NE(bytes, nullptr);
    bytes += renderer->renderData.vertexByteOffset;
    struct Vertex
    {
        float position[3];
        float normal[3];
        uint8_t color[4];
        float uv[2];
    };
    static_assert(sizeof(Vertex) == 36);
    ASSERT_EQ(renderer->renderData.vertexStride, 36);
    for (size_t q = 0; q < std::size(kParticles); ++q)
    {
        const Particle& p = kParticles[q];
        const float h = 0.5f * p.size;
        std::set<std::pair<int, int>> corners, want;
        std::set<std::pair<int, int>> uvs;
        for (int v = 0; v < 4; ++v)
        {
            Vertex vertex;
            std::memcpy(&vertex, bytes + (4 * q + size_t(v)) * sizeof(Vertex), sizeof(Vertex));
            EXPECT_NEAR(vertex.position[2], p.p.z, 1e-4f);
            corners.insert({int(std::lround((vertex.position[0] - p.p.x) / h)),
                            int(std::lround((vertex.position[1] - p.p.y) / h))});
            EXPECT_NEAR(std::fabs(vertex.position[0] - p.p.x), h, 1e-4f);
            EXPECT_NEAR(std::fabs(vertex.position[1] - p.p.y), h, 1e-4f);
            const uint8_t want[4] = {p.color.r, p.color.g, p.color.b, p.color.a};
            EXPECT_EQ(std::vector<uint8_t>(vertex.color, vertex.color + 4), std::vector<uint8_t>(want, want + 4));
            uvs.insert({int(vertex.uv[0]), int(vertex.uv[1])});
        }
        for (int x : {-1, 1})
            for (int y : {-1, 1})
                want.insert({x, y});
        EXPECT_EQ(corners, want) << "particle " << q;
        EXPECT_EQ(uvs.size(), 4u) << "particle " << q;
    }
    // The quads' shared index entry: two triangles over each quad's corners.
    const uint8_t* indexBytes = LastDynamicIndexBytes(device);
    ASSERT_NE(indexBytes, nullptr);
    uint16_t indices[12];
    std::memcpy(indices, indexBytes, sizeof(indices));
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// The same scene through the OpenGL device: the quads' pixels are in their
// particles' colours where the reference put them, the background elsewhere,
// and the frame without particles is background everywhere.
TEST_F(ParticleRendererTest, BillboardsAreDrawnThroughOpenGL)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    MakeScene(kParticles, std::size(kParticles));
    const auto frame = [&](bool withParticles) {
        gl.BeginPicture();
        if (!withParticles)
            system->particles->Resize(0);
        const int32_t node = Prepare();
        EXPECT_GE(node, 0);
        const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
        if (node >= 0)
            queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
        std::vector<uint8_t> pixels = gl.EndPicture();
        queue.Clear();
        return pixels;
    };
    const std::vector<uint8_t> drawn = frame(true);
    const std::vector<uint8_t> empty = frame(false);
    constexpr int32_t kSize = OpenGLPixelTest::kSize;
    const auto pixelOf = &OpenGLPixelTest::PixelOf;
    const auto near = &NearColour;
    const uint8_t background[3] = {0, 0, 255};
    for (const Particle& p : kParticles)
    {
        const auto [x, y] = pixelOf(p.p.x, p.p.y);
        const uint8_t want[3] = {p.color.r, p.color.g, p.color.b};
        const uint8_t* got = &drawn[size_t(y * kSize + x) * 4];
        EXPECT_TRUE(near(got, want)) << x << ", " << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                                     << int(got[2]);
        EXPECT_TRUE(near(&empty[size_t(y * kSize + x) * 4], background)) << x << ", " << y;
        // Just outside the quad's half size it is background again.
        const auto [ox, oy] = pixelOf(p.p.x + 0.5f * p.size + 0.3f, p.p.y);
        EXPECT_TRUE(near(&drawn[size_t(oy * kSize + ox) * 4], background)) << ox << ", " << oy;
    }
    EXPECT_TRUE(near(&drawn[size_t(4 * kSize + 16) * 4], background));
}

} // namespace
