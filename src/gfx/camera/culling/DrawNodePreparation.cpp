/*
 * Turns the visible entries of the five renderer lists into draw nodes in two phases.
 * BeginDrawNodePreparation gives the queue one slot per visible entry and schedules jobs, each of
 * which writes within its own slot range and defers what it cannot fill. When the jobs are done,
 * the gaps between their ranges are closed. FinishDrawNodePreparation waits for that, fills the
 * deferred entries behind the compacted nodes on its own thread and frees the preparation. A table
 * indexed by renderable kind picks the functions for both phases.
 */
#include "gfx/camera/culling/DrawNodePreparation.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/ExtraDrawSource.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/view/RenderableBase.h"

#include <algorithm>
#include <new>

namespace
{

constexpr uint32_t kPreparationAlignment = 16;
constexpr uint32_t kJobFlags = 0;
constexpr uint32_t kShadowBits = 3u << kShadowCastingShift;

// Shared by all preparations and read by the jobs without a lock, so entries must not change while
// a preparation is in flight.
RendererTypeCallbacks s_TypeTable[kRendererTypeTableSize];

// How many renderables one call of a job filler gets.
constexpr uint32_t kJobFillBatch = 64;

// Rigid meshes are the bulk of most scenes: their nodes are filled on the jobs.
const bool s_RigidMeshTypeRegistered = []
{
    // Runs during static initialisation; the table is defined above in the same file, so it is
    // initialised first. Prepare stays null, which sends deferred rigid meshes to
    // PrepareNodesDefault.
    RegisterRendererTypeCallbacks(kRigidMeshRenderableKind, nullptr, &CollectNodesOnJob, nullptr, nullptr);
    return true;
}();

// What a node filler gets for a run of renderables of the preparation.
void SetUpFillContext(DrawNodeFillContext& context, const NodePreparation& preparation,
                      RenderableBase* const* renderables, const float* fades, uint32_t count, DrawNodeQueue& queue)
{
    context.renderables = renderables;
    context.lodFades = fades;
    context.count = count;
    context.queue = &queue;
    context.shadowCastersOnly = (preparation.flags & kPrepareShadowCastersOnly) != 0;
    context.wantsLighting = (preparation.flags & kPrepareLighting) != 0;
}

// Created on a job's first use and kept for its later batches. Each job has its own sink, so
// fillers running in parallel never append to the same queue. Null when the allocation fails; the
// caller then defers the run.
DrawNodeQueue* JobSink(NodeJobState& state)
{
    if (!state.sink)
    {
        void* memory = AllocateTagged(sizeof(DrawNodeQueue), kCameraScopeCategory, uint32_t(alignof(DrawNodeQueue)),
                                      __FILE__, __LINE__);
        if (memory)
            state.sink = new (memory) DrawNodeQueue();
    }
    return state.sink;
}

// The real queue takes over the chunks a job allocated, so they live as long as its nodes.
void ReleaseJobSink(NodeJobState& state, DrawNodeQueue& queue)
{
    if (!state.sink)
        return;
    // The sink's node array may only borrow the real queue's storage, so it is detached before the
    // sink is destroyed.
    state.sink->nodes.AssignExternal(nullptr, 0);
    queue.AdoptChunks(*state.sink);
    state.sink->~DrawNodeQueue();
    FreeTagged(state.sink, kCameraScopeCategory);
    state.sink = nullptr;
}

// A null renderable counts as kind 0. The state's position must be below its end, since the
// current entry is read.
uint32_t TypeOf(const NodeJobState& state)
{
    const RenderableBase* renderable = state.CurrentEntry().renderable;
    return renderable ? renderable->GetRenderableKind() : 0u;
}

// Points the state at list i from the given position up to end.
void PointAt(NodeJobState& state, const NodePreparation& preparation, int32_t list, int32_t position, int32_t end)
{
    state.list = list;
    state.visible = &preparation.visible[list];
    state.descriptor = &preparation.lists[list];
    state.position = position;
    state.end = end;
}

// A job's range counts through the visible lists as if they were joined end to end, and this walk
// cuts it back into per-list pieces. With list counts 100, 0, 50 and the range 80 to 130, the job
// handles positions 80 to 99 of list 0 and 0 to 29 of list 2.
void RunNodeJob(void* data, uint32_t job)
{
    NodePreparation& preparation = *static_cast<NodePreparation*>(data);
    NodeJobState& state = preparation.jobs[job];
    const int32_t a = preparation.ranges[job].start;
    const int32_t b = a + preparation.ranges[job].count;
    // The queue's storage is sized, not cleared: a node is cleared by whoever
    // writes it (appending clears in place), so that nobody clears it twice.
    int32_t listStart = 0;
    for (int32_t list = 0; list < kRendererListCount && listStart < b; ++list)
    {
        const int32_t count = preparation.visible[list].count;
        if (count > 0 && a < listStart + count)
        {
            PointAt(state, preparation, list, std::max(a - listStart, 0), std::min(count, b - listStart));
            while (state.position < state.end)
            {
                // Looked up again after each call, because a type function normally consumes just
                // the run of equal kinds at the current position.
                const RendererTypeCallbacks callbacks = GetRendererTypeCallbacks(TypeOf(state));
                const int32_t before = state.position;
                (callbacks.collect ? callbacks.collect : CollectNodesDefault)(state);
                // A type function that consumes nothing would loop for ever.
                if (state.position == before)
                    state.DeferCurrent(), ++state.position;
            }
        }
        listStart += count;
    }
}

void FinishNodeJobs(void* data)
{
    NodePreparation& preparation = *static_cast<NodePreparation*>(data);
    // nextNode started at the range's start, so the difference is the number of nodes the job
    // really wrote; deferred entries took no slot.
    for (int32_t j = 0; j < preparation.jobCount; ++j)
        preparation.written[j] = preparation.jobs[j].nextNode - preparation.ranges[j].start;
    preparation.baseCount = CompactPreparedNodes(preparation.queue->nodes.data(), preparation.ranges,
                                                 preparation.written, preparation.jobCount);
}

void DestroyPreparation(NodePreparation* preparation)
{
    // The sinks go first, while the queue pointer in the preparation can still be read.
    for (int32_t j = 0; j < preparation->jobCount; ++j)
        ReleaseJobSink(preparation->jobs[j], *preparation->queue);
    for (int32_t t = 0; t < kRendererTypeTableSize; ++t)
    {
        // Gets the context that the type's begin function returned at the start, or null if it had
        // none.
        if (s_TypeTable[t].end)
            s_TypeTable[t].end(preparation->typeContexts[t]);
    }
    preparation->~NodePreparation();
    FreeTagged(preparation, kCameraScopeCategory);
}

} // namespace

void RegisterRendererTypeCallbacks(uint32_t type, NodeTypeFunction prepare, NodeTypeFunction collect,
                                   NodeTypeBegin begin, NodeTypeEnd end)
{
    if (type >= uint32_t(kRendererTypeTableSize))
        return;
    s_TypeTable[type] = RendererTypeCallbacks{begin, end, prepare, collect};
}

RendererTypeCallbacks GetRendererTypeCallbacks(uint32_t type)
{
    // An unknown kind yields empty callbacks, which the callers replace with the default
    // functions.
    return type < uint32_t(kRendererTypeTableSize) ? s_TypeTable[type] : RendererTypeCallbacks{};
}

// Defers the whole run of equal kinds without writing a node, leaving it to the main thread.
void CollectNodesDefault(NodeJobState& state)
{
    const uint32_t type = TypeOf(state);
    while (state.position < state.end && TypeOf(state) == type)
    {
        state.DeferCurrent();
        ++state.position;
    }
}

// Fills nodes straight into the job's slice of the real queue, in batches, through a sink that
// borrows that storage. Whatever the filler hands back, does not reach or cannot fit becomes a
// deferred pair, so each entry is either filled here or left for FinishDrawNodePreparation.
void CollectNodesOnJob(NodeJobState& state)
{
    const uint32_t type = TypeOf(state);
    const DrawNodeFiller filler = GetRendererRegistry().GetJobNodeFiller(type);
    DrawNodeQueue* sink = filler ? JobSink(state) : nullptr;
    if (!sink)
    {
        CollectNodesDefault(state);
        return;
    }
    const NodePreparation& preparation = *state.preparation;
    // The job number comes from the state's place in the jobs array, so state must be an element
    // of it and not a copy.
    const int32_t job = int32_t(&state - preparation.jobs);
    const int32_t rangeEnd = preparation.ranges[job].start + preparation.ranges[job].count;
    DrawNode* const storage = state.queue->nodes.data();
    while (state.position < state.end && TypeOf(state) == type)
    {
        RenderableBase* batch[kJobFillBatch];
        float fades[kJobFillBatch];
        const int32_t first = state.position;
        // Slots left in this job's range. Writing past them would hit the next job's nodes, which
        // may be being written at the same moment.
        const uint32_t room = uint32_t(std::max(rangeEnd - state.nextNode, 0));
        uint32_t n = 0;
        while (n < kJobFillBatch && n < room && state.position < state.end && TypeOf(state) == type)
        {
            const RegistryEntry& entry = state.CurrentEntry();
            batch[n] = entry.renderable;
            fades[n] = ComputeEntryLodFade(preparation.lodLevels, preparation.lodLevelCount, entry);
            ++n;
            ++state.position;
        }
        if (n == 0)
        {
            // No room left in the range: the main thread takes the rest of the run.
            CollectNodesDefault(state);
            return;
        }
        DrawNodeFillContext context;
        SetUpFillContext(context, preparation, batch, fades, n, *sink);
        DrawNode* const at = storage + state.nextNode;
        // The sink starts empty at the job's next free slot with room as its capacity. Growing
        // beyond that moves its array elsewhere, which the pointer comparison after the filler
        // detects.
        sink->nodes.AssignExternal(at, room);
        filler(context);
        bool keep = true;
        if (sink->nodes.data() != at)
        {
            // More nodes than renderables outgrew the range: the main thread fills the batch instead.
            sink->ReleaseNodes();
            keep = false;
        }
        else
            state.nextNode += int32_t(sink->nodes.size());
        // Detached after each batch, so the sink holds no pointer into the queue between batches.
        sink->nodes.AssignExternal(nullptr, 0);
        // Handed back in order: a merge against the batch finds their positions.
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const bool handedBack = k < context.handedBack.size() && context.handedBack[k] == batch[i];
            if (handedBack)
                ++k;
            // Example: for a batch of 3 where the filler handed back the second renderable and
            // stopped at position 2, entry 0 is kept while entries 1 and 2 are deferred. An
            // outgrown batch is deferred whole, since none of its nodes were kept.
            if (!keep || handedBack || i >= context.position)
                state.deferred.PushBack(DeferredNodePair{state.list, first + int32_t(i)});
        }
    }
}

void PrepareNodesDefault(NodeJobState& state)
{
    const uint32_t type = TypeOf(state);
    const NodePreparation& preparation = *state.preparation;
    while (state.position < state.end && TypeOf(state) == type)
    {
        const RegistryEntry& entry = state.CurrentEntry();
        RenderableBase* renderable = entry.renderable;
        // Advanced before the checks, so that every skip below still consumes its entry.
        ++state.position;
        if (!renderable)
            continue;
        // An entry with neither shadow bit set gets no node in a casters-only preparation.
        if ((preparation.flags & kPrepareShadowCastersOnly) && (renderable->GetRenderableFlags() & kShadowBits) == 0)
            continue;
        const float fade = ComputeEntryLodFade(preparation.lodLevels, preparation.lodLevelCount, entry);
        DrawNodeQueue& queue = *state.queue;
        // The nodes from next on are free on the main thread: the job nodes
        // were compacted below the base count.
        queue.nodes.ResizeUninitialized(uint32_t(state.nextNode));
        if (DrawNodeFiller filler = GetRendererRegistry().GetNodeFiller(renderable->GetRenderableKind()))
        {
            // The renderer class's own main-thread filler appends its nodes.
            DrawNodeFillContext context;
            SetUpFillContext(context, preparation, &renderable, &fade, 1, queue);
            filler(context);
            // The filler may append no node or several, so the next free slot is read back from
            // the queue's size.
            state.nextNode = int32_t(queue.nodes.size());
            continue;
        }
        DrawNodeFillRequest request;
        request.renderable = renderable;
        request.value = fade;
        request.nodeIndex = queue.AppendNode();
        const uint32_t result = RenderableBase::FillDrawNode(queue, request);
        // All bits set means that no node was produced; the slot appended for the request is then
        // dropped again.
        if (result != 0xFFFFFFFFu)
            state.nextNode = int32_t(result) + 1;
        else
            queue.nodes.ResizeUninitialized(uint32_t(state.nextNode));
    }
}

// Fills each gap with nodes taken from the end of the last non-empty range, so few nodes move but
// their order is not kept. With ranges starting at 0 and 4 and written counts 2 and 3, the nodes
// at 6 and 5 move to slots 2 and 3; the counts become 4 and 1 and the result is 5. The written
// counts are changed in place.
int32_t CompactPreparedNodes(DrawNode* nodes, const JobRange* ranges, int32_t* written, int32_t rangeCount)
{
    int32_t last = rangeCount - 1;
    for (int32_t i = 0; i + 1 < rangeCount && last > i; ++i)
    {
        const int32_t gapEnd = ranges[i + 1].start;
        while (ranges[i].start + written[i] < gapEnd)
        {
            while (last > i && written[last] == 0)
                --last;
            // Nothing is left behind range i, so its own nodes already end the packed block.
            if (last <= i)
                break;
            nodes[ranges[i].start + written[i]] = nodes[ranges[last].start + written[last] - 1];
            --written[last];
            ++written[i];
        }
    }
    // The last range that still holds nodes ends the packed block; 0 if no job wrote any.
    for (int32_t k = rangeCount - 1; k >= 0; --k)
    {
        if (written[k] > 0)
            return ranges[k].start + written[k];
    }
    return 0;
}

float ComputeEntryLodFade(const CameraLodLevels* levels, int32_t levelCount, const RegistryEntry& entry)
{
    // Entries without a group or level mask, or whose manager has no record in levels, get the
    // default fade. The index is checked here, before levels is read with it.
    if (entry.groupIndex == 0 || entry.levelMask == 0 || !levels || int32_t(entry.lodManagerId) >= levelCount)
        return kDefaultLodFade;
    const CameraLodLevels& record = levels[entry.lodManagerId];
    if (!record.masks || !record.fades || int32_t(entry.groupIndex) >= record.count)
        return kDefaultLodFade;
    return ComputeLodFade(entry.levelMask, record.masks[entry.groupIndex], record.fades[entry.groupIndex]);
}

// Returns null, with the queue untouched, when nothing is visible or the allocation fails.
// Otherwise the result must go to FinishDrawNodePreparation exactly once. Only pointers to the
// lists, visible arrays and levels are stored, so these and the queue must stay alive and
// unchanged until then.
NodePreparation* BeginDrawNodePreparation(DrawNodeQueue& queue, const RendererListDescriptor* lists,
                                          const IndexArray* visible, const CameraLodLevels* lodLevels,
                                          int32_t lodLevelCount, uint32_t flags)
{
    int32_t n = 0;
    for (int32_t l = 0; l < kRendererListCount; ++l)
        n += std::max(visible[l].count, 0);
    if (n == 0)
        return nullptr;
    void* memory =
        AllocateTagged(sizeof(NodePreparation), kCameraScopeCategory, kPreparationAlignment, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    NodePreparation* preparation = new (memory) NodePreparation();
    for (int32_t t = 0; t < kRendererTypeTableSize; ++t)
        preparation->typeContexts[t] = s_TypeTable[t].begin ? s_TypeTable[t].begin() : nullptr;
    preparation->queue = &queue;
    preparation->baseCountBefore = int32_t(queue.nodes.size());
    preparation->lists = lists;
    preparation->visible = visible;
    preparation->lodLevels = lodLevels;
    preparation->lodLevelCount = lodLevelCount;
    preparation->flags = flags;

    // Sized before scheduling, because the jobs write through a raw pointer to this storage and it
    // must not move while they run.
    queue.nodes.ResizeUninitialized(uint32_t(n));
    preparation->jobCount = ComputeJobRanges(preparation->ranges, n, kNodePreparationMinimumPerJob);
    for (int32_t j = 0; j < preparation->jobCount; ++j)
    {
        NodeJobState& state = preparation->jobs[j];
        state.queue = &queue;
        state.nextNode = preparation->ranges[j].start;
        state.preparation = preparation;
    }
    ScheduleParallelJob(preparation->fence, RunNodeJob, preparation, uint32_t(preparation->jobCount), FinishNodeJobs,
                        kJobFlags);
    return preparation;
}

bool FinishDrawNodePreparation(NodePreparation* preparation)
{
    if (!preparation)
        return false;
    // Must come before baseCount and the deferred lists are read, since the jobs write both.
    WaitForJobGroup(preparation->fence);
    DrawNodeQueue& queue = *preparation->queue;
    int32_t next = preparation->baseCount;
    for (int32_t j = 0; j < preparation->jobCount; ++j)
    {
        NodeJobState& state = preparation->jobs[j];
        // Each job's deferred nodes start where those of the job before ended, so they follow the
        // compacted nodes without gaps.
        state.nextNode = next;
        for (const DeferredNodePair& pair : state.deferred)
        {
            // The end lies one past the deferred entry, so a type function cannot run on into
            // neighbours that a job has already filled.
            PointAt(state, *preparation, pair.list, pair.position, pair.position + 1);
            while (state.position <= pair.position)
            {
                const RendererTypeCallbacks callbacks = GetRendererTypeCallbacks(TypeOf(state));
                const int32_t before = state.position;
                (callbacks.prepare ? callbacks.prepare : PrepareNodesDefault)(state);
                if (state.position == before)
                    ++state.position;
            }
        }
        next = state.nextNode;
    }
    // Cuts off the slots that were reserved for visible entries but got no node.
    queue.nodes.ResizeUninitialized(uint32_t(next));
    // Extra sources (projectors) add their nodes behind the renderers' here,
    // before anything reads the queue: the light lists are built over all of
    // its nodes, and a camera that renders twice from one preparation (both
    // eyes) must not add them twice.
    if (preparation->flags & kPrepareExtraSources)
    {
        CameraManager& manager = GetCameraManager();
        if (const CameraView* camera = manager.GetCurrentCamera())
            AddExtraDrawNodes(manager, *camera, queue);
    }
    // Worked out before the preparation, which holds the earlier count, is freed.
    const bool changed = int32_t(queue.GetNodeCount()) != preparation->baseCountBefore;
    DestroyPreparation(preparation);
    return changed;
}

bool PrepareDrawNodes(CameraRenderScope& scope, uint32_t flags, DrawNodeQueue& queue)
{
    // The cull jobs write the visible counts that size the queue, so they must be done first.
    WaitForJobGroup(scope.sceneCullFence);
    return FinishDrawNodePreparation(BeginDrawNodePreparation(queue, scope.lists, scope.visible,
                                                              scope.lodLevels.data(), int32_t(scope.lodLevels.size()),
                                                              flags));
}
