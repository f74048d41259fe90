#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/LightingInputLighting.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cmath>

namespace input_lighting_detail
{
const PrecomputedLightingMap* SceneObjectLightingData()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? &settings->GetPrecomputedLightingMap() : nullptr;
}

// floor or ceil of a cell coordinate, clamped to [0, limit] before it becomes
// an integer, so that a far-off finite rectangle converts soundly.
uint32_t ClampedCell(float value, uint32_t limit)
{
    return uint32_t(std::clamp(double(value), 0.0, double(limit)));
}
} // namespace input_lighting_detail

// The data set's records hold no input images or buffers yet; they come with
// the loading of the systems' input data, and until then no emission can be
// written.
bool LightingManager::SetRendererEmission(SceneObject* renderer, const Vector4& colour)
{
    (void)renderer;
    (void)colour;
    return false;
}

bool LightingManager::MarkObjectInputDirty(InstanceId object)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    const Hash128 systemId = data ? data->GetSystemId(object) : Hash128{};
    if (systemId == Hash128{})
        return false;
    InsertSortedUnique(pendingInputRebuild, systemId);
    return true;
}

void LightingManager::MarkRegionInputDirty(InstanceId object, float x, float y, float width, float height)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    uint32_t first = 0, columns = 0, rows = 0;
    if (!data || !data->GetSystemGrid(object, first, columns, rows))
    {
        MarkObjectInputDirty(object);
        return;
    }
    // A script's rectangle: nothing that is not a number converts to a cell.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        columns == 0 || rows == 0)
        return;
    const float cellWidth = 1.0f / float(columns);
    const float cellHeight = 1.0f / float(rows);
    const uint32_t x0 = input_lighting_detail::ClampedCell(std::floor(x / cellWidth), columns);
    const uint32_t x1 = input_lighting_detail::ClampedCell(std::ceil((x + width) / cellWidth), columns);
    const uint32_t y0 = input_lighting_detail::ClampedCell(std::floor(y / cellHeight), rows);
    const uint32_t y1 = input_lighting_detail::ClampedCell(std::ceil((y + height) / cellHeight), rows);
    for (uint32_t r = y0; r < y1; ++r)
        for (uint32_t c = x0; c < x1; ++c)
        {
            const uint64_t index = uint64_t(first) + uint64_t(r) * columns + c;
            if (index < data->systems.size())
                InsertSortedUnique(pendingInputRebuild, data->systems[uint32_t(index)].firstHash);
        }
}

void LightingManager::MarkAllInputsDirty()
{
    for (const auto& system : systemById)
        InsertSortedUnique(pendingInputRebuild, system.first);
}

// The capture of a system's albedo and emission needs the data set's input
// images and buffers, which come with the loading of the systems' input data;
// until then no input can be rebuilt.
bool LightingManager::RebuildSystemInput(const Hash128& systemId, bool realtimeEnabled, bool keepEmission)
{
    (void)systemId;
    (void)realtimeEnabled;
    (void)keepEmission;
    return false;
}

void BuildMetaPassItems(const Hash128& systemId, const PrecomputedLightingMap& data,
                        DynamicArray<MetaPassItem>& items)
{
    const int32_t systemIndex = data.FindSystemIndex(systemId);
    const PrecomputedLightingRendererRecord* records = data.GetFirstRendererRecord(systemIndex);
    const int32_t count = records ? data.GetRendererRecordCount(systemIndex) : 0;
    items.ResizeUninitialized(0);
    for (int32_t i = 0; i < count; ++i)
    {
        const PrecomputedLightingRendererRecord& record = records[i];
        MetaPassItem item;
        item.id = record.renderer;
        // A renderer reports no placement of its own: the record's scale-offset.
        GetObjectLightmapScaleOffset(item.lightmapScaleOffset, nullptr, record);
        item.textureScale = Vector2(1.0f, 1.0f);
        item.textureOffset = Vector2(0.0f, 0.0f);
        Vector4 cell;
        if (Terrain* terrain = FindTerrainById(record.renderer);
            terrain && data.GetTerrainSystemScaleOffset(record.renderer, systemId, cell))
        {
            item.textureScale = Vector2(cell.x, cell.y);
            item.textureOffset = Vector2(cell.z, cell.w);
            const Vector4 s = item.lightmapScaleOffset;
            const Vector4& own = terrain->dynamicLightmapScaleOffset;
            item.lightmapScaleOffset = Vector4(s.x * own.x, own.y * s.y, own.z * s.x + s.z, own.w * s.y + s.w);
        }
        items.PushBack(item);
    }
}
