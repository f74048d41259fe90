#include "resources/objects/ObjectUnloading.h"
#include "app/PackageRegistry.h"
#include "resources/PreloadList.h"
#include "core/containers/EventCallbackLists.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/EntityTestSupport.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "resources/Scene.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string>& WakeJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

// Stand-ins for the four per-scene manager classes.
template <int N> class TestSceneManagerClass : public PerSceneManager
{
    // N isn't used in the body. It makes four distinct types out of one template, each with its
    // own type info and therefore its own class id.
    GANNET_CLASS(TestSceneManagerClass, PerSceneManager)
public:
    using PerSceneManager::PerSceneManager;
    void WakeAfterLoad(int32_t mode) override
    {
        wakeModes.push_back(mode);
        WakeJournal().push_back("manager");
    }
    // Holds the mode of each wake call, so a test can check both the value and that the object
    // woke exactly once.
    std::vector<int32_t> wakeModes;
};
using RenderData = TestSceneManagerClass<0>;
using RenderOptions = TestSceneManagerClass<1>;
using BakedLighting = TestSceneManagerClass<2>;
using NavigationData = TestSceneManagerClass<3>;

// A global manager written into a scene file by mistake.
class StrayGlobalManager : public GlobalManager
{
    GANNET_CLASS(StrayGlobalManager, GlobalManager)
public:
    using GlobalManager::GlobalManager;
};
// Stored in the scene files and registered in the fixture under the same number; the two uses have
// to agree.
constexpr int32_t kStrayGlobalManagerId = 334;

// A texture of the hand-over family: it wakes during the integration steps.
class HandOverTexture : public Asset
{
    GANNET_CLASS(HandOverTexture, Asset)
public:
    using Asset::Asset;
    void WakeAfterLoad(int32_t) override { WakeJournal().push_back("texture"); }
};
constexpr int32_t kHandOverTextureId = 27;

// Stand-ins for a procedural package and a generated material: the material
// is of the hand-over family and resolves its package while it wakes.
class PackageStandIn : public Asset
{
    GANNET_CLASS(PackageStandIn, Asset)
public:
    using Asset::Asset;
};
constexpr int32_t kPackageStandInId = 184;

class LinkingMaterial : public Asset
{
    GANNET_CLASS(LinkingMaterial, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    // The same function serves reading and writing, so the order of the fields here is also their
    // order in the stored data, with the base class first.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, package, "m_Package", "PPtr<ProceduralPackage>");
    }
    // The id is turned into an object at wake time, not while reading. The result stays null if
    // the package can't be found at that moment.
    void WakeAfterLoad(int32_t) override { resolved = ObjectRef::Get(package); }
    InstanceId package = 0;
    SceneObject* resolved = nullptr;
};
GANNET_DEFINE_TRANSFER_ENTRIES(LinkingMaterial)
constexpr int32_t kLinkingMaterialId = 21;

// Notes, as the loader thread reads it, how far the watched operation says it is.
std::atomic<AsyncOperation*> g_WatchedOperation{nullptr};
// Filled while the objects are read and examined by the test once the operation is done. The
// vector has no lock of its own, so it must not be read or cleared while a watched load is
// running.
std::vector<float>& SeenProgress()
{
    static std::vector<float> seen;
    return seen;
}
class ProgressProbe : public Asset
{
    GANNET_CLASS(ProgressProbe, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Passes that don't read leave no trace, so saving the probes into a file adds nothing to
        // the list.
        if constexpr (PassTraits<Pass>::kReads)
        {
            // A null pointer means that no operation is being watched. The pointer is loaded once,
            // so the test and the call use the same value.
            if (AsyncOperation* operation = g_WatchedOperation.load())
                SeenProgress().push_back(operation->GetProgress());
        }
    }
};
GANNET_DEFINE_TRANSFER_ENTRIES(ProgressProbe)
constexpr int32_t kProgressProbeId = 335;

// A loaded package that knows the dependencies of one object.
class DependencyPackage : public RegisteredPackage
{
public:
    DependencyPackage(const char* name, InstanceId object, InstanceId dependency)
        : m_Object(object), m_Dependency(dependency)
    {
        // The name is allocated here and given back by Release in the destructor.
        m_Name.SetText(name, MemoryCategory::String);
    }
    ~DependencyPackage() override { m_Name.Release(); }
    bool IsScenePackage() const override { return false; }
    const std::set<String>& GetScenePaths() const override { return m_Scenes; }
    const SharedString& GetPackageName() const override { return m_Name; }
    void GetPackageDependencyNames(PackageNameList&) const override {}
    // Answers for a single object id and returns false for others, leaving the output as it was.
    // The dependency is appended, so ids already collected stay in place.
    bool GetDependencies(InstanceId id, DynamicArray<InstanceId>& out) const override
    {
        if (id != m_Object)
            return false;
        out.PushBack(m_Dependency);
        return true;
    }
    String GetPackageFilePrefix() const override { return String(); }

private:
    SharedString m_Name;
    std::set<String> m_Scenes;
    InstanceId m_Object;
    InstanceId m_Dependency;
};

void RecordBeforeWake(int32_t, WakeBuckets*, int32_t)
{
    WakeJournal().push_back("list 5");
}
void RecordAfterWake(int32_t, WakeBuckets*, int32_t)
{
    WakeJournal().push_back("list 6");
}
// These two ids must equal the literals under which RenderData and RenderOptions are registered
// below, because the scene files name their objects by them.
constexpr int32_t kRenderDataId = 330;
constexpr int32_t kRenderOptionsId = 331;

std::vector<std::pair<int32_t, int32_t>>& ActiveChanges()
{
    static std::vector<std::pair<int32_t, int32_t>> changes;
    return changes;
}
// Stores handles instead of pointers, since a scene may be gone by the time the list is read. A
// null scene is noted as 0, which can't be mistaken for a scene because scene handles are
// negative.
void RecordActiveChange(Scene* previous, Scene* scene)
{
    ActiveChanges().push_back({previous ? previous->GetHandle() : 0, scene ? scene->GetHandle() : 0});
}
std::vector<int32_t>& Unloaded()
{
    static std::vector<int32_t> handles;
    return handles;
}
// The event passes the bare handle, so it can be compared with one that the test saved before the
// unload.
void RecordUnloaded(int32_t handle)
{
    Unloaded().push_back(handle);
}

// Adds the file, loader and scene services to the entity fixture, along with helpers that build
// scenes by hand or load them from a file.
class SceneManagerTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<Manager>({9, "Manager", "", true});
        RegisterClass<PerSceneManager>({3, "PerSceneManager", "", true});
        RegisterClass<GlobalManager>({6, "GlobalManager", "", true});
        RegisterClass<StrayGlobalManager>({kStrayGlobalManagerId, "StrayGlobalManager"});
        RegisterClass<HandOverTexture>({kHandOverTextureId, "Texture"});
        // The four names are part of what is tested: the default managers of an empty scene are
        // expected to carry exactly these strings.
        RegisterClass<RenderData>({330, "SceneRenderData"});
        RegisterClass<RenderOptions>({331, "SceneRenderOptions"});
        RegisterClass<BakedLighting>({332, "BakedLightingSettings"});
        RegisterClass<NavigationData>({333, "NavigationSceneData"});
        RegisterClass<PackageStandIn>({kPackageStandInId, "ProceduralPackage"});
        RegisterClass<LinkingMaterial>({kLinkingMaterialId, "Material"});
        RegisterClass<PreloadList>({kPreloadListClassId, "PreloadList"});
        RegisterClass<ProgressProbe>({kProgressProbeId, "ProgressProbe"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        InitManagerSlotTypes();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        // A replacing load removes the old scene objects through this hook, so the tests that
        // check what is destroyed or kept depend on it.
        GetSceneServices().destroySceneObjectsForLoad = &DestroySceneEntities;
        // Removes a manager that may be left over, so that each test begins without scenes, kept
        // roots or an active scene.
        DestroySceneManager();
        CreateSceneManager();
        // The two lists are static and still hold the entries of the previous test.
        ActiveChanges().clear();
        Unloaded().clear();
        GetEventCallbackLists().lists[kActiveSceneChangedEventList].Register(&RecordActiveChange, nullptr);
        GetEventCallbackLists().lists[kSceneUnloadedEventList].Register(&RecordUnloaded, nullptr);
    }
    void TearDown() override
    {
        // The callbacks go first, so the clean-up below isn't recorded as scene events.
        GetEventCallbackLists().lists[kActiveSceneChangedEventList].Unregister(&RecordActiveChange);
        GetEventCallbackLists().lists[kSceneUnloadedEventList].Unregister(&RecordUnloaded);
        SceneManager* manager = GetSceneManager();
        // Roots and per-scene managers are destroyed while their scenes still exist; after
        // DestroySceneManager there would be no scene left to reach them through.
        for (Scene* scene : manager->GetScenes())
        {
            scene->DestroyRoots();
            scene->DestroySceneManagers();
        }
        DestroySceneManager();
        // Loaded objects that no scene owns (ignored duplicates, assets).
        for (const TypeInfo* type : {RenderData::GetClassTypeInfo(), RenderOptions::GetClassTypeInfo(),
                                     BakedLighting::GetClassTypeInfo(), NavigationData::GetClassTypeInfo(),
                                     ProbeTexture::GetClassTypeInfo(), HandOverTexture::GetClassTypeInfo(),
                                     PackageStandIn::GetClassTypeInfo(), LinkingMaterial::GetClassTypeInfo(),
                                     PreloadList::GetClassTypeInfo(), ProgressProbe::GetClassTypeInfo()})
        {
            // The ids are gathered in full before the first object is destroyed, so the search
            // doesn't run over a set that is changing.
            DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
            CollectInstanceIdsOfClass(type, ids, false);
            for (InstanceId id : ids)
                DestroyObjectById(id);
        }
        // Relies on the four per-scene slots being numbered without a gap. The managers they
        // pointed at have been destroyed above, so the slots must not keep them.
        for (int32_t slot = kSceneRenderDataSlot; slot <= kNavigationSceneDataSlot; ++slot)
            SetManager(slot, nullptr);
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        EntityFixture::TearDown();
    }
    // Builds an entity with a transform and links it to the scene directly. The transform isn't
    // woken, so it doesn't join a scene by itself and the caller's choice holds.
    Entity* RootEntity(Scene* scene)
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        scene->AddRoot(TransformOf(entity));
        return entity;
    }
    static std::vector<Entity*> Roots(Scene* scene)
    {
        std::vector<Entity*> roots;
        SceneRootList& list = scene->GetRoots();
        // The list is circular with its head as the end mark, so an empty scene gives an empty
        // vector. The order of the list is kept, which the merge test relies on.
        for (ListNode* node = list.head.next; node != &list.head; node = node->next)
            roots.push_back(static_cast<SceneRootLink*>(node)->owner->GetEntity());
        return roots;
    }
    // A scene file: render data, two render options, a stray global manager and a texture.
    std::string WriteScene(const std::string& name)
    {
        // Baked lighting and navigation data are left out on purpose of the checks: a load has to
        // supply defaults for those two slots. The local ids 1 to 5 are used again by tests that
        // look up a single object.
        StoredObjectsFile file;
        file.Add(1, kRenderDataId);
        file.Add(2, kRenderOptionsId);
        file.Add(3, kRenderOptionsId);
        file.Add(4, kStrayGlobalManagerId);
        file.Add(5, kProbeTextureId);
        const std::string path = dir / name;
        // An ASSERT can't be used here, because it returns without a value and this function
        // returns a string.
        EXPECT_TRUE(file.Save(path));
        return path;
    }
    static void FinishLoad(SceneLoadTask* task)
    {
        // Reading goes on in the loader thread, but the task can't complete without main-thread
        // steps, so the wait runs one integration step after another.
        WaitUntil([&] { return task->IsDone(); }, [] { GetAsyncLoader()->IntegrateOnMainThread(); });
        ASSERT_TRUE(task->IsDone());
    }
    // Runs one asynchronous load to its end. The task is released here unless the caller passes
    // outTask, in which case the caller has to release it. After a failed load the scene has been
    // removed from the manager, so the returned pointer must not be used.
    static Scene* Load(const std::string& path, int32_t mode, SceneLoadTask** outTask = nullptr)
    {
        Hash128 zero;
        zero.Clear();
        Scene* scene = nullptr;
        SceneLoadTask* task = GetSceneManager()->CreateLoadOperation(path.c_str(), path.c_str(), "", zero, 7, mode,
                                                                     false, &scene);
        FinishLoad(task);
        if (outTask)
            *outTask = task;
        else
            task->Release();
        return scene;
    }
    // Gives a scene that counts as loaded without any file: it is created empty and merely gets a
    // path, so that the look-ups by path and name have something to find.
    static Scene* Loaded(const char* path)
    {
        Scene* scene = GetSceneManager()->CreateEmptyScene();
        Hash128 zero;
        zero.Clear();
        scene->SetPath(path, zero);
        return scene;
    }

    // Being a member, the directory is destroyed after TearDown, when the store has already closed
    // the files in it.
    TempDir dir;
};
} // namespace

TEST_F(SceneManagerTest, AnEmptySceneIsLoadedWithFourDefaultManagersNamedAfterTheirClasses)
{
    Scene* scene = GetSceneManager()->CreateEmptyScene();
    EXPECT_EQ(scene->GetState(), kSceneLoaded);
    // The scene doesn't come from the build list, which the index -1 expresses; a listed scene has
    // an index from 0 up.
    EXPECT_EQ(scene->GetBuildIndex(), -1);
    EXPECT_TRUE(scene->GetPath().empty());
    EXPECT_TRUE(scene->GetName().empty());
    const char* names[] = {"SceneRenderData", "SceneRenderOptions", "BakedLightingSettings", "NavigationSceneData"};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Steps through the four consecutive slots in the order of the names above.
        SceneObject* manager = scene->GetSceneManagerObject(kSceneRenderDataSlot + i);
        ASSERT_NE(manager, nullptr) << i;
        EXPECT_STREQ(manager->GetName(), names[i]);
        // The default object must be of the class that the manager table assigns to its slot, not
        // just carry the right name.
        EXPECT_EQ(manager->GetTypeInfo(), GetManagerTable().slotClass[kSceneRenderDataSlot + i]);
    }
    // A scene handle is never the id of a run-time object: both count down by 2.
    EXPECT_EQ(scene->GetHandle() % 2, 0);
    EXPECT_LT(scene->GetHandle(), 0);
}

TEST_F(SceneManagerTest, ActivationFiresOnceAndTheActiveSceneIsNotMadeActiveAgain)
{
    SceneManager* manager = GetSceneManager();
    EXPECT_EQ(manager->GetActiveScene(), nullptr);
    Scene* first = Loaded("Assets/First.scene");
    // While a scene is pushed as the receiving one, GetActiveScene answers with it, although no
    // scene was made active by a call.
    manager->PushReceivingScene(first);
    EXPECT_EQ(manager->GetActiveScene(), first);
    manager->PopReceivingScene(first);
    // Popping with no active scene made it active with (null, scene).
    ASSERT_EQ(ActiveChanges().size(), 1u);
    EXPECT_EQ(ActiveChanges()[0], std::make_pair(0, first->GetHandle()));
    // Activation also moves the scene's own managers into the global slots, so code that asks for
    // a slot sees the active scene's settings.
    EXPECT_EQ(GetManager(kSceneRenderDataSlot), first->GetSceneManagerObject(kSceneRenderDataSlot));
    // Activating the active scene returns false and fires nothing, so the list keeps its single
    // entry.
    EXPECT_FALSE(manager->MakeSceneActive(first));
    EXPECT_EQ(ActiveChanges().size(), 1u);

    Scene* second = Loaded("Assets/Second.scene");
    EXPECT_TRUE(manager->MakeSceneActive(second));
    EXPECT_EQ(ActiveChanges().back(), std::make_pair(first->GetHandle(), second->GetHandle()));
    EXPECT_EQ(GetManager(kSceneRenderOptionsSlot), second->GetSceneManagerObject(kSceneRenderOptionsSlot));
}

TEST_F(SceneManagerTest, FindByNameIgnoresCaseOnTheLastComponentAndNeedsTheWholeNameWithASlash)
{
    SceneManager* manager = GetSceneManager();
    Scene* level = Loaded("Assets/Levels/Level1.scene");
    // A name may hold slashes. The look-ups below depend on this one having two components, Levels
    // and Level1.
    level->SetName("Levels/Level1");
    Scene* other = Loaded("Assets/Other.scene");
    EXPECT_EQ(manager->FindByName("level1"), level);
    EXPECT_EQ(manager->FindByName("OTHER"), other);
    // With a slash in the query the whole name is compared, still without regard to case.
    EXPECT_EQ(manager->FindByName("levels/LEVEL1"), level);
    // The last component would match, but the query has a slash, so its wrong first component
    // counts and nothing is found.
    EXPECT_EQ(manager->FindByName("x/Level1"), nullptr);
    EXPECT_EQ(manager->FindByPath("Assets/Other.scene"), other);
    // Paths, unlike names, have to match in case.
    EXPECT_EQ(manager->FindByPath("assets/other.scene"), nullptr);
    EXPECT_EQ(manager->FindByHandle(other->GetHandle()), other);
}

TEST_F(SceneManagerTest, RootsJoinOnceAndLeaveWithTheirScenePointerCleared)
{
    Scene* first = Loaded("Assets/A.scene");
    Scene* second = Loaded("Assets/B.scene");
    Entity* root = RootEntity(first);
    // The transform already belongs to the first scene, so this call changes nothing: it is
    // neither moved nor linked twice.
    second->AddRoot(TransformOf(root));
    EXPECT_EQ(SceneOfTransform(TransformOf(root)), first);
    EXPECT_EQ(first->GetRootCount(), 1);
    EXPECT_EQ(second->GetRootCount(), 0);

    RemoveFromScene(TransformOf(root));
    EXPECT_EQ(SceneOfTransform(TransformOf(root)), nullptr);
    EXPECT_EQ(first->GetRootCount(), 0);
    // Not linked: the pointer is cleared all the same.
    RemoveFromScene(TransformOf(root));
    EXPECT_EQ(TransformOf(root)->GetRootList(), nullptr);
    // The entity no longer belongs to a scene, so TearDown wouldn't reach it through one and the
    // test destroys it.
    DestroyObjectWithChecks(root, false);
}

TEST_F(SceneManagerTest, MergeAppendsTheSourceRootsInOrderAndUnloadsTheSource)
{
    SceneManager* manager = GetSceneManager();
    Scene* target = Loaded("Assets/Target.scene");
    Scene* source = Loaded("Assets/Source.scene");
    Entity* t1 = RootEntity(target);
    Entity* s1 = RootEntity(source);
    Entity* s2 = RootEntity(source);
    // Read before the merge, because the source scene no longer exists afterwards.
    const int32_t sourceHandle = source->GetHandle();
    EXPECT_TRUE(manager->Merge(source, target));
    // The target keeps its own root in front, and the two from the source follow in their old
    // order.
    EXPECT_EQ(Roots(target), (std::vector<Entity*>{t1, s1, s2}));
    // Moving the list isn't enough: each moved transform has to name the target as its scene as
    // well.
    EXPECT_EQ(SceneOfTransform(TransformOf(s2)), target);
    EXPECT_EQ(manager->FindByHandle(sourceHandle), nullptr);
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{sourceHandle}));
}

TEST_F(SceneManagerTest, TheLastLoadedSceneIsNotUnloadedAndUnloadingMovesTheActiveScene)
{
    SceneManager* manager = GetSceneManager();
    Scene* only = Loaded("Assets/Only.scene");
    manager->MakeSceneActive(only);
    LogCapture log;
    // A single loaded scene can't be unloaded. The call logs and returns false, and the scene
    // stays.
    EXPECT_FALSE(manager->UnloadScene(only));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineLastLoadedScene);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);

    Scene* other = Loaded("Assets/Other.scene");
    Entity* root = RootEntity(only);
    // The ids of a root and of a manager are saved now, since after the unload the objects can be
    // asked for by id alone.
    const InstanceId rootId = root->GetInstanceId();
    const InstanceId managerId = only->GetSceneManagerIds().ids[0];
    // Now that a second scene is loaded, the same call succeeds. It destroys roots and managers
    // and hands activity to the remaining scene.
    EXPECT_TRUE(manager->UnloadScene(only));
    EXPECT_EQ(manager->GetActiveScene(), other);
    EXPECT_EQ(FindLiveObject(rootId), nullptr);
    EXPECT_EQ(FindLiveObject(managerId), nullptr);
    EXPECT_EQ(manager->GetScenes().size(), 1u);
}

TEST_F(SceneManagerTest, RemovingTheContentOfTheOnlyActiveSceneLeavesNoDanglingActiveScene)
{
    SceneManager* manager = GetSceneManager();
    Scene* only = Loaded("Assets/Only.scene");
    manager->MakeSceneActive(only);
    // These two steps don't go through UnloadScene, which refuses the last scene. They show that
    // the active pointer is cleared even when no other scene can take over.
    manager->RemoveSceneContent(only);
    manager->RemoveScene(only);
    EXPECT_EQ(manager->GetActiveScene(), nullptr);
    EXPECT_TRUE(manager->GetScenes().empty());
}

TEST_F(SceneManagerTest, DestroyRootsEndsWhenADestructionLeavesTheRootInPlace)
{
    struct Refusing
    {
        static void Destroy(SceneObject*) {}
    };
    Scene* scene = Loaded("Assets/A.scene");
    Entity* root = RootEntity(scene);
    SceneServices& services = GetSceneServices();
    // The full set of services is copied and put back after the call, because the other tests and
    // TearDown need the real destroy function.
    const SceneServices saved = services;
    services.destroyObject = &Refusing::Destroy;
    scene->DestroyRoots();
    services = saved;
    // The replaced function destroys nothing, so a loop that waits for each root to vanish would
    // never end. The root has to be unlinked all the same: the scene is empty while the entity is
    // still alive.
    EXPECT_EQ(scene->GetRootCount(), 0);
    EXPECT_EQ(FindLiveObject(root->GetInstanceId()), root);
    DestroyObjectWithChecks(root, false);
}

TEST_F(SceneManagerTest, KeepAcrossLoadsTakesRootsOrTheirComponentsOnly)
{
    SceneManager* manager = GetSceneManager();
    Scene* scene = Loaded("Assets/A.scene");
    Entity* root = RootEntity(scene);
    Entity* child = Make<Entity>();
    child->AddComponent(Make<Transform>());
    Parent(root, child);
    LogCapture log;
    // The child has a parent and so isn't a root. The call logs, returns false and leaves the
    // scene unchanged.
    EXPECT_FALSE(manager->KeepAcrossLoads(child));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineKeepAcrossLoadsNotRoot);
    // Passing a component of a root is accepted as well. What gets recorded is the id of the
    // entity, not that of the transform, and the entity leaves its scene.
    EXPECT_TRUE(manager->KeepAcrossLoads(TransformOf(root)));
    EXPECT_EQ(manager->GetKeptRootIds().size(), 1u);
    EXPECT_EQ(manager->GetKeptRootIds()[0], root->GetInstanceId());
    EXPECT_EQ(scene->GetRootCount(), 0);
    DestroyObjectWithChecks(root, false);
    std::set<InstanceId> kept;
    // The kept entity has been destroyed, so its id leads nowhere. Collecting skips it and also
    // removes it from the manager's own list.
    manager->CollectKeptObjects(kept);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(manager->GetKeptRootIds().empty());
}

TEST_F(SceneManagerTest, BuildListLookUpsThatFailLogTheirLinesAndLoadNothing)
{
    SceneManager* manager = GetSceneManager();
    BuildListEntry entry;
    EXPECT_FALSE(LookUpBuildListEntry("", -2, entry));
    // The case decides which line is logged: an index from 0 up that isn't listed gives the index
    // line, a name with index -1 gives the name line, and neither a name nor a usable index gives
    // the general one.
    const struct
    {
        const char* name;
        int32_t index;
        int line;
    } cases[] = {{"", 3, kLineBuildIndexNotFound}, {"Missing", -1, kLineSceneNameNotFound},
                 {"", -1, kLineSceneNotFound}, {"", -5, kLineSceneNotFound}};
    for (const auto& c : cases)
    {
        // A new capture in each round, so that every case is checked for exactly one record of its
        // own.
        LogCapture log;
        EXPECT_EQ(manager->LoadSceneByNameOrIndex(c.name, c.index, kSceneLoadAdd, false), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.name << c.index;
        EXPECT_EQ(LogCapture::Records()[0].line, c.line);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    EXPECT_TRUE(manager->GetScenes().empty());
}

// The hook is a plain function pointer, so the lambda assigned to it can't capture anything and
// has to count in a variable with static storage.
int s_Housekeeping = 0;

TEST_F(SceneManagerTest, EveryIntegratedSceneRunsTheHousekeeping)
{
    SceneServices& services = GetSceneServices();
    void (*const saved)() = services.afterLoadHousekeeping;
    s_Housekeeping = 0;
    services.afterLoadHousekeeping = [] { ++s_Housekeeping; };
    const std::string path = WriteScene("level.scene");
    LogCapture log;
    Load(path, kSceneLoadAdd);
    // One run for each load, whether the scene is added to the others or replaces them.
    EXPECT_EQ(s_Housekeeping, 1);
    Load(path, kSceneLoadReplace);
    EXPECT_EQ(s_Housekeeping, 2);
    services.afterLoadHousekeeping = saved;
}

TEST_F(SceneManagerTest, AnAddedSceneBindsItsOwnManagersLeavesTheSlotsAndSkipsGlobalManagers)
{
    SceneManager* manager = GetSceneManager();
    // No scene has been loaded yet. This call provides an active one, against which the added
    // scene is compared below.
    manager->UpdateActiveScene();
    Scene* active = manager->GetActiveScene();
    const std::string path = WriteScene("level.scene");
    LogCapture log;
    Scene* scene = Load(path, kSceneLoadAdd);
    ObjectStore* store = GetObjectStore();

    EXPECT_EQ(scene->GetState(), kSceneLoaded);
    EXPECT_EQ(manager->GetActiveScene(), active);
    EXPECT_TRUE(manager->GetLoadingScenes().empty());
    // The duplicate render options: the first is bound, line 130 once for the second.
    int duplicates = 0;
    // Loading may log other things too, so the records are filtered by line instead of being
    // counted as a whole.
    for (const auto& record : LogCapture::Records())
        duplicates += record.line == kLineDuplicateSceneManager ? 1 : 0;
    EXPECT_EQ(duplicates, 1);
    SceneObject* renderData = scene->GetSceneManagerObject(kSceneRenderDataSlot);
    SceneObject* renderOptions = scene->GetSceneManagerObject(kSceneRenderOptionsSlot);
    ASSERT_NE(renderData, nullptr);
    ASSERT_NE(renderOptions, nullptr);
    EXPECT_EQ(renderData->GetTypeInfo(), RenderData::GetClassTypeInfo());
    // The file stores no baked lighting, so this object is a default made during the load.
    EXPECT_NE(scene->GetSceneManagerObject(kBakedLightingSettingsSlot), nullptr);
    // Exactly one entry: the manager read from the file wakes once, with mode 3.
    EXPECT_EQ(static_cast<RenderData*>(renderData)->wakeModes, (std::vector<int32_t>{3}));
    // Mode 1 leaves the slots with the active scene's managers.
    EXPECT_EQ(GetManager(kSceneRenderDataSlot), active->GetSceneManagerObject(kSceneRenderDataSlot));
    // The stray global manager was never read.
    EXPECT_EQ(store->FindLoadingObject(store->GetInstanceId(path.c_str(), 4)), nullptr);
    bool strayLive = false;
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(StrayGlobalManager::GetClassTypeInfo(), ids, false);
    strayLive = !ids.empty();
    EXPECT_FALSE(strayLive);

    // A second load of the same file reads fresh objects under fresh ids.
    Scene* again = Load(path, kSceneLoadAdd);
    // The file's objects are still live from the first load. Reusing their ids would make two
    // scenes share one manager.
    EXPECT_NE(again->GetSceneManagerIds().ids[0], scene->GetSceneManagerIds().ids[0]);
    EXPECT_NE(again->GetSceneManagerIds().ids[0], 0);

    // A replacing load puts its managers into the slots and drops the other scenes.
    Scene* replacing = Load(path, kSceneLoadReplace);
    EXPECT_EQ(GetManager(kSceneRenderDataSlot), replacing->GetSceneManagerObject(kSceneRenderDataSlot));
    // Three scenes were present before: the first active one and two added copies. Only the
    // replacing one is left.
    EXPECT_EQ(manager->GetScenes().size(), 1u);
    EXPECT_EQ(manager->GetActiveScene(), replacing);
}

TEST_F(SceneManagerTest, ASynchronousLoadEndsInTheFirstFrameStepAfterOneExtraIntegrationStep)
{
    const std::string path = WriteScene("sync.scene");
    Hash128 zero;
    zero.Clear();
    Scene* scene = nullptr;
    // The argument true asks for a synchronous load, where the Load helper passes false. The scene
    // is listed as loading at once, before any step has run.
    SceneLoadTask* task =
        GetSceneManager()->CreateLoadOperation(path.c_str(), path.c_str(), "", zero, 1, kSceneLoadAdd, true, &scene);
    EXPECT_EQ(scene->GetState(), kSceneLoading);
    // One step is enough for the synchronous task. No wait loop is needed, because reading and
    // integration are finished inside it.
    GetAsyncLoader()->IntegrateOnMainThread();
    EXPECT_TRUE(task->IsDone());
    EXPECT_EQ(scene->GetState(), kSceneLoaded);
    EXPECT_EQ(task->GetProgress(), 1.0f);
    task->Release();

    // Held back, the task keeps integrating and never completes until allowed.
    SceneLoadTask* held =
        GetSceneManager()->CreateLoadOperation(path.c_str(), path.c_str(), "", zero, 1, kSceneLoadAdd, false, &scene);
    held->SetCompletionAllowed(false);
    // The loop is bounded, so a load that never reaches the performed state fails the test instead
    // of hanging it. The sleep leaves time for the loader thread to read.
    for (int frame = 0; frame < 5000 && held->GetState() != kOperationPerformed; ++frame)
    {
        GetAsyncLoader()->IntegrateOnMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Further steps must not complete the task while it is held back; the scene stays in the
    // loading state.
    for (int frame = 0; frame < 5; ++frame)
        GetAsyncLoader()->IntegrateOnMainThread();
    EXPECT_FALSE(held->IsDone());
    EXPECT_EQ(scene->GetState(), kSceneLoading);
    held->SetCompletionAllowed(true);
    // Once completion is allowed, the next single step finishes the load.
    GetAsyncLoader()->IntegrateOnMainThread();
    EXPECT_TRUE(held->IsDone());
    held->Release();
}

TEST_F(SceneManagerTest, AnUnreadableSceneFileReplacesNothingAndLeavesNoEmptyScene)
{
    SceneManager* manager = GetSceneManager();
    manager->UpdateActiveScene();
    Scene* active = manager->GetActiveScene();
    Entity* root = RootEntity(active);
    // A replacing load would normally destroy this root. Its id is saved to show that a failed
    // load touches nothing.
    const InstanceId rootId = root->GetInstanceId();
    LogCapture log;
    SceneLoadTask* task = nullptr;
    // The path names no file. The mode matters here: removing the old scene before the new file is
    // known to be readable would lose the world.
    Scene* failed = Load(dir / "missing.scene", kSceneLoadReplace, &task);
    (void)failed;
    EXPECT_TRUE(task->SceneFileFailed());
    task->Release();
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kLineSceneFileUnreadable && record.mode == 1u);
    EXPECT_TRUE(logged);
    EXPECT_EQ(FindLiveObject(rootId), root);
    EXPECT_EQ(manager->GetActiveScene(), active);
    // The scene made for the failed load has been removed again, leaving the old one alone.
    EXPECT_EQ(manager->GetScenes().size(), 1u);
    EXPECT_TRUE(manager->GetLoadingScenes().empty());
}

TEST_F(SceneManagerTest, AKeptRootSurvivesAReplacingLoadAndLosesItsProtectionAfterwards)
{
    SceneManager* manager = GetSceneManager();
    manager->UpdateActiveScene();
    Scene* active = manager->GetActiveScene();
    Entity* kept = RootEntity(active);
    Entity* gone = RootEntity(active);
    // Saved before the load, as the entity itself is destroyed by it and can't be asked
    // afterwards.
    const InstanceId goneId = gone->GetInstanceId();
    ASSERT_TRUE(manager->KeepAcrossLoads(kept));
    Load(WriteScene("next.scene"), kSceneLoadReplace);
    EXPECT_EQ(FindLiveObject(kept->GetInstanceId()), kept);
    // The components of a kept root must survive together with the entity.
    EXPECT_EQ(FindLiveObject(TransformOf(kept)->GetInstanceId()), TransformOf(kept));
    // Bit 0x8000 marks the protection for the duration of the load, so it has to be off again once
    // the load is over.
    EXPECT_EQ(kept->GetFlags() & 0x8000u, 0u);
    EXPECT_EQ(FindLiveObject(goneId), nullptr);
    DestroyObjectWithChecks(kept, false);
}

TEST_F(SceneManagerTest, TheFirstSceneClearsTheKeptRootsAndLoadsBuildIndex0AtFirstStart)
{
    SceneManager* manager = GetSceneManager();
    manager->UpdateActiveScene();
    // Any id will do, even one without an object: the list just has to be non-empty so that
    // clearing it can be seen.
    manager->GetKeptRootIds().PushBack(12345);
    LogCapture log;
    SceneLoadTask* task = LoadFirstScene(true);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(manager->GetKeptRootIds().empty());
    EXPECT_EQ(task->GetMode(), kSceneLoadReplaceAtFirstStart);
    EXPECT_EQ(task->GetScene()->GetBuildIndex(), 0);
    EXPECT_STREQ(task->GetScene()->GetAssetsFile().c_str(), kFirstSceneAssetsFile);
    FinishLoad(task);
    // No first scene exists here: the failed load leaves the world as it was.
    EXPECT_TRUE(task->SceneFileFailed());
    // The one scene left is the active one from the start of the test; the scene of the failed
    // load is not counted.
    EXPECT_EQ(manager->GetScenes().size(), 1u);
    task->Release();
}

TEST_F(SceneManagerTest, ThePackagesOfTheAssetsFilesPreloadTableAddTheDependenciesOfItsObjects)
{
    ObjectStore* store = GetObjectStore();
    StoredObjectsFile dependencies;
    dependencies.Add(1, kProbeTextureId);
    // A second object in the same file that nothing asks for. It shows later that single objects
    // are loaded, not whole files.
    dependencies.Add(2, kProbeTextureId);
    const std::string dependencyPath = dir / "dependencies.data";
    ASSERT_TRUE(dependencies.Save(dependencyPath));

    // Local id 1: the preload table, naming local id 2 and the package "textures".
    std::vector<uint8_t> table;
    // Appends the bytes of a value as they lie in memory. Writing field by field leaves no
    // padding, which a struct would have before the 8-byte id.
    auto put = [&table](const void* p, size_t n)
    { table.insert(table.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    // The fields in their order: an empty name, one object given by file id 0 and local id 2, then
    // one package name of 8 characters. That makes 4+4+4+8+4+4+8 = 36 bytes, and the length must
    // match the text written last.
    const uint32_t nameLength = 0, count = 1, fileId = 0, packageCount = 1, packageLength = 8;
    const int64_t pathId = 2;
    put(&nameLength, 4);
    put(&count, 4);
    put(&fileId, 4);
    put(&pathId, 8);
    put(&packageCount, 4);
    put(&packageLength, 4);
    put("textures", 8);
    StoredObjectsFile assets;
    assets.Add(1, kPreloadListClassId, nullptr, &table);
    assets.Add(2, kProbeTextureId);
    const std::string assetsPath = dir / "level.assets";
    ASSERT_TRUE(assets.Save(assetsPath));
    const std::string scenePath = WriteScene("level.scene");

    const InstanceId listed = store->GetInstanceId(assetsPath.c_str(), 2);
    const InstanceId wanted = store->GetInstanceId(dependencyPath.c_str(), 1);
    const InstanceId unwanted = store->GetInstanceId(dependencyPath.c_str(), 2);
    // The package ties the two files together: for the listed texture it reports the wanted one.
    // It lives on the stack, so it must be unregistered before the test ends.
    DependencyPackage package("textures", listed, wanted);
    GetPackageRegistry()->RegisterPackage(&package);
    GetSceneManager()->UpdateActiveScene();
    Hash128 zero;
    zero.Clear();
    Scene* scene = nullptr;
    // The third argument is the assets file whose preload table is read along with the scene.
    SceneLoadTask* task = GetSceneManager()->CreateLoadOperation(scenePath.c_str(), scenePath.c_str(),
                                                                 assetsPath.c_str(), zero, 7, kSceneLoadAdd, false,
                                                                 &scene);
    FinishLoad(task);
    task->Release();
    GetPackageRegistry()->UnregisterPackage(&package);

    EXPECT_NE(FindLiveObject(listed), nullptr);
    // The dependency that only the named package knows of came with the load.
    EXPECT_NE(FindLiveObject(wanted), nullptr);
    // Lies in the same file as the wanted object but is named by no one, so it stays unloaded.
    EXPECT_EQ(FindLiveObject(unwanted), nullptr);
    // Both files were read to the end: their readers are closed, not kept for the run.
    EXPECT_FALSE(store->IsFileOpen(scenePath.c_str()));
    EXPECT_FALSE(store->IsFileOpen(assetsPath.c_str()));
}

TEST_F(SceneManagerTest, ALoadReportsItsProgressWhileTheLoaderThreadReads)
{
    StoredObjectsFile probes;
    for (int64_t i = 1; i <= 4; ++i)
        probes.Add(i, kProgressProbeId);
    const std::string path = dir / "probes.data";
    ASSERT_TRUE(probes.Save(path));
    ObjectStore* store = GetObjectStore();
    SeenProgress().clear();

    // A load of resources by id and a scene load both report into their own progress.
    PreloadOperation* resources = new PreloadOperation();
    for (int64_t i = 1; i <= 4; ++i)
        resources->GetObjectIds().PushBack(store->GetInstanceId(path.c_str(), i));
    // Set before the operation is queued, because the loader thread may begin reading right away.
    g_WatchedOperation = resources;
    GetAsyncLoader()->Queue(resources);
    WaitUntil([&] { return resources->IsDone(); }, [] { GetAsyncLoader()->IntegrateOnMainThread(); });
    // The pointer is cleared before the operation is released, so that no probe can ask a released
    // object.
    g_WatchedOperation = nullptr;
    // One value for each of the four probes, so each object was read once.
    ASSERT_EQ(SeenProgress().size(), 4u);
    // All reads happen inside the load: progress has already left 0 at the first, hasn't reached 1
    // at the last, and has risen in between.
    EXPECT_GT(SeenProgress().front(), 0.0f);
    EXPECT_LT(SeenProgress().back(), 1.0f);
    EXPECT_LT(SeenProgress().front(), SeenProgress().back());
    resources->Release();

    SeenProgress().clear();
    GetSceneManager()->UpdateActiveScene();
    Hash128 zero;
    zero.Clear();
    Scene* scene = nullptr;
    SceneLoadTask* task = nullptr;
    {
        // Queued while the loader waits, so that the probe knows the task before it reads.
        ScopedLock hold(store->GetMainLock());
        task = GetSceneManager()->CreateLoadOperation(path.c_str(), path.c_str(), "", zero, 7, kSceneLoadAdd, false,
                                                      &scene);
        g_WatchedOperation = task;
    }
    FinishLoad(task);
    g_WatchedOperation = nullptr;
    ASSERT_EQ(SeenProgress().size(), 4u);
    // For the scene load it is enough that progress was reported while reading; no particular
    // value is expected.
    EXPECT_GT(SeenProgress().back(), 0.0f);
    task->Release();
}

TEST_F(SceneManagerTest, HandOverClassesWakeDuringIntegrationAndTheRestBetweenLists5And6)
{
    StoredObjectsFile file;
    file.Add(1, kRenderDataId);
    file.Add(2, kHandOverTextureId);
    const std::string path = dir / "wake.scene";
    ASSERT_TRUE(file.Save(path));
    EXPECT_TRUE(IsHandOverClass(HandOverTexture::GetClassTypeInfo()));
    EXPECT_FALSE(IsHandOverClass(RenderData::GetClassTypeInfo()));
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kSceneLoadedBeforeWakeEventList].Register(&RecordBeforeWake, nullptr);
    lists[kSceneLoadedAfterWakeEventList].Register(&RecordAfterWake, nullptr);
    WakeJournal().clear();
    GetSceneManager()->UpdateActiveScene();
    // Making the active scene wakes its default managers, which write into the journal as well.
    // Those entries don't belong to the load under test.
    WakeJournal().clear();
    Load(path, kSceneLoadAdd);
    lists[kSceneLoadedBeforeWakeEventList].Unregister(&RecordBeforeWake);
    lists[kSceneLoadedAfterWakeEventList].Unregister(&RecordAfterWake);
    // The defaults for the slots the file lacks wake as they are made, before list 5 too.
    std::vector<std::string> order;
    // Equal neighbours are folded into one entry. The file holds one of the four managers, so
    // three defaults wake in a row and appear as a single "manager".
    for (const std::string& entry : WakeJournal())
    {
        if (order.empty() || order.back() != entry)
            order.push_back(entry);
    }
    // The texture wakes during integration, then the defaults are made, then list 5 runs. The
    // second "manager" is the render data from the file, which waits until after list 5, and list
    // 6 comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"texture", "manager", "list 5", "manager", "list 6"}));
}

TEST_F(SceneManagerTest, AMaterialWakingDuringIntegrationFindsThePackageOfItsOwnSceneFile)
{
    // The material is stored first, so it wakes before its package would.
    const std::string path = dir / "generated.scene";
    {
        SceneObject* package = CreateObjectOfType(PackageStandIn::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
        auto* material = static_cast<LinkingMaterial*>(
            CreateObjectOfType(LinkingMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        material->package = package->GetInstanceId();
        ObjectFileBuilder file;
        // Both objects get their local ids before either is added, because the material's record
        // has to refer to the package by its local id 2.
        file.Name(*material, 1);
        file.Name(*package, 2);
        ASSERT_TRUE(file.Add(1, *material));
        ASSERT_TRUE(file.Add(2, *package));
        ASSERT_TRUE(file.Save(path.c_str()));
        // The originals are destroyed, so that any material or package found later can only come
        // from the load.
        DestroySceneObject(material);
        DestroySceneObject(package);
    }
    // The package is itself of the hand-over family, so it wakes during integration too, just
    // later than the material.
    EXPECT_TRUE(IsHandOverClass(PackageStandIn::GetClassTypeInfo()));
    GetSceneManager()->UpdateActiveScene();
    Load(path, kSceneLoadAdd);

    DynamicArray<InstanceId> materials(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(LinkingMaterial::GetClassTypeInfo(), materials, false);
    ASSERT_EQ(materials.size(), 1u);
    auto* material = static_cast<LinkingMaterial*>(FindLiveObject(materials[0]));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->resolved, nullptr);
    EXPECT_TRUE(material->resolved->IsDerivedFrom(PackageStandIn::GetClassTypeInfo()));
    // The package is the one live object of the file, not a second copy.
    DynamicArray<InstanceId> packages(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(PackageStandIn::GetClassTypeInfo(), packages, false);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(material->resolved, FindLiveObject(packages[0]));
}

TEST_F(SceneManagerTest, NewParentlessTransformsJoinTheReceivingSceneElseTheActiveOne)
{
    SceneManager* manager = GetSceneManager();
    manager->UpdateActiveScene();
    Scene* active = manager->GetActiveScene();
    Scene* receiving = Loaded("Assets/Receiving.scene");
    Entity* first = Make<Entity>();
    first->AddComponent(Make<Transform>());
    // Waking is what links a transform without a parent to a scene. None is pushed here, so it
    // goes to the active one.
    TransformOf(first)->WakeAfterLoad(0);
    EXPECT_EQ(SceneOfTransform(TransformOf(first)), active);

    manager->PushReceivingScene(receiving);
    Entity* second = Make<Entity>();
    second->AddComponent(Make<Transform>());
    Entity* child = Make<Entity>();
    child->AddComponent(Make<Transform>());
    // The parent is set before either transform wakes, so the child is no longer a root when its
    // turn comes.
    Parent(second, child);
    TransformOf(second)->WakeAfterLoad(0);
    TransformOf(child)->WakeAfterLoad(0);
    manager->PopReceivingScene(receiving);
    EXPECT_EQ(SceneOfTransform(TransformOf(second)), receiving);
    EXPECT_EQ(receiving->GetRootCount(), 1);
    // The child belongs to the receiving scene through its parent and isn't in the root list,
    // which is why the count above is 1.
    EXPECT_EQ(TransformOf(child)->GetRootList(), nullptr);
}

TEST_F(SceneManagerTest, ClosingIdleFilesClosesTheReadFilesThatTheStoreDoesNotKeep)
{
    ObjectStore* store = GetObjectStore();
    StoredObjectsFile idle;
    idle.Add(1, kProbeTextureId);
    const std::string idlePath = dir / "idle.data";
    ASSERT_TRUE(idle.Save(idlePath));
    const std::string addedPath = WriteScene("added.scene");
    // Registers the scene file under a second, virtual path. A file added explicitly like this is
    // one that the store keeps open.
    ASSERT_TRUE(store->AddFileAt("virtual/added", addedPath.c_str(), 0, 0, 0xFFFFFFFFu));
    // Loading one object from each file is what opens the readers; local id 5 in the second is the
    // texture from WriteScene.
    ASSERT_NE(store->GetOrLoadObject(store->GetInstanceId(idlePath.c_str(), 1)), nullptr);
    ASSERT_NE(store->GetOrLoadObject(store->GetInstanceId("virtual/added", 5)), nullptr);
    ASSERT_TRUE(store->IsFileOpen(idlePath.c_str()));

    // Starts after the loads, so the captured output holds nothing but the line from
    // CloseIdleFiles.
    PrintCapture printed;
    CloseIdleFiles();
    EXPECT_FALSE(store->IsFileOpen(idlePath.c_str()));
    EXPECT_TRUE(store->IsFileOpen("virtual/added")) << "an explicitly added file stays open";
    // One file was closed, idle.data, and one kept, virtual/added, which gives the two counts in
    // the text.
    EXPECT_EQ(PrintCapture::Lines(), (std::vector<std::string>{"Unloaded 1 serialized files, kept 1\n"}));
    // The idle pass leaves this file open, so the test closes it by name.
    store->CloseFile("virtual/added", true);
}

TEST_F(SceneManagerTest, AQueuedUnloadRemovesTheSceneAtCompletionAndAbortingDropsLoadingScenes)
{
    SceneManager* manager = GetSceneManager();
    // A second loaded scene has to exist, since the last one can't be unloaded.
    Scene* kept = Loaded("Assets/Kept.scene");
    Scene* unloaded = Loaded("Assets/Unloaded.scene");
    const int32_t handle = unloaded->GetHandle();
    AsyncOperation* operation = manager->QueueSceneUnload(unloaded);
    ASSERT_NE(operation, nullptr);
    // The state changes when the unload is queued, while the scene itself stays until the
    // operation completes. This early change is what makes the second request return null.
    EXPECT_EQ(unloaded->GetState(), kSceneUnloading);
    // An unloading scene is not unloaded twice.
    EXPECT_EQ(manager->QueueSceneUnload(unloaded), nullptr);
    GetAsyncLoader()->WaitForAll();
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
    EXPECT_EQ(manager->FindByHandle(handle), nullptr);
    // The event was sent once, with the handle saved before the scene went away.
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{handle}));

    Hash128 zero;
    zero.Clear();
    Scene* loading = nullptr;
    SceneLoadTask* task = manager->CreateLoadOperation("Assets/Late.scene", (dir / "late.scene").c_str(), "", zero,
                                                       2, kSceneLoadAdd, false, &loading);
    // The scene is dropped while its task is still unfinished; the loaded scene isn't affected.
    manager->AbortLoadingScenes();
    EXPECT_TRUE(manager->GetLoadingScenes().empty());
    EXPECT_EQ(manager->GetScenes().size(), 1u);
    EXPECT_EQ(manager->GetScenes()[0], kept);
    // The loader is stopped before the last reference is given up, because the aborted task was
    // queued there and never waited for.
    GetAsyncLoader()->Stop();
    task->Release();
}
