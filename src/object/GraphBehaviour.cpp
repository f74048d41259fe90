/*
 * Keeps m_Graph null or pointing at a graph that DestroyGraph tears down; replacement,
 * AboutToDestroy and the destructor all go through it.
 */
#include "object/GraphBehaviour.h"

#include "object/graph/PhaseScheduler.h"

GANNET_DEFINE_TRANSFER_ENTRIES(GraphBehaviour)

GraphBehaviour::~GraphBehaviour()
{
    DestroyGraph();
}

void GraphBehaviour::AboutToDestroy()
{
    if (m_Graph)
    {
        GetPhaseScheduler().RemoveComponent(this);
        DestroyGraph();
    }
    Super::AboutToDestroy();
}

bool GraphBehaviour::CreateGraph()
{
    DestroyGraph();
    NodeGraph* graph = CreateNodeGraph();
    if (!graph)
        return false;
    PrepareGraph(*graph);
    graph->SetUpdateMode(GetGraphUpdateMode());
    FinishGraph(*graph);
    if (GraphNode* root = GetRootNode())
        graph->AddOutput(root, this, -1, nullptr);
    // Stored only now, so GetGraph() is still null inside the hooks above; overrides must work on
    // the graph passed to them.
    m_Graph = graph;
    graph->Start();
    return true;
}

void GraphBehaviour::DestroyGraph()
{
    // Clearing the member first makes a repeated call harmless, as when the destructor follows
    // AboutToDestroy.
    NodeGraph* graph = m_Graph;
    m_Graph = nullptr;
    if (graph)
        graph->Destroy(true);
}

void GraphBehaviour::SetGraphTime(double seconds)
{
    if (m_Graph)
        m_Graph->SetTime(seconds);
}

double GraphBehaviour::GetGraphTime() const
{
    return m_Graph ? m_Graph->GetTime() : 0.0;
}

void GraphBehaviour::StopGraph()
{
    if (m_Graph && m_Graph->IsStarted())
        GetPhaseScheduler().UnregisterGraphNow(m_Graph);
}
