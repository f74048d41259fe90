#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Material;

// What a tree prototype's prefab turned out to be.
enum TreePrototypeKind : int32_t
{
    kTreePrototypeNone = 0,
    kTreePrototypeMesh = 1,
    kTreePrototypeLevelOfDetail = 2,
};

constexpr MemoryCategory kTreePrototypeArrayCategory = MemoryCategory(68);
// Materials the prepared data make for themselves: hidden, not saved, owned here.
constexpr uint32_t kTreeOwnedObjectVisibility = 61;
// The dependency under which a tree shader names its billboard variant.
inline constexpr const char* kTreeBillboardDependencyName = "BillboardShader";
// The properties a billboard copy receives.
inline constexpr const char* kTreeColorPropertyName = "_Color";
inline constexpr const char* kTreeCutoffPropertyName = "_Cutoff";
inline constexpr const char* kTreeCutoffFactorPropertyName = "_CutoffFactor";
inline constexpr const char* kTreeBillboardMatrixPropertyName = "_TreeBillboardMatrix";

// The prepared form of one prototype, rebuilt by every prototype refresh.
struct TreePrototypeData
{
    InstanceId prefab = 0;
    int32_t kind = kTreePrototypeNone;
    InstanceId lodComponent = 0;
    InstanceId lastLevelRenderer = 0;
    InstanceId mesh = 0;
    Vector3 boundsCenter{0.0f, 0.0f, 0.0f};
    Vector3 boundsExtents{0.0f, 0.0f, 0.0f};
    Vector3 prefabScale{1.0f, 1.0f, 1.0f};
    DynamicArray<float> cutoffFactors{kTreePrototypeArrayCategory};
    // Owned copies (destroyed by TerrainTreeData::DestroyPrototypeObjects); a
    // copy of an entry shares them.
    DynamicArray<Material*> materialCopies{kTreePrototypeArrayCategory};
    DynamicArray<Vector4> materialColors{kTreePrototypeArrayCategory};
    DynamicArray<Material*> billboardMaterials{kTreePrototypeArrayCategory};
    float treeHeight = 1.0f;
    float treeTop = 1.0f;
    float treeWidth = 1.0f;
    float aspect = 1.0f;
    float bendFactor = 0.0f;
    // Ids of every material copy made: a copy that something else destroyed
    // first (the object system's shutdown walks objects in its own order) is
    // not destroyed a second time through a stale pointer.
    DynamicArray<InstanceId> ownedMaterialIds{kTreePrototypeArrayCategory};

    void Prepare(InstanceId prefabId, float bend, bool ignoreScale);
    // False when the material's shader has no billboard variant (both copies kept).
    bool PrepareMaterial(int32_t slot, Material& material);
    // Destroys every material copy and empties the slots.
    void DestroyObjects();
};

class SceneObject;
// True when every reference of the list is set and resolves; warns naming the prefab otherwise.
bool ValidateRendererMaterials(const DynamicArray<InstanceId>& materials, const SceneObject& prefab);
