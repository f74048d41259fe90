// Bindings that need the player's own classes: script fields of script
// components on the test script runtime, and the skinned renderer's root bone.

#include "animation/binding/BoundOutputs.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/Crc32.h"
#include "files/FileSystem.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include "../pose/PoseTestSupport.h"
#include "ArmRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Runs against the full set of registered types, a script runtime made for tests and a data folder
// of its own, because script fields can be bound only when real managed classes and objects stand
// behind them.
class RegisteredBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test left behind, so that the full registration starts from
        // an empty object system. The id tables are then built only after all types are
        // registered.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        StartPropertyBindingRegistry();
        registry = GetPropertyBindingRegistry();

        data = temp.Path() / "game_Data";
        // The folder has to exist before it becomes the current directory and before the assembly
        // file is written into it.
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // A missing current directory is kept as an empty string, since std::string cannot be
        // built from null. TearDown takes empty to mean that there is nothing to restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        // The engine's managed classes the fields refer to; their native classes exist.
        ScriptClass* engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        // Parents come before children, because each class is created from a pointer to its
        // parent. The Transform class is kept for the object-reference field, and ScriptBehaviour
        // as the base of the game's scripts.
        ScriptClass* componentClass = runtime.Class(engine, kEngineScriptNamespace, "Component", engineObject);
        transformClass = runtime.Class(engine, kEngineScriptNamespace, "Transform", componentClass);
        ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", componentClass);
        scriptBehaviour = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        // Puts an assembly file under the engine's name into the data folder before the manager is
        // told to load that name. The temporary stream closes at the end of the statement, so the
        // contents are on disk by the time of the reload.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);
        // Created directly and not through Make, which keeps the manager out of the list of made
        // objects; TearDown destroys it after all of them.
        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        // Test scripts go into an image of their own, apart from the engine's classes.
        game = runtime.Image("Game");
        SetWorldRunning(false);
    }
    void TearDown() override
    {
        // Newest first, so a component goes before the entity it was added to: MakeEntity records
        // the entity and then its transform, and the transform is destroyed first.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        // A failed assertion in SetUp still leads here, possibly before the manager was created.
        if (manager)
            DestroySceneObject(manager);
        // The registry stops while the type registry and the object system are still there,
        // mirroring the order in SetUp.
        StopPropertyBindingRegistry();
        GetTypeRegistry()->CallCleanupHooks();
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    // The fixture owns what this returns and destroys it in TearDown, so a test must not destroy
    // it as well.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    Entity* MakeEntity(const char* name)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        entity->AddComponent(Make<Transform>());
        entity->Activate();
        return entity;
    }
    static Transform& TransformOf(Entity* entity) { return *entity->GetComponent<Transform>(); }
    // Marks the field public, as every field in these tests is; private fields are not covered
    // here.
    ScriptField* PublicField(ScriptClass* klass, const char* name, ScriptType* type)
    {
        return runtime.Control().AddField(klass, name, type, kScriptFieldPublic);
    }
    // A script class with a float, a boolean and three object-reference fields:
    // one of a native class, one of a script component class, one of a plain
    // managed class.
    ScriptClass* MoverClass()
    {
        // Creates both classes anew on each call and refreshes the stored field handles, so a test
        // calls it once, before it uses speed, on or target. The last two fields are needed by
        // name only and keep no handle.
        ScriptClass* mover = runtime.Class(game, "Game", "Mover", scriptBehaviour);
        ScriptClass* plain = runtime.Class(game, "Game", "Plain", runtime.CoreClass("Object"));
        speed = PublicField(mover, "speed", runtime.CoreType("Single"));
        on = PublicField(mover, "on", runtime.CoreType("Boolean"));
        target = PublicField(mover, "target", runtime.TypeOf(transformClass));
        PublicField(mover, "buddy", runtime.TypeOf(scriptBehaviour));
        PublicField(mover, "plain", runtime.TypeOf(plain));
        return mover;
    }
    // The component joins its entity first and gets its script class second. A test that needs the
    // managed object can ask the component for it afterwards.
    ScriptComponent* Attach(Entity* entity, ScriptClass* klass)
    {
        auto* script = Make<ScriptComponent>();
        entity->AddComponent(script);
        script->SetScriptClass(klass, nullptr);
        return script;
    }
    // A key names its script by the instance id of a script asset, not by class. Each call makes
    // another asset, so tests that compare several binds keep the id they were given.
    InstanceId AssetOf(ScriptClass* klass)
    {
        ScriptAsset* asset = CreateScriptAssetForClass(klass);
        made.push_back(asset);
        return asset->GetInstanceId();
    }
    BindingKey ScriptKey(InstanceId script, const char* attribute, bool objectCurve = false)
    {
        BindingKey key;
        registry->MakeKey("", kBindingScriptClassId, script, attribute, objectCurve, key);
        return key;
    }
    // Works out where a field lies without help from the registry: the start of the managed object
    // plus the runtime's offset for the field. The component must have its managed object, or the
    // sum means nothing.
    char* FieldAddress(ScriptComponent* script, ScriptField* field)
    {
        return reinterpret_cast<char*>(script->GetScriptObject()) + runtime.Api().GetFieldOffset(field);
    }

    MessageDescriptorList messages;
    TempDir temp;
    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptImage* engine = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* transformClass = nullptr;
    ScriptClass* scriptBehaviour = nullptr;
    // These three handles stay null until MoverClass has run.
    ScriptField* speed = nullptr;
    ScriptField* on = nullptr;
    ScriptField* target = nullptr;
    PropertyBindingRegistry* registry = nullptr;
    // Kept in order of creation, which TearDown relies on.
    std::vector<SceneObject*> made;
};
} // namespace

TEST_F(RegisteredBindingTest, ScriptFieldsBindInsideTheManagedObject)
{
    ScriptClass* mover = MoverClass();
    Entity* entity = MakeEntity("mover");
    ScriptComponent* script = Attach(entity, mover);
    ASSERT_NE(script->GetScriptObject(), nullptr);
    const InstanceId asset = AssetOf(mover);

    BoundValue value;
    ASSERT_EQ(registry->Bind(ScriptKey(asset, "speed"), TransformOf(entity), value), kBoundFloatType);
    EXPECT_EQ(value.kind, kBoundFloat);
    EXPECT_EQ(value.target, script);
    // The key of the BoundValue is a raw address inside the managed object, not inside the native
    // component, though the target is the component.
    EXPECT_EQ(reinterpret_cast<char*>(value.key), FieldAddress(script, speed)) << "addressed from the managed object";
    EXPECT_TRUE(SetBoundValue(value, 4.5f));
    EXPECT_FALSE(SetBoundValue(value, 4.5f));
    // Reads the bytes directly, so the write is confirmed without trusting GetBoundValue, which
    // might share a mistake with the setter.
    float stored;
    std::memcpy(&stored, FieldAddress(script, speed), sizeof stored);
    EXPECT_EQ(stored, 4.5f);
    EXPECT_EQ(GetBoundValue(value), 4.5f);

    BoundValue flag;
    ASSERT_EQ(registry->Bind(ScriptKey(asset, "on"), TransformOf(entity), flag), kBoundBooleanType);
    EXPECT_TRUE(SetBoundValue(flag, 1.0f));
    // The managed boolean is checked as a single byte that holds exactly 1.
    EXPECT_EQ(*FieldAddress(script, on), 1);
    EXPECT_EQ(GetBoundValue(flag), BindingConstants::kBooleanFullValue);

    // A float key never binds an object-reference field, and the reverse.
    BoundValue wrongKind;
    // Both calls name an existing public field, so only the mismatch between the kind of key and
    // the kind of field can cause the refusal.
    EXPECT_EQ(registry->Bind(ScriptKey(asset, "target"), TransformOf(entity), wrongKind), -1);
    EXPECT_EQ(registry->BindObjectReference(ScriptKey(asset, "speed", true), TransformOf(entity), wrongKind), -1);
    EXPECT_EQ(wrongKind.kind, 0);
}

TEST_F(RegisteredBindingTest, ObjectReferenceFieldsOfANativeClassBindAndStoreWrappers)
{
    ScriptClass* mover = MoverClass();
    Entity* entity = MakeEntity("mover");
    Entity* other = MakeEntity("other");
    ScriptComponent* script = Attach(entity, mover);
    const InstanceId asset = AssetOf(mover);

    BoundValue reference;
    // For references the result is the class id of the field's type, here Transform's, and not one
    // of the bound-type constants. The caller thus learns which class of object the field takes.
    ASSERT_EQ(registry->BindObjectReference(ScriptKey(asset, "target", true), TransformOf(entity), reference),
              Transform::GetClassTypeInfo()->persistentClassId);
    EXPECT_EQ(reference.kind, kBoundObjectReference);
    EXPECT_EQ(reinterpret_cast<char*>(reference.key), FieldAddress(script, target));
    EXPECT_EQ(GetBoundObjectReference(reference), 0) << "no wrapper stored yet";

    const InstanceId id = TransformOf(other).GetInstanceId();
    // The instance id goes in, but a managed wrapper for that object is what gets stored. Writing
    // the same id again is recognised as no change.
    EXPECT_TRUE(SetBoundObjectReference(reference, id));
    EXPECT_FALSE(SetBoundObjectReference(reference, id));
    ScriptObject* wrapper;
    // The field holds a pointer to the wrapper, so the pointer itself is copied out and then asked
    // for its instance id.
    std::memcpy(&wrapper, FieldAddress(script, target), sizeof wrapper);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ScriptObjectInstanceId(wrapper), id);
    EXPECT_EQ(GetBoundObjectReference(reference), id);
    // Id 0 clears the reference, which counts as a change because a wrapper was stored before.
    EXPECT_TRUE(SetBoundObjectReference(reference, 0));
    EXPECT_EQ(GetBoundObjectReference(reference), 0);

    // Script component classes and classes without a native class have no binding.
    for (const char* field : {"buddy", "plain"})
    {
        BoundValue none;
        // A fresh BoundValue per field keeps one refusal from hiding the other, and the expected
        // kind 0 shows that nothing was half bound.
        EXPECT_EQ(registry->BindObjectReference(ScriptKey(asset, field, true), TransformOf(entity), none), -1)
            << field;
        EXPECT_EQ(none.kind, 0) << field;
    }
}

TEST_F(RegisteredBindingTest, AMissingComponentOrManagedObjectBindsNothing)
{
    ScriptClass* mover = MoverClass();
    // Idle is a valid script class, but no component on the entity uses it, so the look-up fails
    // at the component and not at the asset.
    ScriptClass* idle = runtime.Class(game, "Game", "Idle", scriptBehaviour);
    Entity* entity = MakeEntity("mover");
    ScriptComponent* script = Attach(entity, mover);
    BoundValue value;
    value.kind = 5;
    EXPECT_EQ(registry->Bind(ScriptKey(AssetOf(idle), "speed"), TransformOf(entity), value), -1)
        << "no component of that script";
    EXPECT_EQ(value.kind, 0);
    EXPECT_EQ(registry->Bind(ScriptKey(0, "speed"), TransformOf(entity), value), -1) << "no script asset";

    // Takes away the managed object and leaves the component in place. Script, asset and field all
    // still match, so the missing object is the only reason for the next refusal.
    script->SetScriptObject(nullptr);
    value.kind = 5;
    EXPECT_EQ(registry->Bind(ScriptKey(AssetOf(mover), "speed"), TransformOf(entity), value), -1)
        << "the component without its managed object";
    EXPECT_EQ(value.kind, 0);
    // None of the failed binds built a table, so there is nothing left over for a later release.
    EXPECT_EQ(registry->GetScriptTableCount(), 0);
}

TEST_F(RegisteredBindingTest, ADomainReloadFreesTheScriptTablesAndTheNextBindRebuildsThem)
{
    ScriptClass* mover = MoverClass();
    Entity* entity = MakeEntity("mover");
    Entity* second = MakeEntity("second");
    ScriptComponent* script = Attach(entity, mover);
    Attach(second, mover);
    const InstanceId asset = AssetOf(mover);
    BoundValue value;
    ASSERT_EQ(registry->Bind(ScriptKey(asset, "speed"), TransformOf(entity), value), kBoundFloatType);
    // Two entities with the same script share one table, as the count of 1 shows, although each
    // has its own managed object.
    ASSERT_EQ(registry->Bind(ScriptKey(asset, "speed"), TransformOf(second), value), kBoundFloatType);
    EXPECT_EQ(registry->GetScriptTableCount(), 1) << "one table per script class";

    // The same callback list that a domain reload runs. The tables describe managed classes, so
    // they are dropped here and built again on demand.
    GetEventCallbackLists().lists[1].Invoke();
    EXPECT_EQ(registry->GetScriptTableCount(), 0);

    ASSERT_EQ(registry->Bind(ScriptKey(asset, "speed"), TransformOf(entity), value), kBoundFloatType);
    EXPECT_EQ(registry->GetScriptTableCount(), 1);
    // The rebuilt table must lead to the same field of the first entity's object as before.
    EXPECT_EQ(reinterpret_cast<char*>(value.key), FieldAddress(script, speed));
}

TEST_F(RegisteredBindingTest, ASkinnedRenderersChildShowsTheNodeOfItsMeshsRootBone)
{
    Entity* root = MakeEntity("root");
    Entity* arm = MakeEntity("arm");
    Entity* hand = MakeEntity("hand");
    Entity* body = MakeEntity("body");
    Entity* plain = MakeEntity("plain");
    // Arm, body and plain sit directly below the root, and hand sits below arm. This gives hand
    // the path "arm/hand", which the mesh refers to next.
    TransformOf(arm).SetParent(&TransformOf(root));
    TransformOf(hand).SetParent(&TransformOf(arm));
    TransformOf(body).SetParent(&TransformOf(root));
    TransformOf(plain).SetParent(&TransformOf(root));

    // The skinned body is not a rig node: only its mesh's root bone exposes it.
    Mesh* mesh = Make<Mesh>();
    // The root bone is named by the hash of its path from the root, so the text has to match the
    // hierarchy and the rig exactly.
    mesh->SetRootBoneNameHash(CRC32OfString("arm/hand"));
    auto* skinned = Make<SkinnedRenderer>();
    body->AddComponent(skinned);
    skinned->SetMesh(mesh);
    // A root bone the skeleton lacks exposes nothing.
    Mesh* stray = Make<Mesh>();
    // No node answers to this name, so plain must be missing from the result although it has a
    // skinned renderer and a mesh like body.
    stray->SetRootBoneNameHash(CRC32OfString("tail"));
    auto* straySkinned = Make<SkinnedRenderer>();
    plain->AddComponent(straySkinned);
    straySkinned->SetMesh(stray);

    CountingBlobAllocator allocator;
    RigDescription* rig = MakeArmRig(allocator);

    SkeletonTransformBinding* exposed = CreateExposedTransformBinding(TransformOf(root), *rig, allocator);
    ASSERT_NE(exposed, nullptr);
    // Only arm and body appear. Checked fatally, because the lines below index both entries.
    ASSERT_EQ(exposed->exposedCount, 2u);
    EXPECT_EQ(exposed->exposed[0].transform, &TransformOf(arm));
    EXPECT_EQ(exposed->exposed[0].node, 1);
    EXPECT_EQ(exposed->exposed[1].transform, &TransformOf(body));
    // The body has no entry of its own in the rig's ids, so the index is -1; its node comes from
    // the mesh's root bone instead, the one at "arm/hand".
    EXPECT_EQ(exposed->exposed[1].idIndex, -1);
    EXPECT_EQ(exposed->exposed[1].node, 2) << "the node of the root bone";
    // Must go back through the allocator that created it.
    DestroySkeletonTransformBinding(exposed, allocator);
}
