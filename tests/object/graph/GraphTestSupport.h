/*
 * Supplies a node and an output that count the calls the scheduler makes on them, plus a drain for
 * the scheduler that the graph tests in one process share. The call counters are atomic because
 * the calls may come from jobs.
 */
#pragma once

#include "object/graph/PhaseScheduler.h"

#include <atomic>
#include <vector>

// A node kind that counts its evaluations; parallel-safe unless told otherwise.
class CountingNode : public GraphNode
{
public:
    explicit CountingNode(bool parallelSafe = true) : GraphNode(0), m_ParallelSafe(parallelSafe) {}
    bool IsParallelSafe() const override { return m_ParallelSafe; }
    void Evaluate() override { evaluations.fetch_add(1); }
    void ProcessFrame(const GraphFrameRecord&, GraphOutput*, int32_t extra) override
    {
        lastExtra = extra, processed.fetch_add(1);
    }

    std::atomic<int> evaluations{0};
    std::atomic<int> processed{0};
    int32_t lastExtra = -1;

private:
    bool m_ParallelSafe;
};

// A component that consumes a graph output.
class RecordingOutput : public GraphOutput
{
public:
    explicit RecordingOutput(int32_t id) : m_Id(id) {}
    // As a destroyed component does.
    ~RecordingOutput() override { GetPhaseScheduler().RemoveComponent(this); }
    int32_t GetOutputInstanceId() const override { return m_Id; }
    void UpdateGraphOutput(NodeGraph* graph, GraphNode*, int32_t) override
    {
        updates.fetch_add(1);
        lastGraph = graph;
        if (onUpdate)
            onUpdate(this);
    }
    // The caller must supply room for all of bindings, since no capacity is passed in to check
    // against.
    uint32_t GetFlushBindings(GraphFlushBinding* out) const override
    {
        for (size_t i = 0; i < bindings.size(); ++i)
            out[i] = bindings[i];
        return uint32_t(bindings.size());
    }

    std::atomic<int> updates{0};
    NodeGraph* lastGraph = nullptr;
    std::vector<GraphFlushBinding> bindings;
    void (*onUpdate)(RecordingOutput*) = nullptr;

private:
    int32_t m_Id;
};

// Brings the process-wide scheduler back to empty after a test.
inline void DrainScheduler()
{
    // Nodes queued for destruction go when a phase runs; the second call then applies pending
    // graph removals and empties the script callback cache.
    PhaseScheduler& scheduler = GetPhaseScheduler();
    scheduler.RunPhase(0);
    scheduler.OnScriptClassesChanged();
}
