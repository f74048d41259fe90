// The component search by managed type and the object queries over C#
// classes on Mono.

#include "MonoScriptFixture.h"

#include "resources/objects/ObjectDestruction.h"
#include "object/Behaviour.h"
#include "scene/transform/Transform.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptDataObjects.h"
#include "object/types/TypeRegistry.h"

#include <vector>

namespace
{

// Builds small hierarchies below the fixture's entity, runs the searches on them and compares the
// native objects behind the returned wrappers. Expected components are named by index: entities
// made by Node carry the transform at 0 and their scripts from 1, while the fixture's entity has
// its script at 0 and the transform at 1. Refused calls are told apart by the line number of the
// log record they leave, so tests clear or count the records around such calls.
class ScriptSearchesOnMonoTest : public MonoScriptFixture
{
protected:
    ScriptClass* Game(const char* name)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
        // Only records the failure, as a function returning a value cannot use the fatal form; the
        // caller still receives the null.
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }
    ScriptObject* TypeOf(ScriptClass* klass) { return GetScriptTypeObject(klass); }
    // An entity with a transform under the parent (none: a root of its own).
    Entity* Node(const char* name, Entity* parent, std::initializer_list<const char*> scripts, bool active = true)
    {
        auto* node = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->SetName(name);
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Added before the scripts, which fixes it at index 0, and before SetParent, which needs
        // the transform.
        node->AddComponent(transform);
        // A null parent places the node directly under the fixture's entity, so a search starting
        // there reaches every node made here.
        transform->SetParent(static_cast<Transform*>((parent ? parent : entity)->GetTransform()));
        for (const char* script : scripts)
        {
            auto* component = static_cast<ScriptComponent*>(
                CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            node->AddComponent(component);
            component->SetScriptClass(Game(script), nullptr);
        }
        // An inactive node is never activated at all, instead of being activated and then switched
        // off.
        if (!active)
            node->SetActive(false);
        else
            node->Activate();
        return node;
    }
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        // The base leaves no entity when Mono could not be started.
        if (!entity)
            return;
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
    }
    static std::vector<SceneObject*> Natives(ScriptObject* array)
    {
        std::vector<SceneObject*> natives;
        // A null array gives an empty list, the same as an array without elements. Null elements
        // are kept as null so that positions still match the script array.
        for (uint32_t i = 0; array && i < GetScriptArrayLength(array); ++i)
        {
            ScriptObject* wrapper = GetScriptArrayElementRef(array, i);
            natives.push_back(wrapper ? static_cast<SceneObject*>(GetScriptWrapperTarget(wrapper)) : nullptr);
        }
        return natives;
    }
};

TEST_F(ScriptSearchesOnMonoTest, SearchesByNativeTypeScriptClassAndInterfaceWalkTheHierarchyInOrder)
{
    // entity (Routines) -> child (Marked, Unmarked) -> grandchild (DerivedMarked)
    //                  -> sleeper (Marked, inactive)
    Entity* child = Node("child", nullptr, {"Marked", "Unmarked"});
    Entity* grandchild = Node("grandchild", child, {"DerivedMarked"});
    Entity* sleeper = Node("sleeper", nullptr, {"Marked"}, false);
    // Returns the component at the given index, whatever its type; on the fixture's entity index 1
    // is the transform, on the others index 0.
    auto first = [](Entity* of, uint32_t index) { return static_cast<SceneObject*>(of->GetComponentAtIndex(index)); };

    // One search and the components it must return, in order. The flags are bytes as in
    // ComponentQuery, and what labels a failing row.
    struct Row
    {
        const char* what;
        ScriptObject* type;
        uint8_t relatives;
        uint8_t inactive;
        std::vector<SceneObject*> expected;
    };
    ScriptObject* transform = TypeOf(FindScriptClassForType(Transform::GetClassTypeInfo()));
    // With inactive ones included the grandchild comes before the sleeper, so the walk is depth
    // first: a child's whole subtree precedes its next sibling. The Unmarked script at index 2 of
    // child must not appear in any row.
    const Row rows[] = {
        {"native, alone", transform, 0, 0, {first(entity, 1)}},
        {"native, children", transform, 1, 0, {first(entity, 1), first(child, 0), first(grandchild, 0)}},
        {"native, inactive too", transform, 1, 1,
         {first(entity, 1), first(child, 0), first(grandchild, 0), first(sleeper, 0)}},
        {"script class and its subclasses", TypeOf(Game("Marked")), 1, 0, {first(child, 1), first(grandchild, 1)}},
        {"interface", TypeOf(Game("IMarked")), 1, 0, {first(child, 1), first(grandchild, 1)}},
        {"no match", TypeOf(Game("Record")), 1, 1, {}},
    };
    for (const Row& row : rows)
    {
        ComponentQuery query;
        query.entity = entity;
        query.type = row.type;
        query.searchRelatives = row.relatives;
        query.includeInactive = row.inactive;
        EXPECT_EQ(Natives(FindComponentsByType(query)), row.expected) << row.what;
        // The same query again in single mode, which returns the wrapper itself and not an array.
        // It must be the first entry of the full result, or null where that is empty.
        query.single = 1;
        ScriptObject* one = FindComponentsByType(query);
        EXPECT_EQ(one ? GetScriptWrapperTarget(one) : nullptr, row.expected.empty() ? nullptr : row.expected[0])
            << row.what;
    }

    // Upwards: the first match from the entity towards the root; an inactive
    // starting entity is skipped, downwards it is searched.
    ComponentQuery up;
    up.entity = grandchild;
    up.type = TypeOf(Game("Marked"));
    up.searchRelatives = 1;
    up.direction = kComponentSearchParents;
    EXPECT_EQ(Natives(FindComponentsByType(up)), (std::vector<SceneObject*>{first(grandchild, 1), first(child, 1)}));
    up.entity = sleeper;
    EXPECT_TRUE(Natives(FindComponentsByType(up)).empty());
    up.includeInactive = 1;
    EXPECT_EQ(Natives(FindComponentsByType(up)), (std::vector<SceneObject*>{first(sleeper, 1)}));
    // The copy keeps the sleeper as its start. With the same flags the upward search found
    // nothing, so only the direction makes the difference.
    ComponentQuery down = up;
    down.direction = kComponentSearchChildren;
    down.includeInactive = 0;
    EXPECT_EQ(Natives(FindComponentsByType(down)), (std::vector<SceneObject*>{first(sleeper, 1)}));

    EXPECT_EQ(GetScriptWrapperTarget(GetComponentByType(child, TypeOf(Game("IMarked")))), first(child, 1));
    ComponentQuery none;
    none.entity = entity;
    // A query without a type raises a script exception; it does not count as an empty result.
    EXPECT_THROW(FindComponentsByType(none), ScriptRaise);
}

TEST_F(ScriptSearchesOnMonoTest, AGivenListKeepsItsLongerItemsArrayWithTheRestNulled)
{
    Entity* child = Node("child", nullptr, {"Marked"});
    Node("grandchild", child, {"DerivedMarked"});
    ScriptClass* searches = Game("Searches");
    ScriptObject* list = ScriptCallContext(FindScriptMethod(searches, "LongList", 0)).Invoke();
    ASSERT_NE(list, nullptr);
    ScriptField* itemsField = FindScriptField(GetScriptObjectClass(list), "_items");
    ScriptObject* items;
    // The field offset counts from the start of the object, so no header size is added, unlike
    // when reading a boxed value.
    std::memcpy(&items, reinterpret_cast<char*>(list) + GetScriptFieldOffset(itemsField), sizeof items);
    ASSERT_EQ(GetScriptArrayLength(items), 8u);

    ComponentQuery query;
    query.entity = entity;
    query.type = TypeOf(Game("IMarked"));
    query.searchRelatives = 1;
    query.list = list;
    // With a list given the results go into it and the return value is null.
    EXPECT_EQ(FindComponentsByType(query), nullptr);
    ScriptObject* after;
    std::memcpy(&after, reinterpret_cast<char*>(list) + GetScriptFieldOffset(itemsField), sizeof after);
    EXPECT_EQ(after, items) << "the longer array is kept";
    int32_t count;
    std::memcpy(&count, reinterpret_cast<char*>(list) + GetScriptFieldOffset(FindScriptField(GetScriptObjectClass(list), "_size")),
                sizeof count);
    // Two matches: Marked on the child and DerivedMarked on the grandchild, which has the
    // interface through its base class.
    EXPECT_EQ(count, 2);
    const std::vector<SceneObject*> stored = Natives(items);
    EXPECT_NE(stored[0], nullptr);
    EXPECT_NE(stored[1], nullptr);
    // Slots 2 to 7 lie beyond the list's size, yet a reference left there would still keep its
    // object alive for the garbage collector.
    for (size_t i = 2; i < stored.size(); ++i)
        EXPECT_EQ(stored[i], nullptr) << i;
}

TEST_F(ScriptSearchesOnMonoTest, ObjectQueriesKeepHiddenOnesOnlyWhenAskedAndTestActivityInMode1)
{
    Entity* shown = Node("shown", nullptr, {"Marked"});
    Entity* hidden = Node("hidden", nullptr, {"Marked"});
    Entity* sleeper = Node("sleeper", nullptr, {"DerivedMarked"}, false);
    SceneObject* hiddenScript = hidden->GetComponentAtIndex(1);
    // The hidden flag is defined at its place in the object's combined flags, while the setter
    // takes the visibility bits alone, hence the shift down.
    hiddenScript->SetVisibilityFlags(kObjectHiddenFlag >> kObjectVisibilityShift);
    ScriptObject* marked = TypeOf(Game("Marked"));
    // The visible mode ignores activity, so the inactive sleeper counts; it matches because
    // DerivedMarked derives from Marked.
    EXPECT_EQ(Natives(FindScriptObjectsOfType(marked, kObjectQueryVisible)).size(), 2u) << "shown and sleeper";
    // This mode leaves out the hidden script as well as the inactive one, so one of the three
    // remains.
    EXPECT_EQ(Natives(FindScriptObjectsOfType(marked, kObjectQueryActive)),
              (std::vector<SceneObject*>{shown->GetComponentAtIndex(1)}));
    EXPECT_EQ(Natives(FindScriptObjectsOfType(marked, kObjectQueryAll)).size(), 3u);
    (void)sleeper;

    // Beyond the stack's share the kept list lives in a temporary allocation.
    for (uint32_t i = 0; i < kObjectQueryStackCount + 20; ++i)
        Node("many", nullptr, {"DerivedMarked"});
    // The loop adds the stack count plus 20, and the sleeper made earlier is the one more.
    EXPECT_EQ(Natives(FindScriptObjectsOfType(TypeOf(Game("DerivedMarked")), kObjectQueryAll)).size(),
              size_t(kObjectQueryStackCount + 21));

    LogCapture log;
    EXPECT_EQ(FindScriptObjectsOfType(nullptr, 0), nullptr);
    // A string has a script class but no native object type behind it, which is a different
    // refusal from a missing type and logs its own line.
    EXPECT_EQ(FindScriptObjectsOfType(TypeOf(GetScriptObjectClass(NewScriptString("x"))), 0), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kObjectQueryNoClassLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kObjectQueryNotNativeLine);
}

TEST_F(ScriptSearchesOnMonoTest, DataObjectsDelayedDestructionAndUnloading)
{
    LogCapture log;
    // A data script made by type; a component script by name is refused.
    ScriptObject* record = CreateScriptDataObjectForType(TypeOf(Game("Record")), true);
    ASSERT_NE(record, nullptr);
    auto* data = static_cast<SceneObject*>(GetScriptWrapperTarget(record));
    ASSERT_NE(AsScriptComponent(data), nullptr);
    EXPECT_EQ(AsScriptComponent(data)->GetScriptKind(), kScriptDataKind);
    EXPECT_TRUE(IsObjectActiveForQuery(data)) << "a data script needs no entity";
    EXPECT_TRUE(CanUnloadObject(data));
    EXPECT_EQ(CreateScriptDataObjectByName(NewScriptString("NoSuchScript")), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScriptDataNoAssetLine);

    // By name through the script assets: a data script is made, a component script is refused.
    auto asset = [&](const char* className) {
        auto* made = static_cast<ScriptAsset*>(
            CreateObjectOfType(FindTypeById(kScriptAssetClassId), 0, MemoryCategory::Default, 0));
        // The class name comes before the namespace and the assembly. All are set before the asset
        // is bound and registered, since the search by name goes through registered assets.
        made->Init(String(), String(className), String("GameTests"), String(kScriptsAssemblyName), 0);
        made->Rebind();
        manager->RegisterScriptAsset(made);
        return made;
    };
    asset("Record");
    asset("Routines");
    // Emptied so that the count checked further down covers the refused call alone.
    log.Records().clear();
    ScriptObject* byName = CreateScriptDataObjectByName(NewScriptString("Record"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(GetScriptObjectClass(byName), Game("Record"));
    log.Records().clear();
    EXPECT_EQ(CreateScriptDataObjectByName(NewScriptString("Routines")), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScriptDataWrongKindLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, kScriptDataErrorMode);
    // The name just refused as a data object is found as a component, since the fixture's entity
    // carries that script.
    EXPECT_EQ(GetComponentByName(entity, NewScriptString("Routines")), script->GetScriptObject());

    // Adopting a constructed instance makes its holder, with a warning.
    ScriptObject* constructed = NewScriptObject(Game("Record"));
    // An instance constructed directly has no native object yet; adopting it supplies one and logs
    // a warning.
    AdoptScriptDataObject(constructed);
    ASSERT_NE(GetScriptWrapperTarget(constructed), nullptr);
    EXPECT_EQ(LogCapture::Records().back().mode, kScriptDataWarningMode);
    const size_t logged = LogCapture::Records().size();
    AdoptScriptDataObject(constructed);
    EXPECT_EQ(LogCapture::Records().size(), logged) << "one with a native object is left alone";

    // What scripts may unload.
    EXPECT_FALSE(CanUnloadObject(entity));
    EXPECT_FALSE(CanUnloadObject(entity->GetComponentAtIndex(0))) << "a component script";
    EXPECT_FALSE(CanUnloadObject(entity->GetComponentAtIndex(1))) << "a transform";

    // Unloading: an asset that may go goes at once; others are logged.
    log.Records().clear();
    // Without the persistent flag the object is not regarded as an asset, so it is logged and
    // stays alive.
    UnloadScriptAsset(data);
    EXPECT_EQ(LogCapture::Records().back().line, kUnloadNotAssetLine) << "not an asset";
    // Taken beforehand because the unload below destroys the object; afterwards only the id may be
    // used, not data.
    const InstanceId dataId = data->GetInstanceId();
    data->SetPersistent(true);
    UnloadScriptAsset(data);
    EXPECT_EQ(FindLiveObject(dataId), nullptr);
    // Being persistent gets the entity past the first check, so the refusal now comes from its
    // kind and logs the other line.
    entity->SetPersistent(true);
    UnloadScriptAsset(entity);
    EXPECT_EQ(LogCapture::Records().back().line, kUnloadRefusedLine);
    entity->SetPersistent(false);
    // Null is accepted; getting past this call is the whole check.
    UnloadScriptAsset(nullptr);

    // By name: a component class, a script class, nothing.
    EXPECT_EQ(GetScriptWrapperTarget(GetComponentByName(entity, NewScriptString("Transform"))),
              entity->GetComponentAtIndex(1));
    EXPECT_EQ(GetComponentByName(entity, NewScriptString("GameTests.Routines")), script->GetScriptObject());
    EXPECT_EQ(GetComponentByName(entity, NewScriptString("Nothing")), nullptr);

    // Destroyed after a delay of 0: the behaviours of the entity and of its
    // direct children are disabled at once, deeper ones are not.
    Entity* doomed = Node("doomed", nullptr, {"Marked"});
    Entity* child = Node("child", doomed, {"Marked"});
    Entity* grandchild = Node("grandchild", child, {"Marked"});
    auto enabled = [](Entity* of) { return static_cast<Behaviour*>(of->GetComponentAtIndex(1))->GetEnabled(); };
    // While the world is not running the call is refused with a log record and the behaviours stay
    // enabled.
    SetWorldRunning(false);
    DestroyScriptObjectDelayed(doomed->GetInstanceId(), 0.0f);
    EXPECT_EQ(LogCapture::Records().back().line, kDelayedDestroyNotRunningLine);
    EXPECT_TRUE(enabled(doomed));
    SetWorldRunning(true);
    DestroyScriptObjectDelayed(doomed->GetInstanceId(), 0.0f);
    // Checked before any frame has run: the disabling is immediate, the destruction itself waits
    // for the frames below.
    EXPECT_FALSE(enabled(doomed));
    EXPECT_FALSE(enabled(child));
    EXPECT_TRUE(enabled(grandchild));
    // The id outlives the entity, so the lookup after the frames does not touch the destroyed
    // object.
    const InstanceId id = doomed->GetInstanceId();
    Frames(2);
    EXPECT_EQ(FindLiveObject(id), nullptr);
}

} // namespace
