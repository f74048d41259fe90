#pragma once

// A terrain asset of mesh trees for the tree benchmarks: one prefab (a mesh
// holder with a mesh 4 wide and 8 high, a rigid mesh renderer of one plain
// material) and the given number of trees at seeded random places, scaled 0.8
// to 1.2. The object system and the terrain classes must be registered
// (EnsureTerrainCameraBenchWorld registers them once, with what a camera's
// terrain pass needs).

#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "math/Random.h"
#include "object/Entity.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/view/CameraManager.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"

// Every class registered with the terrain module's, the camera manager and the
// transient mesh pool: once per benchmark program, whichever benchmark asks first.
inline void EnsureTerrainCameraBenchWorld()
{
    if (FindTypeById(kTerrainAssetClassId))
        return;
    InitObjectSystem();
    RegisterAllTypes();
    RegisterModule_Terrain();
    GetTypeRegistry()->BuildIdTables();
    CreateCameraManager();
    CreateTransientMeshPool();
}

// An entity with a transform and a reset camera, for a benchmark to move.
inline Camera* MakeBenchViewer(Entity*& viewer)
{
    const char* const further[] = {"Camera", nullptr};
    viewer = CreateEntityWithComponentsEx("Viewer", true, 0, "Transform", further);
    Camera* camera = viewer->GetComponent<Camera>();
    camera->Reset();
    return camera;
}

template <class T> T* MakeForestObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

inline TerrainAsset* MakeForestAsset(int32_t count, float size, uint32_t seed, bool white = false)
{
    auto* asset = MakeForestObject<TerrainAsset>();
    asset->GetHeightmap().SetResolution(33);
    asset->GetHeightmap().SetSize(Vector3(size, 100, size));
    Entity* prefab = MakeForestObject<Entity>();
    prefab->AddComponent(MakeForestObject<Transform>());
    Mesh* mesh = MakeForestObject<Mesh>();
    mesh->SetBoundsNoNotify(AABB(Vector3(0, 4, 0), Vector3(2, 4, 2)));
    auto* holder = MakeForestObject<MeshHolder>();
    prefab->AddComponent(holder);
    holder->SetMesh(mesh);
    auto* renderer = MakeForestObject<RigidMeshRenderer>();
    prefab->AddComponent(renderer);
    Material* material = MakeForestObject<Material>();
    material->Reset();
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
    TerrainTreeData& trees = asset->GetTreeData();
    trees.prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
    trees.RefreshPrototypeData();
    RandomState random;
    random.Seed(seed);
    for (int32_t i = 0; i < count; ++i)
    {
        PlacedTree tree;
        tree.position = Vector3(random.NextFloat01(), 0.0f, random.NextFloat01());
        tree.widthScale = tree.heightScale = 0.8f + 0.4f * random.NextFloat01();
        if (white)
            tree.color = tree.secondaryColor = PackedColor(255, 255, 255, 255);
        trees.instances.PushBack(tree);
    }
    return asset;
}
