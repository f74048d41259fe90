/*
 * Keeps the memory and the output surface that one lighting instance works with, and fills its
 * per-light slots and keyed objects through the integration hooks. The surface-bound base owns the
 * host surface and the data binding; the instance adds slots, keyed objects, entry blocks, solver
 * state and a parameter buffer. The hooks size and write blocks from m_Data and the binding
 * values, so binding comes before any slot or keyed object is filled. Unload drops what was
 * derived from the data, while the destructor also frees the remaining blocks.
 */
#include "lighting/runtime/objects/LightingInstance.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/RuntimeLights.h"
#include "lighting/runtime/objects/LightingProbeSet.h"

#include <cstring>

namespace
{
constexpr const char* kInstanceLabel = "LightingInstance";
constexpr uint32_t kInstanceAllOnes = 0xFFFFFFFFu;
constexpr int32_t kInstanceSlotReserve = 4;
} // namespace

LightingSurfaceBound::LightingSurfaceBound()
{
    // All ones in every word stands as the id until another one is assigned.
    m_Id = LightingObjectId::FromWords(kInstanceAllOnes, kInstanceAllOnes, kInstanceAllOnes, kInstanceAllOnes);
}

LightingSurfaceBound::~LightingSurfaceBound()
{
    if (m_Surface)
        m_Surface->Release();
}

void LightingSurfaceBound::Operation8(int32_t)
{
}

// Only drops the pointer to the data without freeing it, and leaves the surface in place.
void LightingSurfaceBound::Unbind()
{
    m_BindingFlags |= kLightingUnboundFlag;
    m_Data = nullptr;
    m_Busy = 0;
    Operation8(0);
}

// Takes over the surface: the previous one is released here and the current one in the destructor.
// Setting the same pointer again must not release it, or the member would be left dangling.
void LightingSurfaceBound::SetSurface(LightingHostSurface* surface)
{
    if (m_Surface && m_Surface != surface)
        m_Surface->Release();
    m_Surface = surface;
}

void LightingSurfaceBound::SetUpdateFlag(bool flag)
{
    m_UpdateFlag = flag ? 1 : 0;
    if (!flag)
        return;
    // Each call with true announces writing to the surface, even if the flag was already set;
    // clearing the flag makes no call on the surface.
    if (LightingSurfaceAccessor* accessor = SurfaceAccessor())
        accessor->BeginWriting();
}

void LightingSurfaceBound::SetBinding(uint64_t value, float parameter)
{
    m_BindingFlags |= kLightingBoundFlag;
    m_BindingValue = value;
    m_BindingParameter = parameter;
}

void* LightingSurfaceBound::SurfaceTexels(int32_t level) const
{
    LightingSurfaceAccessor* accessor = SurfaceAccessor();
    return accessor ? accessor->LevelTexels(level) : nullptr;
}

int32_t LightingSurfaceBound::SurfaceRowPitch() const
{
    LightingSurfaceAccessor* accessor = SurfaceAccessor();
    return accessor ? accessor->RowPitch() : 0;
}

bool LightingSurfaceBound::SurfaceHasLevels() const
{
    LightingSurfaceAccessor* accessor = SurfaceAccessor();
    return accessor && accessor->LevelCount() > 1;
}

// Makes the surface at most once, since an existing one is kept. Without data, or when the hook
// gives no size, the result is false. A true result does not promise a surface: there may be no
// factory, or the factory may have returned null.
bool LightingSurfaceBound::EnsureSurface(LightingSurfaceFactory* factory, int32_t encoding)
{
    if (!m_Data)
        return false;
    int32_t extents[2] = {0, 0};
    int32_t size = 0;
    if (!GetLightingIntegrationHooks().getInstanceSurfaceWords(m_Data, extents, &size))
    {
        LightingReport(ReportSeverity::Error, "LightingInstance: the data gives no surface size");
        return false;
    }
    // Data with no positive extent needs no surface and counts as success. One positive extent is
    // enough to go on, so 0 x 16 still asks for a buffer.
    if (extents[0] <= 0 && extents[1] <= 0)
        return true;
    if (factory && !m_Surface)
        m_Surface = factory->CreateBufferSurface(size, LightingSurfaceFormatForEncoding(encoding));
    return true;
}

LightingInstance* LightingInstance::Create()
{
    return CreateLightingObject<LightingInstance>(__FILE__, __LINE__, kInstanceLabel, 0);
}

LightingInstance::LightingInstance(int32_t creationValue) : m_CreationValue(creationValue)
{
    for (int32_t i = 0; i < 16; ++i)
        m_Transform[i] = i % 5 == 0 ? kLightingIdentityDiagonal : kLightingIdentityOffDiagonal;
    m_Slots.Reserve(kInstanceSlotReserve);
}

LightingInstance::~LightingInstance()
{
    m_UpdateFlag = 0;
    FreeCountedArrays();
    FreeKeyedObjects();
    FreeSlotBlocks();
    // The two entry arrays are kept at equal length by AddEntryBlocks, so one count serves both.
    for (int32_t i = 0; i < m_EntryFirst.Count(); ++i)
    {
        FreeBlock(m_EntryFirst[i]);
        FreeBlock(m_EntrySecond[i]);
    }
    FreeBlock(m_PlainBlock);
    FreeBlock(m_SolverState);
    // A buffer lent through SetParameterBuffer belongs to the caller and is left alone.
    if (m_OwnsParameterBuffer)
        FreeBlock(m_ParameterBuffer);
}

// Goes through TakeParameterBuffer so that a previously owned buffer is freed, then clears the
// ownership that call has just set.
void LightingInstance::SetParameterBuffer(void* buffer)
{
    TakeParameterBuffer(buffer);
    m_OwnsParameterBuffer = 0;
}

void LightingInstance::TakeParameterBuffer(void* buffer)
{
    if (m_OwnsParameterBuffer && m_ParameterBuffer != buffer)
        FreeBlock(m_ParameterBuffer);
    m_ParameterBuffer = buffer;
    m_OwnsParameterBuffer = buffer ? 1 : 0;
}

// The instance takes over the block and frees the one it replaces, unless both are the same
// pointer. On false nothing is stored and the block stays with the caller.
bool LightingInstance::SetEntryBuffer(int32_t index, int32_t which, void* block)
{
    if (index < 0 || index >= m_EntryFirst.Count() || which < 0 || which > 1)
        return false;
    void*& entry = which == 0 ? m_EntryFirst[index] : m_EntrySecond[index];
    if (entry != block)
        FreeBlock(entry);
    entry = block;
    return true;
}

bool LightingInstance::Operation2(LightingSurfaceFactory* factory, int32_t encoding)
{
    // The instance's initialisation: its output surface for the data.
    return EnsureSurface(factory, encoding);
}
bool LightingInstance::Operation3()
{
    return false;
}
bool LightingInstance::Operation5()
{
    return false;
}

void* LightingInstance::AllocateBlock(int32_t size)
{
    if (size < 1)
        return nullptr;
    return LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kInstanceLabel);
}

void LightingInstance::FreeBlock(void* block)
{
    LightingRuntimeFree(block, __FILE__, __LINE__, kInstanceLabel);
}

// Takes ownership of the state; passing the current pointer again keeps it alive, and passing null
// frees it.
void LightingInstance::SetSolverState(void* state)
{
    if (state != m_SolverState)
        FreeBlock(m_SolverState);
    m_SolverState = state;
}

void LightingInstance::ReportSizeFault(const char* query, int32_t size) const
{
    // The id is printed from word 3 down to word 0.
    LightingReport(ReportSeverity::Error, "LightingInstance %08x%08x%08x%08x: %s gave %d, no block is made",
                   m_Id.Word(3), m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), query, size);
}

bool LightingInstance::GrowSlots(int32_t slot)
{
    if (slot < 0)
    {
        LightingReport(ReportSeverity::Error, "LightingInstance %08x%08x%08x%08x: slot %d is refused", m_Id.Word(3),
                       m_Id.Word(2), m_Id.Word(1), m_Id.Word(0), slot);
        return false;
    }
    return m_Slots.Grow(slot);
}

void* LightingInstance::FaceTexels(int32_t face)
{
    // The surface holds the six faces side by side in its first row; null
    // without a surface or for a row that does not split into six.
    auto* texels = static_cast<uint8_t*>(SurfaceTexels(0));
    const int32_t pitch = SurfaceRowPitch();
    if (!texels || face < 0 || face >= 6 || pitch <= 0 || pitch % 6 != 0)
        return nullptr;
    // The pitch is in bytes, so a row of 48 bytes gives 8 per face and face 2 starts at byte 16.
    return texels + size_t(face) * size_t(pitch / 6);
}

bool LightingInstance::ComposeFlag()
{
    return false;
}

void LightingInstance::Operation22(const void* description, int32_t lightIndex)
{
    // The light's slot takes the direction the light travels in; the slot
    // writer turns it into the light's part of the instance's data. A light
    // the world made no slot for, or one that is not directional, stays out.
    if (!description || lightIndex < 0 || lightIndex >= SlotBlocks().Count() || !SlotBlocks()[lightIndex])
        return;
    const auto* light = static_cast<const DirectionalLightDescriptor*>(description);
    if (light->head.kind != kLightKindDirectional)
        return;
    SetSlotValue(light->direction, lightIndex);
}

float LightingInstance::Operation9()
{
    return 1.0f;
}

float LightingInstance::Operation6(int32_t)
{
    return 1.0f;
}

bool LightingInstance::SetSlotBlock(const void* block, int32_t slot)
{
    if (!block || !GrowSlots(slot))
        return false;
    // The block carries no size of its own: the hook's answer for the current data decides how
    // many bytes are read, so the caller's block must hold at least that many.
    const int32_t size = GetLightingIntegrationHooks().lightingInstanceSlotSize(m_Data, 0);
    if (size < 1)
    {
        ReportSizeFault("the slot size", size);
        return false;
    }
    // Own has to succeed before the copy, because it provides the slot's memory for that many
    // bytes.
    if (!m_Slots.Own(slot, size, kInstanceLabel))
        return false;
    std::memcpy(m_Slots.blocks[slot], block, size_t(size));
    return true;
}

// Writes a slot through the hook, but refuses one marked as owned, so a block copied in by
// SetSlotBlock is not overwritten. A value the slot already holds gives true without another
// write.
bool LightingInstance::SetSlotValue(const LightingFloat4& value, int32_t slot)
{
    if (!GrowSlots(slot) || m_Slots.owned[slot])
        return false;
    if (m_Slots.Holds(slot, value))
        return true;
    uint32_t parameter;
    // The hook takes the float's bit pattern as an integer, so the bits are copied rather than
    // converted: 1.0f arrives as 0x3F800000, not 1.
    std::memcpy(&parameter, &m_BindingParameter, sizeof(parameter));
    GetLightingIntegrationHooks().writeLightingInstanceSlot(value.v, m_Data, m_BindingValue, parameter,
                                                            m_Slots.blocks[slot]);
    return true;
}

// An object is built on the first request for its key and reused afterwards, so later calls with
// that key skip both hooks. Null means the size was below 1, the memory could not be had, or the
// build failed.
void* LightingInstance::FindOrCreateKeyedObject(uint32_t key)
{
    if (void* object = m_Keyed.Find(key))
        return object;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t size = hooks.lightingInstanceKeyedSize(m_Data, m_CreationValue);
    if (size < 1)
    {
        ReportSizeFault("the keyed object size", size);
        return nullptr;
    }
    void* block = AllocateBlock(size);
    if (!block)
        return nullptr;
    if (!hooks.buildLightingInstanceKeyed(block, m_Data, m_CreationValue))
    {
        // The block has not been added to m_Keyed yet, so nothing else would free it.
        FreeBlock(block);
        return nullptr;
    }
    return m_Keyed.Add(key, block, kInstanceLabel);
}

void LightingInstance::RemoveKeyedObject(uint32_t key)
{
    m_Keyed.Remove(key, kInstanceLabel);
}

void LightingInstance::ClearSlots()
{
    FreeSlotBlocks();
    FreeBlock(m_PlainBlock);
    // The instance lives on after this call, and the destructor frees m_PlainBlock too; without
    // the reset the block would be freed twice.
    m_PlainBlock = nullptr;
}

// Entry blocks, solver state, parameter buffer and surface stay with the instance. With m_Data now
// null, EnsureSurface fails until data is set again.
void LightingInstance::Unload()
{
    Unbind();
    FreeCountedArrays();
    FreeKeyedObjects();
    ClearSlots();
}

// The three entry arrays share one index, so they must grow together. If a later push fails, the
// earlier ones are taken back; on false this method has freed neither block, and both remain the
// caller's.
bool LightingInstance::AddEntryBlocks(void* first, void* second)
{
    if (!m_EntryFirst.PushBack(first))
        return false;
    if (!m_EntrySecond.PushBack(second))
    {
        m_EntryFirst.EraseAt(m_EntryFirst.Count() - 1);
        return false;
    }
    if (!m_EntryStatus.PushBack(0))
    {
        m_EntryFirst.EraseAt(m_EntryFirst.Count() - 1);
        m_EntrySecond.EraseAt(m_EntrySecond.Count() - 1);
        return false;
    }
    return true;
}

void LightingInstance::ReleaseEntryBuffers(int32_t index)
{
    if (index < 0 || index >= m_EntryFirst.Count())
        return;
    FreeBlock(m_EntryFirst[index]);
    FreeBlock(m_EntrySecond[index]);
    // The entry itself stays with null blocks and status 0, so the indices of other entries do not
    // shift and SetEntryBuffer can fill it again.
    m_EntryFirst[index] = nullptr;
    m_EntrySecond[index] = nullptr;
    m_EntryStatus[index] = 0;
}

bool LightingInstance::InsertLightSlot(int32_t slot, void* block)
{
    return m_Slots.Insert(slot, block);
}

void LightingInstance::RemoveLightSlot(int32_t slot)
{
    m_Slots.Remove(slot, kInstanceLabel);
}

void LightingInstance::SetTransform(const float transform[16])
{
    std::memcpy(m_Transform, transform, sizeof(m_Transform));
}

void LightingInstance::FreeSlotBlocks()
{
    m_Slots.Free(kInstanceLabel);
}

void LightingInstance::FreeKeyedObjects()
{
    m_Keyed.Free(kInstanceLabel);
}

void LightingInstance::FreeCountedArrays()
{
    for (void*& array : m_Counted)
    {
        FreeCountedArray(array, __FILE__, __LINE__, kInstanceLabel);
        // Reset because Unload may run before the destructor, which walks the same arrays again.
        array = nullptr;
    }
}
