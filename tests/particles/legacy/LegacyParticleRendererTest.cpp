// The older particles' renderer: its stored form, tile rectangles, the quads
// of its six modes, the vertices, draw nodes and bounds, and a frame drawn
// through the OpenGL device on llvmpipe.

#include "../system/ParticleRendererTestSupport.h"
#include "LegacyParticleTestSupport.h"

#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/view/CameraManager.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "support/LayoutTreeRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The first stored renderer: one tile count, no animation record.
class StoredVersion1LegacyRenderer : public Renderer
{
    GANNET_CLASS(StoredVersion1LegacyRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    StoredVersion1LegacyRenderer(MemoryCategory category, int32_t mode) : Renderer(category, mode) {}
    // Fields are written under the current renderer's names, apart from the single tile count,
    // which has its old name. The version number tells the reader to turn that count into a row of
    // tiles.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        pass.TransferScalar(cameraVelocityStretch, kLegacyRendererCameraVelocityStretchField, kFloatTypeName,
                            0);
        pass.TransferScalar(mode, kLegacyRendererModeField, kSInt32TypeName, 0);
        pass.TransferScalar(lengthStretch, kLegacyRendererLengthStretchField, kFloatTypeName, 0);
        pass.TransferScalar(velocityStretch, kLegacyRendererVelocityStretchField, kFloatTypeName, 0);
        pass.TransferScalar(maxScreenSize, kLegacyRendererMaxScreenSizeField, kFloatTypeName, 0);
        pass.TransferScalar(tiles, kLegacyRendererOldTilesField, kSInt32TypeName, 0);
    }
    // These defaults are the data the upgrade test looks for after reading: mode 3, a camera share
    // of 0.5 and a row of 3 tiles.
    float cameraVelocityStretch = 0.5f;
    int32_t mode = 3;
    float lengthStretch = 4.0f;
    float velocityStretch = 0.25f;
    float maxScreenSize = 0.75f;
    int32_t tiles = 3;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredVersion1LegacyRenderer)

LegacyParticle MakeParticle(Vector3 position, float size, PackedColor color = PackedColor(255, 255, 255, 255))
{
    LegacyParticle p{};
    p.position = position;
    p.size = size;
    // Energy equal to start energy means a particle at the very start of its life. Tests move it
    // along by lowering energy alone: 0.01 left of 1 is 99 percent of its life gone.
    p.energy = p.startEnergy = 1.0f;
    p.color = color;
    return p;
}

// Draw data of an identity view whose size clamp never binds.
LegacyParticleDrawData MakeDrawData(std::vector<LegacyParticle>& particles, int32_t mode)
{
    LegacyParticleDrawData data;
    data.emitterPose.SetIdentity();
    data.worldToView.SetIdentity();
    data.cameraRotation = Quaternion(0, 0, 0, 1);
    data.depthOffset = 1000.0f;
    data.lengthStretch = 1.0f;
    data.renderMode = mode;
    // The draw data borrows the vector's storage and copies nothing. Tests rely on this to change
    // a particle in place and build again, but the vector must outlive the data and must not
    // reallocate in between.
    data.particles = particles.data();
    data.particleCount = uint32_t(particles.size());
    return data;
}

// Builds a quad for each particle but returns just the first, so the data must hold at least one
// particle; an empty set would index past the end.
LegacyQuad QuadOf(const LegacyParticleDrawData& data)
{
    std::vector<LegacyQuad> quads(data.particleCount);
    BuildLegacyQuads(data, quads.data());
    return quads[0];
}

// Compares component by component, and the label names the corner or box that failed. A tolerance
// of zero asks for equal values.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Mirrors the renderer's vertex bytes, so the output can be read through named members. The
// assertion below catches a change in stride, but fields swapped within the same size would have
// to be changed here by hand.
struct Vertex
{
    Vector3 position, normal;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(Vertex) == kLegacyParticleVertexStride);

// Returns four vertices per drawn particle, in draw order: the particle drawn i-th starts at index
// 4 x i. In the sorted mode that is not its index in the input. The swap flag exchanges red and
// blue in the output.
std::vector<Vertex> VerticesOf(const LegacyParticleDrawData& data, bool swap = false)
{
    std::vector<Vertex> out(data.particleCount * 4);
    BuildLegacyParticleGeometry(data, reinterpret_cast<uint8_t*>(out.data()), swap);
    return out;
}

// Adds to the emitter fixture what drawing needs: shader property names, a fresh vertex format
// cache and a draw queue. The base set-up runs first and the base tear-down runs after the queue
// and the current camera are let go.
class LegacyRendererTest : public LegacyParticleTest
{
protected:
    void RegisterMoreClasses() override
    {
        // Type registration can outlast a single test, so the class is added just when its id is
        // not yet known.
        if (!FindTypeById(4101))
            RegisterClass<StoredVersion1LegacyRenderer>({4101, "StoredVersion1LegacyRenderer"});
    }
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // The cache is destroyed before it is created, so each test begins with an empty one
        // whatever ran before.
        VertexFormatCache::Destroy();
        VertexFormatCache::Create();
    }
    void TearDown() override
    {
        // Queued nodes hold their own particle copies, which clearing releases. This and dropping
        // the current camera come before the base tear-down, so neither the queue nor the camera
        // manager still refers to a test's objects afterwards.
        queue.Clear();
        GetCameraManager().SetCurrentCamera(nullptr);
        LegacyParticleTest::TearDown();
        VertexFormatCache::Destroy();
    }
    // An emitter that emits nothing by itself, with a renderer beside it.
    LegacyParticleRenderer* MakeRendererWithEmitter(LegacyParticleEmitter*& emitter)
    {
        emitter = MakeEmitter();
        // With emission off, the particles present are just those a test adds through EmitAt,
        // which keeps the counts exact.
        emitter->SetEmit(false);
        auto* renderer = Make<LegacyParticleRenderer>();
        // The renderer finds its particles through the emitter on the same entity, so the two must
        // be attached to one entity. A renderer alone draws nothing.
        emitter->GetEntity()->AddComponent(renderer);
        return renderer;
    }
    // A camera at the origin looking down -z, made current.
    Camera* MakeCurrentCamera()
    {
        Entity* entity = MakeEntity();
        auto* camera = Make<Camera>();
        entity->AddComponent(camera);
        Matrix4x4 identity;
        identity.SetIdentity();
        camera->SetWorldToViewMatrix(identity);
        GetCameraManager().SetCurrentCamera(camera);
        return camera;
    }
    static void EmitAt(LegacyParticleEmitter& emitter, Vector3 p, float size, PackedColor color)
    {
        // No velocity and an energy of 10 keep the particle where it was put, and alive through
        // the short steps used in these tests.
        emitter.EmitOne(p, Vector3(), size, 10.0f, color, 0.0f, 0.0f);
    }

    DrawNodeQueue queue;
};

} // namespace

// Three ways of reading are covered: plain binary in field order, the same class through its
// layout tree, and version 1 data through its layout tree. After the base part come eight
// four-byte values, 32 bytes in all, with the tile counts at 20 and 24 and the cycles at 28.
TEST_F(LegacyRendererTest, StoredFormReadsBackAndTheFirstVersionGivesItsTileCount)
{
    auto* source = Make<LegacyParticleRenderer>();
    source->Reset();
    source->cameraVelocityStretch = 0.5f;
    source->renderMode = 4;
    source->lengthStretch = 3.0f;
    source->velocityStretch = 0.25f;
    source->maxScreenSize = 0.125f;
    source->uvAnimation = UVAnimationSettings{5, 6, 2.5f};
    const auto base = WriteWith([&](BinaryWriter& w) { source->Renderer::Transfer(w); });
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    const size_t o = base.size();
    ASSERT_EQ(bytes.size(), o + 32);
    EXPECT_EQ(ReadAt<float>(bytes, o), 0.5f);
    EXPECT_EQ(ReadAt<int32_t>(bytes, o + 4), 4);
    EXPECT_EQ(ReadAt<float>(bytes, o + 16), 0.125f);
    EXPECT_EQ(ReadAt<int32_t>(bytes, o + 20), 5);
    EXPECT_EQ(ReadAt<float>(bytes, o + 28), 2.5f);

    auto* copy = Make<LegacyParticleRenderer>();
    ReadWith(bytes, [&](BinaryReader& r) { copy->TransferRead(r); });
    EXPECT_EQ(copy->renderMode, 4);
    EXPECT_EQ(copy->lengthStretch, 3.0f);
    EXPECT_EQ(copy->uvAnimation.yTiles, 6);
    EXPECT_EQ(copy->uvAnimation.cycles, 2.5f);
    auto* named = Make<LegacyParticleRenderer>();
    ReadThroughLayoutTree(*source, *named);
    EXPECT_EQ(named->uvAnimation.xTiles, 5);
    EXPECT_EQ(named->maxScreenSize, 0.125f);

    auto* old = Make<StoredVersion1LegacyRenderer>();
    auto* upgraded = Make<LegacyParticleRenderer>();
    // Reset gives the new object its defaults before old data is read, since a version 1 form does
    // not contain every field of the current one.
    upgraded->Reset();
    ReadThroughLayoutTree(*old, *upgraded);
    EXPECT_EQ(upgraded->uvAnimation.xTiles, 3);
    // The old count described one row, so 3 becomes 3 tiles across and 1 down.
    EXPECT_EQ(upgraded->uvAnimation.yTiles, 1);
    EXPECT_EQ(upgraded->renderMode, 3);
    EXPECT_EQ(upgraded->cameraVelocityStretch, 0.5f);

    // Out-of-range values are brought back by the check after loading.
    upgraded->maxScreenSize = std::nanf("");
    upgraded->uvAnimation = UVAnimationSettings{0, -3, -2.0f};
    upgraded->CheckConsistency();
    EXPECT_EQ(upgraded->maxScreenSize, 0.0f);
    EXPECT_EQ(upgraded->uvAnimation.xTiles, 1);
    EXPECT_EQ(upgraded->uvAnimation.yTiles, 1);
    EXPECT_EQ(upgraded->uvAnimation.cycles, 0.0f);
    // These objects were never attached to an entity, so the test destroys them itself.
    for (SceneObject* object : std::initializer_list<SceneObject*>{source, copy, named, old, upgraded})
        DestroyObjectWithChecks(object, true);
}

TEST_F(LegacyRendererTest, TwoByTwoTilesRunLeftToRightThenTopToBottomOverALife)
{
    auto* renderer = Make<LegacyParticleRenderer>();
    renderer->Reset();
    renderer->BuildUVRects();
    EXPECT_EQ(renderer->GetUVRects().size(), 0u); // one tile: the whole texture
    renderer->SetXTiles(2);
    renderer->SetYTiles(2);
    const DynamicArray<Rect>& rects = renderer->GetUVRects();
    ASSERT_EQ(rects.size(), 4u);
    // Each rectangle is left, bottom, width and height with v pointing up. The top row therefore
    // starts at v = 0.5, and the first tile in reading order is (0, 0.5).
    const Rect want[] = {
        {0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(rects[i], want[i]) << i;
    // A tile count below one is raised to one, and the setter rebuilds the rectangles: 1 across by
    // 2 down leaves 2.
    renderer->SetXTiles(0);
    EXPECT_EQ(renderer->uvAnimation.xTiles, 1);
    EXPECT_EQ(renderer->GetUVRects().size(), 2u);
    renderer->SetAnimationCycles(-1.0f);
    EXPECT_EQ(renderer->uvAnimation.cycles, 0.0f);

    // A newborn particle shows the first tile, one near its end the last.
    std::vector<LegacyParticle> particles = {MakeParticle(Vector3(0, 0, -5), 1),
                                             MakeParticle(Vector3(0, 0, -5), 1)};
    // With 0.01 of its energy left the particle's age is 0.99. Times 4 frames this is 3.96, which
    // picks frame 3, the bottom right tile. Its vertices begin at index 4.
    particles[1].energy = 0.01f;
    LegacyParticleDrawData data = MakeDrawData(particles, 0);
    // The rectangle pointer in the draw data is not const, though the table here is. The cast is
    // sound as long as the geometry code just reads through it.
    data.rects = const_cast<Rect*>(want);
    data.rectCount = 4;
    data.frameCount = 4;
    const std::vector<Vertex> v = VerticesOf(data);
    EXPECT_EQ(v[0].u, 0.0f); // V0: left, top
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[2].u, 0.5f); // V2: right, bottom
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[4].u, 0.5f);
    EXPECT_EQ(v[4].v, 0.5f);
    EXPECT_EQ(v[6].u, 1.0f);
    EXPECT_EQ(v[6].v, 0.0f);
    DestroyObjectWithChecks(renderer, true);
}

// A size of 2 around (1, 2) reaches one unit to each side, so x runs from 0 to 2 and y from 1 to
// 3. Corners go clockwise from the top left. Swapping exchanges 10 and 30 and leaves green and
// alpha in place.
TEST_F(LegacyRendererTest, VerticesCarryTheViewAxisTheColourAndTheCornersInOrder)
{
    std::vector<LegacyParticle> particles = {MakeParticle(Vector3(1, 2, -5), 2, PackedColor(10, 20, 30, 40))};
    LegacyParticleDrawData data = MakeDrawData(particles, 0);
    for (bool swap : {false, true})
    {
        const std::vector<Vertex> v = VerticesOf(data, swap);
        ExpectNear(v[0].position, Vector3(0, 3, -5), 1e-6f, "top left");
        ExpectNear(v[1].position, Vector3(2, 3, -5), 1e-6f, "top right");
        ExpectNear(v[2].position, Vector3(2, 1, -5), 1e-6f, "bottom right");
        ExpectNear(v[3].position, Vector3(0, 1, -5), 1e-6f, "bottom left");
        ExpectNear(v[3].normal, Vector3(0, 0, 1), 0.0f, "normal");
        EXPECT_EQ(v[1].color[0], swap ? 30 : 10);
        EXPECT_EQ(v[1].color[1], 20);
        EXPECT_EQ(v[1].color[2], swap ? 10 : 30);
        EXPECT_EQ(v[1].color[3], 40);
        EXPECT_EQ(v[3].u, 0.0f);
        EXPECT_EQ(v[3].v, 0.0f);
    }
}

TEST_F(LegacyRendererTest, AParticleMovingWithTheCameraShareIsAZeroLengthQuadAlongX)
{
    std::vector<LegacyParticle> particles = {MakeParticle(Vector3(0, 0, -5), 2)};
    particles[0].velocity = Vector3(1, 2, 0);
    LegacyParticleDrawData data = MakeDrawData(particles, kLegacyRenderStretched);
    data.cameraVelocity = Vector3(2, 4, 0);
    data.cameraVelocityStretch = 0.5f;
    const LegacyQuad q = QuadOf(data);
    ExpectNear(q.corners[0], Vector3(0, 1, -5), 1e-6f, "V0");
    ExpectNear(q.corners[1], Vector3(0, 1, -5), 1e-6f, "V1");
    ExpectNear(q.corners[2], Vector3(0, -1, -5), 1e-6f, "V2");
    ExpectNear(q.corners[3], Vector3(0, -1, -5), 1e-6f, "V3");

    // Without the camera share it stretches along its velocity, forward in
    // mode 1 and backward in mode 3.
    data.cameraVelocityStretch = 0.0f;
    // With speed 2, size 2 and a length stretch of 1 the length is 1 x 2 / 2 x 2 = 2. The backward
    // mode gives the same length with the opposite sign, and the height stays the particle's size.
    particles[0].velocity = Vector3(2, 0, 0);
    const LegacyQuad forward = QuadOf(data);
    EXPECT_NEAR(forward.corners[1].x - forward.corners[0].x, 2.0f, 1e-5f); // lengthStretch x size / |v| x |v|
    data.renderMode = kLegacyRenderStretchedBackward;
    const LegacyQuad backward = QuadOf(data);
    EXPECT_NEAR(backward.corners[1].x - backward.corners[0].x, -2.0f, 1e-5f);
    EXPECT_NEAR(std::abs(backward.corners[0].y - backward.corners[3].y), 2.0f, 1e-5f);
}

// The limit is a share of the view's height at the particle's depth. At depth 5 with a 60 degree
// field the view is 2 x 5 x tan 30 = 5.77 high, so a share of 0.1 allows 0.577 however large the
// particle is.
TEST_F(LegacyRendererTest, APerspectiveCameraDrawsNothingTallerThanTheScreenShare)
{
    std::vector<LegacyParticle> particles = {MakeParticle(Vector3(0, 0, -5), 50)};
    LegacyParticleDrawData data = MakeDrawData(particles, 0);
    Matrix4x4 identity;
    identity.SetIdentity();
    FillLegacyDrawCamera(data, identity, Quaternion(0, 0, 0, 1), Vector3(), false, 60.0f, 5.0f, 100.0f, 0.1f,
                         Quaternion(0, 0, 0, 1));
    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    for (float depth : {1.0f, 5.0f, 40.0f})
    {
        particles[0].position = Vector3(0, 0, -depth);
        const LegacyQuad q = QuadOf(data);
        const float height = q.corners[0].y - q.corners[3].y;
        const float viewHeight = 2.0f * depth * tanHalf;
        // The tolerance grows with depth because the expected height does too, which keeps the
        // relative error allowed about the same.
        EXPECT_NEAR(height, viewHeight * 0.1f, 1e-4f * depth) << depth;
    }
    // A small particle keeps its own size; an orthographic view clamps to a fixed share.
    particles[0].size = 0.05f;
    // The particle is still at depth 40 from the loop, where the limit is about 4.6, so 0.05 is
    // left as it is. The quad is centred on y = 0, so twice the top corner is its height.
    EXPECT_NEAR(QuadOf(data).corners[0].y * 2.0f, 0.05f, 1e-6f);
    FillLegacyDrawCamera(data, identity, Quaternion(0, 0, 0, 1), Vector3(), true, 60.0f, 5.0f, 100.0f, 0.1f,
                         Quaternion(0, 0, 0, 1));
    particles[0].size = 50.0f;
    // The orthographic limit does not depend on depth: twice the size of 5 passed above, times
    // 0.1, is 1.
    EXPECT_NEAR(QuadOf(data).corners[0].y * 2.0f, 1.0f, 1e-5f);
}

// An unrotated quad and one turned by a millionth of a radian should differ by about as little. A
// different corner order or axis between the two cases would move corners by a large part of the
// quad's size, far beyond the tolerance of 1e-4.
TEST_F(LegacyRendererTest, RotationZeroAndATinyRotationGiveNearlyTheSameQuadInEveryMode)
{
    for (int32_t mode = 0; mode <= 5; ++mode)
    {
        std::vector<LegacyParticle> particles = {MakeParticle(Vector3(1, 0.5f, -5), 1)};
        // The velocity is not zero, so the stretched modes have a real direction and do not take
        // the fallback axis.
        particles[0].velocity = Vector3(0.5f, 1, 0);
        LegacyParticleDrawData data = MakeDrawData(particles, mode);
        const LegacyQuad still = QuadOf(data);
        particles[0].rotation = 1.0e-6f;
        const LegacyQuad turned = QuadOf(data);
        for (int c = 0; c < 4; ++c)
            ExpectNear(still.corners[c], turned.corners[c], 1e-4f, ("mode " + std::to_string(mode)).c_str());
    }
}

// The red channel tags each particle with 1, 2 or 3, so the draw order can be read from the
// vertices. With the identity view the keys are -2, -9 and -5, and ascending order is 2, 3, 1.
// After the half turn they are 2, 9 and 5, which gives 1, 3, 2.
TEST_F(LegacyRendererTest, SortedModeDrawsByTheThirdColumnAndTheFlatModesUseTheirAxes)
{
    std::vector<LegacyParticle> particles = {MakeParticle(Vector3(0, 0, -2), 1, PackedColor(1, 0, 0, 255)),
                                             MakeParticle(Vector3(0, 0, -9), 1, PackedColor(2, 0, 0, 255)),
                                             MakeParticle(Vector3(0, 0, -5), 1, PackedColor(3, 0, 0, 255))};
    LegacyParticleDrawData data = MakeDrawData(particles, kLegacyRenderSortedBillboard);
    // Ascending keys: with the identity view the farthest first; with a view
    // turned half a circle about y the column is (0, 0, -1), the nearest first.
    Matrix4x4 turned;
    turned.SetTR(Vector3(), Quaternion(0, 1, 0, 0));
    for (int pass = 0; pass < 2; ++pass)
    {
        const std::vector<Vertex> v = VerticesOf(data);
        // One row for each view, matching the loop's pass number.
        const uint8_t want[2][3] = {{2, 3, 1}, {1, 3, 2}};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v[size_t(i) * 4].color[0], want[pass][i]) << pass << " " << i;
        // Takes effect on the second pass; the first uses the identity view from MakeDrawData.
        data.worldToView = turned;
    }

    // Mode 4 lies in the emitter's x-z plane; mode 5 stands on its up axis,
    // side-on to the camera's forward axis.
    data.worldToView.SetIdentity();
    data.renderMode = kLegacyRenderHorizontal;
    // The vector still holds three particles, but just the first is drawn from here on. Placed at
    // the origin, its corners are plain half-size offsets.
    data.particleCount = 1;
    particles[0].position = Vector3();
    LegacyQuad q = QuadOf(data);
    ExpectNear(q.corners[0], Vector3(-0.5f, 0, 0.5f), 1e-6f, "horizontal V0");
    ExpectNear(q.corners[2], Vector3(0.5f, 0, -0.5f), 1e-6f, "horizontal V2");
    data.renderMode = kLegacyRenderVertical;
    data.cameraRotation = Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)); // forward (1, 0, 0)
    q = QuadOf(data);
    ExpectNear(q.corners[0], Vector3(0, 0.5f, 0.5f), 1e-6f, "vertical V0");
    ExpectNear(q.corners[2], Vector3(0, -0.5f, -0.5f), 1e-6f, "vertical V2");
}

// The particles live in world space at x = 1 to 3 while the emitter stands at x = 10. The world
// box must ignore the emitter, and the local box must undo its position: centre 2 - 10 = -8.
TEST_F(LegacyRendererTest, BoundsFollowTheEmitterWithPaddingAndBackwardTails)
{
    LegacyParticleEmitter* emitter = nullptr;
    LegacyParticleRenderer* renderer = MakeRendererWithEmitter(emitter);
    renderer->Reset();
    TransformOf(*emitter).SetWorldPosition(Vector3(10, 0, 0));
    // The boxes are kept between calls, so a moved transform has to be announced before they are
    // asked for again.
    renderer->MarkTransformChanged();
    EXPECT_EQ(renderer->GetWorldAABB().m_Extent.x, 0.0f); // no particles: zero boxes
    emitter->maxSize = 2.0f;
    emitter->Update(0.0f); // the update data's sizes
    EmitAt(*emitter, Vector3(1, 2, 3), 1.0f, PackedColor(255, 255, 255, 255));
    EmitAt(*emitter, Vector3(3, 2, 3), 1.0f, PackedColor(255, 255, 255, 255));
    LegacyParticleUpdateData& data = emitter->GetUpdateData();
    data.boundsMin = Vector3(1, 2, 3);
    data.boundsMax = Vector3(3, 2, 3);
    // The padding follows this largest grown size and not the size of 1 the particles were emitted
    // with, so it is 2 times the factor on each side.
    data.maxGrownSize = 2.0f;
    // The bounds were written straight into the update data, which does not tell the renderer.
    // Without this mark it could answer with the empty box from before.
    renderer->MarkBoundsDirty();
    const float pad = 2.0f * kLegacyBoundsPadFactor;
    AABB world = renderer->GetWorldAABB();
    ExpectNear(world.m_Center, Vector3(2, 2, 3), 1e-6f, "world centre");
    ExpectNear(world.m_Extent, Vector3(1 + pad, pad, pad), 1e-6f, "world extents");
    ExpectNear(renderer->GetLocalAABB().m_Center, Vector3(-8, 2, 3), 1e-5f, "local centre");

    // Backward stretching reaches behind a moving particle.
    emitter->GetParticleArray()[0].velocity = Vector3(0, 0, 1);
    renderer->renderMode = kLegacyRenderStretchedBackward;
    renderer->lengthStretch = 2.0f;
    renderer->MarkBoundsDirty();
    world = renderer->GetWorldAABB();
    // The tail is length stretch times size, 2 x 1, behind a particle at z = 3 moving along +z.
    // The box therefore starts at 1, less the padding.
    EXPECT_NEAR(world.m_Center.z - world.m_Extent.z, 1.0f - pad, 1e-5f); // 3 - 2 x 1 / 1

    // In local space the box is the local one, moved out to the emitter.
    emitter->worldSpace = false;
    renderer->renderMode = 0;
    renderer->MarkBoundsDirty();
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(12, 2, 3), 1e-5f, "local-space world centre");
}

// Follows one node from queueing to drawing. Its particles are copied when it is queued, while
// vertex memory is asked for when its callback runs. That is why clearing the emitter in between
// does no harm, and why a failed lock shows up as a missing draw and not as a missing node.
TEST_F(LegacyRendererTest, DrawNodesCopyTheParticlesAndDrawOneChunkUnlessTheLockFails)
{
    RangeRecordingDevice device;
    // The device is set both as the main one and as this thread's, and both are replaced together
    // when the test moves to the failing device.
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    MakeCurrentCamera();
    LegacyParticleEmitter* emitter = nullptr;
    LegacyParticleRenderer* renderer = MakeRendererWithEmitter(emitter);
    renderer->Reset();
    EXPECT_EQ(renderer->AddToDrawQueue(queue, 1.0f), -1); // an empty emitter is not drawn
    for (int i = 0; i < 3; ++i)
        EmitAt(*emitter, Vector3(float(i), 0, -5), 1.0f, PackedColor(1, 2, 3, 4));
    const int32_t node = renderer->AddToDrawQueue(queue, 1.0f);
    ASSERT_GE(node, 0);
    const auto* data = static_cast<const LegacyParticleDrawData*>(queue.GetNode(uint32_t(node)).customData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->particleCount, 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data->particles) % 16, 0u);
    emitter->ClearParticles(); // the draw reads its own copy
    const uint32_t binding = 0xF;
    // Forgets anything recorded so far, so the count below belongs to this callback alone.
    device.draws.clear();
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    // Three particles make three quads of four vertices, sent as one draw.
    EXPECT_EQ(device.draws[0][0].vertexCount, 12);
    // A second node is filled and never drawn: clearing the queue frees its copy too.
    EmitAt(*emitter, Vector3(), 1.0f, PackedColor(1, 2, 3, 4));
    ASSERT_GE(renderer->AddToDrawQueue(queue, 1.0f), 0);
    queue.Clear();
    // The device is a local object, so both pointers are cleared before it can go out of scope.
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);

    // A buffer that gives no memory: nothing is drawn.
    class NoMemoryDevice : public RangeRecordingDevice
    {
    public:
        class Buffer : public DeviceDynamicVertexBuffer
        {
        public:
            using DeviceDynamicVertexBuffer::DeviceDynamicVertexBuffer;
            // Reports that no vertex memory could be had and leaves the chunk unfilled. The
            // callback must then return without drawing from it.
            bool GetChunk(int32_t, int32_t, int32_t, int32_t, DynamicVertexChunk&) override { return false; }
        };
        DynamicVertexBuffer* CreateDynamicVertexBuffer() override
        {
            return NewTagged<Buffer>(kGraphicsDeviceCategory, *this, GetNullDeviceDynamicBufferConfig());
        }
    } failing;
    SetMainGraphicsDevice(&failing);
    SetThreadGraphicsDevice(&failing);
    const int32_t second = renderer->AddToDrawQueue(queue, 1.0f);
    // Queueing still succeeds with the failing device, because it needs no vertex memory.
    ASSERT_GE(second, 0);
    queue.GetNode(uint32_t(second)).drawCallback(queue.nodes.data(), uint32_t(second), &binding, 0);
    EXPECT_TRUE(failing.draws.empty());
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// Being in the scene list and being registered for drawing are separate states. The emitter's
// update puts the renderer in the list, but the registry entry waits until there are particles and
// changes when it is refreshed.
TEST_F(LegacyRendererTest, TheEmitterLinksItsRendererAndTheSceneKeepsItWhileThereAreParticles)
{
    LegacyParticleEmitter* emitter = nullptr;
    LegacyParticleRenderer* renderer = MakeRendererWithEmitter(emitter);
    // Takes the renderer out of the list first, so that finding it there afterwards proves the
    // update linked it.
    renderer->SetInActiveList(false);
    emitter->Update(0.02f);
    EXPECT_TRUE(renderer->IsInSceneList());
    renderer->RefreshRegistryEntry();
    EXPECT_FALSE(renderer->IsRegistered()); // no particles yet
    EmitAt(*emitter, Vector3(), 1.0f, PackedColor(1, 2, 3, 4));
    renderer->RefreshRegistryEntry();
    EXPECT_TRUE(renderer->IsRegistered());

    // A renderer without an emitter leaves the list.
    Entity* alone = MakeEntity();
    auto* orphan = Make<LegacyParticleRenderer>();
    alone->AddComponent(orphan);
    // Puts the orphan in the list by hand, so that its removal by the refresh can be seen.
    orphan->SetInActiveList(true);
    orphan->RefreshRegistryEntry();
    EXPECT_FALSE(orphan->IsInSceneList());
    EXPECT_EQ(orphan->AddToDrawQueue(queue, 1.0f), -1);
}

// A frame of three coloured particles simulated by the emitter, drawn by the
// renderer's own node through the OpenGL device and read back: each quad
// covers its particle's square and nothing else.
TEST_F(LegacyRendererTest, ParticlesAreDrawnWhereTheReferencePutsThemOnLlvmpipe)
{
    // The reason is asked for before any OpenGL object is made, so a machine without a usable
    // context skips the test instead of failing it.
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    MakeCurrentCamera();
    LegacyParticleEmitter* emitter = nullptr;
    LegacyParticleRenderer* renderer = MakeRendererWithEmitter(emitter);
    renderer->Reset();
    struct Spot
    {
        Vector3 p;
        float size;
        uint8_t rgb[3];
    };
    const Spot spots[] = {{Vector3(-2, -1, -5), 1.0f, {250, 30, 20}},
                          {Vector3(1.5f, 1.5f, -5), 1.5f, {20, 240, 40}},
                          {Vector3(2, -2, -5), 0.75f, {240, 240, 10}}};
    for (const Spot& s : spots)
        EmitAt(*emitter, s.p, s.size, PackedColor(s.rgb[0], s.rgb[1], s.rgb[2], 255));
    // Runs a real step between emission and drawing, so the picture shows what the emitter's
    // update leaves behind.
    emitter->Update(0.02f); // no animator: the particles stay where they are

    gl.BeginPicture();
    const int32_t node = renderer->AddToDrawQueue(queue, 1.0f);
    ASSERT_GE(node, 0);
    // Just position and colour are bound to the shader; the other vertex channels are left out of
    // the mask.
    const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    const std::vector<uint8_t> pixels = gl.EndPicture();
    queue.Clear();

    // The background of the picture, expected wherever no quad reaches.
    const uint8_t blue[3] = {0, 0, 255};
    for (const Spot& s : spots)
    {
        // Within the square, and a pixel beyond its half size on each side.
        const float h = s.size * 0.5f, inside = h * 0.6f, outside = h + 0.3f;
        for (const auto& [dx, dy] :
             {std::pair{0.0f, 0.0f}, std::pair{inside, inside}, std::pair{-inside, -inside}})
            EXPECT_TRUE(NearColour(OpenGLPixelTest::At(pixels, s.p.x + dx, s.p.y + dy), s.rgb))
                << s.p.x << "," << s.p.y << " +" << dx << "," << dy;
        for (const auto& [dx, dy] :
             {std::pair{outside, 0.0f}, std::pair{-outside, 0.0f}, std::pair{0.0f, outside}})
            EXPECT_TRUE(NearColour(OpenGLPixelTest::At(pixels, s.p.x + dx, s.p.y + dy), blue))
                << s.p.x << "," << s.p.y << " +" << dx << "," << dy;
    }
}

// Records a script set may hold anything: NaN depths sort as 0 (a NaN key
// would break the sort's ordering), a NaN energy shows the first tile, and
// huge cycles keep the frame count an int.
TEST_F(LegacyRendererTest, NotANumberInTheRecordsNeitherBreaksTheSortNorTheTiles)
{
    std::vector<LegacyParticle> particles;
    // Every third particle has a NaN depth, mixed in among ordinary ones. The index goes into the
    // red channel, and 200 of them fit in a byte without repeating.
    for (int i = 0; i < 200; ++i)
        particles.push_back(MakeParticle(Vector3(0, 0, i % 3 == 0 ? std::nanf("") : -float(i)), 1,
                                         PackedColor(uint8_t(i), 0, 0, 255)));
    // Particle 5 has an ordinary depth of -5, so it tests the tile choice apart from the sort.
    particles[5].energy = std::nanf("");
    LegacyParticleDrawData data = MakeDrawData(particles, kLegacyRenderSortedBillboard);
    const Rect rects[] = {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    data.rects = const_cast<Rect*>(rects);
    data.rectCount = 2;
    data.frameCount = 2;
    const std::vector<Vertex> v = VerticesOf(data);
    std::vector<int> seen(200, 0);
    for (size_t i = 0; i < particles.size(); ++i)
        ++seen[v[i * 4].color[0]];
    // A sort given an inconsistent ordering may lose or repeat elements, or run outside its range.
    // Finding each red value exactly once shows that the draw order is a true permutation.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 200); // every particle once
    for (size_t i = 0; i < particles.size(); ++i)
    {
        // The particle is found by its colour, since sorting has moved it. Its first vertex must
        // have u = 0, the left edge of the first tile; the second tile would give 0.5.
        EXPECT_TRUE(v[i * 4].color[0] != 5 || v[i * 4].u == 0.0f) << i;
    }

    LegacyParticleEmitter* emitter = nullptr;
    LegacyParticleRenderer* renderer = MakeRendererWithEmitter(emitter);
    renderer->Reset();
    renderer->SetXTiles(2);
    // Two tiles times 1e30 cycles is far beyond the largest int, and converting such a float
    // directly is undefined in C++. The frame count has to be limited first, and must come out
    // positive.
    renderer->SetAnimationCycles(1.0e30f);
    EmitAt(*emitter, Vector3(), 1.0f, PackedColor(1, 2, 3, 4));
    const int32_t node = renderer->AddToDrawQueue(queue, 1.0f);
    ASSERT_GE(node, 0);
    EXPECT_GT(
        static_cast<const LegacyParticleDrawData*>(queue.GetNode(uint32_t(node)).customData)->frameCount, 0);
}
