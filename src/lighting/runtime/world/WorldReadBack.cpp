/*
 * Serves the world's by-id requests: it copies light data, probe coefficients, cube maps and
 * system outputs out, and writes visibility, surface sets and parameters in. Objects are found
 * through the world's id maps, and a light's index in registry A or B picks its slot in a system's
 * or instance's record. The request-based getters reset their result fields first, so a failed
 * lookup reads as an empty result, and successful copies are new allocations that the request
 * carries away. The writers set changed bytes, or call SettingsChanging, to make an update visible
 * to the rest of the runtime. ApplyToAll carries one parameter block to the systems and instances
 * that have parameter state.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/RuntimeString.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <cstring>

namespace world_read_back_detail
{

constexpr const char* kReadBackLabel = "LightingWorldReadBack";
constexpr int32_t kPointerPairCapacity = 4;

// The system id at the head of a set's data.
bool SetSystemId(const LightingSurfaceSet* set, LightingObjectId& id)
{
    const void* data = set ? set->Data() : nullptr;
    if (!data)
        return false;
    std::memcpy(&id, data, sizeof(id));
    return true;
}

// Copies the visibility into the slot; true when the slot's bytes changed.
template <class Record>
bool StoreVisibility(Record& record, int32_t slot, const void* visibility, int32_t size)
{
    if (!visibility || size < 1)
        return false;
    // Only a block the record owns is compared; a missing or unowned one is replaced even if its
    // bytes are equal. Comparing first lets callers skip change handling when the same visibility
    // is sent again.
    const bool present = slot < record.SlotBlocks().Count() && record.SlotBlocks()[slot] &&
                         record.SlotOwned()[slot];
    if (present && std::memcmp(record.SlotBlocks()[slot], visibility, size_t(size)) == 0)
        return false;
    return record.SetSlotBlock(visibility, slot);
}

// An unaligned copy of size bytes of the block.
void* CopyUnaligned(const void* block, int32_t size)
{
    if (!block || size < 1)
        return nullptr;
    void* copy = LightingRuntimeAllocateUnaligned(uint32_t(size), __FILE__, __LINE__, kReadBackLabel);
    if (copy)
        std::memcpy(copy, block, size_t(size));
    return copy;
}

// A record's slot of a registry-A light (item 2) or, past its A slots, of a
// registry-B light (item 0), copied.
template <class Record>
bool CopyRecordLightData(LightingWorld& world, const Record& record, int32_t (*dataSize)(const void*, int32_t),
                         LightingLightDataRequest& request)
{
    const int32_t a = world.Map(LightingWorld::kLightMapA).IndexOf(request.lightId);
    const LightingVector<void*>& slots = record.SlotBlocks();
    int32_t slot = -1, item = 0;
    // An A light whose slot is missing or empty does not end the search: the same id is then
    // looked up in registry B.
    if (a >= 0 && a < slots.Count() && slots[a])
        slot = a, item = 2;
    else if (const int32_t b = world.Map(LightingWorld::kLightMapB).IndexOf(request.lightId); b >= 0)
    {
        // B slots follow the record's A slots, and the A count comes from the record's own
        // lightIds, not from the registry. With 3 ids in the record, the B light at index 1 is at
        // slot 3 + 1 = 4.
        const int32_t at = record.LightTables().lightIds.Count() + b;
        if (at < slots.Count() && slots[at])
            slot = at, item = 0;
    }
    if (slot < 0)
        return false;
    const int32_t size = dataSize(record.Data(), item);
    request.copy = CopyUnaligned(slots[slot], size);
    // The size is set only together with a copy, so a failed allocation never leaves a length
    // beside a null pointer.
    request.size = request.copy ? size : 0;
    return request.copy != nullptr;
}

// Per probe, d coefficients of red, then green, then blue, stride apart.
void AddFloatCoefficients(SHChannel9* const channels[3], int32_t n, const float* values, int32_t d, int32_t stride,
                          float factor)
{
    for (int32_t p = 0; p < n; ++p)
        for (int32_t c = 0; c < 3; ++c)
            channels[c][p].AddScaled(values + size_t(p) * size_t(stride) + size_t(c) * size_t(d), d, factor);
}

// The 8-bit form: c = (b0 x u)^2 x scale, then (bj - m) x c x h.
void AddByteCoefficients(SHChannel9* const channels[3], int32_t n, const uint8_t* codes, int32_t d, int32_t stride,
                         float scale)
{
    // The first code of each channel is read unconditionally below, so an empty set has to leave
    // here.
    if (d < 1)
        return;
    for (int32_t p = 0; p < n; ++p)
        for (int32_t c = 0; c < 3; ++c)
        {
            const uint8_t* b = codes + size_t(p) * size_t(stride) + size_t(c) * size_t(d);
            const float root = float(b[0]) * kProbeByteScale;
            // The first code sets the magnitude of the whole channel, as the later codes are
            // multiplied by it. A first code of 0 therefore makes the channel's contribution zero
            // whatever the other codes are.
            const float first = root * root * scale;
            channels[c][p].Add(0, first);
            // The upper limit is the smaller of d and SHChannel9::kCount, so codes beyond what a
            // channel can hold are ignored. A code equal to kProbeByteBias adds nothing.
            for (int32_t j = 1; j < d && j < SHChannel9::kCount; ++j)
                channels[c][p].Add(uint32_t(j), (float(b[j]) - kProbeByteBias) * first * kProbeByteFactor);
        }
}

// A 16-byte aligned copy of size bytes of the block into the request; nothing
// for a missing block or a size below 1.
void CopyAligned(const void* block, int32_t size, void*& copy, int32_t& copied)
{
    // Both results are cleared before any test, so each early return leaves a null copy with size
    // 0; callers can pass a null block and a zero size instead of testing for absence themselves.
    copy = nullptr;
    copied = 0;
    if (!block || size < 1)
        return;
    copy = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kReadBackLabel);
    if (!copy)
    {
        LightingReport(ReportSeverity::Error, "LightingWorld: no memory for a read-back copy of %d bytes", size);
        return;
    }
    std::memcpy(copy, block, size_t(size));
    copied = size;
}

} // namespace world_read_back_detail

using namespace world_read_back_detail;

// A missing id sets the instance to null as well as returning false, so no earlier pointer
// survives in the caller's variable.
bool LightingWorld::FindInstance(const LightingObjectId& id, LightingInstance*& instance) const
{
    instance = static_cast<LightingInstance*>(m_Maps[kInstanceMap].Find(id));
    return instance != nullptr;
}

// The world is marked changed only when a transform was really applied; an unknown id or a null
// transform has no effect.
void LightingWorld::SetProbeSetTransform(const LightingObjectId& id, const float transform[16])
{
    auto* probeSet = static_cast<LightingProbeSet*>(m_Maps[kProbeSetMap].Find(id));
    if (!probeSet || !transform)
        return;
    probeSet->SetTransform(transform);
    m_Changed = 1;
}

// The target system is not passed in: it is read from the head of the first set's data, and the
// other sets must carry the same id. All checks run before SetSurfaceSets, so a mixed list is
// refused without touching any system.
bool LightingWorld::AssignSystemInputs(LightingSurfaceSet* const* inputs, int32_t count, int32_t activeIndex)
{
    LightingObjectId id{};
    if (count <= 0 || !inputs || !SetSystemId(inputs[0], id))
    {
        LightingReport(ReportSeverity::Warning, "LightingWorld: no surface set was given to assign");
        return false;
    }
    for (int32_t i = 1; i < count; ++i)
    {
        LightingObjectId other{};
        if (!SetSystemId(inputs[i], other) || !(other == id))
        {
            LightingReport(ReportSeverity::Warning, "LightingWorld: the surface sets to assign serve different systems");
            return false;
        }
    }
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id));
    if (!system)
    {
        LightingReport(ReportSeverity::Warning, "LightingWorld: no system %s to assign surface sets to",
                       FormatIdentifier128(id).CStr());
        return false;
    }
    return system->SetSurfaceSets(inputs, count, activeIndex);
}

bool LightingWorld::ClearSystemInputs(const LightingObjectId& id)
{
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id));
    if (!system)
    {
        LightingReport(ReportSeverity::Warning, "LightingWorld: no system %s to clear the surface sets of",
                       FormatIdentifier128(id).CStr());
        return false;
    }
    system->ClearSurfaceSets();
    return true;
}

// False has several meanings here: no system, a light outside registry B, or visibility that is
// equal to the stored bytes or could not be stored. SettingsChanging runs only after a successful
// store.
bool LightingWorld::SetSystemLightVisibilityB(const LightingVisibilityRequest& request)
{
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(request.objectId));
    if (!system || !system->Data())
        return false;
    const int32_t b = m_Maps[kLightMapB].IndexOf(request.lightId);
    if (b < 0)
        return false;
    const int32_t size = GetLightingIntegrationHooks().lightingDataSlotSize(system->Data(), 0);
    if (!StoreVisibility(*system, system->LightTables().lightIds.Count() + b, request.visibility, size))
        return false;
    SettingsChanging();
    return true;
}

bool LightingWorld::SetLightVisibility(const LightingVisibilityRequest& request)
{
    // The B case of a system is tried first. Its false result may just mean unchanged bytes, and
    // the code below copes with that: a light absent from registry A gives a = -1 and the call
    // ends with false.
    if (SetSystemLightVisibilityB(request))
        return true;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t a = m_Maps[kLightMapA].IndexOf(request.lightId);
    // A system with data settles the request here, even when the light is not in registry A; the
    // instance map is consulted only when no such system has the id.
    if (auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(request.objectId)); system && system->Data())
        return a >= 0 && StoreVisibility(*system, a, request.visibility, hooks.lightingDataSlotSize(system->Data(), 0));
    auto* instance = static_cast<LightingInstance*>(m_Maps[kInstanceMap].Find(request.objectId));
    if (!instance || !instance->Data() || !hooks.lightingDataHasSampleSet(instance->Data()))
        return false;
    const int32_t size = hooks.lightingInstanceSlotSize(instance->Data(), 0);
    // Registry A wins for instances too. This path returns the store result without calling
    // SettingsChanging, which is called only for B lights.
    if (a >= 0)
        return StoreVisibility(*instance, a, request.visibility, size);
    const int32_t b = m_Maps[kLightMapB].IndexOf(request.lightId);
    if (b < 0 || !StoreVisibility(*instance, instance->LightTables().lightIds.Count() + b, request.visibility, size))
        return false;
    SettingsChanging();
    return true;
}

// Expands both coefficient sets of a probe set into three arrays of one SHChannel9 per probe,
// adding the second set onto the first. On success the arrays are handed over in the request and
// are not freed here; on any early exit the request holds nulls and zero counts.
void LightingWorld::GetProbeSetCoefficients(LightingProbeCoefficientsRequest& request)
{
    request.red = request.green = request.blue = nullptr;
    request.probes = 0;
    request.count = 0;
    const auto* probeSet = static_cast<const LightingProbeSet*>(m_Maps[kProbeSetMap].Find(request.id));
    if (!probeSet || !probeSet->Blob())
        return;
    const int32_t n = GetLightingIntegrationHooks().getProbeCount(probeSet->Blob());
    if (n <= 0)
        return;
    SHChannel9* channels[3] = {};
    const uint32_t bytes = uint32_t(n) * uint32_t(sizeof(SHChannel9));
    for (SHChannel9*& channel : channels)
    {
        channel = static_cast<SHChannel9*>(LightingRuntimeAllocate(bytes, 4, __FILE__, __LINE__, kReadBackLabel));
        if (!channel)
        {
            // Entries not reached yet are null from the initializer, so this loop can go over all
            // three channels however far the allocation got.
            for (SHChannel9* made : channels)
                LightingRuntimeFree(made, __FILE__, __LINE__, kReadBackLabel);
            LightingReport(ReportSeverity::Error, "LightingWorld: no memory for the coefficients of %d probes", n);
            return;
        }
        // The Add functions accumulate, so each probe has to start from zero.
        for (int32_t p = 0; p < n; ++p)
            channel[p].Clear();
    }
    // Per probe d values for red, then green, then blue.
    const float outputScale = m_Settings.floats[0];
    const int32_t d = probeSet->Coefficients();
    const float* firstFloats = probeSet->FloatCoefficients();
    // Floats win over bytes when both exist. They are added with factor 1, while the byte form is
    // scaled by the first float setting of the world.
    if (firstFloats)
        AddFloatCoefficients(channels, n, firstFloats, d, probeSet->Stride(), 1.0f);
    else if (const uint8_t* codes = probeSet->ByteCoefficients())
        AddByteCoefficients(channels, n, codes, d, probeSet->Stride(), outputScale);
    if (firstFloats || probeSet->ByteCoefficients())
        request.count = d < SHChannel9::kCount ? d : SHChannel9::kCount;
    const int32_t e = probeSet->SecondCoefficients();
    const float* secondFloats = probeSet->SecondFloatCoefficients();
    const uint8_t* secondBytes = probeSet->SecondByteCoefficients();
    // When the second set exists in both forms, it follows the first set: floats if the first had
    // floats, bytes otherwise. With a single form present, that form is used. Its stride is 3 * e
    // because the three channels lie packed with no gap between probes.
    if (secondFloats && (firstFloats || !secondBytes))
        AddFloatCoefficients(channels, n, secondFloats, e, 3 * e, probeSet->SecondScale(1));
    else if (secondBytes)
        AddByteCoefficients(channels, n, secondBytes, e, 3 * e, probeSet->SecondScale(0) * probeSet->SecondScale(1));
    // A second set replaces the count taken from the first one, again limited to what a channel
    // holds.
    if (secondFloats || secondBytes)
        request.count = e < SHChannel9::kCount ? e : SHChannel9::kCount;
    request.red = channels[0];
    request.green = channels[1];
    request.blue = channels[2];
    request.probes = n;
}

void LightingWorld::GetEnvironmentCubeMap(LightingCubeMapRequest& request)
{
    request.faceSize = 0;
    request.copy = nullptr;
    const auto* cube = static_cast<const LightingCubeMap*>(m_Maps[kCubeMapMap].Find(request.id));
    if (!cube)
        return;
    request.faceSize = cube->FaceSize();
    // The face size is already reported at this point, so a caller can ask for the size alone, and
    // a refused or failed copy still tells the size.
    if (!request.wantCopy || !cube->Texels() || cube->FaceSize() <= 0)
        return;
    // Computed in 64 bits because the allocator takes a 32-bit size. A face size of 64 needs 96 *
    // 64 * 64 = 393216 bytes; 6688 is the largest that still fits, and 6689 is turned away by the
    // next test.
    const uint64_t bytes = 96u * uint64_t(cube->FaceSize()) * uint64_t(cube->FaceSize());
    if (bytes > 0xFFFFFFFFu)
        return;
    request.copy = LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kReadBackLabel);
    if (request.copy)
        std::memcpy(request.copy, cube->Texels(), size_t(bytes));
}

void LightingWorld::CopySystemLightData(LightingLightDataRequest& request)
{
    request.copy = nullptr;
    request.size = 0;
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.objectId));
    if (system && system->Data())
        CopyRecordLightData(*this, *system, GetLightingIntegrationHooks().systemDataSize, request);
}

// Tries the id as a system first, which also resets the request, and turns to the instance map
// only if that gave no copy.
void LightingWorld::CopyInstanceLightData(LightingLightDataRequest& request)
{
    CopySystemLightData(request);
    if (request.copy)
        return;
    const auto* instance = static_cast<const LightingInstance*>(m_Maps[kInstanceMap].Find(request.objectId));
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    if (instance && instance->Data() && hooks.lightingDataHasSampleSet(instance->Data()))
        CopyRecordLightData(*this, *instance, hooks.instanceDataSize, request);
}

// Copies into the caller's buffer and returns the bytes written, or 0. A buffer that is too small
// gets nothing rather than a truncated state, and the warning names the size needed.
int32_t LightingWorld::CopySystemData(const LightingObjectId& id, void* buffer, int32_t capacity)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(id));
    if (!system || !system->StateA() || system->StateSize() < 1 || !buffer)
        return 0;
    if (capacity < system->StateSize())
    {
        LightingReport(ReportSeverity::Warning, "LightingWorld: the system data of %s needs %d bytes, the buffer holds %d",
                       FormatIdentifier128(id).CStr(), system->StateSize(), capacity);
        return 0;
    }
    std::memcpy(buffer, system->StateA(), size_t(system->StateSize()));
    return system->StateSize();
}

// Unlike CopySystemData, this allocates the copy itself, so the caller needs no size in advance; a
// missing system or state gives a null copy and size 0.
void LightingWorld::CopySystemDataNew(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    CopyAligned(system ? system->StateA() : nullptr, system ? system->StateSize() : 0, request.copy, request.size);
}

// The byte size is worked out from the system's data, not stored with the array, so it is asked
// for only once the output buffers are known to exist. The B and C copies follow the same pattern
// with their own arrays and size functions.
void LightingWorld::CopySystemPartA(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    const LightingOutputBuffers* parts = system ? system->OutputBuffers() : nullptr;
    CopyAligned(parts ? parts->ColourArray() : nullptr, parts ? GetColourOutputSize(system->Data()) : 0, request.copy,
                request.size);
}

void LightingWorld::CopySystemPartB(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    const LightingOutputBuffers* parts = system ? system->OutputBuffers() : nullptr;
    CopyAligned(parts ? parts->EmissionArray() : nullptr, parts ? GetHalfOutputSize(system->Data()) : 0, request.copy,
                request.size);
}

void LightingWorld::CopySystemPartC(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    const LightingOutputBuffers* parts = system ? system->OutputBuffers() : nullptr;
    CopyAligned(parts ? parts->WeightArray() : nullptr, parts ? GetByteOutputSize(system->Data()) : 0, request.copy,
                request.size);
}

void LightingWorld::CopySystemPartD(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    const bool present = system && system->Data() && system->AuxiliaryBlock();
    CopyAligned(present ? system->AuxiliaryBlock() : nullptr,
                present ? GetLightingIntegrationHooks().systemOutputArraySize(system->Data(), 0) : 0, request.copy,
                request.size);
}

void LightingWorld::CopySelectedInputOutput(LightingKeyOutputRequest& request)
{
    request.count = 0;
    request.copy = nullptr;
    request.size = 0;
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    if (!system || !system->Data())
        return;
    const LightingVector<uint32_t>& keys = system->BlockKeys();
    int32_t at = 0;
    // Keys and blocks are parallel lists, so the position of the first matching key is also the
    // block's index. The block list is checked separately below, as it may be shorter or hold a
    // null there.
    while (at < keys.Count() && keys[at] != request.key)
        ++at;
    if (at >= keys.Count() || at >= system->KeyedBlocks().Count() || !system->KeyedBlocks()[at])
        return;
    LightingOutputBuffer* buffer = OutputBufferOfArray(system->KeyedBlocks()[at]);
    // The element count is the block's own word: it must fit the block the
    // data sized, else the copy would read past it.
    const int64_t bytes = int64_t(buffer->elementCount) * OutputElementSize(buffer->format);
    const int32_t blockSize =
        GetLightingIntegrationHooks().lightingDataKeyedBlockSize(system->Data(), system->CreationParameter());
    // The sum is 64-bit, so a large element count cannot wrap round and pass. Passing also means
    // the byte count is no larger than a 32-bit block size, which makes the narrowing cast in the
    // copy below lossless.
    if (int64_t(kComposeArrayBufferOffset) + int64_t(sizeof(LightingOutputBuffer)) + bytes > int64_t(blockSize))
    {
        LightingReport(ReportSeverity::Warning,
                       "LightingWorld: the output of key %u of system %s claims %lld bytes past its block of %d",
                       request.key, FormatIdentifier128(request.id).CStr(), static_cast<long long>(bytes), blockSize);
        return;
    }
    // The count is set before the copy is attempted, so callers should test the copy pointer, not
    // the count, to know whether elements were delivered.
    request.count = buffer->elementCount;
    CopyAligned(buffer->Elements(), int32_t(bytes), request.copy, request.size);
}

void LightingWorld::CopySystemParameterState(LightingSystemCopyRequest& request)
{
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request.id));
    const bool present = system && system->Data() && system->ParameterState();
    CopyAligned(present ? system->ParameterState() : nullptr, present ? GetByteOutputSize(system->Data()) : 0,
                request.copy, request.size);
}

// A failed reservation is reported but not returned, so the caller cannot tell from the call
// itself. With 8-byte pointers each list reserves 4 * 8 = 32 bytes.
void LightingWorld::InitPointerPair(LightingVector<void*>& first, LightingVector<void*>& second)
{
    for (LightingVector<void*>* list : {&first, &second})
        if (!list->Reserve(kPointerPairCapacity))
            LightingReport(ReportSeverity::Error, "LightingWorld: no pointer array of %u bytes (alignment %u)",
                           uint32_t(kPointerPairCapacity * sizeof(void*)), uint32_t(alignof(void*)));
}

void LightingWorld::DestroyPointerPair(LightingVector<void*>& first, LightingVector<void*>& second)
{
    first.Destroy();
    second.Destroy();
}

namespace world_read_back_detail
{

int32_t ApplyToAll(LightingWorld& world, const void* block,
                   void (*applySystem)(const void*, void*, const void*),
                   void (*applyInstance)(const void*, void*, const void*))
{
    LightingIdMap<void*>& systems = world.Map(LightingWorld::kSystemMap);
    // Systems without data or parameter state are passed over; those written to are flagged
    // through their state-changed byte. Instances below get the block written to their parameter
    // buffer with no such flag.
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i));
            system && system->Data() && system->ParameterState())
        {
            applySystem(system->Data(), system->ParameterState(), block);
            system->StateChangedByte() = 1;
        }
    LightingIdMap<void*>& instances = world.Map(LightingWorld::kInstanceMap);
    for (int32_t i = 0; i < instances.Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i)); instance && instance->ParameterBuffer())
            applyInstance(instance->Data(), instance->ParameterBuffer(), block);
    // This is the size of the instance map, not the number of objects updated: entries without a
    // parameter buffer are counted, and systems are not.
    return instances.Count();
}

} // namespace world_read_back_detail

// Picks the A pair of hooks, one for systems and one for instances, and leaves the walk to
// ApplyToAll; the two must come from the same pair because they receive the same block.
int32_t LightingWorld::ApplyToAllA(const void* block)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    return ApplyToAll(*this, block, hooks.applySystemParameterA, hooks.applyInstanceParameterA);
}

int32_t LightingWorld::ApplyToAllB(const void* block)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    return ApplyToAll(*this, block, hooks.applySystemParameterB, hooks.applyInstanceParameterB);
}

void LightingWorld::ResetSystemParameter(const LightingObjectId& id)
{
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id));
    if (!system || !system->Data() || !system->ParameterState())
        return;
    GetLightingIntegrationHooks().resetSystemParameterState(system->Data(), system->ParameterState(), 0.0f);
    // The remembered value has to follow the reset, since SetSystemParameter compares against it:
    // after a reset, setting 0 is skipped and setting 0.5 is written.
    system->SetParameterValue(0.0f);
    system->StateChangedByte() = 1;
}

void LightingWorld::SetSystemParameter(const LightingObjectId& id, float value)
{
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id));
    // An equal value returns before the hook, so repeating a setting each frame raises no changed
    // bytes. The comparison is exact, with no tolerance.
    if (!system || !system->Data() || !system->ParameterState() || system->ParameterValue() == value)
        return;
    GetLightingIntegrationHooks().setSystemParameterValue(system->Data(), system->ParameterState(), value, false);
    system->SetParameterValue(value);
    // This path raises the value-written and parameter-changed bytes, whereas ResetSystemParameter
    // raises the state-changed byte.
    system->ValueWrittenByte() = 1;
    system->ParameterChangedByte() = 1;
}

// Raises the changed byte without writing a value, and so needs neither data nor parameter state;
// it also gets past the equal-value test of SetSystemParameter.
void LightingWorld::MarkSystemParameterChanged(const LightingObjectId& id)
{
    if (auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id)))
        system->ParameterChangedByte() = 1;
}

// An instance that has no parameter buffer yet is left alone; none is created for the sake of a
// reset.
void LightingWorld::ResetInstanceParameter(const LightingObjectId& id)
{
    auto* instance = static_cast<LightingInstance*>(m_Maps[kInstanceMap].Find(id));
    if (instance && instance->ParameterBuffer())
        GetLightingIntegrationHooks().resetInstanceParameterBuffer(instance->Data(), instance->ParameterBuffer());
}
