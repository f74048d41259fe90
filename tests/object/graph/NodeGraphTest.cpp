/*
 * Exercises the graph below the scheduler: wiring nodes, the pooled arrays behind their inputs,
 * weak handles, the change stamp, and time. The nodes belong to no fixture, so a test that creates
 * them ends by queueing them and draining the shared scheduler. A graph made with CreateNodeGraph
 * is deleted before the nodes it reads.
 */
#include "GraphTestSupport.h"

#include "object/graph/NodeGraph.h"
#include "object/graph/PhaseScheduler.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// r must lie in 1..63: at 0 the right shift would be by 64, which is undefined for a 64-bit value.
uint64_t Rotl(uint64_t v, unsigned r)
{
    return (v << r) | (v >> (64 - r));
}

void DestroyNodes(std::initializer_list<GraphNode*> nodes)
{
    for (GraphNode* node : nodes)
        GetPhaseScheduler().QueueNodeDestruction(node);
    DrainScheduler();
}

TEST(NodeGraph, ConnectToNullChangesNothingAndGraphOutputsHoldThePlaceholder)
{
    auto* a = CreateGraphNode<CountingNode>();
    auto* b = CreateGraphNode<CountingNode>();
    EXPECT_TRUE(Connect(a, nullptr, 0, 0));
    EXPECT_EQ(a->GetOutputSlot(0).node, nullptr);
    EXPECT_EQ(a->GetInputCount(), 0u);

    ASSERT_TRUE(Connect(b, a, 0, -1));
    EXPECT_EQ(b->GetOutputSlot(0).node, a);
    EXPECT_EQ(a->GetInput(0).node, b);
    EXPECT_EQ(a->GetInputWeight(5), kDefaultInputWeight);

    NodeGraph* graph = CreateNodeGraph();
    RecordingOutput output(-10);
    ASSERT_TRUE(graph->AddOutput(a, &output, -1, nullptr));
    // The placeholder is the pointer value 2, which marks the slot as bound to a graph output. It
    // is no node and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->GetOutputSlot(0).node), 2u);
    EXPECT_EQ(graph->GetOutputPort(0), 0);
    // AddOutput evaluates the source once to take its first stamp, and the walk reaches input b as
    // well.
    EXPECT_EQ(a->evaluations.load(), 1);
    EXPECT_EQ(b->evaluations.load(), 1);
    // A bound slot may still be taken by a node; an occupied one may not.
    EXPECT_TRUE(a->SetOutputNode(b, -1));
    {
        LogCapture log;
        // A refused call logs one record and the capture keeps them, hence the counts 1, 2 and 3
        // for the three refusals.
        EXPECT_FALSE(a->SetOutputNode(b, 0));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("port 0"), std::string::npos);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_FALSE(a->SetOutputNode(b, 3));
        EXPECT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_FALSE(graph->AddOutput(nullptr, &output, 0, nullptr));
        EXPECT_EQ(LogCapture::Records().size(), 3u);
    }
    DeleteNodeGraph(graph);
    DestroyNodes({a});
}

TEST(NodeGraph, FullInputArraysMoveUpTheSizeClassesKeepingWeights)
{
    auto* node = CreateGraphNode<CountingNode>();
    GraphNode* inputs[70];
    for (auto& input : inputs)
        input = CreateGraphNode<CountingNode>();
    struct Step
    {
        uint32_t count;
        int32_t sizeClass;
        uint32_t capacity;
    };
    // After n appended inputs: the class holding them and its room.
    const Step steps[] = {{4, 0, 4}, {5, 1, 8}, {9, 2, 16}, {17, 3, 32}, {33, 4, 64}, {65, 4, 128}};
    // After the first step the counts sit one past the previous capacity: the fifth input outgrows
    // the 4 places of class 0 and moves to class 1 with 8. At 65 the class stays 4 and the
    // capacity doubles from 64 to 128.
    uint32_t added = 0;
    for (const Step& step : steps)
    {
        while (added < step.count)
        {
            ASSERT_TRUE(node->ConnectInputNode(inputs[added], -1));
            // Halves are exact in float, so the comparisons below can ask for equality, and
            // distinct values reveal a weight that lands at the wrong port.
            node->SetInputWeight(int32_t(added), 0.5f + float(added));
            ++added;
        }
        const NodeArrayBlock* before = node->GetArrays();
        EXPECT_EQ(before->sizeClass, step.sizeClass) << step.count;
        EXPECT_EQ(before->inputs.capacity(), step.capacity) << step.count;
        for (uint32_t i = 0; i < added; ++i)
            ASSERT_EQ(node->GetInputWeight(int32_t(i)), 0.5f + float(i));
        EXPECT_EQ(node->GetOutputCount(), 1u);
    }
    // Class 4 grows in place.
    const NodeArrayBlock* block = node->GetArrays();
    while (added < 70)
        node->ConnectInputNode(inputs[added++], -1);
    EXPECT_EQ(node->GetArrays(), block);

    // Port rules: beyond the inputs, and a port that holds the placeholder.
    EXPECT_FALSE(node->ConnectInputNode(inputs[0], 70));
    // An empty slot is accepted, but it cuts inputs[3] off and leaves port 3 reserved, so the next
    // connect there is refused.
    EXPECT_TRUE(node->ConnectInputNode(GraphOutputSlot(), 3));
    EXPECT_FALSE(node->ConnectInputNode(inputs[0], 3));
    EXPECT_EQ(node->FindInput(inputs[2]), 2);
    EXPECT_EQ(node->FindInput(nullptr), -1);
    // Port 3 no longer leads to this input; appending it again lets it be destroyed along with
    // node.
    node->ConnectInputNode(inputs[3], -1);
    DestroyNodes({node});
}

TEST(NodeGraph, WeakHandlesFailOnceTheNodeIsDestroyedAndTheRecordRecycled)
{
    auto* node = CreateGraphNode<CountingNode>();
    WeakHandle handle = MakeWeakHandle(node);
    WeakHandle again = MakeWeakHandle(node);
    EXPECT_EQ(handle.record, again.record);
    EXPECT_EQ(handle.version, kInitialHandleVersion);
    EXPECT_TRUE(WeakHandle::IsValid(handle));
    EXPECT_EQ(handle.Get(), node);

    DestroyNodes({node});
    EXPECT_FALSE(WeakHandle::IsValid(handle));
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_FALSE(WeakHandle::IsValid(WeakHandle{}));

    // The record goes back on the free list and is handed out again, newer.
    auto* next = CreateGraphNode<CountingNode>();
    WeakHandle fresh = MakeWeakHandle(next);
    // Both handles now share one record, and the version alone tells the stale one from the new
    // one.
    EXPECT_EQ(fresh.record, handle.record);
    EXPECT_TRUE(WeakHandle::IsValid(fresh));
    EXPECT_FALSE(WeakHandle::IsValid(handle));

    // Beyond the start-up records new ones start at the lower version.
    std::vector<GraphNode*> many;
    // next still holds one record, so taking kInitialHandleRecords more must go past the start-up
    // set by the last turn.
    WeakHandle last;
    for (uint32_t i = 0; i < kInitialHandleRecords; ++i)
    {
        many.push_back(CreateGraphNode<CountingNode>());
        last = MakeWeakHandle(many.back());
    }
    EXPECT_EQ(last.version, kExtraHandleVersion);
    for (GraphNode* n : many)
        GetPhaseScheduler().QueueNodeDestruction(n);
    DestroyNodes({next});
}

TEST(NodeGraph, StampFoldsEveryInputLinkSoOrderMatters)
{
    auto* root = CreateGraphNode<CountingNode>();
    auto* x = CreateGraphNode<CountingNode>();
    auto* y = CreateGraphNode<CountingNode>();
    root->ConnectInputNode(x, -1);
    root->ConnectInputNode(y, -1);
    NodeGraph* graph = CreateNodeGraph();
    const uint64_t m = GraphTraversal::kStampMultiplier;
    // Input i contributes its address times m, rotated left by i + 1; without the rotation XOR
    // would give the same stamp for both orders.
    uint64_t expected = Rotl(uint64_t(uintptr_t(x)) * m, 1) ^ Rotl(uint64_t(uintptr_t(y)) * m, 2);
    EXPECT_EQ(m, 0x106689D45497FDB5ull);
    EXPECT_EQ(graph->Evaluate(root), expected);

    // Port 0 is overwritten first, giving y, y, and then port 1, giving y, x.
    root->ConnectInputNode(y, 0);
    root->ConnectInputNode(x, 1);
    EXPECT_NE(graph->Evaluate(root), expected);

    // A zero-weight input is folded in but not evaluated.
    int before = x->evaluations.load();
    root->SetInputWeight(1, 0.0f);
    graph->Evaluate(root);
    EXPECT_EQ(x->evaluations.load(), before);
    DeleteNodeGraph(graph);
    DestroyNodes({root});
}

TEST(NodeGraph, TimeAndTicks)
{
    NodeGraph graph;
    graph.SetTimeRate(30);
    graph.SetTime(2.0);
    EXPECT_EQ(graph.GetGraphTime().ticks, 60);
    EXPECT_EQ(graph.GetTime(), 2.0);

    struct Case
    {
        GraphTime t;
        GraphTime d;
        GraphTime expected;
    };
    // Ticks are seconds times rate: with rate 30, a delta of 0.5 s adds 15 ticks to 60 whether it
    // brings its own ticks or has none. Without a rate, ticks stay 0.
    const Case cases[] = {
        {{1.5, 0, 0}, {0.25, 0, 0}, {1.75, 0, 0}},
        {{2.0, 60, 30}, {0.5, 15, 30}, {2.5, 75, 30}},
        {{2.0, 60, 30}, {0.5, 0, 0}, {2.5, 75, 30}},
        // Rewinding below zero stays negative.
        {{0.0, 0, 30}, {-1.0, 0, 0}, {-1.0, -30, 30}},
    };
    for (const Case& c : cases)
    {
        GraphTime r = AddGraphTime(c.t, c.d);
        EXPECT_DOUBLE_EQ(r.seconds, c.expected.seconds);
        EXPECT_EQ(r.ticks, c.expected.ticks);
        EXPECT_EQ(r.rate, c.expected.rate);
    }

    graph.Advance(0.5);
    EXPECT_EQ(graph.GetEvaluationCount(), 1);
    EXPECT_DOUBLE_EQ(graph.GetPreviousTime().seconds, 2.0);
    EXPECT_EQ(graph.GetGraphTime().ticks, 75);
}

} // namespace

TEST(NodeGraph, TimeAndPlayStateReachTheInputsAndStopInACycle)
{
    auto* root = CreateGraphNode<CountingNode>();
    auto* a = CreateGraphNode<CountingNode>();
    auto* b = CreateGraphNode<CountingNode>();
    ASSERT_TRUE(Connect(a, root, 0, -1));
    ASSERT_TRUE(Connect(b, a, 0, -1));
    root->SetTime(2.5);
    root->SetPlayState(0);
    EXPECT_EQ(b->GetTime(), 2.5);
    EXPECT_EQ(b->GetPlayState(), 0);

    // A script may wire a cycle: the setters must end all the same.
    ASSERT_TRUE(b->ConnectInputNode(a, -1));
    a->SetTime(4.0);
    a->SetPlayState(1);
    EXPECT_EQ(b->GetTime(), 4.0);
    EXPECT_EQ(a->GetPlayState(), 1);
    // Breaking the cycle leaves the plain chain b, a, root for the destruction to walk.
    b->DisconnectInput(0);
    DestroyNodes({root, a, b});
}
