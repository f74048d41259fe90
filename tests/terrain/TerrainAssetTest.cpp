/*
 * Tests the terrain asset as a whole: whom it tells about changes, the order of its lifecycle
 * steps, its exact stored bytes, and how reading upgrades old data or repairs damaged data. The
 * fixture builds the object system afresh for each test and installs callbacks that write to one
 * shared list of strings, which the notification tests compare in order. The storage tests write
 * an asset to bytes and read it into a second one, in some cases through three reading passes:
 * plain, byte-swapped and by layout tree. Damage is made by setting counts or arrays directly
 * before writing.
 */
#include "../object/serialize/BinaryTestSupport.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/types/TypeRegistry.h"
#include "physics/PhysicsModule.h"
#include "platform/physics/PhysicsHeightField.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainRecordObservers.h"
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The handlers and callbacks are static or capture nothing, so they cannot reach the fixture and
// share this list instead. SetUp empties it, and tests clear it between steps.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Stands in for the terrain component: records the calls and messages it gets.
class TestTerrain : public Component
{
    GANNET_CLASS(TestTerrain, Component)
public:
    using Component::Component;
    // The cast holds because SetUp registers this handler for TestTerrain alone. An entry holds
    // the entity's id and then the change flags.
    static void OnMessage(SceneObject* self, int32_t, MessageData* data)
    {
        auto* terrain = static_cast<TestTerrain*>(self);
        Events().push_back("message " + std::to_string(terrain->GetEntity()->GetInstanceId()) + " " +
                           std::to_string(int(data->value)));
        // The event is recorded before the removal, which changes the asset's user list while
        // NotifyUsers is still walking it.
        if (terrain->asset && terrain->removeOnMessage)
            terrain->asset->RemoveUser(terrain->GetEntity());
    }
    TerrainAsset* asset = nullptr;
    bool removeOnMessage = false;
};
// A listener that is no terrain component: its entity gets the message, but no direct "changed" or
// "tree" call.
class MessageListener : public Component
{
    GANNET_CLASS(MessageListener, Component)
public:
    using Component::Component;
    static void OnMessage(SceneObject* self, int32_t, MessageData* data)
    {
        Events().push_back("message " + std::to_string(static_cast<Component*>(self)->GetEntity()->GetInstanceId()) +
                           " " + std::to_string(int(data->value)));
    }
};

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting with a shutdown drops what an earlier test left. After that the order counts:
        // types first, then the id tables, then the message registry, which is set up from the
        // type registry, then the handlers and last the handler bits. A new component type or
        // handler has to be added at its own stage.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        // Both test types are registered together, so looking up the first id answers for the
        // second as well.
        if (!FindTypeById(9301))
        {
            RegisterClass<TestTerrain>({9301, "TestTerrain"});
            RegisterClass<MessageListener>({9302, "MessageListener"});
        }
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetMessageRegistry().RegisterHandler(TestTerrain::GetClassTypeInfo(), kTerrainChangedMessage,
                                             &TestTerrain::OnMessage, nullptr);
        GetMessageRegistry().RegisterHandler(MessageListener::GetClassTypeInfo(), kTerrainChangedMessage,
                                             &MessageListener::OnMessage, nullptr);
        GetMessageRegistry().BuildHandlerBits();
        TerrainComponentCalls& calls = GetTerrainComponentCalls();
        // Terrain components are recognised by this type, so the test class takes the place of the
        // real one and receives the two direct calls below.
        calls.terrainType = TestTerrain::GetClassTypeInfo();
        calls.onTerrainDataChanged = [](Component& c, int32_t flags)
        { Events().push_back("changed " + std::to_string(c.GetEntity()->GetInstanceId()) + " " + std::to_string(flags)); };
        calls.onTreeInstanceChanged = [](Component& c, int32_t index)
        { Events().push_back("tree " + std::to_string(c.GetEntity()->GetInstanceId()) + " " + std::to_string(index)); };
        Events().clear();
    }
    void TearDown() override
    {
        // The callbacks are cleared before the object system goes down, so nothing done during the
        // shutdown or by a later test can reach the lambdas of this one.
        GetTerrainComponentCalls() = TerrainComponentCalls();
        GetTerrainRecordObservers() = TerrainRecordObservers();
        if (m_Physics)
            ShutdownPhysics();
        SetPhysicsModule(nullptr);
        ShutdownObjectSystem();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    TerrainAsset* MakeAsset(int32_t resolution = 33)
    {
        TerrainAsset* asset = Make<TerrainAsset>();
        // Resolutions are 16 * 2^levels + 1: 33 has one level and 65 has two. No user is listed
        // yet, so this records no event.
        asset->GetHeightmap().SetResolution(resolution);
        return asset;
    }
    Entity* MakeUser(TerrainAsset* asset, bool withTerrain = true)
    {
        Entity* entity = Make<Entity>();
        Component* c = withTerrain ? static_cast<Component*>(Make<TestTerrain>()) : Make<MessageListener>();
        entity->AddComponent(c);
        if (withTerrain)
            static_cast<TestTerrain*>(c)->asset = asset;
        asset->AddUser(entity);
        return entity;
    }
    static std::string Id(const Entity* e) { return std::to_string(e->GetInstanceId()); }
    bool m_Physics = false;
};

// ---- users and notification ----------------------------------------------------------------------------

TEST_F(TerrainTest, UsersStaySortedAndUnique)
{
    TerrainAsset* asset = MakeAsset();
    // 40 is added twice but kept once, which leaves 0, 7, 12, 40.
    for (InstanceId id : {40, 7, 40, 12, 0})
        asset->AddUserId(id);
    ASSERT_EQ(asset->GetUsers().size(), 4u);
    EXPECT_EQ(asset->GetUsers()[0], 0);
    EXPECT_EQ(asset->GetUsers()[1], 7);
    EXPECT_EQ(asset->GetUsers()[3], 40);
    EXPECT_EQ(asset->GetUsers().GetLabel(), kTerrainMemoryCategory);
    // Taking out an id that is not listed reports false and leaves the list as it was.
    EXPECT_FALSE(asset->RemoveUserId(13));
    EXPECT_EQ(asset->GetUsers().size(), 4u);
    EXPECT_TRUE(asset->RemoveUserId(12));
    EXPECT_FALSE(asset->HasUserId(12));
    asset->AddUser(nullptr);
    EXPECT_TRUE(asset->HasUser(nullptr));
    // Growth by half: 1, 2, 3, 4, 6, 9.
    TerrainAsset* other = MakeAsset();
    std::vector<uint32_t> capacities;
    for (InstanceId id = 1; id <= 9; ++id)
    {
        other->AddUserId(id);
        capacities.push_back(other->GetUsers().capacity());
    }
    // A full list grows by half its capacity, rounded down, but by at least one: 1 + 1, 2 + 1, 3 +
    // 1, 4 + 2, 6 + 3. The capacity is noted after every insertion, so 6 appears twice and 9 three
    // times.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 6, 9, 9, 9}));
}

TEST_F(TerrainTest, NotificationReachesEveryUserAscendingAndSkipsTheUnresolved)
{
    TerrainAsset* asset = MakeAsset();
    asset->NotifyUsers(kTerrainHeightsChanged);
    EXPECT_TRUE(Events().empty());
    Entity* first = MakeUser(asset);
    Entity* second = MakeUser(asset);
    Entity* plain = MakeUser(asset, false);
    // Neither this id nor the next leads to an event in the walk below.
    asset->AddUserId(0);
    asset->AddUserId(999999);
    // A height edit reaches both terrains and every listed entity.
    const float h = 0.25f;
    asset->GetHeightmap().SetHeights(2, 2, 1, 1, &h, false);
    // Run-time ids count down: the last made comes first.
    ASSERT_LT(plain->GetInstanceId(), second->GetInstanceId());
    // A terrain user gets its direct call before its message, and the plain entity gets just the
    // message.
    EXPECT_EQ(Events(), (std::vector<std::string>{"message " + Id(plain) + " 1", "changed " + Id(second) + " 1",
                                                  "message " + Id(second) + " 1", "changed " + Id(first) + " 1",
                                                  "message " + Id(first) + " 1"}));
    EXPECT_TRUE(asset->HasUserId(999999));
    // A delayed edit says so; a new resolution is a height change.
    Events().clear();
    asset->GetHeightmap().SetHeights(2, 2, 1, 1, &h, true);
    // Entry 0 is the plain entity's message, so entry 1 is the first direct call. The true passed
    // to SetHeights turns flag 1 into flag 4.
    EXPECT_EQ(Events()[1], "changed " + Id(second) + " 4");
    Events().clear();
    asset->GetHeightmap().SetResolution(65);
    EXPECT_EQ(Events()[1], "changed " + Id(second) + " 1");
    Events().clear();
    // The direct call hands over the index of the tree, while the message carries flag 2 and says
    // nothing about which tree it was.
    asset->NotifyTreeInstanceChanged(5);
    EXPECT_EQ(Events()[0], "message " + Id(plain) + " 2");
    EXPECT_EQ(Events()[1], "tree " + Id(second) + " 5");
    EXPECT_EQ(Events()[2], "message " + Id(second) + " 2");
}

// A handler that disables its terrain takes its id out while the walk runs:
// nobody is skipped or told twice.
TEST_F(TerrainTest, RemovalDuringTheWalkSkipsNobody)
{
    TerrainAsset* asset = MakeAsset();
    Entity* a = MakeUser(asset);
    Entity* b = MakeUser(asset);
    Entity* c = MakeUser(asset);
    // The middle one of the walk (c, b, a ascending) removes itself.
    static_cast<TestTerrain*>(b->GetComponent(TestTerrain::GetClassTypeInfo()))->removeOnMessage = true;
    // In the list c, b, a, taking out b at index 1 moves a into its place. A walk that simply went
    // on to index 2 would then miss a.
    asset->NotifyUsers(kTerrainDetailPatchesChanged);
    std::vector<std::string> messages;
    // The direct calls are left out, since one message per user is enough to show who was reached
    // and in what order.
    for (const std::string& e : Events())
        if (e.rfind("message", 0) == 0)
            messages.push_back(e);
    EXPECT_EQ(messages, (std::vector<std::string>{"message " + Id(c) + " 16", "message " + Id(b) + " 16",
                                                  "message " + Id(a) + " 16"}));
    EXPECT_FALSE(asset->HasUser(b));
    EXPECT_TRUE(asset->HasUser(a));
}

TEST_F(TerrainTest, LifecycleStepsRunInOrder)
{
    TerrainAsset* asset = MakeAsset();
    Entity* user = MakeUser(asset);
    TerrainRecordObservers& o = GetTerrainRecordObservers();
    // Each observer set here logs a name of its own, so the lists below show the order of steps
    // across the splat, detail and tree records.
    o.splatWake = [](TerrainSplatData&) { Events().push_back("splat wake"); };
    o.detailRefreshAtlas = [](TerrainDetailData&) { Events().push_back("atlas"); };
    o.treeRefreshPrototypeData = [](TerrainTreeData&) { Events().push_back("trees"); };
    o.splatDestroyGeneratedTextures = [](TerrainSplatData&) { Events().push_back("splat textures"); };
    o.treeDestroyPrototypeObjects = [](TerrainTreeData&) { Events().push_back("tree objects"); };
    o.detailDestroyAtlas = [](TerrainDetailData&) { Events().push_back("atlas gone"); };
    o.treeValidateInstances = [](TerrainTreeData&) { Events().push_back("tree clamp"); };
    o.detailValidateLayers = [](TerrainDetailData&) { Events().push_back("detail layers"); };
    HeightFieldUserNode node;
    // The node lives on this test's stack while the heightmap keeps it as a user, hence the
    // removal at the end of the test.
    node.refreshShape = [](void*, int32_t mode) { Events().push_back("shape " + std::to_string(mode)); };
    asset->GetHeightmap().AddHeightFieldUser(node);
    asset->WakeAfterLoad(0);
    const std::string u = Id(user);
    // Users are told twice with flag 8, and the height field users are refreshed last.
    EXPECT_EQ(Events(), (std::vector<std::string>{"splat wake", "atlas", "trees", "changed " + u + " 8",
                                                  "message " + u + " 8", "changed " + u + " 8",
                                                  "message " + u + " 8", "shape 0"}));
    Events().clear();
    asset->AboutToDestroy();
    // Users hear of the destruction before the generated textures, tree objects and atlas are
    // taken down, so they can still let go of them.
    EXPECT_EQ(Events(), (std::vector<std::string>{"changed " + u + " 256", "message " + u + " 256",
                                                  "splat textures", "tree objects", "atlas gone"}));
    Events().clear();
    // EditSamples gives direct access to the array, so it can be cut to 3 samples while the counts
    // still say 33. Validation has to bring back 33 * 33 = 1089.
    asset->GetHeightmap().EditSamples().ResizeUninitialized(3);
    o.treeValidateInstances = [](TerrainTreeData& trees)
    {
        (void)trees;
        Events().push_back("tree clamp");
    };
    asset->ValidateData();
    EXPECT_EQ(asset->GetHeightmap().GetSamples().size(), 33u * 33u);
    EXPECT_EQ(Events(), (std::vector<std::string>{"tree clamp", "detail layers"}));
    asset->GetHeightmap().RemoveHeightFieldUser(node);
}

TEST_F(TerrainTest, RegistrationAndDestructionAfterTheSceneObjects)
{
    const TypeInfo* type = TerrainAsset::GetClassTypeInfo();
    EXPECT_EQ(type->persistentClassId, kTerrainAssetClassId);
    EXPECT_EQ(type->parent, Asset::GetClassTypeInfo());
    EXPECT_EQ(type->isAbstract, 0);
    CallbackList& list = GetEventCallbackLists().lists[kSceneObjectsDestroyedEventList];
    // The list may hold other callbacks already, so later counts are compared with this one
    // instead of with fixed numbers.
    const uint32_t before = list.GetCount();
    // The class's own hooks, run by the registry at start-up and shutdown.
    GetTypeRegistry()->CallInitHooks();
    EXPECT_EQ(list.GetCount(), before + 1);
    TerrainAsset* a = MakeAsset();
    TerrainAsset* b = MakeAsset();
    // The ids are copied while both assets are alive. Once the callbacks have run the pointers
    // must not be used, and the lookup by id shows that the assets are gone.
    const InstanceId ids[] = {a->GetInstanceId(), b->GetInstanceId()};
    list.Invoke();
    for (InstanceId id : ids)
        EXPECT_EQ(FindLiveObject(id), nullptr);
    GetTypeRegistry()->CallCleanupHooks();
    EXPECT_EQ(list.GetCount(), before);
}

// ---- stored form ---------------------------------------------------------------------------------------

TEST_F(TerrainTest, StoredFormIsByteExactAndRoundTrips)
{
    TerrainAsset* asset = MakeAsset(33);
    asset->SetName("T");
    SplatLayer layer;
    layer.texture = 5;
    layer.normalMap = 6;
    layer.tileSize = Vector2(3, 4);
    asset->GetSplatData().layers.PushBack(layer);
    asset->GetSplatData().alphaTextures.PushBack(7);
    Heightmap& map = asset->GetHeightmap();
    std::vector<float> one = {0.5f};
    map.SetHeights(3, 4, 1, 1, one.data(), false);

    // The expected bytes are put together by hand in the order the asset writes them, so a change
    // to field order, width or padding shows up here.
    StoredBytes e;
    e.Put<uint32_t>(1).Put<char>('T').Pad();
    // A reference takes 12 bytes: an int32 id and an int64 that is 0 here.
    e.Put<uint32_t>(1).Put<int32_t>(5).Put<int64_t>(0).Put<int32_t>(6).Put<int64_t>(0);
    e.Put(3.0f).Put(4.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f);
    e.Put<uint32_t>(1).Put<int32_t>(7).Put<int64_t>(0);
    e.Put<int32_t>(512).Put<int32_t>(512).Put<int32_t>(-1).Put<uint8_t>(1).Put<uint8_t>(1).Pad();
    e.Put<uint32_t>(0).Put<uint32_t>(0).Put<int32_t>(0).Put<int32_t>(8).Put<uint32_t>(0);
    e.Put(0.7f).Put(0.6f).Put(0.5f).Put(0.0f).Put(0.5f).Put(0.5f).Put(0.5f);
    e.Put<uint32_t>(0).Put<uint32_t>(0).Put<uint32_t>(0);
    e.Put<uint32_t>(33 * 33);
    // Samples, errors and bounds come from the map itself, so for them the comparison checks place
    // and width. One sample value is checked separately below.
    for (int16_t s : map.GetSamples())
        e.Put(s);
    // 1089 samples of two bytes make 2178 bytes, which is not a multiple of four, so padding
    // follows before the next count.
    e.Pad();
    // 32 x 32 cells make 2 x 2 patches of 16 cells plus one patch over the whole, so 5 errors.
    // With a lower and an upper bound for each patch, 10 floats follow.
    e.Put<uint32_t>(5);
    for (float f : map.GetPatchErrors())
        e.Put(f);
    e.Put<uint32_t>(10);
    for (float f : map.GetPatchBoundsArray())
        e.Put(f);
    e.Put<int32_t>(33).Put<int32_t>(33).Put(1.0f).Put<int32_t>(1).Put(1.0f).Put(1.0f).Put(1.0f);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->TransferWrite(w); });
    EXPECT_EQ(bytes, e.data);
    // SetHeights was given 3 and 4, and the 3 picks the row: index 3 * 33 + 4 = 103. The height
    // 0.5 is kept as 16383, about half of the int16 range.
    EXPECT_EQ(map.GetSamples()[3 * 33 + 4], 16383);

    // Every reading pass gives the same asset back.
    for (int pass = 0; pass < 3; ++pass)
    {
        TerrainAsset* again = Make<TerrainAsset>();
        if (pass == 0)
            ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
        else if (pass == 1)
        {
            // The swapped reader needs input of its own, so the asset is written once more through
            // the general Transfer with mirrored bytes.
            const std::vector<uint8_t> swapped = WriteWith<MirroredWriter>([&](auto& w) { asset->Transfer(w); });
            ReadWith<SwappedBinaryReader>(swapped, [&](auto& r) { again->TransferReadSwapped(r); }, kTransferSwapBytes);
        }
        else
            ReadThroughLayoutTree(*asset, *again);
        // Writing the copy out again compares all stored fields at once, without a list of them
        // that would have to be kept up to date.
        EXPECT_EQ(WriteWith([&](auto& w) { again->TransferWrite(w); }), bytes) << pass;
        DestroySceneObject(again);
    }

    // The layout: versions and meta flags of the three records.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*asset, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(root.GetNode().version, 1);
    for (const char* name : {"m_SplatDatabase", "m_DetailDatabase", "m_Heightmap"})
    {
        LayoutTreeIterator it = LayoutTree::FindByPath(root, name);
        ASSERT_TRUE(it) << name;
        EXPECT_EQ(it.GetNode().metaFlags & 1u, 1u) << name;
    }
    EXPECT_EQ(LayoutTree::FindByPath(root, "m_DetailDatabase").GetNode().version, 2);
    EXPECT_EQ(LayoutTree::FindByPath(root, "m_Heightmap").GetNode().version, 2);
    EXPECT_TRUE(LayoutTree::FindByPath(root, "m_SplatDatabase.m_ColorSpace"));
}

TEST_F(TerrainTest, RemapVisitsOnlyReferencesInThreeGroups)
{
    TerrainAsset* asset = MakeAsset();
    SplatLayer layer;
    layer.texture = 11, layer.normalMap = 12;
    asset->GetSplatData().layers.PushBack(layer);
    asset->GetSplatData().alphaTextures.PushBack(13);
    DetailKind kind;
    kind.prototypeObject = 21, kind.texture = 22;
    asset->GetDetailData().prototypes.PushBack(kind);
    TreeKind tree;
    tree.prefab = 23;
    asset->GetTreeData().prototypes.PushBack(tree);
    asset->GetDetailData().detailTextures.PushBack(24);
    struct Seen : ReferenceRemapFunction
    {
        // Each id is mapped to id + 100, so a reference that was written back is easy to tell from
        // an untouched one.
        InstanceId Remap(InstanceId id, uint32_t flags) override
        {
            ids.push_back(id);
            meta.push_back(flags);
            return id + 100;
        }
        std::vector<InstanceId> ids;
        std::vector<uint32_t> meta;
    };
    // The walk without writing back has to come first: after the other one the asset would hold
    // 111, 112 and so on, and the same expected ids would no longer fit.
    for (bool writeBack : {false, true})
    {
        Seen seen;
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&seen);
        // The ids all differ, so their order shows the order of visits: splat references, then
        // detail and tree prototypes, and the detail textures last.
        asset->TransferReferences(remapper);
        // The first walk wrote nothing back: the second sees the same ids.
        EXPECT_EQ(seen.ids, (std::vector<InstanceId>{11, 12, 13, 21, 22, 23, 24})) << writeBack;
        for (uint32_t flags : seen.meta)
            EXPECT_EQ(flags & 1u, 1u);
    }
    EXPECT_EQ(asset->GetSplatData().layers[0].texture, 111);
    EXPECT_EQ(asset->GetDetailData().detailTextures[0], 124);
}

// Stored data of the first versions, read by name.
struct OldHeightmap
{
    DynamicArray<int16_t> heights{MemoryCategory::Default};
    DynamicArray<float> errors{MemoryCategory::Default};
    DynamicArray<float> bounds{MemoryCategory::Default};
};
// Writes version 1 of the layout under the field names that the current asset looks up. What it
// does not store, such as usePrototypeMesh or ignorePrefabScale, has to be filled in by the
// reading side.
class OldTerrainAsset : public Asset
{
    GANNET_CLASS(OldTerrainAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        if (pass.BeginComposite("m_DetailDatabase", "DetailDatabase", this, 1))
        {
            // The current detail and heightmap records carry version 2, so the 1 set in each
            // record here marks the data as old.
            pass.SetVersion(1);
            TransferArray(pass, kinds, "m_DetailPrototypes", 24, 0,
                          [](Pass& p, InstanceId& id)
                          {
                              if (!p.BeginComposite(kArrayElementFieldName, "DetailPrototype", &id, 0))
                                  return;
                              p.SetVersion(1);
                              TransferObjectRef(p, id, "prototype", "PPtr<Entity>");
                              p.EndComposite();
                          });
            pass.EndComposite();
        }
        if (pass.BeginComposite("m_Heightmap", "Heightmap", this, 1))
        {
            pass.SetVersion(1);
            TransferInt16Array(pass, map.heights, "m_Heights");
            TransferPlainArray(pass, map.errors, "m_PrecomputedError");
            TransferPlainArray(pass, map.bounds, "m_MinMaxPatchHeights");
            TransferField(pass, levels, "m_Levels");
            pass.EndComposite();
        }
    }
    DynamicArray<InstanceId> kinds{MemoryCategory::Default};
    OldHeightmap map;
    int32_t levels = 1;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldTerrainAsset)

TEST_F(TerrainTest, OldVersionsAreUpgradedByTheLayoutTreeReader)
{
    if (!FindTypeById(9303))
        RegisterClass<OldTerrainAsset>({9303, "OldTerrainAsset"});
    OldTerrainAsset* old = Make<OldTerrainAsset>();
    // An empty reference has to come out with usePrototypeMesh 0, and the reference 77 with 1.
    old->kinds.PushBack(0);
    old->kinds.PushBack(77);
    old->map.heights.ResizeInitialized(33 * 33);
    // Index 40 is row 1, column 7. The patch over the whole grid spans 32 cells with 16 steps, so
    // it takes every second sample, misses this odd position and must end up with an error above
    // 0.
    old->map.heights[40] = 3000;
    // Stored errors and bounds that do not match the samples.
    old->map.errors.ResizeInitialized(5);
    old->map.bounds.ResizeInitialized(10);
    TerrainAsset* asset = Make<TerrainAsset>();
    asset->GetDetailData().prototypes.ResizeInitialized(0);
    ReadThroughLayoutTree(*old, *asset);
    ASSERT_EQ(asset->GetDetailData().prototypes.size(), 2u);
    EXPECT_EQ(asset->GetDetailData().prototypes[0].usePrototypeMesh, 0);
    EXPECT_EQ(asset->GetDetailData().prototypes[1].usePrototypeMesh, 1);
    EXPECT_EQ(asset->GetTreeData().ignorePrefabScale, 1);
    const Heightmap& map = asset->GetHeightmap();
    // Entry 4 is the patch over the whole grid, and 2 * 4 + 1 = 9 is its upper bound. Zeros here
    // would mean that the stored arrays were kept instead of being computed anew from the samples.
    EXPECT_GT(map.GetPatchErrors()[4], 0.0f);
    EXPECT_FLOAT_EQ(map.GetPatchBoundsArray()[9], 3000.0f / kHeightNormalisation);
}

// Damaged levels would drive 16 x 2^levels + 1 past 32 bits: the grid is made empty.
TEST_F(TerrainTest, DamagedLevelsAfterReadingGiveTheEmptyGrid)
{
    // At 12 levels the side is 65537 and the grid 65537 * 65537 = 4295098369 samples, just over
    // what 32 bits hold. 11 levels still fit, and the next test covers them.
    for (int32_t levels : {-1, 12, 40, int32_t(0x7FFFFFFF)})
    {
        TerrainAsset* asset = MakeAsset(65);
        // This sets the counts without touching the sample array, so the written data disagrees
        // with itself.
        asset->GetHeightmap().SetStoredCounts(65, 65, levels);
        const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->TransferWrite(w); });
        TerrainAsset* again = Make<TerrainAsset>();
        // Capturing starts after the writing, so just the messages of the read are counted.
        LogCapture log;
        ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
        ASSERT_EQ(LogCapture::Records().size(), 1u) << levels;
        EXPECT_EQ(LogCapture::Records()[0].context, again);
        // The replacement must agree with itself throughout: one level, 33 samples a side, 1089
        // samples and 5 patch errors.
        EXPECT_EQ(again->GetHeightmap().GetLevels(), 1);
        EXPECT_EQ(again->GetHeightmap().GetSampleCountX(), 33);
        EXPECT_EQ(again->GetHeightmap().GetSamples().size(), 33u * 33u);
        EXPECT_EQ(again->GetHeightmap().GetPatchErrors().size(), 5u);
    }
    TerrainAsset* asset = MakeAsset(33);
    LogCapture log;
    // 65578 is refused with one error, and the grid of 33 stays as it was.
    EXPECT_FALSE(asset->GetHeightmap().SetResolution(32769 * 2 + 40));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(asset->GetHeightmap().GetSampleCountX(), 33);
}

// Stored samples that do not fill the grid of the stored levels: refused, not
// zero-filled up to the grid (537 MB at 10 levels from the samples of a 65 grid).
TEST_F(TerrainTest, StoredSamplesThatDoNotFillTheirGridGiveTheEmptyGrid)
{
    // A 65 grid holds 4225 samples. 10 and 11 levels ask for far more, and 10 or 0 samples fall
    // short of two levels. One level needs just 1089, so too many samples are refused as well as
    // too few.
    const struct
    {
        int32_t levels;
        int32_t samples;   // -1: the 65 x 65 grid's own
    } rows[] = {{10, -1}, {11, -1}, {2, 10}, {2, 0}, {1, -1}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.levels);
        TerrainAsset* asset = MakeAsset(65);
        Heightmap& map = asset->GetHeightmap();
        // 0 is a real size in these rows, so only a negative number keeps the grid's own samples.
        if (row.samples >= 0)
            map.EditSamples().ResizeUninitialized(uint32_t(row.samples));
        map.SetStoredCounts(65, 65, row.levels);
        const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->TransferWrite(w); });
        TerrainAsset* again = Make<TerrainAsset>();
        LogCapture log;
        ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        // The line tells this error from any other that reading might log, so an asset refused for
        // a different reason does not pass.
        EXPECT_EQ(LogCapture::Records()[0].line, kHeightmapDamagedDataLine);
        EXPECT_EQ(LogCapture::Records()[0].context, again);
        const Heightmap& read = again->GetHeightmap();
        EXPECT_EQ(read.GetLevels(), 1);
        EXPECT_EQ(read.GetSampleCountX(), 33);
        EXPECT_EQ(read.GetSamples().size(), 33u * 33u);
        EXPECT_EQ(read.GetPatchErrors().size(), 5u);
    }
}

// Stored counts the arrays do not hold: every reading pass repairs the asset
// with one error before anything reads it (a grid count beyond the patch list
// sent every rectangle query past the list).
TEST_F(TerrainTest, ReadingRepairsCountsTheStoredArraysDoNotHold)
{
    // Each row damages an asset that has exactly one detail kind and one tree kind, so index 0 is
    // the single valid one for both. The damage is a plain function pointer, which is why the
    // lambdas capture nothing.
    const struct
    {
        const char* what;
        void (*damage)(TerrainAsset&);
        const char* sourceFile;
        int line; // 0: any line of that file
    } cases[] = {
        {"grid beyond its patch list",
         [](TerrainAsset& a)
         {
             // A side of 4 needs 4 * 4 = 16 patches, and the list gets one.
             a.GetDetailData().patchCount = 4;
             a.GetDetailData().patches.resize(1);
         },
         "TerrainDetailData.cpp", kDetailPatchArraySizeLine},
        {"grid of two thousand million patches and no list",
         [](TerrainAsset& a)
         {
             // 46340 * 46340 = 2147395600 still fits in an int32, so a check for overflow alone
             // would let this count through.
             a.GetDetailData().patchCount = 46340;
             a.GetDetailData().patchSamples = 1;
         },
         "TerrainDetailData.cpp", kDetailPatchArraySizeLine},
        {"layer of a missing detail kind",
         [](TerrainAsset& a)
         {
             a.GetDetailData().patchCount = 1;
             a.GetDetailData().patches.resize(1);
             // Layer 0 names the one detail kind and layer 3 names none. The densities fill both
             // layers with 64 values each, so the layer index is all that is wrong with the patch.
             a.GetDetailData().patches[0].layerIndices = {0, 3};
             a.GetDetailData().patches[0].densities.assign(2 * 64, 1);
         },
         "TerrainDetailData.cpp", kDetailInvalidLayerLine},
        {"tree of a missing tree kind",
         [](TerrainAsset& a)
         {
             PlacedTree tree;
             // With one tree kind present, 2 points past the end of the list.
             tree.prototypeIndex = 2;
             a.GetTreeData().instances.PushBack(tree);
         },
         "TerrainTreeData.cpp", 0},
    };
    for (const auto& c : cases)
        for (int pass = 0; pass < 3; ++pass)
        {
            SCOPED_TRACE(std::string(c.what) + ", pass " + std::to_string(pass));
            TerrainAsset* asset = MakeAsset(33);
            asset->GetDetailData().prototypes.PushBack(DetailKind());
            asset->GetTreeData().prototypes.PushBack(TreeKind());
            c.damage(*asset);
            const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->TransferWrite(w); });
            TerrainAsset* again = Make<TerrainAsset>();
            LogCapture log;
            if (pass == 0)
                ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
            else if (pass == 1)
            {
                const std::vector<uint8_t> swapped = WriteWith<MirroredWriter>([&](auto& w) { asset->Transfer(w); });
                ReadWith<SwappedBinaryReader>(swapped, [&](auto& r) { again->TransferReadSwapped(r); },
                                              kTransferSwapBytes);
            }
            else
                ReadThroughLayoutTree(*asset, *again);
            // Exactly one error is expected, so a repair must not set off a second message, and
            // the records that were left intact must stay silent.
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            const LogCapture::Record& record = LogCapture::Records()[0];
            EXPECT_NE(record.sourceFile.find(c.sourceFile), std::string::npos) << record.sourceFile;
            if (c.line != 0)
            {
                EXPECT_EQ(record.line, c.line);
            }
            EXPECT_EQ(record.context, again);

            TerrainDetailData& detail = again->GetDetailData();
            // The factors are widened before the product, so a large side cannot overflow an
            // int32. The loops and the query below rely on this size, hence the assertion that
            // stops the test.
            ASSERT_EQ(detail.patches.size(), size_t(detail.patchCount) * size_t(detail.patchCount));
            const size_t block = size_t(detail.patchSamples) * size_t(detail.patchSamples);
            for (const DetailPatch& patch : detail.patches)
            {
                // Dropping a layer index must also drop its block of densities, or the blocks of
                // later layers would be read from the wrong place.
                EXPECT_EQ(patch.densities.size(), patch.layerIndices.size() * block);
                for (uint8_t layer : patch.layerIndices)
                    EXPECT_LT(layer, detail.prototypes.size());
            }
            // The cast turns a negative index into a very large one, so that would fail here as
            // well.
            for (const PlacedTree& tree : again->GetTreeData().instances)
                EXPECT_LT(uint32_t(tree.prototypeIndex), again->GetTreeData().prototypes.size());
            // The whole grid's layers are listed from the patches it holds.
            const int32_t side = detail.patchCount * detail.patchSamples;
            // Layer indices are bytes, so 256 entries have room for every layer there can be.
            int32_t layers[256];
            // Where patches are left, one layer is expected: the cases put in no layers but 0 and
            // the missing 3, and 3 must be gone by now.
            EXPECT_EQ(detail.GetSupportedLayers(0, 0, side, side, layers), detail.patches.empty() ? 0 : 1);
            DestroySceneObject(again);
            DestroySceneObject(asset);
        }
}

} // namespace
