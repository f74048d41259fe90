/*
 * Gives terrain tree tests a fresh object system, a terrain asset with one listening entity, and
 * builders for shaders, materials, meshes and prefabs held in memory. The builders feed one
 * another: a shader goes into a material, the material and a mesh into a prefab, and the prefab's
 * instance id into a prototype of the asset. Changes of the asset reach a list of strings through
 * callbacks that set-up installs and tear-down removes. Tests that draw with grab passes also have
 * to bracket their work with the begin and end calls for grab textures.
 */
#pragma once

// Terrain data with trees, and prefabs made in memory for them: mesh prefabs
// (a mesh holder, a rigid mesh renderer with materials over a tree shader
// that names a billboard variant) and level-of-detail prefabs.
#include "../gfx/shaders/RuntimeShaderFixture.h"
#include "support/LogCapture.h"

#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainTreeData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Stands in for the terrain component: notes the flags and instance changes it hears.
class TreeTestTerrain : public Component
{
    // The class has no behaviour of its own: the callbacks installed in SetUp do the noting, and
    // its type info tells the asset's code which component to look for.
    GANNET_CLASS(TreeTestTerrain, Component)
public:
    using Component::Component;
};

class TreeTest : public ::testing::Test
{
protected:
    // One list for the whole process, reachable from the captureless callbacks, which have no
    // fixture to refer to. It outlives a test, so SetUp clears it.
    static std::vector<std::string>& Heard()
    {
        static std::vector<std::string> heard;
        return heard;
    }
    void SetUp() override
    {
        // Shutting down first gives a clean start even when an earlier test left the object system
        // running.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // Registered only if the id is still unknown, so a type that RegisterAllTypes has already
        // brought in is not registered twice.
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        if (!FindTypeById(9321))
            RegisterClass<TreeTestTerrain>({9321, "TreeTestTerrain"});
        // Comes after the last registration, so that the id tables include the types added just
        // above.
        GetTypeRegistry()->BuildIdTables();
        // Names and the shader module are not torn down below, so later tests may find them in
        // place and must not create them again.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        // Grab passes, which the test shaders draw with, run once the device has these.
        m_SavedNonPowerOfTwo = GetGraphicsCaps().nonPowerOfTwoRenderTextures;
        m_SavedPath3 = GetGraphicsCaps().renderingPath3Allowed;
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        GetGraphicsCaps().renderingPath3Allowed = false;
        TerrainComponentCalls& calls = GetTerrainComponentCalls();
        calls.terrainType = TreeTestTerrain::GetClassTypeInfo();
        calls.onTerrainDataChanged = [](Component&, int32_t flags)
        { Heard().push_back("flags " + std::to_string(flags)); };
        calls.onTreeInstanceChanged = [](Component&, int32_t index)
        { Heard().push_back("tree " + std::to_string(index)); };
        Heard().clear();
        asset = Make<TerrainAsset>();
        asset->GetHeightmap().SetResolution(33);
        Entity* user = Make<Entity>();
        user->AddComponent(Make<TreeTestTerrain>());
        asset->AddUser(user);
    }
    void TearDown() override
    {
        // Back to empty calls, so that code run after this test no longer reaches its callbacks.
        GetTerrainComponentCalls() = TerrainComponentCalls();
        ShutdownObjectSystem();
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = m_SavedNonPowerOfTwo;
        GetGraphicsCaps().renderingPath3Allowed = m_SavedPath3;
    }
    decltype(GraphicsCaps::nonPowerOfTwoRenderTextures) m_SavedNonPowerOfTwo{};
    decltype(GraphicsCaps::renderingPath3Allowed) m_SavedPath3{};
    // The cast holds because the object is created from T's own type info, so T has to be a
    // registered class. The pointer is not owning: the object system's shutdown ends what a test
    // leaves behind.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    TerrainTreeData& Trees() { return asset->GetTreeData(); }

    // x and z are fractions of the terrain's size, not world units. The height comes last because
    // most callers leave it at 0.
    static PlacedTree Tree(float x, float z, int32_t prototype, float y = 0.0f)
    {
        PlacedTree tree;
        tree.position = Vector3(x, y, z);
        tree.widthScale = tree.heightScale = 1.0f;
        tree.prototypeIndex = prototype;
        return tree;
    }
    // Emptying the list first leaves exactly count default entries. The derived prototype data is
    // not refreshed here.
    void SetKinds(int32_t count)
    {
        Trees().prototypes.ResizeInitialized(0);
        for (int32_t i = 0; i < count; ++i)
            Trees().prototypes.PushBack(TreeKind{});
    }

    // ---- prefabs ----
    // A tree shader with the colour and cutoff properties as asked, one pass,
    // and a billboard variant under the dependency name when asked.
    Shader* TreeShader(bool withColor, bool withCutoff, bool withBillboard)
    {
        StoredShader billboardForm = StoredForm("Tree/Billboard", {StoredSub({GrabPass("B")})});
        billboardForm.properties.push_back(DeclaredTreeProperty(kTreeColorPropertyName, 0, 1, 1, 1, 1));
        billboardForm.properties.push_back(DeclaredTreeProperty(kTreeCutoffFactorPropertyName, 2, 1));
        // Built before the mesh form, because Build stores the instance id of each dependency.
        Shader* billboard = withBillboard ? Build(billboardForm) : nullptr;
        StoredShader form = StoredForm("Tree/Mesh", {StoredSub({GrabPass("M")})});
        if (withColor)
            form.properties.push_back(DeclaredTreeProperty(kTreeColorPropertyName, 0, 0.25f, 0.5f, 0.75f, 1));
        if (withCutoff)
            form.properties.push_back(DeclaredTreeProperty(kTreeCutoffPropertyName, 2, 0.25f));
        if (billboard)
            form.dependencies.push_back({String(kTreeBillboardDependencyName), String("Tree/Billboard")});
        // Without a billboard the list stays empty: a null entry would be dereferenced in Build.
        return billboard ? Build(form, {billboard}) : Build(form);
    }
    // Kind 0 is used here with four values for a colour and kind 2 with one for a cutoff. The
    // texture default is filled in for every kind.
    static StoredProperty DeclaredTreeProperty(const char* name, int32_t kind, float x, float y = 0,
                                               float z = 0, float w = 0)
    {
        StoredProperty property;
        property.name = name;
        property.description = name;
        property.kind = kind;
        property.defaultValue[0] = x;
        property.defaultValue[1] = y;
        property.defaultValue[2] = z;
        property.defaultValue[3] = w;
        property.textureDefault.name = "white";
        property.textureDefault.dimension = 2;
        return property;
    }
    static Shader* Build(const StoredShader& stored, std::initializer_list<Shader*> dependencies = {})
    {
        Shader* shader = MakeShader();
        *shader->GetParsedForm() = stored;
        // The dependency list counts as authoritative only when there is something in it. This and
        // the ids have to be in place before EnsureBuilt.
        shader->SetDependenciesAuthoritative(dependencies.size() != 0);
        for (Shader* dependency : dependencies)
            shader->GetDependencies().push_back(dependency->GetInstanceId());
        shader->EnsureBuilt();
        return shader;
    }
    Material* MakeMaterial(Shader* shader)
    {
        Material* material = Make<Material>();
        material->Reset();
        material->SetShaderReference(shader);
        return material;
    }
    Mesh* MakeMesh(const Vector3& centre, const Vector3& extents)
    {
        Mesh* mesh = Make<Mesh>();
        // The mesh has no vertices, so its bounds are given by hand.
        mesh->SetBoundsNoNotify(AABB(centre, extents));
        return mesh;
    }
    Entity* MakePrefab(const char* name)
    {
        Entity* prefab = Make<Entity>();
        prefab->SetName(name);
        prefab->AddComponent(Make<Transform>());
        return prefab;
    }
    RigidMeshRenderer* AddRenderer(Entity* prefab, std::initializer_list<InstanceId> materials)
    {
        auto* renderer = Make<RigidMeshRenderer>();
        prefab->AddComponent(renderer);
        // The slots have to exist before they are filled. The order of the list gives the slot
        // numbers.
        renderer->SetMaterialCount(int32_t(materials.size()));
        int32_t slot = 0;
        for (InstanceId id : materials)
            renderer->SetMaterialNoNotify(id, slot++);
        return renderer;
    }
    // A mesh prefab over the mesh with one material of the shader.
    Entity* MeshPrefab(const char* name, Mesh* mesh, Material* material)
    {
        Entity* prefab = MakePrefab(name);
        auto* holder = Make<MeshHolder>();
        prefab->AddComponent(holder);
        holder->SetMesh(mesh);
        // A null material still makes one slot, holding id 0, which differs from a renderer
        // without slots.
        AddRenderer(prefab, {material ? material->GetInstanceId() : 0});
        return prefab;
    }

    // The test shaders' grab passes take their textures from the render
    // texture pool: each test has a pool of its own, emptied while its
    // textures still live, and no grab texture of an earlier test.
    static void BeginGrabTextures()
    {
        ResetGrabTextures();
        if (!GetRenderTexturePool())
            CreateRenderTexturePool();
    }
    static void EndGrabTextures()
    {
        // Textures go back before the pool is emptied and deleted, and the final reset forgets
        // them. Without a pool the middle step is skipped.
        ReleaseGrabTextures();
        if (RenderTexturePool* pool = GetRenderTexturePool())
        {
            pool->DestroyAll();
            DeleteRenderTexturePool();
        }
        ResetGrabTextures();
    }

    TerrainAsset* asset = nullptr;
};
