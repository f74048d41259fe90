#pragma once

#include "object/graph/NodeGraph.h"
#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

constexpr int32_t kGraphPhaseCount = 7;
constexpr int32_t kNodeArraySizeClasses = 5;
constexpr uint32_t kInitialHandleRecords = 128;
constexpr uint32_t kInitialHandleVersion = 11;
constexpr uint32_t kExtraHandleVersion = 10;
constexpr int32_t kScriptCallbackCount = 5;
// Slots of kScriptCallbackNames.
constexpr int32_t kScriptCallbackPrepareFrame = 0;
constexpr int32_t kScriptCallbackProcessFrame = 1;
constexpr int32_t kScriptCallbackOnSetTime = 2;
constexpr int32_t kScriptCallbackOnSetPlayState = 3;
constexpr int32_t kScriptCallbackOnDestroy = 4;
// Event list that announces changed script classes.
constexpr int kScriptClassesChangedEventList = 31;
// Blocks a dry size class gets at the next refill, per block it created.
constexpr float kNodeArrayRefillFactor = 1.0f;

// The fan-out the scheduler uses for its jobs: schedule runs function(data, i)
// for i < count, wait returns once all of them ran. Installed by the shell
// over its job queue; by default the jobs run on the calling thread.
struct GraphJobFence
{
    void* group = nullptr;
    uint32_t sequence = 0;
};
using GraphJobFunction = void (*)(void* data, uint32_t index);
struct GraphJobServices
{
    void (*schedule)(GraphJobFence& fence, GraphJobFunction function, void* data, uint32_t count);
    void (*wait)(GraphJobFence& fence);
};

using ScriptMethodLookup = ScriptMethodRef (*)(const char* name, ScriptClass* klass, ScriptClass* outermost);

// The fixed names of the optional script callbacks of script-driven nodes.
extern const char* const kScriptCallbackNames[kScriptCallbackCount];

struct ScriptCallbackSet
{
    ScriptMethodRef methods[kScriptCallbackCount];
};

// Owns every started graph between frames: advances graph time once per frame
// or per fixed step and evaluates outputs in seven phases. Requests made while
// a phase runs go through lock-free stacks and apply at the next phase start.
class PhaseScheduler
{
public:
    struct OutputEntry
    {
        NodeGraph* graph;
        GraphOutput* output;
        int32_t extra;
        GraphNode* source;
        uint64_t stamp;
    };

    struct OutputKind
    {
        GraphFlushFunction function;
        DynamicArray<GraphOutputRecord>* records;
    };

    struct ScriptClassEntry
    {
        ScriptClass* klass;
        int16_t value;
    };

    PhaseScheduler();
    ~PhaseScheduler();
    PhaseScheduler(const PhaseScheduler&) = delete;
    PhaseScheduler& operator=(const PhaseScheduler&) = delete;

    // Kept for the scheduler made later, too.
    static void SetJobServices(const GraphJobServices& services);
    // Tests and a loaded runtime may replace the method look-up.
    void SetScriptMethodLookup(ScriptMethodLookup lookup) { m_MethodLookup = lookup; }

    void RegisterGraph(NodeGraph* graph);
    void RequestRemoval(NodeGraph* graph, bool deleteGraph = false);
    // Outside a phase at once, during one as a request.
    void UnregisterGraphNow(NodeGraph* graph);
    // Every output that names the component goes, from every graph; graphs left
    // without outputs are unregistered.
    void RemoveComponent(GraphOutput* component);
    void QueueNodeDestruction(GraphNode* node);

    static NodeArrayBlock* AcquireNodeArrays(int32_t sizeClass);
    static void ReleaseNodeArrays(NodeArrayBlock* block);
    // The block that now holds the arrays (the same one for the last class).
    static NodeArrayBlock* GrowNodeArrays(NodeArrayBlock* block);
    static NodeHandleRecord* AcquireHandleRecord();
    // The node is gone: the version moves on and the record is free again.
    static void RetireHandleRecord(NodeHandleRecord* record);
    static void GetPoolCounts(int32_t sizeClass, int32_t& created, int32_t& inUse);
    static bool IsRefillRequested();

    // 1-based position of the class's callback set, or -1 when it has none.
    int16_t GetScriptCallbacks(ScriptClass* klass);
    const ScriptCallbackSet* GetScriptCallbackSet(int16_t value) const;
    uint32_t GetScriptClassIndexSize() const { return m_ScriptClassIndex.size(); }

    // Frame start: refills dry pools, then advances every frame graph by the
    // delta its update mode selects.
    void AdvanceFrameGraphs(float delta, double realElapsed);
    // Each fixed step: every fixed graph by the fixed delta.
    void AdvanceFixedGraphs(float fixedDelta);
    void RunPhase(int32_t phase);
    // Pending removals and node destructions; empties the script class cache.
    void OnScriptClassesChanged();

    bool IsInPhase() const { return m_InPhase; }
    const DynamicArray<NodeGraph*>& GetFrameGraphs() const { return m_FrameGraphs; }
    const DynamicArray<NodeGraph*>& GetFixedGraphs() const { return m_FixedGraphs; }
    const DynamicArray<OutputEntry>& GetJobOutputs(int32_t phase) const { return m_JobOutputs[phase]; }
    const DynamicArray<OutputEntry>& GetMainOutputs(int32_t phase) const { return m_MainOutputs[phase]; }
    const DynamicArray<OutputKind>& GetOutputKinds(int32_t phase) const { return m_OutputKinds[phase]; }
    const DynamicArray<int32_t>& GetOutputIds() const { return m_OutputIds; }

    // The frame's delta, copied before the jobs run; graphs copy it as they advance.
    static float GetFrameDelta();

private:
    void ApplyPendingAdditions();
    void ApplyPendingRemovals();
    void ApplyPendingDestructions();
    void AddGraph(NodeGraph* graph);
    void RemoveGraph(NodeGraph* graph);
    void RemoveGraphEntries(NodeGraph* graph, const GraphOutput* onlyOutput);
    void AdvanceGraphs(DynamicArray<NodeGraph*>& graphs);
    bool IsRegistered(const NodeGraph* graph) const;
    void RunJobs(GraphJobFence& fence, GraphJobFunction function, void* data, uint32_t count);
    int32_t FindScriptClass(const ScriptClass* klass) const;
    void ClearScriptCallbacks();

    DynamicArray<OutputEntry> m_JobOutputs[kGraphPhaseCount] = {
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory)};
    DynamicArray<OutputEntry> m_MainOutputs[kGraphPhaseCount] = {
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory), DynamicArray<OutputEntry>(kGraphArrayCategory),
        DynamicArray<OutputEntry>(kGraphArrayCategory)};
    DynamicArray<OutputKind> m_OutputKinds[kGraphPhaseCount] = {
        DynamicArray<OutputKind>(kGraphArrayCategory), DynamicArray<OutputKind>(kGraphArrayCategory),
        DynamicArray<OutputKind>(kGraphArrayCategory), DynamicArray<OutputKind>(kGraphArrayCategory),
        DynamicArray<OutputKind>(kGraphArrayCategory), DynamicArray<OutputKind>(kGraphArrayCategory),
        DynamicArray<OutputKind>(kGraphArrayCategory)};
    DynamicArray<NodeGraph*> m_FrameGraphs{kGraphArrayCategory};
    DynamicArray<NodeGraph*> m_FixedGraphs{kGraphArrayCategory};
    // Sorted by class: the ordered class-to-callbacks map.
    DynamicArray<ScriptClassEntry> m_ScriptClassIndex{kGraphArrayCategory};
    DynamicArray<ScriptCallbackSet> m_ScriptCallbacks{kGraphArrayCategory};
    bool m_InPhase = false;
    DynamicArray<int32_t> m_OutputIds{kGraphArrayCategory};
    ScriptMethodLookup m_MethodLookup;
};

// The process-wide scheduler, made on first use.
PhaseScheduler& GetPhaseScheduler();
// The scheduler when it exists, without making it.
PhaseScheduler* FindPhaseScheduler();
