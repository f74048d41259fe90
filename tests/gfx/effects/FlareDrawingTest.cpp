/*
 * Tests flares from the visibility step to the drawn quads. The fixture makes a registry with one
 * camera; tests add flares, and UpdateVisibility moves their fades for that camera, while Render
 * does the same step and then draws through a device that keeps vertices and matrices as they were
 * at each draw. The FlareVertexJobTest cases skip the registry and run the vertex job on a block
 * built by hand. The physics module, camera, fog hook and settings slots are shared by the whole
 * process, so TearDown clears them after each fixture test.
 */
#include "gfx/effects/FlareDrawing.h"
#include "../../app/TimeTestSupport.h"
#include "../materials/MaterialFixture.h"
#include "math/Ray.h"
#include "../renderers/screen/ScreenTestSupport.h"
#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/CameraView.h"
#include "object/ManagerTable.h"
#include "scene/effects/ShaderSettings.h"
#include "support/RecordingGraphicsDevice.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace
{

// Fade rate given to the flares that AddFlare makes. With the world stopped the step is 1, so a
// seen flare gains 0.25 per pass and a hidden one loses half of that, 0.125.
constexpr float kRate = 0.25f;

// The physics query module of the tests: notes every ray and reports a hit
// for the rays the test scripts (those towards positive x).
class FakePhysicsQuery : public PhysicsQueryModuleInterface
{
public:
    struct Ray
    {
        Vector3 origin, direction;
        float distance;
        uint32_t mask;
    };
    bool Raycast(const ::Ray& ray, float distance, uint32_t mask, int32_t, QueryHit*) override
    {
        // Visibility jobs may cast rays from several threads at once, so the list is guarded. The
        // order of its entries is therefore not fixed.
        std::lock_guard<std::mutex> lock(m_Lock);
        rays.push_back({ray.m_Origin, ray.m_Direction, distance, mask});
        return hitTowardsPositiveX && ray.m_Direction.x > 0.0f;
    }
    bool hitTowardsPositiveX = false;
    // Tests read this without the lock, so they do it only after UpdateVisibility has returned.
    mutable std::vector<Ray> rays;

private:
    mutable std::mutex m_Lock;
};

// One draw of the dynamic buffer: its stream stride and range, and the
// vertices the buffer held.
struct SeenDraw
{
    int32_t stride;
    DeviceDrawRange range;
    std::vector<FlareVertex> vertices;
    Matrix4x4 view, world;
};

class DrawCapturingDevice : public RecordingGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
        // The matrices are copied now because they are put back after drawing and could not be
        // checked later.
        SeenDraw draw{streams ? streams[0].stride : 0,
                      rangeCount ? ranges[0] : DeviceDrawRange{},
                      {},
                      viewMatrix,
                      worldMatrix};
        // The whole buffer is copied, not just the drawn range, so vertex indices count from the
        // start of the buffer. The first buffer must be a RecordingBuffer holding FlareVertex
        // data.
        const auto& bytes = static_cast<RecordingBuffer*>(buffers[0])->contents;
        draw.vertices.resize(bytes.size() / sizeof(FlareVertex));
        std::memcpy(draw.vertices.data(), bytes.data(), draw.vertices.size() * sizeof(FlareVertex));
        draws.push_back(std::move(draw));
    }
    // The matrices as last set, read back (the null device answers fixed ones).
    void SetViewMatrix(const Matrix4x4& matrix) override
    {
        RecordingGraphicsDevice::SetViewMatrix(matrix);
        viewMatrix = matrix;
    }
    void SetWorldMatrix(const Matrix4x4& matrix) override
    {
        RecordingGraphicsDevice::SetWorldMatrix(matrix);
        worldMatrix = matrix;
    }
    const Matrix4x4& GetViewMatrix() override { return viewMatrix; }
    const Matrix4x4& GetWorldMatrix() override { return worldMatrix; }
    std::vector<SeenDraw> draws;
    Matrix4x4 viewMatrix = Matrix4x4().SetIdentity();
    Matrix4x4 worldMatrix = Matrix4x4().SetIdentity();
};

// Globals, because the hook is given the address of a free function, which cannot reach the
// fixture.
bool g_FogOn = false;
float g_FogDensity = 0.0f;
bool SceneFog(float& density)
{
    density = g_FogDensity;
    return g_FogOn;
}

class FlareDrawingTest : public MaterialTest
{
protected:
    static void RegisterFlareClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterClass<StandInTexture>({kStandInTextureClassId, "StandInTexture"});
        RegisterClass<ShaderSettings>({kShaderSettingsClassId, "ShaderSettings"});
        RegisterClass<FlareDefinition>({kFlareDefinitionClassId, "FlareDefinition"});
    }
    void SetUp() override
    {
        StartDefaultJobQueue();
        SetUpMaterialsWith(&RegisterFlareClasses);
        SetThreadGraphicsDevice(&device);
        ResolveStaticVertexFormats();
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        // Dropping the registry here makes the GetFlareRegistry call below start from an empty
        // one; otherwise flares of an earlier test could remain.
        DestroyFlareRegistry();
        settings = Make<ShaderSettings>();
        settings->Reset();
        SetManager(kShaderSettingsSlot, settings);
        textureA = Make<StandInTexture>();
        textureB = Make<StandInTexture>();
        // Any live object stands for the camera component whose id keys the fades.
        camera.cameraId = Make<StandInTexture>()->GetInstanceId();
        camera.farClip = 1000.0f;
        camera.nearClip = 0.5f;
        GetCameraManager().SetCurrentCamera(&camera);
        registry = GetFlareRegistry();
        // Fades are kept per camera id, so Fade() has nothing to find until the camera is added.
        registry->AddCamera(camera.cameraId);
        view.SetIdentity();
        g_FogOn = false;
        GetCameraViewHooks().getSceneFog = &SceneFog;
    }
    void TearDown() override
    {
        GetCameraViewHooks().getSceneFog = nullptr;
        // A test's physics module is a local of its body and no longer exists at this point, so
        // the pointer must be cleared before the rest of the clean-up. The same holds for
        // application settings put into their slot.
        SetPhysicsQueryModule(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        GetCameraManager().SetCurrentCamera(nullptr);
        SetManager(kShaderSettingsSlot, nullptr);
        DestroyFlareRegistry();
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        ForgetShaderInMaterialsNow(nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
        ShutdownDefaultJobQueue();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Built-in kind 7 becomes a shader with one drawing pass (without a
    // vertex program the pass binds nothing to draw with).
    void GiveFlareShader(bool withVertexProgram = true)
    {
        Shader* shader = PropertyShader("FlareShader");
        m_PassShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
        pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            if (kind == kProgramKindVertex && !withVertexProgram)
                continue;
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, "FlareShader", 3, code,
                                                      &m_Ids, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass->AttachVariantSet(kind, set, shader);
            // The creating reference is dropped once the set is attached to the pass.
            set->Release();
        }
        // This reference keeps the pass for the fixture until TearDown releases it.
        pass->AddReference();
        m_Passes.push_back(pass);
        sub->AppendPass(pass);
        settings->GetBuiltinShader(kFlareShaderKind).shader = shader->GetInstanceId();
    }
    FlareDefinition* Definition(Texture* texture, int32_t elements)
    {
        auto* definition = Make<FlareDefinition>();
        definition->Reset();
        definition->imageSheet = texture ? texture->GetInstanceId() : 0;
        definition->elementList.assign(size_t(elements), FlareElement());
        for (FlareElement& e : definition->elementList)
        {
            e.squareSize = 1.0f;
            e.tint = Color(1, 1, 1, 1);
        }
        return definition;
    }
    int32_t AddFlare(const FlareDefinition* definition, const Vector3& location, bool infinite = false,
                     uint32_t nonOccluding = 0)
    {
        const int32_t index = registry->AddFlare();
        registry->SetFlare(index, definition, location, infinite, 1.0f, Color(1, 1, 1, 1), kRate, 1,
                           nonOccluding);
        return index;
    }
    // The lookup is dereferenced unchecked, so the camera must be in the current registry. A test
    // that makes a new registry has to add it again.
    float& Fade(int32_t index) { return (*registry->FindCameraFades(camera.cameraId))[size_t(index)]; }

    DrawCapturingDevice device;
    CameraView camera;
    ShaderSettings* settings = nullptr;
    StandInTexture* textureA = nullptr;
    StandInTexture* textureB = nullptr;
    FlareRegistry* registry = nullptr;
    Matrix4x4 view;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    std::vector<ShaderPass*> m_Passes;
    std::vector<InstanceId> m_PassShaders;
};

// A job block of one flare as the pass makes it, for running the vertex job
// alone: the record is filled by the caller, the elements copied behind it.
struct OneFlareJob
{
    // Of the two extra lots of 16 bytes, one leaves room to align the start and one holds the
    // offset in front of the record. Each element yields one quad, hence four vertices.
    explicit OneFlareJob(const std::vector<FlareElement>& elements)
        : bytes(16 + FlareDataBytes(int32_t(elements.size())) + 16), vertices(elements.size() * 4)
    {
        // Rounds up to a multiple of 16: an address ending in 4 gives 4 + 15 = 19, masked to 16,
        // while 16 gives 31 and stays 16.
        auto* base =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15));
        // The block starts with the offset of its record. An offset of 16 keeps the record as
        // aligned as the block itself.
        const uint32_t offset = 16;
        std::memcpy(base, &offset, 4);
        record = new (base + offset) FlareDrawRecord{};
        record->worldToView.SetIdentity();
        record->viewToWorld.SetIdentity();
        record->brightness = 1.0f;
        record->tint = Color(1, 1, 1, 1);
        record->elementCount = int32_t(elements.size());
        std::copy(elements.begin(), elements.end(), record->Elements());
        request = {vertices.data(), nullptr, int32_t(vertices.size()), 0, 24};
        // The header keeps the address of this object's request, and the request points into its
        // vectors, so a OneFlareJob must not be copied or moved, nor its vectors resized, before
        // Run.
        job.header = {&request, 0};
        job.flareData = base;
        job.flareCount = 1;
    }
    void Run() { FlareVertexJob(&job, 0); }
    std::vector<uint8_t> bytes;
    std::vector<FlareVertex> vertices;
    FlareDrawRecord* record;
    DynamicGeometryRequest request;
    FlareJobData job;
};

FlareElement Element(float linePosition = 0.0f, bool align = false)
{
    FlareElement e;
    e.squareSize = 1.0f;
    e.linePosition = linePosition;
    e.alignToLine = align;
    e.tint = Color(1, 1, 1, 1);
    return e;
}

void ExpectAt(const FlareVertex& v, float x, float y, float z, float u, float tv, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_FLOAT_EQ(v.u, u) << what;
    EXPECT_FLOAT_EQ(v.v, tv) << what;
}

} // namespace

// With identity matrices a world point (x, y, z) lies at viewport ((x + 1) / 2,
// (y + 1) / 2) and depth -z.
TEST_F(FlareDrawingTest, FadesStepTowardsWhatTheCameraSees)
{
    FakePhysicsQuery physics;
    physics.hitTowardsPositiveX = true;
    SetPhysicsQueryModule(&physics);
    struct Case
    {
        const char* what;
        Vector3 location;
        float fade;
        float expected;
    };
    // All cases share one update. 0.9 + 0.25 is held to 1, and 0.1 - 0.125 to 0. At x = -1 the
    // viewport x is (-1 + 1) / 2 = 0, on the border and so out. At x = 0.5 it is 0.75, in view,
    // but the ray goes towards positive x and hits.
    const Case cases[] = {
        {"in view fades in by the rate", {0, 0, -10}, 0.0f, kRate},
        {"fade-in stops at 1", {0, 0, -10}, 0.9f, 1.0f},
        {"on the left border (x = 0) is out", {-1, 0, -10}, 0.5f, 0.5f - kRate / 2},
        {"on the top border (y = 1) is out", {0, 1, -10}, 0.5f, 0.5f - kRate / 2},
        {"beyond the far clip is out", {0, 0, -2000}, 0.5f, 0.5f - kRate / 2},
        {"fade-out stops at 0", {5, 0, -10}, 0.1f, 0.0f},
        {"a ray hit hides it", {0.5f, 0, -10}, 0.5f, 0.5f - kRate / 2},
    };
    std::vector<int32_t> indices;
    for (const Case& c : cases)
    {
        indices.push_back(AddFlare(nullptr, c.location));
        Fade(indices.back()) = c.fade;
    }
    registry->UpdateVisibility();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(Fade(indices[i]), cases[i].expected) << cases[i].what;

    // Without the module nothing occludes.
    SetPhysicsQueryModule(nullptr);
    // The last case is the one the ray hid; with no module it now gains 0.25 and reaches 0.75.
    Fade(indices.back()) = 0.5f;
    registry->UpdateVisibility();
    EXPECT_FLOAT_EQ(Fade(indices.back()), 0.5f + kRate);

    // While the world runs the step is the frame time.
    ScriptedClock::Install();
    // Held in an optional so that the manager can be destroyed at a chosen point, after it is
    // unregistered and before the scripted clock is removed.
    std::optional<TimeManager> time;
    time.emplace(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &*time);
    time->ResetTime(true);
    ScriptedClock::now = 0.05;
    time->Update();
    const float delta = time->GetDeltaTime();
    // The delta must lie strictly between 0 and 1, or the result could not be told from no step at
    // all or from the fixed step of 1.
    ASSERT_GT(delta, 0.0f);
    ASSERT_LT(delta, 1.0f);
    SetWorldRunning(true);
    Fade(indices[0]) = 0.0f;
    registry->UpdateVisibility();
    SetWorldRunning(false);
    EXPECT_FLOAT_EQ(Fade(indices[0]), kRate * delta);
    UnregisterManager(&*time);
    time.reset();
    ScriptedClock::Uninstall();
}

TEST_F(FlareDrawingTest, RaysGoFromTheCameraPastTheNonOccludingLayers)
{
    FakePhysicsQuery physics;
    SetPhysicsQueryModule(&physics);
    // With the camera at z = 2 and the flare at z = -8 the ray is 10 long and points along (0, 0,
    // -1).
    camera.worldPosition = Vector3(0, 0, 2);
    AddFlare(nullptr, Vector3(0, 0, -8), false, 6u);
    // Shining along +z: the source lies towards -z, in front of the camera.
    const int32_t infinite = AddFlare(nullptr, Vector3(0, 0, 1), true, 0u);
    registry->UpdateVisibility();
    ASSERT_EQ(physics.rays.size(), 2u);
    // Jobs may add the two rays in either order, so they are sorted by length, which puts the ray
    // of 10 before the one for the infinite flare.
    std::sort(physics.rays.begin(), physics.rays.end(),
              [](const FakePhysicsQuery::Ray& a, const FakePhysicsQuery::Ray& b)
              { return a.distance < b.distance; });
    EXPECT_EQ(physics.rays[0].origin, Vector3(0, 0, 2));
    EXPECT_EQ(physics.rays[0].direction, Vector3(0, 0, -1));
    EXPECT_FLOAT_EQ(physics.rays[0].distance, 10.0f);
    // The non-occluding layers are inverted: 6 leaves out bits 1 and 2, while 0 lets every layer
    // hide the flare.
    EXPECT_EQ(physics.rays[0].mask, ~6u);
    EXPECT_EQ(physics.rays[1].direction, Vector3(0, 0, -1)) << "along -location";
    EXPECT_FLOAT_EQ(physics.rays[1].distance, kFlareInfiniteRayDistance);
    EXPECT_EQ(physics.rays[1].mask, ~0u);
    EXPECT_FLOAT_EQ(Fade(infinite), kRate) << "seen in the direction it comes from";
}

TEST_F(FlareDrawingTest, BatchedJobsGiveTheFadesOfASerialPass)
{
    FakePhysicsQuery physics;
    physics.hitTowardsPositiveX = true;
    SetPhysicsQueryModule(&physics);
    // 25 records across three batches, two of them free (skipped without
    // shifting the fades of the others).
    for (int32_t i = 0; i < 25; ++i)
    {
        // Every flare is in view, as x stays within 0.6 and y within 0.4 of the axis; those with x
        // above 0 are hit. Flare 3 has x = 0.3 and starts at 0.9, so it drops to 0.775. Flare 7
        // has x = 0 and starts at 0.9, so it rises and stops at 1.
        AddFlare(nullptr, Vector3(float(i % 5) * 0.3f - 0.6f, float(i % 3) * 0.4f - 0.4f, -5.0f - float(i)));
        Fade(i) = float(i % 4) * 0.3f;
    }
    registry->RemoveFlare(9);
    registry->RemoveFlare(10);
    std::vector<float> expected(registry->GetCameraFades().begin()->second.begin(),
                                registry->GetCameraFades().begin()->second.end());
    for (int32_t i = 0; i < 25; ++i)
    {
        if (i == 9 || i == 10)
            continue;
        // Each flare gets a batch of one, run directly on this thread. The batch is allocated
        // afresh each turn, and the test does not touch it once the job has had it.
        auto* batch = static_cast<FlareVisibilityBatch*>(
            AllocateTagged(sizeof(FlareVisibilityBatch), MemoryCategory(2), 16, __FILE__, __LINE__));
        batch->count = 1;
        batch->records[0] = &registry->records[size_t(i)];
        batch->fades[0] = &expected[size_t(i)];
        batch->viewportPoints[0] = camera.WorldToViewportPoint(registry->records[size_t(i)].location);
        batch->farClip = camera.farClip;
        batch->cameraPosition = camera.worldPosition;
        // The same step UpdateVisibility takes while the world is stopped.
        batch->step = 1.0f;
        FlareVisibilityJob(batch);
    }
    registry->UpdateVisibility();
    // Flares 9 and 10 are checked too: their expected fades were not run through a job, so the
    // update must have left them as they were.
    for (int32_t i = 0; i < 25; ++i)
        EXPECT_FLOAT_EQ(Fade(i), expected[size_t(i)]) << "flare " << i;
}

TEST_F(FlareDrawingTest, RunsOfOneTextureShareADraw)
{
    GiveFlareShader();
    FlareDefinition* twoOnA = Definition(textureA, 2);
    FlareDefinition* threeOnA = Definition(textureA, 3);
    FlareDefinition* oneOnB = Definition(textureB, 1);
    struct Case
    {
        std::vector<FlareDefinition*> order;
        // {first vertex, vertex count} of each draw.
        std::vector<std::pair<int32_t, int32_t>> draws;
    };
    // Only neighbours in registry order are joined. With B between them the A flares need a draw
    // each: 2 x 4 = 8 vertices, then 4 from vertex 8 for B, then 12 from vertex 12. Side by side
    // they make one draw of 20.
    const Case cases[] = {
        {{twoOnA, oneOnB, threeOnA}, {{0, 8}, {8, 4}, {12, 12}}},
        {{twoOnA, threeOnA, oneOnB}, {{0, 20}, {20, 4}}},
    };
    for (const Case& c : cases)
    {
        // A new registry for each case. The old pointer is dead after this, and the camera has to
        // be added again.
        DestroyFlareRegistry();
        registry = GetFlareRegistry();
        registry->AddCamera(camera.cameraId);
        for (size_t i = 0; i < c.order.size(); ++i)
            AddFlare(c.order[i], Vector3(0.1f * float(i), 0, -10));
        device.draws.clear();
        registry->Render(view);
        ASSERT_EQ(device.draws.size(), c.draws.size());
        for (size_t d = 0; d < c.draws.size(); ++d)
        {
            const SeenDraw& draw = device.draws[d];
            EXPECT_EQ(draw.stride, 24);
            EXPECT_EQ(draw.range.baseVertex, c.draws[d].first) << "first-vertex byte offset / 24";
            EXPECT_EQ(draw.range.vertexCount, c.draws[d].second);
            EXPECT_EQ(draw.range.firstIndex, 0);
            EXPECT_EQ(draw.range.indexCount, c.draws[d].second / 4 * 6);
        }
    }
}

TEST_F(FlareDrawingTest, AFlareComingIntoViewDrawsAtOnceAndAFadedOneNoMore)
{
    GiveFlareShader();
    FlareDefinition* definition = Definition(textureA, 1);
    definition->fogAttenuates = false;
    const int32_t seen = AddFlare(definition, Vector3(0, 0, -10));
    // Render steps the fades before drawing, so the fade goes from 0 to 0.25 and shows in the same
    // call.
    registry->Render(view);
    ASSERT_EQ(device.draws.size(), 1u);
    const uint8_t expected = uint8_t(FloatToByte(LinearToSrgb(kRate)));
    EXPECT_EQ(device.draws[0].vertices[0].color[0], expected) << "drawn at the fade-in amount";
    EXPECT_EQ(device.draws[0].vertices[0].color[3], expected);

    // Out of view it fades out and, at 0, is no longer drawn.
    registry->SetFlare(seen, definition, Vector3(5, 0, -10), false, 1.0f, Color(1, 1, 1, 1), kRate, 1, 0);
    // Viewport x is now (5 + 1) / 2 = 3, out of view. The fade starts at 0.125, just one fade-out
    // step, so this one call takes it to 0.
    Fade(seen) = kRate / 2;
    device.draws.clear();
    registry->Render(view);
    EXPECT_EQ(Fade(seen), 0.0f);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(FlareDrawingTest, MatricesAreIdentityWhileDrawingAndRestoredAfter)
{
    GiveFlareShader();
    AddFlare(Definition(textureA, 1), Vector3(0, 0, -10));
    Matrix4x4 view0, world0;
    view0.SetTranslate(Vector3(1, 2, 3));
    world0.SetTranslate(Vector3(4, 5, 6));
    for (uint8_t stereo : {0, 1})
    {
        camera.rendersStereo = stereo;
        device.SetViewMatrix(view0);
        device.SetWorldMatrix(world0);
        // Cleared after the two calls above, so that only those made by Render are counted: one to
        // set identity and one to restore.
        device.ClearCalls();
        registry->Render(view);
        EXPECT_EQ(device.Count("SetViewMatrix"), stereo ? 0u : 2u);
        EXPECT_EQ(device.Count("SetWorldMatrix"), 2u);
        // ClearCalls leaves the captured draws alone, so they add up over the turns: 1 after the
        // first, 2 after the second. The newest is at the back.
        ASSERT_EQ(device.draws.size(), size_t(stereo) + 1);
        Matrix4x4 identity;
        identity.SetIdentity();
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.draws.back().view, stereo ? view0 : identity, 0.0f));
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.draws.back().world, identity, 0.0f));
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetViewMatrix(), view0, 0.0f));
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetWorldMatrix(), world0, 0.0f));
    }
}

TEST_F(FlareDrawingTest, APassThatBindsNoProgramDrawsNothingAndTheMatricesAreStillRestored)
{
    GiveFlareShader(false);
    AddFlare(Definition(textureA, 2), Vector3(0, 0, -10));
    device.ClearCalls();
    registry->Render(view);
    EXPECT_TRUE(device.draws.empty());
    // The world matrix is set before the pass turns out to bind nothing, so both calls still
    // occur.
    EXPECT_EQ(device.Count("SetWorldMatrix"), 2u);
}

// Captured draws add up, so each empty check covers the earlier calls as well. The order of steps
// matters: each case supplies what the one before it lacked.
TEST_F(FlareDrawingTest, NothingIsDrawnWithoutMaterialCameraRecordsOrVisibleFlares)
{
    device.ClearCalls();
    registry->Render(view);
    const int32_t index = AddFlare(Definition(textureA, 1), Vector3(0, 0, -10));
    registry->Render(view);
    EXPECT_TRUE(device.draws.empty()) << "no material for kind 7";
    GiveFlareShader();
    GetCameraManager().SetCurrentCamera(nullptr);
    registry->Render(view);
    EXPECT_TRUE(device.draws.empty()) << "no current camera";
    GetCameraManager().SetCurrentCamera(&camera);
    registry->SetFlare(index, Definition(nullptr, 1), Vector3(0, 0, -10), false, 1, Color(1, 1, 1, 1), kRate,
                       1, 0);
    registry->Render(view);
    EXPECT_TRUE(device.draws.empty()) << "a definition without an image sheet";
    // The fade still rises: a flare with nothing to draw is tested for visibility all the same.
    EXPECT_GT(Fade(index), 0.0f);
    registry->RemoveFlare(index);
    registry->Render(view);
    EXPECT_TRUE(device.draws.empty()) << "no flare in use";
    // In none of these cases does Render get as far as changing the matrices, unlike with a pass
    // that binds no program.
    EXPECT_EQ(device.Count("SetWorldMatrix"), 0u);
}

TEST(FlareVertexJobTest, ViewSpaceCornersFollowTheLineAndTheSignOfTheHalfExtent)
{
    // Image 0 of layout 0 spans u 0..1 and v 0..0.5: t0 = 1, t1 = 0.5.
    OneFlareJob job({Element(0.0f), Element(1.0f), Element(2.0f), Element(0.0f, true)});
    // An element's centre is the location's x and y times (1 - line position): (2, 1) at 0, (0, 0)
    // at 1 and (-2, -1) at 2. The depth stays at -10.
    job.record->location = Vector3(2, 1, -10);
    job.Run();
    const std::vector<FlareVertex>& v = job.vertices;
    // h = 1 x -10 x K: negative, so vertex 0 lies up and right of the centre.
    const float h = -10.0f * kFlareElementSizeFactor;
    ExpectAt(v[0], 2 - h, 1 - h, -10, 1, 1, "vertex 0");
    ExpectAt(v[1], 2 + h, 1 - h, -10, 0, 1, "vertex 1");
    ExpectAt(v[2], 2 + h, 1 + h, -10, 0, 0.5f, "vertex 2");
    ExpectAt(v[3], 2 - h, 1 + h, -10, 1, 0.5f, "vertex 3");
    ExpectAt(v[4], -h, -h, -10, 1, 1, "line position 1: on the view axis");
    ExpectAt(v[8], -2 - h, -1 - h, -10, 1, 1, "line position 2: mirrored");
    // Turned along the line through (2, 1).
    const float ax = 2 / std::sqrt(5.0f), ay = 1 / std::sqrt(5.0f);
    // The half extent is laid along the line's direction (ax, ay) and its perpendicular, which
    // turns the quad with the line.
    const float hx = ax * h * kFlareAlignRotationFactor, hy = ay * h * kFlareAlignRotationFactor;
    ExpectAt(v[12], 2 - hx, 1 - hy, -10, 1, 1, "aligned vertex 0");
    ExpectAt(v[13], 2 + hy, 1 - hx, -10, 0, 1, "aligned vertex 1");

    // On the view axis the line is the x axis; an infinitely distant flare
    // lies against its direction at the infinity depth.
    OneFlareJob infinite({Element(0.0f, true)});
    infinite.record->infiniteDistance = 1;
    infinite.record->infinityDepth = 0.6f;
    infinite.record->location = Vector3(0, 0, 1);
    infinite.Run();
    // The infinity depth takes the place of the distance in the size, and the axis (1, 0) leaves y
    // at 0.
    const float hi = -0.6f * kFlareElementSizeFactor * kFlareAlignRotationFactor;
    ExpectAt(infinite.vertices[0], -hi, 0, -0.6f, 1, 1, "infinite, axis (1, 0)");

    // No destination: nothing written.
    OneFlareJob none({Element()});
    none.request.vertexData = nullptr;
    none.vertices[0].x = 42.0f;
    none.Run();
    EXPECT_EQ(none.vertices[0].x, 42.0f);
}

TEST(FlareVertexJobTest, WorldSpaceQuadsFaceTheEyeWithTheFallbackUpAxis)
{
    const uint8_t color[4] = {1, 2, 3, 4};
    Matrix4x4 eyeAtOrigin;
    eyeAtOrigin.SetIdentity();
    FlareVertex q[4];
    // Facing the eye along +z with the view's up: right (1, 0, 0), up (0, 1, 0).
    BuildCameraFacingQuad(q, Vector2(-0.1f, -0.1f), Vector2(0, 1), Vector2(1, 0.5f), color, eyeAtOrigin,
                          Vector3(0, 0, -10), false);
    // Vertex 0 is the centre less right x -0.1 and less up x -0.1, so it lies at +0.1 in both.
    ExpectAt(q[0], 0.1f, 0.1f, -10, 0, 1, "vertex 0");
    ExpectAt(q[1], -0.1f, 0.1f, -10, 1, 1, "vertex 1");
    ExpectAt(q[2], -0.1f, -0.1f, -10, 1, 0.5f, "vertex 2");
    ExpectAt(q[3], 0.1f, -0.1f, -10, 0, 0.5f, "vertex 3");
    EXPECT_EQ(std::memcmp(q[2].color, color, 4), 0);
    // Aligned and looking along the primary up axis: the fallback axis is up.
    BuildCameraFacingQuad(q, Vector2(-0.1f, -0.2f), Vector2(0, 1), Vector2(1, 0.5f), color, eyeAtOrigin,
                          Vector3(0, -10, 0), true);
    const Vector3 up = kFixedUpAxisFallback;
    // The centre is straight below the eye, so the direction to the eye is (0, 1, 0), and right is
    // the cross product of up with it.
    const Vector3 right = Cross(up, Vector3(0, 1, 0));
    const Vector3 v0 = Vector3(0, -10, 0) - right * -0.1f - up * -0.2f;
    ExpectAt(q[0], v0.x, v0.y, v0.z, 0, 1, "fallback vertex 0");

    // The stereo path of the vertex job: the centre through the view-to-world matrix.
    OneFlareJob job({Element()});
    job.record->worldSpace = 1;
    job.record->location = Vector3(0, 0, -10);
    job.record->viewToWorld.SetTranslate(Vector3(5, 0, 0));
    job.Run();
    // The matrix moves the centre from x = 0 to 5, and the half extent of 0.1 gives 5.1. Unlike in
    // view space, vertex 0 has u = 0.
    ExpectAt(job.vertices[0], 5.1f, 0.1f, -10, 0, 1, "world-space vertex 0");
}

TEST_F(FlareDrawingTest, ColoursAreTintedByBrightnessQuantisedAndLinearised)
{
    OneFlareJob job({Element(), Element(), Element()});
    job.record->location = Vector3(0, 0, -10);
    job.record->brightness = 0.5f;
    job.record->tint = Color(0.5f, 1, 1, 1);
    FlareElement* e = job.record->Elements();
    e[0].tint = Color(1, 0.5f, 0.25f, 1);
    e[0].useSourceColor = true;
    e[0].fadeWithBrightness = true;
    e[1].tint = Color(1, 0.5f, 0.25f, 1);
    e[1].useSourceColor = true;
    e[1].fadeWithBrightness = false;
    // Element 2 keeps its default flags, which the expected value takes as no source tint and
    // fading with brightness.
    e[2].tint = Color(1, 0.5f, 0.25f, 1);
    const float g = LinearToSrgb(0.5f);
    auto bytes = [](float r, float gr, float b, float a, bool linear)
    {
        std::vector<int> out;
        for (int c = 0; c < 4; ++c)
        {
            // The order matters for rounding: quantise to a byte first, then linearise that byte's
            // value, then quantise again. Alpha is not linearised.
            const float value = float(FloatToByte(c == 0 ? r : c == 1 ? gr : c == 2 ? b : a)) / 255.0f;
            out.push_back(FloatToByte(linear && c < 3 ? SrgbToLinear(value) : value));
        }
        return out;
    };
    auto seen = [&](int element)
    {
        const uint8_t* c = job.vertices[size_t(element) * 4].color;
        return std::vector<int>{c[0], c[1], c[2], c[3]};
    };
    job.Run();
    EXPECT_EQ(seen(0), bytes(0.5f * g, 0.5f * g, 0.25f * g, g, false)) << "tint x source tint x brightness";
    EXPECT_EQ(seen(1), bytes(0.5f, 0.5f, 0.25f, 1, false)) << "source tint only";
    EXPECT_EQ(seen(2), bytes(g, 0.5f * g, 0.25f * g, g, false)) << "own tint x brightness";

    ApplicationSettings linear;
    linear.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &linear);
    device.ApplyCaps({false, false, true});
    job.Run();
    std::vector<int> swapped = bytes(g, 0.5f * g, 0.25f * g, g, true);
    std::swap(swapped[0], swapped[2]);
    EXPECT_EQ(seen(2), swapped) << "linearised, B, G, R, A";
    // Both are put back before the fog part, which expects R, G, B, A without linearising. The
    // slot must also not keep the address of a local.
    device.ApplyCaps({});
    SetManager(kApplicationSettingsSlot, nullptr);

    // Fog at the flare's depth dims it when the definition asks.
    job.record->fogAttenuates = 1;
    job.record->fogDensity = 0.05f;
    job.Run();
    // Depth 10 x density 0.05 = 0.5, squared 0.25: the factor is exp(-0.25), about 0.78, and it
    // dims the brightness before the sRGB curve.
    const float fogged = LinearToSrgb(0.5f * std::exp(-0.25f));
    EXPECT_EQ(seen(2), bytes(fogged, 0.5f * fogged, 0.25f * fogged, fogged, false));
}

TEST_F(FlareDrawingTest, FogOffInTheSceneLeavesFogAttenuationWithoutEffect)
{
    GiveFlareShader();
    FlareDefinition* definition = Definition(textureA, 1);
    ASSERT_TRUE(definition->fogAttenuates);
    const int32_t index = AddFlare(definition, Vector3(0, 0, -10));
    // Starting at 1 keeps the fade at 1 through both renders, so only fog can change the
    // brightness.
    Fade(index) = 1.0f;
    // Set for both turns, so the turn without fog shows that the flag decides and not the density.
    g_FogDensity = 0.05f;
    for (bool fogOn : {false, true})
    {
        g_FogOn = fogOn;
        device.draws.clear();
        registry->Render(view);
        ASSERT_EQ(device.draws.size(), 1u);
        const float b = fogOn ? std::exp(-0.25f) : 1.0f;
        EXPECT_EQ(device.draws[0].vertices[0].color[3], FloatToByte(LinearToSrgb(b))) << "fog " << fogOn;
    }
}
