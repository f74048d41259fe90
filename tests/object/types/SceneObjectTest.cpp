#include "object/ObjectTestSupport.h"

#include "support/LogCapture.h"
#include "object/types/ObjectStoreLink.h"

#include <algorithm>
#include <vector>

namespace
{

TEST(SceneObjectFlags, ConstructorVisibilityAndPersistentBits)
{
    alignas(16) unsigned char storage[sizeof(Probe)];
    Probe* probe = new (storage) Probe(MemoryCategory(0xFAB), 0);
    EXPECT_EQ(probe->GetFlags(), 0x7ABu | 0xFFE00000u);
    EXPECT_EQ(probe->GetInstanceId(), 0);
    EXPECT_EQ(probe->GetClassIndex(), kUnassignedClassIndex);
    EXPECT_EQ(probe->GetScriptHandle(), kNullScriptHandle);
    EXPECT_EQ(probe->GetScriptObject(), nullptr);

    probe->SetPersistent(true);
    const uint32_t before = probe->GetFlags();
    probe->SetVisibilityFlags(0x1FF);
    EXPECT_EQ(probe->GetVisibilityFlags(), 0x7Fu);
    EXPECT_EQ(probe->GetFlags() & ~kObjectVisibilityMask, before & ~kObjectVisibilityMask);
    EXPECT_TRUE(probe->IsPersistent());
    probe->SetPersistent(false);
    EXPECT_EQ(probe->GetFlags(), (before | kObjectVisibilityMask) & ~kObjectPersistentBit);
    probe->~Probe();
}

using IdentityTest = ObjectSystemTest;

TEST_F(IdentityTest, RunTimeIdsCountDownByTwoFromTheStart)
{
    RegisterProbeClasses();
    Probe* first = NewProbe();
    Probe* second = NewProbe();
    EXPECT_EQ(first->GetInstanceId(), kInstanceIdCounterStart - 2);
    EXPECT_EQ(second->GetInstanceId(), kInstanceIdCounterStart - 4);
    EXPECT_LT(first->GetInstanceId(), -2);
    EXPECT_EQ(first->GetClassIndex(), uint32_t(Probe::GetClassTypeInfo()->classIndex));
    EXPECT_EQ(ObjectRef::Get(first->GetInstanceId()), first);
    EXPECT_EQ(InstanceIdOf(second), second->GetInstanceId());
    EXPECT_EQ(InstanceIdOf(nullptr), 0);
    // Pairs of objects hash by their ids, in order.
    EXPECT_EQ(JenkinsPairHash(first, second), JenkinsPairHash(first->GetInstanceId(), second->GetInstanceId()));
    EXPECT_NE(JenkinsPairHash(first, second), JenkinsPairHash(second, first));
    EXPECT_EQ(JenkinsPairHash(first, nullptr), JenkinsPairHash(first->GetInstanceId(), 0));
    DestroySceneObject(first);
    DestroySceneObject(second);
}

TEST_F(IdentityTest, LookUpOfZeroNegativeAndUnknownIds)
{
    EXPECT_EQ(ObjectRef::Get(0), nullptr);
    EXPECT_EQ(LoadStoredObject(0), nullptr);
    EXPECT_EQ(LoadStoredObject(-10), nullptr);
    EXPECT_EQ(LoadStoredObject(10), nullptr); // no object store yet
    EXPECT_EQ(ObjectRef::Get(-1), nullptr);
    EXPECT_EQ(ObjectRef::Get(-2), nullptr);
    EXPECT_FALSE(IsObjectAvailable(12));
}

// Stands in for the object store, recording what the object model asks.
class RecordingStore : public ObjectStoreLink
{
public:
    SceneObject* LoadObject(InstanceId id) override
    {
        loads.push_back(id);
        return answer;
    }
    void ForgetObject(InstanceId id, int32_t mode) override { forgets.push_back({id, mode}); }
    SceneObject* GetOrCreateShell(InstanceId) override { return answer; }
    SceneObject* FindReadObject(InstanceId) override { return answer; }
    bool IsObjectStored(InstanceId) override { return stored; }

    SceneObject* answer = nullptr;
    bool stored = false;
    std::vector<InstanceId> loads;
    std::vector<std::pair<InstanceId, int32_t>> forgets;
};

TEST_F(IdentityTest, MissesFallBackToTheObjectStore)
{
    RegisterProbeClasses();
    RecordingStore store;
    SetObjectStoreLink(&store);
    Probe* stored = NewProbe();
    store.answer = stored;
    store.stored = true;

    EXPECT_EQ(ObjectRef::Get(8), stored);
    EXPECT_EQ(store.loads, std::vector<InstanceId>({8}));
    EXPECT_TRUE(IsObjectAvailable(8));
    EXPECT_EQ(LoadStoredObject(-4), nullptr);

    InstanceId ids[] = {stored->GetInstanceId(), 8, 12};
    DropLiveInstanceIds(ids, 3);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 8);
    EXPECT_EQ(ids[2], 12);

    stored->SetPersistent(true);
    InstanceId storedId = stored->GetInstanceId();
    DestroySceneObject(stored);
    ASSERT_EQ(store.forgets.size(), 1u);
    EXPECT_EQ(store.forgets[0], std::make_pair(storedId, 1));
    SetObjectStoreLink(nullptr);
}

TEST_F(IdentityTest, DuplicateIdKeepsTheFirstAndDestroyingTheSecondKeepsItMapped)
{
    RegisterProbeClasses();
    Probe* first =
        static_cast<Probe*>(CreateObjectOfType(Probe::GetClassTypeInfo(), 40, MemoryCategory::Default, 0));
    Probe* second =
        static_cast<Probe*>(CreateObjectOfType(Probe::GetClassTypeInfo(), 40, MemoryCategory::Default, 0));
    EXPECT_EQ(ObjectRef::Get(40), first);
    DestroySceneObject(second);
    EXPECT_EQ(ObjectRef::Get(40), first);
    DestroySceneObject(first);
    EXPECT_EQ(ObjectRef::Get(40), nullptr);
}

TEST_F(IdentityTest, ReservedIdsAreRefusedWithAnError)
{
    RegisterProbeClasses();
    LogCapture log;
    Probe* probe =
        static_cast<Probe*>(CreateObjectOfType(Probe::GetClassTypeInfo(), -1, MemoryCategory::Default, 0));
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(ObjectRef::Get(-1), nullptr);
    DestroySceneObject(probe);
}

TEST_F(IdentityTest, CreationModes)
{
    RegisterProbeClasses();
    const TypeInfo* type = Probe::GetClassTypeInfo();
    struct Case
    {
        InstanceId id;
        int32_t mode;
        bool registered;
    } cases[] = {{50, 0, true}, {52, 1, false}, {54, 2, true}, {0, 0, true}, {0, 1, true}, {0, 2, true}};
    for (const Case& c : cases)
    {
        SceneObject* object = CreateObjectOfType(type, c.id, MemoryCategory::Default, c.mode);
        ASSERT_NE(object, nullptr);
        if (c.id != 0)
        {
            EXPECT_EQ(object->GetInstanceId(), c.id);
        }
        EXPECT_EQ(object->GetClassIndex(), uint32_t(type->classIndex));
        EXPECT_EQ(FindLiveObject(object->GetInstanceId()) == object, c.registered) << c.id << " " << c.mode;
        DestroySceneObject(object);
    }
    EXPECT_EQ(CreateObjectOfType(nullptr, 0, MemoryCategory::Default, 0), nullptr);
    EXPECT_EQ(CreateObjectOfType(SceneObject::GetClassTypeInfo(), 0, MemoryCategory::Default, 0), nullptr);
}

using DestroyTest = ObjectSystemTest;

struct DestroyRecord
{
    std::vector<InstanceId> hookIds;
};
DestroyRecord g_DestroyRecord;

TEST_F(DestroyTest, UnregisterRunsEveryStepEvenWhenTheIdLeftTheMap)
{
    RegisterProbeClasses();
    g_DestroyRecord = {};
    SetObjectDestroyedHook([](InstanceId id) { g_DestroyRecord.hookIds.push_back(id); });
    Probe* probe = NewProbe();
    InstanceId id = probe->GetInstanceId();
    static int events = 0;
    events = 0;
    probe->AddEventCallback(
        [](void*, SceneObject*, int32_t code) { events += code == kObjectDestroyedEvent; }, nullptr);

    // Take the id out of the map first, then unregister.
    LockObjectRegistry();
    UnregisterObject(probe);
    UnlockObjectRegistry();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(probe->aboutToDestroyCalls, 1);
    EXPECT_EQ(probe->aboutToDestroyIdSeen, id);
    EXPECT_EQ(probe->GetInstanceId(), 0);
    EXPECT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(CountEventCallbackNodes(), 0);

    probe->SetInstanceId(id);
    UnregisterObject(probe); // id no longer in the map: steps 1, 3..6 still run
    EXPECT_EQ(probe->aboutToDestroyCalls, 2);
    EXPECT_EQ(g_DestroyRecord.hookIds, std::vector<InstanceId>({id, id}));
    ReleaseObjectMemory(probe);
}

TEST_F(DestroyTest, DestroyByIdAndLockedVariants)
{
    RegisterProbeClasses();
    Probe* a = NewProbe();
    Probe* b = NewProbe();
    Probe* c = NewProbe();
    InstanceId ida = a->GetInstanceId();
    DestroyObjectById(ida);
    EXPECT_EQ(FindLiveObject(ida), nullptr);
    DestroyObjectById(ida); // gone: nothing
    DestroyObjectLocked(b);
    LockObjectRegistry();
    DestroyObjectUnlocked(c);
    UnlockObjectRegistry();
    DestroySceneObject(nullptr);
    DestroyObjectLocked(nullptr);
    DynamicArray<SceneObject*> left(MemoryCategory::Default);
    CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
    EXPECT_EQ(left.size(), 0u);
    left.Free();
}

using EventCallbackTest = ObjectSystemTest;

struct WalkLog
{
    std::vector<int> calls;
    SceneObject* object = nullptr;
};
WalkLog g_Walk;

void CallbackA(void* userData, SceneObject*, int32_t)
{
    g_Walk.calls.push_back(int(reinterpret_cast<intptr_t>(userData)));
}

void RemovesItself(void* userData, SceneObject* object, int32_t)
{
    g_Walk.calls.push_back(100);
    object->RemoveEventCallback(&RemovesItself, userData);
}

void RemovesLaterOne(void*, SceneObject* object, int32_t)
{
    g_Walk.calls.push_back(200);
    object->RemoveEventCallback(&CallbackA, reinterpret_cast<void*>(1));
}

void AddsOne(void*, SceneObject* object, int32_t)
{
    g_Walk.calls.push_back(300);
    object->AddEventCallback(&CallbackA, reinterpret_cast<void*>(9));
}

TEST_F(EventCallbackTest, AddRemoveHasAndDuplicates)
{
    RegisterProbeClasses();
    Probe* probe = NewProbe();
    void* one = reinterpret_cast<void*>(1);
    probe->AddEventCallback(&CallbackA, one);
    probe->AddEventCallback(&CallbackA, one);
    EXPECT_EQ(CountEventCallbackNodes(), 2);
    EXPECT_TRUE(probe->HasEventCallback(&CallbackA, one));
    EXPECT_FALSE(probe->HasEventCallback(&CallbackA, nullptr));
    probe->RemoveEventCallback(&CallbackA, one);
    EXPECT_TRUE(probe->HasEventCallback(&CallbackA, one));
    probe->RemoveEventCallback(&CallbackA, one);
    probe->RemoveEventCallback(&CallbackA, one); // none left: nothing
    EXPECT_FALSE(probe->HasEventCallback(&CallbackA, one));
    EXPECT_EQ(CountEventCallbackNodes(), 0);
    DestroySceneObject(probe);
}

TEST_F(EventCallbackTest, WalkSurvivesCallbacksThatChangeTheList)
{
    RegisterProbeClasses();
    Probe* probe = NewProbe();
    g_Walk = {};
    // Called from the front: the last added first.
    probe->AddEventCallback(&CallbackA, reinterpret_cast<void*>(1));
    probe->AddEventCallback(&RemovesLaterOne, nullptr);
    probe->AddEventCallback(&RemovesItself, nullptr);
    probe->AddEventCallback(&AddsOne, nullptr);
    EXPECT_EQ(CountEventCallbackNodes(), 4);

    probe->InvokeEventCallbacks(7);
    // The added one is not called; the removed later one is not called; the
    // self-removing one ran once.
    EXPECT_EQ(g_Walk.calls, std::vector<int>({300, 100, 200}));
    // Both removed nodes went back to the pool: AddsOne, RemovesLaterOne and the added one remain.
    EXPECT_EQ(CountEventCallbackNodes(), 3);
    EXPECT_FALSE(probe->HasEventCallback(&RemovesItself, nullptr));
    EXPECT_TRUE(probe->HasEventCallback(&CallbackA, reinterpret_cast<void*>(9)));

    g_Walk = {};
    DestroySceneObject(probe);
    EXPECT_EQ(CountEventCallbackNodes(), 0);
}

TEST_F(EventCallbackTest, LongListsWalkEveryNode)
{
    RegisterProbeClasses();
    Probe* probe = NewProbe();
    g_Walk = {};
    for (intptr_t i = 0; i < 40; ++i)
        probe->AddEventCallback(&CallbackA, reinterpret_cast<void*>(i));
    probe->InvokeEventCallbacks(1);
    ASSERT_EQ(g_Walk.calls.size(), 40u);
    EXPECT_EQ(g_Walk.calls.front(), 39);
    EXPECT_EQ(g_Walk.calls.back(), 0);
    DestroySceneObject(probe);
    EXPECT_EQ(CountEventCallbackNodes(), 0);
}

using EnumerationTest = ObjectSystemTest;

TEST_F(EnumerationTest, CollectAppendsAndSortsEverything)
{
    RegisterProbeClasses();
    std::vector<SceneObject*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(NewProbe());
    for (int i = 0; i < 2; ++i)
        made.push_back(CreateObjectOfType(ProbeChild::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));

    alignas(16) unsigned char storage[sizeof(Probe)];
    Probe* outsider = new (storage) Probe(MemoryCategory::Default, 0);
    outsider->SetInstanceId(-1000000); // an entry already in the array, not in the map

    DynamicArray<SceneObject*> out(MemoryCategory::Default);
    out.PushBack(outsider);
    CollectObjectsOfClass(ProbeChild::GetClassTypeInfo(), out, true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], outsider);
    EXPECT_LT(out[1]->GetInstanceId(), out[2]->GetInstanceId());

    out.Free();
    CollectObjectsOfClass(Probe::GetClassTypeInfo(), out, false);
    EXPECT_EQ(out.size(), 5u);
    CollectObjectsOfClass(nullptr, out, false);
    EXPECT_EQ(out.size(), 5u);
    out.Free();

    DynamicArray<InstanceId> ids(MemoryCategory::Default);
    CollectInstanceIdsOfClass(Probe::GetClassTypeInfo(), ids, true);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    ids.Free();

    const TypeInfo* both[] = {ProbeChild::GetClassTypeInfo(), Probe::GetClassTypeInfo(), nullptr};
    CollectObjectsOfClasses(out, both);
    EXPECT_EQ(out.size(), 5u);
    out.Free();

    outsider->~Probe();
    for (SceneObject* object : made)
        DestroySceneObject(object);
}

TEST_F(EnumerationTest, ActivationModeExchange)
{
    EXPECT_EQ(ExchangeActivationMode(3), 0);
    EXPECT_EQ(GetActivationMode(), 3);
    EXPECT_EQ(ExchangeActivationMode(0), 3);
}

TEST_F(EnumerationTest, TypeNameComesFromTheRegistry)
{
    RegisterProbeClasses();
    Probe* probe = NewProbe();
    EXPECT_STREQ(probe->GetTypeName(), "Probe");
    EXPECT_STREQ(probe->GetName(), "Probe");
    alignas(16) unsigned char storage[sizeof(Probe)];
    Probe* unregistered = new (storage) Probe(MemoryCategory::Default, 0);
    EXPECT_STREQ(unregistered->GetTypeName(), "");
    unregistered->~Probe();
    DestroySceneObject(probe);
}

} // namespace
