/*
 * Keeps a terrain's placed trees in step with its prototype list and heightmap, and reports
 * changes to the terrain's users through the owner. Adding, removing and snapping trees edit the
 * instance list, run ValidateInstances over the whole of it and then notify; SetInstance skips the
 * validation and reports a single index. Replacing the prototypes validates the instances first
 * and then rebuilds the runtime data, which matches the prototype list index by index. Tree
 * positions are fractions from 0 to 1 on each axis. Without an owner nobody is notified and
 * heights read as 0.
 */
#include "terrain/TerrainTreeData.h"

#include "core/log/LogMessage.h"
#include "math/ScalarOps.h"
#include "object/Entity.h"
#include "object/managed/ScriptHandles.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainRecordObservers.h"

#include <set>
#include <string>

namespace
{

// Passed to LogMessage in place of __LINE__, so a message keeps its number when the code around it
// moves.
constexpr int kTreeAddBadPrototypeLine = 2001;
constexpr int kTreeValidationBadPrototypeLine = 2002;
constexpr int kTreeUnsupportedOperationLine = 2003;
constexpr int kTreeMissingPrefabLine = 2004;
// The tolerance with which the renderers classify matrix scale.
constexpr float kTreeScaleTolerance = 0.00001f;

} // namespace

TerrainTreeData::~TerrainTreeData() = default;

// Gives the height as a fraction of the terrain's vertical size, the unit of position.y. An
// interpolated height of 150 over a size of 600 gives 0.25; a size of 0 gives 0 instead of a
// division by zero.
float TerrainTreeData::HeightAt(float x, float z) const
{
    if (!m_Owner)
        return 0.0f;
    const Heightmap& map = m_Owner->GetHeightmap();
    const float sizeY = map.GetSize().y;
    return sizeY != 0.0f ? map.GetInterpolatedHeight(x, z) / sizeY : 0.0f;
}

bool TerrainTreeData::AddInstance(const PlacedTree& instance)
{
    if (instance.prototypeIndex < 0 || uint32_t(instance.prototypeIndex) >= prototypes.size())
    {
        const std::string text = "Tree instance refused: prototype index " +
                                 std::to_string(instance.prototypeIndex) +
                                 " is outside the terrain's tree prototypes";
        LogMessage(text.c_str(), 0, __FILE__, kTreeAddBadPrototypeLine, 1, m_Owner,
                   m_Owner ? m_Owner->GetInstanceId() : 0);
        return false;
    }
    PlacedTree& added = instances.PushBack(instance);
    // The caller's y is replaced by the ground height. This must come before ValidateInstances,
    // which can move entries within the array and would leave this reference on another tree.
    added.position.y = HeightAt(added.position.x, added.position.z);
    ValidateInstances();
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainTreeInstancesChanged);
    return true;
}

int32_t TerrainTreeData::RemoveInstancesInRadius(float centerX, float centerZ, float radius,
                                                 int32_t prototype)
{
    DynamicArray<PlacedTree> kept(kTerrainMemoryCategory);
    const float radiusSquared = radius * radius;
    for (const PlacedTree& tree : instances)
    {
        const float dx = tree.position.x - centerX, dz = tree.position.z - centerZ;
        // Only x and z count, and a tree exactly on the circle goes: with radius 0.5, dx 0.5 and
        // dz 0, 0.25 is not greater than 0.25, so the tree is not kept.
        if ((prototype != -1 && tree.prototypeIndex != prototype) || dx * dx + dz * dz > radiusSquared)
            kept.PushBack(tree);
    }
    const int32_t removed = int32_t(instances.size() - kept.size());
    // Nothing matched, so the list stays as it is and no user is told of a change.
    if (removed == 0)
        return 0;
    instances = kept;
    ValidateInstances();
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainTreeInstancesChanged);
    return removed;
}

void TerrainTreeData::SnapInstancesToHeightmap()
{
    for (PlacedTree& tree : instances)
        tree.position.y = HeightAt(tree.position.x, tree.position.z);
    ValidateInstances();
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainTreeInstancesChanged);
}

void TerrainTreeData::SetInstance(int32_t index, const PlacedTree& instance)
{
    if (index < 0 || uint32_t(index) >= instances.size())
        return;
    instances[uint32_t(index)] = instance;
    // Reports just this index, where the other edits send the flag for the whole list.
    if (m_Owner)
        m_Owner->NotifyTreeInstanceChanged(index);
}

// Compacts the list in place and keeps the order of the survivors. It does not notify, so callers
// do that afterwards.
void TerrainTreeData::ValidateInstances()
{
    // The observer runs first and therefore sees the list before anything is clamped or dropped.
    if (GetTerrainRecordObservers().treeValidateInstances)
        GetTerrainRecordObservers().treeValidateInstances(*this);
    // A set, so that many trees of one missing kind produce a single message.
    std::set<int32_t> bad;
    const int32_t count = int32_t(prototypes.size());
    uint32_t write = 0;
    for (uint32_t read = 0; read < instances.size(); ++read)
    {
        PlacedTree tree = instances[read];
        tree.position.x = ClampFloat(tree.position.x, 0.0f, 1.0f);
        tree.position.y = ClampFloat(tree.position.y, 0.0f, 1.0f);
        tree.position.z = ClampFloat(tree.position.z, 0.0f, 1.0f);
        if (tree.prototypeIndex < 0 || tree.prototypeIndex >= count)
        {
            bad.insert(tree.prototypeIndex);
            continue;
        }
        // The write position never passes the read position, so no unread tree is overwritten.
        // With two prototypes, trees of kinds 0, 5, 1, 5 end as 0, 1 with write at 2, and kind 5
        // is logged once.
        instances[write++] = tree;
    }
    instances.ResizeUninitialized(write);
    for (int32_t index : bad)
    {
        const std::string text = "Tree instances of prototype index " + std::to_string(index) +
                                 " were removed: the terrain has no such tree prototype";
        LogMessage(text.c_str(), 0, __FILE__, kTreeValidationBadPrototypeLine, 1, m_Owner,
                   m_Owner ? m_Owner->GetInstanceId() : 0);
    }
}

void TerrainTreeData::ValidateAndNotify()
{
    ValidateInstances();
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainTreeInstancesChanged);
}

void TerrainTreeData::SetPrototypes(const DynamicArray<TreeKind>& kinds)
{
    prototypes = kinds;
    // Runs against the new list before RefreshPrototypeData notifies the users, so they find no
    // instance whose index lies outside the new prototypes.
    ValidateInstances();
    RefreshPrototypeData();
}

// True only when the ignore flag is set and at least one prefab has a scale other than 1, so that
// ignoring it makes a difference. Prefabs that do not resolve, are not entities or have no
// transform are passed over.
bool TerrainTreeData::HasIgnoredPrefabScale() const
{
    if (!ignorePrefabScale)
        return false;
    for (const TreeKind& kind : prototypes)
    {
        SceneObject* object = kind.prefab != 0 ? ObjectRef::Get(kind.prefab) : nullptr;
        if (!object || !object->IsDerivedFrom(Entity::GetClassTypeInfo()))
            continue;
        const Transform* transform = static_cast<Entity*>(object)->GetComponent<Transform>();
        if (!transform)
            continue;
        const Vector3 d = Vector3(1.0f, 1.0f, 1.0f) - transform->GetApproxWorldScale();
        // Compares squared lengths, which saves the square root. A scale of (1, 1.5, 1) gives
        // 0.25, far above the squared tolerance.
        if (Dot(d, d) > kTreeScaleTolerance * kTreeScaleTolerance)
            return true;
    }
    return false;
}

void TerrainTreeData::LogUnsupportedOperation() const
{
    LogMessage("This tree operation is no longer supported", 0, __FILE__, kTreeUnsupportedOperationLine, 1,
               m_Owner, m_Owner ? m_Owner->GetInstanceId() : 0);
}

bool TerrainTreeData::HasDrawablePrototypes() const
{
    for (const TreePrototypeData& data : m_PrototypeData)
        if (data.kind != kTreePrototypeNone)
            return true;
    return false;
}

void TerrainTreeData::RefreshPrototypeData()
{
    if (GetTerrainRecordObservers().treeRefreshPrototypeData)
        GetTerrainRecordObservers().treeRefreshPrototypeData(*this);
    // The old entries' copies stay until the users have been told (flag 8 drops
    // every camera record, so nothing draws with them any more).
    std::vector<TreePrototypeData> discarded;
    discarded.swap(m_PrototypeData);
    m_PrototypeData.resize(prototypes.size());
    for (uint32_t i = 0; i < prototypes.size(); ++i)
    {
        const TreeKind& kind = prototypes[i];
        SceneObject* prefab = kind.prefab != 0 ? ObjectRef::Get(kind.prefab) : nullptr;
        if (!prefab)
        {
            const std::string text =
                "Tree prototype " + std::to_string(i) + " has no prefab; its trees are not drawn";
            LogMessage(text.c_str(), 0, __FILE__, kTreeMissingPrefabLine, 1, m_Owner,
                       m_Owner ? m_Owner->GetInstanceId() : 0);
            // Slot i keeps its default entry, so the prototypes after it still sit at their own
            // index.
            continue;
        }
        m_PrototypeData[i].Prepare(kind.prefab, kind.bendFactor, ignorePrefabScale != 0);
    }
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainDataReplaced);
    for (TreePrototypeData& data : discarded)
        data.DestroyObjects();
}

// Destroys only what the entries created; the entries themselves stay until RefreshPrototypeData
// swaps them out.
void TerrainTreeData::DestroyPrototypeObjects()
{
    if (GetTerrainRecordObservers().treeDestroyPrototypeObjects)
        GetTerrainRecordObservers().treeDestroyPrototypeObjects(*this);
    for (TreePrototypeData& data : m_PrototypeData)
        data.DestroyObjects();
}

ScriptTreeKind TreeKindToScript(const TreeKind& kind)
{
    ScriptTreeKind value;
    SceneObject* prefab = kind.prefab != 0 ? ObjectRef::Get(kind.prefab) : nullptr;
    value.prefab = prefab ? GetOrCreateScriptObject(prefab) : nullptr;
    value.bendFactor = kind.bendFactor;
    return value;
}

TreeKind TreeKindFromScript(const ScriptTreeKind& value)
{
    TreeKind kind;
    // A wrapper without a native object is treated like no prefab at all and becomes id 0.
    void* native = value.prefab ? GetScriptWrapperTarget(value.prefab) : nullptr;
    kind.prefab = native ? static_cast<SceneObject*>(native)->GetInstanceId() : 0;
    kind.bendFactor = value.bendFactor;
    return kind;
}
