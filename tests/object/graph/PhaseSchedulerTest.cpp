/*
 * Drives the process-wide scheduler through registration, phases, removal, destruction, script
 * callback lookup and array pooling. The job services are replaced by functions that run jobs at
 * once on the calling thread and write to s_Trace, so the order of a phase can be compared as
 * text. Tests build most graphs through StartGraph, which files graph and node with the fixture
 * for clean-up. The outputs are locals of the test body, so their destructors take them out of the
 * scheduler before TearDown runs.
 */
#include "GraphTestSupport.h"

#include "core/containers/EventCallbackLists.h"
#include "object/graph/PhaseScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the order of job fan-out, waits and flushes.
std::vector<std::string> s_Trace;

// Jobs finish before this returns, on the calling thread. The fence gets the address of s_Trace
// merely as a non-null mark that something was scheduled.
void TraceSchedule(GraphJobFence& fence, GraphJobFunction function, void* data, uint32_t count)
{
    s_Trace.push_back("schedule " + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i)
        function(data, i);
    fence.group = &s_Trace;
}

void TraceWait(GraphJobFence& fence)
{
    if (fence.group)
        s_Trace.push_back("wait");
}

void TraceFlush(DynamicArray<GraphOutputRecord>& records)
{
    s_Trace.push_back("flush " + std::to_string(records.size()));
}

class PhaseSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Trace.clear();
        PhaseScheduler::SetJobServices(GraphJobServices{TraceSchedule, TraceWait});
    }
    void TearDown() override
    {
        for (NodeGraph* graph : m_Graphs)
            graph->Destroy(true);
        for (GraphNode* node : m_Nodes)
            GetPhaseScheduler().QueueNodeDestruction(node);
        DrainScheduler();
        // The scheduler outlives the test, so a lookup installed by one must not reach the next.
        GetPhaseScheduler().SetScriptMethodLookup(ScriptClass::FindMethod);
    }

    // A started graph of one output driven by a fresh node.
    NodeGraph* StartGraph(RecordingOutput& output, int32_t phase, bool parallelSafe = true, int32_t mode = 0)
    {
        auto* node = CreateGraphNode<CountingNode>(parallelSafe);
        m_Nodes.push_back(node);
        NodeGraph* graph = CreateNodeGraph();
        m_Graphs.push_back(graph);
        // Phase and mode go in before Start, because the phase cannot change afterwards. AddOutput
        // evaluates the node once, so evaluation counts in the tests start at 1.
        graph->SetPhase(phase);
        graph->SetUpdateMode(mode);
        graph->AddOutput(node, &output, -1, nullptr);
        graph->Start();
        return graph;
    }

    std::vector<NodeGraph*> m_Graphs;
    std::vector<GraphNode*> m_Nodes;
};

TEST_F(PhaseSchedulerTest, RegistrationSortsGraphsByClockAndEvaluationPlace)
{
    RecordingOutput a(-2), b(-4), c(-6);
    // Phase 0 belongs to the fixed clock and phase 3 to the frame clock. A source that is not
    // parallel-safe puts its output on the main-thread list.
    NodeGraph* fixed = StartGraph(a, 0);
    NodeGraph* frame = StartGraph(b, 3, false);
    NodeGraph* manual = StartGraph(c, 3, true, NodeGraph::kUpdateModeManual);
    PhaseScheduler& s = GetPhaseScheduler();
    ASSERT_EQ(s.GetFixedGraphs().size(), 1u);
    EXPECT_EQ(s.GetFixedGraphs()[0], fixed);
    ASSERT_EQ(s.GetFrameGraphs().size(), 1u);
    EXPECT_EQ(s.GetFrameGraphs()[0], frame);
    EXPECT_EQ(s.GetJobOutputs(0).size(), 1u);
    EXPECT_EQ(s.GetMainOutputs(3).size(), 1u);
    EXPECT_EQ(s.GetJobOutputs(3).size(), 0u);
    EXPECT_EQ(s.GetOutputIds().size(), 2u);
    EXPECT_TRUE(manual->IsStarted());

    // The phase is fixed once started.
    frame->SetPhase(5);
    EXPECT_EQ(frame->GetPhase(), 3);
    // Manual mode leaves at once.
    frame->SetUpdateMode(NodeGraph::kUpdateModeManual);
    EXPECT_EQ(s.GetFrameGraphs().size(), 0u);
    EXPECT_EQ(s.GetMainOutputs(3).size(), 0u);
    EXPECT_EQ(s.GetOutputIds().size(), 1u);
}

TEST_F(PhaseSchedulerTest, JobsThenMainThreadThenWaitThenFlush)
{
    RecordingOutput jobOutput(-2), mainOutput(-4);
    // Two flush kinds for phase 2: TraceFlush writes to the trace, while FlushGraphOutputRecords
    // leads to ProcessFrame on the source node.
    jobOutput.bindings = {{TraceFlush, 2}, {FlushGraphOutputRecords, 2}};
    StartGraph(jobOutput, 2, true);
    NodeGraph* mainGraph = StartGraph(mainOutput, 2, false);
    PhaseScheduler& s = GetPhaseScheduler();
    ASSERT_EQ(s.GetOutputKinds(2).size(), 2u);

    s.RunPhase(2);
    // The main-thread output and the default flush write nothing here, so three entries remain.
    // The order that matters is that the flush comes after the jobs have been waited for.
    std::vector<std::string> expected = {"schedule 1", "wait", "flush 1"};
    EXPECT_EQ(s_Trace, expected);
    // Stamps were taken when the outputs were added: nothing changed since.
    EXPECT_EQ(jobOutput.updates.load(), 0);
    EXPECT_EQ(mainOutput.updates.load(), 0);
    auto* source = static_cast<CountingNode*>(mainGraph->GetOutputNode(0));
    EXPECT_EQ(source->evaluations.load(), 2);
    // The default kind walks the job graph's source once per flush.
    auto* jobSource = static_cast<CountingNode*>(m_Nodes[0]);
    EXPECT_EQ(jobSource->processed.load(), 1);
    EXPECT_EQ(jobSource->lastExtra, 0);

    // A new input changes the stamp: the output updates once, then not again.
    auto* input = CreateGraphNode<CountingNode>();
    source->ConnectInputNode(input, -1);
    // The graph notices the new input when a phase evaluates it, not at the moment of connecting.
    EXPECT_FALSE(mainGraph->HasChanged());
    s.RunPhase(2);
    EXPECT_EQ(mainOutput.updates.load(), 1);
    EXPECT_EQ(mainOutput.lastGraph, mainGraph);
    EXPECT_TRUE(mainGraph->HasChanged());
    s.RunPhase(2);
    EXPECT_EQ(mainOutput.updates.load(), 1);
    // Other phases leave these outputs alone.
    s.RunPhase(4);
    // One evaluation from AddOutput plus three runs of phase 2 make 4; phase 4 adds none.
    EXPECT_EQ(source->evaluations.load(), 4);
}

// onUpdate is a plain function pointer and cannot capture, so the graph to start is handed over
// here.
NodeGraph* s_LateGraph = nullptr;
void StartLateGraph(RecordingOutput*)
{
    if (s_LateGraph && !s_LateGraph->IsStarted())
        s_LateGraph->Start();
}

TEST_F(PhaseSchedulerTest, GraphStartedDuringAPhaseJoinsAtTheNextPhaseStart)
{
    RecordingOutput trigger(-2), late(-4);
    NodeGraph* triggerGraph = StartGraph(trigger, 2, false);
    trigger.onUpdate = StartLateGraph;
    auto* lateNode = CreateGraphNode<CountingNode>();
    m_Nodes.push_back(lateNode);
    s_LateGraph = CreateNodeGraph();
    m_Graphs.push_back(s_LateGraph);
    s_LateGraph->AddOutput(lateNode, &late, -1, nullptr);

    // Change the trigger's structure so that its update runs inside the phase.
    static_cast<CountingNode*>(triggerGraph->GetOutputNode(0))
        ->ConnectInputNode(CreateGraphNode<CountingNode>(), -1);
    PhaseScheduler& s = GetPhaseScheduler();
    // The changed stamp leads to onUpdate, which starts the late graph while the scheduler is
    // inside the phase. The graph counts as started, yet the lists stay as they were.
    s.RunPhase(2);
    EXPECT_TRUE(s_LateGraph->IsStarted());
    EXPECT_EQ(s.GetFrameGraphs().size(), 1u);
    EXPECT_EQ(s.GetJobOutputs(2).size(), 0u);
    // Joining happens at the start of phase 5 although the late graph belongs to phase 2.
    s.RunPhase(5);
    EXPECT_EQ(s.GetFrameGraphs().size(), 2u);
    EXPECT_EQ(s.GetJobOutputs(2).size(), 1u);
    s_LateGraph = nullptr;
}

TEST_F(PhaseSchedulerTest, UpdateModesChooseTheAdvance)
{
    RecordingOutput o0(-2), o2(-4), o3(-6), of(-8);
    NodeGraph* scaled = StartGraph(o0, 2, true, 0);
    NodeGraph* real = StartGraph(o2, 2, true, NodeGraph::kUpdateModeRealTime);
    NodeGraph* manual = StartGraph(o3, 2, true, NodeGraph::kUpdateModeManual);
    NodeGraph* fixed = StartGraph(of, 0, true, 0);
    PhaseScheduler& s = GetPhaseScheduler();

    // Time scale 0: no scaled delta, yet real time passed.
    s.AdvanceFrameGraphs(0.0f, 0.25);
    EXPECT_DOUBLE_EQ(scaled->GetTime(), 0.0);
    EXPECT_EQ(scaled->GetEvaluationCount(), 1);
    EXPECT_DOUBLE_EQ(real->GetTime(), 0.25);
    EXPECT_EQ(manual->GetEvaluationCount(), 0);
    EXPECT_EQ(fixed->GetEvaluationCount(), 0);

    s.AdvanceFrameGraphs(0.5f, 0.25);
    EXPECT_DOUBLE_EQ(scaled->GetTime(), 0.5);
    EXPECT_FLOAT_EQ(scaled->GetFrameDelta(), 0.5f);
    s.AdvanceFixedGraphs(0.02f);
    // The float 0.02f widened to double is not 0.02, so the expected value must be spelled as a
    // float too.
    EXPECT_DOUBLE_EQ(fixed->GetTime(), 0.02f);
    EXPECT_FLOAT_EQ(fixed->GetFrameDelta(), 0.02f);
    EXPECT_EQ(manual->GetEvaluationCount(), 0);
}

TEST_F(PhaseSchedulerTest, RemovingAComponentDropsItFromEveryGraph)
{
    // Two outputs on one frame graph, and a fixed graph with one: before the
    // mend both kept entries that pointed at the destroyed component.
    RecordingOutput a(-2), b(-4), c(-6);
    a.bindings = {{TraceFlush, 3}};
    NodeGraph* pair = StartGraph(b, 3);
    pair->Destroy();
    pair = CreateNodeGraph();
    m_Graphs.push_back(pair);
    auto* n1 = CreateGraphNode<CountingNode>();
    auto* n2 = CreateGraphNode<CountingNode>();
    m_Nodes.push_back(n1);
    m_Nodes.push_back(n2);
    pair->SetPhase(3);
    pair->AddOutput(n1, &a, -1, nullptr);
    pair->AddOutput(n2, &b, -1, nullptr);
    pair->Start();
    NodeGraph* fixed = StartGraph(a, 0);
    StartGraph(c, 3);
    PhaseScheduler& s = GetPhaseScheduler();
    s.RunPhase(3);
    ASSERT_EQ(s.GetJobOutputs(3).size(), 3u);

    // a sits in two graphs. pair keeps b and stays registered; fixed loses its last output and
    // leaves the list, so pair and the graph of c remain as frame graphs.
    s.RemoveComponent(&a);
    for (int32_t p = 0; p < kGraphPhaseCount; ++p)
    {
        for (const auto& e : s.GetJobOutputs(p))
            EXPECT_NE(e.output, &a);
        for (const auto& kind : s.GetOutputKinds(p))
            EXPECT_EQ(kind.records->size(), 0u);
    }
    EXPECT_EQ(pair->GetOutputCount(), 1u);
    EXPECT_EQ(fixed->GetOutputCount(), 0u);
    EXPECT_EQ(s.GetFixedGraphs().size(), 0u);
    EXPECT_EQ(s.GetFrameGraphs().size(), 2u);
    for (int32_t id : s.GetOutputIds())
        EXPECT_NE(id, -2);

    // Now pair is empty too and leaves, so c remains as the one job output of phase 3.
    s.RemoveComponent(&b);
    EXPECT_EQ(s.GetFrameGraphs().size(), 1u);
    s.RunPhase(3);
    EXPECT_EQ(s.GetJobOutputs(3).size(), 1u);
}

TEST_F(PhaseSchedulerTest, DestroyingANodeStopsItsGraphAndFreesItsInputs)
{
    RecordingOutput output(-2);
    NodeGraph* graph = StartGraph(output, 2);
    GraphNode* source = graph->GetOutputNode(0);
    auto* input = CreateGraphNode<CountingNode>();
    source->ConnectInputNode(input, -1);
    input->SetOutputNode(source, 0);
    WeakHandle inputHandle = MakeWeakHandle(input);
    PhaseScheduler& s = GetPhaseScheduler();

    // The test queues the source itself, so TearDown must not queue that pointer again after the
    // phase has destroyed it.
    m_Nodes.clear();
    s.QueueNodeDestruction(source);
    EXPECT_TRUE(source->IsQueuedForDestruction());
    // Queueing unlinks the inputs at once, while the nodes live on until the next phase runs.
    EXPECT_EQ(source->GetInput(0).node, nullptr);
    EXPECT_TRUE(WeakHandle::IsValid(inputHandle));
    s.RunPhase(2);
    EXPECT_FALSE(WeakHandle::IsValid(inputHandle));
    EXPECT_EQ(s.GetFrameGraphs().size(), 0u);
    EXPECT_EQ(s.GetJobOutputs(2).size(), 0u);
}

int s_Lookups = 0;
ScriptMethodRef LookupOnlyProcessFrame(const char* name, ScriptClass*, ScriptClass*)
{
    ++s_Lookups;
    // Its address gives a non-null method reference to test against null; nothing here calls
    // through it.
    static int method;
    if (std::string(name) == "ProcessFrame")
        return ScriptMethodRef{reinterpret_cast<ScriptMethod*>(&method), false};
    return ScriptMethodRef{};
}

TEST_F(PhaseSchedulerTest, ScriptCallbackSetsAreLookedUpOncePerClass)
{
    PhaseScheduler& s = GetPhaseScheduler();
    s.SetScriptMethodLookup(LookupOnlyProcessFrame);
    auto* plain = reinterpret_cast<ScriptClass*>(uintptr_t(0x1000));
    auto* scripted = reinterpret_cast<ScriptClass*>(uintptr_t(0x800));
    // Without the callback named ProcessFrame nothing answers.
    s_Lookups = 0;
    s.SetScriptMethodLookup([](const char*, ScriptClass*, ScriptClass*) {
        ++s_Lookups;
        return ScriptMethodRef{};
    });
    EXPECT_EQ(s.GetScriptCallbacks(plain), -1);
    // A miss asks for all callback names; the result -1 is cached as well, so the second call adds
    // no lookups.
    EXPECT_EQ(s_Lookups, kScriptCallbackCount);
    EXPECT_EQ(s.GetScriptCallbacks(plain), -1);
    EXPECT_EQ(s_Lookups, kScriptCallbackCount);

    s.SetScriptMethodLookup(LookupOnlyProcessFrame);
    EXPECT_EQ(s.GetScriptCallbacks(scripted), 1);
    const ScriptCallbackSet* set = s.GetScriptCallbackSet(1);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->methods[0].IsNull());
    EXPECT_FALSE(set->methods[1].IsNull());
    // The class without callbacks has an entry too, and it outlived the change of lookup function.
    EXPECT_EQ(s.GetScriptClassIndexSize(), 2u);
    EXPECT_EQ(s.GetScriptCallbacks(scripted), 1);
    EXPECT_EQ(s.GetScriptCallbacks(nullptr), -1);

    // Changed script classes empty the cache and apply pending removals.
    RecordingOutput output(-2);
    NodeGraph* graph = StartGraph(output, 2);
    s.RequestRemoval(graph);
    // Invoking the event list reaches the scheduler, which carries out the removal requested above
    // without a phase having to run.
    GetEventCallbackLists().lists[kScriptClassesChangedEventList].Invoke();
    EXPECT_EQ(s.GetScriptClassIndexSize(), 0u);
    EXPECT_EQ(s.GetScriptCallbackSet(1), nullptr);
    EXPECT_EQ(s.GetFrameGraphs().size(), 0u);
}

TEST_F(PhaseSchedulerTest, NativeAndRuntimeLessScriptNodesHaveNoCallbacks)
{
    auto* native = CreateGraphNode<CountingNode>();
    m_Nodes.push_back(native);
    EXPECT_TRUE(native->CallbacksUnresolved());
    // No runtime: a script handle resolves to nothing.
    struct ScriptNode : GraphNode
    {
        ScriptNode() : GraphNode(nullptr, 7, 3) {}
    };
    auto* script = CreateGraphNode<ScriptNode>();
    m_Nodes.push_back(script);
    // With no script object behind it the handle reads 0 and no callback set exists, yet the user
    // value 3 from the constructor is kept.
    EXPECT_EQ(script->GetScriptObject(), nullptr);
    EXPECT_EQ(script->GetScriptHandle(), 0u);
    EXPECT_EQ(script->GetScriptCallbacks(), -1);
    EXPECT_EQ(script->GetUserValue(), 3);
}

TEST_F(PhaseSchedulerTest, DryPoolsAreRefilledAtFrameStart)
{
    int32_t created = 0, inUse = 0;
    PhaseScheduler::GetPoolCounts(2, created, inUse);
    // The pool is shared by the process, so counts are compared with these baselines and not with
    // fixed numbers.
    const int32_t createdBefore = created, inUseBefore = inUse;
    // Take blocks until the class has to make one.
    std::vector<NodeArrayBlock*> taken;
    do
    {
        taken.push_back(PhaseScheduler::AcquireNodeArrays(2));
        PhaseScheduler::GetPoolCounts(2, created, inUse);
    } while (created == createdBefore);
    EXPECT_EQ(taken.back()->inputs.capacity(), 16u);
    EXPECT_EQ(inUse, inUseBefore + int32_t(taken.size()));
    EXPECT_TRUE(PhaseScheduler::IsRefillRequested());

    GetPhaseScheduler().AdvanceFrameGraphs(0.0f, 0.0);
    EXPECT_FALSE(PhaseScheduler::IsRefillRequested());
    int32_t refilled = 0;
    PhaseScheduler::GetPoolCounts(2, refilled, inUse);
    // The refill doubles the class: created still holds the count from the loop, so 9 blocks made
    // would become 18.
    EXPECT_EQ(refilled, 2 * created);
    for (NodeArrayBlock* block : taken)
        PhaseScheduler::ReleaseNodeArrays(block);
    PhaseScheduler::GetPoolCounts(2, created, inUse);
    EXPECT_EQ(inUse, inUseBefore);
}

} // namespace
