/*
 * Builds a script environment on top of the 2D physics fixture before a test and takes it down
 * afterwards. SetUp prepares a temporary data folder, starts the runtime and declares the managed
 * classes, then writes the assembly file and loads it through the script manager, in that order
 * because the load needs the folder, the classes and the file. Tests look a binding up by name,
 * call it under an exception catcher and compare the class and message raised with a constant.
 */
#pragma once

// The 2D physics bindings over the test script runtime: the 2D module and
// world running with options in slot 16, and a script manager whose engine
// image declares a managed class for every 2D class, so that native objects
// get wrappers. Bindings are called as managed code calls them: through the
// thunk registered for their managed name.

#include "physics2d/Physics2DTestSupport.h"

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "physics2d/Physics2DScriptClasses.h"
#include "script/bindings/Physics2DBindings.h"
#include "script/bridge/ScriptArrays.h"
#include "script/bridge/ScriptManagerImages.h"
#include "script/bridge/ScriptObjects.h"
#include "script/component/ScriptWrappers.h"
#include "script/manager/ScriptManager.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

// Expected results for Raised: the class name and message of the exception, both empty when
// nothing was raised.
inline const std::pair<std::string, std::string> kNoRaise2D{};
inline const std::pair<std::string, std::string> kNullReferenceRaise2D{"System.NullReferenceException", ""};

// Walks the names up to their null terminator and returns the function at the same index, since
// the two tables are parallel. An unknown name gives null.
inline const void* Physics2DBindingFunction(const std::string& managedName)
{
    for (uint32_t i = 0; kPhysics2DScriptBindings.names[i]; ++i)
        if (managedName == kPhysics2DScriptBindings.names[i])
            return kPhysics2DScriptBindings.functions[i];
    return nullptr;
}

class Physics2DBindingsTest : public Physics2DTest
{
protected:
    // A class whose members take a receiver has to be listed here: SetUp declares these names in
    // the engine image, and the test of missing receivers makes a destroyed object's wrapper for
    // each of them.
    static constexpr const char* kManagedClasses[] = {"Body2D",
                                                      "Collider2D",
                                                      "CircleCollider2D",
                                                      "BoxCollider2D",
                                                      "CapsuleCollider2D",
                                                      "EdgeChainCollider2D",
                                                      "PolygonCollider2D",
                                                      "SurfaceMaterial2D",
                                                      "Joint2D",
                                                      "PinnedJoint2D",
                                                      "SpringJoint2D",
                                                      "DistanceJoint2D",
                                                      "FrictionJoint2D",
                                                      "RevoluteJoint2D",
                                                      "MotorJoint2D",
                                                      "PrismaticJoint2D",
                                                      "MouseJoint2D",
                                                      "WeldJoint2D",
                                                      "WheelJoint2D",
                                                      "ForceApplier2D",
                                                      "ForceArea2D",
                                                      "DirectionalForceArea2D",
                                                      "BuoyancyArea2D",
                                                      "RadialForceArea2D",
                                                      "OneWayPlatform2D",
                                                      "SurfaceSpeedArea2D"};

    void SetUp() override
    {
        Physics2DTest::SetUp();
        data = temp.Path() / "game_Data";
        std::filesystem::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // No current directory is kept as an empty string, which TearDown takes to mean that there
        // is nothing to restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        // A failed assertion leaves SetUp early, but GoogleTest still runs TearDown, which is why
        // TearDown checks scripts for null.
        ASSERT_TRUE(runtime.Start());

        ScriptClass* engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        // The classes are declared directly under the engine object class, so the managed side
        // does not mirror native inheritance among them.
        for (const char* name : kManagedClasses)
            classes[name] = runtime.Class(engine, kEngineScriptNamespace, name, engineObject);
        // A value type, so that an array of hits holds the records themselves and not references
        // to them; HitAt depends on this.
        hitClass = runtime.Class(engine, kEngineScriptNamespace, kQueryHit2DScriptClass, nullptr,
                                 kTestClassValueType);
        for (const char* name : {"cx", "cy", "px", "py", "nx", "ny", "distance", "fraction"})
            runtime.Control().AddField(hitClass, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hitClass, "collider", runtime.CoreType("Object"), 0);
        collisionClass = runtime.Class(engine, kEngineScriptNamespace, kCollision2DScriptClass, nullptr);
        contactClass = runtime.Class(engine, kEngineScriptNamespace, kContactPoint2DScriptClass, nullptr,
                                     kTestClassValueType);
        ScriptClass* physics = runtime.Class(engine, kEngineScriptNamespace, kPhysics2DScriptClass, nullptr);
        runtime.Method(physics, kSimulationStarted2DScriptMethod);
        runtime.Method(physics, kSimulationFinished2DScriptMethod);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", engineObject);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before ReloadAssemblies runs. It holds a marker line and the name of
        // the engine image.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n"
            << runtime.Api().GetImageName(engine);

        scripts = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        ASSERT_EQ(scripts->ReloadAssemblies(), 0);
    }
    void TearDown() override
    {
        // A test may have destroyed a loose object itself. Looking up the id and comparing the
        // pointer avoids destroying it a second time.
        for (const auto& [object, id] : loose)
            if (FindLiveObject(id) == object)
                DestroyObjectWithChecks(object, true);
        // The 2D script classes are released while the script manager still exists; the manager
        // goes next, then the core classes, and the physics fixture underneath comes last.
        ReleasePhysics2DScriptClasses();
        if (scripts)
            DestroySceneObject(scripts);
        FreeCoreScriptClasses();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
        Physics2DTest::TearDown();
    }

    // Function is not checked against the table, so it has to match the registered binding's real
    // signature. The namespace is added here: "Body2D::Sleep" looks up "GannetCore.Body2D::Sleep".
    template <class Function> static Function Bound(const std::string& member)
    {
        const void* function = Physics2DBindingFunction("GannetCore." + member);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
    // Turns a raised exception into a pair that can be compared with one constant; no exception
    // gives two empty strings.
    template <class Call> std::pair<std::string, std::string> Raised(Call call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        if (!exception)
            return {};
        return {runtime.ClassNameOf(exception), runtime.Message(exception)};
    }
    static ScriptObject* Wrap(SceneObject* object) { return GetOrCreateScriptObject(object); }
    // For objects that belong to no entity. The instance id is stored beside the pointer so that
    // TearDown can tell whether the object is still alive.
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        object->Reset();
        loose.emplace_back(object, object->GetInstanceId());
        return object;
    }
    ScriptObject* HitArray(uint32_t length) const
    {
        // The element size is that of the native QueryHit2D. HitAt must step by the same size,
        // although it reads the element as a ScriptQueryHit2D.
        return NewScriptArray(hitClass, int32_t(sizeof(QueryHit2D)), length);
    }
    ScriptObject* ColliderArray(uint32_t length)
    {
        return NewScriptArray(classes["Collider2D"], kScriptReferenceSize, length);
    }
    static ScriptQueryHit2D& HitAt(ScriptObject* array, uint32_t i)
    {
        return *static_cast<ScriptQueryHit2D*>(
            ScriptArrayElementAddress(array, i, int32_t(sizeof(QueryHit2D))));
    }
    // A static circle collider of radius 0.5 at the point.
    CircleCollider2D* CircleAt(float x, float y)
    {
        Entity* entity = MakeEntity(nullptr, Vector3(x, y, 0.0f));
        return Add<CircleCollider2D>(entity);
    }

    // Declared before the runtime and therefore destroyed after it, as members are destroyed in
    // reverse order.
    TempDir temp;
    std::filesystem::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptImage* engine = nullptr;
    std::map<std::string, ScriptClass*> classes;
    ScriptClass* hitClass = nullptr;
    ScriptClass* collisionClass = nullptr;
    ScriptClass* contactClass = nullptr;
    ScriptManager* scripts = nullptr;
    std::vector<std::pair<SceneObject*, InstanceId>> loose;
};
