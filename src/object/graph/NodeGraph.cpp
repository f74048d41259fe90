/*
 * Holds a graph's clock and its outputs, and pulls values through the nodes by walking down from
 * an output's source. AddOutput makes the first walk and stores its stamp; later Evaluate calls
 * return fresh stamps that the scheduler compares with the stored one. Start hands a non-manual
 * graph to the PhaseScheduler, so outputs have to be added before it for registration to pick them
 * up. Destroy reverses this through a queued removal. Two callbacks serve the same traversal: one
 * evaluates nodes, the other feeds them to an output during a flush.
 */
#include "object/graph/NodeGraph.h"

#include "object/graph/PhaseScheduler.h"
#include "core/log/LogMessage.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeApi.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstring>

#include <new>

namespace {

constexpr int kAddOutputLine = 318;

// The fourth parameter is the frame here but the output in ProcessVisited, so the argument order
// of each Visit call has to fit the callback set in its state.
void EvaluateVisited(void*, GraphNode* node, GraphNode* parent, void* frame, void*, int32_t)
{
    static const GraphFrameRecord kNoFrame;
    node->OnGraphFrame(frame ? *static_cast<const GraphFrameRecord*>(frame) : kNoFrame, parent);
}

void ProcessVisited(void*, GraphNode* node, GraphNode*, void* output, void* frame, int32_t extra)
{
    // Unlike EvaluateVisited this has no fallback for a null frame, so the caller has to pass one.
    node->ProcessFrame(*static_cast<const GraphFrameRecord*>(frame), static_cast<GraphOutput*>(output), extra);
}

// Every input counts here, weighted or not; the depth bound stops a graph
// that was wired into a cycle.
constexpr int kMaximumGraphDepth = 4096;

bool ContainsBelow(const GraphNode* root, const GraphNode* wanted, int depth)
{
    if (!IsRealNode(root) || depth > kMaximumGraphDepth)
        return false;
    // The root itself counts as being below itself, so an output's own source node is found too.
    if (root == wanted)
        return true;
    for (uint32_t i = 0; i < root->GetInputCount(); ++i)
    {
        if (ContainsBelow(root->GetInput(i).node, wanted, depth + 1))
            return true;
    }
    return false;
}

template <typename T> void EraseAt(DynamicArray<T>& array, uint32_t index)
{
    array.Erase(array.begin() + index, array.begin() + index + 1);
}

} // namespace

GraphTime AddGraphTime(const GraphTime& t, const GraphTime& d)
{
    if (t.rate == 0)
        return GraphTime{t.seconds + d.seconds, 0, 0};
    // With equal rates whole ticks are added exactly; otherwise d is converted through its
    // seconds, cut towards zero. At rate 30, 45 ticks plus a d of 0.5 seconds without a rate gives
    // 15 + 45 = 60 ticks, or 2.0 seconds.
    int64_t ticks = t.rate == d.rate ? t.ticks + d.ticks : int64_t(double(t.rate) * d.seconds) + t.ticks;
    // Signed, and keeping the fraction of a tick count that is not whole seconds.
    return GraphTime{double(ticks) / double(t.rate), ticks, t.rate};
}

void FlushGraphOutputRecords(DynamicArray<GraphOutputRecord>& records)
{
    for (const GraphOutputRecord& record : records)
    {
        // A new state for each record, so nothing is carried over from the walk of the record
        // before.
        GraphTraversal state;
        state.callback = ProcessVisited;
        const GraphFrameRecord frame = record.graph ? record.graph->GetFrameRecord() : GraphFrameRecord{};
        GraphTraversal::Visit(state, nullptr, record.source, nullptr, record.output,
                              const_cast<GraphFrameRecord*>(&frame), record.extra, kRootWeight);
    }
}

NodeGraph::NodeGraph() = default;

NodeGraph::~NodeGraph()
{
    m_OutputTargets.Free();
    m_OutputNodes.Free();
    m_OutputStamps.Free();
    m_OutputPorts.Free();
}

void NodeGraph::Start()
{
    // Keeps a second call from resolving the handle and registering again.
    if (m_Started)
        return;
    if (m_ScriptHandle != 0)
        m_ScriptObject = GetScriptHandleTarget(m_ScriptHandle);
    if (m_UpdateMode != kUpdateModeManual)
        GetPhaseScheduler().RegisterGraph(this);
    m_Started = true;
}

void NodeGraph::Destroy(bool deleteAfterRemoval)
{
    m_Destroyed = true;
    if (m_ScriptHandle != 0)
        FreeScriptHandle(m_ScriptHandle);
    m_ScriptHandle = 0;
    m_ScriptObject = nullptr;
    if (m_Started)
    {
        // A started graph may still be named in the scheduler's lists, so its memory has to
        // outlive this call; the queued request carries the delete flag along.
        m_Started = false;
        GetPhaseScheduler().RequestRemoval(this, deleteAfterRemoval);
    }
    else if (deleteAfterRemoval)
        DeleteNodeGraph(this);
}

void NodeGraph::SetTime(double seconds)
{
    m_Time.seconds = seconds;
    // Ticks follow the rate in force at this moment, and SetTimeRate does not recompute them. A
    // rate of 30 and 1.5 seconds give 45 ticks; a rate of 0 gives 0.
    m_Time.ticks = int64_t(seconds * double(uint32_t(m_Time.rate)));
}

GraphFrameRecord NodeGraph::GetFrameRecord() const
{
    return GraphFrameRecord{m_EvaluationCount, m_Time.seconds, m_PreviousTime.seconds};
}

void NodeGraph::Advance(double deltaSeconds)
{
    // The scheduler's delta is kept apart from deltaSeconds, because a real-time graph advances by
    // another amount than the frame delta.
    m_FrameDelta = PhaseScheduler::GetFrameDelta();
    ++m_EvaluationCount;
    m_PreviousTime = m_Time;
    m_Time = AddGraphTime(m_Time, GraphTime{deltaSeconds, 0, 0});
}

void NodeGraph::SetUpdateMode(int32_t mode)
{
    // Removal is requested only when a started graph enters manual mode; the other mode changes
    // just store the value.
    if (mode == kUpdateModeManual && m_UpdateMode != kUpdateModeManual && m_Started)
        GetPhaseScheduler().UnregisterGraphNow(this);
    m_UpdateMode = mode;
}

void NodeGraph::SetPhase(int32_t phase)
{
    // AddGraph files the outputs under the phase it reads at registration, so the phase has to
    // stay fixed after the start.
    if (!m_Started && phase >= 0 && phase < kGraphPhaseCount)
        m_Phase = phase;
}

bool NodeGraph::AddOutput(GraphNode* source, GraphOutput* target, int32_t port, ScriptObject* scriptObject)
{
    if (!source || !target)
    {
        LogMessage("A graph output needs a source node and a target", 0, "", kAddOutputLine, 1);
        return false;
    }
    Connect(source, GraphOutputSlot(), -1, -1);
    m_OutputNodes.PushBack(source);
    m_OutputTargets.PushBack(target);
    // The four output arrays are parallel: index i means the same output in each. A negative port
    // on a source with 3 output ports becomes 2.
    m_OutputPorts.PushBack(port < 0 ? int32_t(source->GetOutputCount()) - 1 : port);
    m_EvaluationCount = 0;
    if (scriptObject)
    {
        const ScriptHandle handle = NewStrongScriptHandle(scriptObject);
        m_ScriptHandle = handle == kNullScriptHandle ? 0 : handle;
    }
    m_Traversal.callback = EvaluateVisited;
    GraphFrameRecord frame = GetFrameRecord();
    GraphTraversal::Visit(m_Traversal, nullptr, source, nullptr, &frame, nullptr, 0, kRootWeight);
    // AddGraph reads this flag to choose between the job list and the main list for all outputs of
    // the graph.
    m_ParallelSafe = m_Traversal.parallelSafe;
    m_OutputStamps.PushBack(m_Traversal.stamp);
    return true;
}

void NodeGraph::CopyOutputs(DynamicArray<GraphOutput*>& targets, DynamicArray<GraphNode*>& nodes,
                            DynamicArray<int32_t>& ports) const
{
    targets.Assign(m_OutputTargets);
    nodes.Assign(m_OutputNodes);
    ports.Assign(m_OutputPorts);
}

uint32_t NodeGraph::RemoveOutputsOf(const GraphOutput* target)
{
    uint32_t removed = 0;
    // Walking backwards keeps the indices still to be visited valid after an erase. Only the
    // graph's own arrays change; entries the scheduler already holds are removed separately.
    for (uint32_t i = m_OutputTargets.size(); i-- > 0;)
    {
        if (m_OutputTargets[i] != target)
            continue;
        EraseAt(m_OutputTargets, i);
        EraseAt(m_OutputNodes, i);
        EraseAt(m_OutputStamps, i);
        EraseAt(m_OutputPorts, i);
        ++removed;
    }
    return removed;
}

uint64_t NodeGraph::Evaluate(GraphNode* node)
{
    GraphTraversal state;
    state.callback = EvaluateVisited;
    GraphFrameRecord frame = GetFrameRecord();
    GraphTraversal::Visit(state, nullptr, node, nullptr, &frame, nullptr, 0, kRootWeight);
    return state.stamp;
}

bool NodeGraph::Contains(const GraphNode* node) const
{
    for (GraphNode* source : m_OutputNodes)
    {
        if (ContainsBelow(source, node, 0))
            return true;
    }
    return false;
}

NodeGraph* CreateNodeGraph()
{
    void* memory = AllocateTagged(sizeof(NodeGraph), kGraphRecordCategory, 16, __FILE__, __LINE__);
    return new (memory) NodeGraph();
}

void DeleteNodeGraph(NodeGraph* graph)
{
    if (!graph)
        return;
    // The object was built by placement new in tagged memory, so the destructor call and the free
    // are separate, with the same category as in CreateNodeGraph.
    graph->~NodeGraph();
    FreeTagged(graph, kGraphRecordCategory);
}

ScriptObject* NodeGraph::WrapNode(ScriptObject* object, const WeakHandle& handle)
{
    if (!object)
        return nullptr;
    // The handle goes into the class's handle field (declared by it or a base);
    // the managed handle value is the same two words: the record, then its generation.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    for (ScriptClass* klass = GetScriptObjectClass(object); klass; klass = api.GetParentClass(klass))
    {
        if (ScriptField* field = api.FindField(klass, kNodeHandleFieldName))
        {
            char* at = reinterpret_cast<char*>(object) + api.GetFieldOffset(field);
            std::memcpy(at, &handle.record, sizeof(handle.record));
            std::memcpy(at + sizeof(handle.record), &handle.version, sizeof(handle.version));
            // The search climbs from the object's own class and stops at the first match, so the
            // most derived declaration wins. Without a match the object is returned unchanged.
            break;
        }
    }
    return object;
}

void NodeGraph::DestroyNode(GraphNode* node)
{
    GetPhaseScheduler().QueueNodeDestruction(node);
}
