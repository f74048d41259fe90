/*
 * Holds a system's output surfaces together with the flags that track writing to them. SetPending
 * marks a slot as being written; FinishPending closes it and marks it updated, after which
 * GetSurface returns it without being forced. Storing a surface recomputes the layout, which is
 * read through the virtual Data, Pitch and Extent so that a derived set can supply its own
 * numbers. Surfaces are released here only when the set owns them, while the work block belongs to
 * the set.
 */
#include "lighting/runtime/objects/LightingSurfaceSet.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace
{
constexpr const char* kSurfaceSetLabel = "LightingSurfaceSet";
// The word of the system data that says it has an output layout.
constexpr size_t kSurfaceSetLayoutWordOffset = 24;
} // namespace

int32_t LightingEncodingTexelSize(int32_t encoding)
{
    switch (encoding)
    {
    case 0:
        return 8;
    case 2:
    case 4:
    case 5:
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The pointers are copied without adding a reference, so with ownsSurfaces the caller's references
// pass to the set. Extent and Pitch resolve to the bodies in this class during construction; a
// derived set that overrides them has to recompute the layout afterwards.
LightingSurfaceSet::LightingSurfaceSet(const void* data, LightingHostSurface* const* surfaces, int32_t encoding,
                                       bool ownsSurfaces)
    : m_Data(data), m_Encoding(encoding), m_OwnsSurfaces(ownsSurfaces ? 1 : 0)
{
    if (surfaces)
        for (int32_t i = 0; i < kSlotCount; ++i)
            m_Surfaces[i] = surfaces[i];
    // Not through the virtual: a derived level is not built yet.
    ComputeLayout();
}

LightingSurfaceSet::~LightingSurfaceSet()
{
    FreeWorkBlock();
    if (m_OwnsSurfaces)
        ReleaseSurfaces();
}

void LightingSurfaceSet::UpdateSurfaces()
{
}

const void* LightingSurfaceSet::Data() const
{
    return m_Data;
}

void LightingSurfaceSet::ResetSlot(int32_t slot, uint8_t value)
{
    if (slot >= 0 && slot < kSlotCount)
        m_Updated[slot] = value;
}

int32_t LightingSurfaceSet::Extent(int32_t)
{
    return 0;
}

int32_t LightingSurfaceSet::Pitch(int32_t index)
{
    LightingSurfaceAccessor* accessor = m_Surfaces[0] ? m_Surfaces[0]->Accessor() : nullptr;
    if (!accessor)
        return 0;
    return index == 0 ? accessor->RowPitch() : index == 1 ? accessor->SlicePitch() : 0;
}

void LightingSurfaceSet::Detach()
{
}

void LightingSurfaceSet::RecomputeLayout()
{
    ComputeLayout();
}

bool LightingSurfaceSet::IsBusy()
{
    return false;
}

void LightingSurfaceSet::Initialise()
{
}

void LightingSurfaceSet::ComputeLayout()
{
    // Cleared first, so that an early return leaves a zero layout and not the numbers of a former
    // surface.
    m_RowPitch = 0;
    m_SecondPitch = 0;
    std::memset(m_Extents, 0, sizeof(m_Extents));
    const uint8_t* data = static_cast<const uint8_t*>(Data());
    if (!data)
        return;
    uint32_t layoutWord = 0;
    // Copied out bytewise, so the word needs no particular alignment.
    std::memcpy(&layoutWord, data + kSurfaceSetLayoutWordOffset, sizeof(layoutWord));
    // An encoding without a texel size has no layout; the solves then write
    // nothing for the set.
    const int32_t texelSize = LightingEncodingTexelSize(m_Encoding);
    if (layoutWord == 0 || texelSize == 0)
        return;
    // The row pitch becomes a count of texels: 2048 bytes give 256 in encoding 0 (8 bytes each)
    // and 512 in encoding 2 (4 bytes each). The second pitch is divided by 4 in either case.
    m_RowPitch = Pitch(0) / texelSize;
    m_SecondPitch = Pitch(1) / 4;
    for (int32_t i = 0; i < 4; ++i)
        m_Extents[i] = Extent(i);
}

void LightingSurfaceSet::SetSurface(int32_t slot, LightingHostSurface* surface)
{
    if (slot < 0 || slot >= kSlotCount)
    {
        LightingReport(ReportSeverity::Error, "LightingSurfaceSet: slot %d is not one of the four", slot);
        return;
    }
    // Setting the same surface again must not release it, since the slot goes on holding it.
    if (m_OwnsSurfaces && m_Surfaces[slot] && m_Surfaces[slot] != surface)
        m_Surfaces[slot]->Release();
    m_Surfaces[slot] = surface;
    RecomputeLayout();
}

LightingHostSurface* LightingSurfaceSet::GetSurface(int32_t slot, bool evenIfNotUpdated) const
{
    if (slot < 0 || slot >= kSlotCount || !m_Surfaces[slot])
        return nullptr;
    return m_Updated[slot] || evenIfNotUpdated ? m_Surfaces[slot] : nullptr;
}

void* LightingSurfaceSet::SlotTexels(int32_t slot) const
{
    LightingHostSurface* surface = slot >= 0 && slot < kSlotCount ? m_Surfaces[slot] : nullptr;
    LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr;
    return accessor ? accessor->LevelTexels(0) : nullptr;
}

int32_t LightingSurfaceSet::SlotRowPitch(int32_t slot) const
{
    LightingHostSurface* surface = slot >= 0 && slot < kSlotCount ? m_Surfaces[slot] : nullptr;
    LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr;
    return accessor ? accessor->RowPitch() : 0;
}

// Taking the flag back with false neither finishes the writing nor marks the slot updated;
// FinishPending does both.
void LightingSurfaceSet::SetPending(int32_t slot, bool pending)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_Pending[slot] = pending ? 1 : 0;
    if (!pending)
        return;
    // Without forcing, GetSurface returns only slots already updated, so BeginWriting is reached
    // for those alone, while the pending flag is set either way.
    LightingHostSurface* surface = GetSurface(slot, false);
    if (LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr)
        accessor->BeginWriting();
}

// True when at least one slot was pending. A pending slot without a surface or accessor is still
// marked updated.
bool LightingSurfaceSet::FinishPending()
{
    bool finished = false;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        if (!m_Pending[slot])
            continue;
        LightingHostSurface* surface = GetSurface(slot, true);
        if (LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr)
            accessor->FinishWriting();
        m_Pending[slot] = 0;
        m_Updated[slot] = 1;
        finished = true;
    }
    return finished;
}

bool LightingSurfaceSet::AnyPending() const
{
    for (uint8_t pending : m_Pending)
        if (pending)
            return true;
    return false;
}

void LightingSurfaceSet::ResetSlots()
{
    // Goes through the virtual, so a derived set sees the reset of each slot.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        ResetSlot(slot, 0);
}

bool LightingSurfaceSet::CreateWorkBlock()
{
    const void* data = Data();
    if (!data)
        return false;
    const int32_t size = GetLightingIntegrationHooks().lightingDataWorkBlockSize(data);
    if (size < 1)
    {
        LightingReport(ReportSeverity::Error, "LightingSurfaceSet: the data's work-block size query gave %d", size);
        return false;
    }
    void* block = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kSurfaceSetLabel);
    if (!block)
        return false;
    std::memset(block, 0, size_t(size));
    // The old block goes only once the new one is ready, so the failures above keep it.
    FreeWorkBlock();
    m_WorkBlock = block;
    return true;
}

// Surfaces that are not owned stay in their slots; only their updated flags are reset.
void LightingSurfaceSet::Clear()
{
    ResetSlots();
    if (m_OwnsSurfaces)
        ReleaseSurfaces();
    FreeWorkBlock();
}

void LightingSurfaceSet::ReleaseSurfaces()
{
    for (LightingHostSurface*& surface : m_Surfaces)
    {
        if (surface)
            surface->Release();
        // Emptied so that the destructor, running after Clear, does not release the surface twice.
        surface = nullptr;
    }
}

void LightingSurfaceSet::FreeWorkBlock()
{
    LightingRuntimeFree(m_WorkBlock, __FILE__, __LINE__, kSurfaceSetLabel);
    m_WorkBlock = nullptr;
}
