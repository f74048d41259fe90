#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "lighting/runtime/objects/LightingLightTables.h"
#include "lighting/runtime/objects/LightingSlotArea.h"

#include <cstdint>

// Binding flag bits of a surface-bound object.
constexpr uint32_t kLightingBoundFlag = 0x1;
constexpr uint32_t kLightingUnboundFlag = 0x2;
constexpr float kLightingBindingDefault = 1.0f;
constexpr float kLightingInstanceDefaultFloat = 1.0f;

// A runtime object bound to a data blob that writes its result into one
// host surface, which it owns.
class LightingSurfaceBound : public LightingObject
{
public:
    LightingSurfaceBound();
    ~LightingSurfaceBound() override;

    // The world's reset of the object's output (0: nothing kept).
    virtual void Operation8(int32_t value);

    void Unbind();
    void SetSurface(LightingHostSurface* surface);
    bool IsIdle() const { return !m_UpdateFlag && m_Busy == 0; }
    bool IsNotBusy() const { return m_Busy == 0; }
    void SetUpdateFlag(bool flag);
    void SetBinding(uint64_t value, float parameter);
    void* SurfaceTexels(int32_t level) const;
    int32_t SurfaceRowPitch() const;
    bool SurfaceHasLevels() const;
    bool EnsureSurface(LightingSurfaceFactory* factory, int32_t encoding);

    const LightingObjectId& Id() const { return m_Id; }
    void SetId(const LightingObjectId& id) { m_Id = id; }
    const void* Data() const { return m_Data; }
    void SetData(const void* data) { m_Data = data; }
    // The context's binding: the data, the released bit cleared, the bound bit set.
    void BindData(const void* data)
    {
        m_Data = data;
        m_BindingFlags = (m_BindingFlags & ~kLightingUnboundFlag) | kLightingBoundFlag;
    }
    LightingHostSurface* Surface() const { return m_Surface; }
    uint32_t Busy() const { return m_Busy; }
    void SetBusy(uint32_t busy) { m_Busy = busy; }
    uint32_t BindingFlags() const { return m_BindingFlags; }
    bool UpdateFlag() const { return m_UpdateFlag != 0; }
    uint64_t BindingValue() const { return m_BindingValue; }
    float BindingParameter() const { return m_BindingParameter; }

protected:
    LightingSurfaceAccessor* SurfaceAccessor() const { return m_Surface ? m_Surface->Accessor() : nullptr; }

    LightingObjectId m_Id;
    const void* m_Data = nullptr;
    LightingHostSurface* m_Surface = nullptr;
    uint32_t m_Busy = 0;
    uint32_t m_BindingFlags = 0;
    uint8_t m_UpdateFlag = 0;
    uint64_t m_BindingValue = 0;
    float m_BindingParameter = kLightingBindingDefault;
};

// An object of an instance's second referenced list: the compose stage sets
// its scale to the instance's face scale before it reads it.
struct LightingComposeScaled
{
    float scale;
};

// A placed object of the runtime: a bound data blob, a 4x4 transform, one
// output surface, per-slot data blocks and per-key working objects.
class alignas(16) LightingInstance : public LightingSurfaceBound
{
public:
    // The context's instance factory (creation value 0): null when the allocation fails.
    static LightingInstance* Create();

    explicit LightingInstance(int32_t creationValue);
    ~LightingInstance() override;

    // Operations of the world's update; the bodies here do nothing.
    virtual bool Operation2(LightingSurfaceFactory* factory, int32_t encoding);
    virtual bool Operation3();
    virtual bool Operation5();

    // The world takes the object out (kept: it stays registered there).
    virtual void OnWorldRemoval(bool kept) { (void)kept; }
    void* AllocateBlock(int32_t size);
    void FreeBlock(void* block);
    bool SetSlotBlock(const void* block, int32_t slot);
    bool SetSlotValue(const LightingFloat4& value, int32_t slot);
    // A light left the world: its slot's block is freed and the later slots move down.
    void RemoveLightSlot(int32_t slot);
    // A light came: a slot holding the block (owned) goes in at the position.
    bool InsertLightSlot(int32_t slot, void* block);
    LightingLightTables& LightTables() { return m_LightTables; }
    const LightingLightTables& LightTables() const { return m_LightTables; }
    // The outputs bound per output key of the data, with their two buffers and status.
    LightingVector<void*>& BoundOutputs() { return m_BoundOutputs; }
    int32_t EntryCount() const { return m_EntryFirst.Count(); }
    void* EntryFirst(int32_t index) const { return m_EntryFirst[index]; }
    void* EntrySecond(int32_t index) const { return m_EntrySecond[index]; }
    uint32_t EntryStatus(int32_t index) const { return m_EntryStatus[index]; }
    void SetEntryStatus(int32_t index, uint32_t status) { m_EntryStatus[index] = status; }
    // Frees the entry's two buffers and zeroes its status.
    void ReleaseEntryBuffers(int32_t index);
    // The entry's first (0) or second (1) buffer becomes the block (owned),
    // the old one freed; false, the block not taken, past the entries.
    bool SetEntryBuffer(int32_t index, int32_t which, void* block);
    void* FindOrCreateKeyedObject(uint32_t key);
    void RemoveKeyedObject(uint32_t key);
    void ClearSlots();
    void Unload();

    // The world's working arrays (counted-array element pointers) and plain block.
    void SetCountedArray(int32_t index, void* elements) { m_Counted[index] = elements; }
    void SetPlainBlock(void* block) { m_PlainBlock = block; }
    // Appends a pair of blocks the instance frees on destruction.
    bool AddEntryBlocks(void* first, void* second);
    void SetTransform(const float transform[16]);

    // The world's update step. Face i's texel storage (the sixth of the
    // surface's first row from face i on; null without a surface), the flag
    // the compose stage takes (false here).
    virtual void* FaceTexels(int32_t face);
    // A registry-A light's per-light update with its description and index.
    virtual void Operation22(const void* description, int32_t lightIndex);
    virtual bool ComposeFlag();
    // Work happens on calls where the counter is 0; it runs 0 to interval - 1.
    int32_t UpdateInterval() const { return m_UpdateInterval; }
    void SetUpdateInterval(int32_t interval) { m_UpdateInterval = interval; }
    int32_t UpdateCounter() const { return m_UpdateCounter; }
    void SetUpdateCounter(int32_t counter) { m_UpdateCounter = counter; }
    // The compose stage's two values and four-lane float.
    uint32_t ComposeValue(int32_t index) const { return m_ComposeValues[index]; }
    void SetComposeValue(int32_t index, uint32_t value) { m_ComposeValues[index] = value; }
    float ComposeFloat() const { return m_ComposeFloat; }
    void SetComposeFloat(float value) { m_ComposeFloat = value; }
    // The direct path's solve: three arguments, operation 9's value and
    // operation 6's value of each face (the bodies here give 1).
    uint32_t SolveArgument(int32_t index) const { return m_SolveArguments[index]; }
    void SetSolveArgument(int32_t index, uint32_t value) { m_SolveArguments[index] = value; }
    virtual float Operation9();
    virtual float Operation6(int32_t face);
    // The compose stage's second referenced list, indexed like the
    // referenced systems (LightingComposeScaled objects, not owned; null
    // entries are skipped), and its three further lists (not owned, null: none).
    LightingVector<void*>& ScaledObjects() { return m_ScaledObjects; }
    const void* FurtherList(int32_t index) const { return m_FurtherLists[index]; }
    void SetFurtherList(int32_t index, const void* list) { m_FurtherLists[index] = list; }
    // The parameter buffer (not owned; the integration makes it).
    // The solver state the instance keeps between its solves (owned; a new
    // one frees the old).
    void* SolverState() const { return m_SolverState; }
    void SetSolverState(void* state);
    void* ParameterBuffer() const { return m_ParameterBuffer; }
    void SetParameterBuffer(void* buffer);
    // A parameter buffer the world made: the instance frees it.
    void TakeParameterBuffer(void* buffer);
    // One word per registry-A light, as a system's.
    LightingVector<uint32_t>& VisibilityWords() { return m_VisibilityWords; }
    const LightingVector<uint32_t>& VisibilityWords() const { return m_VisibilityWords; }

    int32_t CreationValue() const { return m_CreationValue; }
    const float* Transform() const { return m_Transform; }
    void* CountedArray(int32_t index) const { return m_Counted[index]; }
    void* PlainBlock() const { return m_PlainBlock; }
    const LightingVector<void*>& SlotBlocks() const { return m_Slots.blocks; }
    const LightingVector<LightingFloat4>& SlotValues() const { return m_Slots.values; }
    const LightingVector<int32_t>& SlotTags() const { return m_Slots.tags; }
    const LightingVector<uint8_t>& SlotOwned() const { return m_Slots.owned; }
    const LightingVector<void*>& KeyedObjects() const { return m_Keyed.blocks; }
    const LightingVector<uint32_t>& ObjectKeys() const { return m_Keyed.keys; }

private:
    bool GrowSlots(int32_t slot);
    void FreeSlotBlocks();
    void FreeKeyedObjects();
    void FreeCountedArrays();
    void ReportSizeFault(const char* query, int32_t size) const;

    uint32_t m_ValueOne = 1;
    void* m_Counted[2] = {};
    LightingVector<uint32_t> m_Values;
    float m_Float = kLightingInstanceDefaultFloat;
    LightingSlotArea m_Slots;
    uint32_t m_SecondOne = 1;
    LightingKeyedBlocks m_Keyed;
    int32_t m_CreationValue = 0;
    float m_Transform[16];
    LightingVector<void*> m_EntryFirst;
    LightingVector<void*> m_EntrySecond;
    LightingVector<uint32_t> m_Further;
    void* m_PlainBlock = nullptr;
    LightingVector<uint32_t> m_EntryStatus;
    LightingVector<void*> m_BoundOutputs;
    LightingLightTables m_LightTables;
    int32_t m_UpdateInterval = 1;
    int32_t m_UpdateCounter = 0;
    uint32_t m_ComposeValues[2] = {};
    float m_ComposeFloat = 1.0f;
    LightingVector<uint32_t> m_VisibilityWords;
    void* m_ParameterBuffer = nullptr;
    void* m_SolverState = nullptr;
    uint32_t m_SolveArguments[3] = {};
    uint8_t m_OwnsParameterBuffer = 0;
    LightingVector<void*> m_ScaledObjects;
    const void* m_FurtherLists[3] = {};
};
