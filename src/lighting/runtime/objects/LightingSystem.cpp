/*
 * Manages what one lighting system works on: its bound data, the blocks sized and built from that
 * data through the integration hooks, its light slots and its surface sets. Bind stores the data
 * pointer that the block makers read, so it comes first; CreateStates then builds the states and
 * sets them as the results. Unload frees the states, slots and other working blocks, and Rekey
 * gives the system a new id and state. State A and the surface sets may come from outside, and
 * ownership flags decide whether they are freed here.
 */
#include "lighting/runtime/objects/LightingSystem.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr const char* kSystemLabel = "LightingSystem";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int32_t kSlotReserve = 4;
} // namespace

LightingSystem* LightingSystem::Create(int32_t creationParameter)
{
    return CreateLightingObject<LightingSystem>(__FILE__, __LINE__, kSystemLabel, creationParameter);
}

LightingSystem::LightingSystem(int32_t creationParameter) : m_CreationParameter(creationParameter)
{
    // Both ids start as all ones, so a SetEnvironment call with two all-ones halves counts as no
    // change and raises no flag.
    m_Id = LightingObjectId::FromWords(kAllOnes, kAllOnes, kAllOnes, kAllOnes);
    m_EnvironmentId = m_Id;
    for (uint32_t& word : m_DataId)
        word = kAllOnes;
    m_Slots.Reserve(kSlotReserve);
}

LightingSystem::~LightingSystem()
{
    // A state A from outside stays with whoever gave it. The results need no freeing of their own,
    // as they point at the two states.
    if (m_OwnsStates)
        FreeBlock(m_StateA);
    FreeBlock(m_StateB);
    FreeCountArray();
    FreeKeyedBlocks();
    FreeSlotBlocks();
    FreeBlock(m_ExtraA);
    FreeBlock(m_ExtraB);
    FreeBlock(m_Auxiliary);
    FreeBlock(m_Block);
    FreeBlock(m_SolverState);
    if (m_OutputBuffers)
    {
        // The destructor is called by hand because the memory goes back through the runtime
        // allocator, not through delete.
        m_OutputBuffers->~LightingOutputBuffers();
        LightingRuntimeFree(m_OutputBuffers, __FILE__, __LINE__, kSystemLabel);
    }
    ReleaseOwnedSurfaceSets();
}

// The three words sit on the stack, so the receiver has to use or copy them before Receive
// returns. The change flag is raised even without a receiver.
void LightingSystem::HandOverInput(uint64_t first, uint64_t second, uint64_t third)
{
    const uint64_t block[3] = {first, second, third};
    if (m_InputReceiver)
        m_InputReceiver->Receive(block, m_InputValue);
    m_ChangeFlags |= kLightingSystemChangePending;
}

void LightingSystem::SetEnvironment(uint64_t first, uint64_t second)
{
    // Two halves compare as the four words they hold.
    if (m_EnvironmentId.first == first && m_EnvironmentId.second == second)
        return;
    m_ChangeFlags |= kLightingSystemChangePending;
    m_EnvironmentId.first = first;
    m_EnvironmentId.second = second;
}

// The numbered operations that answer false have no effect in these bodies. Bind runs 10,
// SetSurfaceSets 11, CreateStates 19 then 17, and Unload 20 then 18; these callers drop the
// answer.
bool LightingSystem::Operation4(uint32_t)
{
    return false;
}
bool LightingSystem::Operation9()
{
    return false;
}
bool LightingSystem::Operation10()
{
    return false;
}
bool LightingSystem::Operation11()
{
    return false;
}
bool LightingSystem::Operation21(const LightingObjectId&, const void*, uint32_t)
{
    return false;
}

bool LightingSystem::Operation12()
{
    return false;
}
bool LightingSystem::Operation13()
{
    return false;
}
bool LightingSystem::Operation14()
{
    return false;
}
bool LightingSystem::Operation15()
{
    return false;
}
bool LightingSystem::Operation16()
{
    return false;
}
bool LightingSystem::Operation17()
{
    return false;
}
bool LightingSystem::Operation18()
{
    return false;
}
bool LightingSystem::Operation19()
{
    return false;
}
bool LightingSystem::Operation20()
{
    return false;
}

void LightingSystem::Operation22(const void*, int32_t)
{
}

void* LightingSystem::AllocateBlock(int32_t size)
{
    // Checked before the cast, which would turn -1 into a request for 4294967295 bytes.
    if (size < 1)
        return nullptr;
    return LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kSystemLabel);
}

void LightingSystem::FreeBlock(void* block)
{
    LightingRuntimeFree(block, __FILE__, __LINE__, kSystemLabel);
}

// The system takes the state over and frees the one it replaces. Passing the same pointer again
// keeps it; null leaves the system without one.
void LightingSystem::SetSolverState(void* state)
{
    if (state != m_SolverState)
        FreeBlock(m_SolverState);
    m_SolverState = state;
}

// Every refusal comes before the first change, so a false answer leaves the old list in place.
// Only the pointers are stored and no reference is added, so the sets must outlive their place in
// the list.
bool LightingSystem::SetSurfaceSets(LightingSurfaceSet* const* sets, int32_t count, int32_t activeIndex)
{
    if (m_OwnsSurfaceSets)
    {
        LightingReport(ReportSeverity::Warning, "LightingSystem: owns its surface sets and takes no list");
        return false;
    }
    if (count == 0 || !sets)
    {
        LightingReport(ReportSeverity::Warning, "LightingSystem: an empty surface-set list is refused");
        return false;
    }
    if (count < 0 || count > kMaxSurfaceSets)
    {
        LightingReport(ReportSeverity::Warning, "LightingSystem: %d surface sets, at most %d are taken", count,
                       kMaxSurfaceSets);
        return false;
    }
    if (activeIndex < 0 || activeIndex >= count)
    {
        LightingReport(ReportSeverity::Warning, "LightingSystem: active surface set %d is outside the list of %d",
                       activeIndex, count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!sets[i])
        {
            LightingReport(ReportSeverity::Warning, "LightingSystem: surface set %d of the list is null", i);
            return false;
        }

    LightingSurfaceSet* active = sets[activeIndex];
    // Worked out before the list is overwritten, while ActiveSurfaceSet still answers with the old
    // choice.
    const bool changed = !(m_SurfaceSetCount > 0 && ActiveSurfaceSet() == active);
    std::memcpy(m_Scratch, sets, size_t(count) * sizeof(LightingSurfaceSet*));
    std::sort(m_Scratch, m_Scratch + count);
    // Both lists are in address order: one walk finds the newcomers.
    for (int32_t i = 0, j = 0; i < count; ++i)
    {
        // With A and C held and B and C given, in address order, B stops at C and joins as new;
        // then C matches and keeps its flags.
        while (j < m_SurfaceSetCount && m_SurfaceSets[j] < m_Scratch[i])
            ++j;
        if (j >= m_SurfaceSetCount || m_SurfaceSets[j] != m_Scratch[i])
            m_Scratch[i]->JoinSystem();
    }
    int32_t index = 0;
    // Sorting may have moved the active set: C, A, B with index 0 end as A, B, C with index 2. The
    // walk needs no bound, as the active set is in the copy.
    while (m_Scratch[index] != active)
        ++index;
    std::memcpy(m_SurfaceSets, m_Scratch, size_t(count) * sizeof(LightingSurfaceSet*));
    // Entries past the list would be released with owned sets later.
    for (int32_t i = count; i < kMaxSurfaceSets; ++i)
        m_SurfaceSets[i] = nullptr;
    m_SurfaceSetCount = count;
    m_ActiveIndex = index;
    if (changed)
        Operation11();
    return true;
}

// Only the data pointer is kept, so the data has to stay alive while blocks are built from it.
// Operation10 runs before the new values are stored.
void LightingSystem::Bind(const void* data, uint32_t value, uint32_t secondValue)
{
    Operation10();
    m_StateFlags = (m_StateFlags | kLightingSystemInUse) & ~kLightingSystemReleased;
    m_Data = data;
    m_Value = value;
    m_SecondValue = secondValue;
    m_Pending = 0;
    m_OwnsSurfaceSets = 0;
}

// The extra blocks, solver state and output buffers are left alone here. With keepStateA, state A
// and its ownership stay for the next CreateStates, which then builds only state B.
void LightingSystem::Unload(bool keepStateA)
{
    if (m_OwnsSurfaceSets)
        for (int32_t i = 0; i < m_SurfaceSetCount; ++i)
        {
            // An owned set is told to leave before its reference is given up. The entry is then
            // emptied so that ReleaseOwnedSurfaceSets does not release the set again.
            m_SurfaceSets[i]->Detach();
            LightingObject::Release(m_SurfaceSets[i]);
            m_SurfaceSets[i] = nullptr;
        }
    m_SurfaceSetCount = 0;
    m_ActiveIndex = 0;
    FreeSlotBlocks();
    FreeBlock(m_Block);
    m_Block = nullptr;
    m_StateFlags |= kLightingSystemReleased;
    m_Pending = 0;

    if (!keepStateA)
    {
        if (m_OwnsStates)
            FreeBlock(m_StateA);
        m_StateA = nullptr;
    }
    // State B is always the system's own block.
    FreeBlock(m_StateB);
    m_StateB = nullptr;
    // The results were the states.
    SetResults(nullptr, nullptr);
    FreeCountArray();
    FreeKeyedBlocks();
    Operation20();
    m_FlagB = 1;
    Operation18();
    m_UnloadValue = 0;
    FreeBlock(m_Auxiliary);
    m_Auxiliary = nullptr;
}

// The given block stays the caller's: clearing m_OwnsStates keeps Unload and the destructor from
// freeing it. The flags end up the reverse of Bind's, released and not in use.
void LightingSystem::Rekey(const LightingObjectId& id, void* stateBlock, uint32_t secondValue)
{
    m_Id = id;
    // A kept state of our own would be lost once replaced.
    if (m_OwnsStates && m_StateA != stateBlock)
        FreeBlock(m_StateA);
    m_StateA = stateBlock;
    m_OwnsStates = 0;
    FreeBlock(m_StateB);
    m_StateB = nullptr;
    SetResults(nullptr, nullptr);
    m_Pending = 0;
    m_ByteAfterSlots = 0;
    m_SecondValue = secondValue;
    m_StateFlags = (m_StateFlags & ~kLightingSystemInUse) | kLightingSystemReleased;
}

// The shared path for blocks made from the data: check the size, allocate, build. Null means no
// size, no memory or a builder that answered null, in which case the block is freed again. The
// caller owns the result; query only names the size in the report.
void* LightingSystem::BuildDataBlock(int32_t size, void* (*build)(void*, const void*, int32_t), int32_t parameter,
                                     const char* query)
{
    if (size < 1)
    {
        LightingReport(ReportSeverity::Error, "LightingSystem %08x%08x%08x%08x: %s gave %d, no block is made",
                       m_Id.Word(3), m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), query, size);
        return nullptr;
    }
    void* block = AllocateBlock(size);
    if (!block)
        return nullptr;
    if (!build(block, m_Data, parameter))
    {
        FreeBlock(block);
        return nullptr;
    }
    return block;
}

// Bind has to come first, as m_Data feeds the queries. State B is rebuilt each time, while an
// existing state A, kept or given, is left as it is.
void LightingSystem::CreateStates()
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    m_StateSize = hooks.lightingDataStateSize(m_Data, m_CreationParameter);
    FreeBlock(m_StateB);
    m_StateB = BuildDataBlock(m_StateSize, hooks.buildLightingDataState, m_CreationParameter, "the state size");
    // The size test avoids a second report of a bad size, which the call for state B has already
    // made.
    if (!m_StateA && m_StateSize >= 1)
    {
        m_StateA = BuildDataBlock(m_StateSize, hooks.buildLightingDataState, m_CreationParameter, "the state size");
        if (m_StateA)
            m_OwnsStates = 1;
    }
    // The compose writes the back result and the swap shows it: state A is
    // the result shown first (it may come from outside), state B the one
    // composed first. Without both there is nothing to compose into.
    if (m_StateA && m_StateB)
        SetResults(m_StateA, m_StateB);
    else
        SetResults(nullptr, nullptr);
    Operation19();
    Operation17();
}

void LightingSystem::CreateAuxiliaryBlock()
{
    if (!m_Data)
        return;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    FreeBlock(m_Auxiliary);
    m_Auxiliary = BuildDataBlock(hooks.systemOutputArraySize(m_Data, m_CreationParameter), hooks.buildSystemOutputArray,
                                 m_CreationParameter, "the output array size");
}

void LightingSystem::CreateExtraBlockA()
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // With an active surface set, or without section 0, the call does nothing and a block made
    // earlier stays.
    if (ActiveSurfaceSet() || !hooks.lightingDataHasOptionalSection(m_Data, 0))
        return;
    ReleaseExtraBlockA();
    m_ExtraA = BuildDataBlock(hooks.lightingDataExtraASize(m_Data, kLightingExtraBlockParameter),
                              hooks.buildLightingDataExtraA, kLightingExtraBlockParameter, "the first extra size");
}

void LightingSystem::ReleaseExtraBlockA()
{
    FreeBlock(m_ExtraA);
    m_ExtraA = nullptr;
}

void LightingSystem::CreateExtraBlockB()
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    if (!hooks.lightingDataHasOptionalSection(m_Data, 1))
        return;
    ReleaseExtraBlockB();
    m_ExtraB = BuildDataBlock(hooks.lightingDataExtraBSize(m_Data, kLightingExtraBlockParameter),
                              hooks.buildLightingDataExtraB, kLightingExtraBlockParameter, "the second extra size");
}

void LightingSystem::ReleaseExtraBlockB()
{
    FreeBlock(m_ExtraB);
    m_ExtraB = nullptr;
}

// Made on the first call and shared by later ones; after a failed creation the next call tries
// again.
LightingOutputBuffers* LightingSystem::CreateOutputBuffers()
{
    if (!m_OutputBuffers)
        m_OutputBuffers = CreateLightingObject<LightingOutputBuffers>(__FILE__, __LINE__, kSystemLabel);
    return m_OutputBuffers;
}

bool LightingSystem::GrowSlots(int32_t slot)
{
    // Refused here because LightingSlotArea::Grow would take a negative slot for one already
    // there.
    if (slot < 0)
    {
        LightingReport(ReportSeverity::Error, "LightingSystem %08x%08x%08x%08x: slot %d is refused", m_Id.Word(3),
                       m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), slot);
        return false;
    }
    return m_Slots.Grow(slot);
}

// The bytes are copied into the slot's own memory, so the caller keeps its block, which must hold
// at least the queried size. Null turns an owned slot back into a default one and leaves other
// slots alone.
bool LightingSystem::SetSlotBlock(const void* block, int32_t slot)
{
    if (!GrowSlots(slot))
        return false;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    if (block)
    {
        const int32_t size = hooks.lightingDataSlotSize(m_Data, 0);
        if (size < 1)
        {
            LightingReport(ReportSeverity::Error, "LightingSystem %08x%08x%08x%08x: the slot size gave %d",
                           m_Id.Word(3), m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), size);
            return false;
        }
        // Own keeps a block the slot already owns without checking its length, so the slot size
        // must not grow while the slots live.
        if (!m_Slots.Own(slot, size, kSystemLabel))
            return false;
        std::memcpy(m_Slots.blocks[slot], block, size_t(size));
        return true;
    }
    if (!m_Slots.owned[slot])
        return true;
    const int32_t size = hooks.lightingDataSlotSize(m_Data, -1);
    if (size < 1)
    {
        LightingReport(ReportSeverity::Error, "LightingSystem %08x%08x%08x%08x: the default slot size gave %d",
                       m_Id.Word(3), m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), size);
        return false;
    }
    FreeBlock(m_Slots.blocks[slot]);
    // With the owned mark gone, SetSlotValue accepts the slot again. If the allocation below
    // fails, the slot holds null and not the freed pointer.
    m_Slots.owned[slot] = 0;
    m_Slots.tags[slot] = LightingSlotArea::kDefaultTag;
    m_Slots.blocks[slot] = AllocateBlock(size);
    return m_Slots.blocks[slot] != nullptr;
}

bool LightingSystem::SetSlotValue(const LightingFloat4& value, int32_t slot)
{
    if (!GrowSlots(slot))
        return false;
    if (m_Slots.owned[slot])
        return false;
    // Holds also stores a new value, so setting the same four numbers twice in a row calls the
    // hook at most once.
    if (m_Slots.Holds(slot, value))
        return true;
    GetLightingIntegrationHooks().writeLightingDataSlot(value.v, m_Data, m_Value, m_Block, m_Slots.blocks[slot]);
    return true;
}

void* LightingSystem::FindOrCreateKeyedBlock(uint32_t key)
{
    if (void* block = m_Keyed.Find(key))
        return block;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    void* block = BuildDataBlock(hooks.lightingDataKeyedBlockSize(m_Data, m_CreationParameter),
                                 hooks.buildLightingDataKeyedBlock, m_CreationParameter, "the keyed block size");
    // Add takes the block over and frees it itself when the lists cannot grow, so nothing is freed
    // here.
    return block ? m_Keyed.Add(key, block, kSystemLabel) : nullptr;
}

void LightingSystem::RemoveKeyedBlock(uint32_t key)
{
    m_Keyed.Remove(key, kSystemLabel);
}

void LightingSystem::ResizeCountArray()
{
    LightingSurfaceSet* active = ActiveSurfaceSet();
    const void* data = active ? active->Data() : nullptr;
    if (!data)
        return;
    const int32_t count = GetLightingIntegrationHooks().getReferencedSystemCount(data, kLightingSurfaceSetData);
    // An unchanged count keeps the array and its contents. The pointer is tested too because
    // FreeCountArray leaves the count as it was: after Unload, a count that is still 5 gets a new
    // array.
    if (count == m_ReferencedCount && (m_CountArray || count < 1))
        return;
    FreeCountArray();
    m_ReferencedCount = count;
    if (count < 1)
        return;
    m_CountArray = AllocateCountedArray<uint32_t>(uint32_t(count), 4, __FILE__, __LINE__, kSystemLabel);
    if (m_CountArray)
        std::memset(m_CountArray, 0, size_t(count) * sizeof(uint32_t));
}

// The result is a plain difference of counter readings, with no conversion to seconds.
// m_UpdateTime is zero while the sets run.
uint64_t LightingSystem::MeasureSurfaceSetUpdate()
{
    m_UpdateTime = 0;
    const uint64_t start = ReadPerformanceCounter();
    for (int32_t i = 0; i < m_SurfaceSetCount; ++i)
        m_SurfaceSets[i]->UpdateSurfaces();
    m_UpdateTime = ReadPerformanceCounter() - start;
    return m_UpdateTime;
}

bool LightingSystem::IsIdle()
{
    for (int32_t i = 0; i < m_SurfaceSetCount; ++i)
        if (m_SurfaceSets[i]->IsBusy())
            return false;
    return m_Pending == 0;
}

// m_CountArray goes in as it stands, so ResizeCountArray belongs before this call. Without an
// active set the hook gets null data.
bool LightingSystem::RunListQuery(const LightingVector<uint32_t>& list)
{
    LightingSurfaceSet* active = ActiveSurfaceSet();
    return GetLightingIntegrationHooks().lightingDataListQuery(active ? active->Data() : nullptr, list.Begin(),
                                                               list.Count(), m_CountArray, &m_ListResult);
}

void LightingSystem::ReleaseOwnedSurfaceSets()
{
    if (!m_OwnsSurfaceSets)
        return;
    // Walks the whole array and not just the counted sets, which relies on unused entries being
    // null.
    for (LightingSurfaceSet*& set : m_SurfaceSets)
    {
        LightingObject::Release(set);
        set = nullptr;
    }
}

// On true the slots own the block and free it later; on false it is still the caller's.
bool LightingSystem::InsertLightSlot(int32_t slot, void* block)
{
    return m_Slots.Insert(slot, block);
}

void LightingSystem::RemoveLightSlot(int32_t slot)
{
    m_Slots.Remove(slot, kSystemLabel);
}

void LightingSystem::FreeSlotBlocks()
{
    m_Slots.Free(kSystemLabel);
}

void LightingSystem::FreeKeyedBlocks()
{
    m_Keyed.Free(kSystemLabel);
}

void LightingSystem::FreeCountArray()
{
    FreeCountedArray(m_CountArray, __FILE__, __LINE__, kSystemLabel);
    m_CountArray = nullptr;
}
