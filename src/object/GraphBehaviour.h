#pragma once

#include "object/graph/NodeGraph.h"
#include "object/Behaviour.h"

constexpr int32_t kGraphBehaviourClassId = 320;

// The component base of components that own one node graph (the animator, for one): it
// makes, starts, times, stops and destroys the graph and serves as the graph's output.
// Derived classes prepare the graph, choose its update mode, finish it and name the node
// that drives them.
class GraphBehaviour : public Behaviour, public GraphOutput
{
    GANNET_CLASS(GraphBehaviour, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    ~GraphBehaviour() override;

    // The scheduler forgets the component, then the graph goes.
    void AboutToDestroy() override;

    // Replaces a graph the component holds; false when the graph could not be made.
    bool CreateGraph();
    void DestroyGraph();
    void SetGraphTime(double seconds);
    // 0 without a graph.
    double GetGraphTime() const;
    // The graph leaves the scheduler and keeps its state.
    void StopGraph();
    NodeGraph* GetGraph() const { return m_Graph; }

    int32_t GetOutputInstanceId() const override { return GetInstanceId(); }
    void UpdateGraphOutput(NodeGraph*, GraphNode*, int32_t) override {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.Align();
    }

protected:
    virtual void PrepareGraph(NodeGraph&) {}
    virtual int32_t GetGraphUpdateMode() const { return 0; }
    virtual void FinishGraph(NodeGraph&) {}
    // The node whose value drives this component; null leaves the graph without output.
    virtual GraphNode* GetRootNode() const { return nullptr; }

private:
    NodeGraph* m_Graph = nullptr;
};
