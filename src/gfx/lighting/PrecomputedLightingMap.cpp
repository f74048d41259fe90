/*
 * Holds precomputed lighting as arrays of renderer, system, atlas and grid records that refer to
 * one another by array index, with a list of the system range each scene owns. MergeScene appends
 * another map and shifts its indices by the old array sizes; RemoveScene cuts a scene's records
 * out and shifts the later indices back. Look-ups by renderer go through a sorted id index to the
 * renderer record and from there to its system and atlas. That index is separate from the records,
 * so RebuildRendererIndex must run after the renderers array changes and before the next look-up.
 */
#include "gfx/lighting/PrecomputedLightingMap.h"

#include "core/log/LogMessage.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <limits>
#include <vector>

// ---- scene range lists ----------------------------------------------------------------------------

void AppendSceneRange(int32_t scene, int32_t start, int32_t count, SceneLightingRangeList& list)
{
    list.PushBack(SceneLightingRange{scene, start, count});
}

void EraseSceneRange(SceneLightingRangeList& list, uint32_t first, uint32_t end)
{
    // An end past the list is cut to its size, and an empty or reversed span erases nothing.
    end = std::min(end, list.size());
    if (first < end)
        list.Erase(list.begin() + first, list.begin() + end);
}

int32_t FindSceneRangeIndex(const SceneLightingRangeList& list, int32_t scene)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i].scene == scene)
            return int32_t(i);
    return -1;
}

void SetSingleSceneRange(int32_t scene, int32_t count, SceneLightingRangeList& list)
{
    // A count of zero leaves the list as it was, earlier ranges included; ResetSceneRanges
    // therefore empties it first.
    if (count == 0)
        return;
    list.ResizeUninitialized(0);
    list.PushBack(SceneLightingRange{scene, 0, count});
}

// ---- the map ----------------------------------------------------------------------------------------

namespace
{
// Unlike EraseSceneRange this does not limit end, so the caller must pass a span that lies inside
// the array.
template <class T> void EraseRecords(DynamicArray<T>& records, uint32_t first, uint32_t end)
{
    if (first < end)
        records.Erase(records.begin() + first, records.begin() + end);
}
} // namespace

void PrecomputedLightingMap::Assign(const PrecomputedLightingMap& other)
{
    if (&other == this)
        return;
    renderers.Assign(other.renderers);
    systems.Assign(other.systems);
    hashes.Assign(other.hashes);
    systemRanges.Assign(other.systemRanges);
    atlases.Assign(other.atlases);
    grids.Assign(other.grids);
    m_RendererIndex = other.m_RendererIndex;
}

void PrecomputedLightingMap::Clear()
{
    renderers.Free();
    systems.Free();
    hashes.Free();
    systemRanges.Free();
    atlases.Free();
    grids.Free();
    m_RendererIndex.clear();
}

// Binary search, which relies on m_RendererIndex being sorted by id with each id present once, as
// RebuildRendererIndex leaves it. The result is a position in renderers, or -1 for an unknown id.
int32_t PrecomputedLightingMap::FindRendererRecord(InstanceId renderer) const
{
    auto it =
        std::lower_bound(m_RendererIndex.begin(), m_RendererIndex.end(), renderer,
                         [](const std::pair<InstanceId, int32_t>& e, InstanceId id) { return e.first < id; });
    return it != m_RendererIndex.end() && it->first == renderer ? it->second : -1;
}

int32_t PrecomputedLightingMap::FindSceneRange(int32_t scene) const
{
    return FindSceneRangeIndex(systemRanges, scene);
}

namespace
{
// Sorts the pairs by id, keeping the order of equal ids: a least-significant-
// digit radix sort over three 11-bit digits of the id (signed order), skipping
// the digits every id shares (the high one, for the ids of one run).
void SortRendererIndex(PrecomputedLightingMap::RendererIndex& pairs)
{
    const size_t count = pairs.size();
    if (count < 2)
        return;
    // Ids already in ascending order need neither the histogram nor the scratch copy.
    bool sorted = true;
    for (size_t i = 1; i < count && sorted; ++i)
        sorted = pairs[i - 1].first <= pairs[i].first;
    if (sorted)
        return;
    constexpr int kDigits = 3;
    constexpr uint32_t kBits = 11;
    constexpr uint32_t kRadix = 1u << kBits;
    // Flipping the top bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000, so negative ids sort first.
    const auto keyOf = [](InstanceId id) { return uint32_t(id) ^ 0x80000000u; };
    // Digits 0 and 1 take 11 bits each and digit 2 the remaining 10.
    const auto digitOf = [](uint32_t key, int digit) { return (key >> (kBits * uint32_t(digit))) & (kRadix - 1); };
    // One pass over the pairs counts all three digits. The counts stay valid through the sort
    // because the passes reorder pairs without changing them.
    std::vector<uint32_t> histogram(size_t(kDigits) * kRadix, 0);
    for (const auto& pair : pairs)
    {
        const uint32_t key = keyOf(pair.first);
        for (int digit = 0; digit < kDigits; ++digit)
            ++histogram[size_t(digit) * kRadix + digitOf(key, digit)];
    }
    PrecomputedLightingMap::RendererIndex scratch(count);
    auto* from = &pairs;
    auto* to = &scratch;
    for (int digit = 0; digit < kDigits; ++digit)
    {
        uint32_t* counts = histogram.data() + size_t(digit) * kRadix;
        // If the first pair's bucket holds every pair, this digit cannot change the order. The
        // buffers are not swapped then, so from still points at the latest result.
        if (counts[digitOf(keyOf((*from)[0].first), digit)] == count)
            continue;
        // Counts become the first output position of each bucket: 2, 0, 3 turns into 0, 2, 2.
        uint32_t offset = 0;
        for (uint32_t b = 0; b < kRadix; ++b)
        {
            const uint32_t n = counts[b];
            counts[b] = offset;
            offset += n;
        }
        // Reading front to back and filling each bucket upwards keeps equal digits in their
        // earlier order. Later passes depend on this, and so does the rule that the lowest record
        // index wins among equal ids.
        for (const auto& pair : *from)
            (*to)[counts[digitOf(keyOf(pair.first), digit)]++] = pair;
        std::swap(from, to);
    }
    // After an odd number of passes the sorted pairs lie in scratch and have to be swapped back.
    if (from != &pairs)
        pairs.swap(scratch);
}
} // namespace

// Builds the id index anew from renderers. For ids 7, 5, 7 the sorted pairs are (5,1), (7,0),
// (7,2); the last is dropped, so a search for 7 gives record 0.
void PrecomputedLightingMap::RebuildRendererIndex()
{
    m_RendererIndex.resize(renderers.size());
    for (uint32_t i = 0; i < renderers.size(); ++i)
        m_RendererIndex[i] = {renderers[i].renderer, int32_t(i)};
    // Record indices go in ascending and the sort keeps their order among equal
    // ids, so the lowest record index comes first and stays.
    SortRendererIndex(m_RendererIndex);
    m_RendererIndex.erase(std::unique(m_RendererIndex.begin(), m_RendererIndex.end(),
                                      [](const auto& a, const auto& b) { return a.first == b.first; }),
                          m_RendererIndex.end());
}

void PrecomputedLightingMap::MergeScene(int32_t scene, const PrecomputedLightingMap& source)
{
    // Appending to the arrays being read would disturb the loops below, so a map merged into
    // itself is read from a copy.
    if (&source == this)
    {
        const PrecomputedLightingMap copy(source);
        MergeScene(scene, copy);
        return;
    }
    // The bases must be taken before anything is appended. With 4 systems and 10 renderers
    // present, an incoming systemIndex of 1 becomes 5 and a firstRenderer of 3 becomes 13.
    const int32_t systemBase = int32_t(systems.size());
    const int32_t rendererBase = int32_t(renderers.size());
    const uint32_t atlasBase = atlases.size();
    // The range is recorded even when the source has no systems; its count is then 0.
    AppendSceneRange(scene, systemBase, int32_t(source.systems.size()), systemRanges);

    for (PrecomputedLightingRendererRecord record : source.renderers)
    {
        record.systemIndex += systemBase;
        renderers.PushBack(record);
    }
    for (PrecomputedLightingSystemRecord record : source.systems)
    {
        record.firstRenderer += rendererBase;
        record.atlasIndex += atlasBase;
        systems.PushBack(record);
    }
    for (PrecomputedLightingAtlasRecord record : source.atlases)
    {
        record.systemIndex += uint32_t(systemBase);
        atlases.PushBack(record);
    }
    for (PrecomputedLightingGridRecord record : source.grids)
    {
        record.systemIndex += uint32_t(systemBase);
        grids.PushBack(record);
    }
    RebuildRendererIndex();
}

// Removes one scene's range with the systems, renderers, atlases and grids that belong to it, then
// closes the gaps in the remaining indices. The renderers and atlases go as one span from the
// lowest to the highest used, so a scene's records must lie together, as MergeScene appends them.
// The result tells the caller which old atlas indices moved and by how much.
AtlasShift PrecomputedLightingMap::RemoveScene(int32_t rangeIndex)
{
    // A range index that is out of bounds, such as the -1 of a failed FindSceneRange, changes
    // nothing.
    if (rangeIndex < 0 || uint32_t(rangeIndex) >= systemRanges.size())
        return {};
    const bool lastRange = uint32_t(rangeIndex) + 1 == systemRanges.size();
    const SceneLightingRange range = systemRanges[uint32_t(rangeIndex)];
    // The limits are worked out in 64 bits, so start plus count cannot overflow, and a range
    // outside the array shrinks to an empty span.
    const uint32_t systemStart = uint32_t(std::clamp<int64_t>(range.start, 0, systems.size()));
    const uint32_t systemEnd =
        uint32_t(std::clamp<int64_t>(int64_t(range.start) + range.count, systemStart, systems.size()));
    const uint32_t removedSystems = systemEnd - systemStart;

    // The span of renderer and atlas records those systems use.
    int64_t rendererLow = std::numeric_limits<int64_t>::max(), rendererHigh = -1;
    int64_t atlasLow = std::numeric_limits<int64_t>::max(), atlasHigh = -1;
    for (uint32_t s = systemStart; s < systemEnd; ++s)
    {
        const PrecomputedLightingSystemRecord& system = systems[s];
        // A system without renderers must not widen the span through its firstRenderer. Its atlas
        // index still counts.
        if (system.rendererCount > 0)
        {
            rendererLow = std::min<int64_t>(rendererLow, system.firstRenderer);
            rendererHigh =
                std::max<int64_t>(rendererHigh, int64_t(system.firstRenderer) + system.rendererCount);
        }
        atlasLow = std::min<int64_t>(atlasLow, system.atlasIndex);
        atlasHigh = std::max<int64_t>(atlasHigh, system.atlasIndex);
    }
    uint32_t rendererStart = 0, removedRenderers = 0;
    // rendererHigh is one past the last record, so systems with renderers 4 to 5 and 6 to 8 give
    // low 4, high 9 and five records removed. It stays -1 when no system had renderers, which
    // leaves an empty span.
    if (rendererHigh >= 0)
    {
        rendererStart = uint32_t(std::clamp<int64_t>(rendererLow, 0, renderers.size()));
        removedRenderers =
            uint32_t(std::clamp<int64_t>(rendererHigh, rendererStart, renderers.size())) - rendererStart;
    }
    uint32_t atlasStart = 0, removedAtlases = 0;
    if (atlasHigh >= 0)
    {
        atlasStart = uint32_t(std::clamp<int64_t>(atlasLow, 0, atlases.size()));
        // atlasHigh is the last index itself, not one past it, hence the added 1.
        removedAtlases =
            uint32_t(std::clamp<int64_t>(atlasHigh + 1, atlasStart, atlases.size())) - atlasStart;
    }
    const uint32_t rendererEnd = rendererStart + removedRenderers;
    const uint32_t atlasEnd = atlasStart + removedAtlases;

    // Every span is known by now; erasing the systems sooner would lose the records the spans are
    // read from.
    EraseRecords(renderers, rendererStart, rendererEnd);
    EraseRecords(systems, systemStart, systemEnd);
    EraseRecords(atlases, atlasStart, atlasEnd);
    EraseSceneRange(systemRanges, uint32_t(rangeIndex), uint32_t(rangeIndex) + 1);
    // Grids are tied to a scene through systemIndex alone, so they are filtered one by one,
    // keeping their order. The test needs the old system numbering and so comes before the shifts
    // below.
    uint32_t keptGrids = 0;
    for (uint32_t i = 0; i < grids.size(); ++i)
        if (grids[i].systemIndex < systemStart || grids[i].systemIndex >= systemEnd)
            grids[keptGrids++] = grids[i];
    grids.ResizeUninitialized(keptGrids);

    // Indices behind the removed span move down and those before it stay. With systems 2 and 3
    // removed, systemEnd is 4, so index 5 becomes 3 and index 1 is unchanged.
    for (PrecomputedLightingRendererRecord& record : renderers)
        if (record.systemIndex >= int32_t(systemEnd))
            record.systemIndex -= int32_t(removedSystems);
    for (PrecomputedLightingSystemRecord& record : systems)
    {
        // When no renderers were removed, the end and the amount are both 0, so this subtracts
        // nothing.
        if (record.firstRenderer >= int32_t(rendererEnd))
            record.firstRenderer -= int32_t(removedRenderers);
        if (record.atlasIndex >= atlasEnd)
            record.atlasIndex -= removedAtlases;
    }
    for (PrecomputedLightingAtlasRecord& record : atlases)
        if (record.systemIndex >= systemEnd)
            record.systemIndex -= removedSystems;
    for (PrecomputedLightingGridRecord& record : grids)
        if (record.systemIndex >= systemEnd)
            record.systemIndex -= removedSystems;
    for (SceneLightingRange& later : systemRanges)
        if (later.start >= int32_t(systemEnd))
            later.start -= int32_t(removedSystems);
    RebuildRendererIndex();

    // Nothing follows the atlases of the last range, so no index moved and the default shift is
    // returned.
    if (lastRange || atlasHigh < 0)
        return {};
    // If atlases 2 and 3 went, this gives 4 and -2: old indices from 4 on are now two lower.
    return {int32_t(atlasHigh + 1), -int32_t(removedAtlases)};
}

// Gives every system in the map to one scene. A map without systems ends up with an empty range
// list.
void PrecomputedLightingMap::ResetSceneRanges(int32_t scene)
{
    systemRanges.ResizeUninitialized(0);
    SetSingleSceneRange(scene, int32_t(systems.size()), systemRanges);
}

// Tells whether each stored index and span lies inside the array it refers to. The scene ranges
// are not tested here; RemoveScene limits those itself.
bool PrecomputedLightingMap::IndicesHold() const
{
    const int64_t rendererCount = renderers.size();
    const int64_t systemCount = systems.size();
    const int64_t atlasCount = atlases.size();
    for (const PrecomputedLightingRendererRecord& r : renderers)
        if (r.systemIndex < 0 || r.systemIndex >= systemCount)
            return false;
    for (const PrecomputedLightingSystemRecord& s : systems)
    {
        // The sum is taken in 64 bits, so a large firstRenderer cannot wrap round and pass.
        if (s.firstRenderer < 0 || s.rendererCount < 0 ||
            int64_t(s.firstRenderer) + s.rendererCount > rendererCount)
            return false;
        if (int64_t(s.atlasIndex) >= atlasCount)
            return false;
    }
    for (const PrecomputedLightingAtlasRecord& a : atlases)
        if (int64_t(a.systemIndex) >= systemCount)
            return false;
    // The cell count is tested alone first, because a huge product could wrap when systemIndex is
    // added to it. The last test catches a grid of no cells whose systemIndex equals the system
    // count, which the sum would let through.
    for (const PrecomputedLightingGridRecord& g : grids)
        if (uint64_t(g.columns) * g.rows > uint64_t(systemCount) ||
            uint64_t(g.systemIndex) + uint64_t(g.columns) * g.rows > uint64_t(systemCount) ||
            int64_t(g.systemIndex) >= systemCount)
            return false;
    return true;
}

// One bad index discards the whole map, hashes and scene ranges included, rather than just the
// record at fault. The caller learns of it through the false result.
bool PrecomputedLightingMap::ValidateAfterRead()
{
    const bool holds = IndicesHold();
    if (!holds)
    {
        LogMessage("The precomputed lighting records hold indices outside their arrays; the scene's "
                   "precomputed lighting is ignored.",
                   0, __FILE__, __LINE__, 1);
        Clear();
    }
    // This runs on both paths, since the index would otherwise still describe the renderers array
    // as it was before the read.
    RebuildRendererIndex();
    return holds;
}

// Appends to out without emptying it, leaves persistent objects aside, and adds nothing when the
// renderer class is not registered.
void CollectSceneRenderers(DynamicArray<SceneObject*>& out)
{
    const TypeInfo* rendererType = FindTypeById(kSceneRendererClassId);
    if (!rendererType)
        return;
    DynamicArray<SceneObject*> all(MemoryCategory::Temporary);
    CollectObjectsOfClass(rendererType, all, false);
    for (SceneObject* object : all)
        if (!object->IsPersistent())
            out.PushBack(object);
}

// ---- look-ups ---------------------------------------------------------------------------------------

const PrecomputedLightingRendererRecord* PrecomputedLightingMap::Find(InstanceId renderer) const
{
    const int32_t index = FindRendererRecord(renderer);
    // The bounds test also covers an index built before renderers became shorter.
    return index >= 0 && uint32_t(index) < renderers.size() ? &renderers[uint32_t(index)] : nullptr;
}

// Goes from the renderer to its system and returns firstHash, the identifier FindSystemIndex
// searches for. An unknown renderer or a system index out of bounds gives a default Hash128.
Hash128 PrecomputedLightingMap::GetSystemId(InstanceId renderer) const
{
    const PrecomputedLightingRendererRecord* record = Find(renderer);
    if (!record || record->systemIndex < 0 || uint32_t(record->systemIndex) >= systems.size())
        return Hash128{};
    return systems[uint32_t(record->systemIndex)].firstHash;
}

int32_t PrecomputedLightingMap::FindSystemIndex(const Hash128& systemId) const
{
    for (uint32_t i = 0; i < systems.size(); ++i)
        if (systems[i].firstHash == systemId)
            return int32_t(i);
    return -1;
}

const PrecomputedLightingSystemRecord* PrecomputedLightingMap::FindSystemRecord(const Hash128& systemId) const
{
    const int32_t index = FindSystemIndex(systemId);
    return index < 0 ? nullptr : &systems[uint32_t(index)];
}

const PrecomputedLightingRendererRecord* PrecomputedLightingMap::GetFirstRendererRecord(int32_t systemIndex) const
{
    // A count above zero already proves that systemIndex and firstRenderer are in bounds, so the
    // line below indexes without further tests.
    if (GetRendererRecordCount(systemIndex) == 0)
        return nullptr;
    return &renderers[uint32_t(systems[uint32_t(systemIndex)].firstRenderer)];
}

int32_t PrecomputedLightingMap::GetRendererRecordCount(int32_t systemIndex) const
{
    if (systemIndex < 0 || uint32_t(systemIndex) >= systems.size())
        return 0;
    const PrecomputedLightingSystemRecord& system = systems[uint32_t(systemIndex)];
    // A read block's indices were checked; one built in memory may not be.
    if (system.firstRenderer < 0 || system.rendererCount <= 0 ||
        int64_t(system.firstRenderer) + system.rendererCount > int64_t(renderers.size()))
        return 0;
    return system.rendererCount;
}

const PrecomputedLightingAtlasRecord* PrecomputedLightingMap::FindLightmapRecord(const Hash128& systemId) const
{
    const PrecomputedLightingSystemRecord* system = FindSystemRecord(systemId);
    return system ? GetLightmapRecord(*system) : nullptr;
}

const PrecomputedLightingAtlasRecord*
PrecomputedLightingMap::GetLightmapRecord(const PrecomputedLightingSystemRecord& system) const
{
    // atlasIndex is unsigned, so this one comparison covers its whole range.
    return system.atlasIndex < atlases.size() ? &atlases[system.atlasIndex] : nullptr;
}

// A grid is recognised by the first renderer of its first system, which has to be the terrain. The
// outputs are written only on success.
bool PrecomputedLightingMap::GetSystemGrid(InstanceId terrain, uint32_t& firstSystem, uint32_t& columns,
                                           uint32_t& rows) const
{
    for (const PrecomputedLightingGridRecord& grid : grids)
    {
        // A systemIndex too large for int32_t is treated as having no renderer instead of being
        // converted.
        const PrecomputedLightingRendererRecord* first =
            grid.systemIndex <= uint32_t(std::numeric_limits<int32_t>::max())
                ? GetFirstRendererRecord(int32_t(grid.systemIndex))
                : nullptr;
        if (first && first->renderer == terrain)
        {
            firstSystem = grid.systemIndex;
            columns = grid.columns;
            rows = grid.rows;
            return true;
        }
    }
    return false;
}

bool PrecomputedLightingMap::GetTerrainGridBySystemId(const Hash128& systemId, uint32_t& columns,
                                                      uint32_t& rows) const
{
    const int32_t index = FindSystemIndex(systemId);
    if (index < 0)
        return false;
    // A grid covers consecutive systems: one of 3 by 2 starting at system 4 owns 4 to 9. Testing
    // the lower bound first keeps the unsigned subtraction from wrapping.
    for (const PrecomputedLightingGridRecord& grid : grids)
        if (uint32_t(index) >= grid.systemIndex &&
            uint64_t(uint32_t(index) - grid.systemIndex) < uint64_t(grid.columns) * grid.rows)
        {
            columns = grid.columns;
            rows = grid.rows;
            return true;
        }
    return false;
}

bool PrecomputedLightingMap::GetTerrainSystemScaleOffset(InstanceId terrain, const Hash128& systemId,
                                                         Vector4& scaleOffset) const
{
    uint32_t first = 0, columns = 0, rows = 0;
    if (!GetSystemGrid(terrain, first, columns, rows))
        return false;
    const int32_t index = FindSystemIndex(systemId);
    if (index < 0 || uint32_t(index) < first)
        return false;
    const uint64_t cell = uint32_t(index) - first;
    // This also rejects a grid with zero columns or rows, so the divisions below cannot meet a
    // zero.
    if (cell >= uint64_t(columns) * rows)
        return false;
    // Cells run row by row. In a grid of 3 columns and 2 rows starting at system 4, system 8 is
    // cell 4, thus column 1 and row 1, with scale (1/3, 1/2) and offset (1/3, 1/2).
    const float column = float(cell % columns);
    const float row = float(cell / columns);
    scaleOffset = Vector4{1.0f / float(columns), 1.0f / float(rows), column / float(columns), row / float(rows)};
    return true;
}

namespace
{
// The keys appended from `from` on are sorted in identifier order and kept once.
void SortAppendedLightingKeys(DynamicArray<Hash128>& keys, uint32_t from)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first. Keys before
    // from are left alone, and one of them may therefore appear again in the new part.
    std::sort(keys.begin() + from, keys.end(), Hash128Order());
    Hash128* end = std::unique(keys.begin() + from, keys.end());
    keys.ResizeUninitialized(uint32_t(end - keys.begin()));
}
} // namespace

void PrecomputedLightingMap::CollectSystemKeys(DynamicArray<Hash128>& keys) const
{
    // The start is noted before appending, so that keys the caller already collected keep their
    // order.
    const uint32_t from = keys.size();
    for (const PrecomputedLightingSystemRecord& system : systems)
        keys.PushBack(system.secondHash);
    SortAppendedLightingKeys(keys, from);
}

void PrecomputedLightingMap::CollectProbeSetKeys(DynamicArray<Hash128>& keys) const
{
    const uint32_t from = keys.size();
    for (const Hash128& key : hashes)
        keys.PushBack(key);
    SortAppendedLightingKeys(keys, from);
}

// Joins two scale-offsets, with scale in x and y and offset in z and w, so that the placement acts
// first and the record's own second. With an own scale of 0.5 and offset of 0.25, and a placement
// of 0.5 and 0.5, the result has scale 0.25 and offset 0.5.
void GetObjectLightmapScaleOffset(Vector4& out, const Vector4* renderablePlacement,
                                  const PrecomputedLightingRendererRecord& record)
{
    const Vector4& own = record.scaleOffset;
    if (!renderablePlacement)
    {
        out = own;
        return;
    }
    const Vector4& placement = *renderablePlacement;
    out = Vector4{own.x * placement.x, own.y * placement.y, own.x * placement.z + own.z,
                  own.y * placement.w + own.w};
}
