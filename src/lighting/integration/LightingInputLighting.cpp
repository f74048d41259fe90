/*
 * Keeps the input side of the lighting systems, their albedo and emission images and the input
 * buffers computed from them, in step with the scene. The dirty-marking methods render nothing:
 * they turn an object, a region of it or the whole scene into system ids in pendingInputRebuild.
 * RebuildSystemInput does the work for one such id, from renderer records through rendered images
 * to the two buffers. A constant emission colour takes a shorter path, which changes the input
 * colour table, recomputes the emission buffer from the existing image and puts the system into
 * inputUploadQueue. Both paths decode the emission image with InputEmissionRange, so its bytes
 * mean the same in each.
 */
#include "lighting/integration/LightingInputLighting.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/ConstantEmission.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "math/Color.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace input_lighting_detail
{
// Null without lighting settings, and callers test for it. The pointer refers into the settings
// object and is not owned here.
const PrecomputedLightingMap* SceneObjectLightingData()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? &settings->GetPrecomputedLightingMap() : nullptr;
}

// floor or ceil of a cell coordinate, clamped to [0, limit] before it becomes
// an integer, so that a far-off finite rectangle converts soundly.
uint32_t ClampedCell(float value, uint32_t limit)
{
    // Converting a float outside the integer's range is undefined, so the clamp comes first: with
    // a limit of 4, 1e30 gives 4 and -3 gives 0. An infinity from an overflowing sum or division
    // is clamped too, but a NaN is not, so callers must reject it beforehand.
    return uint32_t(std::clamp(double(value), 0.0, double(limit)));
}
} // namespace input_lighting_detail

bool LightingManager::SetRendererEmission(SceneObject* renderer, const Vector4& colour)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    const PrecomputedLightingRendererRecord* object = data ? data->Find(InstanceIdOf(renderer)) : nullptr;
    // The sign is tested before the cast, because a negative index means no system and would
    // become a huge unsigned one.
    if (!object || object->systemIndex < 0 || uint32_t(object->systemIndex) >= data->systems.size())
        return false;
    const PrecomputedLightingSystemRecord& system = data->systems[uint32_t(object->systemIndex)];
    // A system carries two hashes: secondHash finds its record in the data set, while firstHash is
    // the id that the queues hold.
    LightingSystemRecord* record = dataSet.FindSystemRecord(system.secondHash);
    if (!WriteConstantEmission(object->instanceHash, record, colour))
        return false;
    // Queued only after the write succeeded, so a failed call adds no upload.
    InsertSortedUnique(inputUploadQueue, system.firstHash);
    return true;
}

bool WriteConstantEmission(const Hash128& instanceKey, LightingSystemRecord* record, const Vector4& colour)
{
    if (!record || !record->EnsureInput())
        return false;
    void* table = record->inputColourTable;
    uint8_t* image = record->emissionImage;
    void* buffer = record->emissionInputBuffer;
    const void* sampling = record->GetSamplingData();
    const void* instances = record->GetInstanceTable();
    if (!sampling || !instances)
        return false;
    // Only the three colour channels are linearised; the fourth is passed on as it came.
    alignas(16) const float linear[4] = {SrgbToLinear(colour.x), SrgbToLinear(colour.y),
                                         SrgbToLinear(colour.z), colour.w};
    // The key's bytes 0 to 7 form the low half and bytes 8 to 15 the high half, in memory order.
    InputId128 instance;
    std::memcpy(&instance.low, instanceKey.m_Bytes, 8);
    std::memcpy(&instance.high, instanceKey.m_Bytes + 8, 8);
    // The whole instance: no sub-object and no leaf.
    const InputId128 whole{};
    // The table's key count comes from the data: its bytes must not wrap.
    const uint64_t keyBytes =
        uint64_t(std::max(1u, GetInstanceTableKeyCapacity(instances))) * sizeof(InputEntryKey);
    // The product is formed in 64 bits and bounded here, so the narrowing to 32 bits in the
    // allocation below loses nothing. The minimum of one key keeps the request above zero bytes
    // for an empty table.
    if (keyBytes > INT32_MAX)
        return false;
    auto* keys = static_cast<InputEntryKey*>(
        LightingRuntimeAllocate(uint32_t(keyBytes), 16, __FILE__, __LINE__, "ConstantEmissionKeys"));
    if (!keys)
        return false;
    const bool marked = MarkConstantEmission(table, sampling, instances, instance, whole, whole, keys);
    const bool coloured =
        SetConstantEmissionColour(table, sampling, instances, instance, whole, whole, linear, keys);
    // Both kernels have run by now and their results are checked only after this call, so the
    // scratch keys are released on success and failure alike.
    LightingRuntimeFree(keys, __FILE__, __LINE__, "ConstantEmissionKeys");
    int32_t width = 0, height = 0;
    if (!marked || !coloured || !record->GetInputTextureSize(width, height))
        return false;
    const InputTextureDescription texture{image, width, height, width * 4};
    return SetEmissionInputFromTexture(table, sampling, &texture, InputEmissionRange(), 1, buffer);
}

float InputEmissionRange()
{
    // The emission meta pass writes its colours scaled by the inverse of
    // this factor.
    BakedLightingSettings* settings = GetBakedLightingSettings();
    // A factor of zero, below zero or NaN fails the comparison and falls back to 1, as do missing
    // settings, so the range is always positive.
    const float factor = settings ? settings->GetLightingParameters().factor3 : 1.0f;
    return factor > 0.0f ? factor : 1.0f;
}

// The result tells whether the object belongs to a system, not whether the id was new in the
// queue. An all-zero id stands for no system.
bool LightingManager::MarkObjectInputDirty(InstanceId object)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    const Hash128 systemId = data ? data->GetSystemId(object) : Hash128{};
    if (systemId == Hash128{})
        return false;
    InsertSortedUnique(pendingInputRebuild, systemId);
    return true;
}

// The rectangle is in fractions of the object's extent, 0 to 1 along each side, and selects cells
// of the object's system grid.
void LightingManager::MarkRegionInputDirty(InstanceId object, float x, float y, float width, float height)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    uint32_t first = 0, columns = 0, rows = 0;
    if (!data || !data->GetSystemGrid(object, first, columns, rows))
    {
        // An object without a grid has no regions, so its one system is marked whatever the
        // rectangle.
        MarkObjectInputDirty(object);
        return;
    }
    // A script's rectangle: nothing that is not a number converts to a cell.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        columns == 0 || rows == 0)
        return;
    const float cellWidth = 1.0f / float(columns);
    const float cellHeight = 1.0f / float(rows);
    // The start is rounded down and the end up, so a partly covered cell counts. With 4 columns, x
    // 0.3 and width 0.3 give floor(1.2) = 1 and ceil(2.4) = 3, which marks columns 1 and 2. The
    // end is exclusive, and a rectangle outside the grid leaves an empty range.
    const uint32_t x0 = input_lighting_detail::ClampedCell(std::floor(x / cellWidth), columns);
    const uint32_t x1 = input_lighting_detail::ClampedCell(std::ceil((x + width) / cellWidth), columns);
    const uint32_t y0 = input_lighting_detail::ClampedCell(std::floor(y / cellHeight), rows);
    const uint32_t y1 = input_lighting_detail::ClampedCell(std::ceil((y + height) / cellHeight), rows);
    for (uint32_t r = y0; r < y1; ++r)
        for (uint32_t c = x0; c < x1; ++c)
        {
            // Cells lie row by row from the grid's first system: first 10, 4 columns, row 1 and
            // column 2 give 16. The 64-bit sum cannot wrap back into range, and an index past the
            // systems is skipped.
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

bool LightingManager::RebuildSystemInput(const Hash128& systemId, bool realtimeEnabled, bool keepEmission)
{
    const PrecomputedLightingMap* data = input_lighting_detail::SceneObjectLightingData();
    LightingSystemRecord* record = dataSet.FindSystemRecord(GetSystemKey(systemId));
    if (!updater || !record || !record->EnsureInput())
        return false;
    uint8_t* albedoImage = record->albedoImage;
    uint8_t* emissionImage = record->emissionImage;
    void* albedoBuffer = record->albedoInputBuffer;
    void* emissionBuffer = record->emissionInputBuffer;
    void* table = record->inputColourTable;
    const void* sampling = record->GetSamplingData();
    int32_t width = 0, height = 0;
    if (!sampling || !record->GetInputTextureSize(width, height))
        return false;
    const uint32_t bytes = uint32_t(width) * uint32_t(height) * 4;
    // One scratch buffer serves both renders, so the albedo must be copied out before the emission
    // render overwrites it.
    DynamicArray<uint8_t, 16> pixels(MemoryCategory::Temporary);
    if (!pixels.ResizeUninitialized(std::max(bytes, 1u)))
        return false;
    DynamicArray<MetaPassItem> items(MemoryCategory::Temporary);
    if (data)
        BuildMetaPassItems(systemId, *data, items);

    // Rendered at twice the input size, reduced once to it.
    if (!RenderAlbedoMap(2 * width, 2 * height, items, pixels.data(), 1, 1, kMetaItemAlbedo, true,
                         record->chartMap))
        return false;
    // Copied only after the render succeeded; a failed one leaves the previous albedo image in
    // place.
    std::memcpy(albedoImage, pixels.data(), bytes);
    if (realtimeEnabled)
    {
        const uint32_t flags = kMetaItemRealtimeEmission | (keepEmission ? kMetaItemBakedEmission : 0u);
        if (!RenderEmissionMap(2 * width, 2 * height, items, pixels.data(), 1, 1, flags, true,
                               record->chartMap))
            return false;
        std::memcpy(emissionImage, pixels.data(), bytes);
    }
    else
        std::memset(emissionImage, 0, bytes);

    const InputTextureDescription albedo{albedoImage, width, height, width * 4};
    const InputTextureDescription emission{emissionImage, width, height, width * 4};
    // The emission buffer is recomputed only when the albedo buffer was, and the result is true
    // only if both were.
    return SetAlbedoInputFromTexture(table, sampling, &albedo, 1, albedoBuffer) &&
           SetEmissionInputFromTexture(table, sampling, &emission, InputEmissionRange(), 1, emissionBuffer);
}

void BuildMetaPassItems(const Hash128& systemId, const PrecomputedLightingMap& data,
                        DynamicArray<MetaPassItem>& items)
{
    const int32_t systemIndex = data.FindSystemIndex(systemId);
    const PrecomputedLightingRendererRecord* records = data.GetFirstRendererRecord(systemIndex);
    const int32_t count = records ? data.GetRendererRecordCount(systemIndex) : 0;
    // Emptied before the loop, so a system without records yields an empty list and not the
    // caller's old items.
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
            // The terrain's own scale-offset applies first and the record's second. With own scale
            // 0.5 and offset 0.5 inside a record scale of 0.5 and offset 0.25, the scale becomes
            // 0.25 and the offset 0.5 x 0.5 + 0.25 = 0.5.
            const Vector4 s = item.lightmapScaleOffset;
            const Vector4& own = terrain->dynamicLightmapScaleOffset;
            item.lightmapScaleOffset =
                Vector4(s.x * own.x, own.y * s.y, own.z * s.x + s.z, own.w * s.y + s.w);
        }
        items.PushBack(item);
    }
}
