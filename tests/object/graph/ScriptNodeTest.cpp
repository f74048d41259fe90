/*
 * Drives a graph node made for a script class and checks which of its script methods run, in what
 * order and with what arguments. The fixture declares that class in the test runtime and gives its
 * methods native bodies, each of which appends a record to the global s_Calls. The single test
 * takes the node from output to destruction and reads the list by index, so every step relies on
 * the earlier ones having added exactly one call.
 */
#include "GraphTestSupport.h"

#include "object/graph/PhaseScheduler.h"
#include "object/managed/ScriptClasses.h"

#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a node's script object was told, in order.
struct ScriptCall
{
    std::string name;
    // Filled by the two frame callbacks only; the time and destruction callbacks leave it as it
    // was initialized.
    GraphFrameRecord frame;
    float seconds = 0.0f;
    uintptr_t output = 0;
};
std::vector<ScriptCall> s_Calls;

ScriptCall Named(const char* name)
{
    ScriptCall call;
    call.name = name;
    return call;
}

ScriptObject* OnPrepareFrame(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    ScriptCall call = Named("PrepareFrame");
    // Recorded before the overwrite below, so the list keeps the number the node sent and not -99.
    std::memcpy(&call.frame, arguments[0], sizeof call.frame);
    // A copy: what the script does to it stays with the script.
    static_cast<GraphFrameRecord*>(arguments[0])->frameNumber = -99;
    s_Calls.push_back(call);
    return nullptr;
}

ScriptObject* OnProcessFrame(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    ScriptCall call = Named("ProcessFrame");
    std::memcpy(&call.frame, arguments[0], sizeof call.frame);
    // The argument is the address of a slot that holds the output pointer, so the pointer is
    // copied out of the slot.
    std::memcpy(&call.output, arguments[1], sizeof call.output);
    s_Calls.push_back(call);
    return nullptr;
}

ScriptObject* OnSetTime(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    ScriptCall call = Named("OnSetTime");
    std::memcpy(&call.seconds, arguments[0], sizeof call.seconds);
    s_Calls.push_back(call);
    return nullptr;
}

ScriptObject* OnDestroy(ScriptObject*, void**, void*, ScriptObject**)
{
    s_Calls.push_back(Named("OnDestroy"));
    return nullptr;
}

class ScriptNodeTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        s_Calls.clear();
        GetPhaseScheduler().SetScriptMethodLookup(ScriptClass::FindMethod);
        GetPhaseScheduler().OnScriptClassesChanged();
        ScriptImage* image = runtime.Image("Game");
        klass = runtime.Class(image, "Play", "Blend");
        ScriptType* frame = runtime.CoreType("IntPtr");
        ScriptType* single = runtime.CoreType("Single");
        runtime.Method(klass, "PrepareFrame", {frame}, &OnPrepareFrame);
        runtime.Method(klass, "ProcessFrame", {frame, frame}, &OnProcessFrame);
        runtime.Method(klass, "OnSetTime", {single}, &OnSetTime);
        runtime.Method(klass, "OnDestroy", {}, &OnDestroy);
    }
    void TearDown() override
    {
        // Pending work is drained before the scheduler hears of the class change, while this
        // test's methods are still the ones to call.
        DrainScheduler();
        GetPhaseScheduler().OnScriptClassesChanged();
    }

    ScriptClass* klass = nullptr;
};

TEST_F(ScriptNodeTest, ScriptNodesForwardFramesTimeAndDestructionToTheirScriptObject)
{
    GraphNode* node = GraphNode::CreateForScriptClass(klass, GraphNode::kScriptNodeKind);
    ASSERT_NE(node, nullptr);
    ASSERT_GT(node->GetScriptCallbacks(), 0);

    RecordingOutput output(-2);
    NodeGraph* graph = CreateNodeGraph();
    graph->SetTime(1.5);
    // Adding the output evaluates the graph from its source once.
    ASSERT_TRUE(graph->AddOutput(node, &output, -1, nullptr));
    ASSERT_EQ(s_Calls.size(), 1u);
    EXPECT_EQ(s_Calls[0].name, "PrepareFrame");
    EXPECT_DOUBLE_EQ(s_Calls[0].frame.time, 1.5);

    // Time becomes 1.5 + 0.25 = 1.75, while referenceTime is expected at the 1.5 set before the
    // advance.
    graph->Advance(0.25);
    EXPECT_EQ(graph->Evaluate(node), 0u);
    ASSERT_EQ(s_Calls.size(), 2u);
    EXPECT_EQ(s_Calls[1].frame.frameNumber, 1);
    EXPECT_DOUBLE_EQ(s_Calls[1].frame.time, 1.75);
    EXPECT_DOUBLE_EQ(s_Calls[1].frame.referenceTime, 1.5);

    DynamicArray<GraphOutputRecord> records(MemoryCategory(68));
    // The flush is what delivers ProcessFrame; Evaluate led to PrepareFrame alone. Frame number 1
    // here also shows that the -99 written during PrepareFrame did not stick.
    records.PushBack(GraphOutputRecord{graph, &output, 3, node});
    FlushGraphOutputRecords(records);
    records.Free();
    ASSERT_EQ(s_Calls.size(), 3u);
    EXPECT_EQ(s_Calls[2].name, "ProcessFrame");
    EXPECT_EQ(s_Calls[2].frame.frameNumber, 1);
    EXPECT_DOUBLE_EQ(s_Calls[2].frame.time, 1.75);
    EXPECT_EQ(s_Calls[2].output, reinterpret_cast<uintptr_t>(&output));

    // The time callback takes a single float.
    node->SetTime(2.5);
    ASSERT_EQ(s_Calls.size(), 4u);
    EXPECT_EQ(s_Calls[3].name, "OnSetTime");
    EXPECT_FLOAT_EQ(s_Calls[3].seconds, 2.5f);

    // The count is read only after the drain, so the test requires one OnDestroy from these steps
    // together, not from a particular one.
    graph->Destroy(true);
    GetPhaseScheduler().QueueNodeDestruction(node);
    DrainScheduler();
    ASSERT_EQ(s_Calls.size(), 5u);
    EXPECT_EQ(s_Calls[4].name, "OnDestroy");
}

} // namespace
