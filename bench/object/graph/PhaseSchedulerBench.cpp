/*
 * Compares two ways of running one phase over the same load: 1000 graphs of a root node with three
 * inputs, 4000 nodes in all. The phase number picks the path, since nodes report themselves
 * parallel-safe only when built for the job phase. Each benchmark call builds its own graphs and
 * tears them down outside the timed loop.
 */
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "object/graph/PhaseScheduler.h"
#include "core/sync/ThreadIdentity.h"
#include "shell/CoreLoopHooks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// RunPhase over 1000 graphs: ours fans them out as jobs of the global queue,
// the peer evaluates the same graphs on the calling thread.

namespace {

constexpr int kGraphs = 1000;
constexpr int kJobPhase = 2;
constexpr int kMainPhase = 5;

class WorkNode : public GraphNode
{
public:
    explicit WorkNode(bool parallelSafe) : GraphNode(0), m_ParallelSafe(parallelSafe) {}
    bool IsParallelSafe() const override { return m_ParallelSafe; }
    void Evaluate() override
    {
        // Each sine needs the previous result, so the 200 steps cannot be reordered or skipped.
        // The value carries over to the next evaluation; no lock guards it, and each node belongs
        // to one graph.
        double x = m_Value;
        for (int i = 0; i < 200; ++i)
            x = std::sin(x) + 1.0;
        m_Value = x;
    }

private:
    bool m_ParallelSafe;
    double m_Value = 0.5;
};

class NullOutput : public GraphOutput
{
public:
    int32_t GetOutputInstanceId() const override { return -2; }
    void UpdateGraphOutput(NodeGraph*, GraphNode*, int32_t) override {}
};

// One output serves all the graphs: it holds no state and its update does nothing, so sharing it
// adds no contention.
NullOutput s_Output;

void InstallOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The calling thread is recorded as the main thread before the hooks are installed and the job
    // queue starts.
    SetMainThreadId(CurrentThreadId());
    InstallCoreLoopHooks();
    StartDefaultJobQueue();
}

// The graphs of one phase, built before a run and torn down after it.
struct Graphs
{
    std::vector<NodeGraph*> graphs;
    std::vector<GraphNode*> nodes;

    explicit Graphs(int phase)
    {
        InstallOnce();
        const bool parallel = phase == kJobPhase;
        for (int i = 0; i < kGraphs; ++i)
        {
            auto* root = CreateGraphNode<WorkNode>(parallel);
            nodes.push_back(root);
            for (int k = 0; k < 3; ++k)
            {
                auto* input = CreateGraphNode<WorkNode>(parallel);
                nodes.push_back(input);
                root->ConnectInputNode(input, -1);
            }
            NodeGraph* graph = CreateNodeGraph();
            graph->SetPhase(phase);
            graph->AddOutput(root, &s_Output, -1, nullptr);
            graph->Start();
            graphs.push_back(graph);
        }
    }
    ~Graphs()
    {
        // Graphs go before the nodes they refer to. Without this teardown each benchmark call
        // would leave another 1000 started graphs behind.
        for (NodeGraph* graph : graphs)
            graph->Destroy(true);
        for (GraphNode* node : nodes)
            GetPhaseScheduler().QueueNodeDestruction(node);
        // The scheduler lets go of removed graphs and queued nodes when it next runs.
        GetPhaseScheduler().RunPhase(0);
        GetPhaseScheduler().OnScriptClassesChanged();
    }
};

void RunPhaseWithJobs(benchmark::State& state)
{
    Graphs graphs(kJobPhase);
    for (auto _ : state)
        GetPhaseScheduler().RunPhase(kJobPhase);
    state.SetItemsProcessed(state.iterations() * kGraphs);
}

void RunPhaseOnMainThread(benchmark::State& state)
{
    Graphs graphs(kMainPhase);
    for (auto _ : state)
        GetPhaseScheduler().RunPhase(kMainPhase);
    state.SetItemsProcessed(state.iterations() * kGraphs);
}

} // namespace

// Work done on job threads does not show in the calling thread's CPU time, so both benchmarks are
// measured by wall clock.
BENCHMARK(RunPhaseWithJobs)->UseRealTime();
BENCHMARK(RunPhaseOnMainThread)->UseRealTime();
