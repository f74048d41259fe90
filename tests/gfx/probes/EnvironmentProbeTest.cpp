// Environment probes on the recording device: what their captures draw and
// filter, how requests queue and leave the queues, the pooled targets, the
// selection of probes for a box, and the stored form.
#include "../camera/CameraRenderingFixture.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/CameraCubeMap.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/lights/environment/CubeMapFilter.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "math/HiddenObjectHolder.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Stands in for the terrain component, which lives above the probes: only its
// class id and its place on an entity matter to them.
class StandInTerrain : public Behaviour
{
    GANNET_CLASS(StandInTerrain, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }
};
GANNET_DEFINE_TRANSFER_ENTRIES(StandInTerrain)

// A terrain module that knows one terrain: 100 x 2 x 100 from its origin corner.
class CornerTerrainModule : public TerrainModuleInterface
{
public:
    // The box is given as a centre and half sizes: centre (50, 0, 50) with (50, 1, 50) spans x and
    // z from 0 to 100 and y from -1 to 1, so its corner lies at the terrain's origin.
    void GetWorldBounds(AABB& out, Terrain* terrain) override
    {
        // Kept so that a test can check which terrain the manager passed in.
        asked = terrain;
        out = AABB(Vector3(50, 0, 50), Vector3(50, 1, 50));
    }
    Terrain* asked = nullptr;
};

} // namespace

// Each test drives the manager by hand: it queues work with a request, calls
// UpdateReflectionProbes once per simulated frame, then reads the queues, the target pool and the
// render targets that the recording device noted. The graphics capabilities and the module, hook
// and callback registries are process-wide, so whatever a test or SetUp changes there has to be
// put back.
class EnvironmentProbeTest : public CameraRenderingFixture
{
protected:
    // Static because its address is stored in s_MoreClasses, a plain function pointer.
    static void RegisterProbeClass()
    {
        RegisterClass<EnvironmentProbe>({kEnvironmentProbeClassId, "ReflectionProbe", "", false, false,
                                         &EnvironmentProbe::InitType, nullptr, &EnvironmentProbe::CleanupType});
        // The id must match the one that the terrain anchor test passes to
        // CreateAndAttachComponent.
        RegisterClass<StandInTerrain>({218, "Terrain"});
    }
    void SetUp() override
    {
        // Set ahead of the base SetUp, so that the extra classes are known to the fixture by the
        // time it runs.
        s_MoreClasses = &RegisterProbeClass;
        CameraRenderingFixture::SetUp();
        // The old values are read before the next lines overwrite them; TearDown writes them back
        // for the tests that follow.
        m_Mips = GetGraphicsCaps().supportsRenderTextureMipMaps;
        m_ShaderLevel = GetGraphicsCaps().shaderLevel;
        GetGraphicsCaps().supportsRenderTextureMipMaps = true;
        GetGraphicsCaps().shaderLevel = 30;
        quality->GetLevels()[0].realtimeUpdateFlag = 1;
        ResetCubeFilterMaterials();
        // A running world: waking probes queue nothing unless they are realtime.
        SetWorldRunning(true);
        manager = GetEnvironmentProbeManager();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        // The capture camera is not made by MakeProbe, so its entity is not yet in the entities
        // list. It joins the list here, before the base TearDown. The lookup goes by id and gives
        // null in tests where no capture camera exists.
        if (Camera* capture = dynamic_cast<Camera*>(ObjectRef::Get(manager->GetCaptureCameraId())))
            entities.push_back(capture->GetEntity());
        ResetCubeFilterMaterials();
        CameraRenderingFixture::TearDown();
        s_MoreClasses = nullptr;
        GetGraphicsCaps().supportsRenderTextureMipMaps = m_Mips;
        GetGraphicsCaps().shaderLevel = m_ShaderLevel;
    }
    // Box and importance are plain field writes made after the component is attached, so the clamp
    // in SetImportance does not apply to them. The entity goes into the entities list, so a test
    // must not destroy it itself.
    EnvironmentProbe* MakeProbe(const Vector3& position, const Vector3& box = Vector3(10, 10, 10),
                                int16_t importance = 1)
    {
        Entity* entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform = static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->SetName("probe");
        // The entity is active before the probe is attached, so the probe joins a live entity and
        // the tests can request captures from it at once.
        entity->Activate();
        entities.push_back(entity);
        auto* probe = static_cast<EnvironmentProbe*>(
            CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, entity, nullptr));
        probe->boxSize = box;
        probe->importance = importance;
        return probe;
    }
    // Registers the two filter shaders under their names. The table maps a shader's instance id to
    // its name, so each shader has to exist before its entry can be written, and the name index is
    // rebuilt once both entries are in.
    void InstallFilterShaders()
    {
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        for (const char* name : {kCubeMipFilterShaderName, kCubeCopyShaderName})
            m_Options->GetShaderTable().entries[MaterialWithPasses(1, name)->GetShader()->GetInstanceId()] = name;
        m_Options->GetShaderTable().RebuildNameIndex();
    }
    // The faces of the cube bound as targets at level 0, in order (runs count once).
    std::vector<int32_t> BoundFaces(const RenderTexture* cube) const
    {
        // Only a repeat that directly follows is dropped: binds of faces 0, 0, 1, 0 give 0, 1, 0.
        // A null cube has no surface to match and gives an empty list, and binds without a cube
        // face (negative cubeFace) are passed over.
        std::vector<int32_t> faces;
        RenderSurface* surface = cube ? cube->GetColorSurface() : nullptr;
        for (const RenderTargetSetup& setup : device.bound)
            if (surface && setup.colors[0] == surface && setup.cubeFace >= 0 && setup.mipLevel == 0 &&
                (faces.empty() || faces.back() != setup.cubeFace))
                faces.push_back(setup.cubeFace);
        return faces;
    }
    // Levels above 0 bound on either texture of a pooled pair.
    size_t MipLevelBinds() const
    {
        // The binds are not matched to a texture: each one above level 0 in the device's record
        // counts.
        size_t count = 0;
        for (const RenderTargetSetup& setup : device.bound)
            if (setup.mipLevel > 0)
                ++count;
        return count;
    }
    // Null both for an empty pool and for one with several entries, so a test that asserts a
    // non-null result also proves that exactly one pair was allocated.
    RenderTexture* OnlyCaptureTexture() const
    {
        return manager->GetTargetPool().size() == 1 ? manager->GetTargetPool()[0]->capture : nullptr;
    }

    EnvironmentProbeManager* manager = nullptr;
    bool m_Mips = false;
    int32_t m_ShaderLevel = 0;
};

TEST_F(EnvironmentProbeTest, ARealtimeProbeCapturesAllSixFacesAndFiltersItsMips)
{
    // The shaders go in before the capture, since the mip check further down relies on the filter
    // being able to draw.
    InstallFilterShaders();
    EnvironmentProbe* probe = MakeProbe(Vector3(1, 2, 3));
    probe->mode = kProbeModeRealtime;
    probe->resolution = 32;
    device.ClearCalls();

    // An unsliced request becomes a single step in the immediate queue. Nothing is drawn until
    // UpdateReflectionProbes runs, so the returned id is still unfinished here.
    const int32_t id = manager->RequestProbeRender(*probe, kProbeSliceNone, 0, false);
    EXPECT_EQ(probe->queued, 1);
    ASSERT_EQ(manager->GetImmediateSteps().size(), 1u);
    EXPECT_FALSE(probe->IsFinished(id));
    manager->UpdateReflectionProbes();

    RenderTexture* capture = OnlyCaptureTexture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetDimension(), kTexDimCube);
    EXPECT_EQ(capture->GetWidth(), 32);
    EXPECT_TRUE(capture->HasMipMaps());
    EXPECT_EQ(BoundFaces(capture), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_GT(MipLevelBinds(), 0u) << "the filter draws the levels below the top";
    // The device notes each switch of its cube face mode: one switch on and one off means that the
    // mode is turned on once for the whole capture, not once per face, and is not left on.
    EXPECT_EQ(device.cubeFaceModes, (std::vector<bool>{true, false}));

    EXPECT_TRUE(manager->GetImmediateSteps().empty());
    EXPECT_TRUE(probe->IsFinished(id));
    EXPECT_EQ(probe->captured, 1);
    EXPECT_EQ(probe->queued, 0);
    EXPECT_EQ(probe->needsRefresh, 0);
    // The finished capture lives in the probe's own texture, which is why the probe can let go of
    // the pooled pair and the pool can mark it free.
    EXPECT_EQ(probe->pooledTarget, nullptr);
    EXPECT_EQ(manager->GetTargetPool()[0]->free, 1) << "the target goes back to the pool";
    ASSERT_NE(probe->ownTexture, nullptr);
    EXPECT_EQ(probe->GetTextureInUse(), probe->ownTexture);
    ASSERT_EQ(probe->shaderDataIndex, 0);
    // The probe is the only one listed, so it has index 0, and its record has to name the texture
    // that the capture ended up in.
    EXPECT_EQ(manager->GetShaderArrays().cubeRecords[0].textureId, probe->ownTexture->GetTextureId());
    EXPECT_EQ(manager->GetCaptureDepth(), 0);

    // The next capture of the same shape reuses the free entry.
    manager->RequestProbeRender(*probe, kProbeSliceNone, 0, false);
    manager->UpdateReflectionProbes();
    EXPECT_EQ(manager->GetTargetPool().size(), 1u);
}

namespace
{
// The quality level's shadow distance each time a camera starts to render.
std::vector<float> g_ShadowDistancesSeen;
// The distance has to be sampled while the camera starts to render: by the time
// UpdateReflectionProbes returns, the level has its own value back and the override can no longer
// be seen.
void RecordShadowDistance(Camera*)
{
    g_ShadowDistancesSeen.push_back(GetQualityLevels()->GetCurrentLevel().shadowDistance);
}
} // namespace

// Both capture types render with the probe's shadow distance in place of the
// quality level's, and give the level its own back afterwards.
TEST_F(EnvironmentProbeTest, CapturesRenderWithTheProbesShadowDistance)
{
    for (int32_t type : {kProbeTypeCube, kProbeTypeCard})
    {
        SCOPED_TRACE(type == kProbeTypeCube ? "cube" : "card");
        // Each pass makes a fresh probe, so the captured count checked at the end starts from zero
        // for both types.
        EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
        probe->mode = kProbeModeRealtime;
        probe->type = type;
        probe->resolution = 16;
        probe->shadowDistance = 12.5f;
        quality->GetLevels()[0].shadowDistance = 150.0f;
        manager->RequestProbeRender(*probe, kProbeSliceNone, 0, false);

        // The list is at namespace scope and keeps its entries between passes, so the card pass
        // would otherwise also check the cube pass's values.
        g_ShadowDistancesSeen.clear();
        CallbackList& list = GetEventCallbackLists().lists[kCameraAboutToRenderList];
        list.Register(&RecordShadowDistance, nullptr);
        manager->UpdateReflectionProbes();
        // The callback list is global. It is left before the assertions, because a failing ASSERT
        // returns at once and would leave the callback registered for later tests.
        list.Unregister(&RecordShadowDistance);

        ASSERT_FALSE(g_ShadowDistancesSeen.empty()) << "the capture camera rendered";
        for (float seen : g_ShadowDistancesSeen)
            EXPECT_EQ(seen, 12.5f);
        EXPECT_EQ(quality->GetLevels()[0].shadowDistance, 150.0f);
        EXPECT_EQ(probe->captured, 1);
        // Disabling takes the probe off the manager's list, so the second pass runs with the card
        // probe alone.
        probe->SetEnabled(false);
    }
}

TEST_F(EnvironmentProbeTest, AProbeQueuedOneFaceAtATimeRendersJustThatFacePerFrame)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    probe->mode = kProbeModeRealtime;
    const int32_t id = manager->RequestProbeRender(*probe, kProbeSliceFacePerStep, 0, false);
    // One step for each of the six faces plus two closing steps of kinds 1 and 2.
    ASSERT_EQ(manager->GetSlicedSteps().size(), 8u);
    const int32_t expectedKinds[8] = {0, 0, 0, 0, 0, 0, 1, 2};
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(manager->GetSlicedSteps()[i].kind, expectedKinds[i]) << i;
        // A face step carries one bit, for example 1 << 3 = 8 for face 3; the two closing steps
        // carry 63, the bits of all six faces.
        EXPECT_EQ(manager->GetSlicedSteps()[i].faceMask, i < 6 ? 1 << i : 63) << i;
    }
    // While a sequence waits, an unforced request adds nothing and hands back the id of the
    // waiting one, so a caller can keep polling either id.
    EXPECT_EQ(manager->RequestProbeRender(*probe, kProbeSliceFacePerStep, 0, false), id);
    EXPECT_EQ(manager->GetSlicedSteps().size(), 8u) << "a second request waits for the first";

    device.ClearCalls();
    manager->UpdateReflectionProbes();
    RenderTexture* capture = OnlyCaptureTexture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(BoundFaces(capture), (std::vector<int32_t>{0}));
    EXPECT_EQ(manager->GetSlicedSteps().size(), 7u);
    // The faces are drawn in separate frames but into the same cube, so the pool entry must stay
    // with the probe until its last step.
    EXPECT_EQ(probe->pooledTarget, manager->GetTargetPool()[0]) << "the probe holds its target between steps";

    device.ClearCalls();
    // The record is emptied so that face 0 from the update before cannot show up next to face 1.
    device.bound.clear();
    manager->UpdateReflectionProbes();
    EXPECT_EQ(BoundFaces(capture), (std::vector<int32_t>{1}));
    // Two of the eight steps have run, so six more updates empty the queue: the four faces left,
    // then the two closing steps.
    for (int frame = 0; frame < 6; ++frame)
        manager->UpdateReflectionProbes();
    EXPECT_TRUE(manager->GetSlicedSteps().empty());
    EXPECT_TRUE(probe->IsFinished(id));

    // Forced, a request queues a new sequence even while one waits.
    manager->RequestProbeRender(*probe, kProbeSliceAllFaces, 0, false);
    // An all-faces request queues 3 steps. The first request here is accepted because the earlier
    // sequence has finished; the forced one adds 3 more behind it, which gives 6.
    manager->RequestProbeRender(*probe, kProbeSliceAllFaces, 0, true);
    EXPECT_EQ(manager->GetSlicedSteps().size(), 6u);
}

TEST_F(EnvironmentProbeTest, DisablingAProbeRemovesExactlyItsSteps)
{
    EnvironmentProbe* first = MakeProbe(Vector3(0, 0, 0));
    EnvironmentProbe* second = MakeProbe(Vector3(5, 0, 0));
    manager->RequestProbeRender(*first, kProbeSliceAllFaces, 0, false);
    manager->RequestProbeRender(*second, kProbeSliceAllFaces, 0, false);
    // Leaves the first probe with work in both queues: three sliced steps and one immediate step,
    // against three sliced steps for the second probe. Disabling it has to clear the one queue and
    // thin out the other.
    manager->QueueWholeCapture(*first);
    first->SetEnabled(false);
    EXPECT_FALSE(manager->IsListed(*first));
    EXPECT_EQ(manager->GetProbes().size(), 1u);
    EXPECT_TRUE(manager->GetImmediateSteps().empty());
    ASSERT_EQ(manager->GetSlicedSteps().size(), 3u);
    for (const ProbeRenderStep& step : manager->GetSlicedSteps())
        EXPECT_EQ(step.probe, second);
}

TEST_F(EnvironmentProbeTest, ARequestForAProbeThatIsNotEnabledWarnsAndQueuesNothing)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    probe->SetEnabled(false);
    LogCapture log;
    manager->RequestProbeRender(*probe, kProbeSliceAllFaces, 0, false);
    EXPECT_TRUE(Logged("not enabled"));
    // This request is aimed at the immediate queue and the one before at the sliced queue, so both
    // refusals are covered.
    manager->RequestProbeRender(*probe, kProbeSliceNone, 0, false);
    EXPECT_TRUE(manager->GetSlicedSteps().empty());
    EXPECT_TRUE(manager->GetImmediateSteps().empty());
    EXPECT_EQ(probe->queued, 0) << "nothing waits, so a later request is not refused";
    probe->SetEnabled(true);
    manager->RequestProbeRender(*probe, kProbeSliceAllFaces, 0, false);
    // The full three steps show that the refused requests left no trace which would make this one
    // count as a repeat.
    EXPECT_EQ(manager->GetSlicedSteps().size(), 3u);
}

TEST_F(EnvironmentProbeTest, CaptureSizesAreKeptWithinTheLimitsWithAWarning)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    // One size above the upper limit of 2048, one below the lower limit of 16, and one in between
    // that passes unchanged and without a warning.
    for (auto [asked, used, warns] : {std::tuple{4096, 2048, true}, std::tuple{4, 16, true},
                                      std::tuple{256, 256, false}})
    {
        probe->resolution = asked;
        // Made anew in each round, so a warning from an earlier size cannot satisfy the check for
        // a later one.
        LogCapture log;
        EXPECT_EQ(manager->ProbeTextureSize(*probe), used) << asked;
        EXPECT_EQ(Logged("captures at"), warns) << asked;
    }
}

TEST_F(EnvironmentProbeTest, ACaptureWithoutAProbeDrawsOnlyTheSky)
{
    RenderTexture* cube = MakeCubeTexture(16);
    // The check sits inside the hook because the render scope can only be looked at while the
    // camera renders.
    GetPreparedRenderDataHooks().fillDrawNodes = [](CameraRenderScope& scope, PreparedRenderData&)
    {
        EXPECT_NE(scope.culling.customCull, nullptr) << "every visible list is emptied";
    };
    manager->CaptureCube(nullptr, cube, kAllCubeFaces);
    Camera* capture = manager->GetCaptureCamera();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetClearMode(), 1u);
    // Six runs of binds, one per face, show that the missing probe does not shorten the capture.
    EXPECT_EQ(BoundFaces(cube).size(), 6u);
}

TEST_F(EnvironmentProbeTest, ImportanceAndTheTextureInUseFollowTheMode)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    {
        // The capture ends with this block, so the warning about the mode is looked for in a fresh
        // log further down.
        LogCapture log;
        probe->SetImportance(-1);
        EXPECT_EQ(probe->importance, 0);
        EXPECT_TRUE(Logged("importance"));
    }
    RenderTexture* baked = MakeTexture(8, 8);
    RenderTexture* custom = MakeTexture(8, 8);
    probe->SetBakedTexture(baked->GetInstanceId());
    probe->SetCustomTexture(custom->GetInstanceId());
    // The probe is still in the mode it was made with, which uses the baked texture even though a
    // custom one is set.
    EXPECT_EQ(probe->GetTextureInUse(), baked);
    probe->SetMode(kProbeModeCustom);
    EXPECT_EQ(probe->GetTextureInUse(), custom);
    probe->SetMode(kProbeModeRealtime);
    EXPECT_EQ(probe->GetTextureInUse(), baked) << "no capture yet";
    // Written to the field directly to reach a value outside the known modes. The getter then has
    // to report it and return null instead of picking one of the textures.
    probe->mode = 7;
    LogCapture log;
    EXPECT_EQ(probe->GetTextureInUse(), nullptr);
    EXPECT_TRUE(Logged("unknown mode 7"));
}

TEST_F(EnvironmentProbeTest, ProbesForABoxComeByImportanceThenOverlapThenDistance)
{
    // A 2 x 2 x 2 box at the origin; probe boxes around it.
    const AABB bounds(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EnvironmentProbe* wide = MakeProbe(Vector3(0, 0, 0), Vector3(20, 20, 20), 1);
    // This box spans x from 0 to 2 and shares 1 x 2 x 2 = 4 with the bounds, while the wide one
    // covers all 8. That puts it last among the two of importance 1.
    EnvironmentProbe* edge = MakeProbe(Vector3(1, 0, 0), Vector3(2, 2, 2), 1);
    EnvironmentProbe* important = MakeProbe(Vector3(1.5f, 0, 0), Vector3(2, 2, 2), 2);
    // Its importance of 9 is the highest of all, but its box is far from the bounds, so it must
    // not appear: overlap is required before importance counts.
    MakeProbe(Vector3(50, 0, 0), Vector3(2, 2, 2), 9);
    manager->RebuildShaderArrays();

    DynamicArray<ProbeWeight> found(MemoryCategory::Default);
    // A marker entry, there to show that usage 0 does not touch the array. The next call finds 3
    // entries and not 4, so a real query replaces what the array held.
    found.PushBack({nullptr, 5.0f});
    manager->GetProbesAffectingBounds(bounds, nullptr, 0, found);
    EXPECT_EQ(found.size(), 1u) << "usage 0 leaves the array alone";

    manager->GetProbesAffectingBounds(bounds, nullptr, 1, found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].probe, important);
    EXPECT_EQ(found[1].probe, wide) << "equal importance: the larger overlap first";
    EXPECT_EQ(found[2].probe, edge);
    // The important probe holds 0.5 x 2 x 2 of the bounds' 8; the second weighs the rest.
    EXPECT_NEAR(found[0].weight, 2.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(found[1].weight, 1.0f - 2.0f / 8.0f, 1e-5f);
    // The first two weights already add up to 1, so nothing is left for a third probe.
    EXPECT_EQ(found[2].weight, 0.0f);

    // With usage 3 there is no sharing: the first probe takes the full weight, whatever part of
    // the bounds it covers.
    manager->GetProbesAffectingBounds(bounds, nullptr, 3, found);
    EXPECT_EQ(found[0].weight, 1.0f);
    EXPECT_EQ(found[1].weight, 0.0f);

    // Equal importance and overlap: the nearer box first.
    EnvironmentProbe* far = MakeProbe(Vector3(0, 0, 3), Vector3(20, 20, 20), 3);
    // Both boxes are 20 wide and contain the bounds completely, so they tie at an overlap of 8,
    // and their importance of 3 puts them ahead of the earlier probes. The centres lie 1 and 3
    // from the origin. The farther one was made first, so creation order alone would give the
    // wrong result.
    EnvironmentProbe* near = MakeProbe(Vector3(0, 0, 1), Vector3(20, 20, 20), 3);
    manager->GetProbesAffectingBounds(bounds, nullptr, 1, found);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0].probe, near);
    EXPECT_EQ(found[1].probe, far);
}

// An anchor that carries a terrain takes the terrain module's bounds: the
// terrain's origin is a corner, so the anchor's position would miss it.
TEST_F(EnvironmentProbeTest, ATerrainAnchorTakesItsBoundsFromTheTerrainModule)
{
    // With the default size of 10 this box spans 75 to 85 in x and z: inside the terrain's 0 to
    // 100, yet out of reach of bounds around the anchor at the origin. The second probe, around
    // -30, meets neither.
    EnvironmentProbe* inside = MakeProbe(Vector3(80, 0, 80));
    MakeProbe(Vector3(-30, 0, -30));
    Entity* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    auto* transform =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(transform);
    entity->Activate();
    entities.push_back(entity);
    Component* terrain = CreateAndAttachComponent(nullptr, 218, entity, nullptr);
    ASSERT_NE(terrain, nullptr);
    manager->RebuildShaderArrays();

    CornerTerrainModule module;
    // The module is a local object behind a global pointer, so the earlier pointer is kept and
    // must be back in place before this function returns.
    TerrainModuleInterface* previous = GetTerrainModule();
    SetTerrainModule(&module);
    const AABB given(Vector3(0, 0, 0), Vector3(1, 1, 1));
    DynamicArray<ProbeWeight> found(MemoryCategory::Default);
    manager->GetProbesAffectingBounds(given, transform, 1, found);
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // global pointing at a destroyed local.
    SetTerrainModule(previous);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].probe, inside);
    // Compares plain addresses, because the module receives a Terrain pointer and the test holds a
    // Component pointer.
    EXPECT_EQ(static_cast<const void*>(module.asked), static_cast<const void*>(terrain));

    // Without the module the bounds are centred on the anchor, which no probe reaches.
    SetTerrainModule(nullptr);
    manager->GetProbesAffectingBounds(given, transform, 1, found);
    SetTerrainModule(previous);
    EXPECT_TRUE(found.empty());
}

TEST_F(EnvironmentProbeTest, RendererDataBlendsWithTheDefaultOrPinsOneProbe)
{
    const AABB bounds(Vector3(0, 0, 0), Vector3(1, 1, 1));
    RendererProbeData data{};
    manager->RebuildShaderArrays();
    // The -1 means that no probe is pinned, so the choice is left to the bounds.
    manager->GetProbeDataForRenderer(bounds, -1, 0, 2, data);
    EXPECT_EQ(std::memcmp(&data, &manager->GetDefaultProbeData(), sizeof(data)), 0) << "no probe: the default";

    // A quarter of the bounds' volume: (1 x 2 x 1) of (2 x 2 x 2).
    EnvironmentProbe* quarter = MakeProbe(Vector3(1, 0, 1), Vector3(2, 4, 2));
    quarter->boxProjection = 1;
    // Its box spans x from 39 to 41 and does not touch the bounds. It therefore plays no part in
    // the blend below and can only be reached by pinning.
    EnvironmentProbe* apart = MakeProbe(Vector3(40, 0, 0), Vector3(2, 2, 2));
    manager->RebuildShaderArrays();
    manager->GetProbeDataForRenderer(bounds, -1, 0, 2, data);
    EXPECT_NEAR(data.weight, 0.25f, 1e-5f);
    EXPECT_EQ(data.slots[0].position, quarter->GetWorldPosition());
    EXPECT_EQ(data.slots[0].boxProjection, 1.0f);
    // The probe's box runs from (0, -2, 0) to (2, 2, 2) and the bounds from (-1, -1, -1) to (1, 1,
    // 1). Taking the smaller minimum and the larger maximum per axis gives (-1, -2, -1) and (2, 2,
    // 2).
    EXPECT_EQ(data.slots[0].box.GetMin(), Vector3(-1, -2, -1)) << "a projected box encloses the bounds";
    EXPECT_EQ(data.slots[0].box.GetMax(), Vector3(2, 2, 2));
    // Only one probe overlaps, so the second slot keeps the default data, which receives the
    // remaining 0.75.
    EXPECT_EQ(std::memcmp(&data.slots[1], &manager->GetDefaultProbeData().slots[1], sizeof(data.slots[1])), 0);

    // A pinned index skips the selection by bounds: the probe gets the full weight although it
    // lies 40 units away.
    manager->GetProbeDataForRenderer(bounds, apart->shaderDataIndex, 0, 2, data);
    EXPECT_EQ(data.weight, 1.0f);
    EXPECT_EQ(data.slots[0].position, apart->GetWorldPosition());
}

TEST_F(EnvironmentProbeTest, TheStoredFormRoundTripsInOrder)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    probe->type = 1;
    probe->mode = 2;
    probe->refreshMode = 3;
    probe->timeSlicing = 1;
    probe->resolution = 256;
    probe->extraCount = 5;
    probe->boxSize = Vector3(1, 2, 3);
    probe->boxOffset = Vector3(4, 5, 6);
    probe->nearClip = 0.5f;
    probe->farClip = 50.0f;
    probe->shadowDistance = 20.0f;
    probe->clearFlags = 2;
    probe->background = Color(0.25f, 0.5f, 0.75f, 1.0f);
    probe->cullingMask = 0x0F0F0F0Fu;
    probe->intensity = 1.5f;
    probe->blendDistance = 2.0f;
    probe->hdr = 0;
    probe->boxProjection = 1;
    probe->flag3 = 1;
    probe->captureOption = 0;
    probe->importance = 7;

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *probe, 0));
    // Owner reference, enabled byte and padding, 6 integers, 2 vectors, 3 floats, clear flags,
    // colour, mask, 2 floats, 4 bytes, importance and padding, 2 references of 12.
    EXPECT_EQ(bytes.size(), 12u + 4 + 24 + 24 + 12 + 4 + 16 + 4 + 8 + 4 + 4 + 24);
    // Copies the four bytes out instead of casting the pointer, so the offset does not have to be
    // aligned for a uint32_t.
    auto word = [&](size_t at)
    {
        uint32_t w;
        std::memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    EXPECT_EQ(word(16), 1u) << "the type comes first";
    // Offset 36 is the last of the six integers, which fill bytes 16 to 39.
    EXPECT_EQ(word(36), 5u) << "then the extra count";
    // The offset works out to 96.
    EXPECT_EQ(word(16 + 24 + 24 + 12 + 4 + 16), 0x0F0F0F0Fu) << "the mask after the colour";
    // The offset is 112. Only the low byte of the 16-bit value is read, which is enough for 7 on a
    // little-endian machine.
    EXPECT_EQ(bytes[16 + 24 + 24 + 12 + 4 + 16 + 4 + 8 + 4], 7) << "importance after the bytes";

    EnvironmentProbe* copy = MakeProbe(Vector3(0, 0, 0));
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, 0));
    DynamicArray<uint8_t> again(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(again, *copy, 0));
    // Has to hold before the memcmp, which reads bytes.size() bytes from both arrays.
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(copy->importance, 7);
    EXPECT_EQ(copy->background, Color(0.25f, 0.5f, 0.75f, 1.0f));
}

TEST_F(EnvironmentProbeTest, TheCameraManagerUpdatesTheProbesOncePerFrame)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    probe->mode = kProbeModeRealtime;
    probe->refreshMode = kProbeRefreshEveryFrame;
    probe->timeSlicing = kProbeSliceFacePerStep;
    GetCameraManager().PrepareCameras();
    EXPECT_EQ(probe->queued, 1) << "a probe refreshed every frame asks for a capture";
    // The request queued 8 steps and the same call ran one of them. Had the second frame below
    // accepted another request, 7 + 8 - 1 = 14 steps would remain instead of 6.
    EXPECT_EQ(manager->GetSlicedSteps().size(), 7u) << "and its first step ran";
    GetCameraManager().PrepareCameras();
    EXPECT_EQ(manager->GetSlicedSteps().size(), 6u) << "no second capture while one is queued";
}

namespace
{
// At namespace scope because the hook is a plain function pointer, so the callback has no other
// way to see the value that the test switches.
bool g_ProbeLightingLoaded = false;
bool ProbeLightingLoaded(EnvironmentProbe&)
{
    return g_ProbeLightingLoaded;
}
} // namespace

// A probe captured on wake waits while the precomputed lighting is not
// loaded and captures in the frame after it is; other probes never wait.
TEST_F(EnvironmentProbeTest, AWakeCaptureWaitsForTheLightingDataAndRunsTheFrameAfterItLoads)
{
    EnvironmentProbe* probe = MakeProbe(Vector3(0, 0, 0));
    probe->mode = kProbeModeRealtime;
    probe->refreshMode = kProbeRefreshOnWake;
    GetProbeCaptureHooks().lightingReady = &ProbeLightingLoaded;
    g_ProbeLightingLoaded = false;
    // Queues one immediate step. Unlike in the other tests, an update must leave that step in the
    // queue for as long as the hook answers false.
    manager->QueueWholeCapture(*probe);
    for (int frame = 0; frame < 3; ++frame)
        manager->UpdateReflectionProbes();
    EXPECT_EQ(manager->GetImmediateSteps().size(), 1u);
    EXPECT_EQ(probe->captured, 0);

    g_ProbeLightingLoaded = true;
    manager->UpdateReflectionProbes();
    EXPECT_TRUE(manager->GetImmediateSteps().empty());
    EXPECT_EQ(probe->captured, 1);
    // The hook is global and would otherwise hold back wake captures in later tests.
    GetProbeCaptureHooks().lightingReady = nullptr;
}

TEST_F(EnvironmentProbeTest, TheHiddenObjectHoldersSnapshotCarriesTheProbesItemTables)
{
    // Creates the holder only when none exists, and remembers that, so that the test destroys just
    // the one it made.
    const bool made = GetHiddenObjectHolder() == nullptr;
    if (made)
        HiddenObjectHolder::Create();
    MakeProbe(Vector3(1, 2, 3));
    MakeProbe(Vector3(-4, 0, 0));
    manager->RebuildShaderArrays();
    const ProbeShaderArrays& arrays = manager->GetShaderArrays();
    // Both sizes are asserted before the loop indexes the two sets of arrays with 0 and 1.
    ASSERT_EQ(arrays.cubeBoxes.size(), 2u);

    HiddenObjectSnapshot snapshot(MemoryCategory(2));
    GetHiddenObjectHolder()->CopySnapshot(snapshot);
    ASSERT_EQ(snapshot.items.cubeBoxes.size(), 2u);
    ASSERT_EQ(snapshot.items.cubeRecords.size(), arrays.cubeRecords.size());
    EXPECT_EQ(snapshot.items.cardRecords.size(), arrays.cardRecords.size());
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(snapshot.items.cubeBoxes[i].m_Center.x, arrays.cubeBoxes[i].m_Center.x) << i;
        EXPECT_EQ(snapshot.items.cubeRecords[i].importance, arrays.cubeRecords[i].importance) << i;
    }
    EXPECT_EQ(snapshot.items.cubeBoxes.GetLabel(), MemoryCategory(2)) << "the snapshot's own category";
    if (made)
        HiddenObjectHolder::Destroy();
}
