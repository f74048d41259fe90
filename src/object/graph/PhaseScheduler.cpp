/*
 * Runs graphs in two steps: the advance calls move their clocks forward, and RunPhase evaluates
 * the outputs filed under one phase, then calls the flush functions bound to it. AddGraph spreads
 * a graph over the graph lists, the output entries and the flush records, and RemoveGraph takes it
 * out of them again. While m_InPhase is set those lists are in use, so registrations wait on
 * lock-free stacks that RunPhase drains first. The same scheduler queues node destruction, pools
 * node arrays and handle records, and caches script callbacks by class.
 */
#include "object/graph/PhaseScheduler.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/LockFreeStack.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <new>

// Position i here fills slot i of ScriptCallbackSet::methods in GetScriptCallbacks, so changing
// the order moves the methods to other slots.
const char* const kScriptCallbackNames[kScriptCallbackCount] = {"PrepareFrame", "ProcessFrame", "OnSetTime",
                                                                 "OnSetPlayState", "OnDestroy"};

namespace {

// The created count covers blocks in use as well as free ones and sets the size of a refill. Both
// counts are relaxed because no other data is published through them.
struct NodeArrayPool
{
    std::atomic<int32_t> created{0};
    std::atomic<int32_t> inUse{0};
    LockFreeStack free;
};

// A graph or a node waiting for the next phase start.
struct alignas(16) PendingRequest
{
    // The stack chains requests through this pointer, given only the request's address, so it has
    // to stay the first member.
    void* link;
    void* item;
    bool deleteGraph;
};

NodeArrayPool s_Pools[kNodeArraySizeClasses];
// Raised when AcquireNodeArrays finds a pool empty, and lowered by the next AdvanceFrameGraphs
// once it has refilled the pools.
std::atomic<bool> s_RefillRequested{false};
LockFreeStack s_PendingAdditions;
LockFreeStack s_PendingRemovals;
LockFreeStack s_PendingDestructions;
LockFreeStack s_FreeHandleRecords;
std::atomic<float> s_FrameDelta{0.0f};
std::atomic<double> s_RealElapsed{0.0};

void PushRequest(LockFreeStack& stack, void* item, bool deleteGraph)
{
    void* memory = AllocateTagged(sizeof(PendingRequest), kGraphRecordCategory, 16, __FILE__, __LINE__);
    stack.Push(new (memory) PendingRequest{nullptr, item, deleteGraph});
}

// Newest first, as pushed; each record is freed after the visitor saw it.
template <typename Visit> void DrainRequests(LockFreeStack& stack, Visit visit)
{
    // Detaches the whole chain at once, so a request pushed by the visitor lands on the stack and
    // waits for the next drain.
    void* chain = stack.PopAll();
    while (chain)
    {
        auto* request = static_cast<PendingRequest*>(chain);
        // The link has to be read before the request is freed below.
        chain = TaggedPointer::LoadLink(request);
        visit(*request);
        FreeTagged(request, kGraphRecordCategory);
    }
}

NodeArrayBlock* CreateBlock(int32_t sizeClass)
{
    void* memory = AllocateTagged(sizeof(NodeArrayBlock), kGraphRecordCategory, 16, __FILE__, __LINE__);
    auto* block = new (memory) NodeArrayBlock();
    block->link = nullptr;
    block->sizeClass = sizeClass;
    // Room for 4 entries in class 0, doubling with each class: class 3 reserves 32 in both arrays.
    block->inputs.Reserve(4u << sizeClass);
    block->outputs.Reserve(4u << sizeClass);
    s_Pools[sizeClass].created.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void DestroyBlock(NodeArrayBlock* block)
{
    block->~NodeArrayBlock();
    FreeTagged(block, kGraphRecordCategory);
}

NodeHandleRecord* CreateHandleRecord(uint32_t version)
{
    void* memory = AllocateTagged(sizeof(NodeHandleRecord), kGraphRecordCategory, 16, __FILE__, __LINE__);
    auto* record = new (memory) NodeHandleRecord();
    record->link = nullptr;
    record->version.store(version, std::memory_order_relaxed);
    return record;
}

void RunInline(GraphJobFence&, GraphJobFunction function, void* data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        function(data, i);
}

void WaitNothing(GraphJobFence&)
{
}

// Until SetJobServices installs others, all work runs on the calling thread before schedule
// returns, which leaves the wait with nothing to do.
GraphJobServices s_JobServices{RunInline, WaitNothing};

template <typename T, typename Match> void SwapRemoveIf(DynamicArray<T>& array, Match match)
{
    // Going backwards, the element moved into the gap has already been tested. Removing a and c
    // from [a, b, c] first drops c, keeps b, then puts b in a's place, giving [b]. The order of
    // the remaining elements is not kept.
    for (uint32_t i = array.size(); i-- > 0;)
    {
        if (!match(array[i]))
            continue;
        array[i] = array[array.size() - 1];
        array.ResizeUninitialized(array.size() - 1);
    }
}

// Takes out one occurrence only. The output id list may hold an id several times, once for each
// output that added it, and the others must remain.
template <typename T> bool SwapRemoveFirst(DynamicArray<T>& array, const T& value)
{
    for (uint32_t i = 0; i < array.size(); ++i)
    {
        if (array[i] == value)
        {
            array[i] = array[array.size() - 1];
            array.ResizeUninitialized(array.size() - 1);
            return true;
        }
    }
    return false;
}

void EvaluateEntry(PhaseScheduler::OutputEntry& entry)
{
    uint64_t stamp = entry.graph->Evaluate(entry.source);
    // An equal stamp means the part below the source gave the same result as last time, so the
    // output is not called. The first comparison is against the stamp AddOutput stored.
    if (stamp == entry.stamp)
        return;
    entry.graph->SetChanged(true);
    entry.output->UpdateGraphOutput(entry.graph, entry.source, entry.extra);
    entry.stamp = stamp;
}

// Indexes straight into the entry array given to RunJobs, so that array must not grow or move
// until the fence has been waited on.
void EvaluateEntryJob(void* data, uint32_t index)
{
    EvaluateEntry(static_cast<PhaseScheduler::OutputEntry*>(data)[index]);
}

void AdvanceGraphJob(void* data, uint32_t index)
{
    NodeGraph* graph = static_cast<NodeGraph**>(data)[index];
    double delta = 0.0;
    switch (graph->GetUpdateMode())
    {
    case 0:
    case 1:
        delta = s_FrameDelta.load(std::memory_order_relaxed);
        break;
    case NodeGraph::kUpdateModeRealTime:
        delta = s_RealElapsed.load(std::memory_order_relaxed);
        break;
    // Manual and unknown modes keep a delta of 0: the clock stands still, but Advance still counts
    // an evaluation and copies the time to the previous one.
    default:
        break;
    }
    graph->Advance(delta);
}

void OnScriptClassesChangedEvent()
{
    GetPhaseScheduler().OnScriptClassesChanged();
}

struct PhaseSchedulerHolder
{
    std::atomic<PhaseScheduler*> object{nullptr};
    std::once_flag once;

    ~PhaseSchedulerHolder()
    {
        // The pointer is cleared before the scheduler is destroyed, so FindPhaseScheduler already
        // answers null during the teardown.
        if (PhaseScheduler* scheduler = object.exchange(nullptr))
        {
            scheduler->~PhaseScheduler();
            FreeTagged(scheduler, MemoryCategory::Default);
        }
    }
};

// Declared after the pools and stacks, and therefore destroyed before them; the scheduler's
// destructor still empties those.
PhaseSchedulerHolder s_Holder;

} // namespace

PhaseScheduler& GetPhaseScheduler()
{
    std::call_once(s_Holder.once, [] {
        void* memory = AllocateTagged(sizeof(PhaseScheduler), MemoryCategory::Default, 16, __FILE__, __LINE__);
        s_Holder.object.store(new (memory) PhaseScheduler(), std::memory_order_release);
    });
    return *s_Holder.object.load(std::memory_order_acquire);
}

// Never creates the scheduler: the answer is null before the first GetPhaseScheduler call and
// after teardown. The acquire pairs with the release store there, so a non-null result points to a
// fully built object.
PhaseScheduler* FindPhaseScheduler()
{
    return s_Holder.object.load(std::memory_order_acquire);
}

// Scheduling and waiting read these services separately, so they must not be exchanged between the
// two halves of running work.
void PhaseScheduler::SetJobServices(const GraphJobServices& services)
{
    s_JobServices = services;
}

PhaseScheduler::PhaseScheduler() : m_MethodLookup(ScriptClass::FindMethod)
{
    for (uint32_t i = 0; i < kInitialHandleRecords; ++i)
        s_FreeHandleRecords.Push(CreateHandleRecord(kInitialHandleVersion));
    GetEventCallbackLists().lists[kScriptClassesChangedEventList].Register(OnScriptClassesChangedEvent, nullptr);
}

PhaseScheduler::~PhaseScheduler()
{
    GetEventCallbackLists().lists[kScriptClassesChangedEventList].Unregister(OnScriptClassesChangedEvent);
    // Runs while the graph and entry lists still exist, because RemoveGraph searches them, and
    // ahead of the node destructions so that no entry outlives its source.
    ApplyPendingRemovals();
    ApplyPendingDestructions();
    // Graphs that were never added are dropped from the queue without being touched; the scheduler
    // frees a graph only on a removal request that asks for it.
    DrainRequests(s_PendingAdditions, [](PendingRequest&) {});
    for (NodeArrayPool& pool : s_Pools)
    {
        while (void* block = pool.free.Pop())
        {
            DestroyBlock(static_cast<NodeArrayBlock*>(block));
            pool.created.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    while (void* record = s_FreeHandleRecords.Pop())
        FreeTagged(record, kGraphRecordCategory);
    for (int32_t p = 0; p < kGraphPhaseCount; ++p)
    {
        for (OutputKind& kind : m_OutputKinds[p])
        {
            // The array was built by placement new in AddGraph, so it is destroyed by hand before
            // its memory goes back to the same category.
            kind.records->~DynamicArray();
            FreeTagged(kind.records, kGraphArrayCategory);
        }
        m_OutputKinds[p].Free();
        m_JobOutputs[p].Free();
        m_MainOutputs[p].Free();
    }
    m_FrameGraphs.Free();
    m_FixedGraphs.Free();
    m_ScriptClassIndex.Free();
    m_ScriptCallbacks.Free();
    m_OutputIds.Free();
}

// ---------------------------------------------------------------------------
// Registration

void PhaseScheduler::RegisterGraph(NodeGraph* graph)
{
    if (!graph || graph->GetUpdateMode() == NodeGraph::kUpdateModeManual)
        return;
    // Running jobs hold a raw pointer into the lists, and adding a graph could move the storage
    // under them.
    if (m_InPhase)
        PushRequest(s_PendingAdditions, graph, false);
    else
        AddGraph(graph);
}

// Always queued, even outside a phase. The request takes effect at the start of the next RunPhase,
// on a script class change or in the destructor.
void PhaseScheduler::RequestRemoval(NodeGraph* graph, bool deleteGraph)
{
    if (graph)
        PushRequest(s_PendingRemovals, graph, deleteGraph);
}

void PhaseScheduler::UnregisterGraphNow(NodeGraph* graph)
{
    if (m_InPhase)
        RequestRemoval(graph, false);
    else
        RemoveGraph(graph);
}

bool PhaseScheduler::IsRegistered(const NodeGraph* graph) const
{
    for (NodeGraph* g : m_FrameGraphs)
        if (g == graph)
            return true;
    for (NodeGraph* g : m_FixedGraphs)
        if (g == graph)
            return true;
    return false;
}

void PhaseScheduler::AddGraph(NodeGraph* graph)
{
    // Tested again here because a queued graph may have been destroyed or turned manual since its
    // request, and one queued twice must be added only once.
    if (graph->IsDestroyed() || graph->GetUpdateMode() == NodeGraph::kUpdateModeManual || IsRegistered(graph))
        return;
    // Phase 0 belongs to the fixed clock and higher phases to the frame clock; the default phase 2
    // therefore advances with the frame graphs.
    int32_t phase = graph->GetPhase();
    (phase > 0 ? m_FrameGraphs : m_FixedGraphs).PushBack(graph);
    DynamicArray<OutputEntry>& entries = graph->IsParallelSafe() ? m_JobOutputs[phase] : m_MainOutputs[phase];
    GraphFlushBinding bindings[GraphOutput::kMaximumFlushBindings];
    for (uint32_t i = 0; i < graph->GetOutputCount(); ++i)
    {
        GraphOutput* output = graph->GetOutputTarget(i);
        GraphNode* source = graph->GetOutputNode(i);
        int32_t extra = graph->GetOutputPort(i);
        // The entry starts with the stamp from AddOutput, so the first evaluation calls the output
        // only if something changed since it was added.
        entries.PushBack(OutputEntry{graph, output, extra, source, graph->GetOutputStamp(i)});
        m_OutputIds.PushBack(output->GetOutputInstanceId());

        uint32_t count = output->GetFlushBindings(bindings);
        if (count > GraphOutput::kMaximumFlushBindings)
            count = GraphOutput::kMaximumFlushBindings;
        for (uint32_t b = 0; b < count; ++b)
        {
            // The flush phase comes from the binding and may differ from the phase the graph
            // evaluates in.
            int32_t q = bindings[b].phase;
            if (q < 0 || q >= kGraphPhaseCount || !bindings[b].function)
                continue;
            DynamicArray<OutputKind>& kinds = m_OutputKinds[q];
            OutputKind* kind = nullptr;
            // Records are grouped by flush function within a phase. Two outputs with the same
            // function and phase share one kind with two records, and the function is called once
            // for both.
            for (OutputKind& k : kinds)
                if (k.function == bindings[b].function)
                    kind = &k;
            if (!kind)
            {
                void* memory = AllocateTagged(sizeof(DynamicArray<GraphOutputRecord>), kGraphArrayCategory, 16,
                                              __FILE__, __LINE__);
                // The array lives on its own allocation and the kind holds just a pointer to it,
                // so it stays in place when the list of kinds grows.
                auto* records = new (memory) DynamicArray<GraphOutputRecord>(kGraphArrayCategory);
                kind = &kinds.PushBack(OutputKind{bindings[b].function, records});
            }
            kind->records->PushBack(GraphOutputRecord{graph, output, extra, source});
        }
    }
}

// A null onlyOutput matches every output of the graph. Kinds left without records stay listed, so
// a flush function has to cope with an empty array.
void PhaseScheduler::RemoveGraphEntries(NodeGraph* graph, const GraphOutput* onlyOutput)
{
    auto matches = [graph, onlyOutput](NodeGraph* g, const GraphOutput* output) {
        return g == graph && (!onlyOutput || output == onlyOutput);
    };
    for (int32_t p = 0; p < kGraphPhaseCount; ++p)
    {
        SwapRemoveIf(m_JobOutputs[p], [&](const OutputEntry& e) { return matches(e.graph, e.output); });
        SwapRemoveIf(m_MainOutputs[p], [&](const OutputEntry& e) { return matches(e.graph, e.output); });
        for (OutputKind& kind : m_OutputKinds[p])
            SwapRemoveIf(*kind.records, [&](const GraphOutputRecord& r) { return matches(r.graph, r.output); });
    }
}

void PhaseScheduler::RemoveGraph(NodeGraph* graph)
{
    // A graph found in neither list (never added, manual, or gone already) is left alone.
    if (!graph || (!SwapRemoveFirst(m_FrameGraphs, graph) && !SwapRemoveFirst(m_FixedGraphs, graph)))
        return;
    // Takes back one id for each output, mirroring the push in AddGraph; a second graph driving
    // the same output keeps its own copy of the id.
    for (uint32_t i = 0; i < graph->GetOutputCount(); ++i)
        SwapRemoveFirst(m_OutputIds, graph->GetOutputTarget(i)->GetOutputInstanceId());
    RemoveGraphEntries(graph, nullptr);
}

void PhaseScheduler::RemoveComponent(GraphOutput* component)
{
    if (!component)
        return;
    int32_t id = component->GetOutputInstanceId();
    // Unlike RemoveGraph this drops every copy of the id, since the component leaves all graphs at
    // once.
    SwapRemoveIf(m_OutputIds, [id](int32_t value) { return value == id; });

    // Graphs still waiting to be added lose the component's outputs as well.
    void* chain = s_PendingAdditions.PopAll();
    while (chain)
    {
        auto* request = static_cast<PendingRequest*>(chain);
        // Read before the push below, which links the request to a new neighbour.
        chain = TaggedPointer::LoadLink(request);
        static_cast<NodeGraph*>(request->item)->RemoveOutputsOf(component);
        s_PendingAdditions.Push(request);
    }

    // Every graph, whatever its output count or clock, lets go of the component:
    // an entry left behind would call into the destroyed component.
    DynamicArray<NodeGraph*> emptied{kGraphArrayCategory};
    for (DynamicArray<NodeGraph*>* graphs : {&m_FrameGraphs, &m_FixedGraphs})
    {
        for (NodeGraph* graph : *graphs)
        {
            if (graph->RemoveOutputsOf(component) == 0)
                continue;
            RemoveGraphEntries(graph, component);
            // Only noted here: unregistering swaps elements within the list being walked, so it
            // waits until both loops are done.
            if (graph->GetOutputCount() == 0)
                emptied.PushBack(graph);
        }
    }
    for (NodeGraph* graph : emptied)
        UnregisterGraphNow(graph);
    emptied.Free();
}

void PhaseScheduler::QueueNodeDestruction(GraphNode* node)
{
    if (!IsRealNode(node) || node->IsQueuedForDestruction())
        return;
    // Set before the inputs are followed, so a node reached again through a shared input or a
    // cycle returns at the check above and is queued just once.
    node->SetFlags(node->GetFlags() | GraphNode::kFlagQueuedForDestruction);

    // Graphs whose outputs reach the node stop evaluating before it goes.
    for (DynamicArray<NodeGraph*>* graphs : {&m_FrameGraphs, &m_FixedGraphs})
    {
        for (NodeGraph* graph : *graphs)
        {
            bool listed = false;
            for (uint32_t i = 0; i < graph->GetOutputCount() && !listed; ++i)
            {
                // Only graphs with at least one output id known to the scheduler are searched for
                // the node.
                int32_t id = graph->GetOutputTarget(i)->GetOutputInstanceId();
                for (int32_t known : m_OutputIds)
                    listed = listed || known == id;
            }
            // The removal is queued because the loop is still walking the graph lists, and no
            // deletion is asked for: the graph loses its registration but stays alive.
            if (listed && graph->Contains(node))
                RequestRemoval(graph, false);
        }
    }

    if (!node->DestroyOwnedInputs())
        for (uint32_t i = 0; i < node->GetInputCount(); ++i)
        {
            // The pointer is fetched first, as the link is cut before the input itself is queued.
            GraphNode* input = node->GetInput(i).node;
            node->DisconnectInput(int32_t(i));
            QueueNodeDestruction(input);
        }
    // Pushed after its inputs and drained newest first, so a node goes before what it fed on. A
    // node with inputs A and B queues A, B, node and is destroyed as node, B, A.
    PushRequest(s_PendingDestructions, node, false);
}

// ---------------------------------------------------------------------------
// Pending requests

void PhaseScheduler::ApplyPendingAdditions()
{
    DrainRequests(s_PendingAdditions, [this](PendingRequest& r) { AddGraph(static_cast<NodeGraph*>(r.item)); });
}

void PhaseScheduler::ApplyPendingRemovals()
{
    // Deletions wait until every removal of the batch is done: an older request
    // may name a graph that a newer one deletes.
    DynamicArray<NodeGraph*> deletions{kGraphArrayCategory};
    DrainRequests(s_PendingRemovals, [this, &deletions](PendingRequest& r) {
        auto* graph = static_cast<NodeGraph*>(r.item);
        RemoveGraph(graph);
        if (r.deleteGraph)
        {
            bool listed = false;
            // One batch may ask for the same graph's deletion more than once; listing it a single
            // time prevents a double free.
            for (NodeGraph* g : deletions)
                listed = listed || g == graph;
            if (!listed)
                deletions.PushBack(graph);
        }
    });
    for (NodeGraph* graph : deletions)
        DeleteNodeGraph(graph);
    deletions.Free();
}

void PhaseScheduler::ApplyPendingDestructions()
{
    DrainRequests(s_PendingDestructions, [](PendingRequest& r) {
        auto* node = static_cast<GraphNode*>(r.item);
        // Release has to run while the node is still a live object. The explicit destructor and
        // the tagged free follow because the memory belongs to kGraphRecordCategory.
        node->Release();
        node->~GraphNode();
        FreeTagged(node, kGraphRecordCategory);
    });
}

void PhaseScheduler::OnScriptClassesChanged()
{
    ApplyPendingRemovals();
    ApplyPendingDestructions();
    // The cache is keyed by class pointer and holds looked-up methods, neither of which may be
    // carried over to a changed set of classes.
    ClearScriptCallbacks();
}

void PhaseScheduler::ClearScriptCallbacks()
{
    m_ScriptClassIndex.ResizeUninitialized(0);
    m_ScriptCallbacks.Free();
}

// ---------------------------------------------------------------------------
// Pools and handle records

NodeArrayBlock* PhaseScheduler::AcquireNodeArrays(int32_t sizeClass)
{
    // Out-of-range classes are clamped, so a request above the largest class gets a block that may
    // be smaller than wanted and has to be grown.
    if (sizeClass < 0)
        sizeClass = 0;
    if (sizeClass >= kNodeArraySizeClasses)
        sizeClass = kNodeArraySizeClasses - 1;
    NodeArrayPool& pool = s_Pools[sizeClass];
    pool.inUse.fetch_add(1, std::memory_order_relaxed);
    auto* block = static_cast<NodeArrayBlock*>(pool.free.Pop());
    if (!block)
    {
        block = CreateBlock(sizeClass);
        s_RefillRequested.store(true, std::memory_order_relaxed);
    }
    // A recycled block still has the sizes of its last user; only its capacity is meant to be
    // kept.
    block->inputs.ResizeUninitialized(0);
    block->outputs.ResizeUninitialized(0);
    return block;
}

void PhaseScheduler::ReleaseNodeArrays(NodeArrayBlock* block)
{
    if (!block)
        return;
    // The block returns to the pool of its recorded class, even if GrowNodeArrays has enlarged it
    // beyond that class's usual capacity.
    NodeArrayPool& pool = s_Pools[block->sizeClass];
    pool.inUse.fetch_sub(1, std::memory_order_relaxed);
    pool.free.Push(block);
}

// Callers must go on with the returned block, since below the top class the old one is back in its
// pool. A class 1 block with room for 8 moves to class 2 with room for 16; in the top class the
// same block doubles in place.
NodeArrayBlock* PhaseScheduler::GrowNodeArrays(NodeArrayBlock* block)
{
    if (block->sizeClass < kNodeArraySizeClasses - 1)
    {
        NodeArrayBlock* grown = AcquireNodeArrays(block->sizeClass + 1);
        grown->inputs.Assign(block->inputs);
        grown->outputs.Assign(block->outputs);
        ReleaseNodeArrays(block);
        return grown;
    }
    block->inputs.Reserve(block->inputs.capacity() * 2);
    block->outputs.Reserve(block->outputs.capacity() * 2);
    return block;
}

// The class is used as an index unchecked, so it must lie in range. The counts are read one after
// the other and may not belong to the same moment.
void PhaseScheduler::GetPoolCounts(int32_t sizeClass, int32_t& created, int32_t& inUse)
{
    created = s_Pools[sizeClass].created.load(std::memory_order_relaxed);
    inUse = s_Pools[sizeClass].inUse.load(std::memory_order_relaxed);
}

bool PhaseScheduler::IsRefillRequested()
{
    return s_RefillRequested.load(std::memory_order_relaxed);
}

NodeHandleRecord* PhaseScheduler::AcquireHandleRecord()
{
    // The start-up records come with the scheduler.
    GetPhaseScheduler();
    if (void* record = s_FreeHandleRecords.Pop())
        return static_cast<NodeHandleRecord*>(record);
    return CreateHandleRecord(kExtraHandleVersion);
}

void PhaseScheduler::RetireHandleRecord(NodeHandleRecord* record)
{
    record->node.store(nullptr, std::memory_order_relaxed);
    // A weak handle keeps the record together with a version, so raising the version outdates
    // existing handles. It happens before the push, so that the next owner takes over the new
    // number.
    record->version.fetch_add(1, std::memory_order_acq_rel);
    s_FreeHandleRecords.Push(record);
}

// ---------------------------------------------------------------------------
// Script callbacks

int32_t PhaseScheduler::FindScriptClass(const ScriptClass* klass) const
{
    uint32_t low = 0;
    uint32_t high = m_ScriptClassIndex.size();
    // Class pointers come from unrelated objects, for which std::less guarantees a total order
    // that a plain < does not.
    std::less<const ScriptClass*> less;
    while (low < high)
    {
        uint32_t middle = (low + high) / 2;
        if (less(m_ScriptClassIndex[middle].klass, klass))
            low = middle + 1;
        else
            high = middle;
    }
    // The first position whose class is not below the wanted one, or the size if there is none. It
    // doubles as the insertion point, so callers must check that the entry really matches.
    return int32_t(low);
}

int16_t PhaseScheduler::GetScriptCallbacks(ScriptClass* klass)
{
    if (!klass)
        return -1;
    int32_t at = FindScriptClass(klass);
    if (uint32_t(at) < m_ScriptClassIndex.size() && m_ScriptClassIndex[uint32_t(at)].klass == klass)
        return m_ScriptClassIndex[uint32_t(at)].value;

    ScriptCallbackSet set;
    bool any = false;
    for (int32_t i = 0; i < kScriptCallbackCount; ++i)
    {
        set.methods[i] = m_MethodLookup(kScriptCallbackNames[i], klass, nullptr);
        any = any || !set.methods[i].IsNull();
    }
    // Classes without any callback are cached as -1 too, which spares them the method lookups next
    // time. Others get a position counted from 1.
    int16_t value = -1;
    if (any)
    {
        m_ScriptCallbacks.PushBack(set);
        value = int16_t(m_ScriptCallbacks.size());
    }
    // Insert keeping the index sorted.
    m_ScriptClassIndex.PushBack(ScriptClassEntry{klass, value});
    // Shifts the tail up by one, with the pushed entry only making room. Inserting B at position 1
    // of [A, C] goes from [A, C, B] through [A, C, C] to [A, B, C].
    for (uint32_t i = m_ScriptClassIndex.size() - 1; i > uint32_t(at); --i)
        m_ScriptClassIndex[i] = m_ScriptClassIndex[i - 1];
    m_ScriptClassIndex[uint32_t(at)] = ScriptClassEntry{klass, value};
    return value;
}

const ScriptCallbackSet* PhaseScheduler::GetScriptCallbackSet(int16_t value) const
{
    if (value <= 0 || uint32_t(value) > m_ScriptCallbacks.size())
        return nullptr;
    // Value 1 is the first set, while 0 and -1 mean none. The pointer lasts only until the table
    // grows or is cleared, so keep the value and not the pointer.
    return &m_ScriptCallbacks[uint32_t(value) - 1];
}

// ---------------------------------------------------------------------------
// Frame work

float PhaseScheduler::GetFrameDelta()
{
    return s_FrameDelta.load(std::memory_order_relaxed);
}

void PhaseScheduler::RunJobs(GraphJobFence& fence, GraphJobFunction function, void* data, uint32_t count)
{
    s_JobServices.schedule(fence, function, data, count);
}

void PhaseScheduler::AdvanceGraphs(DynamicArray<NodeGraph*>& graphs)
{
    if (graphs.empty())
        return;
    // Graphs started by the jobs wait on the request stack.
    m_InPhase = true;
    GraphJobFence fence;
    RunJobs(fence, AdvanceGraphJob, graphs.data(), graphs.size());
    // The flag may only drop after the wait, since until then jobs still read the array behind
    // graphs.data().
    s_JobServices.wait(fence);
    m_InPhase = false;
}

void PhaseScheduler::AdvanceFrameGraphs(float delta, double realElapsed)
{
    if (s_RefillRequested.load(std::memory_order_relaxed))
    {
        for (int32_t c = 0; c < kNodeArraySizeClasses; ++c)
        {
            NodeArrayPool& pool = s_Pools[c];
            int32_t created = pool.created.load(std::memory_order_relaxed);
            // Skips classes that were never used and those that still have a free block.
            if (created == 0 || !pool.free.IsEmpty())
                continue;
            // Taken from the count before the loop, as CreateBlock raises it with each new block.
            // Rounding down can leave a small pool with no extra blocks.
            auto extra = int32_t(std::floor(float(created) * kNodeArrayRefillFactor));
            for (int32_t i = 0; i < extra; ++i)
                pool.free.Push(CreateBlock(c));
        }
        s_RefillRequested.store(false, std::memory_order_relaxed);
    }
    // Both values have to be stored before the jobs start, because AdvanceGraphJob reads them from
    // there.
    s_FrameDelta.store(delta, std::memory_order_relaxed);
    s_RealElapsed.store(realElapsed, std::memory_order_relaxed);
    AdvanceGraphs(m_FrameGraphs);
}

void PhaseScheduler::AdvanceFixedGraphs(float fixedDelta)
{
    // Shares its variable with the frame update, so GetFrameDelta reports the delta of whichever
    // advance ran last.
    s_FrameDelta.store(fixedDelta, std::memory_order_relaxed);
    AdvanceGraphs(m_FixedGraphs);
}

void PhaseScheduler::RunPhase(int32_t phase)
{
    if (phase < 0 || phase >= kGraphPhaseCount)
        return;
    // Additions come first because they read graphs that a removal in the same batch may delete.
    // Node destructions come last, after the graphs that reach those nodes have left the lists.
    ApplyPendingAdditions();
    ApplyPendingRemovals();
    ApplyPendingDestructions();
    m_InPhase = true;
    GraphJobFence fence;
    DynamicArray<OutputEntry>& jobs = m_JobOutputs[phase];
    if (!jobs.empty())
        RunJobs(fence, EvaluateEntryJob, jobs.data(), jobs.size());
    // These graphs were not marked parallel-safe, so they are evaluated on the calling thread,
    // possibly while the jobs are still running.
    for (OutputEntry& entry : m_MainOutputs[phase])
        EvaluateEntry(entry);
    // Flush functions walk the evaluated nodes, so every job of this phase has to be finished
    // first.
    s_JobServices.wait(fence);
    for (OutputKind& kind : m_OutputKinds[phase])
        kind.function(*kind.records);
    m_InPhase = false;
}
