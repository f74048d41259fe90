/*
 * Checks which objects a scene unload and a full shutdown destroy, and in what order. The
 * destroyed hook, three event list callbacks and two shutdown hooks all append to one journal, so
 * order is tested by comparing positions in it. DestroySceneEntities spares persistent entities
 * and those marked by KeepOnUnload, while DestroyAllObjects spares nothing and ends with the
 * managers. What outlives a scene unload is destroyed by the fixture afterwards.
 */
#include "app/ShellServices.h"
#include "resources/objects/ObjectUnloading.h"

#include "core/containers/EventCallbackLists.h"
#include "object/EntityTestSupport.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "resources/SceneManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// A function-local static, created on first use and shared by the free callbacks and the fixture;
// SetUp empties it for each test.
std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

std::vector<InstanceId>& DestroyedIds()
{
    static std::vector<InstanceId> ids;
    return ids;
}

// Writes each destruction twice: the id list serves for counting, the journal for order relative
// to the events. Id 12 becomes "destroyed 12".
void RecordDestroyed(InstanceId id)
{
    DestroyedIds().push_back(id);
    Journal().push_back("destroyed " + std::to_string(id));
}

// The text is only a label; SetUp decides which event list each of the three markers is attached
// to.
void MarkList3()
{
    Journal().push_back("list 3");
}
void MarkList15()
{
    Journal().push_back("list 15");
}
void MarkList16()
{
    Journal().push_back("list 16");
}

// Adds no behaviour of its own; the shutdown test needs real manager objects to put in slots.
class ProbeManager : public GlobalManager
{
    GANNET_CLASS(ProbeManager, GlobalManager)
public:
    using GlobalManager::GlobalManager;
};

class ObjectUnloadingTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<Manager>({9, "Manager", "", true});
        RegisterClass<GlobalManager>({6, "GlobalManager", "", true});
        RegisterClass<ProbeManager>({320, "ProbeManager"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        Journal().clear();
        DestroyedIds().clear();
        // Installed after the base SetUp and the clearing, so the journal starts with what the
        // test itself causes.
        SetObjectDestroyedHook(&RecordDestroyed);
        EventCallbackLists& events = GetEventCallbackLists();
        events.lists[kScenesUnloadedEventList].Register(&MarkList3, nullptr);
        events.lists[kBeforeAllObjectsDestroyedEventList].Register(&MarkList15, nullptr);
        events.lists[kSceneObjectsDestroyedEventList].Register(&MarkList16, nullptr);
    }
    void TearDown() override
    {
        EventCallbackLists& events = GetEventCallbackLists();
        // Removal passes the same function and user data pair as registration. The lists are
        // global, so a marker left behind would go on writing during later tests.
        events.lists[kScenesUnloadedEventList].Unregister(&MarkList3, nullptr);
        events.lists[kBeforeAllObjectsDestroyedEventList].Unregister(&MarkList15, nullptr);
        events.lists[kSceneObjectsDestroyedEventList].Unregister(&MarkList16, nullptr);
        // Taken out before the survivors are destroyed, which keeps the clean-up out of the
        // journal.
        SetObjectDestroyedHook(nullptr);
        // Survivors are held by id, so one that the test has already lost is looked up as null and
        // skipped instead of being destroyed twice.
        for (InstanceId id : survivors)
        {
            if (SceneObject* object = FindLiveObject(id))
                DestroyObjectWithChecks(object, false);
        }
        EntityFixture::TearDown();
    }
    // Owned by the test, not by the fixture's list.
    Entity* NewEntity(bool withTransform = true)
    {
        Entity* entity = Make<Entity>();
        if (withTransform)
            entity->AddComponent(Make<Transform>());
        return entity;
    }
    // Adds its bit to the existing flags rather than replacing them.
    static void KeepOnUnload(SceneObject* object) { object->SetVisibilityFlags(object->GetVisibilityFlags() | 4); }
    static size_t TimesDestroyed(InstanceId id)
    {
        return size_t(std::count(DestroyedIds().begin(), DestroyedIds().end(), id));
    }
    // A missing entry gives -1, which is less than any real position. An "earlier than" check
    // therefore passes when its left entry was never written, so existence has to be shown
    // separately, for example by counting.
    static ptrdiff_t Position(const std::string& entry)
    {
        const auto it = std::find(Journal().begin(), Journal().end(), entry);
        return it == Journal().end() ? -1 : it - Journal().begin();
    }

    std::vector<InstanceId> survivors;
};

TEST_F(ObjectUnloadingTest, SceneUnloadKeepsPersistentAndBit15EntitiesAndDestroysEachOtherOnce)
{
    Entity* root = NewEntity();
    Entity* child = NewEntity();
    Entity* grandchild = NewEntity();
    Parent(root, child);
    Parent(child, grandchild);
    Entity* loose = NewEntity(false);
    Entity* persistent = NewEntity();
    persistent->SetPersistent(true);
    // Carries no mark itself: the unload destroys it although its parent is persistent, so the
    // mark is not inherited.
    Entity* underPersistent = NewEntity();
    Parent(persistent, underPersistent);
    Entity* kept = NewEntity();
    KeepOnUnload(kept);
    // Filled in before the unload, so TearDown can clean up even if an assertion ends the test
    // early.
    survivors = {persistent->GetInstanceId(), kept->GetInstanceId()};

    // Ids are read while the objects live; after the unload these pointers can no longer be used.
    const InstanceId gone[] = {root->GetInstanceId(), child->GetInstanceId(), grandchild->GetInstanceId(),
                               loose->GetInstanceId(), underPersistent->GetInstanceId()};
    // Gives the scene manager a scene to hold, otherwise the later check that it let go of its
    // scenes would prove little.
    GetSceneManager()->CreateEmptyScene();
    DestroySceneEntities();

    for (InstanceId id : gone)
    {
        EXPECT_EQ(FindLiveObject(id), nullptr) << id;
        // Exactly one record per entity: a child reached through its parent must not be destroyed
        // again on its own.
        EXPECT_EQ(TimesDestroyed(id), 1u) << id;
    }
    EXPECT_EQ(FindLiveObject(survivors[0]), persistent);
    EXPECT_EQ(FindLiveObject(survivors[1]), kept);
    // The kept parent no longer lists its destroyed child.
    EXPECT_EQ(TransformOf(persistent)->GetChildCount(), 0);
    // The scene manager let go of every loaded scene.
    EXPECT_TRUE(GetSceneManager()->GetScenes().empty());
    EXPECT_EQ(GetSceneManager()->GetActiveScene(), nullptr);
    ASSERT_FALSE(Journal().empty());
    // As the last entry, this shows that the scenes-unloaded event fires after the final
    // destruction.
    EXPECT_EQ(Journal().back(), "list 3");
    // Children before their parents.
    EXPECT_LT(Position("destroyed " + std::to_string(gone[2])), Position("destroyed " + std::to_string(gone[0])));
}

TEST_F(ObjectUnloadingTest, ShutdownDestroysEntitiesThenObjectsThenManagersDownToTheSettingsLast)
{
    ProbeManager* settings = Make<ProbeManager>();
    ProbeManager* middle = Make<ProbeManager>();
    ProbeManager* last = Make<ProbeManager>();
    // Slots at the bottom, in the middle and high up make the order visible: 27, then 5, then 0.
    SetManager(0, settings);
    SetManager(5, middle);
    SetManager(27, last);
    Entity* root = NewEntity();
    Entity* child = NewEntity();
    Parent(root, child);
    Entity* persistent = NewEntity();
    persistent->SetPersistent(true);
    // Two objects that are not entities, one of them marked to be kept, to tell the two object
    // passes of the shutdown apart.
    ProbeTexture* texture = Make<ProbeTexture>();
    ProbeTexture* keptTexture = Make<ProbeTexture>();
    KeepOnUnload(keptTexture);

    const InstanceId rootId = root->GetInstanceId();
    const InstanceId childId = child->GetInstanceId();
    const InstanceId persistentId = persistent->GetInstanceId();
    // The journal texts are built up front, because the ids cannot be read from the objects once
    // they are destroyed.
    const std::string rootEntry = "destroyed " + std::to_string(rootId);
    const std::string childEntry = "destroyed " + std::to_string(childId);
    const std::string persistentEntry = "destroyed " + std::to_string(persistentId);
    const std::string textureEntry = "destroyed " + std::to_string(texture->GetInstanceId());
    const std::string keptEntry = "destroyed " + std::to_string(keptTexture->GetInstanceId());
    const std::string settingsEntry = "destroyed " + std::to_string(settings->GetInstanceId());
    const std::string middleEntry = "destroyed " + std::to_string(middle->GetInstanceId());
    const std::string lastEntry = "destroyed " + std::to_string(last->GetInstanceId());

    GetShutdownHooks().releaseMaterialDeviceData = [] { Journal().push_back("material device data"); };
    GetShutdownHooks().releaseTemporaryRenderTextures = [] { Journal().push_back("temporary render textures"); };
    DestroyAllObjects();
    // The hooks are shared state, so they are cleared before the checks and cannot write to the
    // journal in later tests.
    GetShutdownHooks().releaseMaterialDeviceData = nullptr;
    GetShutdownHooks().releaseTemporaryRenderTextures = nullptr;

    DynamicArray<InstanceId> left(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), left, false);
    EXPECT_TRUE(left.empty());
    // Destroying the managers must also empty their slots, or GetManager would return a dangling
    // pointer.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        EXPECT_EQ(GetManager(slot), nullptr) << slot;
    ASSERT_FALSE(Journal().empty());
    // The event before all destruction comes ahead of even the first entity.
    EXPECT_EQ(Journal().front(), "list 15");
    // Entities (the child before its root), then the other objects, with the bit-15 one
    // only after list 16; then the managers from slot 27 down and slot 0 last.
    EXPECT_LT(Position(childEntry), Position(rootEntry));
    EXPECT_LT(Position(rootEntry), Position(textureEntry));
    // The temporary render textures go after the entities, before the other objects.
    EXPECT_LT(Position(rootEntry), Position("temporary render textures"));
    EXPECT_LT(Position("temporary render textures"), Position(textureEntry));
    EXPECT_LT(Position(textureEntry), Position("list 16"));
    EXPECT_LT(Position("list 16"), Position(keptEntry));
    // Persistence gives no delay at shutdown: this entity goes before list 16, unlike the marked
    // texture.
    EXPECT_LT(Position(persistentEntry), Position("list 16"));
    EXPECT_LT(Position(keptEntry), Position(lastEntry));
    EXPECT_LT(Position(lastEntry), Position(middleEntry));
    EXPECT_LT(Position(middleEntry), Position(settingsEntry));
    // The materials' device data once every object is gone, as the last step.
    EXPECT_LT(Position(settingsEntry), Position("material device data"));
    // Supplies what the position checks leave open for these entries: each was written, and only
    // once.
    for (const std::string& entry : {rootEntry, childEntry, textureEntry, keptEntry, settingsEntry, lastEntry})
        EXPECT_EQ(std::count(Journal().begin(), Journal().end(), entry), 1) << entry;
}

} // namespace
