// A C# script creates an entity of each primitive kind on Mono: each is named
// after its kind and shows the built-in mesh of that name from the built-in
// resources file the build's writer makes. Mono starts once per process, so
// ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/EntityBindings.h"
#include "bindings/ObjectBindings.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "resources/BuiltinResources.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

// A built-in resources file is written to the temporary folder and mapped to the name the engine
// looks up, and the built-in table is built from it before the script runs. The script then
// creates the primitives, and the native side finds each entity by name and checks its mesh and
// material. Setup runs from object store to path to table; teardown releases the materials, the
// table and then the store, before the world itself goes.
constexpr const char* kPrimitiveTestAssemblyName = "BindingTests.dll";

class PrimitiveMonoWorld : public MonoScriptWorld
{
public:
    explicit PrimitiveMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        RegisterScriptBindingTable(kObjectBindings);
        RegisterScriptBindingTable(kEntityBindings);
        LoadScripts(kPrimitiveTestAssemblyName);
    }
    // Remaining entities are destroyed before the type cleanup hooks run.
    ~PrimitiveMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(PrimitivesOnMono, ScriptsCreateEachPrimitiveWithItsNameAndBuiltinMesh)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kPrimitiveTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<PrimitiveMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        CreateObjectStore();
        const std::string path = (temp.Path() / "builtin resources").string();
        std::string error;
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, error)) << error;
        // Must come after the store is created, as the store holds the mapping, and before the
        // table is built, so that the built-in name leads to the file just written.
        GetObjectStore()->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
        BuildBuiltinResources();
        ScriptClass* scenario = world->ScriptsClass("PrimitiveScenario");
        ASSERT_NE(scenario, nullptr);
        {
            // Any message logged during the script call fails the test, even when the returned
            // text is right. The scope limits the capture to that call.
            LogCapture log;
            // Six kinds are created, numbered 0 to 5, so kind 6 is the first value past the end
            // and must be refused.
            EXPECT_EQ(CallForText(scenario, "Create", std::vector<ScriptObject*>{}),
                      "Sphere with its transform;Capsule with its transform;Cylinder with its transform;"
                      "Cube with its transform;Plane with its transform;Quad with its transform;kind 6 refused");
            for (const LogCapture::Record& r : LogCapture::Records())
                ADD_FAILURE() << r.message;
        }
        for (const char* name : {"Sphere", "Capsule", "Cylinder", "Cube", "Plane", "Quad"})
        {
            SCOPED_TRACE(name);
            Entity* entity = FindEntityByPath(name);
            ASSERT_NE(entity, nullptr);
            auto* holder = entity->GetComponent<MeshHolder>();
            ASSERT_NE(holder, nullptr);
            // The holder keeps a reference, not a pointer. The cast gives null both when nothing
            // resolves and when the object is not a mesh.
            const auto* mesh = dynamic_cast<Mesh*>(ObjectRef::Get(holder->GetMeshRef()));
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(std::string(mesh->GetName()), name);
            EXPECT_GT(mesh->GetVertexCount(), 0u);
            auto* renderer = entity->GetComponent<RigidMeshRenderer>();
            ASSERT_NE(renderer, nullptr);
            // Exactly one material is required before slot 0 is read; it must be the shared
            // default, compared by instance id.
            ASSERT_EQ(renderer->GetMaterialCount(), 1);
            EXPECT_EQ(renderer->GetMaterialRef(0), GetDefaultMaterial()->GetInstanceId());
            // Each entity goes while the built-in mesh and material it refers to still exist.
            DestroyEntityWithComponents(entity);
        }
        ClearBuiltinMaterials();
        DestroyBuiltinResourceTable();
        DestroyObjectStore();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
