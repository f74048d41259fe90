/*
 * Gives tests of AssetPackage a small world to run in: field-less stored classes, a helper that
 * writes objects of them into a serialized file, and a fixture that brings the object system, the
 * file services, the object store and the script runtime up and down. A test adds objects to a
 * PackageTestFile, saves it into the fixture's directory and reaches the stored objects through
 * instance ids from the store. The managed classes sit in a static array, so the runtime must be
 * started and the classes declared before the service table is installed.
 */
#pragma once

#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "resources/packages/AssetPackage.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "object/serialize/ObjectFile.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/SerializedFileWriter.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Stored test classes without fields: B derives from A, C stands alone, and a stand-in of
// the script component class.
#define PACKAGE_TEST_CLASS(Name, Parent)                                                                     \
    class Name : public Parent                                                                               \
    {                                                                                                        \
        GANNET_CLASS(Name, Parent)                                                                           \
        GANNET_TRANSFER_ENTRIES()                                                                            \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
    };

PACKAGE_TEST_CLASS(PackageThingA, SceneObject)
PACKAGE_TEST_CLASS(PackageThingB, PackageThingA)
PACKAGE_TEST_CLASS(PackageThingC, SceneObject)
PACKAGE_TEST_CLASS(PackageScript, SceneObject)

constexpr int32_t kThingA = 500;
constexpr int32_t kThingB = 501;
constexpr int32_t kThingC = 502;

// Managed classes of the test script runtime: A, B (derived from A) and C stand
// for the test classes; a script object's managed class is B.
struct FakeScriptRuntime
{
    static ScriptClass* ClassA() { return s_Classes[0]; }
    static ScriptClass* ClassB() { return s_Classes[1]; }
    static ScriptClass* ClassC() { return s_Classes[2]; }

    // Class A is made before B because B takes it as its parent. Until this has run, the three
    // getters return null.
    static void Declare(ScriptTestRuntime& runtime)
    {
        ScriptImage* image = runtime.Image("Packages");
        s_Classes[0] = runtime.Class(image, "Game", "A");
        s_Classes[1] = runtime.Class(image, "Game", "B", s_Classes[0]);
        s_Classes[2] = runtime.Class(image, "Game", "C");
    }
    // Types are matched by identity, so a class that merely derives from a listed one gets null
    // and not its parent's managed class. PackageScript gets null here as well.
    static ScriptClass* OfType(const TypeInfo* type)
    {
        if (type == PackageThingA::GetClassTypeInfo())
            return ClassA();
        if (type == PackageThingB::GetClassTypeInfo())
            return ClassB();
        if (type == PackageThingC::GetClassTypeInfo())
            return ClassC();
        return nullptr;
    }
    // A new managed object of the native object's class each time.
    static ScriptObject* Wrapper(SceneObject* object)
    {
        // The script class is asked for first because OfType does not know it. Its wrapper is of
        // class B, the same managed class as for a PackageThingB.
        ScriptClass* klass = object->GetTypeInfo() == PackageScript::GetClassTypeInfo() ? ClassB()
                                                                                        : OfType(object->GetTypeInfo());
        // A native type without a managed class, such as AssetPackage, gets no wrapper.
        return klass ? NewScriptObject(klass) : nullptr;
    }

    static inline ScriptClass* s_Classes[3] = {};
    static inline const ScriptClassServices kTable = {nullptr, nullptr, &OfType, &Wrapper};
};

// A serialized file of field-less objects.
struct PackageTestFile
{
    SerializedFileDescription description;
    // Owns the layout trees that the type descriptions point to. Each tree is a heap object of its
    // own, so growing the vector does not move it and the raw pointers hold as long as this struct
    // lives.
    std::vector<std::unique_ptr<LayoutTree>> trees;
    SerializedFileWriter writer;

    // Objects of one class share a type entry: adding path ids 1 to 4 with class id 500 gives four
    // objects and one type. The typeIdentifier counts only for the first object of a class and is
    // ignored after that.
    void Add(int64_t pathId, int32_t classId, const Hash128& typeIdentifier = {})
    {
        int32_t index = -1;
        for (uint32_t i = 0; i < description.types.size(); ++i)
        {
            if (description.types[i].classId == classId)
                index = int32_t(i);
        }
        if (index < 0)
        {
            trees.push_back(std::make_unique<LayoutTree>(MemoryCategory::Temporary));
            // The layout is taken from a live instance, so classId must name a registered class.
            // The instance is needed no longer than that.
            SceneObject* prototype = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
            BuildLayoutTree(*prototype, *trees.back(), 0);
            DestroySceneObject(prototype);
            SerializedTypeDescription type;
            type.classId = classId;
            type.tree = trees.back().get();
            type.typeIdentifier = typeIdentifier;
            description.types.PushBack(type);
            // The new entry is the last one: with two types already present the size becomes 3 and
            // the index 2.
            index = int32_t(description.types.size()) - 1;
        }
        SerializedObjectDescription object;
        object.pathId = pathId;
        object.type = index;
        description.objects.PushBack(object);
    }
    bool Save(const std::string& path)
    {
        // Objects may be added in any order and are written by ascending path id. Their type
        // indexes stay right because the list of types is not reordered.
        std::sort(description.objects.begin(), description.objects.end(),
                  [](const auto& a, const auto& b) { return a.pathId < b.pathId; });
        return writer.WriteToPath(description, path.c_str());
    }
};

class PackageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<PackageThingA>({kThingA, "PackageThingA"});
        RegisterClass<PackageThingB>({kThingB, "PackageThingB"});
        RegisterClass<PackageThingC>({kThingC, "PackageThingC"});
        RegisterClass<PackageScript>({kScriptComponentClassId, "PackageScript"});
        RegisterClass<AssetPackage>({kAssetPackageClassId, "AssetPackage"});
        // Called before the id tables are built, so that classes a derived fixture adds are in
        // them too.
        RegisterMoreClasses();
        GetTypeRegistry()->BuildIdTables();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        store = GetObjectStore();
        // If the runtime does not start, the assertion leaves SetUp here, before any class is
        // declared or the services are installed.
        ASSERT_TRUE(runtime.Start());
        FakeScriptRuntime::Declare(runtime);
        SetScriptClassServices(&FakeScriptRuntime::kTable);
    }
    void TearDown() override
    {
        SetScriptClassServices(nullptr);
        // What the tests loaded goes before the store.
        DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
        // The objects are gathered into a list first, so destroying them does not disturb the walk
        // over the live ones.
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), live, false);
        for (SceneObject* object : live)
            DestroySceneObject(object);
        // From here on things go in the reverse of the order in which SetUp made them: store, read
        // service, file system, object system.
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    virtual void RegisterMoreClasses() {}

    AssetPackage* NewPackage()
    {
        return static_cast<AssetPackage*>(
            CreateObjectOfType(AssetPackage::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // The id of a stored object of the file at path.
    InstanceId Id(const std::string& path, int64_t pathId) { return store->GetInstanceId(path.c_str(), pathId); }

    TempDir dir;
    // Borrowed, not owned: it can be used from SetUp until TearDown destroys the store.
    ObjectStore* store = nullptr;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};
