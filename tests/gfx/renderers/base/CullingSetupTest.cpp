/*
 * Checks how a registry rebuild joins the scenes' render data with a culling asset. A scene finds
 * its record by guid, and the record says where the scene's renderers and portals start in two
 * shared tables. The index lists of the culling module double then say which table position each
 * static entry stands for. Live renderers left over follow as dynamic entries, and static entries
 * without a usable renderer become place-holders. Asset, scenes, manager slot and index lists must
 * all be set before the rebuild reads them, and a reset takes the result apart again.
 */
#include "gfx/lighting/CullingSetup.h"
#include "RendererSupport.h"
#include "scene/culling/VisibilityPortal.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "support/CullingModuleDouble.h"
#include "support/LogCapture.h"

namespace
{

// Appends the value lowest byte first, whatever the byte order of the host: 0xDA7A becomes 7A DA
// 00 00.
void Put32(DynamicArray<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.PushBack(uint8_t(v >> (8 * i)));
}

class CullingSetupTest : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderDataClass();
        RegisterCullingDataClass();
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
    }
    void SetUp() override
    {
        RendererFixture::SetUp();
        module = std::make_unique<CullingModuleDouble>();
        Registry().Reset();
    }
    void TearDown() override
    {
        // The reset comes first because it destroys the culling context through the module double,
        // which must still exist then.
        Registry().Reset();
        // The slot is emptied before the scenes are destroyed, so it never points at a dead
        // object.
        SetManager(kSceneRenderDataSlot, nullptr);
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        module.reset();
        RendererFixture::TearDown();
    }
    struct Record
    {
        int32_t rendererStart, rendererCount, portalStart, portalCount;
        uint32_t guid;
    };
    // An asset whose data is four bytes and whose records are the given ones.
    CullingData* MakeAsset(std::initializer_list<Record> records)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        Put32(bytes, 0);
        Put32(bytes, 4);
        Put32(bytes, 0xDA7A);
        Put32(bytes, uint32_t(records.size()));
        for (const Record& r : records)
        {
            // A record is eight words: the two runs as start and count, then the four guid words,
            // of which only the first is used here. A start of -1 goes through the cast as
            // 0xFFFFFFFF and comes back as -1 when read as signed.
            for (uint32_t v : {uint32_t(r.rendererStart), uint32_t(r.rendererCount), uint32_t(r.portalStart),
                               uint32_t(r.portalCount), r.guid, 0u, 0u, 0u})
                Put32(bytes, v);
        }
        CullingData* asset = Keep(static_cast<CullingData*>(
            CreateObjectOfType(CullingData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        EXPECT_TRUE(ReadObjectFromMemory(*asset, bytes, 0));
        return asset;
    }
    SceneRenderData* MakeScene(CullingData* asset, uint32_t guid, std::initializer_list<InstanceId> renderers,
                               std::initializer_list<InstanceId> portals = {})
    {
        SceneRenderData* scene = Keep(static_cast<SceneRenderData*>(
            CreateObjectOfType(SceneRenderData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        scene->SetCullingDataId(asset ? asset->GetInstanceId() : 0);
        Guid g;
        // Only this word tells the scenes apart. It must equal the guid of the record meant for
        // the scene, since the rebuild pairs the two by it.
        g.words[0] = guid;
        scene->SetSceneGuid(g);
        for (InstanceId id : renderers)
            scene->GetStaticRenderers().PushBack(id);
        for (InstanceId id : portals)
            scene->GetPortals().PushBack(id);
        return scene;
    }
    TestRenderer* Registered()
    {
        TestRenderer* renderer = MakeRenderer(false);
        Entity* entity = MakeNode();
        // The entity is active before the renderer joins it, and the flush then enters the
        // renderer in the registry. Callers can therefore use its registry handle at once.
        entity->Activate();
        entity->AddComponent(renderer);
        FlushActiveRenderers(true);
        return renderer;
    }
    // Hands the object to the teardown, which destroys everything in the list. A kept object must
    // not be destroyed by the test as well.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    std::unique_ptr<CullingModuleDouble> module;
    std::vector<SceneObject*> m_Objects;
};

TEST_F(CullingSetupTest, NoSetupWithoutAManagerOrWhenTheDataDoesNotResolve)
{
    Registered();
    Registry().Rebuild();
    EXPECT_EQ(Registry().GetStaticDataHandle(), nullptr);
    EXPECT_EQ(Registry().GetStaticCount(), 0) << "without static data every entry is dynamic";

    SceneRenderData* scene = MakeScene(nullptr, 1, {});
    // An id that no live object has: the scene names culling data, but it can't be found, so the
    // one renderer stays a dynamic entry.
    scene->SetCullingDataId(-123456);
    SetManager(kSceneRenderDataSlot, scene);
    Registry().Rebuild();
    EXPECT_EQ(Registry().GetStaticDataHandle(), nullptr);
    EXPECT_EQ(Registry().GetEntryCount(), 1);
}

TEST_F(CullingSetupTest, StaticEntriesFollowTheDataOrderAcrossScenesAndMissingOnesGetEmptyEntries)
{
    TestRenderer* r1 = Registered();
    TestRenderer* r2 = Registered();
    TestRenderer* r3 = Registered();
    TestRenderer* dynamic = Registered();
    CullingData* asset = MakeAsset({{0, 2, 0, 0, 1}, {2, 2, 0, 0, 2}});
    SceneRenderData* a = MakeScene(asset, 1, {r2->GetInstanceId(), r1->GetInstanceId()});
    MakeScene(asset, 2, {r3->GetInstanceId(), -999});
    // Only the first scene goes into the slot. The second one still adds its run, so the rebuild
    // gathers the loaded scenes by itself.
    SetManager(kSceneRenderDataSlot, a);
    // The runs give the table r2, r1, r3, missing. Entry 0 takes position 3 (missing), entry 1
    // position 0 (r2), entry 2 position 2 (r3) and entry 3 position 1 (r1). The renderer that no
    // scene lists comes after them as entry 4.
    module->staticIndices = {3, 0, 2, 1};
    Registry().QueueDirtyEntry(dynamic->GetRegistryHandle());

    Registry().Rebuild();
    ASSERT_EQ(Registry().GetEntryCount(), 5);
    EXPECT_EQ(Registry().GetEntry(0).renderable, nullptr) << "renderer number 3 has no live renderer";
    EXPECT_EQ(Registry().GetEntry(1).renderable, r2);
    EXPECT_EQ(Registry().GetEntry(2).renderable, r3);
    EXPECT_EQ(Registry().GetEntry(3).renderable, r1);
    EXPECT_EQ(Registry().GetEntry(4).renderable, dynamic);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Registry().GetEntry(i).staticIndex, i);
    EXPECT_EQ(Registry().GetEntry(4).staticIndex, -1);
    EXPECT_EQ(r2->GetRegistryHandle(), 1);
    EXPECT_EQ(r1->GetRegistryHandle(), 3);
    EXPECT_EQ(dynamic->GetRegistryHandle(), 4);
    EXPECT_EQ(Registry().GetStaticCount(), 4);
    EXPECT_EQ(Registry().GetDynamicCount(), 1);
    EXPECT_EQ(Registry().GetDynamicEntries()[0].renderable, dynamic);
    EXPECT_EQ(Registry().GetDirtyList().size(), 0u) << "the rebuild refreshes the queued bounds first";
    EXPECT_EQ(Registry().GetEntry(4).flags & kEntryQueuedDirty, 0);
    EXPECT_EQ(Registry().GetStaticDataHandle(), asset->GetRuntimeData());

    // The reset forgets it all and drops the place-holders.
    Registry().Reset();
    // Five entries less the one place-holder; the four live renderers are all dynamic again.
    EXPECT_EQ(Registry().GetEntryCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_NE(Registry().GetEntry(i).renderable, nullptr);
        EXPECT_EQ(Registry().GetEntry(i).staticIndex, -1);
    }
    EXPECT_EQ(Registry().GetStaticCount(), 0);
}

TEST_F(CullingSetupTest, RunsOutsideTheTablesAreCutToWhatFitsAndLoggedOnce)
{
    TestRenderer* r1 = Registered();
    // Seven renderer entries: the third scene's seven renderers from 1 reach past them.
    CullingData* asset = MakeAsset({{0, 1, 0, 1, 1}, {-1, 1, 0, 0, 2}, {1, 5, 9, 1, 3}});
    SceneRenderData* a = MakeScene(asset, 1, {r1->GetInstanceId()});
    MakeScene(asset, 2, {r1->GetInstanceId()});
    TestRenderer* r2 = Registered();
    const InstanceId id2 = r2->GetInstanceId();
    // From position 1 only six of the seven ids fit into the seven entries. Repeating the id does
    // no harm here, because just one static index points at a copy of it.
    MakeScene(asset, 3, {id2, id2, id2, id2, id2, id2, id2}, {id2});
    SetManager(kSceneRenderDataSlot, a);
    // Positions 0 and 1 hold r1 and r2. The other two lie outside the table, so their entries
    // become place-holders instead of reading out of range.
    module->staticIndices = {0, 1, -5, 1000};
    // Portal positions are counted on from the renderer entries: with seven of those, 7 means
    // position 0 of the portal table.
    module->portalGlobalIndices = {7};
    LogCapture log;
    Registry().Rebuild();
    // Two renderer runs don't fit, the one from -1 and the one that is too long, yet they share
    // one message. The portal run from 9 in a table of two gives the other.
    int runErrors = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        runErrors += record.line == kCullingRunDoesNotFitLine;
    EXPECT_EQ(runErrors, 2) << "one for the renderer runs, one for the portal runs";
    EXPECT_EQ(Registry().GetEntry(0).renderable, r1);
    EXPECT_EQ(Registry().GetEntry(1).renderable, r2) << "the oversized run is copied as far as it fits";
    EXPECT_EQ(Registry().GetEntry(2).renderable, nullptr);
    EXPECT_EQ(Registry().GetEntry(3).renderable, nullptr);
}

TEST_F(CullingSetupTest, ACountBeyondTheLimitMakesNoTable)
{
    TestRenderer* r1 = Registered();
    // The limit is put to the sum of the records: the first count alone just reaches it, and the
    // second takes the total one past it. The set-up is then given up as a whole and r1 stays
    // dynamic.
    CullingData* asset = MakeAsset({{0, kMaxCullingRendererCount, 0, 0, 1}, {0, 1, 0, 0, 2}});
    SetManager(kSceneRenderDataSlot, MakeScene(asset, 1, {r1->GetInstanceId()}));
    module->staticIndices = {0};
    LogCapture log;
    Registry().Rebuild();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(Registry().GetStaticDataHandle(), nullptr);
    EXPECT_EQ(Registry().GetEntry(0).staticIndex, -1);
}

TEST_F(CullingSetupTest, PortalContextIndexesPortalsAndForwardsTheirStates)
{
    Entity* entity = MakeNode();
    entity->Activate();
    VisibilityPortal* portal = Keep(Make<VisibilityPortal>());
    entity->AddComponent(portal);
    portal->SetOpen(false);
    VisibilityPortal* second = Keep(Make<VisibilityPortal>());
    // This node is never activated, so its portal isn't linked. The rebuild still finds it,
    // because it looks portals up by instance id.
    MakeNode()->AddComponent(second);
    CullingData* asset = MakeAsset({{0, 2, 0, 2, 1}});
    // The portal table is second, portal. The asset counts two renderer entries although the scene
    // lists none, which is why the portal indices below start at 2.
    SceneRenderData* scene = MakeScene(asset, 1, {}, {second->GetInstanceId(), portal->GetInstanceId()});
    SetManager(kSceneRenderDataSlot, scene);
    // Entry 0 stands for position 1 of the portal table, entry 1 for position 0.
    module->portalGlobalIndices = {2 + 1, 2 + 0};
    Registry().Rebuild();
    void* data = asset->GetRuntimeData();
    void* context = Registry().GetCullingState();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(portal->GetPortalIndex(), 0);
    EXPECT_EQ(second->GetPortalIndex(), 1);
    // The rebuild pushes the state of each portal once, in entry order: the closed one as index 0,
    // then the other, which is open by default.
    EXPECT_EQ(module->pushes, (std::vector<CullingModuleDouble::PortalPush>{{data, context, 0, false},
                                                                            {data, context, 1, true}}));
    module->pushes.clear();
    portal->SetOpen(true);
    EXPECT_EQ(module->pushes, (std::vector<CullingModuleDouble::PortalPush>{{data, context, 0, true}}));
    {
        LogCapture log;
        // Only indices 0 and 1 exist. The registry hands the 5 on, and the message comes from the
        // module double.
        Registry().SetGateState(5, true);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, CullingModuleDouble::kPortalOutOfRangeLine);
    }

    // Waking the scene's render data drops the set-up: linked portals lose their index.
    scene->WakeAfterLoad(0);
    EXPECT_EQ(portal->GetPortalIndex(), -1);
    EXPECT_EQ(second->GetPortalIndex(), 1) << "an unlinked portal is not in the list the reset walks";
    EXPECT_EQ(module->destroyedContexts, (std::vector<void*>{context}));
    EXPECT_TRUE(Registry().IsRebuildRequested()) << "a changed data reference rebuilds at the next display camera";
    module->pushes.clear();
    // With index -1 the portal has no place in a culling context, so the change of state isn't
    // passed on.
    portal->SetOpen(false);
    EXPECT_TRUE(module->pushes.empty());
}

TEST_F(CullingSetupTest, ARendererNamedTwiceKeepsItsFirstIndexAndRemovedStaticEntriesKeepTheirPlace)
{
    TestRenderer* r1 = Registered();
    TestRenderer* r2 = Registered();
    TestRenderer* dynamic = Registered();
    CullingData* asset = MakeAsset({{0, 3, 0, 0, 1}});
    SetManager(kSceneRenderDataSlot,
               MakeScene(asset, 1, {r1->GetInstanceId(), r2->GetInstanceId(), r1->GetInstanceId()}));
    // The table is r1, r2, r1. Entry 0 takes position 2 and so claims r1; entry 1 takes position
    // 0, which is r1 again, and stays empty; entry 2 takes position 1, r2. First means first in
    // entry order, not in the scene's list.
    module->staticIndices = {2, 0, 1};
    LogCapture log;
    // Asked for, the rebuild waits for the next display camera.
    Registry().RequestRebuild();
    EXPECT_EQ(Registry().GetStaticCount(), 0);
    Registry().RebuildIfRequested();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRegistryDuplicateStaticLine);
    ASSERT_EQ(Registry().GetEntryCount(), 4);
    EXPECT_EQ(Registry().GetStaticCount(), 3);
    EXPECT_EQ(Registry().GetEntry(0).renderable, r1);
    EXPECT_EQ(Registry().GetEntry(1).renderable, nullptr) << "the second mention gets a place-holder";
    EXPECT_FALSE(Registry().GetEntryAABB(1).IsValid());
    EXPECT_EQ(Registry().GetEntry(2).renderable, r2);
    EXPECT_EQ(Registry().GetEntry(3).renderable, dynamic);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Registry().GetEntry(i).staticIndex, i);

    // A removed static entry becomes a place-holder; the arrays keep their length.
    Registry().QueueDirtyEntry(2);
    // The entry was queued as dirty just before, so the removal also has to take it off the queue.
    // Moving another entry into the hole would break the match between entry number and static
    // index.
    EXPECT_EQ(Registry().RemoveEntry(2), r2);
    EXPECT_EQ(Registry().GetEntryCount(), 4);
    EXPECT_EQ(Registry().GetEntry(2).renderable, nullptr);
    EXPECT_EQ(Registry().GetEntry(2).flags & kEntryQueuedDirty, 0);
    EXPECT_EQ(Registry().GetVisibilityState(2), 0);
    EXPECT_EQ(Registry().GetEntry(3).renderable, dynamic);
    // The entry was removed directly in the registry, so the renderer's handle is cleared by hand
    // and no longer names a place that isn't its own.
    r2->SetRegistryHandle(-1);

    // The gates' state goes to the module with the data and the culling state.
    Registry().SetGateState(0, true);
    Registry().Reset();
    // Of the four entries, 1 and 2 are place-holders by now; r1 and the dynamic renderer remain.
    EXPECT_EQ(Registry().GetEntryCount(), 2) << "place-holders go with the reset";
}

} // namespace
