#include "object/graph/GraphTestSupport.h"

#include "object/ContentObject.h"
#include "object/GraphBehaviour.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// An animator-like component: one counting node drives it.
class GraphProbe : public GraphBehaviour
{
    GANNET_CLASS(GraphProbe, GraphBehaviour)
public:
    using GraphBehaviour::GraphBehaviour;

    std::vector<std::string> calls;
    int32_t updateMode = NodeGraph::kUpdateModeRealTime;
    CountingNode* root = nullptr;

protected:
    void PrepareGraph(NodeGraph& graph) override
    {
        calls.push_back("prepare mode " + std::to_string(graph.GetUpdateMode()));
        root = CreateGraphNode<CountingNode>(true);
    }
    int32_t GetGraphUpdateMode() const override { return updateMode; }
    void FinishGraph(NodeGraph& graph) override
    {
        calls.push_back("finish mode " + std::to_string(graph.GetUpdateMode()));
    }
    GraphNode* GetRootNode() const override { return root; }
};

class GraphBehaviourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterClass<GraphProbe>({700, "GraphProbe"});
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        DrainScheduler();
        for (GraphNode* node : nodes)
            GetPhaseScheduler().QueueNodeDestruction(node);
        DrainScheduler();
        ShutdownObjectSystem();
    }
    GraphProbe* Make()
    {
        return static_cast<GraphProbe*>(CreateObjectOfType(GraphProbe::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    static bool Registered(NodeGraph* graph)
    {
        const auto& graphs = GetPhaseScheduler().GetFrameGraphs();
        return std::find(graphs.begin(), graphs.end(), graph) != graphs.end();
    }
    std::vector<GraphNode*> nodes;
};

TEST_F(GraphBehaviourTest, CreatedGraphIsPreparedModedFinishedDrivenAndStarted)
{
    GraphProbe* probe = Make();
    EXPECT_EQ(probe->GetGraphTime(), 0.0);
    ASSERT_TRUE(probe->CreateGraph());
    nodes.push_back(probe->root);
    NodeGraph* graph = probe->GetGraph();
    ASSERT_NE(graph, nullptr);
    // The update mode is set between the two derived steps; a new graph starts at mode 0, phase 2.
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"prepare mode 0", "finish mode 2"}));
    EXPECT_EQ(graph->GetPhase(), NodeGraph::kDefaultPhase);
    ASSERT_EQ(graph->GetOutputCount(), 1u);
    EXPECT_EQ(graph->GetOutputTarget(0), static_cast<GraphOutput*>(probe));
    EXPECT_EQ(graph->GetOutputNode(0), probe->root);
    EXPECT_TRUE(graph->IsStarted());
    EXPECT_TRUE(Registered(graph));

    probe->SetGraphTime(2.5);
    EXPECT_EQ(probe->GetGraphTime(), 2.5);
    probe->StopGraph();
    EXPECT_FALSE(Registered(graph));
    EXPECT_EQ(probe->GetGraphTime(), 2.5);

    // Destroying the component lets the scheduler forget it and frees the graph.
    const int32_t id = probe->GetInstanceId();
    DestroySceneObject(probe);
    DrainScheduler();
    const auto& ids = GetPhaseScheduler().GetOutputIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end());
}

TEST_F(GraphBehaviourTest, ManualGraphsAreNeverRegisteredAndTheStoredFormIsThatOfABehaviour)
{
    GraphProbe* probe = Make();
    probe->updateMode = NodeGraph::kUpdateModeManual;
    ASSERT_TRUE(probe->CreateGraph());
    nodes.push_back(probe->root);
    EXPECT_TRUE(probe->GetGraph()->IsStarted());
    EXPECT_FALSE(Registered(probe->GetGraph()));

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *probe, 0));
    // The component's entity reference, the enabled byte and its padding: nothing of its own.
    EXPECT_EQ(bytes.size(), kStoredObjectRefBytes + 4);
    DestroySceneObject(probe);
}

} // namespace
