#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/Heightmap.h"
#include "terrain/TreePrototypeData.h"

#include <vector>

class TerrainAsset;
class ScriptObject;

// One placed tree; 36 bytes stored (the scratch distance is not).
struct PlacedTree
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    float widthScale = 0.0f;
    float heightScale = 0.0f;
    float rotation = 0.0f;
    PackedColor color;
    PackedColor secondaryColor;
    int32_t prototypeIndex = 0;
    float scratchDistance = 0.0f;
};

struct TreeKind
{
    InstanceId prefab = 0;
    float bendFactor = 1.0f;
};

constexpr uint32_t kStoredPlacedTreeBytes = 36;

// The trees of a terrain: the placed instances and the kinds they name.
class TerrainTreeData
{
public:
    explicit TerrainTreeData(TerrainAsset* owner) : m_Owner(owner) {}
    ~TerrainTreeData();
    TerrainTreeData(const TerrainTreeData&) = delete;
    TerrainTreeData& operator=(const TerrainTreeData&) = delete;

    // False (logged with the index) for an index outside the prototypes.
    bool AddInstance(const PlacedTree& instance);
    // Instances within radius of the normalised (x, z) centre, of one prototype
    // or of all (-1); the count removed.
    int32_t RemoveInstancesInRadius(float centerX, float centerZ, float radius, int32_t prototype);
    // Puts every tree on the heights again.
    void SnapInstancesToHeightmap();
    // No validation: callers keep position and prototype; an index outside the list does nothing.
    void SetInstance(int32_t index, const PlacedTree& instance);
    // Clamps positions and drops instances of missing kinds.
    void ValidateInstances();
    void ValidateAndNotify();
    void SetPrototypes(const DynamicArray<TreeKind>& kinds);
    bool HasIgnoredPrefabScale() const;
    // A script entry kept for an operation that no longer exists.
    void LogUnsupportedOperation() const;

    // Prepares the per-kind runtime data; the users are told with flag 8.
    void RefreshPrototypeData();
    // The objects the runtime data created.
    void DestroyPrototypeObjects();
    const std::vector<TreePrototypeData>& GetPrototypeData() const { return m_PrototypeData; }
    bool HasDrawablePrototypes() const;
    TerrainAsset* GetOwner() const { return m_Owner; }

    DynamicArray<TreeKind> prototypes{kTerrainMemoryCategory};
    DynamicArray<PlacedTree> instances{kTerrainMemoryCategory};
    uint8_t ignorePrefabScale = 0;
    // Set while a tree renderer's pass writes and reads the instances' scratch
    // distances: the renderers of every camera share them, one pass at a time.
    uint8_t scratchPassActive = 0;

    // The two stored lists, nested in the detail record's field list.
    template <class Pass> void TransferLists(Pass& pass);

private:
    float HeightAt(float x, float z) const;

    TerrainAsset* m_Owner;
    std::vector<TreePrototypeData> m_PrototypeData;
};

// The script form of a tree kind: the prefab's managed object (null when it
// does not resolve) and the bend factor.
struct ScriptTreeKind
{
    ScriptObject* prefab = nullptr;
    float bendFactor = 1.0f;
};
ScriptTreeKind TreeKindToScript(const TreeKind& kind);
TreeKind TreeKindFromScript(const ScriptTreeKind& value);

template <class Pass> void TransferPlacedTree(Pass& pass, PlacedTree& tree)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "TreeInstance", &tree, 0))
        return;
    TransferVector3(pass, tree.position, "position");
    TransferField(pass, tree.widthScale, "widthScale");
    TransferField(pass, tree.heightScale, "heightScale");
    TransferField(pass, tree.rotation, "rotation");
    TransferPackedColor(pass, tree.color, "color");
    TransferPackedColor(pass, tree.secondaryColor, "lightmapColor");
    TransferField(pass, tree.prototypeIndex, "index");
    pass.EndComposite();
}

template <class Pass> void TransferTreeKind(Pass& pass, TreeKind& kind)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "TreePrototype", &kind, 0))
        return;
    TransferObjectRef(pass, kind.prefab, "prefab", "PPtr<Entity>");
    TransferField(pass, kind.bendFactor, "bendFactor");
    pass.EndComposite();
}

template <class Pass> void TerrainTreeData::TransferLists(Pass& pass)
{
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferArray(pass, instances, "m_TreeInstances", kStoredPlacedTreeBytes, 0,
                      [](Pass& p, PlacedTree& tree) { TransferPlacedTree(p, tree); });
    TransferArray(pass, prototypes, "m_TreePrototypes", kStoredObjectRefBytes + 4, 0,
                  [](Pass& p, TreeKind& kind) { TransferTreeKind(p, kind); });
}
