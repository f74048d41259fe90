// Trails: the ribbons the trail job writes from the store's trail rings, their
// draw ahead of the particles, and their pixels through OpenGL.

#include "ParticleRendererTestSupport.h"

#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

class ParticleTrailTest : public ParticleRendererTest
{
protected:
    // Particle 0 at (0, 0, -5) with two recorded points behind it along -x
    // (the newest at (-1, 0, -5)); particle 1 without points.
    void MakeTrailScene(ParticleRenderMode mode)
    {
        const Particle particles[] = {{Vector3(0, 0, -5), 1.0f, PackedColor(200, 100, 0, 255)},
                                      {Vector3(3, 0, -5), 1.0f, PackedColor(0, 255, 0, 255)}};
        MakeScene(particles, 2);
        renderer->renderMode = int16_t(mode);
        ParticleArrays& store = *system->particles;
        store.EnableTrail();
        TrailPointStorage& rings = store.trailPoints;
        const int32_t ring = rings.pointsPerParticle;
        rings.points.data()[0] = TrailPoint{-2, 0, -5, 0};
        rings.points.data()[1] = TrailPoint{-1, 0, -5, 1};
        rings.head[0] = 1;
        rings.count[0] = 2;
        rings.count[1] = 0;
        ASSERT_GE(ring, 2);
        system->trail->enabled = true;
        system->trail->vertexCount = 2 * 2 + 4;
    }
    // The draw of the node's items: the trails' (subset 1) and the particles'.
    void Draw(int32_t node, std::initializer_list<uint32_t> subsets, uint32_t binding)
    {
        std::vector<BatchItem> items;
        for (uint32_t subset : subsets)
            items.push_back({uint32_t(node), subset});
        queue.GetNode(uint32_t(node))
            .batchCallback(queue.nodes.data(), BatchDrawRequest{items.data(), int32_t(items.size()), false, nullptr},
                           &binding);
    }
};

} // namespace

// The ribbon of three points (the particle, then its points newest first),
// half its width either side, u along it, v across, ends written twice.
TEST_F(ParticleTrailTest, TheTrailJobWritesOneJoinedRibbonPerParticleWithPoints)
{
    RangeRecordingDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    MakeTrailScene(ParticleRenderMode::None);
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    const ParticleRenderData& data = renderer->renderData;
    ASSERT_EQ(data.trailVertexCount, 8);
    const uint8_t* bytes = LastDynamicVertexBytes(device);
    ASSERT_NE(bytes, nullptr);
    std::vector<TrailVertex> v(8);
    std::memcpy(v.data(), bytes + data.trailVertexOffset, 8 * sizeof(TrailVertex));
    const float x[8] = {0, 0, 0, -1, -1, -2, -2, -2};
    const float y[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f};
    const float u[8] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR(v[size_t(k)].x, x[k], 1e-5f);
        EXPECT_NEAR(v[size_t(k)].y, y[k], 1e-5f);
        EXPECT_NEAR(v[size_t(k)].z, -5.0f, 1e-5f);
        EXPECT_NEAR(v[size_t(k)].u, u[k], 1e-5f);
        EXPECT_EQ(v[size_t(k)].v, y[k] < 0 ? 1.0f : 0.0f);
        // White gradients keep the particle's colour: (c + 1) x 255 / 256.
        EXPECT_EQ(v[size_t(k)].color, PackedColor(200, 100, 0, 255));
    }
    // The jobs are done and hold nothing of the store.
    EXPECT_EQ(system->particles->referenceCount.load(), 1);
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// Trails first in world space with 24-byte vertices and no indices, then the
// particles; mode None draws the trails alone.
TEST_F(ParticleTrailTest, TrailsAreDrawnFirstAndModeNoneDrawsOnlyThem)
{
    RangeRecordingDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    for (ParticleRenderMode mode : {ParticleRenderMode::Billboard, ParticleRenderMode::None})
    {
        SCOPED_TRACE(int(mode));
        MakeTrailScene(mode);
        const int32_t node = Prepare();
        ASSERT_GE(node, 0);
        device.draws.clear();
        device.worldKinds.clear();
        Draw(node, {0, 1}, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor));
        ASSERT_EQ(device.draws.size(), mode == ParticleRenderMode::None ? 1u : 2u);
        ASSERT_EQ(device.draws[0].size(), 1u);
        EXPECT_EQ(device.draws[0][0].vertexCount, 8);
        EXPECT_EQ(device.draws[0][0].indexCount, 0);
        EXPECT_EQ(device.draws[0][0].topology, kPrimitiveTriangleStrip);
        ASSERT_FALSE(device.worldKinds.empty());
        EXPECT_EQ(device.worldKinds[0], 0);
        if (mode == ParticleRenderMode::Billboard)
        {
            EXPECT_EQ(device.draws[1][0].vertexCount, 4 * 2);
        }
        queue.Clear();
    }
    // Without trail vertices the trail item draws nothing.
    system->trail->vertexCount = 0;
    const int32_t node = Prepare();
    device.draws.clear();
    Draw(node, {1}, 1u);
    EXPECT_TRUE(device.draws.empty());
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// The ribbon through OpenGL on llvmpipe: its pixels in the particle's colour
// between the points, the background beside it and where there is no trail.
TEST_F(ParticleTrailTest, TrailsAreDrawnThroughOpenGL)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    MakeTrailScene(ParticleRenderMode::None);
    gl.BeginPicture();
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    Draw(node, {1}, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor));
    const std::vector<uint8_t> pixels = gl.EndPicture();
    queue.Clear();
    const auto at = [&](float x, float y) { return OpenGLPixelTest::At(pixels, x, y); };
    const uint8_t trail[3] = {200, 100, 0}, background[3] = {0, 0, 255};
    for (float x : {-1.8f, -1.0f, -0.3f})
        EXPECT_TRUE(NearColour(at(x, 0.1f), trail)) << x;
    EXPECT_TRUE(NearColour(at(-1.0f, 1.2f), background));
    EXPECT_TRUE(NearColour(at(-1.0f, -1.2f), background));
    // Particle 1 has no points and mode None draws no quads.
    EXPECT_TRUE(NearColour(at(3.0f, 0.0f), background));
}

// A buffer that draws only its latest chunk gets the ribbons written at the
// draw, byte for byte what the trail job writes, and the node holds the store
// until it lets go.
TEST_F(ParticleTrailTest, ABufferOfTheLatestChunkGetsTheTrailsAtTheDraw)
{
    std::vector<uint8_t> written[2];
    for (int atDraw = 0; atDraw < 2; ++atDraw)
    {
        std::unique_ptr<RangeRecordingDevice> device =
            atDraw ? std::make_unique<LatestChunkDevice>() : std::make_unique<RangeRecordingDevice>();
        SetMainGraphicsDevice(device.get());
        SetThreadGraphicsDevice(device.get());
        MakeTrailScene(ParticleRenderMode::None);
        const int32_t node = Prepare();
        ASSERT_GE(node, 0);
        EXPECT_EQ(renderer->renderData.deferredTrail != nullptr, atDraw == 1);
        // The kept record holds the store beside the system (the node shares the record).
        EXPECT_EQ(system->particles->referenceCount.load(), atDraw ? 2 : 1);
        Draw(node, {1}, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor));
        ASSERT_EQ(device->draws.size(), 1u);
        EXPECT_EQ(device->draws[0][0].vertexCount, 8);
        const uint8_t* bytes = LastDynamicVertexBytes(*device) + renderer->renderData.trailVertexOffset;
        written[atDraw].assign(bytes, bytes + 8 * sizeof(TrailVertex));
        queue.Clear();
        Entity* entity = system->GetEntity();
        m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), entity));
        DestroyEntityWithComponents(entity);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }
    EXPECT_EQ(written[0], written[1]);
}
