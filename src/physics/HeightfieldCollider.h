#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "physics/Collider.h"
#include "object/serialize/TransferEntries.h"
#include "terrain/Heightmap.h"

#include <cstdint>

class TerrainAsset;
struct PlacedTree;

constexpr int32_t kHeightfieldColliderClassId = 154;
constexpr const char* kHeightfieldColliderTypeName = "HeightfieldCollider";
constexpr const char* kHeightfieldTerrainDataField = "m_TerrainData";
constexpr const char* kHeightfieldTreeCollidersField = "m_EnableTreeColliders";
// The name older files stored the tree-collider flag under.
constexpr const char* kHeightfieldTreeCollidersFormerField = "m_CreateTreeColliders";

// The numerator of the inverse size: the texture coordinate of a point is its
// offset from the terrain's corner times the inverse size.
constexpr float kHeightfieldInverseSizeUnit = 1.0f;
// A tree grid holds about 1 / density trees per cell.
constexpr double kTreeCellDensity = 1.0 / 50.0;
// Simulation shape, scene-query shape and visualisation.
constexpr uint32_t kTreeShapeFlags = kPhysicsShapeSimulation | kPhysicsShapeQuery | kPhysicsShapeVisualization;
constexpr uint32_t kColliderWarningMode = 0x200;

// Source lines of the collider's log records.
constexpr int kHeightfieldTriggerLine = 710;
constexpr int kHeightfieldUnsupportedTreeColliderLine = 720;
constexpr int kHeightfieldTreeActorLine = 730;
constexpr int kHeightfieldTreeShapeLine = 740;

// The terrain-changed flags value that says the data are about to go.
constexpr int32_t kTerrainDataAboutToGo = 0x100;

// One primitive of a tree prefab, as the tree actors copy it for every tree.
struct TreeShapeEntry
{
    const TypeInfo* type = nullptr;
    Collider* collider = nullptr;
    // From the collider's space to the prefab root's.
    Matrix4x4 matrix;
    uint32_t layer = 0;
};

// The collider that makes a terrain solid: one height-field shape over the
// physics height field of the terrain data's heightmap, at the entity's
// position (the entity's rotation and scale play no part), and while the world
// runs one static actor per cell of a square grid over the terrain holding
// scaled copies of the trees' box, sphere and capsule colliders.
class HeightfieldCollider : public Collider
{
    GANNET_CLASS(HeightfieldCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    HeightfieldCollider(MemoryCategory category, int32_t creationMode);
    ~HeightfieldCollider() override;

    // Registers the flag's former name and the terrain-changed handler.
    static void InitType();

    template <class Pass> void Transfer(Pass& pass);

    void AboutToDestroy() override;
    // Releases first; then makes the shape when the data resolve, the entity is
    // active, the collider enabled and the data have a physics height field.
    void CreateShape(PhysicsBody* excludedBody) override;
    void DestroyShape() override;
    void OnTransformChanged(uint32_t flags) override;
    void UpdateStaticPose() override;
    // A terrain is never a trigger: a request for one is refused with a warning.
    void SetIsTrigger(bool value) override;
    bool IsTrigger() const override { return false; }

    void SetTerrainData(InstanceId id);
    InstanceId GetTerrainDataId() const { return terrainData; }
    // Null when unset or gone.
    TerrainAsset* GetTerrainData() const;
    bool GetCreateTreeColliders() const { return createTreeColliders; }
    void SetCreateTreeColliders(bool value) { createTreeColliders = value; }
    const Vector3& GetInverseSize() const { return inverseSize; }
    const DynamicArray<PhysicsActor*>& GetTreeActors() const { return treeActors; }
    bool IsLinkedToHeightmap() const { return heightmapLink.next != nullptr; }

    void OnTerrainChanged(int32_t flags);
    // The heightfield's actor and every tree actor to the identity rotation at
    // the entity's world position.
    void UpdateActorPoses();

private:
    void BuildTreeColliders(TerrainAsset& data);
    void ReleaseTreeActors();
    void UnlinkFromHeightmap();
    bool AddPrototypeShapes(PhysicsActor& actor, const DynamicArray<TreeShapeEntry>& entries, const PlacedTree& tree,
                            const Vector3& position, PhysicsMaterial& treeMaterial);
    Vector3 WorldPosition() const;

    InstanceId terrainData = 0;
    bool createTreeColliders = true;
    HeightFieldUserNode heightmapLink;
    DynamicArray<PhysicsActor*> treeActors;
    Vector3 inverseSize{kHeightfieldInverseSizeUnit, kHeightfieldInverseSizeUnit, kHeightfieldInverseSizeUnit};
};

template <class Pass> void HeightfieldCollider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        TransferObjectRef(pass, terrainData, kHeightfieldTerrainDataField, "PPtr<TerrainAsset>");
    else
    {
        AlignBeforeOwnFields(pass);
        TransferObjectRef(pass, terrainData, kHeightfieldTerrainDataField, "PPtr<TerrainAsset>");
        TransferField(pass, createTreeColliders, kHeightfieldTreeCollidersField);
    }
}

// Every prefab collider of the kind's prefab that the trees copy (enabled, on
// an entity active by its flags, of exactly the box, capsule or sphere class).
// Other collider classes are logged with the prefab and left out.
void CollectPrototypeShapes(InstanceId prefab, DynamicArray<TreeShapeEntry>& out);
// The cell of a tree at normalised (x, z) in a grid of side s, clamped to the grid.
uint32_t TreeCellIndex(uint32_t side, float x, float z);
