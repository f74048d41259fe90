// The object, resource and text-asset bindings over the script runtime on
// Mono: names and flags, existence, cloning, the main-thread check, loading
// by path from the resource index, and text assets.

#include "MonoScriptFixture.h"

#include "object/DualTextAsset.h"
#include "resources/AsyncLoader.h"
#include "resources/ResourceTable.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "object/managed/ScriptHandles.h"
#include "core/sync/ThreadIdentity.h"
#include "scene/transform/ObjectCloning.h"
#include "scene/transform/Transform.h"
#include "bindings/ObjectBindings.h"
#include "bindings/ScriptObjectQueries.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Checks the object, resource and text-asset bindings by calling them from C++ with script
// wrappers and comparing the native objects behind the results. Make and Node create engine
// objects and record them for TearDown, and objects the bindings clone are added to the same list
// by the case. The loading cases fill a resource table with paths and instance ids and install it
// in its manager slot, where the bindings look paths up. Exceptions raised for scripts arrive here
// as the C++ exception ScriptRaise.
class ObjectBindingsOnMonoTest : public MonoScriptFixture
{
protected:
    template <class T> T* Make()
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // Entity and transform are both recorded, the entity first, so the reverse walk in TearDown
    // destroys the transform before its entity.
    Entity* Node(const char* name)
    {
        auto* node = Make<Entity>();
        node->SetName(name);
        node->AddComponent(Make<Transform>());
        node->Activate();
        return node;
    }
    void TearDown() override
    {
        // The table is also in the list of made objects, so its slot has to be emptied before the
        // loop destroys it.
        if (table)
            SetManager(kResourceTableSlot, nullptr);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        MonoScriptFixture::TearDown();
    }
    static ScriptObject* W(SceneObject* object) { return GetOrCreateScriptObject(object); }
    // A null array gives an empty result. A null element stays in place as a null pointer, so
    // positions and length still match the script array.
    static std::vector<SceneObject*> Natives(ScriptObject* array)
    {
        std::vector<SceneObject*> natives;
        for (uint32_t i = 0; array && i < GetScriptArrayLength(array); ++i)
        {
            ScriptObject* wrapper = GetScriptArrayElementRef(array, i);
            natives.push_back(wrapper ? static_cast<SceneObject*>(GetScriptWrapperTarget(wrapper)) : nullptr);
        }
        return natives;
    }
    ResourceTable* table = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(ObjectBindingsOnMonoTest, NamesFlagsExistenceCloningAndTheMainThread)
{
    Entity* node = Node("original");
    ObjectSetName(W(node), NewScriptString("renamed"));
    EXPECT_EQ(Text(ObjectGetName(W(node))), "renamed");
    ObjectSetVisibilityFlags(W(node), 0x45);
    EXPECT_EQ(ObjectGetVisibilityFlags(W(node)), 0x45);
    EXPECT_EQ(node->GetVisibilityFlags(), 0x45u);
    // Describing a null object gives a fixed text, while asking for its name raises.
    EXPECT_EQ(Text(ObjectDescription(nullptr)), kNullObjectText);
    EXPECT_THROW(ObjectGetName(nullptr), ScriptRaise);

    EXPECT_EQ(ObjectExists(0), 0);
    EXPECT_EQ(ObjectExists(int32_t(node->GetInstanceId())), 1);
    // An id that no object in this case has been given.
    EXPECT_EQ(ObjectExists(0x7ffffff0), 0);

    EXPECT_THROW(ObjectClone(nullptr), ScriptRaise);
    // The flags set above are cleared, so the clones below are taken from an entity without any.
    ObjectSetVisibilityFlags(W(node), 0);
    ScriptObject* clone = ObjectClone(W(node));
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<Entity*>(GetScriptWrapperTarget(clone));
    // The binding created the clone, so it is recorded here by hand. The same goes for the two
    // clones made under the parent, which are listed after it and so are destroyed before it.
    made.push_back(copy);
    EXPECT_EQ(std::string(copy->GetName()), std::string("renamed") + kCloneNameSuffix);
    EXPECT_NE(copy, node);

    Entity* parent = Node("parent");
    ScriptObject* under = ObjectCloneUnderParent(W(node), W(parent->GetTransform()), 1);
    ASSERT_NE(under, nullptr);
    made.push_back(static_cast<SceneObject*>(GetScriptWrapperTarget(under)));
    EXPECT_EQ(static_cast<Transform*>(parent->GetTransform())->GetChildCount(), 1);
    EXPECT_THROW(ObjectCloneUnderParent(W(node), nullptr, 1), ScriptRaise);
    const Vector3 at(1.0f, 2.0f, 3.0f);
    const Quaternion upright(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptObject* placed = ObjectCloneAtUnderParent(W(node), W(parent->GetTransform()), &at, &upright);
    ASSERT_NE(placed, nullptr);
    auto* placedEntity = static_cast<Entity*>(GetScriptWrapperTarget(placed));
    made.push_back(placedEntity);
    // The second child: the clone made just above is still under the same parent.
    EXPECT_EQ(static_cast<Transform*>(parent->GetTransform())->GetChildCount(), 2);
    // The parent was never moved, so the requested z of 3 is also the world z.
    EXPECT_NEAR(static_cast<Transform*>(placedEntity->GetTransform())->GetWorldPosition().z, 3.0f, 1e-5f);
    EXPECT_THROW(ObjectCloneAt(nullptr, &at, &upright), ScriptRaise);

    ScriptObject* textType = GetScriptTypeObject(FindScriptClassForType(DualTextAsset::GetClassTypeInfo()));
    EXPECT_THROW(ResourcesLoadBuiltin(textType, NewScriptString("")), ScriptRaise);
    // A missing type raises, whereas a name that is not found simply gives null.
    EXPECT_THROW(ResourcesLoadBuiltin(nullptr, NewScriptString("x")), ScriptRaise);
    EXPECT_EQ(ResourcesLoadBuiltin(textType, NewScriptString("no such resource")), nullptr);

    // The check compares against a recorded thread id, so the test thread is made the main thread
    // first. The worker then has a different id and must be refused.
    SetMainThreadId(CurrentThreadId());
    EXPECT_NO_THROW(ObjectRequireMainThread());
    bool raised = false;
    std::thread worker([&] {
        // Caught inside the worker, because an exception that leaves a thread's function ends the
        // process. The join makes the flag readable afterwards.
        try
        {
            ObjectRequireMainThread();
        }
        catch (const ScriptRaise&)
        {
            raised = true;
        }
    });
    worker.join();
    EXPECT_TRUE(raised);
}

TEST_F(ObjectBindingsOnMonoTest, LoadingByPathFromTheResourceIndexAndTextAssets)
{
    struct Row
    {
        const char* entry;
        const char* prefix;
        bool matches;
    };
    // A prefix matches whole path segments and ignores letter case. "folderling/a" starts with
    // "folder" but goes on with a letter instead of a slash, so it fails. "folder" under "folder/"
    // fails as well, because the entry is one character shorter than the prefix.
    const Row rows[] = {
        {"folder", "folder", true},        {"folder/a", "folder", true},   {"folderling/a", "folder", false},
        {"folder", "folder/", false},      {"folder/a", "folder/", true},  {"FOLDER/a", "folder", true},
        {"anything", "", true},            {"fold", "folder", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ResourcePathMatches(row.entry, std::strlen(row.entry), row.prefix, std::strlen(row.prefix)),
                  row.matches)
            << row.entry << " under " << row.prefix;

    auto* text = Make<DualTextAsset>();
    text->AssignText(String("hello"));
    text->SetName("greeting");
    Entity* holder = Node("holder");
    table = Make<ResourceTable>();
    table->GetPathMap().emplace(String("texts/greeting"), text->GetInstanceId());
    table->GetPathMap().emplace(String("texts/holder"), holder->GetInstanceId());
    // Shares its first letters with "texts" but lies in another folder, so loading all of "texts"
    // must leave it out.
    table->GetPathMap().emplace(String("textsmore/other"), holder->GetInstanceId());
    SetManager(kResourceTableSlot, table);

    ScriptObject* textType = GetScriptTypeObject(FindScriptClassForType(DualTextAsset::GetClassTypeInfo()));
    ScriptObject* transformType = GetScriptTypeObject(FindScriptClassForType(Transform::GetClassTypeInfo()));
    ASSERT_NE(textType, nullptr);
    ScriptObject* loaded = ResourcesLoad(NewScriptString("Texts\\Greeting"), textType);
    ASSERT_NE(loaded, nullptr) << "backslashes and letter case as in the index";
    EXPECT_EQ(GetScriptWrapperTarget(loaded), text);
    // The index leads to an entity, but a transform was asked for, so the answer is the entity's
    // component of that type.
    EXPECT_EQ(GetScriptWrapperTarget(ResourcesLoad(NewScriptString("texts/holder"), transformType)),
              holder->GetTransform())
        << "a component of the type on a found entity";
    // The path exists, but the asset behind it is neither a transform nor an entity that could
    // have one, so the result is null.
    EXPECT_EQ(ResourcesLoad(NewScriptString("texts/greeting"), transformType), nullptr);
    EXPECT_EQ(ResourcesLoad(NewScriptString("texts/none"), textType), nullptr);
    EXPECT_THROW(ResourcesLoad(NewScriptString("texts/greeting"), nullptr), ScriptRaise);

    // Three entries exist, yet only one object comes back: the greeting has the wrong type and
    // "textsmore/other" is outside the folder. Were that entry matched, the holder's transform
    // could turn up twice.
    EXPECT_EQ(Natives(ResourcesLoadAll(NewScriptString("texts"), transformType)),
              (std::vector<SceneObject*>{holder->GetTransform()}));
    EXPECT_EQ(Natives(ResourcesLoadAll(NewScriptString("texts"), textType)), (std::vector<SceneObject*>{text}));
    EXPECT_THROW(ResourcesLoadAll(nullptr, textType), ScriptRaise);

    EXPECT_EQ(Text(TextAssetText(loaded)), "hello");
    ScriptObject* bytes = TextAssetBytes(loaded);
    ASSERT_NE(bytes, nullptr);
    // Five bytes for "hello": the array carries no terminating zero.
    ASSERT_EQ(GetScriptArrayLength(bytes), 5u);
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(bytes, 0, 1), "hello", 5), 0);
}

// A load by path may wake generated materials that queue work for the
// procedural-material manager (their link pass): the load hands that work on
// before it answers, found or not, and runs no animation ticks doing so.
TEST_F(ObjectBindingsOnMonoTest, LoadingByPathHandsTheProceduralMaterialWorkOn)
{
    // Stands in for the real manager and does no work beyond counting its steps. The local
    // variable of this type hides the fixture's script manager of the same name for the rest of
    // the case.
    struct CountingManager : GeneratedMaterialManager
    {
        void FrameStep(bool skipTicks) override
        {
            ++steps;
            // Stays true only while each step so far was told to skip ticks; one step with ticks
            // turns it false for good. It would also be true with no steps at all, so the counts
            // have to be checked as well.
            ticksSkipped = ticksSkipped && skipTicks;
        }
        int steps = 0;
        bool ticksSkipped = true;
    } manager;
    GeneratedMaterialManager* previous = GetGeneratedMaterialManager();
    SetGeneratedMaterialManager(&manager);

    auto* text = Make<DualTextAsset>();
    table = Make<ResourceTable>();
    table->GetPathMap().emplace(String("texts/greeting"), text->GetInstanceId());
    SetManager(kResourceTableSlot, table);
    ScriptObject* textType = GetScriptTypeObject(FindScriptClassForType(DualTextAsset::GetClassTypeInfo()));
    ASSERT_NE(textType, nullptr);

    EXPECT_NE(ResourcesLoad(NewScriptString("texts/greeting"), textType), nullptr);
    // The counter is read after each load, so the two cases can be told apart: 1 after the path
    // that is found, 2 after the one that is missing.
    const int afterFound = manager.steps;
    EXPECT_EQ(ResourcesLoad(NewScriptString("texts/none"), textType), nullptr);
    const int afterMissing = manager.steps;
    // The counting manager lives in this function, so the previous one is put back before it goes
    // out of scope.
    SetGeneratedMaterialManager(previous);

    EXPECT_EQ(afterFound, 1);
    EXPECT_EQ(afterMissing, 2);
    EXPECT_TRUE(manager.ticksSkipped);
}

// Asynchronous loads and the unused-asset sweep are operations of the loader,
// handed to scripts as request objects: a load of nothing is done at once, a
// load of indexed resources and the sweep finish when the loader has run them.
TEST_F(ObjectBindingsOnMonoTest, AsynchronousLoadsAndTheUnusedAssetSweepAreLoaderRequests)
{
    auto* text = Make<DualTextAsset>();
    table = Make<ResourceTable>();
    table->GetPathMap().emplace(String("texts/greeting"), text->GetInstanceId());
    SetManager(kResourceTableSlot, table);

    ScriptClass* requestClass = FindEngineScriptClass("ResourceRequest");
    ASSERT_NE(requestClass, nullptr);
    ScriptField* typeField = FindScriptField(requestClass, "m_Type");
    ASSERT_NE(typeField, nullptr);
    std::vector<ScriptObject*> requests;
    // The first path matches nothing and the second matches only after slashes and letter case are
    // evened out. The order matters, since the check after the loop takes the first request.
    for (const char* path : {"texts/none", "Texts\\Greeting", ""})
    {
        SCOPED_TRACE(path);
        ScriptObject* request = ResourcesLoadAsync(NewScriptString(path), 7);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(GetScriptObjectClass(request), requestClass);
        int32_t type = 0;
        // The field offset counts from the start of the object, so no header size is added. The
        // type number given to the load must come back unchanged in the request.
        std::memcpy(&type, reinterpret_cast<char*>(request) + GetScriptFieldOffset(typeField), sizeof type);
        EXPECT_EQ(type, 7);
        ASSERT_NE(GetScriptWrapperTarget(request), nullptr);
        requests.push_back(request);
    }
    // Checked before the loader is waited for, because afterwards all the operations would be done
    // anyway.
    EXPECT_TRUE(static_cast<AsyncOperation*>(GetScriptWrapperTarget(requests[0]))->IsDone())
        << "nothing matches: completed at once";

    ScriptObject* sweep = ResourcesUnloadUnusedAssets();
    ASSERT_NE(sweep, nullptr);
    // The sweep has no resource to deliver, so its request is a plain asynchronous operation and
    // not a ResourceRequest.
    EXPECT_EQ(GetScriptObjectClass(sweep), CoreScriptClasses().AsyncOperationClass);
    requests.push_back(sweep);

    GetAsyncLoader()->WaitForAll();
    for (ScriptObject* request : requests)
    {
        auto* operation = static_cast<AsyncOperation*>(GetScriptWrapperTarget(request));
        EXPECT_TRUE(operation->IsDone());
        // The wrapper lets go of its target before the reference is released, so it cannot be left
        // pointing at an operation that has been freed.
        ClearScriptWrapperTarget(request);
        operation->Release();
    }
    // The base TearDown makes no call to destroy the loader, so the case does it, once the
    // operations have finished and been released.
    DestroyAsyncLoader();
}

} // namespace
