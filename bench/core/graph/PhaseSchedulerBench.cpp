/*
 * Compares the cost per graph of a phase whose nodes may run in parallel with one whose nodes may
 * not. Both benchmarks share a lazy setup that starts 1000 graphs in each of two phases, and each
 * timed iteration runs one phase. The sets differ in phase number and in what their nodes answer
 * to IsParallelSafe.
 */
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "core/graph/PhaseScheduler.h"
#include "core/threads/ThreadIdentity.h"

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
        // Each sine needs the previous result, and m_Value carries it into the next evaluation, so
        // the loop can neither be folded away nor reordered.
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

NullOutput s_Output;

void BuildGraphs()
{
    static bool built = false;
    // Both benchmarks call this; a second pass would add another 1000 graphs to each phase.
    if (built)
        return;
    built = true;
    SetMainThreadId(CurrentThreadId());
    InstallCoreLoopHooks();
    StartDefaultJobQueue();
    for (int phase : {kJobPhase, kMainPhase})
    {
        for (int i = 0; i < kGraphs; ++i)
        {
            bool parallel = phase == kJobPhase;
            auto* root = CreateGraphNode<WorkNode>(parallel);
            // Root plus three inputs makes four nodes, so 800 sines per graph when each is
            // evaluated once.
            for (int k = 0; k < 3; ++k)
                root->ConnectInputNode(CreateGraphNode<WorkNode>(parallel), -1);
            NodeGraph* graph = CreateNodeGraph();
            graph->SetPhase(phase);
            graph->AddOutput(root, &s_Output, -1, nullptr);
            graph->Start();
        }
    }
}

void RunPhaseWithJobs(benchmark::State& state)
{
    BuildGraphs();
    for (auto _ : state)
        GetPhaseScheduler().RunPhase(kJobPhase);
    state.SetItemsProcessed(state.iterations() * kGraphs);
}

void RunPhaseOnMainThread(benchmark::State& state)
{
    BuildGraphs();
    for (auto _ : state)
        GetPhaseScheduler().RunPhase(kMainPhase);
    state.SetItemsProcessed(state.iterations() * kGraphs);
}

} // namespace

BENCHMARK(RunPhaseWithJobs)->UseRealTime();
BENCHMARK(RunPhaseOnMainThread)->UseRealTime();
