/*
 * Builds the texture that the lighting debug view shows and tells when the lighting outputs have
 * come to rest. RefreshDebugView compares a key derived from system and mode with the cached one
 * and, on a difference, has CreateDebugTexture make a new picture. That takes its size from
 * GetDebugViewSize and its pixels from one of three sources: a rectangle of an output texture, a
 * composite of the systems of a terrain grid, or the one system's own pixels. ReadDebugPixels
 * serves the last two and turns to ReadSystemTexels for the texel mode.
 */
#include "core/memory/DynamicArray.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "gfx/textures/Texture2D.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingDebugView.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/world/SystemTexelReadBack.h"
#include "math/Color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Not owned here: setting another view neither destroys the old one nor its texture.
LightingDebugView* g_LightingDebugView = nullptr;
} // namespace

namespace debug_services_detail
{
const PrecomputedLightingMap* DebugObjectLightingData()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? &settings->GetPrecomputedLightingMap() : nullptr;
}

// The texture slot a mode reads; -1 for the modes that read no output.
int32_t OutputSlotOfMode(int32_t mode)
{
    // Modes 0 and 3 give slot 0 and mode 4 gives slot 1. The -1 of the others sends
    // CreateDebugTexture to ReadDebugPixels instead of an output texture.
    if (mode == 0 || mode == kDebugModeOutput0)
        return 0;
    return mode == kDebugModeOutput1 ? 1 : -1;
}

// A texture slot that still names a texture: null and 0 name none.
bool SlotTextureExists(InstanceId id)
{
    return id != 0 && FindLiveObject(id) != nullptr;
}
} // namespace debug_services_detail

void SetLightingDebugView(LightingDebugView* view)
{
    g_LightingDebugView = view;
}

LightingDebugView* GetLightingDebugView()
{
    return g_LightingDebugView;
}

bool HasLightingDebugView()
{
    return g_LightingDebugView != nullptr;
}

void ResetDebugView(LightingDebugView& view)
{
    view.cachedKey = Hash128{};
    if (view.texture)
        DestroySceneObject(view.texture);
    view.texture = nullptr;
}

void RefreshDebugView(LightingDebugView& view)
{
    if (LightingManager* manager = GetLightingManager())
        RefreshDebugView(*manager, view);
}

void RefreshDebugView(LightingManager& manager, LightingDebugView& view)
{
    // The new key is stored after the reset, which zeroes the cached one. It is stored even when
    // no texture could be made, so a failed build is not repeated on each refresh but waits until
    // the key changes or the view is reset.
    const Hash128 key = manager.DeriveResultKey(view.systemId, uint32_t(view.mode));
    if (key == view.cachedKey)
        return;
    ResetDebugView(view);
    view.texture = manager.CreateDebugTexture(view.systemId, view.mode);
    view.cachedKey = key;
}

bool GetTexelPictureSize(int32_t count, int32_t& width, int32_t& height)
{
    if (count <= 0)
        return false;
    // The extra row makes room for the remainder of the division: 10 texels give width 3 and
    // height 10 / 3 + 1 = 4, so 12 pixels. A full square gets it too: 9 texels also give 3 x 4.
    // The picture therefore has more pixels than texels.
    width = std::max(1, int32_t(std::sqrt(double(count))));
    height = count / width + 1;
    return true;
}

void JoinGridOutputSize(uint32_t columns, uint32_t rows, int32_t& width, int32_t& height)
{
    // Each system adds its width less the shared border texel, and the last border is added once:
    // 4 columns of width 33 give 32 x 4 + 1 = 129.
    width = (width - 1) * int32_t(columns) + 1;
    height = (height - 1) * int32_t(rows) + 1;
}

bool GetCompositeCell(const Vector4& scaleOffset, uint32_t columns, uint32_t rows, uint32_t& column,
                      uint32_t& row)
{
    // From the data: a scale that is not positive or an offset past the grid
    // would place the picture outside the composite.
    if (!(scaleOffset.x > 0.0f) || !(scaleOffset.y > 0.0f))
        return false;
    // Offset divided by scale is the position in cells: scale 0.25 with offset 0.5 gives column 2.
    const float x = scaleOffset.z / scaleOffset.x;
    const float y = scaleOffset.w / scaleOffset.y;
    // Half a cell of rounding error is allowed on either side, so 4 columns accept values between
    // -0.5 and 3.5. The comparisons are negated so that NaN fails them as well, and the range must
    // be tested before the conversion to unsigned, which is undefined for values that do not fit.
    if (!(x > -0.5f) || !(y > -0.5f) || !(x < float(columns) - 0.5f) || !(y < float(rows) - 0.5f))
        return false;
    column = uint32_t(RoundHalfUp(x));
    row = uint32_t(RoundHalfUp(y));
    return column < columns && row < rows;
}

bool LightingManager::GetDebugViewSize(const Hash128& systemId, int32_t mode, int32_t& width, int32_t& height)
{
    if (mode == kDebugModeTexels)
        return GetTexelPictureSize(GetSystemTexelCount(systemId), width, height);
    // Modes 5 and 6 have no picture, nor has anything above 7; the texel mode has already
    // returned.
    if (mode < 0 || mode > kDebugModeOutput1)
        return false;
    const auto found = systemKeyBySystemId.find(systemId);
    LightingSystemRecord* record =
        found == systemKeyBySystemId.end() ? nullptr : dataSet.FindSystemRecord(found->second);
    if (!record || !record->radiosity)
        return false;
    // The input images have the size of the input textures, not of the output, and count only
    // while the record's input is current. The remaining modes 0, 3 and 4 use the output size of
    // the core data.
    if (mode == kDebugModeAlbedo || mode == kDebugModeEmission)
    {
        const uint8_t* image = mode == kDebugModeAlbedo ? record->albedoImage : record->emissionImage;
        return image && record->InputIsCurrent() && record->GetInputTextureSize(width, height);
    }
    return LightingDataSet::GetOutputSize(*record, width, height);
}

bool LightingManager::ReadDebugPixels(const Hash128& systemId, int32_t mode, PackedColor* pixels,
                                      uint32_t capacity)
{
    if (mode == kDebugModeTexels)
    {
        if (!pixels)
            return false;
        // The picture is larger than the texel count, so the pixels behind the last texel need a
        // defined colour. This also covers the buffer when the texels cannot be read.
        std::fill(pixels, pixels + capacity, PackedColor());
        DynamicArray<DebugTexel> texels(MemoryCategory::Temporary);
        if (!ReadSystemTexels(systemId, texels))
            return false;
        for (uint32_t i = 0; i < texels.size() && i < capacity; ++i)
        {
            const float* c = texels[i].colour;
            pixels[i] = PackedColor(uint8_t(FloatToByte(c[0])), uint8_t(FloatToByte(c[1])),
                                    uint8_t(FloatToByte(c[2])), uint8_t(FloatToByte(c[3])));
        }
        return true;
    }
    // Output modes have no pixels here; CreateDebugTexture reads those from the output texture.
    if (mode != kDebugModeAlbedo && mode != kDebugModeEmission)
        return false;
    LightingSystemRecord* record = dataSet.FindSystemRecord(GetSystemKey(systemId));
    const uint8_t* image = !record || !record->radiosity
                               ? nullptr
                               : (mode == kDebugModeAlbedo ? record->albedoImage : record->emissionImage);
    int32_t width = 0, height = 0;
    // Negative sides are refused before the conversion to unsigned, and the product is taken in 64
    // bits so that it cannot wrap past the test. Capacity counts pixels, while the copy below
    // counts four bytes for each.
    if (!image || !pixels || !record->InputIsCurrent() || !record->GetInputTextureSize(width, height) ||
        width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > capacity)
        return false;
    std::memcpy(pixels, image, size_t(width) * size_t(height) * 4);
    return true;
}

// Texels are appended to what the array already holds. On false it may contain those read before
// the failure, so the contents count only on true.
bool LightingManager::ReadSystemTexels(const Hash128& systemId, DynamicArray<DebugTexel>& texels)
{
    constexpr const char* kTexelBufferTag = "SystemTexelBuffer";
    const auto found = systemKeyBySystemId.find(systemId);
    LightingSystemRecord* record =
        found == systemKeyBySystemId.end() ? nullptr : dataSet.FindSystemRecord(found->second);
    LightingWorld* world = updater ? updater->GetWorld() : nullptr;
    if (!record || !record->input || !world)
        return false;
    // The buffer is this method's to free. From here on failures clear the read flag instead of
    // returning, so that the single release at the end is reached.
    void* buffer = RequestWorldObjectData(*world, *updater, &LightingWorld::RequestObjectData, systemId);
    if (!buffer)
        return false;
    // Data that fails its check gives a negative count, which must be caught before the conversion
    // to unsigned in Reserve. A count of 0 succeeds and adds nothing.
    const int32_t count = GetSystemDataTexelCount(record->input);
    bool read = count >= 0 && texels.Reserve(texels.size() + uint32_t(count));
    for (int32_t i = 0; read && i < count; ++i)
    {
        SystemTexelRecord texel;
        read = ReadSystemTexelGeometry(record->input, texel, i) &&
               ReadSystemTexelColour(record->input, texel, i, buffer);
        if (!read)
            break;
        DebugTexel debug;
        // Three status values go into the low three bytes and bit 24 is set on top: 1, 2 and 3
        // give 0x01030201.
        debug.status = uint32_t(texel.status[0]) | uint32_t(texel.status[1]) << 8 |
                       uint32_t(texel.status[2]) << 16 | 1u << 24;
        std::memcpy(debug.colour, texel.colour, sizeof(float) * 3);
        debug.colour[3] = 1.0f;
        std::memcpy(debug.position, texel.position, sizeof(debug.position));
        std::memcpy(debug.normal, texel.normal, sizeof(debug.normal));
        texels.PushBack(debug);
    }
    LightingRuntimeFree(buffer, __FILE__, __LINE__, kTexelBufferTag);
    return read;
}

Texture2D* LightingManager::CreateDebugTexture(const Hash128& systemId, int32_t mode)
{
    using namespace debug_services_detail;
    int32_t width = 0, height = 0;
    // The size is that of a single system, even in a grid; the branches below enlarge it.
    if (!GetDebugViewSize(systemId, mode, width, height) || width <= 0 || height <= 0)
        return nullptr;
    const PrecomputedLightingMap* data = DebugObjectLightingData();
    const PrecomputedLightingSystemRecord* placement = data ? data->FindSystemRecord(systemId) : nullptr;
    if (!placement)
        return nullptr;
    uint32_t columns = 0, rows = 0;
    const bool inGrid = data->GetTerrainGridBySystemId(systemId, columns, rows) && columns > 0 && rows > 0;
    // A picture of the whole grid must stay a texture's size.
    if (inGrid &&
        uint64_t(width) * columns * uint64_t(height) * rows > uint64_t(kMaxTexture2DSize) * kMaxTexture2DSize)
        return nullptr;

    DynamicArray<PackedColor> pixels(MemoryCategory::Temporary);
    const int32_t slot = OutputSlotOfMode(mode);
    if (slot >= 0)
    {
        // For a grid one rectangle covers the joined outputs, so no cells are composed. The joined
        // size stays within the limit tested above, as (width - 1) x columns + 1 is at most width
        // x columns, and likewise for the rows.
        Texture2D* output = GetSystemOutputTexture(placement->secondHash, slot);
        if (!output)
            return nullptr;
        if (inGrid)
            JoinGridOutputSize(columns, rows, width, height);
        if (!pixels.ResizeUninitialized(uint32_t(width) * uint32_t(height)))
            return nullptr;
        if (!output->GetPixels32Rect(int32_t(placement->value4), int32_t(placement->value5), width, height, 0,
                                     pixels.data(), 0))
            return nullptr;
    }
    else if (inGrid)
    {
        // The size of one cell is kept before width and height grow to the whole composite.
        const int32_t cellWidth = width, cellHeight = height;
        width *= int32_t(columns);
        height *= int32_t(rows);
        // Initialized, unlike the other branches, because a system without a valid place is
        // skipped and its cell would otherwise show whatever the memory held.
        if (!pixels.ResizeInitialized(uint32_t(width) * uint32_t(height)))
            return nullptr;
        DynamicArray<PackedColor> cell(MemoryCategory::Temporary);
        if (!cell.ResizeUninitialized(uint32_t(cellWidth) * uint32_t(cellHeight)))
            return nullptr;
        uint32_t first = 0;
        InstanceId terrain = 0;
        const int32_t index = data->FindSystemIndex(systemId);
        // The systems of a grid have consecutive indices: one that starts at 10 with 2 x 3 systems
        // covers 10 to 15. The selected system may be any of them, so its index is searched for in
        // the ranges to find the first one and the terrain's renderer.
        for (const PrecomputedLightingGridRecord& grid : data->grids)
            if (uint32_t(index) >= grid.systemIndex &&
                uint32_t(index) < grid.systemIndex + grid.columns * grid.rows)
            {
                first = grid.systemIndex;
                const PrecomputedLightingRendererRecord* record =
                    data->GetFirstRendererRecord(int32_t(first));
                terrain = record ? record->renderer : 0;
            }
        for (uint32_t i = 0; i < columns * rows && first + i < data->systems.size(); ++i)
        {
            const Hash128& cellId = data->systems[first + i].firstHash;
            // Unreadable pixels in one system give up the whole picture, while a system without a
            // valid cell is only left out.
            if (!ReadDebugPixels(cellId, mode, cell.data(), cell.size()))
                return nullptr;
            Vector4 scaleOffset;
            uint32_t column = 0, row = 0;
            if (!data->GetTerrainSystemScaleOffset(terrain, cellId, scaleOffset) ||
                !GetCompositeCell(scaleOffset, columns, rows, column, row))
                continue;
            // Rows of the cell are spread over the wider rows of the composite. With 4 x 4 cells
            // in 3 columns the width is 12, and pixel (3, 1) of the cell at column 1, row 2 lands
            // at (2 x 4 + 1) x 12 + 1 x 4 + 3 = 115.
            for (int32_t y = 0; y < cellHeight; ++y)
                for (int32_t x = 0; x < cellWidth; ++x)
                    pixels[(row * uint32_t(cellHeight) + uint32_t(y)) * uint32_t(width) +
                           column * uint32_t(cellWidth) + uint32_t(x)] = cell[uint32_t(y * cellWidth + x)];
        }
    }
    else
    {
        if (!pixels.ResizeUninitialized(uint32_t(width) * uint32_t(height)))
            return nullptr;
        if (!ReadDebugPixels(systemId, mode, pixels.data(), pixels.size()))
            return nullptr;
    }

    const std::string name = "Lighting debug view " + std::to_string(mode) + " " + std::to_string(width) +
                             "x" + std::to_string(height);
    // The texture passes to the caller: RefreshDebugView keeps it in the view and ResetDebugView
    // destroys it.
    Texture2D* texture = CreateTextureInCode(width, height, mode, name.c_str());
    if (!texture)
        return nullptr;
    texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    texture->Apply(false, false);
    return texture;
}

bool LightingManager::AreOutputsSettled()
{
    using namespace debug_services_detail;
    // Without systems the answer is true. An entry that is null or of another system type counts
    // as unsettled, because the cast then yields null.
    for (const auto& entry : systemById)
    {
        HostLightingSystem* system = dynamic_cast<HostLightingSystem*>(entry.second);
        if (!system || !system->IsConverged())
            return false;
        // Convergence is not enough: a slot still flagged as changed means its texture has an
        // update outstanding. A flagged slot whose texture no longer exists is ignored, as it
        // would otherwise hold the answer at false. A system without a texture set passes on
        // convergence alone.
        if (const LightmapTextureSet* set = system->textureSet)
            for (int32_t slot = 0; slot < 3; ++slot)
                if (set->changed[slot].load(std::memory_order_acquire) &&
                    SlotTextureExists(set->textureIds[slot]))
                    return false;
    }
    return true;
}
