// The terrain component and the terrain module: registration, the stored
// form, camera records, data changes, setters and the per-camera pass.

#include "../object/serialize/BinaryTestSupport.h"
#include "TerrainRendererTestSupport.h"
#include "support/FixedDisplay.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include "app/FatalError.h"
#include "app/ModuleCallbacks.h"
#include "app/SharedOperations.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/types/ObjectStoreLink.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/DetailRenderer.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainModule.h"
#include "terrain/TreeRenderer.h"
#include "terrain/wind/RendererWindDriver.h"

#include <algorithm>
#include <cfloat>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Drives the terrain component and its module without a graphics window: SetUp builds the module
// over a fixed 64 x 64 display and a time manager owned by the fixture. Tests make entities
// through the Make helpers, run the per-camera pass or ask a terrain for its camera records, and
// then look into the renderers those records hold. Entities made through MakeEntity are remembered
// in a list and destroyed in TearDown while the module still exists, because a terrain that goes
// has to leave the module's list of active terrains. Frames advance through AdvanceFrames, so
// record ages are exact.
class TerrainModuleTest : public TerrainRendererFixture
{
protected:
    // The order matters: the terrain classes are registered before the id tables are built, so
    // that FindTypeById can find them, and the display is in place before the camera manager and
    // the terrain module are created. The previous camera manager is destroyed first so that each
    // test starts with no cameras of an earlier one.
    void SetUp() override
    {
        TerrainRendererFixture::SetUp();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        CreateLoggedOnceSet();
        CreateTransientMeshPool();
        CreateTerrainModule();
        module = static_cast<TerrainModule*>(GetTerrainModule());
        // A fatal failure here leaves SetUp at once. GoogleTest then skips the test body but still
        // runs TearDown, so TearDown has to cope with a module that was not published.
        ASSERT_NE(module, nullptr);
        // The manager slot gets the fixture's own clock, whose frame count starts at 0 and moves
        // when AdvanceFrames updates it. The slot holds a plain address of a member, which is why
        // TearDown withdraws it before the fixture dies.
        SetManager(kTimeManagerSlot, &time);
        TerrainMaterialState::GetTestPassMaterial() = kPassMaterial;
    }
    // Undoes SetUp, with the entities going before the module: a terrain destroyed while active
    // takes itself off the module's list, and that list must still be there. The camera manager
    // outlasts both the entities and the base fixture's teardown, and the display goes last.
    void TearDown() override
    {
        UnregisterManager(&time);
        TerrainMaterialState::GetTestPassMaterial() = 0;
        // Destroys the components together with the entity. A test that destroys one of these
        // entities itself must first erase it from the list, or it would be destroyed a second
        // time here.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        DestroyTerrainModule();
        DestroyLoggedOnceSet();
        DestroyTransientMeshPool();
        TerrainRendererFixture::TearDown();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
    }

    // Creates an object from the class's own type information, which is what makes the downcast
    // valid. The fixture does not track the result: a component is cleaned up through the entity
    // it is added to, and a loose object has to be destroyed by the test.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // The entity is activated before it is returned, so a component added by the caller joins an
    // active entity and takes effect within AddComponent. The position and the layer are set
    // before that, so a terrain or camera finds them in place.
    Entity* MakeEntity(const Vector3& position, uint32_t layer = 0)
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->SetLayer(layer);
        entity->Activate();
        entities.push_back(entity);
        return entity;
    }
    // The data are assigned before the component is added, because adding it to the active entity
    // registers the terrain straight away and makes the entity a user of the data. Null data give
    // a terrain without any, which the height sampling test needs.
    Terrain* MakeTerrain(TerrainAsset* data, const Vector3& position = Vector3(0, 0, 0), uint32_t layer = 0)
    {
        Entity* entity = MakeEntity(position, layer);
        auto* terrain = Make<Terrain>();
        terrain->Reset();
        if (data)
            terrain->SetTerrainData(data->GetInstanceId());
        entity->AddComponent(terrain);
        return terrain;
    }
    // The mask is the camera's own set of visible layers, one bit per layer, with all 32 bits set
    // by default. It decides whether a terrain makes a record for this camera and is separate from
    // the mask in the culling parameters.
    Camera* MakeCamera(const Vector3& position, uint32_t mask = ~0u)
    {
        Entity* entity = MakeEntity(position);
        auto* camera = Make<Camera>();
        camera->Reset();
        entity->AddComponent(camera);
        camera->SetVisibleLayers(mask);
        return camera;
    }
    // Carries the mask of one pass. A test can narrow it from call to call, so that terrains which
    // an earlier pass handled are left out of the next, without touching the camera.
    static CullingParameters Parameters(uint32_t mask = ~0u)
    {
        CullingParameters parameters;
        parameters.cullingMask = mask;
        return parameters;
    }
    void AdvanceFrames(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            time.Update();
    }

    // Put into the process-wide test setting by SetUp and replaced by 0 in TearDown, so it does
    // not reach tests outside this fixture.
    static constexpr InstanceId kPassMaterial = 4321;
    FixedDisplay screen{64, 64};
    TimeManager time{MemoryCategory::Default, 0};
    // Points to the module that SetUp created. A test that destroys and creates the module again
    // has to fetch it anew, since this pointer would then name the old one.
    TerrainModule* module = nullptr;
    std::vector<Entity*> entities;
};

// ---- registration and the interface --------------------------------------------------------------

TEST_F(TerrainModuleTest, RegistrationPublishesTheModuleAndItsCallbacksOnce)
{
    const TypeInfo* asset = FindTypeById(kTerrainAssetClassId);
    const TypeInfo* terrain = FindTypeById(kTerrainClassId);
    const TypeInfo* wind = FindTypeById(kRendererWindDriverClassId);
    // Fatal, because the type records are dereferenced right after.
    ASSERT_TRUE(asset && terrain && wind);
    EXPECT_STREQ(terrain->name, "Terrain");
    EXPECT_EQ(terrain->parent, Behaviour::GetClassTypeInfo());
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // SetUp has registered the module once already, so the count is taken after that first time.
    // Registering again must leave it unchanged, otherwise one creation event would build the
    // module twice.
    const uint32_t creates = callbacks->createInterfaces.GetCount();
    RegisterModule_Terrain();
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), creates);

    // Destroy and create again: the module is published and withdrawn, and its
    // listener leaves the culled list with it.
    CallbackList& culled = GetEventCallbackLists().lists[kCameraCulledEventList];
    // Taken while the fixture's module is listening. Destroying the module must lower the count by
    // exactly one and creating it must restore it; a listener left behind would be called for a
    // module that is gone.
    const uint32_t listeners = culled.GetCount();
    DestroyTerrainModule();
    EXPECT_EQ(GetTerrainModule(), nullptr);
    EXPECT_EQ(culled.GetCount(), listeners - 1);
    CreateTerrainModule();
    EXPECT_NE(GetTerrainModule(), nullptr);
    EXPECT_EQ(culled.GetCount(), listeners);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetTerrainModule()) % kTerrainModuleAlignment, 0u);
    // The pointer from SetUp names the module destroyed above, so the fixture takes the new one.
    module = static_cast<TerrainModule*>(GetTerrainModule());
}

// The player's own start-up: the type registration hands the terrain's
// initialiser to the module initialiser list, whose terrain place registers
// the classes and the callbacks that publish the module.
TEST(TerrainModuleWiringTest, TheModuleInitialiserListRegistersAndPublishesTheModule)
{
    // This test has no fixture and builds the object system from nothing, so that the classes it
    // finds can come from the two registration calls below and not from an earlier test. It shuts
    // the system down again at its end.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    RegisterTerrainModule();
    GetTypeRegistry()->BuildIdTables();
    EXPECT_NE(FindTypeById(kTerrainAssetClassId), nullptr);
    EXPECT_NE(FindTypeById(kTerrainClassId), nullptr);
    EXPECT_NE(FindTypeById(kRendererWindDriverClassId), nullptr);
    // Registration alone must not create the module; it merely adds callbacks. The module appears
    // when the creation list is invoked and disappears when the destruction list is.
    ASSERT_EQ(GetTerrainModule(), nullptr);
    GetModuleCallbacks()->createInterfaces.Invoke();
    EXPECT_NE(GetTerrainModule(), nullptr);
    GetModuleCallbacks()->destroyInterfaces.Invoke();
    EXPECT_EQ(GetTerrainModule(), nullptr);
    ShutdownObjectSystem();
}

// The place of a virtual operation in the dispatch table (the Itanium form of
// a pointer to a virtual member: one plus the byte offset).
template <class F> int32_t SlotOf(F f)
{
    // A pointer to a virtual member is larger than one word here, so just its first word is
    // copied, and that word holds the offset plus one. With 8-byte pointers the entry in slot 2
    // reads as 17, and (17 - 1) / 8 gives 2 back. For a function that is not virtual the word
    // would be a code address and the result meaningless.
    uintptr_t word;
    std::memcpy(&word, &f, sizeof(word));
    return int32_t((word - 1) / sizeof(void*));
}

// Pins the order in which the interface declares its virtual operations. Code built against the
// interface calls them by position, so inserting, removing or swapping one moves the others and
// breaks such callers without a compile error. The array lists the operations in the expected
// order.
TEST(TerrainModuleInterfaceTest, TheOperationsKeepTheirSlots)
{
    using I = TerrainModuleInterface;
    // Slots 0 and 1 are the destructor's two entries.
    const int32_t slots[] = {
        SlotOf(&I::GetPhysicsHeightField),
        SlotOf(&I::GetHeightmapSize),
        SlotOf(&I::SampleTerrainHeight),
        SlotOf(&I::BuildTerrainPatchMeshes),
        SlotOf(&I::BuildTerrainPatchMeshData),
        SlotOf(&I::CullAndRender),
        SlotOf(&I::ResetRuntimeTerrainLightmaps),
        SlotOf(&I::AddTerrain),
        SlotOf(&I::RemoveTerrain),
        SlotOf(&I::GetFirstActiveTerrain),
        SlotOf(&I::GetActiveTerrains),
        SlotOf(&I::ReleaseGpuResources),
        SlotOf(&I::VisitRenderers),
        SlotOf(&I::GetBaseMapMaterial),
        SlotOf(&I::GetBaseMapPropertyId),
        SlotOf(&I::GetWorldBounds),
        SlotOf(&I::GetTerrainPosition),
        SlotOf(&I::GetTerrainData),
        SlotOf(&I::Unused),
        SlotOf(&I::GetQuadMesh),
        SlotOf(&I::AppendTreeEntries),
        SlotOf(&I::RegisterTreeLodSystems),
        SlotOf(&I::ShiftLightmapIndices),
        SlotOf(&I::OffsetLightmapIndices),
        SlotOf(&I::CreateTerrainEntity),
    };
    // The index in the array plus the two destructor entries is the slot: the first operation must
    // sit in slot 2 and the last, at index 24, in slot 26.
    for (int32_t i = 0; i < int32_t(std::size(slots)); ++i)
        EXPECT_EQ(slots[i], i + 2) << i;
}

// ---- stored form ---------------------------------------------------------------------------------

TEST_F(TerrainModuleTest, ResetWritesTheDefaults)
{
    // The terrain is never added to an entity, so the test destroys it by hand. Some fields are
    // moved away from their defaults first, which shows that Reset writes them and does not rely
    // on what the constructor left.
    auto* terrain = Make<Terrain>();
    terrain->heightmapPixelError = 9.0f;
    terrain->materialType = 3;
    terrain->drawFlags = 1;
    terrain->SetLightmapIndex(4, 0);
    terrain->Reset();
    EXPECT_EQ(terrain->heightmapMaximumLod, 0);
    EXPECT_EQ(terrain->treeMaximumFullLodCount, 50);
    EXPECT_EQ(terrain->detailObjectDensity, 1.0f);
    // Each of the three is a flag of 0 or 1, so a sum of 3 means that all of them are on.
    EXPECT_EQ(terrain->castShadows + terrain->drawHeightmap + terrain->drawTreesAndFoliage, 3);
    EXPECT_EQ(terrain->reflectionProbeUsage, 1);
    EXPECT_EQ(terrain->materialType, 0);
    EXPECT_TRUE(terrain->legacySpecular == PackedColor(127, 127, 127, 255));
    EXPECT_EQ(terrain->lightmapScaleOffset.x, 1.0f);
    EXPECT_EQ(terrain->dynamicLightmapScaleOffset.z, 0.0f);
    // Both lightmap indices share one 32-bit word, the static one in the low 16 bits and the
    // dynamic one in the high 16 bits. 0xFFFF in a half means no lightmap, so all bits set means
    // neither has one. The static index of 4 set above must be gone.
    EXPECT_EQ(terrain->GetLightmapIndices(), 0xFFFFFFFFu);
    EXPECT_EQ(terrain->useLightProbesForTrees, 1);
    EXPECT_EQ(terrain->treeLodBiasMultiplier, 1.0f);
    EXPECT_EQ(terrain->collectDetailPatches, 1);
    EXPECT_EQ(terrain->drawFlags, 7);
    // Compares with the pixel error after Reset, so this also fails if the 9 written above has
    // survived while the other field took its default.
    EXPECT_EQ(terrain->treeCrossFadeLength, terrain->heightmapPixelError);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(terrain->GetNeighbours()[i], 0);
    DestroySceneObject(terrain);
}

// Fixes the stored form byte by byte and then reads it back in three ways: plainly, with the byte
// order swapped, and through a layout tree that matches fields by name. A change to the order,
// width or padding of a field breaks data that are already stored, and shows here first.
TEST_F(TerrainModuleTest, StoredFormIsByteExactAndEveryPassReadsItBack)
{
    TerrainAsset* data = MakeAsset(33);
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    // These calls move a few fields off their defaults, so that a field which is written but not
    // read back, or read into its neighbour, shows up in the comparison.
    terrain->SetTerrainData(data->GetInstanceId());
    terrain->SetMaterialType(3);
    terrain->SetMaterialTemplate(77);
    terrain->SetLightmapIndex(3, 0);
    terrain->SetLightmapScaleOffset(Vector4(2, 3, 4, 5), 1);
    terrain->castShadows = 0;

    // The expected bytes are written out by hand instead of being derived from the class. An
    // object reference takes a 32-bit id followed by a 64-bit zero, and single bytes are followed
    // by padding before the next wider field.
    StoredBytes e;
    // The component base comes first: the reference to the entity, zero because this terrain has
    // none, and then the enabled byte.
    e.Put<int32_t>(0).Put<int64_t>(0).Put<uint8_t>(1).Pad();
    e.Put<int32_t>(data->GetInstanceId()).Put<int64_t>(0);
    e.Put(5000.0f).Put(50.0f).Put(5.0f).Put<int32_t>(50).Put(80.0f).Put(1.0f).Put(5.0f).Put(1000.0f);
    e.Put<int32_t>(0).Put<uint8_t>(0).Put<uint8_t>(1).Put<uint8_t>(1).Pad();
    e.Put<int32_t>(1).Put<int32_t>(3);
    e.Put<uint8_t>(127).Put<uint8_t>(127).Put<uint8_t>(127).Put<uint8_t>(255);
    e.Put(0.078125f).Put<int32_t>(77).Put<int64_t>(0);
    // The two halves of the index word are stored as separate 16-bit values, the static index 3
    // first and then the dynamic one, which is still unset.
    e.Put<uint16_t>(3).Put<uint16_t>(0xFFFF);
    // Scale comes before offset in each vector. The static one keeps its identity of (1, 1, 0, 0),
    // and the dynamic one has the values set above.
    e.Put(1.0f).Put(1.0f).Put(0.0f).Put(0.0f).Put(2.0f).Put(3.0f).Put(4.0f).Put(5.0f);
    e.Put<uint8_t>(1).Pad();
    for (int32_t i = 0; i < 2; ++i)
        e.Put(1.0f).Put(1.0f).Put(0.0f).Put(0.0f);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { terrain->TransferWrite(w); });
    EXPECT_EQ(bytes, e.data);

    // Each round starts from a freshly reset terrain, so the values that differ from the defaults
    // can come only from the data read. Writing the terrain again and comparing the bytes then
    // covers all the stored fields at once.
    for (int pass = 0; pass < 3; ++pass)
    {
        auto* again = Make<Terrain>();
        again->Reset();
        if (pass == 0)
            ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
        else if (pass == 1)
        {
            // Goes through the general Transfer, since the mirrored writer is not the pass that
            // TransferWrite is meant for. It produces data as a machine of the other byte order
            // would have stored them, apart from the colour described below.
            const std::vector<uint8_t> swapped =
                WriteWith<MirroredWriter>([&](auto& w) { terrain->Transfer(w); });
            ReadWith<SwappedBinaryReader>(
                swapped, [&](auto& r) { again->TransferReadSwapped(r); }, kTransferSwapBytes);
            // Data of the other byte order keep the colour's bytes in memory
            // order; the mirrored writer reverses them as it does every word.
            EXPECT_TRUE(again->legacySpecular == PackedColor(255, 127, 127, 127));
            // The colour (127, 127, 127, 255) came back reversed, as just checked. Putting the
            // right one back lets the byte comparison below judge the remaining fields.
            again->legacySpecular = terrain->legacySpecular;
        }
        else
            ReadThroughLayoutTree(*terrain, *again);
        EXPECT_EQ(again->GetTerrainDataId(), data->GetInstanceId()) << pass;
        EXPECT_EQ(again->GetMaterialTemplate(), 77) << pass;
        EXPECT_EQ(WriteWith([&](auto& w) { again->TransferWrite(w); }), bytes) << pass;
        DestroySceneObject(again);
    }

    // The layout: the renderer's field names, the colour node and the lightmap flags.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*terrain, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(root.GetNode().version, kTerrainVersion);
    for (const char* name :
         {"m_CastShadows", "m_ReflectionProbeUsage", "m_LightmapIndex", "m_LightmapIndexDynamic",
          "m_LightmapTilingOffset", "m_LightmapTilingOffsetDynamic"})
        EXPECT_TRUE(LayoutTree::FindByPath(root, name)) << name;
    // The mask is compared with itself and not with zero, so a node that carries just some of the
    // lightmap bits fails.
    for (const char* name : {"m_LightmapIndex", "m_LightmapTilingOffsetDynamic", "m_DynamicUVST"})
        EXPECT_EQ(LayoutTree::FindByPath(root, name).GetNode().metaFlags & kTerrainLightmapMetaFlags,
                  kTerrainLightmapMetaFlags)
            << name;
    LayoutTreeIterator color = LayoutTree::FindByPath(root, "m_SpecularColor");
    ASSERT_TRUE(color);
    EXPECT_EQ(color.GetNode().version, 2);
    EXPECT_EQ(LayoutTree::FindByPath(root, "m_SpecularColor.rgba").GetNode().metaFlags, 1u);

    // The remapper sees both references and stores nothing back.
    struct Seen : ReferenceRemapFunction
    {
        // Hands back an id that differs from the one it was given. If the pass stored the results,
        // the terrain would name its data by an id 100 higher, and the check after the transfer
        // would fail.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            ids.push_back(id);
            return id + 100;
        }
        std::vector<InstanceId> ids;
    } seen;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&seen);
    terrain->TransferReferences(remapper);
    // After the entity reference of the component base.
    EXPECT_EQ(seen.ids, (std::vector<InstanceId>{0, data->GetInstanceId(), 77}));
    EXPECT_EQ(terrain->GetTerrainDataId(), data->GetInstanceId());
    DestroySceneObject(terrain);
}

// Version 2: the material type follows from the template.
class OldTerrain : public Behaviour
{
    GANNET_CLASS(OldTerrain, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // Writes the component base and the template reference and nothing else. When a terrain reads
    // this through the layout tree, the fields it cannot find by name keep their values from
    // Reset, and the version number 2 selects the conversion of the material type.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferObjectRef(pass, material, "m_MaterialTemplate", "PPtr<Material>");
    }
    InstanceId material = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldTerrain)

TEST_F(TerrainModuleTest, VersionTwoDataTakeTheMaterialTypeFromTheTemplate)
{
    // The class may be registered already when the tests are repeated in one process, so its id is
    // looked up first.
    if (!FindTypeById(9310))
        RegisterClass<OldTerrain>({9310, "OldTerrain"});
    for (InstanceId material : {InstanceId(55), InstanceId(0)})
    {
        auto* old = Make<OldTerrain>();
        old->material = material;
        auto* terrain = Make<Terrain>();
        terrain->Reset();
        ReadThroughLayoutTree(*old, *terrain);
        // A template that was set gives type 3, as with id 55; no template gives type 1. Reset
        // leaves type 0, so neither result can be a value that was simply not touched.
        EXPECT_EQ(terrain->GetMaterialType(), material ? 3 : 1);
        DestroySceneObject(terrain);
        DestroySceneObject(old);
    }
}

// ---- activation and camera records ---------------------------------------------------------------

TEST_F(TerrainModuleTest, ActivationRegistersAndSelectsTheShaderSet)
{
    TerrainAsset* data = MakeAsset(33);
    struct Case
    {
        // The material type, the shader set expected for it and the template that should reach the
        // material state. Only type 3 passes the template on. Type 5, which lies above the other
        // types listed, falls back to set 1 without a template.
        int32_t type;
        int32_t set;
        InstanceId templateId;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 66}, {5, 1, 0}};
    for (const Case& c : cases)
    {
        Entity* entity = MakeEntity(Vector3(0, 0, 0));
        auto* terrain = Make<Terrain>();
        terrain->Reset();
        // Set for each type, so the expected 0 in most rows shows that the state ignores the
        // template and not that there was none.
        terrain->SetMaterialTemplate(66);
        terrain->SetMaterialType(c.type);
        terrain->SetTerrainData(data->GetInstanceId());
        entity->AddComponent(terrain);
        ASSERT_TRUE(terrain->IsRegistered()) << c.type;
        ASSERT_NE(terrain->GetMaterialState(), nullptr);
        EXPECT_EQ(terrain->GetMaterialState()->GetShaderSet(), c.set) << c.type;
        EXPECT_EQ(terrain->GetMaterialState()->GetTemplate(), c.templateId) << c.type;
        EXPECT_TRUE(data->HasUser(entity));
        // The count is 1 in each round because the terrain of the round before was disabled at its
        // end, even though its entity lives on until TearDown.
        EXPECT_EQ(module->GetActiveTerrains()->GetCount(), 1);
        // Disabling has to undo the whole activation: the registration, the material state and the
        // mark on the data that this entity uses them. A mark left behind would keep sending data
        // changes to a terrain that is switched off.
        terrain->SetEnabled(false);
        EXPECT_FALSE(terrain->IsRegistered());
        EXPECT_EQ(terrain->GetMaterialState(), nullptr);
        EXPECT_FALSE(data->HasUser(entity));
        EXPECT_EQ(module->GetActiveTerrains()->GetCount(), 0);
    }
}

// A teardown may destroy objects without deactivating them first: the
// module's list must not keep the freed terrain for a later walk.
TEST_F(TerrainModuleTest, ATerrainDestroyedWhileActiveLeavesTheModulesList)
{
    TerrainAsset* data = MakeAsset(33);
    Entity* entity = MakeEntity(Vector3(0, 0, 0));
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    terrain->SetTerrainData(data->GetInstanceId());
    entity->AddComponent(terrain);
    ASSERT_EQ(module->GetActiveTerrains()->GetCount(), 1);
    // The entity is destroyed here while its terrain is still active, so it leaves the fixture's
    // list first and TearDown does not destroy it again.
    entities.erase(std::remove(entities.begin(), entities.end(), entity), entities.end());
    DestroyEntityWithComponents(entity);
    EXPECT_EQ(module->GetActiveTerrains()->GetCount(), 0);
}

// Follows one record from its creation through reuse and expiry to its removal when the terrain
// data change. The terrain is on layer 5, and its lightmap values are set beforehand, to show that
// a new record takes over the values the terrain already has.
TEST_F(TerrainModuleTest, CameraRecordsAreMadeForCamerasThatSeeTheLayerAndExpire)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data, Vector3(0, 0, 0), 5);
    terrain->SetLightmapScaleOffset(Vector4(2, 4, 1, 3), 1);
    terrain->dynamicLightmapInnerScaleOffset = Vector4(0.5f, 0.25f, 2, 4);
    terrain->SetLightmapIndex(9, 1);
    // Sees every layer but 5. The request must return null and leave no empty record behind, even
    // though it asks for one to be made.
    Camera* blind = MakeCamera(Vector3(0, 10, 0), ~(1u << 5));
    EXPECT_EQ(terrain->GetCameraRenderers(blind, true), nullptr);
    EXPECT_TRUE(terrain->GetCameraRecords().empty());

    Camera* camera = MakeCamera(Vector3(0, 10, 0));
    // Moves the frame count off zero, so that the frame stamped on the record can be told from a
    // default value.
    AdvanceFrames(3);
    TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->lastUsedFrame, 3);
    EXPECT_EQ(record->terrain->GetLightmapIndex(1), 9);
    // No static index was set, and the stored 0xFFFF reads as -1 through the signed 16-bit getter.
    EXPECT_EQ(record->details->GetLightmapIndex(0), -1);
    // Dynamic: scale inner * outer, offset inner * outer scale + outer offset.
    const Vector4 dynamic = record->terrain->GetLightmapScaleOffset(1);
    // The inner vector (0.5, 0.25, 2, 4) is placed inside the outer (2, 4, 1, 3). The scales give
    // 0.5 * 2 = 1 and 0.25 * 4 = 1, and the offsets give 2 * 2 + 1 = 5 and 4 * 4 + 3 = 19.
    EXPECT_EQ(dynamic.x, 1.0f);
    EXPECT_EQ(dynamic.y, 1.0f);
    EXPECT_EQ(dynamic.z, 5.0f);
    EXPECT_EQ(dynamic.w, 19.0f);
    EXPECT_EQ(terrain->GetCameraRenderers(camera, true), record);

    // The record was last used in frame 3. In frame 103 its age is 100 and it stays; one frame
    // later the age is 101 and it is dropped. The limit is therefore inclusive.
    AdvanceFrames(100);
    terrain->ExpireCameraRenderers();
    EXPECT_EQ(terrain->GetCameraRecords().size(), 1u);
    AdvanceFrames(1);
    terrain->ExpireCameraRenderers();
    EXPECT_TRUE(terrain->GetCameraRecords().empty());

    // The same data again keep the records; other data drop them.
    ASSERT_NE(terrain->GetCameraRenderers(camera, true), nullptr);
    terrain->SetTerrainData(data->GetInstanceId());
    EXPECT_EQ(terrain->GetCameraRecords().size(), 1u);
    // Other data have another id, and renderers built on the old data cannot serve them. The
    // entity also moves from the user list of the old data to that of the new.
    TerrainAsset* other = MakeAsset(33);
    terrain->SetTerrainData(other->GetInstanceId());
    EXPECT_TRUE(terrain->GetCameraRecords().empty());
    EXPECT_TRUE(other->HasUser(terrain->GetEntity()));
    EXPECT_FALSE(data->HasUser(terrain->GetEntity()));
    terrain->SetTerrainData(0);
    // Without data there is nothing to build renderers from, so even a camera that sees the layer
    // gets null.
    EXPECT_EQ(terrain->GetCameraRenderers(camera, true), nullptr);
}

// A camera that leaves the camera manager leaves no record that a new camera
// at its address would inherit; the next pass frees it.
TEST_F(TerrainModuleTest, ARemovedCamerasRecordsAreDroppedAtTheNextPass)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    Camera* other = MakeCamera(Vector3(16, 40, -30));
    module->CullAndRender(camera, Parameters());
    module->CullAndRender(other, Parameters());
    ASSERT_EQ(terrain->GetCameraRecords().size(), 2u);
    ASSERT_GT(GetCameraTransientList(camera).GetCount(), 0u);
    GetCameraManager().RemoveCamera(camera);
    // Removal clears the camera pointer in the record at once but leaves the record in place, so
    // its renderers are freed by the next pass and not in the middle of the removal. The clearing
    // is what keeps a new camera at the same address from matching it.
    EXPECT_EQ(terrain->GetCameraRecords()[0].camera, nullptr);
    // This frame's patches of the camera reach no renderer any more.
    TransientRenderableList& list = GetCameraTransientList(camera);
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(static_cast<TerrainPatchRenderable*>(list.GetEntry(i).renderable)->GetRenderer(), nullptr);
    module->CullAndRender(other, Parameters());
    ASSERT_EQ(terrain->GetCameraRecords().size(), 1u);
    EXPECT_EQ(terrain->GetCameraRecords()[0].camera, other);
}

// ---- data changes and setters --------------------------------------------------------------------

TEST_F(TerrainModuleTest, DataChangesAccumulateUntilTheyAreApplied)
{
    // Separates the changes that wait from those that act at once. Height changes collect as bits
    // until ApplyPendingChanges, a detail patch change also marks the detail renderer immediately,
    // and replaced data drop the records without waiting.
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(0, 10, 0));
    TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, true);
    ASSERT_NE(record, nullptr);
    terrain->OnTerrainDataChanged(kTerrainHeightsChanged);
    terrain->OnTerrainDataChanged(kTerrainHeightsChangedDelayedLod);
    // The two height flags are separate bits and join to 5, so the second change does not
    // overwrite the first.
    EXPECT_EQ(terrain->GetPendingChanges(), 5);
    terrain->OnTerrainDataChanged(kTerrainDetailPatchesChanged);
    // Read before the changes are applied: the detail renderer has dropped its dirty patches
    // already, while clearing its cache waits for ApplyPendingChanges below.
    EXPECT_EQ(record->details->GetDirtyDrops(), 1);
    terrain->ApplyPendingChanges();
    EXPECT_EQ(record->details->GetCacheClears(), 1);
    EXPECT_EQ(terrain->GetPendingChanges(), 0);
    terrain->OnTerrainDataChanged(kTerrainDataReplaced);
    EXPECT_TRUE(terrain->GetCameraRecords().empty());
    // The records are gone, so no bit may stay behind to be applied later to renderers built from
    // the new data.
    EXPECT_EQ(terrain->GetPendingChanges(), 0);
}

// Heights set with a delayed level-of-detail update are drawn at once: the
// renderer takes the pending (infinite) errors, so the touched patches refill
// their vertices every frame until the errors are recomputed.
TEST_F(TerrainModuleTest, ADelayedHeightEditReachesThePatchesBeforeTheErrorsAreRecomputed)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(0, 10, 0));
    TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, true);
    ASSERT_NE(record, nullptr);
    PatchNode* touched = record->terrain->FindNode(0, 0, 0);
    ASSERT_NE(touched, nullptr);
    // Clears the mark that a new patch may carry, so that finding it set later proves the height
    // change set it.
    touched->flags &= uint8_t(~kPatchVerticesDirty);
    ASSERT_TRUE(std::isfinite(touched->error));

    const float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Writes the samples 2 and 3 on both axes, which lie in the patch looked up above. The last
    // argument asks for the level-of-detail update to be delayed.
    data->GetHeightmap().SetHeights(2, 2, 2, 2, values, true);
    terrain->OnTerrainDataChanged(kTerrainHeightsChangedDelayedLod);
    terrain->ApplyPendingChanges();
    EXPECT_TRUE(std::isinf(touched->error));
    EXPECT_NE(touched->flags & kPatchVerticesDirty, 0);
    // The heightmap already has the new bounds of the patch while its error is still pending. The
    // renderer's copy has to match, or the raised patch would be culled with its old height.
    const AABB bounds = data->GetHeightmap().GetPatchBounds(0, 0, 0);
    EXPECT_EQ(touched->bounds.m_Extent.y, bounds.m_Extent.y);

    terrain->ApplyDelayedHeightmapChanges();
    EXPECT_TRUE(std::isfinite(touched->error));
}

// A new resolution gives the heightmap another number of patch levels: the
// renderers take the new quadtree instead of reading the old one's patches
// out of the new arrays, in both directions.
TEST_F(TerrainModuleTest, ANewResolutionRebuildsThePatchQuadtreeOfEveryRenderer)
{
    TerrainAsset* data = MakeAsset(65);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    module->CullAndRender(camera, Parameters());
    ASSERT_EQ(terrain->GetCameraRecords().size(), 1u);
    Heightmap& map = data->GetHeightmap();
    // The resolution goes from 65 down to 33 and then up to 129, so the tree first shrinks and
    // then grows. Keeping the old tree would read beyond the smaller arrays in the first case and
    // miss patches in the second.
    for (int32_t resolution : {33, 129})
    {
        ASSERT_TRUE(map.SetResolution(resolution));
        module->CullAndRender(camera, Parameters());
        ASSERT_EQ(terrain->GetCameraRecords().size(), 1u) << resolution;
        TerrainRenderer* renderer = terrain->GetCameraRecords()[0].terrain;
        EXPECT_EQ(renderer->GetLevels(), map.GetLevels()) << resolution;
        // The highest level has a single patch, which comes last in the level-by-level numbering,
        // so its index plus one is the number of patches in the whole tree.
        EXPECT_EQ(renderer->GetNodes().size(), uint32_t(map.GetPatchIndex(0, 0, map.GetLevels()) + 1)) << resolution;
        // This frame's patches name nodes of the new tree.
        TransientRenderableList& list = GetCameraTransientList(camera);
        ASSERT_GT(list.GetCount(), 0u) << resolution;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            const auto* patch = static_cast<TerrainPatchRenderable*>(list.GetEntry(i).renderable);
            // The camera's list is not cleared between these passes, so entries that do not belong
            // to the current renderer are passed over before their node is read.
            if (patch->GetRenderer() == renderer)
            {
                EXPECT_LE(patch->GetNode()->level, map.GetLevels()) << resolution;
            }
        }
    }
}

namespace
{
// Stands in for the object store: asked for the id of data that were
// destroyed, it hands out other data, as a stored asset read again would be.
class ReloadingStore : public ObjectStoreLink
{
public:
    ReloadingStore(InstanceId id, SceneObject* replacement) : m_Id(id), m_Replacement(replacement) {}
    // Answers for the one id it was given and returns null for others, so a lookup of the
    // destroyed data finds the replacement while other lookups are unaffected.
    SceneObject* LoadObject(InstanceId id) override { return id == m_Id ? m_Replacement : nullptr; }
    void ForgetObject(InstanceId, int32_t) override {}
    SceneObject* GetOrCreateShell(InstanceId) override { return nullptr; }
    SceneObject* FindReadObject(InstanceId) override { return nullptr; }
    bool IsObjectStored(InstanceId id) override { return id == m_Id; }

private:
    InstanceId m_Id;
    SceneObject* m_Replacement;
};
} // namespace

// Data about to be destroyed take the renderers built on them along at once:
// no renderer is left holding them, even when their id comes back as other data.
TEST_F(TerrainModuleTest, DataAboutToBeDestroyedTakeTheirRenderersAlong)
{
    TerrainAsset* data = MakeAsset(33, true, 90001);
    // The store answers for this id, so the test is meaningful only if the asset really received
    // the one it asked for.
    ASSERT_EQ(data->GetInstanceId(), 90001);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    module->CullAndRender(camera, Parameters());
    ASSERT_EQ(terrain->GetCameraRecords().size(), 1u);

    TerrainAsset* replacement = MakeAsset(33);
    ReloadingStore store(data->GetInstanceId(), replacement);
    SetObjectStoreLink(&store);
    DestroySceneObject(data);
    // Checked before any pass runs: the destruction itself must drop the records. If it were left
    // to the next pass, looking up the id would yield the replacement and the old renderers would
    // seem to match.
    EXPECT_TRUE(terrain->GetCameraRecords().empty());
    module->CullAndRender(camera, Parameters());
    // The store is a local object, so its link is removed before the fatal check below, which
    // could otherwise leave the function with the link still pointing at it.
    SetObjectStoreLink(nullptr);
    ASSERT_EQ(terrain->GetCameraRecords().size(), 1u);
    EXPECT_EQ(terrain->GetCameraRecords()[0].terrain->terrainData, replacement);
    DestroySceneObject(replacement);
}

// Covers three kinds of setter: a clamped number, an index squeezed into 16 bits, and a property
// block with shared ownership. Each check looks at the terrain and at a live renderer, since a
// setter has to update both.
TEST_F(TerrainModuleTest, SettersStoreClampAndPushOnlyChanges)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(0, 10, 0));
    TerrainCameraRenderers* record = terrain->GetCameraRenderers(camera, true);
    ASSERT_NE(record, nullptr);

    terrain->SetDetailObjectDensity(1.5f);
    // 1.5 is clamped to 1, which is the value already stored, so nothing is pushed and the detail
    // cache stays. The comparison has to come after the clamping; otherwise each out-of-range call
    // would clear the cache for nothing.
    EXPECT_EQ(terrain->detailObjectDensity, 1.0f);
    EXPECT_EQ(record->details->GetCacheClears(), 0);
    terrain->SetDetailObjectDensity(0.5f);
    EXPECT_EQ(record->details->GetCacheClears(), 1);

    LogCapture log;
    struct Case
    {
        // -1 is the regular way to say no lightmap and is stored as 0xFFFF without a log. 70000
        // does not fit into 16 bits, so it is stored as none as well but logged once, instead of
        // being cut down to some other valid index. 12 is kept as it is.
        int32_t value;
        uint16_t stored;
        size_t logs;
    } cases[] = {{-1, 0xFFFF, 0}, {70000, 0xFFFF, 1}, {12, 12, 0}};
    for (const Case& c : cases)
    {
        const size_t before = log.Records().size();
        terrain->SetLightmapIndex(c.value, 0);
        EXPECT_EQ(terrain->GetLightmapIndices() & 0xFFFF, c.stored) << c.value;
        EXPECT_EQ(record->terrain->GetLightmapIndex(0), int16_t(c.stored)) << c.value;
        EXPECT_EQ(log.Records().size() - before, c.logs) << c.value;
    }

    // The property block: copied, copied into while unshared, replaced when shared.
    ParameterSheet sheet(MemoryCategory::Default);
    // The caller's sheet is a local object, so the terrain must keep a copy. The renderer then
    // holds the same copy as the terrain.
    terrain->SetPropertyBlock(&sheet);
    ParameterSheet* block = terrain->GetPropertyBlockSheet();
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, &sheet);
    EXPECT_EQ(record->terrain->GetPropertyBlock(), block);
    // The additional reference stands for another holder of the block. The next call must put a
    // new sheet in its place, since copying into this one would change what that holder sees.
    block->Retain();
    terrain->SetPropertyBlock(&sheet);
    EXPECT_NE(terrain->GetPropertyBlockSheet(), block);
    block->Release(kTerrainPropertyBlockCategory);
    ParameterSheet* unshared = terrain->GetPropertyBlockSheet();
    // Takes the renderer's reference away, so the terrain is the sole holder. The next call can
    // then copy into the existing sheet, and the pointer stays the same.
    record->terrain->SetPropertyBlock(nullptr);
    terrain->SetPropertyBlock(&sheet);
    EXPECT_EQ(terrain->GetPropertyBlockSheet(), unshared);
    terrain->SetPropertyBlock(nullptr);
    EXPECT_EQ(terrain->GetPropertyBlockSheet(), nullptr);
    EXPECT_EQ(record->terrain->GetPropertyBlock(), nullptr);
}

TEST_F(TerrainModuleTest, LightmapShiftsLeaveTheNoneMarksAndWrap)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    struct Case
    {
        // Read each word as the dynamic index in the high half and the static one in the low half.
        // In the first row 0xFFFF and 0xFFFE both stay, so both values count as marks and are not
        // shifted. In the last row the static 2 lies below the start of 3 and stays, while the
        // dynamic 1 becomes 3.
        uint32_t before;
        uint32_t after;
    } cases[] = {{0xFFFFFFFEu, 0xFFFFFFFEu},
                 {0x0005FFFFu, 0x0007FFFFu},
                 {0x0003FFFDu, 0x0005FFFFu},
                 {0x00010002u, 0x00030002u}};
    // Static from 3 on by +2 (0xFFFD wraps to 0xFFFF), dynamic from 0 on by +2.
    for (const Case& c : cases)
    {
        terrain->SetLightmapIndices(c.before);
        module->ShiftLightmapIndices(3, 2, 0, 2);
        EXPECT_EQ(terrain->GetLightmapIndices(), c.after) << std::hex << c.before;
    }
}

TEST_F(TerrainModuleTest, TheQuadMeshAndTheTerrainEntityAreMadeOnce)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Mesh* quad = module->GetQuadMesh(terrain);
    ASSERT_NE(quad, nullptr);
    // The second request has to return the mesh made by the first; a new mesh for each request
    // would pile up over the frames.
    EXPECT_EQ(module->GetQuadMesh(terrain), quad);
    EXPECT_EQ(quad->GetVertexCount(), 4u);
    EXPECT_EQ(quad->GetVisibilityFlags(), kTerrainOwnObjectFlags);
    DynamicArray<uint32_t> indices(MemoryCategory::Default);
    quad->GetTriangleIndices(indices);
    // Two triangles over four vertices that share the edge between 1 and 2, wound the same way
    // round: 0, 1, 2 and then 2, 1, 3.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()),
              (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    terrain->Reset();
    EXPECT_NE(module->GetQuadMesh(terrain), nullptr);

    Entity* made = module->CreateTerrainEntity(data);
    ASSERT_NE(made, nullptr);
    // The module made this entity without MakeEntity, so it is added to the list by hand. That
    // happens before the fatal check on its component, so it is cleaned up even if that check
    // fails.
    entities.push_back(made);
    EXPECT_STREQ(made->GetName(), "Terrain");
    ASSERT_NE(made->GetComponent<Terrain>(), nullptr);
    EXPECT_NE(made->GetTransform(), nullptr);
    EXPECT_EQ(made->GetComponent<Terrain>()->GetTerrainDataId(), data->GetInstanceId());
    EXPECT_EQ(module->GetTerrainData(made->GetComponent<Terrain>()), data);
}

TEST_F(TerrainModuleTest, TreeEntriesClearOneMarkPerEntryAndRuntimeLightmapsReset)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(0, 10, 0));
    module->CullAndRender(camera, Parameters());
    DynamicArray<RendererRegistryEntry, 8> entries(MemoryCategory::Default);
    DynamicArray<AABB> bounds(MemoryCategory::Default);
    entries.ResizeInitialized(3);
    bounds.ResizeInitialized(3);
    module->AppendTreeEntries(camera, entries, bounds);
    // The marks are kept per registry entry and not per tree or terrain: three entries go in, so
    // three marks must exist, and all are cleared.
    ASSERT_EQ(module->GetHandledMarks().size(), 3u);
    for (uint8_t mark : module->GetHandledMarks())
        EXPECT_EQ(mark, 0);

    // A terrain made at run time loses its lightmaps; one from a file keeps them.
    terrain->SetLightmapIndex(4, 0);
    terrain->SetLightmapScaleOffset(Vector4(2, 2, 1, 1), 1);
    Terrain* stored = MakeTerrain(data);
    stored->SetLightmapIndex(6, 1);
    // Persistence is what tells a terrain from a file from one made at run time. The reset must
    // pass over this one, so its dynamic index 6 is still in the high half of the word.
    stored->SetPersistent(true);
    module->ResetRuntimeTerrainLightmaps();
    EXPECT_EQ(terrain->GetLightmapIndices(), 0xFFFFFFFFu);
    EXPECT_EQ(terrain->dynamicLightmapScaleOffset.x, 1.0f);
    EXPECT_EQ(stored->GetLightmapIndices() >> 16, 6u);
    stored->SetPersistent(false);
}

// ---- height samples ------------------------------------------------------------------------------

TEST_F(TerrainModuleTest, SampleTerrainHeightFromOtherThreadsOnlyReads)
{
    // The repair tested at the end depends on which thread calls, so the thread running the test
    // is declared to be the main one.
    SetMainThreadId(CurrentThreadId());
    TerrainAsset* data = MakeAsset(33);
    const Vector3 at(10, 2, 20);
    std::vector<Vector3> points;
    std::vector<float> expected;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
        {
            // The terrain starts at (10, 20) and is 32 units long on both axes. The points run
            // from 10.5 to 41.5 and from 20.25 to 51.25, so all of them lie inside and must be
            // answered.
            points.push_back(Vector3(10.5f + float(i), 0, 20.25f + float(j)));
            float h = 0;
            EXPECT_TRUE(module->SampleTerrainHeight(data, at, points.back(), h));
            expected.push_back(h);
        }
    // One counter per thread, so the threads share no variable that they write. The checks run on
    // the main thread after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t k = 0; k < points.size(); ++k)
                {
                    float h = 0;
                    // Compares exactly, with no tolerance: the same reads on unchanged data must
                    // give the same bits, so any difference means that a thread saw something
                    // change.
                    if (!module->SampleTerrainHeight(data, at, points[k], h) || h != expected[k])
                        ++mismatches[size_t(t)];
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);

    // A map whose arrays disagree with its levels is repaired by the main thread only.
    data->GetHeightmap().EditPatchErrors().ResizeUninitialized(2);
    // Starts as true, so that the false expected below must have come from the call itself.
    bool answered = true;
    float h = 0;
    // The thread is joined within the same statement, so its writes to the two locals are complete
    // before they are read.
    std::thread([&] { answered = module->SampleTerrainHeight(data, at, points[0], h); }).join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(data->GetHeightmap().IsConsistent()) << "left alone by the other thread";
    // The same question from the main thread first repairs the arrays and then gets its answer,
    // after which the map is consistent again for other threads.
    EXPECT_TRUE(module->SampleTerrainHeight(data, at, points[0], h));
    EXPECT_TRUE(data->GetHeightmap().IsConsistent());
}

TEST_F(TerrainModuleTest, SampleTerrainHeightAnswersInsideTheExtentOnly)
{
    TerrainAsset* data = MakeAsset(33);
    const Vector3 at(10, 2, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        // The extent runs from 10 to 42 in x and from 20 to 52 in z, with both ends included: (10,
        // 20) and (42, 52) are inside, while 43 and 9 in x or 53 in z are outside. NaN and
        // infinity must be refused as well. NaN fails every ordered comparison, so a check written
        // as "reject when below or above" would let it through.
        Vector3 point;
        bool inside;
    } cases[] = {{Vector3(10, 0, 20), true},       {Vector3(42, 0, 52), true},  {Vector3(43, 0, 30), false},
                 {Vector3(9, 0, 30), false},       {Vector3(20, 0, 53), false}, {Vector3(nan, 0, 30), false},
                 {Vector3(20, 0, INFINITY), false}};
    for (const Case& c : cases)
    {
        float height = -1.0f;
        EXPECT_EQ(module->SampleTerrainHeight(data, at, c.point, height), c.inside)
            << c.point.x << "," << c.point.z;
        if (c.inside)
        {
            // The answer is a world height: the terrain's own y of 2 plus the height interpolated
            // at the normalised position. For the far corner that position is (42 - 10) / 32 = 1
            // on both axes.
            EXPECT_NEAR(height,
                        2.0f + data->GetHeightmap().GetInterpolatedHeight((c.point.x - 10) / 32,
                                                                          (c.point.z - 20) / 32),
                        1e-5f);
        }
    }
    float height = 0.0f;
    EXPECT_FALSE(module->SampleTerrainHeight(nullptr, at, at, height));
    // The object handed in as data can be of any class. A camera is not terrain data and must be
    // refused in the same way as null.
    EXPECT_FALSE(module->SampleTerrainHeight(MakeCamera(at), at, at, height));
    // Data that were never given a size answer no height, whatever the point.
    data->GetHeightmap().SetSize(Vector3(0, 8, 0));
    // With a width and length of zero even the terrain's own corner has no normalised position,
    // because finding it would divide by zero. The points that were inside before must now be
    // refused too.
    for (const Case& c : cases)
        EXPECT_FALSE(module->SampleTerrainHeight(data, at, c.point, height)) << c.point.x;

    // The component without data logs with itself as context and answers 0.
    LogCapture log;
    Terrain* empty = MakeTerrain(nullptr);
    // Counted after the terrain has been made, so the one new record has to come from the height
    // query.
    const size_t before = log.Records().size();
    EXPECT_EQ(empty->SampleHeight(Vector3(1, 1, 1)), 0.0f);
    ASSERT_EQ(log.Records().size(), before + 1);
    EXPECT_EQ(log.Records().back().context, empty);
}

// ---- the per-camera pass -------------------------------------------------------------------------

TEST_F(TerrainModuleTest, ThePassSkipsHiddenLayersAndRebuildsMovedTerrains)
{
    // One camera runs three passes. The first skips a hidden layer, the second turns off
    // everything but the patches, and the third follows a terrain that has been moved.
    TerrainAsset* data = MakeAsset(33);
    Terrain* seen = MakeTerrain(data, Vector3(0, 0, 0), 0);
    Terrain* hidden = MakeTerrain(data, Vector3(40, 0, 0), 3);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    module->CullAndRender(camera, Parameters(~(1u << 3)));
    EXPECT_EQ(seen->GetCameraRecords().size(), 1u);
    // The layer is tested before any record is made, so a terrain outside the mask costs no
    // renderers.
    EXPECT_TRUE(hidden->GetCameraRecords().empty());
    TerrainRenderer* first = seen->GetCameraRecords()[0].terrain;
    EXPECT_GT(GetCameraTransientList(camera).GetCount(), 0u);
    // The terrain's basemap distance goes to the selection.
    EXPECT_FLOAT_EQ(first->GetBasemapDistanceSquared(), seen->basemapDistance * seen->basemapDistance);

    // Patches only: every patch is near.
    seen->drawFlags = kTerrainDrawPatches;
    module->CullAndRender(camera, Parameters(~(1u << 3)));
    // The product overflows to infinity in float arithmetic, and infinity compares equal to
    // itself. No squared distance is greater, so no patch changes to the base map.
    EXPECT_EQ(seen->GetCameraRecords()[0].terrain->GetBasemapDistanceSquared(), FLT_MAX * FLT_MAX);

    static_cast<Transform*>(seen->GetEntity()->GetTransform())->SetLocalPosition(Vector3(1, 0, 0));
    module->CullAndRender(camera, Parameters(~(1u << 3)));
    ASSERT_EQ(seen->GetCameraRecords().size(), 1u);
    // The renderer keeps the position it was built with, so a move needs a new one. It is read
    // from the record again because the pointer taken earlier may name the renderer that was
    // replaced.
    EXPECT_EQ(seen->GetCameraRecords()[0].terrain->GetTerrainPosition().x, 1.0f);
}

// Layers set on the data tell nobody: the pass's material refresh is what
// makes the terrain's pass materials follow, with or without a data change.
TEST_F(TerrainModuleTest, ThePassRefreshesTheMaterialsWithoutADataChange)
{
    TerrainAsset* data = MakeAsset(33);
    data->GetSplatData().alphaMapResolution = 8;
    data->GetSplatData().baseMapResolution = 8;
    Terrain* terrain = MakeTerrain(data);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    module->CullAndRender(camera, Parameters());
    TerrainMaterialState* state = terrain->GetMaterialState();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->GetPassMaterial(0), nullptr);
    EXPECT_EQ(state->GetPassMaterial(1), nullptr);

    // Layers without textures: the base maps log that, which is not the point here.
    LogCapture log;
    DynamicArray<SplatLayer> layers(MemoryCategory::Default);
    // Four layers fill the channels of one alpha texture, so the fifth needs a second texture and
    // with it a second pass material.
    for (int32_t i = 0; i < 5; ++i)
        layers.PushBack(SplatLayer());
    data->GetSplatData().SetSplatLayers(layers);
    // Proves that setting the layers left no pending change, so what follows is the work of the
    // refresh in the pass.
    ASSERT_EQ(terrain->GetPendingChanges(), 0);
    module->CullAndRender(camera, Parameters());
    EXPECT_NE(state->GetPassMaterial(1), nullptr) << "a second alpha texture needs a second pass";

    // Two layers fit into one alpha texture again, and the second pass material has to go. Left in
    // place, it would draw layers that no longer exist.
    layers.ResizeUninitialized(2);
    data->GetSplatData().SetSplatLayers(layers);
    module->CullAndRender(camera, Parameters());
    EXPECT_EQ(state->GetPassMaterial(1), nullptr);
}

// The neighbour to the right has 513 samples a side against 257, so its levels do not correspond
// and the patch edges cannot be matched. The neighbour above uses the same data and is linked as
// usual, which shows that one mismatch does not drop the other links.
TEST_F(TerrainModuleTest, NeighboursWithOtherLevelCountsAreNotLinkedAndLoggedOnce)
{
    TerrainAsset* small = MakeAsset(257, false);
    TerrainAsset* large = MakeAsset(513, false);
    Terrain* west = MakeTerrain(small, Vector3(0, 0, 0));
    Terrain* east = MakeTerrain(large, Vector3(256, 0, 0));
    Terrain* alike = MakeTerrain(small, Vector3(0, 0, 256));
    west->SetNeighbours(nullptr, alike, east, nullptr);
    Camera* camera = MakeCamera(Vector3(100, 200, -100));
    LogCapture log;
    // Three passes meet the same mismatch, yet a single warning may appear; otherwise it would
    // fill the log frame after frame.
    for (int frame = 0; frame < 3; ++frame)
        module->CullAndRender(camera, Parameters());
    size_t warnings = 0;
    for (const LogCapture::Record& r : log.Records())
        if (r.mode == 512)
        {
            ++warnings;
            EXPECT_EQ(r.context, west);
            EXPECT_NE(r.message.find("right"), std::string::npos);
        }
    EXPECT_EQ(warnings, 1u);
    TerrainRenderer* renderer = west->GetCameraRecords()[0].terrain;
    EXPECT_EQ(renderer->right, nullptr);
    EXPECT_EQ(renderer->top, alike->GetCameraRecords()[0].terrain);
}

// A neighbour that this pass did not bring up to date (its layer is outside
// the pass's mask) is not linked: its selection and its own links are those of
// an earlier pass, and its links may name renderers that are gone since.
TEST_F(TerrainModuleTest, ANeighbourLeftOutOfThePassIsNotLinked)
{
    TerrainAsset* data = MakeAsset(33);
    Terrain* west = MakeTerrain(data, Vector3(0, 0, 0), 0);
    Terrain* east = MakeTerrain(data, Vector3(32, 0, 0), 1);
    west->SetNeighbours(nullptr, nullptr, east, nullptr);
    east->SetNeighbours(west, nullptr, nullptr, nullptr);
    Camera* camera = MakeCamera(Vector3(32, 40, -30));
    module->CullAndRender(camera, Parameters());
    TerrainRenderer* renderer = west->GetCameraRecords()[0].terrain;
    EXPECT_EQ(renderer->right, east->GetCameraRecords()[0].terrain);

    // Leaves out layer 1. The eastern terrain still has its record from the first pass, as the
    // next check confirms, so finding a record is not enough reason to link it.
    module->CullAndRender(camera, Parameters(1u << 0));
    ASSERT_EQ(east->GetCameraRecords().size(), 1u);
    EXPECT_EQ(renderer->right, nullptr);
}

// The trees of a terrain take the run of baked probes that the scene's light
// probe data keep for the terrain, found by the terrain's identity in the
// baked lighting's renderer records; anything missing on that way leaves them
// without (-1, 0).
TEST_F(TerrainModuleTest, TreesTakeTheTerrainsBakedProbeRunOnlyWhenEverythingIsThere)
{
    struct Case
    {
        const char* name;
        // Breaks one link of the lookup in a setup that worked a moment before. The functions
        // capture nothing and get all they need as arguments, so they fit into a plain function
        // pointer.
        void (*remove)(Terrain&, BakedLightingSettings&, LightProbeData&);
    };
    const Case cases[] = {
        {"trees do not use probes", [](Terrain& t, BakedLightingSettings&, LightProbeData&)
         { t.useLightProbesForTrees = 0; }},
        {"no baked lighting settings", [](Terrain&, BakedLightingSettings&, LightProbeData&)
         { SetManager(kBakedLightingSettingsSlot, nullptr); }},
        {"the settings hold no probe data", [](Terrain&, BakedLightingSettings& s, LightProbeData&)
         { s.SetLightProbeDataId(0); }},
        {"no renderer record for the terrain", [](Terrain&, BakedLightingSettings& s, LightProbeData&)
         {
             // The lookup goes through an index built over the records, so it is rebuilt after the
             // edit. Without that, the old id could still be found.
             s.GetPrecomputedLightingMap().renderers[0].renderer = 999999;
             s.GetPrecomputedLightingMap().RebuildRendererIndex();
         }},
        {"no probe entry for the terrain", [](Terrain&, BakedLightingSettings&, LightProbeData& p)
         { p.GetCells().objectEntries[0].key.m_Bytes[0] = 0x77; }},
    };
    Hash128 terrainKey{};
    terrainKey.m_Bytes[0] = 0x42;
    Hash128 otherKey{};
    otherKey.m_Bytes[0] = 0x11;
    TerrainAsset* data = MakeAsset(33);
    Camera* camera = MakeCamera(Vector3(16, 40, -30));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Terrain* terrain = MakeTerrain(data);
        auto* probes = Make<LightProbeData>();
        // The terrain's run starts at 5 and is 3 long, so it ends exactly at the 8 coefficients
        // made here.
        probes->GetCoefficients().ResizeInitialized(8);
        probes->GetCells().groups.PushBack(ProbeGroupRecord{otherKey, 0, 2});
        probes->GetCells().groups.PushBack(ProbeGroupRecord{terrainKey, 5, 3});
        ProbeObjectEntry entry{};
        entry.key = terrainKey;
        // Selects the second group. The group of another object stands before it, so an
        // implementation that simply took the first one would return 0 and 2 instead of 5 and 3.
        entry.groupIndex = 1;
        probes->GetCells().objectEntries.PushBack(entry);
        ASSERT_TRUE(probes->Validate());
        auto* settings = Make<BakedLightingSettings>();
        settings->SetLightProbeDataId(probes->GetInstanceId());
        PrecomputedLightingRendererRecord record;
        // Starts the chain: the terrain's instance id leads to this record, its hash to the object
        // entry with the same key, the entry's group index to group 1, and that group to the run
        // of 3 probes from 5.
        record.renderer = terrain->GetInstanceId();
        record.instanceHash = terrainKey;
        settings->GetPrecomputedLightingMap().renderers.PushBack(record);
        settings->GetPrecomputedLightingMap().RebuildRendererIndex();
        SetManager(kBakedLightingSettingsSlot, settings);
        // The slot is emptied and the terrain goes, however the case ends.
        struct Cleanup
        {
            Entity* entity;
            std::vector<Entity*>& entities;
            // Runs at the end of each round and also when a fatal check returns early. The
            // settings leave their slot before the terrain goes, and the entity is erased from the
            // fixture's list so that TearDown does not destroy it again.
            ~Cleanup()
            {
                SetManager(kBakedLightingSettingsSlot, nullptr);
                entities.erase(std::find(entities.begin(), entities.end(), entity));
                DestroyEntityWithComponents(entity);
            }
        } cleanup{terrain->GetEntity(), entities};

        module->CullAndRender(camera, Parameters());
        ASSERT_EQ(terrain->GetCameraRecords().size(), 1u);
        TreeRenderer* trees = terrain->GetCameraRecords()[0].trees;
        ASSERT_NE(trees, nullptr);
        // The complete chain is checked first in each round. Otherwise a lookup that never finds
        // anything would pass the checks after the removal as well.
        EXPECT_EQ(trees->GetBakedLightingBase(), 5);
        EXPECT_EQ(trees->GetBakedLightingCount(), 3);

        c.remove(*terrain, *settings, *probes);
        module->CullAndRender(camera, Parameters());
        // The same tree renderer is asked again, so the pass has to write the empty run over the 5
        // and 3 from before. Returning early on a missing link would leave the old run in place.
        EXPECT_EQ(trees->GetBakedLightingBase(), -1);
        EXPECT_EQ(trees->GetBakedLightingCount(), 0);
    }
}

} // namespace
