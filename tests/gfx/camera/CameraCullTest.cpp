/*
 * Checks how a camera turns its settings and a cull request into culling parameters and a filled
 * CameraRenderScope. A test that culls begins a scope, lets the camera fill it and reads the
 * outcome from its fields; the Scope wrapper ends it when the block is left. The fixture keeps a
 * job queue running around each test, because the scene cull finishes on a fence that must be
 * waited for before its visible list is read. The pre-cull hook and the terrain module are global,
 * so TearDown clears both. The last test holds the cull against a plain loop over the renderer
 * registry.
 */
#include "CameraTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/view/RenderableBase.h"

#include <algorithm>
#include <memory>

namespace
{

// The terrain module as the camera cull sees it: counts its culls and puts
// its own level-of-detail manager into its slot.
class TerrainDouble : public TerrainModuleInterface
{
public:
    void CullAndRender(Camera* camera, const CullingParameters& parameters) override
    {
        (void)camera, (void)parameters;
        ++culls;
    }
    void RegisterTreeLodSystems(Camera* camera, LodManager** managers, int32_t count) override
    {
        (void)camera;
        // The manager's id is its index in the table, so id 1 is stored only when count is at
        // least 2. Without a manager the table stays untouched.
        if (manager && manager->GetId() < count)
            managers[manager->GetId()] = manager;
    }
    int culls = 0;
    LodManager* manager = nullptr;
};

class CameraCullTest : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        StartBackgroundJobQueue("camera cull test", "cull", 2);
        s_Calls = 0;
        s_Reenter = nullptr;
        GetCameraCullHooks().preCullScript = &CountPreCull;
    }
    void TearDown() override
    {
        GetCameraCullHooks().preCullScript = nullptr;
        // The module a test installed is a local of that test and has ended by now, so the global
        // pointer to it has to be dropped.
        SetTerrainModule(nullptr);
        ShutdownDefaultJobQueue();
        CameraFixture::TearDown();
    }
    static void CountPreCull(Camera& camera)
    {
        // Counted before the re-entry check, so an inner cull that got as far as the hook would
        // raise the count to 2.
        ++s_Calls;
        if (s_Reenter == &camera)
        {
            // The inner cull gets a scope of its own, so that it cannot overwrite the results of
            // the outer one still in progress.
            CameraRenderScope inner;
            CameraRenderScope::Begin(inner);
            camera.CullWithDefaults(inner, 0);
            s_InnerCulled = inner.culled;
            CameraRenderScope::End(inner);
        }
    }
    // Culls with the flags and answers the scope's culled flag.
    int32_t CullOnce(Camera& camera, uint32_t flags, CameraRenderScope& scope)
    {
        CullRequest request;
        request.camera = &camera;
        request.flags = flags;
        Camera::Cull(request, scope);
        // The camera's culling mark must be down after every outcome, skipped culls included, or
        // the next cull would be taken for a nested one.
        EXPECT_FALSE(camera.IsCulling());
        return scope.culled;
    }

    static inline int s_Calls = 0;
    // Starts at -1, which is neither culled result, so a 0 proves that the inner cull was really
    // tried.
    static inline int32_t s_InnerCulled = -1;
    static inline Camera* s_Reenter = nullptr;
};

// Pairs Begin with End through its lifetime, so the scope is ended even when a failed ASSERT
// leaves the test early.
struct Scope
{
    Scope() { CameraRenderScope::Begin(scope); }
    ~Scope() { CameraRenderScope::End(scope); }
    CameraRenderScope scope;
};

TEST_F(CameraCullTest, GuardsOfTheCull)
{
    Entity* entity = nullptr;
    Camera* camera = MakeCamera(Vector3(), &entity);
    {
        // A cull from inside the camera's own pre-cull hook: an error with the
        // camera as context, and the outer cull goes on.
        LogCapture log;
        s_Reenter = camera;
        Scope s;
        EXPECT_EQ(CullOnce(*camera, 0, s.scope), 1);
        s_Reenter = nullptr;
        EXPECT_EQ(s_Calls, 1);
        // The inner cull reports 0 while the outer reports 1 with a single hook call: the nested
        // cull is refused before the hook, and the outer result survives it.
        EXPECT_EQ(s_InnerCulled, 0);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, camera);
        EXPECT_EQ(LogCapture::Records()[0].line, kCameraReentrantCullLine);
    }
    {
        // Disabled: the hook runs, the cull only with bit 0.
        camera->SetEnabled(false);
        s_Calls = 0;
        Scope a, b;
        // Each cull writes to its own scope, so the 1 of the second cannot hide the 0 of the
        // first. The hook count of 2 covers both.
        EXPECT_EQ(CullOnce(*camera, 0, a.scope), 0);
        EXPECT_EQ(CullOnce(*camera, kCullEvenWhenDisabled, b.scope), 1);
        EXPECT_EQ(s_Calls, 2);
        camera->SetEnabled(true);
    }
    {
        // Invalid: skipped before the hook.
        camera->normalizedViewport = Rect(0, 0, 0, 1);
        s_Calls = 0;
        Scope s;
        EXPECT_EQ(CullOnce(*camera, kCullEvenWhenDisabled, s.scope), 0);
        EXPECT_EQ(s_Calls, 0);
    }
}

TEST_F(CameraCullTest, LayerDistancesPlanarAndSpherical)
{
    Camera* camera = MakeCamera(Vector3(0, 0, 10));
    camera->SetFarClip(500.0f);
    camera->layerCullDistances[3] = 50.0f;
    CullingParameters parameters;
    Camera::FillCullingParameters(*camera, parameters);
    EXPECT_EQ(parameters.layerCullMode, kLayerCullPlanar);
    EXPECT_FLOAT_EQ(parameters.camera.axisBase, 10.0f);
    // Planar limits are positions along the viewing axis, not distances from the camera: the
    // camera stands at 10, so 50 becomes 60 and the far clip of 500 becomes 510.
    EXPECT_FLOAT_EQ(parameters.layerCullDistances[3], 60.0f);
    EXPECT_FLOAT_EQ(parameters.layerCullDistances[0], 510.0f) << "0 is limited by the far clip";
    EXPECT_EQ(parameters.planeCount, 6);
    EXPECT_EQ(parameters.camera.viewportPixelHeight, 600);

    camera->sphericalLayerCulling = 1;
    Camera::FillCullingParameters(*camera, parameters);
    EXPECT_EQ(parameters.layerCullMode, kLayerCullSpherical);
    // Spherical limits stay as the camera holds them, without the axis base added, and an unset
    // layer keeps its 0 where the planar mode put in the far clip.
    EXPECT_EQ(parameters.layerCullDistances[3], 50.0f);
    EXPECT_EQ(parameters.layerCullDistances[0], 0.0f);
}

TEST_F(CameraCullTest, AUserSetWorldToViewKeepsTheFrustumsOwnNearAndFarPlanes)
{
    Camera* camera = MakeCamera(Vector3(0, 0, 10));
    Matrix4x4 view;
    view.SetTranslate(Vector3(0, 0, -30));
    camera->SetWorldToViewMatrix(view);
    CullingParameters parameters;
    Camera::FillCullingParameters(*camera, parameters);
    FrustumPlanes own;
    ExtractFrustumPlanes(camera->GetCullingMatrix(), own);
    // Planes 4 and 5 are the near and far planes. The comparison is exact, so they must be taken
    // from the culling matrix without being recomputed.
    for (int i = 4; i < 6; ++i)
    {
        EXPECT_EQ(parameters.planes[i].m_Normal, own.planes[i].m_Normal);
        EXPECT_EQ(parameters.planes[i].m_Distance, own.planes[i].m_Distance);
    }
    // With a view matrix set by hand the base is worked back from the far plane. In numbers: a
    // camera at 10 looking along +z with far clip 500 has a far plane distance of 510, and 510 -
    // 500 gives 10.
    EXPECT_FLOAT_EQ(parameters.camera.axisBase, own.planes[5].m_Distance - camera->GetFarClip());
}

TEST_F(CameraCullTest, RequestBitsReplacementAndTerrain)
{
    ShaderTagRegistry::Create();
    TerrainDouble terrain;
    SetTerrainModule(&terrain);
    Camera* camera = MakeCamera();
    {
        Scope s;
        // Passes no flags and still gets light data, so the default cull adds that bit itself; the
        // plain request in the next block does not.
        camera->CullWithDefaults(s.scope, 0);
        EXPECT_EQ(s.scope.culled, 1);
        EXPECT_EQ(s.scope.buildLightData, 1);
        EXPECT_NE(s.scope.lightCullData, nullptr);
        EXPECT_EQ(s.scope.lightCulling, 1);
        EXPECT_EQ(s.scope.replacementShader, nullptr);
        EXPECT_EQ(s.scope.replacementTag, -1);
        EXPECT_EQ(terrain.culls, 1);
    }
    {
        // Without bit 2 no light data; mask 0 skips the terrain's cull.
        camera->SetVisibleLayers(0);
        Scope s;
        EXPECT_EQ(CullOnce(*camera, kCullBothEyes, s.scope), 1);
        EXPECT_EQ(s.scope.lightCullData, nullptr);
        EXPECT_EQ(s.scope.stereo, 1);
        // Still the 1 counted in the first block, so this cull did not call the terrain.
        EXPECT_EQ(terrain.culls, 1);
        camera->SetVisibleLayers(0xFFFFFFFFu);
    }
    {
        // The request's replacement wins; its tag id comes from the tag text.
        Shader* shader = reinterpret_cast<Shader*>(uintptr_t(0x1000));
        Scope s;
        camera->SetEnabled(false);
        camera->CullWithReplacement(shader, String("RenderType"), s.scope);
        camera->SetEnabled(true);
        EXPECT_EQ(s.scope.culled, 1) << "bit 0 is part of a replacement cull";
        EXPECT_EQ(s.scope.replacementShader, shader);
        EXPECT_EQ(s.scope.replacementTag, ShaderTagRegistry::Intern("RenderType"));
        EXPECT_EQ(GetShaderTagId(String()), -1);
    }
    ShaderTagRegistry::Destroy();
}

TEST_F(CameraCullTest, GroupRecordsHoldTheGlobalAndTerrainManagersInOwnStorage)
{
    // The global manager may already exist. The test destroys only one it created; otherwise it
    // removes groups from the last index down until one is left.
    const bool ownGlobal = GetLodManager() == nullptr;
    if (ownGlobal)
        CreateLodManager();
    LodManager terrainManager{MemoryCategory(1)};
    TerrainDouble terrain;
    terrain.manager = &terrainManager;
    SetTerrainModule(&terrain);
    GetLodManager()->RegisterGroup(nullptr, Vector3(0, 0, 5), 1.0f);

    Camera* camera = MakeCamera();
    Scope s;
    Camera::CollectGroupRecords(s.scope, *camera);
    const uint32_t slots = s.scope.lodLevels.size();
    // The lines below index the records with the terrain manager's id, so the test has to stop
    // here if the table is too short.
    ASSERT_GT(slots, uint32_t(terrainManager.GetId()));
    EXPECT_EQ(s.scope.lodLevels[0].count, GetLodManager()->GetGroupCount());
    EXPECT_EQ(s.scope.lodLevels[uint32_t(terrainManager.GetId())].count, terrainManager.GetGroupCount());
    // Slots between and beyond the two managers must be empty records, not leftovers that the cull
    // would read as groups.
    for (uint32_t i = 1; i < slots; ++i)
    {
        if (int32_t(i) == terrainManager.GetId())
            continue;
        EXPECT_EQ(s.scope.lodLevels[i].count, 0) << i;
        EXPECT_EQ(s.scope.lodLevels[i].masks, nullptr) << i;
    }
    // The records point into the scope's frame memory, not the managers'
    // arrays, which a later group may move.
    const uint8_t* begin = s.scope.lodMasks.data();
    const uint8_t* masks = s.scope.lodLevels[0].masks;
    EXPECT_TRUE(masks >= begin && masks < begin + s.scope.lodMasks.size());
    // A copy of the mask bytes, taken before 64 more groups are registered. Masks still held by
    // the manager could move or change with that growth and no longer match.
    const std::vector<uint8_t> before(masks, masks + s.scope.lodLevels[0].count);
    for (int i = 0; i < 64; ++i)
        GetLodManager()->RegisterGroup(nullptr, Vector3(0, 0, float(i)), 1.0f);
    EXPECT_EQ(std::vector<uint8_t>(masks, masks + s.scope.lodLevels[0].count), before);
    EXPECT_EQ(s.scope.culling.lodLevels, s.scope.lodLevels.data());

    SetTerrainModule(nullptr);
    if (ownGlobal)
        DestroyLodManager();
    else
        while (GetLodManager()->GetGroupCount() > 1)
            GetLodManager()->RemoveGroup(GetLodManager()->GetGroupCount() - 1);
}

} // namespace

namespace
{

struct SceneRenderable : RenderableBase
{
    SceneRenderable() : RenderableBase(1) {}
};

bool BoxInFrustum(const FrustumPlanes& planes, const AABB& box)
{
    for (const Plane& plane : planes.planes)
    {
        // The signed distance of the box center from the plane, whose normal points into the
        // frustum; r is the box's reach along that normal. Only a box wholly outside one plane is
        // rejected: with r = 0.5, s = -0.4 stays and s = -0.6 goes. A box near a corner may pass
        // without touching the frustum.
        const float s = Dot(plane.m_Normal, box.m_Center) + plane.m_Distance;
        const float r = Dot(box.m_Extent, Abs(plane.m_Normal));
        if (r + s < 0.0f)
            return false;
    }
    return true;
}

TEST_F(CameraCullTest, TheCullFindsExactlyTheRegistryEntriesABruteForceTestFindsInView)
{
    Camera* camera = MakeCamera(Vector3(0, 0, -5));
    camera->SetFarClip(120.0f);
    camera->layerCullDistances[2] = 30.0f;
    RendererRegistry& registry = GetRendererRegistry();
    // The registry is given raw pointers, so each object sits in its own allocation and does not
    // move as the vector grows.
    std::vector<std::unique_ptr<SceneRenderable>> renderables;
    std::vector<int32_t> handles;
    // A fixed seed keeps the scene repeatable. The upper 24 bits divided by 2^24 give a fraction
    // from 0 up to but not including 1.
    uint32_t seed = 7;
    auto next = [&seed](float lo, float hi)
    {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 400; ++i)
    {
        renderables.push_back(std::make_unique<SceneRenderable>());
        // Centers range past the view on purpose: z runs from -40 to 160 while the camera at -5
        // sees as far as 115. The layers 0 to 3 get 100 boxes each.
        const AABB box(Vector3(next(-60, 60), next(-60, 60), next(-40, 160)), Vector3(0.5f, 0.5f, 0.5f));
        handles.push_back(registry.AddEntry(renderables.back().get(), i % 4, box));
    }

    Scope s;
    CullOnce(*camera, kCullBuildLightData, s.scope);
    // The scene cull may still be running when Cull returns, so the visible indices and their
    // count are final only after this wait.
    WaitForJobGroup(s.scope.sceneCullFence);
    std::vector<int32_t> found(s.scope.visible[1].indices, s.scope.visible[1].indices + s.scope.visible[1].count);
    // The brute-force list comes out in ascending index order, so the found one is sorted to
    // compare contents and not order.
    std::sort(found.begin(), found.end());

    FrustumPlanes planes;
    ExtractFrustumPlanes(camera->GetCullingMatrix(), planes);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < registry.GetDynamicCount(); ++i)
    {
        const AABB& box = registry.GetDynamicBounds()[i];
        const int32_t layer = registry.GetDynamicEntries()[i].layer;
        // Planar layer distance: along the viewing axis (+z here) from the camera.
        const float limit = (layer == 2 ? 30.0f : 120.0f) - 5.0f;
        // From z = -5, layer 2 ends at 25 and the others at 115. The near side of the box decides:
        // on layer 2 a center at 25.4 has its near side at 24.9 and still counts.
        if (BoxInFrustum(planes, box) && box.m_Center.z - box.m_Extent.z <= limit)
            expected.push_back(i);
    }
    // Keeps two empty lists from passing as agreement.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);

    // The registry outlives the test, so the entries must leave it before the renderables they
    // point to are destroyed.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        registry.RemoveEntry(*it);
}

} // namespace
