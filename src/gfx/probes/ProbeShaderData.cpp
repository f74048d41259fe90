/*
 * Turns the manager's probes into reflection data for draws. RebuildShaderArrays numbers the
 * probes and has WriteProbeSlot store their geometry and FillSlot their texture and decode values
 * in flat arrays; PointSlotAt changes the texture side alone. GetProbeDataForRenderer fills two
 * blended slots from those arrays, so a moved probe shows there once its slot is written again.
 * GetProbesAffectingBounds works from the live probes and lists them with weights. Both queries
 * share the overlap, sorting and weighting helpers, and sort before they weigh.
 */
#include "gfx/probes/EnvironmentProbeManager.h"

#include "app/ModuleInterfaces.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "images/TextureDecodeValues.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The terrain component's persistent class id: the terrain module sits above
// the probes, so its class is found through the registry.
constexpr int32_t kTerrainComponentClassId = 218;

// The terrain component on the entity when the terrain module is there to
// answer for its bounds. The terrain derives from Component alone, so the
// component's address is the terrain's.
Terrain* TerrainOnEntity(const Entity& entity)
{
    // GetProbesAffectingBounds calls the module without a check of its own once this returns a
    // terrain, so a non-null result has to imply that the module exists.
    if (!GetTerrainModule())
        return nullptr;
    const TypeInfo* terrainType = FindTypeById(kTerrainComponentClassId);
    return terrainType ? reinterpret_cast<Terrain*>(entity.GetComponent(terrainType)) : nullptr;
}

Vector4 SlotDecodeValues(const Texture* texture, float intensity)
{
    if (!texture)
        return GetDefaultLightmapDecodeValues();
    return GetTextureDecodeValuesWithIntensity(texture->GetUsageMode(), GetColorSpace() == 1, true, intensity);
}

int32_t SlotTextureId(const Texture* texture, int32_t type)
{
    if (texture)
        return texture->GetTextureId();
    return GetDefaultTextureIdForDimension(type == kProbeTypeCard ? kTexDim2D : kTexDimCube);
}

float Volume(const AABB& box)
{
    // Extents are half sizes, hence the 8: an extent of (1, 2, 3) gives 48. The minimum keeps flat
    // bounds from becoming a zero divisor in FirstWeight, and as OverlapVolume shares it, an
    // overlap does not outgrow the bounds.
    return std::max(8.0f * box.m_Extent.x * box.m_Extent.y * box.m_Extent.z, kProbeMinimumVolume);
}

// The volume both boxes hold; 0 when they are apart, else at least the minimum.
float OverlapVolume(const AABB& a, const AABB& b)
{
    const Vector3 lo = Max(a.GetMin(), b.GetMin());
    const Vector3 hi = Min(a.GetMax(), b.GetMax());
    // Boxes that only touch are not apart: with hi.x equal to lo.x the product is 0 and is raised
    // to the minimum, so flat bounds lying in a probe still count as reached.
    if (hi.x < lo.x || hi.y < lo.y || hi.z < lo.z)
        return 0.0f;
    return std::max((hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z), kProbeMinimumVolume);
}

bool Inside(const AABB& inner, const AABB& outer)
{
    const Vector3 innerMin = inner.GetMin(), innerMax = inner.GetMax();
    const Vector3 outerMin = outer.GetMin(), outerMax = outer.GetMax();
    return innerMin.x >= outerMin.x && innerMin.y >= outerMin.y && innerMin.z >= outerMin.z &&
           innerMax.x <= outerMax.x && innerMax.y <= outerMax.y && innerMax.z <= outerMax.z;
}

AABB Enclose(const AABB& a, const AABB& b)
{
    const Vector3 lo = Min(a.GetMin(), b.GetMin());
    const Vector3 hi = Max(a.GetMax(), b.GetMax());
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// One probe competing for some bounds. The index counts in m_Probes or in the cube arrays,
// depending on the query, and the box is borrowed from an array that must not move meanwhile.
struct Candidate
{
    int32_t index;
    const AABB* box;
    int32_t importance;
    float overlap;
    float distance;
};

// Higher importance, then the larger overlap, then the nearer box centre.
void SortCandidates(Candidate* first, Candidate* last)
{
    std::stable_sort(first, last,
                     [](const Candidate& a, const Candidate& b)
                     {
                         if (a.importance != b.importance)
                             return a.importance > b.importance;
                         const float difference = a.overlap - b.overlap;
                         if (difference * difference > kProbeOverlapEpsilon)
                             return a.overlap > b.overlap;
                         return a.distance < b.distance;
                     });
}

// The first candidate's share; the second weighs the rest.
float FirstWeight(const Candidate* candidates, uint32_t count, float boundsVolume, int32_t usageMode)
{
    const Candidate& first = candidates[0];
    // Alone, a probe gets full weight except in mode 2, where it weighs only the part of the
    // bounds it covers: an overlap of 2 in a volume of 8 gives 0.25. GetProbeDataForRenderer
    // leaves the default reflection in the other slot for the remaining 0.75.
    if (count < 2)
        return usageMode == 2 ? std::clamp(first.overlap / boundsVolume, 0.0f, 1.0f) : 1.0f;
    const Candidate& second = candidates[1];
    // The more important probe takes the share of the bounds it covers and the other gets the
    // remainder, however large its own overlap: 6 of 8 gives 0.75 and 0.25.
    if (second.importance < first.importance)
        return first.overlap / boundsVolume;
    if (second.importance > first.importance)
        return 1.0f - second.overlap / boundsVolume;
    // At equal importance, a box nested in the other is weighted by its coverage of the bounds.
    // When it holds the bounds completely the ratio is 1 and the surrounding probe drops out.
    if (Inside(*first.box, *second.box))
        return first.overlap / boundsVolume;
    if (Inside(*second.box, *first.box))
        return 1.0f - second.overlap / boundsVolume;
    // Neither box holds the other, so the overlaps are set against each other: 6 and 2 give 0.75,
    // whatever the size of the bounds.
    return first.overlap / (first.overlap + second.overlap);
}

float SquaredDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

void EnvironmentProbeManager::SetDefaultReflection(InstanceId texture, float intensity)
{
    m_DefaultTexture = texture;
    m_DefaultIntensity = intensity;
    RebuildShaderArrays();
}

void EnvironmentProbeManager::RebuildShaderArrays()
{
    const uint32_t count = m_Probes.size();
    m_Arrays.cubeBoxes.ResizeUninitialized(0);
    m_Arrays.cubeRecords.ResizeUninitialized(0);
    m_Arrays.cardPlanes.ResizeUninitialized(0);
    m_Arrays.cardRecords.ResizeUninitialized(0);
    m_Arrays.cubeBoxes.Reserve(count);
    m_Arrays.cubeRecords.Reserve(count);
    m_Arrays.cardPlanes.Reserve(count);
    m_Arrays.cardRecords.Reserve(count);

    const Texture* fallback = m_DefaultTexture ? dynamic_cast<Texture*>(ObjectRef::Get(m_DefaultTexture)) : nullptr;
    // Zeroing leaves the position and the box-projection flag at 0, so GetProbeDataForRenderer
    // does not enlarge a default slot's box.
    std::memset(static_cast<void*>(&m_Default), 0, sizeof(m_Default));
    for (RendererProbeSlot& slot : m_Default.slots)
    {
        slot.box = AABB(Vector3(0.0f, 0.0f, 0.0f), Vector3(kProbeDefaultBoxExtent, kProbeDefaultBoxExtent,
                                                           kProbeDefaultBoxExtent));
        slot.textureId = SlotTextureId(fallback, kProbeTypeCube);
        slot.decode = SlotDecodeValues(fallback, m_DefaultIntensity);
    }
    m_Default.weight = 0.0f;

    for (EnvironmentProbe* probe : m_Probes)
    {
        // Cubes and cards are numbered separately, each index counting in its own pair of arrays:
        // cube, card, cube become 0, 0, 1. A probe of another type keeps -1, on which
        // WriteProbeSlot returns at once.
        probe->shaderDataIndex = -1;
        if (probe->type == kProbeTypeCube)
        {
            probe->shaderDataIndex = int32_t(m_Arrays.cubeBoxes.size());
            // Both arrays of the pair grow together and before WriteProbeSlot runs, as that checks
            // the index against one array's size and then writes both.
            m_Arrays.cubeBoxes.PushBack(AABB());
            m_Arrays.cubeRecords.PushBack(ProbeCubeRecord{});
        }
        else if (probe->type == kProbeTypeCard)
        {
            probe->shaderDataIndex = int32_t(m_Arrays.cardPlanes.size());
            m_Arrays.cardPlanes.PushBack(ProbeCardPlane{});
            m_Arrays.cardRecords.PushBack(ProbeCardRecord{});
        }
        WriteProbeSlot(*probe, probe->shaderDataIndex);
    }
}

void EnvironmentProbeManager::WriteProbeSlot(EnvironmentProbe& probe, int32_t index)
{
    if (index == -1)
        return;
    Texture* texture = probe.GetTextureInUse();
    const uint32_t i = uint32_t(index);
    if (probe.type == kProbeTypeCube && i < m_Arrays.cubeBoxes.size())
    {
        m_Arrays.cubeBoxes[i] = probe.GetBounds();
        ProbeCubeRecord& record = m_Arrays.cubeRecords[i];
        record.position = probe.GetWorldPosition();
        record.boxProjection = probe.boxProjection ? 1.0f : 0.0f;
        record.importance = probe.importance;
    }
    else if (probe.type == kProbeTypeCard && i < m_Arrays.cardPlanes.size())
    {
        Entity* entity = probe.GetEntity();
        const auto* transform = entity ? static_cast<const Transform*>(entity->GetTransform()) : nullptr;
        Matrix4x4 pose;
        pose.SetIdentity();
        Vector3 scale(1.0f, 1.0f, 1.0f);
        if (transform)
        {
            pose = transform->GetWorldPoseMatrix();
            scale = transform->GetApproxWorldScale();
        }
        auto unit = [](const Vector3& v)
        {
            const float length = v.Magnitude();
            return length > kProbeMinimumScale ? v * (1.0f / length) : v;
        };
        const float xScale = std::max(std::fabs(scale.x), kProbeMinimumScale);
        const float yScale = std::max(std::fabs(scale.y), kProbeMinimumScale);
        m_Arrays.cardPlanes[i] = {probe.GetWorldPosition(), unit(pose.GetAxis(2))};
        ProbeCardRecord& record = m_Arrays.cardRecords[i];
        // Dividing the unit axis by the scale makes a dot product with it come out in card units:
        // at scale 4 an offset of 2 along the axis gives 0.5. The lower limit on the scale keeps a
        // flattened card from dividing by zero.
        record.xAxis = unit(pose.GetAxis(0)) * (1.0f / xScale);
        record.yAxis = unit(pose.GetAxis(1)) * (1.0f / yScale);
    }
    else
        return;
    FillSlot(probe, index, texture);
}

void EnvironmentProbeManager::FillSlot(EnvironmentProbe& probe, int32_t index, Texture* texture)
{
    const uint32_t i = uint32_t(index);
    const int32_t id = SlotTextureId(texture, probe.type);
    const Vector4 decode = SlotDecodeValues(texture, probe.intensity);
    if (probe.type == kProbeTypeCube && i < m_Arrays.cubeRecords.size())
    {
        m_Arrays.cubeRecords[i].textureId = id;
        m_Arrays.cubeRecords[i].decode = decode;
    }
    else if (probe.type == kProbeTypeCard && i < m_Arrays.cardRecords.size())
    {
        m_Arrays.cardRecords[i].textureId = id;
        m_Arrays.cardRecords[i].decode = decode;
    }
}

void EnvironmentProbeManager::PointSlotAt(EnvironmentProbe& probe, Texture* texture)
{
    if (probe.shaderDataIndex == -1)
        return;
    // No texture: the neutral one with default decode values, whatever the intensity.
    const uint32_t i = uint32_t(probe.shaderDataIndex);
    const int32_t id = SlotTextureId(texture, probe.type);
    const Vector4 decode = SlotDecodeValues(texture, probe.intensity);
    if (probe.type == kProbeTypeCube && i < m_Arrays.cubeRecords.size())
    {
        m_Arrays.cubeRecords[i].textureId = id;
        m_Arrays.cubeRecords[i].decode = decode;
    }
    else if (probe.type == kProbeTypeCard && i < m_Arrays.cardRecords.size())
    {
        m_Arrays.cardRecords[i].textureId = id;
        m_Arrays.cardRecords[i].decode = decode;
    }
}

void EnvironmentProbeManager::CopyShaderArrays(EnvironmentItemArrays& destination) const
{
    auto copy = [](auto& into, const auto& from)
    {
        if (into.capacity() < from.size() && !into.Reserve(from.size()))
            return;
        into.ResizeUninitialized(from.size());
        // A raw copy, so the element types have to stay trivially copyable; an empty array is
        // skipped because its data pointer may be null.
        if (from.size() != 0)
            std::memcpy(static_cast<void*>(into.data()), from.data(), size_t(from.size()) * sizeof(from[0]));
    };
    copy(destination.cubeBoxes, m_Arrays.cubeBoxes);
    copy(destination.cubeRecords, m_Arrays.cubeRecords);
    copy(destination.cardPlanes, m_Arrays.cardPlanes);
    copy(destination.cardRecords, m_Arrays.cardRecords);
}

void EnvironmentProbeManager::GetProbesAffectingBounds(const AABB& given, const Transform* anchor, int32_t usageMode,
                                                       DynamicArray<ProbeWeight>& out) const
{
    if (usageMode == 0)
        return;
    out.ResizeUninitialized(0);
    AABB bounds = given;
    if (anchor)
    {
        Entity* entity = anchor->GetEntity();
        // An anchor that carries a cube probe of its own is answered with that probe alone at full
        // weight, provided it has a slot in the arrays; importance and overlap are not consulted.
        if (auto* own = entity ? entity->GetComponent<EnvironmentProbe>() : nullptr;
            own && own->type == kProbeTypeCube && own->shaderDataIndex != -1)
        {
            out.PushBack({own, 1.0f});
            return;
        }
        // A terrain's origin is a corner of it, so its bounds come from the
        // terrain module rather than from the anchor's position.
        if (Terrain* terrain = entity ? TerrainOnEntity(*entity) : nullptr)
            GetTerrainModule()->GetWorldBounds(bounds, terrain);
        else
            bounds.m_Center = anchor->GetWorldPosition();
    }

    DynamicArray<Candidate> candidates{MemoryCategory(1)};
    DynamicArray<AABB> boxes{MemoryCategory(1)};
    // The candidates point into boxes, so it is filled completely before the first pointer is
    // taken; a push in between could move the storage.
    boxes.Reserve(m_Probes.size());
    for (uint32_t i = 0; i < m_Probes.size(); ++i)
        boxes.PushBack(m_Probes[i]->GetBounds());
    for (uint32_t i = 0; i < m_Probes.size(); ++i)
    {
        const float overlap = OverlapVolume(boxes[i], bounds);
        if (overlap > 0.0f)
            candidates.PushBack({int32_t(i), &boxes[i], m_Probes[i]->importance, overlap,
                                 SquaredDistance(boxes[i].m_Center, bounds.m_Center)});
    }
    if (candidates.empty())
        return;
    SortCandidates(candidates.begin(), candidates.end());
    const float weight = usageMode == 3 ? 1.0f : FirstWeight(candidates.data(), candidates.size(), Volume(bounds),
                                                             usageMode);
    for (uint32_t i = 0; i < candidates.size(); ++i)
    {
        // The first two entries share the weight, so 0.75 makes a list of 0.75, 0.25, 0, 0. Mode 3
        // gives 1 to the first and 0 to the others.
        const float w = i == 0 ? weight : (i == 1 && usageMode != 3 ? 1.0f - weight : 0.0f);
        out.PushBack({m_Probes[uint32_t(candidates[i].index)], w});
    }
}

void EnvironmentProbeManager::GetProbeDataForRenderer(const AABB& bounds, int32_t pinnedIndex, int32_t,
                                                      int32_t usageMode, RendererProbeData& out) const
{
    // Starting from the default means that each early return yields the default reflection at
    // weight 0, and that the second slot keeps it when a single probe is found.
    out = m_Default;
    const uint32_t count = m_Arrays.cubeBoxes.size();
    if (count == 0 || usageMode == 0)
        return;
    Candidate found[2];
    uint32_t found_count = 0;
    if (pinnedIndex != -1)
    {
        // A pinned index counts in the cube arrays, not in m_Probes; one past the end yields the
        // default.
        if (uint32_t(pinnedIndex) >= count)
            return;
        const uint32_t i = uint32_t(pinnedIndex);
        found[0] = {pinnedIndex, &m_Arrays.cubeBoxes[i], m_Arrays.cubeRecords[i].importance, 1.0f, 0.0f};
        found_count = 1;
        // Mode 3 gives the pinned probe the full weight, so the overlap of 1 and distance of 0
        // filled in above are never read.
        usageMode = 3;
    }
    else
    {
        DynamicArray<Candidate> candidates{MemoryCategory(1)};
        for (uint32_t i = 0; i < count; ++i)
        {
            const float overlap = OverlapVolume(m_Arrays.cubeBoxes[i], bounds);
            // Cards are absent from these arrays, so only cube probes compete, and an overlap must
            // exceed the threshold where GetProbesAffectingBounds accepts anything above zero.
            if (overlap > kProbeOverlapThreshold)
                candidates.PushBack({int32_t(i), &m_Arrays.cubeBoxes[i], m_Arrays.cubeRecords[i].importance, overlap,
                                     SquaredDistance(m_Arrays.cubeBoxes[i].m_Center, bounds.m_Center)});
        }
        if (candidates.empty())
            return;
        SortCandidates(candidates.begin(), candidates.end());
        found_count = std::min<uint32_t>(candidates.size(), 2);
        for (uint32_t i = 0; i < found_count; ++i)
            found[i] = candidates[i];
    }

    auto fill = [&](RendererProbeSlot& slot, const Candidate& candidate)
    {
        const uint32_t i = uint32_t(candidate.index);
        const ProbeCubeRecord& record = m_Arrays.cubeRecords[i];
        slot.box = m_Arrays.cubeBoxes[i];
        slot.textureId = record.textureId;
        slot.decode = record.decode;
        slot.position = record.position;
        slot.boxProjection = record.boxProjection;
    };
    fill(out.slots[0], found[0]);
    if (found_count > 1)
        fill(out.slots[1], found[1]);
    out.weight = usageMode == 3 ? 1.0f : FirstWeight(found, found_count, Volume(bounds), usageMode);
    // Done on the slots' copies, so the probes' own boxes stay as they are. Widening a
    // box-projected slot to take in the bounds keeps the drawn object from sticking out of its
    // projection box.
    for (RendererProbeSlot& slot : out.slots)
        if (slot.boxProjection != 0.0f)
            slot.box = Enclose(slot.box, bounds);
}
