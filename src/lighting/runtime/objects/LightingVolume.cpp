/*
 * Lays a grid of cells over a box and points each cell's channels at coefficient memory that is
 * either allocated here or held by a host surface. The constructor builds cells and records,
 * ConfigureChannels or SetSurface brings in the memory, and BindChannel turns base and pitches
 * into one pointer per cell. Those pointers are plain addresses, so a channel must be bound again
 * whenever its memory moves. The cube map keeps a texel array and a work block, and its update
 * hands both to an integration hook.
 */
#include "lighting/runtime/objects/LightingVolume.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace
{
constexpr const char* kVolumeLabel = "LightingVolume";
constexpr const char* kCubeMapLabel = "LightingCubeMap";
constexpr uint32_t kVolumeChannelAlignment = 16;
// Coefficients per texel of channels 0..2 in a host surface.
constexpr int32_t kVolumeSurfaceTexelCount = 4;
} // namespace

LightingVolume* LightingVolume::Create(const LightingVolumeDescription& description)
{
    return CreateLightingObject<LightingVolume>(__FILE__, __LINE__, kVolumeLabel, description);
}

LightingVolume::LightingVolume(const LightingVolumeDescription& description) : m_Id(description.id)
{
    std::memcpy(m_BoxMinimum, description.boxMinimum, sizeof(m_BoxMinimum));
    std::memcpy(m_BoxMaximum, description.boxMaximum, sizeof(m_BoxMaximum));
    std::memcpy(m_Size, description.size, sizeof(m_Size));
    const int32_t cells = CellCount();
    // An empty or oversized grid ends here without any allocation; BindChannel later checks for
    // missing cells.
    if (cells <= 0)
        return;
    m_Cells = AllocateCountedArray<LightingVolumeCell>(uint32_t(cells), 16, __FILE__, __LINE__, kVolumeLabel);
    // The product is formed in 64 bits because the allocator's count has only 32; a larger number
    // would wrap in the cast and give too small an array.
    const uint64_t records = uint64_t(cells) * kRecordsPerCell;
    if (records <= 0xFFFFFFFFu)
        m_Records = AllocateCountedArray<LightingCountedRecord>(uint32_t(records), 4, __FILE__, __LINE__, kVolumeLabel);
    // Cells and records exist together or not at all, so when one allocation fails the other is
    // given back.
    if (!m_Cells || !m_Records)
    {
        LightingReport(ReportSeverity::Error, "LightingVolume: no cells for a %d x %d x %d grid", m_Size[0], m_Size[1],
                       m_Size[2]);
        FreeCountedArray(m_Cells, __FILE__, __LINE__, kVolumeLabel);
        FreeCountedArray(m_Records, __FILE__, __LINE__, kVolumeLabel);
        m_Cells = nullptr;
        m_Records = nullptr;
        return;
    }
    for (uint64_t i = 0; i < records; ++i)
        m_Records[i] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    for (int32_t j = 0; j < cells; ++j)
    {
        // The cells share one record array: cell 2 starts at record 2 * kRecordsPerCell. They do
        // not own their part, and the destructor frees the array once.
        m_Cells[j].records = m_Records + size_t(j) * kRecordsPerCell;
        m_Cells[j].recordCapacity = kRecordsPerCell;
    }
    // A cell's four words hold its centre in the box (a point, w 1): the
    // bake lights the cell there.
    LightingVolumeCell* cell = m_Cells;
    // x runs fastest, then y, then z, and BindChannel walks the cells in the same order. In a 4 x
    // 3 x 2 grid the cell (1, 2, 1) has index 1 + 4 * (2 + 3 * 1) = 21.
    for (int32_t z = 0; z < m_Size[2]; ++z)
        for (int32_t y = 0; y < m_Size[1]; ++y)
            for (int32_t x = 0; x < m_Size[0]; ++x, ++cell)
            {
                const int32_t at[3] = {x, y, z};
                float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                // The half step moves from the cell's corner to its middle: for a box from 0 to 8
                // with 4 cells, cell 1 gets 0 + 1.5 * 8 / 4 = 3.
                for (int a = 0; a < 3; ++a)
                    centre[a] = m_BoxMinimum[a] +
                                (float(at[a]) + 0.5f) * (m_BoxMaximum[a] - m_BoxMinimum[a]) / float(m_Size[a]);
                std::memcpy(cell->words, centre, sizeof(centre));
            }
}

LightingVolume::~LightingVolume()
{
    for (int32_t i = 0; i < kChannels; ++i)
    {
        // The volume gives up its hold on surfaces made by the factory and on those handed to
        // SetSurface alike.
        if (m_Surfaces[i])
            m_Surfaces[i]->Release();
        m_Surfaces[i] = nullptr;
        LightingRuntimeFree(m_Owned[i], __FILE__, __LINE__, kVolumeLabel);
        m_Owned[i] = nullptr;
        m_Bases[i] = nullptr;
        m_RowPitches[i] = 0;
        m_SlicePitches[i] = 0;
    }
    FreeCountedArray(m_Records, __FILE__, __LINE__, kVolumeLabel);
    FreeCountedArray(m_Cells, __FILE__, __LINE__, kVolumeLabel);
}

void LightingVolume::Operation5(int32_t)
{
}

int32_t LightingVolume::CellCount() const
{
    if (m_Size[0] <= 0 || m_Size[1] <= 0 || m_Size[2] <= 0)
        return 0;
    // Multiplied in 64 bits so that a count beyond int32_t is seen: 2048 x 2048 x 512 gives
    // 2147483648, one above the limit, and counts as no cells.
    const int64_t cells = int64_t(m_Size[0]) * m_Size[1] * m_Size[2];
    return cells > 0x7FFFFFFF ? 0 : int32_t(cells);
}

bool LightingVolume::ConfigureChannels(LightingSurfaceFactory* factory, int32_t coefficients,
                                       int32_t channel3Coefficients, bool useHostSurfaces)
{
    // These are stored before the loop because BindChannel reads them to work out the texel step
    // and the cells' counts.
    m_UsesHostSurfaces = useHostSurfaces ? 1 : 0;
    m_Coefficients = coefficients;
    m_Channel3Coefficients = channel3Coefficients;
    const int32_t channels = channel3Coefficients > 0 ? 4 : 3;
    bool complete = true;
    for (int32_t i = 0; i < channels; ++i)
    {
        const int32_t count = i == 3 ? channel3Coefficients : coefficients;
        if (!useHostSurfaces)
        {
            // Own memory is packed without padding, 4 bytes per coefficient. With 4 coefficients
            // and a size of 8 x 4 x 2, a row takes 128 bytes, a slice 512 and the channel 1024.
            // Since slice and row are no larger than the total here, the check against 0x7FFFFFFF
            // also keeps both pitches within int32_t.
            const int64_t row = int64_t(count) * m_Size[0] * 4;
            const int64_t slice = row * m_Size[1];
            const int64_t bytes = slice * m_Size[2];
            LightingRuntimeFree(m_Owned[i], __FILE__, __LINE__, kVolumeLabel);
            m_Owned[i] = nullptr;
            m_Bases[i] = nullptr;
            if (count <= 0 || bytes <= 0 || bytes > 0x7FFFFFFF)
            {
                complete = false;
                continue;
            }
            m_RowPitches[i] = int32_t(row);
            m_SlicePitches[i] = int32_t(slice);
            m_Owned[i] = static_cast<uint8_t*>(
                LightingRuntimeAllocate(uint32_t(bytes), kVolumeChannelAlignment, __FILE__, __LINE__, kVolumeLabel));
            if (!m_Owned[i])
            {
                ReportLightingAllocationFailure(uint64_t(bytes), 1, kVolumeLabel);
                complete = false;
                continue;
            }
            // Zeroed so that a cell reads as zero until something is written to it.
            std::memset(m_Owned[i], 0, size_t(bytes));
            m_Bases[i] = m_Owned[i];
        }
        else if (factory && !m_Surfaces[i])
        {
            // Only a channel that has no surface yet gets one, so configuring again keeps those
            // already there. The single-coefficient format is for channel 3 with a count of
            // exactly 1; any other count takes the general format.
            const int32_t format = i == 3 && channel3Coefficients == 1 ? kLightingSurfaceFormatSingleCoefficient
                                                                       : kLightingSurfaceFormatCoefficients;
            m_Surfaces[i] = factory->CreateVolumeSurface(m_Size[0], m_Size[1], m_Size[2], format);
        }
        BindChannel(i);
    }
    // The result speaks for own memory only: a missing host surface does not make it false.
    return complete;
}

void LightingVolume::BindChannel(int32_t channel)
{
    if (channel < 0 || channel >= kChannels)
        return;
    if (LightingHostSurface* surface = m_Surfaces[channel])
    {
        LightingSurfaceAccessor* accessor = surface->Accessor();
        // Without an accessor or texels the base becomes null, and TexelAddress then returns null
        // for this channel as well.
        m_Bases[channel] = accessor ? static_cast<uint8_t*>(accessor->LevelTexels(0)) : nullptr;
        if (!m_Bases[channel])
            return;
        m_RowPitches[channel] = accessor->RowPitch();
        m_SlicePitches[channel] = accessor->SlicePitch();
    }
    uint8_t* base = m_Bases[channel];
    if (!base || !m_Cells)
        return;
    // The step between texels depends on where the memory lives. Channels 0..2 of a host surface
    // take four floats per texel whatever m_Coefficients says, while own memory is packed: with 3
    // coefficients, x = 2 lies 24 bytes into the row, against 32 in a host surface.
    const int32_t count =
        channel == 3 ? m_Channel3Coefficients : (m_UsesHostSurfaces ? kVolumeSurfaceTexelCount : m_Coefficients);
    LightingVolumeCell* cell = m_Cells;
    for (int32_t z = 0; z < m_Size[2]; ++z)
        for (int32_t y = 0; y < m_Size[1]; ++y)
            for (int32_t x = 0; x < m_Size[0]; ++x, ++cell)
            {
                // Rows and slices use the stored pitches, since a surface may pad them. With a row
                // pitch of 128, a slice pitch of 512 and 4 coefficients, the cell (1, 2, 1) points
                // at 256 + 512 + 16 = 784 bytes past the base.
                cell->channels[channel] = reinterpret_cast<float*>(base + size_t(y) * m_RowPitches[channel] +
                                                                   size_t(z) * m_SlicePitches[channel] +
                                                                   size_t(x) * count * 4);
                // One bound channel is enough to mark the cell valid.
                cell->valid = 1;
                // Channel 3 keeps its own count byte: binding it leaves the
                // count of channels 0..2 as it was.
                if (channel != 3)
                    cell->coefficientCount = uint8_t(count);
                cell->channel3Count = uint8_t(m_Channel3Coefficients);
            }
}

void LightingVolume::SetSurface(int32_t channel, LightingHostSurface* surface)
{
    if (channel < 0 || channel >= kChannels)
        return;
    // No reference is added for the new surface, so the caller's passes to the volume. Setting the
    // same surface again skips the release and just reads its addresses and pitches anew.
    if (m_Surfaces[channel] && m_Surfaces[channel] != surface)
        m_Surfaces[channel]->Release();
    m_Surfaces[channel] = surface;
    BindChannel(channel);
}

// Steps a fixed 16 bytes in x, so it fits channels with four floats per texel. Neither the channel
// nor the coordinates are checked; the caller must keep them in range.
void* LightingVolume::TexelAddress(int32_t channel, int32_t x, int32_t y, int32_t z) const
{
    uint8_t* base = m_Bases[channel];
    if (!base)
        return nullptr;
    return base + size_t(x) * 16 + size_t(y) * m_RowPitches[channel] + size_t(z) * m_SlicePitches[channel];
}

void LightingVolume::FinishWriting()
{
    // The flag is cleared at the end, so a repeated call does not finish the same writing twice.
    if (!m_Writing)
        return;
    for (LightingHostSurface* surface : m_Surfaces)
        if (LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr)
            accessor->FinishWriting();
    m_Writing = 0;
}

LightingWorkBlockOwner::~LightingWorkBlockOwner()
{
    FreeWorkBlock();
}

void LightingWorkBlockOwner::FreeWorkBlock()
{
    LightingRuntimeFree(m_WorkBlock, __FILE__, __LINE__, kCubeMapLabel);
    m_WorkBlock = nullptr;
}

bool LightingWorkBlockOwner::RebuildWorkBlock()
{
    // The old block goes first, so after a failure there is none and the next Update tries to
    // build it again.
    FreeWorkBlock();
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t size = hooks.lightingCubeWorkSize(m_FaceSize, m_CreationValue);
    if (size <= 0)
    {
        LightingReport(ReportSeverity::Error, "LightingCubeMap: no work block for face size %d", m_FaceSize);
        return false;
    }
    void* block = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kCubeMapLabel);
    if (!block)
    {
        ReportLightingAllocationFailure(uint64_t(size), 1, kCubeMapLabel);
        return false;
    }
    // The builder's return value is what FreeWorkBlock later frees, so it must be the address it
    // was given. On null the raw memory is returned here, because nothing else still points to it.
    m_WorkBlock = hooks.buildLightingCubeWork(block, m_FaceSize, m_CreationValue);
    if (!m_WorkBlock)
        LightingRuntimeFree(block, __FILE__, __LINE__, kCubeMapLabel);
    return m_WorkBlock != nullptr;
}

LightingCubeMap* LightingCubeMap::Create(int32_t faceSize, int32_t creationValue)
{
    return CreateLightingObject<LightingCubeMap>(__FILE__, __LINE__, kCubeMapLabel, faceSize, creationValue);
}

LightingCubeMap::LightingCubeMap(int32_t faceSize, int32_t creationValue)
    : LightingWorkBlockOwner(faceSize, creationValue)
{
    // Six square faces, so a face size of 16 needs 1536 texels. The largest face size within the
    // limit is 6688; a larger one, or one below 1, gets no texels and Update returns false.
    const int64_t count = int64_t(6) * faceSize * faceSize;
    if (faceSize > 0 && count <= 0xFFFFFFF)
        m_Texels = AllocateCountedArray<LightingFloat4>(uint32_t(count), 16, __FILE__, __LINE__, kCubeMapLabel);
}

LightingCubeMap::~LightingCubeMap()
{
    FreeCountedArray(m_Texels, __FILE__, __LINE__, kCubeMapLabel);
}

bool LightingCubeMap::Update()
{
    if (!m_Texels)
        return false;
    // The work block is built on the first update and kept for later ones, so only the first pays
    // for it.
    if (!m_WorkBlock && !RebuildWorkBlock())
        return false;
    return GetLightingIntegrationHooks().computeLightingCube(m_WorkBlock, m_Texels, m_FaceSize);
}
