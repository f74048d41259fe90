/*
 * Puts the visibility-culling interface in front of the runtime's free functions, which do the
 * actual loading, querying and culling. Queries and shadow cullers go out as 32-bit handles into
 * one static slot table, which leads later calls back to the object and the data it was made over.
 * A camera query is created, split into parts, run, merged and released; a shadow query is
 * created, bound, computed, asked for casters and released. Light and shadow culling use the
 * camera's result only when its usable flag is set. The caller-facing overrides cast their untyped
 * pointers and mostly go through the virtual operations.
 */
#include "culling/module/CullingModule.h"

#include "app/ModuleCallbacks.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/view/RendererRegistry.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace
{

// The query handles the callers hold: slot + 1 in the low bits, the slot's
// generation above, so that a released handle no longer answers.
enum class CullingHandleKind : uint32_t
{
    None,
    Result,
    ShadowCuller,
};

// Caster lists numbered 8 and up have no slot here and are queried with null bounds.
constexpr int32_t kShadowQueryListSlots = 8;

// A slot is taken while its object is non-null. The generation outlives the objects that pass
// through; the other fields describe the current one and are reset on release.
struct CullingHandleSlot
{
    std::atomic<void*> object{nullptr};
    // Starting at 1 means that a bare slot number, with 0 in its upper bits, matches no slot.
    std::atomic<uint32_t> generation{1};
    std::atomic<CullingHandleKind> kind{CullingHandleKind::None};
    // The data a query was made over, for its further parts.
    std::atomic<const void*> data{nullptr};
    // A shadow query's camera query and caster lists, bound before the jobs
    // that read them are scheduled.
    uint32_t cameraQuery = 0;
    // Borrowed, and read when the shadow query is computed rather than when it is bound, so the
    // flag must live until then. The list bounds are borrowed in the same way until the casters
    // have been queried.
    const uint8_t* cameraUsable = nullptr;
    const float* listBounds[kShadowQueryListSlots] = {};
};

// Eleven bits and not ten: the low part holds slot + 1, which runs from 1 to 1024, and ten bits
// stop at 1023. The remaining 21 bits hold the generation.
constexpr uint32_t kCullingSlotBits = 11;
static_assert((1u << kCullingSlotBits) >= kCullingHandleSlots + 1);

CullingHandleSlot s_CullingHandles[kCullingHandleSlots];

// Claims the first free slot by a linear scan and returns its handle, or 0 for a null object or a
// full table. The object stays the caller's on 0, so each caller frees it then.
uint32_t AddCullingHandle(void* object, CullingHandleKind kind, const void* data = nullptr)
{
    if (!object)
        return 0;
    for (uint32_t slot = 0; slot < kCullingHandleSlots; ++slot)
    {
        void* expected = nullptr;
        CullingHandleSlot& entry = s_CullingHandles[slot];
        // The exchange claims the slot in one step, so two threads adding at once cannot both get
        // it. Until the kind is stored below it is still None, and lookups for a real kind fail.
        if (!entry.object.compare_exchange_strong(expected, object, std::memory_order_acq_rel))
            continue;
        entry.kind.store(kind, std::memory_order_release);
        entry.data.store(data, std::memory_order_release);
        // The generation is stable here, because it changes only on release, before the slot
        // becomes free. Slot 4 in generation 3 gives (3 << 11) | 5 = 6149.
        const uint32_t generation = entry.generation.load(std::memory_order_acquire);
        return (generation << kCullingSlotBits) | (slot + 1);
    }
    return 0;
}

// Turns a handle back into its slot, or null if it is 0, out of range, released or of another
// kind. Nothing is held for the caller, so a handle must not be released while another call still
// works on its slot.
CullingHandleSlot* FindCullingHandle(uint32_t handle, CullingHandleKind kind)
{
    // Handle 6149 gives 6149 & 2047 = 5, hence slot 4, and 6149 >> 11 = 3 as the generation. Low
    // bits of 0 wrap round to 4294967295 and fail the range test.
    const uint32_t slot = (handle & ((1u << kCullingSlotBits) - 1)) - 1;
    if (handle == 0 || slot >= kCullingHandleSlots)
        return nullptr;
    CullingHandleSlot& entry = s_CullingHandles[slot];
    const uint32_t generation = handle >> kCullingSlotBits;
    if (entry.generation.load(std::memory_order_acquire) != generation ||
        entry.kind.load(std::memory_order_acquire) != kind || !entry.object.load(std::memory_order_acquire))
        return nullptr;
    return &entry;
}

void* ObjectOfCullingHandle(uint32_t handle, CullingHandleKind kind)
{
    CullingHandleSlot* entry = FindCullingHandle(handle, kind);
    return entry ? entry->object.load(std::memory_order_acquire) : nullptr;
}

// Forgets the handle and answers its object, null when it named none.
void* TakeCullingHandle(uint32_t handle, CullingHandleKind kind)
{
    CullingHandleSlot* entry = FindCullingHandle(handle, kind);
    if (!entry)
        return nullptr;
    void* object = entry->object.load(std::memory_order_acquire);
    // Generations stay inside the handle's bits and never reach 0.
    uint32_t next = entry->generation.load(std::memory_order_relaxed) + 1;
    // The limit is 1 << 21 = 2097152, so generation 2097151 is followed by 1. A larger value would
    // lose its top bits when shifted into a handle and never match again.
    if (next >= (1u << (32 - kCullingSlotBits)))
        next = 1;
    // The new generation goes in first, so that the old handle stops matching before the rest of
    // the slot is cleared.
    entry->generation.store(next, std::memory_order_release);
    entry->kind.store(CullingHandleKind::None, std::memory_order_release);
    entry->data.store(nullptr, std::memory_order_release);
    entry->cameraQuery = 0;
    entry->cameraUsable = nullptr;
    std::fill(std::begin(entry->listBounds), std::end(entry->listBounds), nullptr);
    // This has to come last: a null object lets AddCullingHandle claim the slot, and clearing the
    // other fields after that would wipe the new owner's values.
    entry->object.store(nullptr, std::memory_order_release);
    return object;
}

// Results are both created and freed under this category; the two must agree.
constexpr MemoryCategory kQueryPartCategory = MemoryCategory::FrameTemporary;

const VisibilityData* AsVisibilityData(const void* data)
{
    return static_cast<const VisibilityData*>(data);
}

// The camera's culling block as the query reads it.
void FillSceneCullInputs(const CullingParameters& parameters, const VisibilityData* data, SceneCullInputs& inputs)
{
    // The clamp keeps the loop inside the fixed plane array; planes beyond the maximum are
    // dropped.
    inputs.planeCount = std::clamp(parameters.planeCount, 0, kMaxSceneCullPlanes);
    for (int32_t i = 0; i < inputs.planeCount; ++i)
    {
        const Plane& plane = parameters.planes[i];
        inputs.planes[i][0] = plane.m_Normal.x;
        inputs.planes[i][1] = plane.m_Normal.y;
        inputs.planes[i][2] = plane.m_Normal.z;
        inputs.planes[i][3] = plane.m_Distance;
    }
    // Elements 4 * c + 2 and 4 * c + 3 are the depth and w rows of column c. The loop after this
    // copy averages them, which takes a depth of -w to (-w + w) / 2 = 0 and leaves a depth of w at
    // w.
    for (int32_t i = 0; i < 16; ++i)
        inputs.viewProjection[i] = parameters.cullingMatrix.m_Data[i];
    // The cameras' matrices map depth to -w .. w and the query reads 0 .. w:
    // read as they are, the query's near plane would lie at about twice the
    // camera's and what lies between the two would be culled.
    for (int32_t c = 0; c < 4; ++c)
        inputs.viewProjection[4 * c + 2] = (inputs.viewProjection[4 * c + 2] + inputs.viewProjection[4 * c + 3]) * 0.5f;
    inputs.position[0] = parameters.position.x;
    inputs.position[1] = parameters.position.y;
    inputs.position[2] = parameters.position.z;
    inputs.margin = 0.0f;
    inputs.data = data;
    // The registry's gate bits belong to the data it is bound to.
    const RendererRegistry& registry = GetRendererRegistry();
    if (registry.GetStaticDataHandle() == data)
        inputs.gates = static_cast<const GateStates*>(registry.GetCullingState());
}

// A shadow query's inputs: its data, and the registry's gate bits when they belong to it.
void FillShadowCullInputs(const VisibilityData* data, SceneCullInputs& inputs)
{
    inputs.data = data;
    const RendererRegistry& registry = GetRendererRegistry();
    // The null test keeps null data from matching a registry whose own data handle is null.
    // Without a match the gates keep the value SceneCullInputs starts with.
    if (data && registry.GetStaticDataHandle() == data)
        inputs.gates = static_cast<const GateStates*>(registry.GetCullingState());
}

} // namespace

// ---- the module's operations ------------------------------------------------------------------

VisibilityData* CullingModule::LoadData(const void* bytes, uint32_t size)
{
    return LoadVisibilityData(bytes, size, nullptr);
}

void CullingModule::FreeData(VisibilityData* data)
{
    VisibilityData::Release(data, nullptr);
}

uint32_t CullingModule::GetDataSize(const VisibilityData* data)
{
    return GetVisibilityDataSize(data);
}

int32_t CullingModule::GetObjectCount(const VisibilityData* data)
{
    return GetVisibilityObjectCount(data);
}

int32_t CullingModule::GetObjectUserId(const VisibilityData* data, int32_t index)
{
    return GetVisibilityObjectUserId(data, index);
}

void* CullingModule::CreateShadowCuller()
{
    // The leading :: matters here and in the forwarding methods below: inside the class the plain
    // name finds the member, which would call itself without end or fail to compile.
    return ::CreateShadowCuller();
}

void CullingModule::FreeShadowCuller(void* culler)
{
    ::FreeShadowCuller(culler);
}

OcclusionBuffer* CullingModule::GetOcclusionBuffer(VisibilityResult* result)
{
    return ::GetOcclusionBuffer(result);
}

VisibilityResult* CullingModule::CreateResult(const VisibilityData* data, int32_t* objectBuffer,
                                              MemoryCategory category)
{
    return ::CreateResult(data, objectBuffer, category);
}

void CullingModule::FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category)
{
    ::FreeResult(result, freeBuffer, category);
}

void CullingModule::SetGateState(const VisibilityData* data, GateStates* states, int32_t gate, bool open)
{
    ::SetGateState(data, states, gate, open);
}

GateStates* CullingModule::CreateGateStates(const VisibilityData* data)
{
    return AllocateGateStates(data);
}

int32_t CullingModule::CullSpheres(const SphereCullRequest& request, SphereCullRange& range)
{
    return ::CullSpheres(request, range);
}

int32_t CullingModule::CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range,
                                         int32_t jobIndex)
{
    return ::CullShadowCasters(job, range, jobIndex);
}

void CullingModule::MergeResults(CullingResultsHolder* holder, const VisibilityData* data,
                                 VisibilityResult* const* results, int32_t count)
{
    ::MergeResults(holder, data, results, count);
}

bool CullingModule::VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags,
                                    int32_t partIndex, int32_t partCount)
{
    return ::VisibilityQuery(result, inputs, flags, partIndex, partCount);
}

// Takes boxes without an index list. ComputeShadowQuery has such a list and so calls the runtime's
// function directly instead of going through this operation.
QueryStatus CullingModule::BuildShadowCuller(void* culler, const VisibilityResult* cameraResult,
                                             const SceneCullInputs& parameters, const float lightDirection[3],
                                             const float* boxes, int32_t boxCount)
{
    ShadowReceiverBoxes receivers;
    receivers.boxes = boxes;
    receivers.count = boxes ? std::max(boxCount, 0) : 0;
    return ::BuildShadowCuller(culler, cameraResult, parameters, lightDirection, receivers);
}

int32_t CullingModule::CullBoxes(const float* boxes, const OcclusionBuffer* occlusion, int32_t* items, int32_t& count)
{
    // A negative count is stored back as 0, whereas a missing array below leaves the count, and so
    // every item, as it was.
    if (count <= 0)
        return count = 0;
    if (!items || !boxes)
        return count;
    // Compacts in place: kept never passes i, so no unread item is overwritten. If items are 4, 7,
    // 9 and box 7 fails, the array begins 4, 9 and the count is 2; entries past the count are
    // stale.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t index = items[i];
        // The product is taken in 64 bits, so a large index cannot overflow it.
        const float* box = boxes + 6 * int64_t(index);
        // Centre and extents become corners: a centre of 10 with an extent of 3 spans 7 to 13.
        const float minimum[3] = {box[0] - box[3], box[1] - box[4], box[2] - box[5]};
        const float maximum[3] = {box[0] + box[3], box[1] + box[4], box[2] + box[5]};
        if (!occlusion || occlusion->TestBox(minimum, maximum, 0))
            items[kept++] = index;
    }
    return count = kept;
}

// Without an occlusion buffer every sphere in the range passes and gets the bit. With clear unset
// a failing sphere keeps whatever the byte held, so passes can add to each other's marks.
void CullingModule::MarkVisibleSpheres(const float* spheres, const OcclusionBuffer* occlusion, int32_t first,
                                       int32_t end, uint8_t* flags, uint8_t bit, bool clear)
{
    if (!spheres || !flags)
        return;
    // The sphere and its flag byte share the index i, so jobs over disjoint ranges write different
    // bytes.
    for (int32_t i = first; i < end; ++i)
    {
        const float* sphere = spheres + 4 * int64_t(i);
        const float r = sphere[3];
        const float minimum[3] = {sphere[0] - r, sphere[1] - r, sphere[2] - r};
        const float maximum[3] = {sphere[0] + r, sphere[1] + r, sphere[2] + r};
        // The bit is changed with a plain read and write of the byte, so two threads must not work
        // on the same index at once.
        if (!occlusion || occlusion->TestBox(minimum, maximum, 0))
            flags[i] |= bit;
        else if (clear)
            flags[i] &= uint8_t(~bit);
    }
}

// ---- what the callers ask -----------------------------------------------------------------------

void* CullingModule::CreateData(const void* bytes, uint32_t byteCount)
{
    return LoadData(bytes, byteCount);
}

void CullingModule::ReleaseData(void* data)
{
    FreeData(static_cast<VisibilityData*>(data));
}

uint32_t CullingModule::GetDataSize(const void* data)
{
    // The cast picks the typed overload. Passing the untyped pointer on would select this same
    // method again and recurse without end.
    return GetDataSize(AsVisibilityData(data));
}

int32_t CullingModule::GetStaticRendererCount(const void* data)
{
    return GetObjectCount(AsVisibilityData(data));
}

int32_t CullingModule::GetStaticRendererIndex(const void* data, int32_t entry)
{
    return GetObjectUserId(AsVisibilityData(data), entry);
}

int32_t CullingModule::GetPortalCount(const void* data)
{
    // The callers' portals are the data's gates, and the entry numbers pass through unchanged.
    return GetVisibilityGateCount(AsVisibilityData(data));
}

int32_t CullingModule::GetPortalGlobalIndex(const void* data, int32_t entry)
{
    return GetVisibilityGateUserId(AsVisibilityData(data), entry);
}

void* CullingModule::CreateContext(void* data)
{
    // A context is the gate bit set made for this data, so it has to be used with the same data in
    // SetPortalOpen and freed through DestroyContext.
    return CreateGateStates(AsVisibilityData(data));
}

void CullingModule::DestroyContext(void* context)
{
    FreeGateStates(static_cast<GateStates*>(context));
}

void CullingModule::SetPortalOpen(void* data, void* context, int32_t entry, bool open)
{
    SetGateState(AsVisibilityData(data), static_cast<GateStates*>(context), entry, open);
}

// Narrows one job's visible lights by the camera's occlusion result. On entry visibleCount is how
// many the job has left; on return it is how many CullSpheres kept. Each early return leaves it
// untouched.
void CullingModule::CullLights(void* jobRecord, int32_t job, int32_t& visibleCount)
{
    const auto* record = static_cast<const LightCullJobRecord*>(jobRecord);
    if (!record || !record->parameters || !record->buffers || !record->lights || job < 0 ||
        job >= record->rangeCount || visibleCount <= 0)
        return;
    // Without the camera's finished query the lights stay as the frustum left them.
    const CameraCullInputs& inputs = *record->parameters;
    if (!inputs.occlusionQuery || !inputs.occlusionUsable || !*inputs.occlusionUsable)
        return;
    // The usable flag is tested before the handle is resolved, so the result is not touched while
    // the camera's query is unfinished.
    VisibilityResult* result = ResultOfHandle(inputs.occlusionQuery);
    if (!result)
        return;
    CullingResultsHolder holder;
    holder.useVisibility = 1;
    holder.result = result;
    // The cast below reads the light spheres as packed floats, so a field added to LightCullSphere
    // has to stop the build here.
    static_assert(sizeof(LightCullSphere) == 4 * sizeof(float), "lights are culled as x, y, z, radius");
    SphereCullRequest request;
    request.holder = &holder;
    request.spheres = reinterpret_cast<const float*>(record->spheres);
    request.sphereCount = int32_t(record->lights->size());
    request.indices = record->buffers->visible.data();
    // The range starts where the job's own part of the index array starts and spans only the
    // entries still visible, not the job's full range.
    SphereCullRange range{record->ranges[job].first, visibleCount};
    visibleCount = CullSpheres(request, range);
}

void CullingModule::FilterBoxes(const float* bounds, void* context, int32_t* indices, int32_t& count)
{
    CullBoxes(bounds, static_cast<const OcclusionBuffer*>(context), indices, count);
}

void CullingModule::MarkVisibleSpheres(const float* spheres, void* context, int32_t begin, int32_t end,
                                       uint8_t* states, uint8_t bit, bool clear)
{
    // The cast selects the typed overload, as an untyped context would lead back to this method.
    MarkVisibleSpheres(spheres, static_cast<const OcclusionBuffer*>(context), begin, end, states, bit, clear);
}

int32_t CullingModule::GetOcclusionEntryCount(void* data)
{
    // A negative object count is reported as 0, so callers can size an array with it directly.
    return std::max(0, GetObjectCount(AsVisibilityData(data)));
}

// The caller sizes indices with GetOcclusionEntryCount and keeps the array alive as long as the
// query, because the result writes into it. With 500 objects, a capacity of 499 answers 0.
uint32_t CullingModule::CreateOcclusionQuery(void* data, int32_t* indices, int32_t capacity, int32_t mode)
{
    (void)mode;
    const VisibilityData* block = AsVisibilityData(data);
    // The result writes up to the data's object count: a smaller array is not used.
    if (!block || !indices || capacity < GetObjectCount(block))
        return 0;
    VisibilityResult* result = CreateResult(block, indices, kQueryPartCategory);
    const uint32_t handle = AddCullingHandle(result, CullingHandleKind::Result, block);
    // No slot was free or no result was made. The array belongs to the caller, so it is not freed
    // with the result.
    if (handle == 0)
        FreeResult(result, false, kQueryPartCategory);
    return handle;
}

VisibilityResult* CullingModule::ResultOfHandle(uint32_t handle)
{
    return static_cast<VisibilityResult*>(ObjectOfCullingHandle(handle, CullingHandleKind::Result));
}

void* CullingModule::GetOcclusionResult(uint32_t query)
{
    return GetOcclusionBuffer(ResultOfHandle(query));
}

int32_t CullingModule::GetOcclusionResultCount(uint32_t query)
{
    const VisibilityResult* result = ResultOfHandle(query);
    // A released handle and a result without an object list both count as 0.
    return result && result->objects ? result->objects->ValidCount() : 0;
}

// Makes a further result over the same data as the given query, so that several jobs can each
// write to their own. It has its own handle and is released separately.
uint32_t CullingModule::CreateQueryPart(uint32_t query)
{
    CullingHandleSlot* whole = FindCullingHandle(query, CullingHandleKind::Result);
    if (!whole)
        return 0;
    const VisibilityData* data = AsVisibilityData(whole->data.load(std::memory_order_acquire));
    // No caller array is passed, so the part's buffer is its own and is freed along with it, here
    // on failure and in ReleaseQueryPart.
    VisibilityResult* part = CreateResult(data, nullptr, kQueryPartCategory);
    const uint32_t handle = AddCullingHandle(part, CullingHandleKind::Result, data);
    if (handle == 0)
        FreeResult(part, true, kQueryPartCategory);
    return handle;
}

uint8_t CullingModule::RunQueryPart(uint32_t handle, const void* parameters, int32_t partIndex, int32_t partCount)
{
    CullingHandleSlot* slot = FindCullingHandle(handle, CullingHandleKind::Result);
    VisibilityResult* result = slot ? static_cast<VisibilityResult*>(slot->object.load(std::memory_order_acquire))
                                    : nullptr;
    if (!result || !parameters)
        return 1;
    // The inputs are built afresh on the stack for each part, so parts running at the same time
    // share no writable inputs. The data comes from the slot, which ties the part to what its
    // query was made over.
    SceneCullInputs inputs;
    FillSceneCullInputs(*static_cast<const CullingParameters*>(parameters),
                        AsVisibilityData(slot->data.load(std::memory_order_acquire)), inputs);
    return VisibilityQuery(result, inputs, 0, partIndex, partCount) ? 1 : 0;
}

// Merges the parts into the first handle's result, whose object array receives the merged list. It
// must run after all the parts have finished and before any is released.
void CullingModule::MergeQueryParts(const uint32_t* handles, int32_t count)
{
    constexpr int32_t kMostParts = 16;
    if (!handles || count <= 0)
        return;
    VisibilityResult* results[kMostParts] = {};
    // At most sixteen results fit the local array, and handles past the sixteenth are not read.
    const int32_t n = std::min(count, kMostParts);
    for (int32_t i = 0; i < n; ++i)
    {
        results[i] = ResultOfHandle(handles[i]);
        // One dead handle abandons the whole merge before anything has been written.
        if (!results[i])
            return;
    }
    CullingResultsHolder holder;
    holder.result = results[0];
    holder.objects = results[0]->objects ? results[0]->objects->items : nullptr;
    holder.objectCapacity = results[0]->objects ? results[0]->objects->capacity : 0;
    // The first handle's data stands for all of them, so the handles must come from one query and
    // its parts.
    CullingHandleSlot* slot = FindCullingHandle(handles[0], CullingHandleKind::Result);
    MergeResults(&holder, AsVisibilityData(slot ? slot->data.load(std::memory_order_acquire) : nullptr), results, n);
}

void CullingModule::ReleaseQueryPart(uint32_t handle)
{
    // The arguments are evaluated before the call, so the handle is already dead when the result's
    // memory goes. ReleaseQuery relies on the same order.
    FreeResult(static_cast<VisibilityResult*>(TakeCullingHandle(handle, CullingHandleKind::Result)), true,
               kQueryPartCategory);
}

void CullingModule::ReleaseQuery(uint32_t handle, int32_t flags, int32_t memoryCategory)
{
    (void)memoryCategory;
    // The result was made in the query category whatever the caller names; the
    // object array is the caller's unless the flags hand it over.
    FreeResult(static_cast<VisibilityResult*>(TakeCullingHandle(handle, CullingHandleKind::Result)), flags != 0,
               kQueryPartCategory);
}

// The data may be null: the slot then holds none, and the inputs built from it carry no gates.
uint32_t CullingModule::CreateShadowQuery(void* data)
{
    void* culler = CreateShadowCuller();
    const uint32_t handle = AddCullingHandle(culler, CullingHandleKind::ShadowCuller, data);
    if (handle == 0)
        FreeShadowCuller(culler);
    return handle;
}

// Has to run before ComputeShadowQuery and QueryShadowCasters, which read these fields without a
// lock. The pointers are kept and what they point to is not copied, though the listBounds array
// itself may go after the call.
void CullingModule::BindShadowQuery(uint32_t handle, uint32_t cameraQuery, const uint8_t* cameraUsable,
                                    const float* const* listBounds, int32_t listCount)
{
    CullingHandleSlot* slot = FindCullingHandle(handle, CullingHandleKind::ShadowCuller);
    if (!slot)
        return;
    slot->cameraQuery = cameraQuery;
    slot->cameraUsable = cameraUsable;
    // All eight slots are written, so a shorter list leaves nothing from an earlier bind. With a
    // listCount of 3, slots 3 to 7 become null.
    for (int32_t k = 0; k < kShadowQueryListSlots; ++k)
        slot->listBounds[k] = listBounds && k < listCount ? listBounds[k] : nullptr;
}

// Builds the culler that QueryShadowCasters then reads, so it must have finished before the first
// caster query on this handle.
void CullingModule::ComputeShadowQuery(uint32_t handle, const int32_t* receivers, int32_t receiverCount,
                                       const float* boxes, int32_t boxCount, const Vector3& towardsLight)
{
    CullingHandleSlot* slot = FindCullingHandle(handle, CullingHandleKind::ShadowCuller);
    if (!slot)
        return;
    void* culler = slot->object.load(std::memory_order_acquire);
    // Only the camera's finished, successful query narrows the casters; any
    // other build leaves the culler keeping every box.
    const bool usable = slot->cameraUsable && *slot->cameraUsable;
    // A camera query that has been released in the meantime resolves to null and counts as no
    // camera result.
    const VisibilityResult* result = usable ? ResultOfHandle(slot->cameraQuery) : nullptr;
    SceneCullInputs parameters;
    FillShadowCullInputs(AsVisibilityData(slot->data.load(std::memory_order_acquire)), parameters);
    // The caller gives the direction towards the light, while the culler wants the way the rays
    // travel. A light straight overhead, (0, 1, 0), becomes (0, -1, 0).
    const float direction[3] = {-towardsLight.x, -towardsLight.y, -towardsLight.z};
    ShadowReceiverBoxes list;
    list.boxes = boxes;
    list.indices = receivers;
    // Receivers are indices into boxes, so if either array is missing the receiver count is 0.
    list.count = boxes && receivers ? std::max(receiverCount, 0) : 0;
    list.boxCount = std::max(boxCount, 0);
    ::BuildShadowCuller(culler, result, parameters, direction, list);
}

// Writes the surviving casters of one range to out and returns how many there are. An empty or
// reversed range, a negative list or a dead handle returns 0 and leaves out untouched.
int32_t CullingModule::QueryShadowCasters(uint32_t handle, int32_t listIndex, int32_t begin, int32_t end,
                                          int32_t* out)
{
    CullingHandleSlot* slot = FindCullingHandle(handle, CullingHandleKind::ShadowCuller);
    if (!slot || !out || end <= begin || listIndex < 0)
        return 0;
    SceneCullInputs parameters;
    FillShadowCullInputs(AsVisibilityData(slot->data.load(std::memory_order_acquire)), parameters);
    ShadowCasterJob job;
    // The job points at a local, so it is good only for the call made below.
    job.parameters = &parameters;
    job.culler = slot->object.load(std::memory_order_acquire);
    job.listIndex = listIndex;
    job.boxes = listIndex < kShadowQueryListSlots ? slot->listBounds[listIndex] : nullptr;
    job.output = out;
    ShadowCasterRange range;
    range.start = begin;
    // The end is exclusive: begin 20 and end 50 give a start of 20 and a count of 30.
    range.count = end - begin;
    // The caller splits list 0 into ranges of objects itself.
    range.objectsInRange = 1;
    return CullShadowCasters(job, range, 0);
}

void CullingModule::ReleaseShadowQuery(uint32_t handle)
{
    FreeShadowCuller(TakeCullingHandle(handle, CullingHandleKind::ShadowCuller));
}

// ---- registration -------------------------------------------------------------------------------

void CreateCullingModuleInterface()
{
    // One object per run of the interfaces: a second create (the start-up
    // tried again) keeps the first instead of leaking it.
    if (dynamic_cast<CullingModule*>(GetCullingModule()) != nullptr)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(CullingModule), 16, kCullingModuleCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    // If the allocation fails, null is published and the program runs on without a module object.
    SetCullingModule(block ? new (block) CullingModule() : nullptr);
}

void DestroyCullingModuleInterface()
{
    // Only the module's own object is freed: a stand-in published by someone
    // else is theirs.
    if (CullingModule* module = dynamic_cast<CullingModule*>(GetCullingModule()))
    {
        // The object was placed into a tagged block, so it is destroyed by hand and its block
        // returned under the category it was allocated with; a plain delete would not match.
        module->~CullingModule();
        FreeTagged(module, kCullingModuleCategory);
    }
    // The published pointer is cleared in either case, even when the object belonged to someone
    // else and was not freed.
    SetCullingModule(nullptr);
}

// The render data class is registered at once, while the module object is made only when the
// createInterfaces callbacks run.
void RegisterModule_Culling()
{
    RegisterSceneRenderDataClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&CreateCullingModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyCullingModuleInterface, nullptr);
}
