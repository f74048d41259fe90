#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"
#include "lighting/runtime/objects/LightingLightTables.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"
#include "lighting/runtime/objects/LightingSlotArea.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"

#include <cstdint>

// State flag bits of a system.
constexpr uint32_t kLightingSystemInUse = 0x2;
constexpr uint32_t kLightingSystemReleased = 0x8;
// The system's default floats.
constexpr float kLightingSystemDefaultScale = 1.0f;
constexpr float kLightingSystemDefaultFloatA = 1.0f;
constexpr float kLightingSystemDefaultFloatB = 0.0f;
// The float parameter's value that stands for the world's default.
constexpr float kLightingSystemUnsetParameter = -1.0f;
// The parameter the data's extra-block queries take.
constexpr int32_t kLightingExtraBlockParameter = 8;

// Takes a system's new input: the address of the argument block and the
// system's stored input value.
class LightingInputReceiver
{
public:
    virtual void Receive(const void* block, uint32_t value) = 0;

protected:
    ~LightingInputReceiver() = default;
};

// The object through which the solver's finished results reach the system's
// output targets.
class LightingOutputObject
{
public:
    virtual bool HasNewResults() = 0;
    virtual void CommitResults() = 0;

protected:
    ~LightingOutputObject() = default;
};

// A lighting output buffer (its header and texels are the kernels').
struct LightingBuffer;

// The change flag bit of a change the runtime has not yet consumed.
constexpr uint32_t kLightingSystemChangePending = 0x2;

// The runtime's unit of precomputed lighting: bound to one system data blob,
// it owns the solver's working blocks for that blob and writes into up to
// sixteen surface sets, one of them active. The integration derives its own
// class from it.
class LightingSystem : public LightingObject
{
public:
    static constexpr int32_t kMaxSurfaceSets = 16;

    // The context's system factory: null when the allocation fails.
    // creationParameter: the context's settings word 14.
    static LightingSystem* Create(int32_t creationParameter);

    explicit LightingSystem(int32_t creationParameter);
    ~LightingSystem() override;

    // Operations the world's update and the integration give their meaning;
    // the bodies here do nothing. Operation 4: the world drops a key.
    virtual bool Operation4(uint32_t key);
    virtual bool Operation9();
    virtual bool Operation10();
    virtual bool Operation11();
    virtual bool Operation12();
    virtual bool Operation13();
    virtual bool Operation14();
    virtual bool Operation15();
    virtual bool Operation16();
    virtual bool Operation17();
    virtual bool Operation18();
    virtual bool Operation19();
    virtual bool Operation20();
    // The context's initialisation of a created system with its data.
    virtual bool Operation21(const LightingObjectId& id, const void* data, uint32_t parameter);
    // The work the system counts for this frame, summed by the context.
    virtual uint64_t FrameCount() const { return m_PerFrameCount; }

    // The world takes the object out (kept: it stays registered there).
    virtual void OnWorldRemoval(bool kept) { (void)kept; }
    void* AllocateBlock(int32_t size);
    void FreeBlock(void* block);

    // False, with a warning, when the system owns its sets, for an empty or
    // too long list, an active index outside it or a null entry; the old list stays.
    bool SetSurfaceSets(LightingSurfaceSet* const* sets, int32_t count, int32_t activeIndex);
    bool SetSingleSurfaceSet(LightingSurfaceSet* set) { return SetSurfaceSets(&set, 1, 0); }

    // The context's binding of data to the system.
    void Bind(const void* data, uint32_t value, uint32_t secondValue);
    void Unload(bool keepStateA);
    void Rekey(const LightingObjectId& id, void* stateBlock, uint32_t secondValue);

    void CreateStates();
    void CreateAuxiliaryBlock();
    void CreateExtraBlockA();
    void ReleaseExtraBlockA();
    void CreateExtraBlockB();
    void ReleaseExtraBlockB();
    LightingOutputBuffers* CreateOutputBuffers();

    // A negative slot is refused; a slot past the lists grows them.
    bool SetSlotBlock(const void* block, int32_t slot);
    bool SetSlotValue(const LightingFloat4& value, int32_t slot);
    // A light left the world: its slot's block is freed and the later slots move down.
    void RemoveLightSlot(int32_t slot);
    // A light came: a slot holding the block (owned) goes in at the position.
    bool InsertLightSlot(int32_t slot, void* block);
    LightingLightTables& LightTables() { return m_LightTables; }
    const LightingLightTables& LightTables() const { return m_LightTables; }
    void* FindOrCreateKeyedBlock(uint32_t key);
    void RemoveKeyedBlock(uint32_t key);
    void ResizeCountArray();
    uint64_t MeasureSurfaceSetUpdate();
    bool IsIdle();
    bool HasNoPending() const { return m_Pending == 0; }
    bool RunListQuery(const LightingVector<uint32_t>& list);
    void ReleaseOwnedSurfaceSets();
    void ClearSurfaceSets()
    {
        m_SurfaceSetCount = 0;
        m_ActiveIndex = 0;
    }

    // The active surface set, or null.
    LightingSurfaceSet* ActiveSurfaceSet() const
    {
        return m_SurfaceSetCount > 0 ? m_SurfaceSets[m_ActiveIndex] : nullptr;
    }
    LightingSurfaceSet* SurfaceSet(int32_t index) const { return m_SurfaceSets[index]; }
    int32_t SurfaceSetCount() const { return m_SurfaceSetCount; }
    int32_t ActiveIndex() const { return m_ActiveIndex; }
    void SetOwnsSurfaceSets(bool owns) { m_OwnsSurfaceSets = owns ? 1 : 0; }

    // The hand-over of new input: the receiver gets the block and the stored
    // input value; the change bit is set.
    virtual void HandOverInput(uint64_t first, uint64_t second, uint64_t third);
    // Called on every system before the runtime is stepped until all have
    // converged; the body here does nothing.
    virtual void PrepareCompleteUpdate(int32_t passes) { (void)passes; }
    // A different id sets the change bit and is stored; the same id changes nothing.
    void SetEnvironment(uint64_t first, uint64_t second);
    const LightingObjectId& EnvironmentId() const { return m_EnvironmentId; }
    uint32_t ChangeFlags() const { return m_ChangeFlags; }
    void SetChangeFlags(uint32_t flags) { m_ChangeFlags = flags; }
    void SetInputReceiver(LightingInputReceiver* receiver, uint32_t value)
    {
        m_InputReceiver = receiver;
        m_InputValue = value;
    }
    LightingInputReceiver* InputReceiver() const { return m_InputReceiver; }
    uint32_t InputValue() const { return m_InputValue; }
    void AttachOutput(LightingOutputObject* output) { m_OutputObject = output; }
    LightingOutputObject* OutputObject() const { return m_OutputObject; }
    // The status an instance's output key bound to the system takes; not 0:
    // the instance needs its parameter buffer. The integration sets it.
    uint32_t OutputKind() const { return m_OutputKind; }
    void SetOutputKind(uint32_t kind) { m_OutputKind = kind; }
    // The output records (not owned) and the current one's index.
    void SetOutputRecords(LightingBuffer* const* records, int32_t count, int32_t currentIndex)
    {
        m_OutputRecords = records;
        m_OutputRecordCount = count;
        m_CurrentOutputIndex = currentIndex;
    }
    // Null unless the current index lies within the records.
    const LightingBuffer* GetCurrentOutput() const
    {
        return m_OutputRecords && m_CurrentOutputIndex >= 0 && m_CurrentOutputIndex < m_OutputRecordCount
                   ? m_OutputRecords[m_CurrentOutputIndex]
                   : nullptr;
    }

    const LightingObjectId& Id() const { return m_Id; }
    void SetId(const LightingObjectId& id) { m_Id = id; }
    const uint32_t* DataId() const { return m_DataId; }
    const void* Data() const { return m_Data; }
    uint32_t Value() const { return m_Value; }
    uint32_t StateFlags() const { return m_StateFlags; }
    uint32_t SecondValue() const { return m_SecondValue; }
    uint32_t Pending() const { return m_Pending; }
    void SetPending(uint32_t pending) { m_Pending = pending; }
    float Scale() const { return m_Scale; }
    int32_t StateSize() const { return m_StateSize; }
    uint32_t PerFrameCount() const { return m_PerFrameCount; }
    int32_t CreationParameter() const { return m_CreationParameter; }
    void SetCreationParameter(int32_t parameter) { m_CreationParameter = parameter; }
    void* Block() const { return m_Block; }
    void SetBlock(void* block) { m_Block = block; }
    void* StateA() const { return m_StateA; }
    void* StateB() const { return m_StateB; }
    bool OwnsStates() const { return m_OwnsStates != 0; }
    void* ExtraBlockA() const { return m_ExtraA; }
    void* ExtraBlockB() const { return m_ExtraB; }
    void* AuxiliaryBlock() const { return m_Auxiliary; }
    LightingOutputBuffers* OutputBuffers() const { return m_OutputBuffers; }
    uint64_t UpdateTime() const { return m_UpdateTime; }
    uint32_t* CountArray() const { return m_CountArray; }
    int32_t ReferencedCount() const { return m_ReferencedCount; }
    uint32_t ListResult() const { return m_ListResult; }

    const LightingVector<void*>& SlotBlocks() const { return m_Slots.blocks; }
    const LightingVector<LightingFloat4>& SlotValues() const { return m_Slots.values; }
    const LightingVector<int32_t>& SlotTags() const { return m_Slots.tags; }
    const LightingVector<uint8_t>& SlotOwned() const { return m_Slots.owned; }
    const LightingVector<void*>& KeyedBlocks() const { return m_Keyed.blocks; }
    const LightingVector<uint32_t>& BlockKeys() const { return m_Keyed.keys; }
    LightingVector<uint32_t>& List() { return m_List; }

    // The world's update step. Operation 22: a registry-A light's per-light
    // update with its description and index (the body here does nothing).
    virtual void Operation22(const void* description, int32_t lightIndex);
    // While non-zero the step only marks the front result current.
    uint32_t HoldWord() const { return m_HoldWord; }
    void SetHoldWord(uint32_t hold) { m_HoldWord = hold; }
    // Two results (runtime data arrays): the compose writes the back one, then
    // they swap. Not owned.
    void* FrontResult() const { return m_FrontResult; }
    void* BackResult() const { return m_BackResult; }
    void SetResults(void* front, void* back)
    {
        m_FrontResult = front;
        m_BackResult = back;
    }
    void SwapResults()
    {
        void* front = m_FrontResult;
        m_FrontResult = m_BackResult;
        m_BackResult = front;
    }
    // The follow-on target (the compose's blend buffer) and the light array
    // the compose reads; not owned.
    void* FollowOnTarget() const { return m_FollowOnTarget; }
    void SetFollowOnTarget(void* target) { m_FollowOnTarget = target; }
    const void* ComposeLight() const { return m_ComposeLight; }
    void SetComposeLight(const void* light) { m_ComposeLight = light; }
    float Intensity() const { return m_Intensity; }
    void SetIntensity(float intensity) { m_Intensity = intensity; }
    // One-shot requests of the world, consumed by the step.
    uint8_t& DirtyByte() { return m_DirtyByte; }
    uint8_t& ForceByte() { return m_ForceByte; }
    uint8_t& ExtraChangeByte() { return m_ExtraChangeByte; }
    uint32_t LastReportCounter() const { return m_LastReportCounter; }
    // The indirect solve of the system's inputs: the update period and its
    // round-robin counter, the update flags (bit 0 a partial solve pending,
    // bit 1 forced, bit 2 solved) and the float parameter
    // (kLightingSystemUnsetParameter: the world's default).
    int32_t UpdatePeriod() const { return m_UpdatePeriod; }
    void SetUpdatePeriod(int32_t period) { m_UpdatePeriod = period; }
    int32_t UpdateCounter() const { return m_UpdateCounter; }
    void SetUpdateCounter(int32_t counter) { m_UpdateCounter = counter; }
    uint32_t UpdateFlags() const { return m_UpdateFlags; }
    void SetUpdateFlags(uint32_t flags) { m_UpdateFlags = flags; }
    float Parameter() const { return m_Parameter; }
    void SetParameter(float parameter) { m_Parameter = parameter; }
    // The parameter state (not owned; the integration makes it), its stored
    // value and the bytes its setters raise for the next step.
    // The solver state the system keeps between its solves (owned; a new
    // one frees the old).
    void* SolverState() const { return m_SolverState; }
    // The full solves of its inputs run so far.
    uint64_t SolveCount() const { return m_SolveCount; }
    void CountSolve() { ++m_SolveCount; }
    void SetSolverState(void* state);
    void* ParameterState() const { return m_ParameterState; }
    void SetParameterState(void* state) { m_ParameterState = state; }
    float ParameterValue() const { return m_ParameterValue; }
    void SetParameterValue(float value) { m_ParameterValue = value; }
    uint8_t& StateChangedByte() { return m_StateChangedByte; }
    uint8_t& ValueWrittenByte() { return m_ValueWrittenByte; }
    uint8_t& ParameterChangedByte() { return m_ParameterChangedByte; }
    // The number of change records last fed into the system.
    int32_t LastFedCount() const { return m_LastFedCount; }
    void SetLastFedCount(int32_t count) { m_LastFedCount = count; }
    void SetLastReportCounter(uint32_t counter) { m_LastReportCounter = counter; }
    // One word per registry-A light: the visibility mode its working copies
    // take in this system's solves.
    LightingVector<uint32_t>& VisibilityWords() { return m_VisibilityWords; }
    const LightingVector<uint32_t>& VisibilityWords() const { return m_VisibilityWords; }

protected:
    // A block of the data-given size built by the builder; null, with an
    // error naming the query, when the size is below 1.
    void* BuildDataBlock(int32_t size, void* (*build)(void*, const void*, int32_t), int32_t parameter,
                         const char* query);
    bool GrowSlots(int32_t slot);
    void FreeSlotBlocks();
    void FreeKeyedBlocks();
    void FreeCountArray();

    // Base level.
    LightingObjectId m_Id;
    uint32_t m_DataId[4];
    const void* m_Data = nullptr;
    uint32_t m_Value = 0;
    LightingOutputBuffers* m_OutputBuffers = nullptr;
    void* m_Block = nullptr;
    float m_Scale = kLightingSystemDefaultScale;
    uint32_t m_Pending = 0;
    uint32_t m_WordOne = 1;
    uint32_t m_WordZero = 0;
    uint32_t m_StateFlags = 0;
    float m_FloatA = kLightingSystemDefaultFloatA;
    float m_FloatB = kLightingSystemDefaultFloatB;
    uint32_t m_SecondValue = 1;
    int32_t m_StateSize = 0;
    uint32_t m_PerFrameCount = 0;
    LightingSlotArea m_Slots;
    LightingSurfaceSet* m_SurfaceSets[kMaxSurfaceSets] = {};
    LightingSurfaceSet* m_Scratch[kMaxSurfaceSets] = {};
    int32_t m_SurfaceSetCount = 0;
    int32_t m_ActiveIndex = 0;
    uint8_t m_OwnsSurfaceSets = 0;

    // Derived level.
    void* m_StateA = nullptr;
    void* m_StateB = nullptr;
    uint8_t m_OwnsStates = 1;
    LightingKeyedBlocks m_Keyed;
    void* m_ExtraA = nullptr;
    uint8_t m_ByteAfterSlots = 0;
    int32_t m_CreationParameter = 0;
    uint8_t m_FlagA = 1;
    void* m_ExtraB = nullptr;
    uint32_t m_UnloadValue = 0;
    uint8_t m_FlagB = 1;
    void* m_Auxiliary = nullptr;
    uint64_t m_UpdateTime = 0;
    uint32_t* m_CountArray = nullptr;
    int32_t m_ReferencedCount = 0;
    uint32_t m_ListResult = 0;
    LightingVector<uint32_t> m_List;
    LightingLightTables m_LightTables;

    // The world's update step.
    uint32_t m_HoldWord = 0;
    void* m_FrontResult = nullptr;
    void* m_BackResult = nullptr;
    void* m_FollowOnTarget = nullptr;
    const void* m_ComposeLight = nullptr;
    float m_Intensity = 1.0f;
    uint8_t m_DirtyByte = 0;
    uint8_t m_ForceByte = 0;
    uint8_t m_ExtraChangeByte = 0;
    uint32_t m_LastReportCounter = 0;
    int32_t m_LastFedCount = 0;
    LightingVector<uint32_t> m_VisibilityWords;
    int32_t m_UpdatePeriod = 1;
    int32_t m_UpdateCounter = 0;
    uint32_t m_UpdateFlags = 0;
    float m_Parameter = kLightingSystemUnsetParameter;
    void* m_ParameterState = nullptr;
    void* m_SolverState = nullptr;
    uint64_t m_SolveCount = 0;
    float m_ParameterValue = 0.0f;
    uint8_t m_StateChangedByte = 0;
    uint8_t m_ValueWrittenByte = 0;
    uint8_t m_ParameterChangedByte = 0;
    // What the host's side reads and writes: the environment the system is
    // lit by, its change flags, its input receiver and its outputs.
    LightingObjectId m_EnvironmentId;
    uint32_t m_ChangeFlags = kLightingSystemChangePending;
    LightingInputReceiver* m_InputReceiver = nullptr;
    uint32_t m_InputValue = 0;
    LightingOutputObject* m_OutputObject = nullptr;
    uint32_t m_OutputKind = 0;
    LightingBuffer* const* m_OutputRecords = nullptr;
    int32_t m_CurrentOutputIndex = 0;
    int32_t m_OutputRecordCount = 0;
};
