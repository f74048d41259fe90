/*
 * Claims the renderers listed by a model's detail levels and keeps one group for them in the
 * global manager. Register obtains the group index, then AssignRenderers points each free renderer
 * back here and writes index and level mask into its registry entry; Unregister undoes both. The
 * index carries the state: -1 is unregistered, 0 is registered without a group, anything above
 * names a group. Setters store a value, then rebuild the registration or refresh the group record.
 * The bounds code gathers renderer boxes in the selector's space to derive reference point and
 * size.
 */
#include "gfx/renderers/LodSelector.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/RendererBounds.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(LodSelector)

namespace
{

// Transform change bits of the message.
constexpr uint32_t kScaleChanged = 0x8;

void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    // Missing data counts as no change bits, which leads to a plain move of the reference point.
    static_cast<LodSelector*>(component)->OnTransformChanged(uint32_t(data ? data->value : 0));
}

// The renderer a reference names: a live object first, else a stored one.
Renderer* ResolveRenderer(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    if (!object)
        object = LoadStoredObject(id);
    // The id may name an object of another type, so the type is tested before the downcast.
    if (!object || !object->IsDerivedFrom(Renderer::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Renderer*>(object);
}

bool IsImpostorRenderer(const SceneObject& object)
{
    // The class is looked up by id; while it is not registered, no object counts as an impostor.
    const TypeInfo* impostor = FindTypeById(kImpostorRendererClassId);
    return impostor && object.IsDerivedFrom(impostor);
}

RendererRegistryEntry* EntryOf(Renderer& renderer)
{
    // A renderer with handle -1 has no registry entry, so callers must test the result.
    const int32_t handle = renderer.GetRegistryHandle();
    if (handle == -1)
        return nullptr;
    return &GetRendererRegistry().GetEntry(handle);
}

void GrowByTransformed(BoxMinMax& box, const AABB& bounds, const Matrix4x4& m)
{
    // Two opposite corners are enough to grow by, because the moved bounds are axis-aligned again.
    AABB moved;
    TransformAABBByCorners(bounds, m, moved);
    BoxMinMax::Include(box, moved.m_Center - moved.m_Extent);
    BoxMinMax::Include(box, moved.m_Center + moved.m_Extent);
}

} // namespace

LodSelector::LodSelector(MemoryCategory category, int32_t creationMode) : Component(category, creationMode)
{
}

LodSelector::~LodSelector()
{
    // No renderer may keep a pointer to a selector that is gone. The manager's group is not
    // touched here; Deactivate and AboutToDestroy give it back through Unregister.
    ClearRendererMembership();
    m_Renderers.Free();
}

void LodSelector::Reset()
{
    Super::Reset();
    m_LocalReferencePoint = Vector3(0.0f, 0.0f, 0.0f);
    m_Size = 1.0f;
    m_Levels.clear();
}

void LodSelector::AfterReset()
{
    Super::AfterReset();
    AddDefaultLevels();
}

// Appends without clearing, so it counts on Reset having emptied the list; on a filled list it
// would add three more levels.
void LodSelector::AddDefaultLevels()
{
    for (float height : kDefaultLodHeights)
    {
        LodLevel level;
        level.screenRelativeHeight = height;
        m_Levels.push_back(level);
    }
}

void LodSelector::ValidateLevels()
{
    // Surplus levels go from the end, so the kept levels hold their indices and with them their
    // mask bits.
    if (m_Levels.size() > size_t(kMaxLodLevels))
        m_Levels.resize(size_t(kMaxLodLevels));
}

void LodSelector::CheckConsistency()
{
    Super::CheckConsistency();
    ValidateLevels();
}

bool LodSelector::EntityIsActive() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive();
}

void LodSelector::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Should the selector already be registered, its old claims and group are dropped first;
    // otherwise Register would overwrite the index of a group nobody then removes.
    Unregister();
    if (EntityIsActive())
    {
        Register();
        UpdateGroupRecord();
    }
}

void LodSelector::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    Unregister();
}

void LodSelector::AboutToDestroy()
{
    Unregister();
    Super::AboutToDestroy();
}

Vector3 LodSelector::GetWorldReferencePoint() const
{
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    // Without a transform the local point is taken as the world point.
    if (!base)
        return m_LocalReferencePoint;
    return static_cast<Transform*>(base)->LocalPointToWorld(m_LocalReferencePoint);
}

float LodSelector::GetWorldSize() const
{
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    if (!base)
        return m_Size;
    // One number has to cover a non-uniform scale, so the largest absolute component counts: size
    // 2 under scale (1, -3, 2) gives 6.
    const Vector3 scale = static_cast<Transform*>(base)->GetApproxWorldScale();
    return m_Size * std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
}

// ---- registration -------------------------------------------------------------------------------------

void LodSelector::Register()
{
    // The group index must be known before AssignRenderers, which copies it into the registry
    // entries. A disabled selector, or one without a manager, takes 0 and still claims its
    // renderers.
    LodManager* manager = GetLodManager();
    if (m_Enabled && manager)
        m_GroupIndex = manager->RegisterGroup(this, GetWorldReferencePoint(), GetWorldSize());
    else
        m_GroupIndex = 0;
    AssignRenderers();
}

void LodSelector::Unregister()
{
    // A repeated call finds -1 and does nothing.
    if (m_GroupIndex == -1)
        return;
    // Renderers are released before the group goes, so no entry of theirs names a removed group.
    ClearRendererMembership();
    if (m_GroupIndex != 0)
    {
        if (LodManager* manager = GetLodManager())
            manager->RemoveGroup(m_GroupIndex);
    }
    m_GroupIndex = -1;
}

void LodSelector::Reregister()
{
    // An unregistered selector stays so; the new values are read when it next registers.
    if (m_GroupIndex == -1)
        return;
    Unregister();
    Register();
}

void LodSelector::UpdateGroupRecord()
{
    // Neither -1 nor 0 names a group record.
    if (m_GroupIndex <= 0)
        return;
    if (LodManager* manager = GetLodManager())
        manager->UpdateGroup(m_GroupIndex, this, GetWorldReferencePoint(), GetWorldSize());
}

void LodSelector::AssignRenderers()
{
    for (size_t i = 0; i < m_Levels.size(); ++i)
    {
        // Bit i stands for level i. A level past 31 has no bit and contributes 0, which also
        // avoids a shift wider than the type.
        const uint32_t bit = i < 32 ? 1u << i : 0u;
        for (InstanceId id : m_Levels[i].renderers)
        {
            Renderer* renderer = ResolveRenderer(id);
            if (!renderer)
                continue;
            RendererLodGroup* owner = renderer->GetLodGroup();
            if (!owner)
            {
                // The first selector to reach a renderer keeps it. It enters m_Renderers once,
                // however many levels list it, because later hits take the next branch. The claim
                // holds even without a registry entry.
                renderer->SetLodGroup(this);
                if (RendererRegistryEntry* entry = EntryOf(*renderer))
                {
                    entry->lodManagerId = 0;
                    entry->groupIndex = uint16_t(m_GroupIndex);
                    entry->levelMask = bit;
                }
                m_Renderers.PushBack(renderer);
            }
            else if (owner == static_cast<RendererLodGroup*>(this))
            {
                // A further level listing the same renderer adds its bit: levels 0 and 2 give 1 |
                // 4 = 5.
                if (RendererRegistryEntry* entry = EntryOf(*renderer))
                    entry->levelMask |= bit;
            }
            else
            {
                // The downcast relies on the owning group object being a LodSelector.
                const LodSelector* other = static_cast<const LodSelector*>(owner);
                char text[512];
                std::snprintf(text, sizeof(text),
                              "The renderer \"%s\" listed by the level-of-detail selector \"%s\" already belongs "
                              "to the selector \"%s\"; it stays there",
                              renderer->GetName(), GetName(), other->GetName());
                LogMessage(text, 0, __FILE__, __LINE__, 0x200, renderer);
            }
        }
    }
}

void LodSelector::ClearRendererMembership()
{
    for (Renderer* renderer : m_Renderers)
    {
        renderer->SetLodGroup(nullptr);
        if (RendererRegistryEntry* entry = EntryOf(*renderer))
        {
            entry->lodManagerId = 0;
            entry->groupIndex = 0;
            entry->levelMask = 0;
        }
    }
    m_Renderers.ResizeUninitialized(0);
}

// Works the mask out from the level lists instead of reading the registry entry, so it can answer
// for a renderer that has no entry. Levels past 31 are left out, as in AssignRenderers.
void LodSelector::GetRendererLevels(const Renderer& renderer, int32_t& groupIndex, uint32_t& levelMask) const
{
    const InstanceId id = renderer.GetInstanceId();
    uint32_t mask = 0;
    for (size_t i = 0; i < m_Levels.size() && i < 32; ++i)
    {
        for (InstanceId listed : m_Levels[i].renderers)
        {
            if (listed == id)
                mask |= 1u << i;
        }
    }
    groupIndex = m_GroupIndex;
    levelMask = mask;
}

// Forgets the pointer only; the renderer's back pointer and registry entry are not changed here.
// The last element fills the gap, so the list keeps no order.
void LodSelector::RemoveRenderer(Renderer& renderer)
{
    for (uint32_t i = 0; i < m_Renderers.size(); ++i)
    {
        if (m_Renderers[i] == &renderer)
        {
            m_Renderers[i] = m_Renderers[m_Renderers.size() - 1];
            m_Renderers.ResizeUninitialized(m_Renderers.size() - 1);
            return;
        }
    }
}

void LodSelector::SetGroupIndex(int32_t index)
{
    m_GroupIndex = index;
    // Claimed renderers follow the group to its new index. Their level masks stay valid, since the
    // levels have not changed. Entries hold the index in 16 bits.
    for (Renderer* renderer : m_Renderers)
    {
        if (RendererRegistryEntry* entry = EntryOf(*renderer))
        {
            entry->lodManagerId = 0;
            entry->groupIndex = uint16_t(index);
        }
    }
}

void LodSelector::OnTransformChanged(uint32_t changes)
{
    if (m_GroupIndex == -1)
        return;
    LodManager* manager = GetLodManager();
    if (m_GroupIndex == 0 || !manager)
        return;
    const Vector3 point = GetWorldReferencePoint();
    // A scale change alters the world size and needs the full update; for other changes the point
    // alone is sent.
    if (changes & kScaleChanged)
        manager->UpdateGroup(m_GroupIndex, this, point, GetWorldSize());
    else
        manager->SetGroupReferencePoint(m_GroupIndex, point);
}

// ---- setters ------------------------------------------------------------------------------------------

void LodSelector::SetLocalReferencePoint(const Vector3& point)
{
    m_LocalReferencePoint = point;
    Reregister();
}

void LodSelector::SetSize(float size)
{
    m_Size = size;
    Reregister();
}

void LodSelector::SetLevels(const std::vector<LodLevel>& levels)
{
    // Replacing the lists first loses no claim: Reregister releases the old renderers through
    // m_Renderers, not through the levels.
    m_Levels = levels;
    Reregister();
}

void LodSelector::SetFadeMode(int32_t mode)
{
    if (mode == m_FadeMode)
        return;
    m_FadeMode = mode;
    // Fading does not change which renderers belong to the group, so refreshing the record is
    // enough and no claim is redone.
    UpdateGroupRecord();
}

void LodSelector::SetAnimateCrossFade(bool value)
{
    if (value == (m_AnimateCrossFade != 0))
        return;
    m_AnimateCrossFade = value ? 1 : 0;
    UpdateGroupRecord();
}

void LodSelector::SetEnabled(bool value)
{
    if (value == (m_Enabled != 0))
        return;
    m_Enabled = value ? 1 : 0;
    const bool active = EntityIsActive();
    // Going through both steps moves the index between 0 and a real group. With an inactive entity
    // nothing is registered afterwards, and the flag waits for the next WakeAfterLoad.
    Unregister();
    if (active)
        Register();
}

void LodSelector::ForceLevel(int32_t level)
{
    // An unregistered selector is reported as an error, whereas index 0 is an ordinary state
    // passed over in silence below.
    LodManager* manager = GetLodManager();
    // Only the first eight levels take part in the group record.
    if (level >= GetLevelCount() || level >= kMaxLodLevels || m_GroupIndex < 0)
    {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Cannot force level %d of a level-of-detail selector with %d levels%s", level,
                      GetLevelCount(), m_GroupIndex < 0 ? " that is not registered" : "");
        LogMessage(text, 0, __FILE__, __LINE__, 0x200);
        return;
    }
    // A disabled selector has no group record to force.
    if (m_GroupIndex == 0 || !manager)
        return;
    // A negative level gives mask 0, which lifts the forcing; level 2 gives 1 << 2 = 4.
    manager->SetForcedMask(m_GroupIndex, level < 0 ? 0 : int32_t(1u << level));
}

// ---- bounds -------------------------------------------------------------------------------------------

namespace
{

// Calls visit(renderer, toSelector) for each renderer of each level that still
// exists, toSelector taking world space into the selector's; nothing without
// the selector's transform.
template <class Visit> void ForEachLevelRenderer(const LodSelector& selector, Visit&& visit)
{
    Entity* entity = selector.GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    if (!base)
        return;
    const Matrix4x4 toSelector = static_cast<Transform*>(base)->GetInverseWorldMatrix();
    // A renderer listed by several levels is visited once for each; the visitors only grow a box,
    // so repeats change nothing.
    for (const LodLevel& level : selector.GetLevels())
    {
        for (InstanceId id : level.renderers)
        {
            if (Renderer* renderer = ResolveRenderer(id))
                visit(*renderer, toSelector);
        }
    }
}

} // namespace

// Grows the box it is given, so callers start from BoxMinMax::Empty. GetRendererWorldBounds
// answers in the space of the draw transform, hence the product that leads from there through
// world space to the selector.
void LodSelector::ComputeRendererBoundsBox(BoxMinMax& box) const
{
    ForEachLevelRenderer(*this, [&](Renderer& renderer, const Matrix4x4& toSelector) {
        Entity* owner = renderer.GetEntity();
        AABB bounds;
        if (!owner || !GetRendererWorldBounds(*owner, bounds))
            return;
        Transform* drawTransform = renderer.GetDrawTransform();
        if (!drawTransform)
            return;
        Matrix4x4 m;
        Matrix4x4::MultiplySimd(toSelector, drawTransform->GetWorldMatrix(), m);
        GrowByTransformed(box, bounds, m);
    });
}

// Measures assets instead of renderers: a rigid mesh renderer by the mesh of its entity's
// MeshHolder, an impostor through the hook. Other kinds leave the bounds invalid and add nothing.
void LodSelector::ComputeMeshBoundsBox(BoxMinMax& box) const
{
    ForEachLevelRenderer(*this, [&](Renderer& renderer, const Matrix4x4& toSelector) {
        AABB bounds = AABB::Invalid();
        if (renderer.IsDerivedFrom(RigidMeshRenderer::GetClassTypeInfo()))
        {
            Entity* owner = renderer.GetEntity();
            MeshHolder* holder = owner ? owner->GetComponent<MeshHolder>() : nullptr;
            SceneObject* object = holder ? ResolveObjectId(holder->GetMeshRef()) : nullptr;
            if (object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()))
                RigidMeshRenderer::ComputeLocalBounds(bounds, renderer, *static_cast<Mesh*>(object));
        }
        else if (IsImpostorRenderer(renderer))
        {
            const LodImpostorHooks& hooks = GetLodImpostorHooks();
            if (!hooks.assetBounds || !hooks.assetBounds(renderer, bounds))
                bounds = AABB::Invalid();
        }
        if (!bounds.IsValid())
            return;
        // Brings the renderer's world matrix up to date.
        if (renderer.IsTransformChanged() || renderer.IsBoundsDirty())
            renderer.GetWorldAABB();
        Matrix4x4 m;
        Matrix4x4::MultiplySimd(toSelector, renderer.GetWorldMatrix(), m);
        GrowByTransformed(box, bounds, m);
    });
}

// The size is the longest side: a box from (-1, 0, -2) to (3, 2, 2) gives the point (1, 1, 0) and,
// from sides 4, 2 and 4, the size 4. The infinities of an untouched box would make the midpoint
// NaN, so it takes the values of Reset instead.
void LodSelector::ComputeBounds(const BoxMinMax& box, Vector3& point, float& size)
{
    if (box.m_Min == Vector3::Infinity || box.m_Max == -Vector3::Infinity)
    {
        point = Vector3(0.0f, 0.0f, 0.0f);
        size = 1.0f;
        return;
    }
    point = (box.m_Min + box.m_Max) * 0.5f;
    const Vector3 dimensions = box.m_Max - box.m_Min;
    size = std::max(dimensions.x, std::max(dimensions.y, dimensions.z));
}

void LodSelector::RecalculateBounds()
{
    BoxMinMax box = BoxMinMax::Empty();
    ComputeRendererBoundsBox(box);
    Vector3 point;
    float size;
    ComputeBounds(box, point, size);
    // Both setters register again, so the group has the new point and size after the second; an
    // unregistered selector merely stores them.
    SetLocalReferencePoint(point);
    SetSize(size);
}

LodImpostorHooks& GetLodImpostorHooks()
{
    // Built on first use, so it can be filled during start-up whatever the order of static
    // initialisation.
    static LodImpostorHooks hooks;
    return hooks;
}

bool LodSelector::IsLastLevelOneImpostor() const
{
    // Slots are counted, not resolved renderers: an impostor beside an empty slot makes two and
    // gives false.
    if (m_Levels.empty() || m_Levels.back().renderers.size() != 1)
        return false;
    Renderer* renderer = ResolveRenderer(m_Levels.back().renderers[0]);
    return renderer && IsImpostorRenderer(*renderer);
}

// ---- stored form --------------------------------------------------------------------------------------

void LodSelector::ConvertVersion1Levels(const std::vector<LegacyLodLevel>& legacy)
{
    // The list must not be empty, since the fade mode below comes from legacy[0]; Transfer checks
    // that before calling. The modes of later levels are dropped.
    m_Levels.resize(legacy.size());
    for (size_t i = 0; i < legacy.size(); ++i)
    {
        m_Levels[i].screenRelativeHeight = legacy[i].screenRelativeHeight;
        m_Levels[i].fadeTransitionWidth = legacy[i].fadeTransitionWidth;
        m_Levels[i].renderers = legacy[i].renderers;
    }
    // The first layout numbered the two fading modes the other way round.
    if (legacy[0].fadeMode == 2)
        m_FadeMode = 1;
    else if (legacy[0].fadeMode == 1)
        m_FadeMode = 2;
}

// ---- class --------------------------------------------------------------------------------------------

void LodSelector::InitType()
{
    // The selectors' groups live in the global manager.
    CreateLodManager();
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged,
                                         nullptr);
}

void LodSelector::CleanupType()
{
    DestroyLodManager();
}

void RegisterLodSelectorClass()
{
    RegisterClass<LodSelector>({kLodSelectorClassId, "LodSelector", "", false, false, &LodSelector::InitType,
                                nullptr, &LodSelector::CleanupType});
}
