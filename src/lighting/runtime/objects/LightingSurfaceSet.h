#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/objects/LightingHostSurface.h"

#include <cstdint>

// Bytes per texel of an output encoding: 0 -> 8; 2, 4, 5, 6 -> 4; 0 for the
// encodings without a texel size (1, 3 and any other value).
int32_t LightingEncodingTexelSize(int32_t encoding);

// Where a system delivers its output: up to four host surfaces, one per
// slot, their written and being-written flags, the row layout of the first
// surface and a zeroed work block sized from the system data. The
// integration derives its own sets and gives the virtual operations their
// full meaning; the bodies here are the least the runtime needs.
class LightingSurfaceSet : public LightingObject
{
public:
    static constexpr int32_t kSlotCount = 4;

    // Null when the allocation fails. surfaces: four entries or null.
    static LightingSurfaceSet* Create(const void* data, LightingHostSurface* const* surfaces, int32_t encoding,
                                      bool ownsSurfaces)
    {
        return CreateAs<LightingSurfaceSet>(data, surfaces, encoding, ownsSurfaces);
    }
    // The same for a derived set: built, then initialised through its own operation.
    template <class Set>
    static Set* CreateAs(const void* data, LightingHostSurface* const* surfaces, int32_t encoding, bool ownsSurfaces)
    {
        Set* set = CreateLightingObject<Set>(__FILE__, __LINE__, "LightingSurfaceSet", data, surfaces, encoding,
                                             ownsSurfaces);
        if (set)
            set->Initialise();
        return set;
    }

    LightingSurfaceSet(const void* data, LightingHostSurface* const* surfaces, int32_t encoding, bool ownsSurfaces);
    ~LightingSurfaceSet() override;

    // One pass of the set's own update (timed by its system).
    virtual void UpdateSurfaces();
    // The system data the set serves.
    virtual const void* Data() const;
    // Stores the slot's updated byte.
    virtual void ResetSlot(int32_t slot, uint8_t value);
    // Extent i (0..3) of the set's output.
    virtual int32_t Extent(int32_t index);
    // Pitch i of the first surface in bytes: 0 its row pitch, 1 its second pitch.
    virtual int32_t Pitch(int32_t index);
    // The set leaves its system.
    virtual void Detach();
    virtual void RecomputeLayout();
    // True while the set's output is in use elsewhere.
    virtual bool IsBusy();
    // Runs once after the factory made the set.
    virtual void Initialise();

    void SetSurface(int32_t slot, LightingHostSurface* surface);
    LightingHostSurface* GetSurface(int32_t slot, bool evenIfNotUpdated) const;
    bool IsUpdated(int32_t slot) const { return slot >= 0 && slot < kSlotCount && m_Updated[slot] != 0; }
    void* SlotTexels(int32_t slot) const;
    int32_t SlotRowPitch(int32_t slot) const;
    void SetPending(int32_t slot, bool pending);
    bool FinishPending();
    bool AnyPending() const;
    void ResetSlots();
    // False when the data gives no size or the block cannot be had.
    bool CreateWorkBlock();
    void Clear();

    // A system takes the set into its list: every slot counts as unwritten
    // and the next update writes everything.
    void JoinSystem()
    {
        for (uint8_t& updated : m_Updated)
            updated = 0;
        m_FullUpdate = 1;
    }

    int32_t Encoding() const { return m_Encoding; }
    bool OwnsSurfaces() const { return m_OwnsSurfaces != 0; }
    bool FullUpdate() const { return m_FullUpdate != 0; }
    void SetFullUpdate(bool value) { m_FullUpdate = value ? 1 : 0; }
    int32_t RowPitch() const { return m_RowPitch; }
    int32_t SecondPitch() const { return m_SecondPitch; }
    int32_t LayoutExtent(int32_t index) const { return m_Extents[index]; }
    void* WorkBlock() const { return m_WorkBlock; }
    bool IsPending(int32_t slot) const { return m_Pending[slot] != 0; }
    // Set when the set's input changed: its next solve is due and takes the
    // constant parameter; the world's full solve clears it.
    uint8_t& DirtyByte() { return m_Dirty; }

protected:
    uint8_t m_Updated[kSlotCount] = {};
    const void* m_Data = nullptr;
    LightingHostSurface* m_Surfaces[kSlotCount] = {};
    int32_t m_Encoding = 0;
    uint8_t m_OwnsSurfaces = 0;
    uint8_t m_FullUpdate = 0;
    int32_t m_RowPitch = 0;
    int32_t m_SecondPitch = 0;
    int32_t m_Extents[4] = {};
    void* m_WorkBlock = nullptr;
    uint8_t m_Pending[kSlotCount] = {};
    uint8_t m_Dirty = 0;

private:
    void ComputeLayout();
    void ReleaseSurfaces();
    void FreeWorkBlock();
};
