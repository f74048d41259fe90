/*
 * Checks how native object types and managed script classes are paired by name, and how wrapper
 * objects are made from those pairs, against a test runtime whose classes the fixture declares
 * itself. SetUp registers the native types, declares the managed classes, writes the engine
 * assembly's file and then has a script manager load it; the tests read the maps that result. Both
 * sides have to exist before that load. The object system, the data folder override and the file
 * system's current directory are shared by the whole process, so TearDown shuts down or puts back
 * what SetUp changed.
 */
#include "script/manager/ScriptObjectWrappers.h"

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptThreads.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Native classes whose names the engine image answers (or not).
class WrappedThing : public SceneObject
{
    GANNET_CLASS(WrappedThing, SceneObject)
public:
    using SceneObject::SceneObject;
};
// Registered as "SubThing", a name for which SetUp declares no managed class, so a lookup has to
// fall back to the class of its base, "Thing".
class WrappedSubThing : public WrappedThing
{
    GANNET_CLASS(WrappedSubThing, WrappedThing)
public:
    using WrappedThing::WrappedThing;
};
// Its same-named managed class does not derive from the engine object.
class WrappedStray : public WrappedThing
{
    GANNET_CLASS(WrappedStray, WrappedThing)
public:
    using WrappedThing::WrappedThing;
};
// Registered as "Orphan", which has no managed class either. Its base is the root type, so there
// is nothing to fall back to and lookups give null.
class WrappedOrphan : public SceneObject
{
    GANNET_CLASS(WrappedOrphan, SceneObject)
public:
    using SceneObject::SceneObject;
};
// Shares its name with a managed script class.
class WrappedScriptName : public SceneObject
{
    GANNET_CLASS(WrappedScriptName, SceneObject)
public:
    using SceneObject::SceneObject;
};
// Shares its name with an engine class that is also paired with a built-in type.
class LayerMask : public SceneObject
{
    GANNET_CLASS(LayerMask, SceneObject)
public:
    using SceneObject::SceneObject;
};

class ScriptObjectWrappersTest : public ::testing::Test
{
protected:
    // The steps depend on each other: native types first, then the id tables, then the runtime
    // with its managed classes, then the assembly file, and last the manager whose reload needs
    // them all.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterClass<WrappedThing>({3901, "Thing"});
        RegisterClass<WrappedSubThing>({3902, "SubThing"});
        RegisterClass<WrappedStray>({3903, "Stray"});
        RegisterClass<WrappedOrphan>({3904, "Orphan"});
        RegisterClass<WrappedScriptName>({3905, "MyScript"});
        RegisterClass<LayerMask>({3906, "LayerMask"});
        // Runs after the six registrations above, so that ids 3901 to 3906 are known when the
        // tables are built.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();

        // One data folder for the program: the first script manager keeps its plugin folder.
        data = FreshProcessFolder("game_Data");
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        // The file system outlives a single test, since TearDown does not destroy it. It is
        // created here just when no earlier test has done so.
        if (!HasFileSystem())
            CreateFileSystem();
        // The current directory may be null, which must not reach std::string. It is kept as an
        // empty string instead, and TearDown then skips the restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        thing = runtime.Class(engine, kEngineScriptNamespace, "Thing", engineObject);
        // Declared without the engine object as its parent, unlike "Thing" above. That missing
        // parent is the reason the maps must ignore it although the name matches a registered
        // type.
        stray = runtime.Class(engine, kEngineScriptNamespace, "Stray");
        behaviour = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", engineObject);
        // Derives from ScriptBehaviour, which makes it a script class, while the native
        // WrappedScriptName is registered under the same name "MyScript".
        myScript = runtime.Class(engine, "Game", "MyScript", behaviour);
        layerMask = runtime.Class(engine, kEngineScriptNamespace, "LayerMask", engineObject);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before the reload looks for it. Its second line carries the name of the image
        // that holds the classes declared above.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        // An empty assembly name stands in the list on purpose: the reload below must still return
        // 0.
        manager->AssemblyNames().push_back(String());
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
    }
    // Also runs when an assertion in SetUp failed, so the manager may still be null here. Scene
    // objects go before the manager, and both go before the object system that created them.
    void TearDown() override
    {
        for (SceneObject* object : made)
            DestroySceneObject(object);
        if (manager)
            DestroySceneObject(manager);
        FreeCoreScriptClasses();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }
    // The fixture owns the result and destroys it in TearDown. A test that destroys the object
    // itself must first take it out of the list, or it would be destroyed twice.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // The runtime tells at which byte offset of a class its user data word lies. The word is
    // copied out with memcpy, which needs neither the class layout nor an aligned typed pointer.
    void* UserData(ScriptClass* klass) const
    {
        void* word;
        std::memcpy(&word, reinterpret_cast<const char*>(klass) + runtime.Api().GetClassUserDataOffset(), sizeof word);
        return word;
    }

    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptImage* engine = nullptr;
    ScriptClass* engineObject = nullptr;
    ScriptClass* thing = nullptr;
    ScriptClass* stray = nullptr;
    ScriptClass* behaviour = nullptr;
    ScriptClass* myScript = nullptr;
    ScriptClass* layerMask = nullptr;
    // Objects from Make that are still alive and that TearDown has to destroy.
    std::vector<SceneObject*> made;
};

TEST_F(ScriptObjectWrappersTest, TheMapsGiveNearestBasesIgnoreStraysAndKeepRegisteredPairs)
{
    EXPECT_EQ(GetScriptClassForType(WrappedThing::GetClassTypeInfo()), thing);
    EXPECT_EQ(GetScriptClassForType(WrappedSubThing::GetClassTypeInfo()), thing) << "the nearest base's class";
    EXPECT_EQ(GetScriptClassForType(WrappedStray::GetClassTypeInfo()), thing)
        << "a same-named class outside the engine-object base is ignored";
    EXPECT_EQ(GetScriptClassForType(WrappedOrphan::GetClassTypeInfo()), nullptr);
    EXPECT_EQ(GetScriptClassForType(SceneObject::GetClassTypeInfo()), nullptr) << "the root gets null";

    EXPECT_EQ(FindNativeTypeInMap(thing), WrappedThing::GetClassTypeInfo());
    EXPECT_EQ(FindNativeTypeInMap(stray), nullptr);
    // Two pairs compete for this managed class: the native type registered with id 3906 and a
    // built-in type. The registered one has to win.
    EXPECT_EQ(FindNativeTypeInMap(layerMask), LayerMask::GetClassTypeInfo())
        << "the registered class's pair stays over the built-in one";
    EXPECT_EQ(FindNativeTypeInMap(manager->GetCommonClasses().Int32()), FindTypeById(kFirstBuiltinClassId));
    EXPECT_EQ(FindNativeTypeInMap(manager->GetCommonClasses().Single()), FindTypeById(kFirstBuiltinClassId + 2));
    const auto& pairs = manager->NativeClassByScriptClass();
    // A strict comparison of neighbours proves two things at once: the addresses ascend, and no
    // class occurs twice, since equal neighbours would fail too.
    for (size_t i = 1; i < pairs.size(); ++i)
        EXPECT_LT(uintptr_t(pairs[i - 1].first), uintptr_t(pairs[i].first)) << "sorted, each class once";

    // The native type is stored in the managed class itself as well as in the map, but just for
    // pairs of registered classes.
    EXPECT_EQ(UserData(thing), WrappedThing::GetClassTypeInfo());
    EXPECT_EQ(UserData(stray), nullptr);
    EXPECT_EQ(UserData(manager->GetCommonClasses().Int32()), nullptr) << "built-in pairs write no user data";
}

TEST_F(ScriptObjectWrappersTest, OneWrapperPerObjectThatGoesNullWithItsObject)
{
    WrappedSubThing* object = Make<WrappedSubThing>();
    ScriptObject* wrapper = GetOrCreateScriptObject(object);
    ASSERT_NE(wrapper, nullptr);
    // The object is a WrappedSubThing, yet its wrapper is of class "Thing", the nearest base that
    // has a managed class.
    EXPECT_EQ(runtime.Api().GetObjectClass(wrapper), thing);
    EXPECT_EQ(GetOrCreateScriptObject(object), wrapper);
    EXPECT_EQ(GetOrCreateScriptObjectById(object->GetInstanceId()), wrapper);
    EXPECT_EQ(GetScriptWrapperTarget(wrapper), object);
    EXPECT_EQ(ScriptObjectInstanceId(wrapper), object->GetInstanceId());
    EXPECT_EQ(GetScriptHandleTarget(object->GetScriptHandle()), wrapper) << "the handle and the pointer go together";

    // Neither a type without a managed class nor a bare script component gets a wrapper from this
    // call.
    EXPECT_EQ(GetOrCreateScriptObject(Make<WrappedOrphan>()), nullptr);
    EXPECT_EQ(GetOrCreateScriptObject(Make<ScriptComponent>()), nullptr);
    EXPECT_EQ(GetOrCreateScriptObject(nullptr), nullptr);
    EXPECT_EQ(GetOrCreateScriptObjectById(0), nullptr);
    EXPECT_EQ(ScriptObjectInstanceId(nullptr), 0);

    // Taken off the list first, because the next line destroys the object and TearDown must not do
    // it again.
    made.erase(std::find(made.begin(), made.end(), object));
    DestroySceneObject(object);
    // The managed wrapper outlasts its native object. It must then answer null and id 0 rather
    // than keep the old address.
    EXPECT_EQ(GetScriptWrapperTarget(wrapper), nullptr);
    EXPECT_EQ(ScriptObjectInstanceId(wrapper), 0);
}

TEST_F(ScriptObjectWrappersTest, ThreadsAskingAtOnceGetOneWrapper)
{
    WrappedThing* object = Make<WrappedThing>();
    constexpr int kThreads = 8;
    std::vector<ScriptObject*> seen(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&, i] {
            // A thread has to be attached to the script domain before it touches managed objects.
            // Attaching comes before the count, so that its cost does not spread the threads out.
            ScriptThread* attached = AttachScriptThread(GetScriptDomain());
            ready.fetch_add(1);
            // Holds the threads until all eight are attached, which makes their first requests for
            // the wrapper overlap as far as possible.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // Each thread writes its own element of a vector that does not grow, so no lock is
            // needed; the joins below come before the reads.
            seen[size_t(i)] = GetOrCreateScriptObject(object);
            DetachScriptThread(attached);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (ScriptObject* wrapper : seen)
        EXPECT_EQ(wrapper, seen[0]);
    EXPECT_EQ(object->GetScriptObject(), seen[0]);
    EXPECT_EQ(GetScriptWrapperTarget(seen[0]), object);
}

TEST_F(ScriptObjectWrappersTest, ManagedClassesMapBackToNativeClassesOfTheirKind)
{
    EXPECT_EQ(FindNativeTypeForScriptClass(myScript), ScriptComponent::GetClassTypeInfo())
        << "never the same-named native class that is not a script component";
    EXPECT_EQ(FindNativeTypeForScriptClass(thing), WrappedThing::GetClassTypeInfo());
    // Declared after the load and without a native type of its own name, so the answer has to come
    // from its parent "Thing".
    ScriptClass* subclass = runtime.Class(engine, "Game", "Unnamed", thing);
    EXPECT_EQ(FindNativeTypeForScriptClass(subclass), WrappedThing::GetClassTypeInfo()) << "from the parent";
    EXPECT_EQ(FindNativeTypeForScriptClass(stray), nullptr) << "not an engine object";
    EXPECT_EQ(FindNativeTypeForScriptClass(nullptr), nullptr);
}

TEST_F(ScriptObjectWrappersTest, CompanionObjectsLiveThroughTheHoldersHandle)
{
    struct Holder
    {
        ScriptHandle handle = kNullScriptHandle;
        int32_t payload = 0;
    } holder;
    EXPECT_EQ(GetOrCreateCompanionObject(nullptr, thing), nullptr);
    // The first call finds a null handle in the holder, makes the object and stores its handle
    // there. The later call with the same holder gets the same object back.
    ScriptObject* companion = GetOrCreateCompanionObject(&holder, thing);
    ASSERT_NE(companion, nullptr);
    EXPECT_NE(holder.handle, kNullScriptHandle);
    EXPECT_EQ(GetScriptWrapperTarget(companion), &holder);
    EXPECT_EQ(GetOrCreateCompanionObject(&holder, thing), companion);

    // A handle whose object is gone is freed and replaced.
    const int32_t handlesBefore = runtime.Control().LiveHandleCount();
    // This handle is weak and nothing else keeps the new object, so a full collection can take it.
    // The count goes from N to N+1 here and back to N when the holder's own handle is freed below.
    ScriptHandle dead = NewWeakScriptHandle(runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), thing));
    FreeScriptHandle(holder.handle);
    holder.handle = dead;
    CollectScriptGarbage(GetScriptMaxGeneration());
    ASSERT_EQ(GetScriptHandleTarget(dead), nullptr);
    // Frees the dead handle and makes a new one, so the count ends at N again. If the dead one
    // were kept, it would be N+1.
    ScriptObject* fresh = GetOrCreateCompanionObject(&holder, thing);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(holder.handle, dead);
    EXPECT_EQ(GetScriptHandleTarget(holder.handle), fresh);
    EXPECT_EQ(runtime.Control().LiveHandleCount(), handlesBefore) << "the dead one was freed";
    // The holder is a plain local struct that does not free its handle, so the test has to.
    FreeScriptHandle(holder.handle);
}

TEST_F(ScriptObjectWrappersTest, AReloadReplacesTheCoreTableAndRegistersItsCallbacksOnce)
{
    const CoreScriptClassTable* first = PeekCoreScriptClasses();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->EngineObjectClass, engineObject);
    // Starts after the load in SetUp, so its records cover the second load alone.
    LogCapture log;
    ASSERT_EQ(manager->ReloadAssemblies(), 0);
    ASSERT_NE(PeekCoreScriptClasses(), nullptr);
    EXPECT_EQ(PeekCoreScriptClasses()->EngineObjectClass, engineObject);
    for (const LogCapture::Record& record : log.Records())
        EXPECT_EQ(record.message.find("could not be found"), std::string::npos) << record.message;
    uint32_t builds = 0;
    const CallbackList& list = GetScriptAfterLoadCallbacks();
    // The comparison adds 1 for an entry that holds the build function and 0 for another. Two
    // loads must still leave a sum of 1, otherwise the table would be built twice per load.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        builds += list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(&BuildCoreScriptClasses);
    EXPECT_EQ(builds, 1u);
}

} // namespace
