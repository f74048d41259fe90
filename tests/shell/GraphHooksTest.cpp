/*
 * Checks that the frame hooks drive the node graph's phases under the right conditions, and that
 * the graphs advance by the time manager's deltas. An output registers one counting flush function
 * for each phase; the tests start graphs with such outputs, call chosen hooks and compare the
 * counters. The phase scheduler, the hook table and the managers are shared by the process, so a
 * test takes its graphs and nodes down before its local outputs go out of scope.
 */
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "object/graph/PhaseScheduler.h"
#include "core/sync/ThreadIdentity.h"
#include "shell/CoreLoopHooks.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Binds a separate flush function to each phase, so the counters show which phases ran. The
// functions are plain pointers that get no output object, hence the static counters.
class PhaseOutput : public GraphOutput
{
public:
    int32_t GetOutputInstanceId() const override { return -20; }
    void UpdateGraphOutput(NodeGraph*, GraphNode*, int32_t) override {}
    uint32_t GetFlushBindings(GraphFlushBinding* out) const override
    {
        for (int32_t p = 0; p < kGraphPhaseCount; ++p)
            out[p] = GraphFlushBinding{s_Flushes[p], p};
        return kGraphPhaseCount;
    }
    // The scheduler must drop its reference before the output's memory goes away.
    ~PhaseOutput() override { GetPhaseScheduler().RemoveComponent(this); }

    static int s_Runs[kGraphPhaseCount];
    template <int P> static void Flush(DynamicArray<GraphOutputRecord>&) { ++s_Runs[P]; }
    static constexpr GraphFlushFunction s_Flushes[kGraphPhaseCount] = {Flush<0>, Flush<1>, Flush<2>, Flush<3>,
                                                                       Flush<4>, Flush<5>, Flush<6>};
};
int PhaseOutput::s_Runs[kGraphPhaseCount];

class ParallelNode : public GraphNode
{
public:
    ParallelNode() : GraphNode(0) {}
    void Evaluate() override { evaluations.fetch_add(1); }
    // Atomic because nodes may be evaluated on job threads.
    std::atomic<int> evaluations{0};
};

bool s_DeviceReady = false;
bool QueryDevice()
{
    return s_DeviceReady;
}

void RunHooks(std::initializer_list<int> hooks)
{
    for (int hook : hooks)
        GetFrameHook(hook)();
}

TEST(GraphHooks, PhasesRunInTheirHooksUnderTheirConditions)
{
    SetMainThreadId(CurrentThreadId());
    InstallCoreLoopHooks();
    PhaseOutput output;
    auto* node = CreateGraphNode<ParallelNode>();
    NodeGraph* graph = CreateNodeGraph();
    graph->AddOutput(node, &output, -1, nullptr);
    graph->Start();

    struct Case
    {
        bool worldRunning;
        uint8_t tickFlag;
        bool deviceReady;
        int expected[kGraphPhaseCount];
    };
    // With the world stopped, just phases 2, 5 and 6 run. Phase 6 does not depend on the world but
    // needs both a nonzero tick flag and a ready device, as the second and third rows show.
    const Case cases[] = {
        {false, 1, true, {0, 0, 1, 0, 0, 1, 1}},
        {true, 1, false, {1, 1, 1, 1, 1, 1, 0}},
        {true, 0, true, {1, 1, 1, 1, 1, 1, 0}},
        {true, 1, true, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        for (int& runs : PhaseOutput::s_Runs)
            runs = 0;
        SetWorldRunning(c.worldRunning);
        // The frame loop takes its copy of the run state as a frame starts.
        RunFrameHooks();
        // The whole frame above ran phases of its own, so the counters are cleared again before
        // the hooks under test.
        for (int& runs : PhaseOutput::s_Runs)
            runs = 0;
        GetFrameTickFlag() = c.tickFlag;
        s_DeviceReady = c.deviceReady;
        SetDeviceReadyQuery(QueryDevice);
        // Nine hooks serve seven phases. A phase that ran from two of them would count 2 and fail.
        RunHooks({31, 34, 37, 42, 52, 55, 57, 65, 79});
        for (int p = 0; p < kGraphPhaseCount; ++p)
            EXPECT_EQ(PhaseOutput::s_Runs[p], c.expected[p]) << "phase " << p << " world " << c.worldRunning;
    }
    SetDeviceReadyQuery(nullptr);
    GetFrameTickFlag() = 1;
    RunHooks({79});
    // The 1 is left over from the last case. With no device query installed, hook 79 must not run
    // phase 6 again.
    EXPECT_EQ(PhaseOutput::s_Runs[6], 1);
    graph->Destroy(true);
    GetPhaseScheduler().QueueNodeDestruction(node);
    GetPhaseScheduler().RunPhase(0);
    SetWorldRunning(false);
}

TEST(GraphHooks, FrameStartAdvancesByTheTimeManagerAndJobsUseTheQueue)
{
    SetMainThreadId(CurrentThreadId());
    InstallCoreLoopHooks();
    StartDefaultJobQueue();
    ScriptedClock::Install();
    TimeManager manager(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &manager);
    TimeManager* time = GetTimeManager();
    ASSERT_EQ(time, &manager);
    // The first frame after a reset measures real time but does not advance.
    ScriptedClock::now = 0.125;
    time->Update();
    ASSERT_EQ(time->GetDeltaTime(), 0.0f);
    ASSERT_EQ(time->GetUnscaledDeltaTime(), 0.125);

    PhaseOutput outputs[64];
    ParallelNode* nodes[64];
    NodeGraph* graphs[64];
    for (int i = 0; i < 64; ++i)
    {
        nodes[i] = CreateGraphNode<ParallelNode>();
        graphs[i] = CreateNodeGraph();
        graphs[i]->SetUpdateMode(i % 2 == 0 ? NodeGraph::kUpdateModeRealTime : 0);
        graphs[i]->AddOutput(nodes[i], &outputs[i], -1, nullptr);
        graphs[i]->Start();
    }
    // Both hooks evaluate the graphs, so a node counts 2 in the end. Time is advanced once:
    // real-time graphs, the even ones, by the unscaled 0.125, the odd ones by the scaled delta of
    // 0.
    RunHooks({31, 52});
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_DOUBLE_EQ(graphs[i]->GetTime(), i % 2 == 0 ? 0.125 : 0.0);
        EXPECT_EQ(nodes[i]->evaluations.load(), 2);
    }
    for (int i = 0; i < 64; ++i)
    {
        graphs[i]->Destroy(true);
        GetPhaseScheduler().QueueNodeDestruction(nodes[i]);
    }
    GetPhaseScheduler().RunPhase(0);
    ShutdownDefaultJobQueue();
    // The manager is a local object, so its slot has to be emptied before the test returns.
    UnregisterManager(&manager);
    ScriptedClock::Uninstall();
}

} // namespace
