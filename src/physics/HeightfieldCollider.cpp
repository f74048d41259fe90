/*
 * Turns a terrain's heightmap into a collision shape and, in a running world, its trees into
 * static actors. CreateShape is the hub: a new terrain id and the heightmap's refresh callback
 * both lead to it, and it tears down the old state before it builds. While a shape exists,
 * heightmapLink sits in the heightmap's user list; the terrain-changed message can drop both. The
 * tree path runs from BuildTreeColliders, through CollectPrototypeShapes for the prefabs and
 * TreeCellIndex for the grid, to AddPrototypeShapes, which copies settings from the terrain's
 * shape and so needs that shape first.
 */
#include "physics/HeightfieldCollider.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "resources/objects/EntityServices.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"

#include <cmath>
#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(HeightfieldCollider)

namespace
{

// A capsule's half height is its reported height times this.
constexpr float kCapsuleHalfFactor = 0.5f;

void HandleTerrainChanged(SceneObject* component, int32_t, MessageData* data)
{
    static_cast<HeightfieldCollider*>(component)->OnTerrainChanged(data ? int32_t(uint32_t(data->value)) : 0);
}

void RefreshFromHeightmap(void* collider, int32_t)
{
    // CreateShape tears down first, so this call takes heightmapLink out of the user list and, if
    // a shape is made again, adds it back: the list changes during the callback.
    static_cast<HeightfieldCollider*>(collider)->CreateShape(nullptr);
}

// Active by the flags of the entity and every ancestor: prefab entities are
// never active in the cached sense.
bool ActiveByFlags(const Entity& entity)
{
    const Entity* at = &entity;
    for (int32_t depth = 0; at && depth < kMaxHierarchyDepth; ++depth)
    {
        if (!at->GetActiveSelf())
            return false;
        const Transform* transform = static_cast<const Transform*>(at->GetTransform());
        const Transform* parent = transform ? transform->GetParent() : nullptr;
        at = parent ? parent->GetEntity() : nullptr;
    }
    // Null means the walk ran out of parents with every flag set. A chain still unfinished after
    // kMaxHierarchyDepth steps counts as inactive, which also ends the walk on a looped hierarchy.
    return at == nullptr;
}

} // namespace

HeightfieldCollider::HeightfieldCollider(MemoryCategory category, int32_t creationMode)
    : Collider(category, creationMode), treeActors(category)
{
    heightmapLink.collider = this;
    heightmapLink.refreshShape = &RefreshFromHeightmap;
}

HeightfieldCollider::~HeightfieldCollider()
{
    // The actors went with the shape; the array's storage goes with the object.
    treeActors.Free();
}

void HeightfieldCollider::InitType()
{
    RegisterFormerFieldName(kHeightfieldColliderTypeName, kHeightfieldTreeCollidersFormerField,
                            kHeightfieldTreeCollidersField);
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTerrainChangedMessage, &HandleTerrainChanged, nullptr);
}

TerrainAsset* HeightfieldCollider::GetTerrainData() const
{
    SceneObject* object = ObjectRef::Get(terrainData);
    return object && object->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()) ? static_cast<TerrainAsset*>(object)
                                                                              : nullptr;
}

void HeightfieldCollider::SetTerrainData(InstanceId id)
{
    if (id == terrainData)
        return;
    terrainData = id;
    CreateShape(nullptr);
}

Vector3 HeightfieldCollider::WorldPosition() const
{
    const Transform* transform = GetTransformComponent();
    return transform ? transform->GetWorldPosition() : Vector3::Zero;
}

// ---- shape ---------------------------------------------------------------------------------------------

void HeightfieldCollider::CreateShape(PhysicsBody* excludedBody)
{
    DestroyShape();
    // A terrain is always solid: a trigger flag read from a file is dropped.
    isTrigger = false;
    TerrainAsset* data = GetTerrainData();
    Entity* entity = GetEntity();
    TerrainModuleInterface* terrain = GetTerrainModule();
    if (!data || !entity || !entity->IsEffectivelyActive() || !enabled || !terrain)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    auto* field = static_cast<PhysicsHeightField*>(
        static_cast<PhysicsLayerObject*>(terrain->GetPhysicsHeightField(&heightmap)));
    if (!field)
        return;

    Vector3 size(0.0f, 0.0f, 0.0f);
    terrain->GetHeightmapSize(size, &heightmap);
    // For a terrain 500 units wide in x, inverseSize.x is 1 / 500 = 0.002, so a point 250 units
    // from the corner gets the coordinate 0.5. An earlier return keeps the previous value.
    inverseSize = Vector3(kHeightfieldInverseSizeUnit / size.x, kHeightfieldInverseSizeUnit / size.y,
                          kHeightfieldInverseSizeUnit / size.z);

    ColliderGeometry geometry;
    geometry.type = PhysicsGeometryType::HeightField;
    geometry.heightField = field;
    const Vector3& scale = heightmap.GetScale();
    // Dividing by kHeightNormalisation spreads the vertical scale over the sample range, so a
    // sample equal to that constant stands at height scale.y. Rows follow x and columns follow z.
    geometry.heightFieldScales.heightScale = scale.y / float(kHeightNormalisation);
    geometry.heightFieldScales.rowScale = scale.x;
    geometry.heightFieldScales.columnScale = scale.z;
    AttachShape(geometry, excludedBody);
    if (!shape)
        return;
    heightmap.AddHeightFieldUser(heightmapLink);
    if (createTreeColliders && IsWorldRunning())
        BuildTreeColliders(*data);
}

void HeightfieldCollider::UnlinkFromHeightmap()
{
    // Through the node alone: a heightmap that went first unlinked every user.
    if (heightmapLink.next)
    {
        // The list is doubly linked, and a null next marks an unlinked node. Clearing both
        // pointers makes a second call do nothing, which matters because AboutToDestroy and
        // DestroyShape both come here.
        heightmapLink.previous->next = heightmapLink.next;
        heightmapLink.next->previous = heightmapLink.previous;
        heightmapLink.previous = heightmapLink.next = nullptr;
    }
}

void HeightfieldCollider::DestroyShape()
{
    Super::DestroyShape();
    ReleaseTreeActors();
    UnlinkFromHeightmap();
}

void HeightfieldCollider::ReleaseTreeActors()
{
    // Cells that got no tree hold null. Freeing the array after the releases means a second call
    // finds nothing to release again.
    for (PhysicsActor* actor : treeActors)
        if (actor)
            actor->Release();
    treeActors.Free();
}

void HeightfieldCollider::AboutToDestroy()
{
    UnlinkFromHeightmap();
    Super::AboutToDestroy();
}

void HeightfieldCollider::SetIsTrigger(bool value)
{
    if (value)
        LogMessage("A heightfield collider cannot be a trigger; it stays solid.", 0, __FILE__, kHeightfieldTriggerLine,
                   kColliderWarningMode, this, GetInstanceId());
}

void HeightfieldCollider::OnTerrainChanged(int32_t flags)
{
    if (flags == kTerrainDataAboutToGo)
        DestroyShape();
}

void HeightfieldCollider::OnTransformChanged(uint32_t flags)
{
    Super::OnTransformChanged(flags);
    if (shape)
        UpdateActorPoses();
}

void HeightfieldCollider::UpdateStaticPose()
{
    UpdateActorPoses();
}

void HeightfieldCollider::UpdateActorPoses()
{
    if (!shape)
        return;
    // Tree shapes are placed relative to their actor, so moving the actors to the terrain's
    // position carries the trees along without touching a shape.
    const PhysicsPose pose{Quaternion::Identity(), WorldPosition()};
    if (PhysicsActor* actor = shape->GetActor())
        actor->SetGlobalPose(pose, true);
    for (PhysicsActor* actor : treeActors)
        if (actor)
            actor->SetGlobalPose(pose, true);
}

// ---- trees ---------------------------------------------------------------------------------------------

uint32_t TreeCellIndex(uint32_t side, float x, float z)
{
    // The row comes from z, the column from x. With side 4, x = 0.6 and z = 0.3 give 4 *
    // trunc(1.2) + trunc(2.4) = 4 + 2 = 6. At x = z = 1 the sum is 16 + 4 = 20, clamped to the
    // last cell, 15.
    const double s = double(side);
    const double index = s * std::trunc(s * double(z)) + std::trunc(s * double(x));
    const double last = s * s - 1.0;
    // Written as a negated comparison so that a NaN index, which fails every ordered comparison,
    // also takes cell 0 instead of reaching the integer conversion.
    if (!(index > 0.0))
        return 0;
    return index > last ? uint32_t(last) : uint32_t(index);
}

void CollectPrototypeShapes(InstanceId prefab, DynamicArray<TreeShapeEntry>& out)
{
    SceneObject* object = ObjectRef::Get(prefab);
    if (!object || !object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return;
    Entity* root = static_cast<Entity*>(object);
    const Transform* rootTransform = static_cast<const Transform*>(root->GetTransform());
    if (!rootTransform)
        return;
    DynamicArray<Component*> colliders(MemoryCategory::Temporary);
    GetComponentsOfClassIdInChildren(root, kColliderClassId, colliders);
    for (Component* component : colliders)
    {
        auto* collider = static_cast<Collider*>(component);
        Entity* entity = collider->GetEntity();
        if (!collider->IsEnabled() || !entity || !ActiveByFlags(*entity))
            continue;
        const TypeInfo* type = collider->GetTypeInfo();
        // Compares exact types, not derivation, because AddPrototypeShapes picks its branch by the
        // same comparison and treats whatever is neither box nor capsule as a sphere.
        if (type != BoxCollider::GetClassTypeInfo() && type != CapsuleCollider::GetClassTypeInfo() &&
            type != SphereCollider::GetClassTypeInfo())
        {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "Tree colliders are made from box, sphere and capsule colliders only; the %s of the tree "
                          "prefab is left out.",
                          type && type->name ? type->name : "collider");
            LogMessage(text, 0, __FILE__, kHeightfieldUnsupportedTreeColliderLine, kColliderWarningMode, root,
                       root->GetInstanceId());
            continue;
        }
        TreeShapeEntry entry;
        entry.type = type;
        entry.collider = collider;
        if (!collider->ComputeLocalPose(*rootTransform, entry.matrix))
            continue;
        entry.layer = entity->GetLayer();
        if (out.size() == out.capacity())
            out.Reserve(out.capacity() ? out.capacity() * 2 : 1);
        out.PushBack(entry);
    }
}

void HeightfieldCollider::BuildTreeColliders(TerrainAsset& data)
{
    TerrainModuleInterface* terrain = GetTerrainModule();
    PhysicsSdk* sdk = GetSdkPhysics();
    PhysicsScene* scene = GetSdkScene();
    if (!terrain || !sdk || !scene)
        return;
    Heightmap& heightmap = data.GetHeightmap();
    Vector3 size(0.0f, 0.0f, 0.0f);
    terrain->GetHeightmapSize(size, &heightmap);

    TerrainTreeData& trees = data.GetTreeData();
    const uint32_t kinds = trees.prototypes.size();
    std::vector<DynamicArray<TreeShapeEntry>> perKind;
    perKind.reserve(kinds);
    bool any = false;
    for (uint32_t k = 0; k < kinds; ++k)
    {
        // A list is added even for a prefab that yields no shapes, so that an index into perKind
        // equals the tree's prototypeIndex.
        perKind.emplace_back(MemoryCategory::Temporary);
        CollectPrototypeShapes(trees.prototypes[k].prefab, perKind.back());
        any |= !perKind.back().empty();
    }
    if (!any)
        return;

    const uint32_t count = trees.instances.size();
    // 5000 trees give sqrt(5000 / 50) = 10, a grid of 10 * 10 cells; 60 trees give sqrt(1.2),
    // about 1.1, rounded up to 2, so 4 cells. With no trees the side is 0 and the loop below does
    // not run.
    const uint32_t side = count ? uint32_t(std::ceil(std::sqrt(double(count) * kTreeCellDensity))) : 0;
    treeActors.Free();
    if (!treeActors.ResizeInitialized(side * side))
        return;
    const PhysicsPose pose{Quaternion::Identity(), WorldPosition()};
    PhysicsMaterial* material = GetMaterialHandle();
    if (!material)
    {
        // Without a material of its own the collider borrows the first one the SDK lists; if there
        // is none, no trees are built.
        PhysicsMaterial* first[1] = {nullptr};
        if (sdk->GetMaterials(first, 1) == 1)
            material = first[0];
    }
    if (!material)
        return;

    for (uint32_t t = 0; t < count; ++t)
    {
        const PlacedTree& tree = trees.instances[t];
        // The index and the position come from the data: a tree of no kind, or
        // at a place that is not a number, has no cell.
        if (tree.prototypeIndex < 0 || uint32_t(tree.prototypeIndex) >= kinds)
            continue;
        if (!std::isfinite(tree.position.x) || !std::isfinite(tree.position.z))
            continue;
        const DynamicArray<TreeShapeEntry>& entries = perKind[uint32_t(tree.prototypeIndex)];
        if (entries.empty())
            continue;
        const uint32_t cell = TreeCellIndex(side, tree.position.x, tree.position.z);
        // Actors are made on demand: the first tree of a cell creates one, and later trees in that
        // cell add their shapes to it.
        if (!treeActors[cell])
        {
            PhysicsActor* actor = sdk->CreateRigidStatic(pose);
            if (!actor)
            {
                LogMessage("A physics actor for the terrain's trees could not be made; the trees take no part in "
                           "physics.",
                           0, __FILE__, kHeightfieldTreeActorLine, 1, this, GetInstanceId());
                // One failure gives up every tree actor made so far, so a failed build leaves no
                // partial set; the height-field shape stays.
                ReleaseTreeActors();
                return;
            }
            actor->userData = nullptr;
            scene->AddActor(*actor);
            treeActors[cell] = actor;
        }
        // Tree positions are fractions of the terrain's size: 0.25 on a side of 500 becomes 125,
        // measured from the actor's origin.
        const Vector3 position(size.x * tree.position.x, size.y * tree.position.y, size.z * tree.position.z);
        if (!AddPrototypeShapes(*treeActors[cell], entries, tree, position, *material))
        {
            LogMessage("A physics shape for a terrain tree could not be made; the trees take no part in physics.", 0,
                       __FILE__, kHeightfieldTreeShapeLine, 1);
            ReleaseTreeActors();
            return;
        }
    }
}

bool HeightfieldCollider::AddPrototypeShapes(PhysicsActor& actor, const DynamicArray<TreeShapeEntry>& entries,
                                             const PlacedTree& tree, const Vector3& position,
                                             PhysicsMaterial& treeMaterial)
{
    const Vector3 extra(tree.widthScale, tree.heightScale, tree.widthScale);
    for (const TreeShapeEntry& entry : entries)
    {
        Matrix4x4 matrix = entry.matrix;
        // Elements 12 to 14 hold the translation. The collider's offset from the prefab root grows
        // with the tree before the tree's place is added: an offset of 2 up, a height scale of 1.5
        // and a place at 10 give 2 * 1.5 + 10 = 13.
        matrix[12] = matrix[12] * extra.x + position.x;
        matrix[13] = matrix[13] * extra.y + position.y;
        matrix[14] = matrix[14] * extra.z + position.z;
        PhysicsShape* made = nullptr;
        if (entry.type == BoxCollider::GetClassTypeInfo())
        {
            const Vector3 half = static_cast<BoxCollider*>(entry.collider)->ComputeWorldHalfExtents(extra);
            made = actor.CreateBoxShape(half, treeMaterial);
        }
        else if (entry.type == CapsuleCollider::GetClassTypeInfo())
        {
            float radius = 0.0f, height = 0.0f;
            static_cast<CapsuleCollider*>(entry.collider)->ComputeWorldRadiusAndLength(extra, radius, height);
            made = actor.CreateCapsuleShape(radius, height * kCapsuleHalfFactor, treeMaterial);
        }
        else
        {
            const float radius = static_cast<SphereCollider*>(entry.collider)->ComputeWorldRadius(extra);
            made = actor.CreateSphereShape(radius, treeMaterial);
        }
        if (!made)
            return false;
        made->SetFlags(kTreeShapeFlags);
        Quaternion rotation;
        Matrix4x4ToQuaternion(matrix, rotation);
        made->SetLocalPose({rotation, matrix.GetPosition()});
        made->SetFlags(shape->GetFlags());
        made->SetContactOffset(shape->GetContactOffset());
        made->SetRestOffset(shape->GetRestOffset());
        // Sharing the terrain shape's userData makes a hit on a tree lead to the same data as a
        // hit on the ground.
        made->userData = shape->userData;
        PhysicsFilterData simulation = shape->GetSimulationFilterData();
        // The low byte of word0 carries the layer. With word0 0x305 and layer 8 the result is
        // 0x308: the terrain's upper bits stay and the tree collider's own layer replaces the
        // terrain's.
        simulation.word0 = (simulation.word0 & ~0xFFu) | (entry.layer & 0xFFu);
        made->SetSimulationFilterData(simulation);
        PhysicsFilterData query = shape->GetQueryFilterData();
        query.word0 = (query.word0 & ~0xFFu) | (entry.layer & 0xFFu);
        made->SetQueryFilterData(query);
    }
    return true;
}
