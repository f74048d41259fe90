// Trees of a terrain reach the camera: the terrain's tree edits, its per-camera
// tree renderer with the cell hierarchy, and the billboard atlas updated by the
// terrain pass.

#include "TreeTestSupport.h"

#include "app/FatalError.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "object/ManagerTable.h"
#include "resources/objects/ComponentCreation.h"
#include "support/FixedDisplay.h"
#include "support/RecordingGraphicsDevice.h"
#include "terrain/StitchStripCache.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainModule.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/TreeBillboardAtlas.h"
#include "terrain/TreeRenderer.h"

#include <cmath>

namespace
{

// Puts a scene around the base fixture's asset: one mesh prototype, a terrain of 100 x 10 x 100 on
// it, and a camera at z -10, midway across x. Tree positions are fractions of the terrain's size,
// so z 0.6 lies at 60 and is 70 from the camera along z.
class TreeRendererTest : public TreeTest
{
protected:
    void SetUp() override
    {
        // Runs first, because it restarts the object system and creates the asset that the steps
        // below fill.
        TreeTest::SetUp();
        // The capabilities are global to the process, so the old value is kept here and put back
        // in TearDown for later tests.
        m_SavedFormatSupport = GetGraphicsCaps().renderTextureFormatSupported[0];
        GetGraphicsCaps().renderTextureFormatSupported[0] = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        SetDisplayManager(&screen);
        // Drops a camera manager left by an earlier test, so that this one starts with its own.
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        BeginGrabTextures();
        CreateLoggedOnceSet();
        CreateStitchStripCache();
        CreateTerrainPatchPool();
        CreateTransientMeshPool();
        CreateTerrainModule();

        asset->GetHeightmap().SetSize(Vector3(100, 10, 100));
        // The bounds run from y 0 to 2 and half a unit to each side, so the tree stands on its
        // origin.
        Entity* prefab = MeshPrefab("Tree", MakeMesh(Vector3(0, 1, 0), Vector3(0.5f, 1, 0.5f)),
                                    MakeMaterial(TreeShader(true, true, true)));
        Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
        // Has to follow the push: the list is edited directly here, and the data derived from the
        // prototypes is brought up to date by this call.
        Trees().RefreshPrototypeData();

        const char* const none[] = {nullptr};
        ground = CreateEntityWithComponentsEx("Ground", true, 0, "Transform", none);
        terrain = Make<Terrain>();
        terrain->Reset();
        terrain->SetTerrainData(asset->GetInstanceId());
        ground->AddComponent(terrain);
        const char* const further[] = {"Camera", nullptr};
        Entity* viewer = CreateEntityWithComponentsEx("Viewer", true, 0, "Transform", further);
        viewer->GetComponent<Transform>()->SetLocalPosition(Vector3(50, 5, -10));
        camera = viewer->GetComponent<Camera>();
        camera->Reset();
    }
    void TearDown() override
    {
        // The prototype objects and the terrain go while the module, the pools and the strip cache
        // still exist. The devices are cleared near the end, after the steps that may still
        // release something through them.
        Trees().DestroyPrototypeObjects();
        DestroyEntityWithComponents(ground);
        EndGrabTextures();
        DestroyTerrainModule();
        DestroyTransientMeshPool();
        DestroyTerrainPatchPool();
        DestroyStitchStripCache();
        DestroyLoggedOnceSet();
        TreeTest::TearDown();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedFormatSupport;
    }
    // Runs the terrain pass for the one camera and gives the tree renderer of the first camera
    // record, or null when the pass left no record. The tests call it again after each edit
    // instead of keeping the earlier pointer.
    TreeRenderer* Cull()
    {
        CullingParameters parameters;
        parameters.cullingMask = ~0u;
        GetTerrainModule()->CullAndRender(camera, parameters);
        const DynamicArray<TerrainCameraRenderers>& records = terrain->GetCameraRecords();
        return records.empty() ? nullptr : records[0].trees;
    }
    // Adds a cell's own instances to those of its two children. A null cell counts 0, which ends
    // the recursion and also covers a missing root.
    static uint32_t CountInstances(const TreeCell* cell)
    {
        return cell ? cell->instances.size() + CountInstances(cell->first) + CountInstances(cell->second) : 0;
    }

    ApplicationSettings settings;
    RecordingGraphicsDevice device;
    FixedDisplay screen{64, 64};
    Entity* ground = nullptr;
    Terrain* terrain = nullptr;
    Camera* camera = nullptr;
    bool m_SavedFormatSupport = false;
};

TEST_F(TreeRendererTest, TreesAddedToATerrainAreCulledByTheCamerasPass)
{
    // A refused tree changes nothing.
    {
        // The inner scope ends the capture with the refused call. Prototype 3 is out of range,
        // since the list has one entry.
        LogCapture log;
        EXPECT_FALSE(terrain->AddTreeInstance(Tree(0.5f, 0.5f, 3)));
    }
    EXPECT_TRUE(terrain->AddTreeInstance(Tree(0.5f, 0.6f, 0)));
    TreeRenderer* trees = Cull();
    ASSERT_NE(trees, nullptr);
    ASSERT_NE(trees->GetRootCell(), nullptr);
    // A count of 1 also shows that the refused tree was not kept.
    EXPECT_EQ(CountInstances(trees->GetRootCell()), 1u);
    // 70 away, beyond the billboard start and the fade: its leaf is drawn whole.
    EXPECT_EQ(trees->GetDrawnCells().size(), 1u);
    EXPECT_TRUE(trees->GetMeshCandidates().empty());
    ASSERT_NE(trees->GetAtlas(), nullptr);
    EXPECT_TRUE(std::isfinite(trees->GetAtlas()->GetLastYaw()));
    EXPECT_TRUE(trees->GetAtlas()->GetRenderTexture()->IsCreated());

    // A second tree joins the hierarchy of every camera's renderer; one near
    // the camera becomes a mesh candidate.
    EXPECT_TRUE(terrain->AddTreeInstance(Tree(0.5f, 0.0f, 0)));
    // The new tree stands at (50, 0, 0), 10 in front of the camera and 5 below it, so about 11
    // away.
    trees = Cull();
    ASSERT_NE(trees, nullptr);
    EXPECT_EQ(CountInstances(trees->GetRootCell()), 2u);
    EXPECT_EQ(trees->GetMeshCandidates().size(), 1u);

    // Position and radius are fractions too: 0.01 is one unit here. No tree stands near (0.1,
    // 0.1), so the call reports false.
    EXPECT_FALSE(terrain->RemoveTreeInstances(Vector2(0.1f, 0.1f), 0.01f, -1));
    // The other tree is 0.6 away in z, far outside the radius, and stays. The -1 does not keep a
    // tree of prototype 0 from matching.
    EXPECT_TRUE(terrain->RemoveTreeInstances(Vector2(0.5f, 0.0f), 0.01f, -1));
    trees = Cull();
    ASSERT_NE(trees, nullptr);
    EXPECT_EQ(CountInstances(trees->GetRootCell()), 1u);
    EXPECT_TRUE(trees->GetMeshCandidates().empty());
}

// The scale is a product, 2.0 x 1.5 = 3.0, while the maximum level and the fade duration arrive
// unchanged.
TEST_F(TreeRendererTest, TheLevelOfDetailSystemTakesTheQualityChoicesScaledByTheTerrainsBias)
{
    // The fixture has no such manager, so this test creates it before the first pass and destroys
    // it at its end.
    CreateLodManager();
    GetLodManager()->lodScale = 2.0f;
    GetLodManager()->maxLevel = 1;
    GetLodManager()->fadeDuration = 0.25f;
    terrain->SetTreeLodBiasMultiplier(1.5f);
    EXPECT_TRUE(terrain->AddTreeInstance(Tree(0.5f, 0.6f, 0)));
    TreeRenderer* trees = Cull();
    ASSERT_NE(trees, nullptr);
    ASSERT_NE(trees->GetLodSystem(), nullptr);
    EXPECT_FLOAT_EQ(trees->GetLodSystem()->lodScale, 3.0f);
    EXPECT_EQ(trees->GetLodSystem()->maxLevel, 1);
    EXPECT_FLOAT_EQ(trees->GetLodSystem()->fadeDuration, 0.25f);
    // A later quality change reaches the trees at the next pass.
    GetLodManager()->lodScale = 0.5f;
    trees = Cull();
    ASSERT_NE(trees, nullptr);
    // The terrain's multiplier still holds without being set again: 0.5 x 1.5 = 0.75.
    EXPECT_FLOAT_EQ(trees->GetLodSystem()->lodScale, 0.75f);
    DestroyLodManager();
}

TEST_F(TreeRendererTest, WithoutMeshTreesThereIsNoAtlasAndNoHierarchy)
{
    DynamicArray<TreeKind> none(MemoryCategory::Default);
    // Id 0 names no prefab, so the only prototype has no mesh to draw.
    none.PushBack(TreeKind{0, 1});
    LogCapture log;
    Trees().SetPrototypes(none);
    // Pushed straight into the list, so an instance does exist: the missing hierarchy comes from
    // the prototype and not from an empty list.
    Trees().instances.PushBack(Tree(0.5f, 0.5f, 0));
    TreeRenderer renderer(&Trees(), Vector3(0, 0, 0));
    EXPECT_EQ(renderer.GetData(), nullptr);
    EXPECT_EQ(renderer.GetAtlas(), nullptr);
    EXPECT_EQ(renderer.GetRootCell(), nullptr);
}

} // namespace
