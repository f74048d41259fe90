/*
 * Gives scripts a flat, pointer-based view of the visibility runtime. The functions cast raw
 * pointers to the runtime's types, turn byte flags into booleans and pass the call on, mainly to
 * one shared CullingModule instance. Null handling differs from function to function: some answer
 * a neutral value, others hand the pointer on untested. A few helpers read words straight out of
 * memory instead of calling the runtime. The macro list near the end pairs script names with
 * functions and expands into two parallel tables, which the last function registers.
 */
#include "bindings/VisibilityCullingBindings.h"

#include "core/log/LogMessage.h"
#include "culling/module/CullingModule.h"
#include "culling/runtime/OcclusionBuffer.h"

#include <cstring>

namespace cullingbindings_detail
{

// The module object has no state: the bindings keep one of their own, so that
// they work whether or not the module was published.
CullingModule& Runtime()
{
    // Built on the first call; the language guarantees a single construction even when several
    // threads arrive together.
    static CullingModule runtime;
    return runtime;
}

const VisibilityData* Data(const void* data)
{
    return static_cast<const VisibilityData*>(data);
}

// Copies the four bytes because the address may be unaligned or belong to an object of another
// type, where reading through an int32_t pointer would be undefined behaviour. The value is in the
// machine's own byte order.
int32_t ReadWord(const void* at)
{
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A null query gives a null buffer without touching the module, so the sphere and box filters can
// be called with no query and then pass a null buffer on.
const OcclusionBuffer* OcclusionOf(void* query)
{
    return query ? Runtime().GetOcclusionBuffer(static_cast<VisibilityResult*>(query)) : nullptr;
}

} // namespace cullingbindings_detail

using cullingbindings_detail::Data;
using cullingbindings_detail::OcclusionOf;
using cullingbindings_detail::ReadWord;
using cullingbindings_detail::Runtime;

void CullingFreeData(void* data)
{
    if (data)
        Runtime().FreeData(static_cast<VisibilityData*>(data));
}

void* CullingLoadData(const void* bytes, int32_t size)
{
    if (!bytes || size == 0)
        return nullptr;
    // The loader warns once when it refuses the block.
    return Runtime().LoadData(bytes, uint32_t(size));
}

void* CullingDataBase(void* data)
{
    if (!data)
        return nullptr;
    // With a block at 0x1010 and 0x10 stored in the word before it, the result is 0x1000. The
    // bytes before the pointer are read for every non-null argument, so only blocks laid out with
    // that word may come here.
    uint32_t distance;
    std::memcpy(&distance, static_cast<uint8_t*>(data) - sizeof distance, sizeof distance);
    return static_cast<uint8_t*>(data) - distance;
}

int32_t CullingObjectCount(const void* data)
{
    // The block's first word doubles as the released marker. It is tested before the module sees
    // the block, and cast because ReadWord answers a signed value.
    if (!data || uint32_t(ReadWord(data)) == kVisibilityReleasedMarker)
        return 0;
    return Runtime().GetObjectCount(Data(data));
}

void* CullingCreateQueryContext()
{
    return Runtime().CreateShadowCuller();
}

int32_t CullingEntryOfTable(const void* table, int32_t index)
{
    if (!table)
        return -1;
    const auto* words = static_cast<const uint8_t*>(table);
    if (ReadWord(words) != 0)
        return -1;
    // The offset in the second word counts from that word's own address, not from the table's
    // start. If it holds 12, the entries begin at byte 4 + 12 = 16, and index 3 reads the word at
    // byte 28.
    const uint8_t* entries = words + 4 + ReadWord(words + 4);
    // The index is widened first, since 4 * 600000000 no longer fits in 32 bits. The caller must
    // keep it within the array, whose length is not known here.
    return ReadWord(entries + 4 * int64_t(index));
}

int32_t CullingThirdWord(const void* record)
{
    // Byte 8 follows the words at 0 and 4. A null record reads as 0, which looks the same as a
    // stored 0.
    return record ? ReadWord(static_cast<const uint8_t*>(record) + 8) : 0;
}

void* CullingBuildQuery(const void* data, int32_t* indexBuffer, int32_t memoryCategory)
{
    // The result is given back through CullingFreeQuery, which asks for a memory category again.
    return Runtime().CreateResult(Data(data), indexBuffer, MemoryCategory(memoryCategory));
}

void CullingSetVisibilityBit(uint32_t* bits, int32_t count, int32_t index, uint8_t value)
{
    // A negative index has to be refused too, because it would address memory before the array.
    if (!bits || index < 0 || index >= count)
    {
        LogMessage(kCullingBitOutOfRangeText, 0, __FILE__, __LINE__, 1, nullptr);
        return;
    }
    // Bits are packed 32 to a word, lowest first: index 37 has mask 1 << 5 and lies in word 37 >>
    // 5 = 1. The update below is a plain read-modify-write, so threads that change bits of the
    // same word need their own synchronisation.
    const uint32_t mask = 1u << (uint32_t(index) & 31);
    if (value)
        bits[index >> 5] |= mask;
    else
        bits[index >> 5] &= ~mask;
}

void CullingTestSpheres(void* query, const float* spheres, int32_t first, int32_t end, uint8_t* flags, uint8_t bit,
                        uint8_t clear)
{
    // The query serves only to find the occlusion buffer; the range and the flag bytes go on as
    // given.
    Runtime().MarkVisibleSpheres(spheres, OcclusionOf(query), first, end, flags, bit, clear != 0);
}

int32_t CullingFilterBoxes(void* query, const float* boxes, VisibilityIndexSpan* list)
{
    // An empty list returns before its index array is used, so indices may be null when count is
    // 0.
    if (!list || list->count == 0)
        return 0;
    return Runtime().CullBoxes(boxes, OcclusionOf(query), list->indices, list->count);
}

void CullingFree(void* block)
{
    // Counterpart of CullingCreateQueryContext only. Data blocks, queries and gate states each
    // have a release function of their own.
    Runtime().FreeShadowCuller(block);
}

uint32_t CullingDataSize(const void* data)
{
    return Runtime().GetDataSize(Data(data));
}

int32_t CullingDataStatus(const void* data)
{
    // The check is a static function, so it runs on the raw block without going through the module
    // object.
    return int32_t(VisibilityData::CheckHeader(Data(data)));
}

int32_t CullingObjectUserId(const void* data, int32_t index)
{
    return Runtime().GetObjectUserId(Data(data), index);
}

int32_t CullingGateCount(const void* data)
{
    return GetVisibilityGateCount(Data(data));
}

int32_t CullingGateUserId(const void* data, int32_t gate)
{
    return GetVisibilityGateUserId(Data(data), gate);
}

void* CullingCreateGateStates(const void* data)
{
    return data ? Runtime().CreateGateStates(Data(data)) : nullptr;
}

void CullingFreeGateStates(void* states)
{
    FreeGateStates(static_cast<GateStates*>(states));
}

void CullingSetGateState(const void* data, void* states, int32_t gate, uint8_t open)
{
    Runtime().SetGateState(Data(data), static_cast<GateStates*>(states), gate, open != 0);
}

void* CullingQueryContextObject(void* block)
{
    // The culler sits at an aligned address inside the block, so this pointer can differ from the
    // one CullingCreateQueryContext returned. CullingFree needs the block itself.
    return ShadowCullerOf(block);
}

void* CullingOcclusionBuffer(void* query)
{
    // The const is dropped because scripts get a plain void pointer. The result can be passed to
    // CullingTestBox, which also accepts the null that a null query gives.
    return const_cast<OcclusionBuffer*>(OcclusionOf(query));
}

void CullingFreeQuery(void* query, uint8_t freeBuffer, int32_t memoryCategory)
{
    if (query)
        Runtime().FreeResult(static_cast<VisibilityResult*>(query), freeBuffer != 0, MemoryCategory(memoryCategory));
}

uint8_t CullingRunQuery(void* query, const void* inputs, uint32_t flags, int32_t partIndex, int32_t partCount)
{
    // inputs becomes a reference in the call, and forming one from null would be undefined
    // behaviour.
    if (!query || !inputs)
        return 0;
    return Runtime().VisibilityQuery(static_cast<VisibilityResult*>(query), *static_cast<const SceneCullInputs*>(inputs),
                                     flags, partIndex, partCount);
}

void CullingMergeQueries(void* holder, const void* data, void* const* queries, int32_t count)
{
    // The pointer array is reinterpreted in place, not converted, so each element must already
    // point to a VisibilityResult.
    Runtime().MergeResults(static_cast<CullingResultsHolder*>(holder), Data(data),
                           reinterpret_cast<VisibilityResult* const*>(queries), count);
}

int32_t CullingCullSpheres(const void* request, void* range)
{
    if (!request || !range)
        return 0;
    return Runtime().CullSpheres(*static_cast<const SphereCullRequest*>(request), *static_cast<SphereCullRange*>(range));
}

int32_t CullingBuildShadowCuller(void* context, const void* cameraQuery, const void* inputs,
                                 const float* lightDirection, const float* boxes, int32_t boxCount)
{
    // cameraQuery and boxes are not required here and go on even when null. The status leaves as
    // its integer value, so renumbering QueryStatus would change what scripts see.
    if (!context || !inputs || !lightDirection)
        return int32_t(QueryStatus::InvalidInput);
    return int32_t(Runtime().BuildShadowCuller(context, static_cast<const VisibilityResult*>(cameraQuery),
                                               *static_cast<const SceneCullInputs*>(inputs), lightDirection, boxes,
                                               boxCount));
}

int32_t CullingCullShadowCasters(const void* job, const void* range, int32_t jobIndex)
{
    if (!job || !range)
        return 0;
    return Runtime().CullShadowCasters(*static_cast<const ShadowCasterJob*>(job),
                                       *static_cast<const ShadowCasterRange*>(range), jobIndex);
}

int32_t CullingTestBox(const void* occlusion, const float* minimum, const float* maximum, uint32_t flags)
{
    // A box without both corners answers 0, the opposite of the 1 given when there is no buffer to
    // test against.
    if (!minimum || !maximum)
        return 0;
    // Without an occlusion buffer nothing hides the box.
    return occlusion ? static_cast<const OcclusionBuffer*>(occlusion)->TestBox(minimum, maximum, flags) : 1;
}

namespace cullingbindings_detail
{

// Both tables expand from this one list, so a name and its function cannot drift apart; a new
// binding needs one new X line.
#define CULLING_BINDINGS(X)                                                              \
    X("GannetCore.Rendering.VisibilityRuntime::FreeData", CullingFreeData)                \
    X("GannetCore.Rendering.VisibilityRuntime::LoadData", CullingLoadData)                \
    X("GannetCore.Rendering.VisibilityRuntime::DataBase", CullingDataBase)                \
    X("GannetCore.Rendering.VisibilityRuntime::ObjectCount", CullingObjectCount)          \
    X("GannetCore.Rendering.VisibilityRuntime::CreateQueryContext", CullingCreateQueryContext) \
    X("GannetCore.Rendering.VisibilityRuntime::EntryOfTable", CullingEntryOfTable)        \
    X("GannetCore.Rendering.VisibilityRuntime::ThirdWord", CullingThirdWord)              \
    X("GannetCore.Rendering.VisibilityRuntime::BuildQuery", CullingBuildQuery)            \
    X("GannetCore.Rendering.VisibilityRuntime::SetVisibilityBit", CullingSetVisibilityBit) \
    X("GannetCore.Rendering.VisibilityRuntime::TestSpheres", CullingTestSpheres)          \
    X("GannetCore.Rendering.VisibilityRuntime::FilterBoxes", CullingFilterBoxes)          \
    X("GannetCore.Rendering.VisibilityRuntime::Free", CullingFree)                        \
    X("GannetCore.Rendering.VisibilityRuntime::DataSize", CullingDataSize)                \
    X("GannetCore.Rendering.VisibilityRuntime::DataStatus", CullingDataStatus)            \
    X("GannetCore.Rendering.VisibilityRuntime::ObjectUserId", CullingObjectUserId)        \
    X("GannetCore.Rendering.VisibilityRuntime::GateCount", CullingGateCount)              \
    X("GannetCore.Rendering.VisibilityRuntime::GateUserId", CullingGateUserId)            \
    X("GannetCore.Rendering.VisibilityRuntime::CreateGateStates", CullingCreateGateStates) \
    X("GannetCore.Rendering.VisibilityRuntime::FreeGateStates", CullingFreeGateStates)    \
    X("GannetCore.Rendering.VisibilityRuntime::SetGateState", CullingSetGateState)        \
    X("GannetCore.Rendering.VisibilityRuntime::QueryContextObject", CullingQueryContextObject) \
    X("GannetCore.Rendering.VisibilityRuntime::OcclusionBuffer", CullingOcclusionBuffer)  \
    X("GannetCore.Rendering.VisibilityRuntime::FreeQuery", CullingFreeQuery)              \
    X("GannetCore.Rendering.VisibilityRuntime::RunQuery", CullingRunQuery)                \
    X("GannetCore.Rendering.VisibilityRuntime::MergeQueries", CullingMergeQueries)        \
    X("GannetCore.Rendering.VisibilityRuntime::CullSpheres", CullingCullSpheres)          \
    X("GannetCore.Rendering.VisibilityRuntime::BuildShadowCuller", CullingBuildShadowCuller) \
    X("GannetCore.Rendering.VisibilityRuntime::CullShadowCasters", CullingCullShadowCasters) \
    X("GannetCore.Rendering.VisibilityRuntime::TestBox", CullingTestBox)

#define CULLING_NAME(name, function) name,
#define CULLING_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Each expansion ends in a comma, so the closing nullptr can follow directly and serve as the end
// marker of both tables.
const char* const kCullingNames[] = {CULLING_BINDINGS(CULLING_NAME) nullptr};
const void* const kCullingFunctions[] = {CULLING_BINDINGS(CULLING_FUNCTION) nullptr};
// Comparing byte sizes compares entry counts, because the two pointer types have the same size.
static_assert(sizeof kCullingNames == sizeof kCullingFunctions, "parallel tables");

} // namespace cullingbindings_detail

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope is otherwise local to its file.
const ScriptBindingTable kVisibilityCullingBindings = {cullingbindings_detail::kCullingNames,
                                                       cullingbindings_detail::kCullingFunctions};

void RegisterVisibilityCullingBindings()
{
    RegisterScriptBindingTable(kVisibilityCullingBindings);
}
