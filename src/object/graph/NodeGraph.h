#pragma once

#include "object/graph/GraphNode.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class NodeGraph;
class ScriptObject;

// The managed field of node objects that holds the node's handle.
constexpr const char* kNodeHandleFieldName = "m_Handle";

// Seconds, and with a rate also whole ticks of 1 / rate seconds.
struct GraphTime
{
    double seconds = 0.0;
    int64_t ticks = 0;
    int32_t rate = 0;
};

// t advanced by d. Ticks are signed: a time rewound below zero stays negative.
GraphTime AddGraphTime(const GraphTime& t, const GraphTime& d);

// What an output record hands to the flush functions of its kind.
struct GraphOutputRecord
{
    NodeGraph* graph;
    GraphOutput* output;
    int32_t extra;
    GraphNode* source;
};

using GraphFlushFunction = void (*)(DynamicArray<GraphOutputRecord>& records);

struct GraphFlushBinding
{
    GraphFlushFunction function;
    int32_t phase;
};

// The consumer of what a graph evaluates at one output (a component).
class GraphOutput
{
public:
    static constexpr uint32_t kMaximumFlushBindings = 8;

    virtual ~GraphOutput() = default;
    // The id the scheduler keeps in its output id list.
    virtual int32_t GetOutputInstanceId() const = 0;
    // Runs when the output's stamp changed.
    virtual void UpdateGraphOutput(NodeGraph* graph, GraphNode* source, int32_t extra) = 0;
    // Up to kMaximumFlushBindings {flush function, phase} pairs; none by default.
    virtual uint32_t GetFlushBindings(GraphFlushBinding*) const { return 0; }
};

// The flush function of the default output kind: each record's source part is
// traversed and every visited node's ProcessFrame gets the record's output.
void FlushGraphOutputRecords(DynamicArray<GraphOutputRecord>& records);

// A time-driven graph of nodes whose outputs drive components.
class NodeGraph
{
public:
    static constexpr int32_t kUpdateModeRealTime = 2;
    static constexpr int32_t kUpdateModeManual = 3;
    static constexpr int32_t kDefaultPhase = 2;

    NodeGraph();
    ~NodeGraph();

    // The managed object with the node's handle stored in its first field;
    // null for a null object.
    static ScriptObject* WrapNode(ScriptObject* object, const WeakHandle& handle);
    // Queues the node's destruction with the scheduler that owns every node.
    static void DestroyNode(GraphNode* node);
    NodeGraph(const NodeGraph&) = delete;
    NodeGraph& operator=(const NodeGraph&) = delete;

    // Once: resolves the script object and registers unless the mode is manual.
    void Start();
    // With deleteAfterRemoval the graph is freed (record category) once the
    // scheduler has let go of it, or at once when it was never started.
    void Destroy(bool deleteAfterRemoval = false);

    void SetTime(double seconds);
    double GetTime() const { return m_Time.seconds; }
    void SetTimeRate(int32_t rate) { m_Time.rate = rate; }
    const GraphTime& GetGraphTime() const { return m_Time; }
    const GraphTime& GetPreviousTime() const { return m_PreviousTime; }
    void Advance(double deltaSeconds);
    float GetFrameDelta() const { return m_FrameDelta; }
    int32_t GetEvaluationCount() const { return m_EvaluationCount; }
    // What the per-frame walk hands every node: the evaluation count as the
    // frame number, the current and the previous time.
    GraphFrameRecord GetFrameRecord() const;

    // Mode 3 leaves the scheduler at once.
    void SetUpdateMode(int32_t mode);
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    // How the owner counts the clock's time (its own codes); a locked clock keeps its mode.
    void SetTimingMode(int32_t mode)
    {
        if (!m_TimingLocked)
            m_TimingMode = mode;
    }
    int32_t GetTimingMode() const { return m_TimingMode; }
    void SetTimingLocked(bool locked) { m_TimingLocked = locked; }
    // Ignored once started.
    void SetPhase(int32_t phase);
    int32_t GetPhase() const { return m_Phase; }

    // False (logged) for a null source or target. A negative port is the
    // source's last output port.
    bool AddOutput(GraphNode* source, GraphOutput* target, int32_t port, ScriptObject* scriptObject);
    void CopyOutputs(DynamicArray<GraphOutput*>& targets, DynamicArray<GraphNode*>& nodes,
                     DynamicArray<int32_t>& ports) const;
    // Drops every output that names the target; answers how many went.
    uint32_t RemoveOutputsOf(const GraphOutput* target);
    uint32_t GetOutputCount() const { return m_OutputNodes.size(); }
    GraphOutput* GetOutputTarget(uint32_t i) const { return m_OutputTargets[i]; }
    GraphNode* GetOutputNode(uint32_t i) const { return m_OutputNodes[i]; }
    int32_t GetOutputPort(uint32_t i) const { return m_OutputPorts[i]; }
    uint64_t GetOutputStamp(uint32_t i) const { return m_OutputStamps[i]; }

    // The stamp of the part below node, evaluating each visited node. Runs on
    // a state of its own, so jobs may evaluate two outputs of one graph at once.
    uint64_t Evaluate(GraphNode* node);
    // Whether the node lies in the part below any output.
    bool Contains(const GraphNode* node) const;

    bool IsParallelSafe() const { return m_ParallelSafe; }
    bool IsStarted() const { return m_Started; }
    bool IsDestroyed() const { return m_Destroyed; }
    bool HasChanged() const { return m_Changed; }
    void SetChanged(bool changed) { m_Changed = changed; }
    ScriptObject* GetScriptObject() const { return m_ScriptObject; }
    uint32_t GetScriptHandle() const { return m_ScriptHandle; }

private:
    int32_t m_UpdateMode = 0;
    DynamicArray<GraphOutput*> m_OutputTargets{kGraphArrayCategory};
    DynamicArray<GraphNode*> m_OutputNodes{kGraphArrayCategory};
    DynamicArray<uint64_t> m_OutputStamps{kGraphArrayCategory};
    DynamicArray<int32_t> m_OutputPorts{kGraphArrayCategory};
    int32_t m_EvaluationCount = 0;
    GraphTraversal m_Traversal;
    GraphTime m_Time;
    GraphTime m_PreviousTime;
    float m_FrameDelta = 0.0f;
    bool m_ParallelSafe = true;
    bool m_Changed = false;
    ScriptObject* m_ScriptObject = nullptr;
    int32_t m_Phase = kDefaultPhase;
    int32_t m_TimingMode = 0;
    bool m_TimingLocked = false;
    bool m_Started = false;
    bool m_Destroyed = false;
    uint32_t m_ScriptHandle = 0;
};

// A graph in the record category, and its free.
NodeGraph* CreateNodeGraph();
void DeleteNodeGraph(NodeGraph* graph);
