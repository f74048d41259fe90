/*
 * Drives the node graph bindings through weak handles, each a record pointer plus a version, and
 * checks what scripts get back for live, outdated, empty and recordless handles. Calls made
 * through NATIVE inside RaisedClass or Raised look at the exception; plain calls look at results
 * and node state. The fixture records the nodes it makes so that TearDown can destroy them, which
 * means a test that destroys a node itself must also take it out of that list. The remaining tests
 * cover ports, weights, refused connections and locked nodes.
 */
#include "ServiceBindingsFixture.h"

#include "object/graph/NodeGraph.h"
#include "object/graph/PhaseScheduler.h"
#include "bindings/NodeGraphBindings.h"
#include "object/managed/ScriptClasses.h"
#include "support/LogCapture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{

constexpr const char* kTypeNotAccepted = "System.InvalidCastException";

// A node whose port and destination accept nothing, to show refusals.
class RefusingNode : public GraphNode
{
public:
    RefusingNode() : GraphNode(GraphNode::kScriptNodeKind) {}
    bool AcceptsScriptClass(ScriptClass*) const override { return false; }
    // As a destination this node turns down every connection, whatever refuseOutput says.
    bool ConnectInput(GraphNode*, int32_t) override { return false; }
    // With refuseOutput off the port is set as usual, so a source can be refused by either end
    // separately.
    bool SetOutput(GraphNode* node, int32_t port) override { return refuseOutput ? false : SetOutputNode(node, port); }
    // Off by default; turned on by the test that needs the source end to refuse.
    bool refuseOutput = false;
};

class NodeGraphBindingsTest : public ServiceBindingsTest
{
protected:
    // Destroys the recorded nodes and runs scheduler phase 0 while the base fixture is still up,
    // then hands over to its teardown. An entry for a node that a test already destroyed would be
    // destroyed a second time here.
    void TearDown() override
    {
        for (GraphNode* node : nodes)
            NodeGraph::DestroyNode(node);
        GetPhaseScheduler().RunPhase(0);
        ServiceBindingsTest::TearDown();
    }
    // Creates the node through the binding, as a script would, and records the node behind the
    // handle for TearDown.
    WeakHandle NewNode()
    {
        WeakHandle handle;
        NodeGraphCreateEmptyNode(&handle);
        nodes.push_back(handle.Get());
        return handle;
    }
    // Takes over a node made directly with CreateGraphNode, for kinds the empty-node binding
    // cannot make, and returns a handle to it.
    template <class T> WeakHandle Adopt(T* node)
    {
        nodes.push_back(node);
        return MakeWeakHandle(node);
    }
    // A managed class whose objects hold a node handle.
    ScriptClass* NodeViewClass()
    {
        ScriptClass* klass = runtime.Class(runtime.Image("GannetEngine"), "GannetCore.Graphs", "NodeView");
        // The pointer field is added first and the version second, because HandleIn expects the
        // version directly behind the record.
        runtime.Control().AddField(klass, kNodeHandleFieldName, runtime.CoreType("IntPtr"), 0);
        runtime.Control().AddField(klass, "m_Version", runtime.CoreType("Int32"), 0);
        return klass;
    }
    // Rebuilds a handle from the raw bytes of a managed object. Only the pointer field is looked
    // up by name; the version is read from the bytes that follow it, so with 8-byte pointers it
    // comes from the field offset plus 8. The object's class must have the layout NodeViewClass
    // declares.
    static WeakHandle HandleIn(ScriptObject* object)
    {
        WeakHandle handle;
        ScriptField* field = GetScriptRuntimeApi().FindField(GetScriptObjectClass(object), kNodeHandleFieldName);
        const char* at = reinterpret_cast<const char*>(object) + GetScriptRuntimeApi().GetFieldOffset(field);
        std::memcpy(&handle.record, at, sizeof(handle.record));
        std::memcpy(&handle.version, at + sizeof(handle.record), sizeof(handle.version));
        return handle;
    }

    // Nodes still to be destroyed by TearDown, in order of creation.
    std::vector<GraphNode*> nodes;
};

TEST_F(NodeGraphBindingsTest, ADestroyedNodesHandleRaisesOnEveryCheckedBindingAndEveryCopyIsOutdated)
{
    WeakHandle handle = NewNode();
    // Taken before the destruction, to show that validity is decided by the node's record and not
    // by the one handle passed to NodeDestroy.
    WeakHandle copy = handle;
    WeakHandle other = NewNode();
    ASSERT_EQ(NodeHandleIsValid(&handle), 1);
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeDestroy)(&handle); }), "");
    // The first entry is the node just destroyed, since NewNode appends and handle was made first.
    // The node behind other stays for TearDown.
    nodes.erase(nodes.begin());
    EXPECT_EQ(NodeHandleIsValid(&copy), 0);

    WeakHandle out;
    // Each call gets an outdated handle with otherwise ordinary arguments. NodeConnect appears
    // twice, with the outdated handle as destination and as source, and NodeDestroy is tried with
    // the copy and with the original handle.
    const std::vector<std::function<void()>> calls = {
        [&] { NATIVE(NodeCanChangePorts)(&copy); },
        [&] { NATIVE(NodeCanSetWeights)(&copy); },
        [&] { NATIVE(NodeCanDestroy)(&copy); },
        [&] { NATIVE(NodeGetPlayState)(&copy); },
        [&] { NATIVE(NodeSetPlayState)(&copy, 0); },
        [&] { NATIVE(NodeGetTime)(&copy); },
        [&] { NATIVE(NodeSetTime)(&copy, 1.0); },
        [&] { NATIVE(NodeGetDuration)(&copy); },
        [&] { NATIVE(NodeSetDuration)(&copy, 1.0); },
        [&] { NATIVE(NodeSetInputWeight)(&copy, 0, 0.5f); },
        [&] { NATIVE(NodeSetInputWeightOfNode)(&copy, &other, 0.5f); },
        [&] { NATIVE(NodeGetInputWeight)(&copy, 0); },
        [&] { NATIVE(NodeGetInputCount)(&copy); },
        [&] { NATIVE(NodeGetOutputCount)(&copy); },
        [&] { NATIVE(NodeGetInput)(&copy, 0, &out); },
        [&] { NATIVE(NodeGetOutput)(&copy, 0, &out); },
        [&] { NATIVE(NodeConnect)(&other, &copy, 0, -1); },
        [&] { NATIVE(NodeConnect)(&copy, &other, 0, -1); },
        [&] { NATIVE(NodeDisconnectInput)(&copy, 0); },
        [&] { NATIVE(NodeDestroy)(&copy); },
        [&] { NATIVE(NodeDestroy)(&handle); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(RaisedClass(calls[i]), kInvalidOperationException) << i;

    // Handle problems of their own kinds: empty, and a generation without a record.
    WeakHandle empty;
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeGetPlayState)(&empty); }), kInvalidOperationException);
    // A null record with a non-zero version differs from the empty handle: it raises a null
    // reference instead of an invalid operation.
    WeakHandle noRecord{nullptr, 5};
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeGetPlayState)(&noRecord); }), "System.NullReferenceException");
    // An empty source makes NodeConnect raise an argument exception, unlike the invalid operation
    // an outdated source gives above.
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeConnect)(&empty, &other, 0, -1); }), kArgumentException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeSetInputWeightOfNode)(&noRecord, &other, 1.0f); }),
              "System.NullReferenceException");
}

TEST_F(NodeGraphBindingsTest, TheManagedObjectLookUpsGiveNullForAnOutdatedHandleAndARefusedClassRaises)
{
    ScriptObject* type = GetScriptTypeObject(NodeViewClass());
    ASSERT_NE(type, nullptr);
    WeakHandle handle = NewNode();
    ScriptObject* view = NodeGraphGetNodeObjectOfType(type, &handle);
    ASSERT_NE(view, nullptr);
    // Record and version are both compared, because a view holding only the right record could not
    // tell when its node is gone.
    EXPECT_EQ(HandleIn(view).record, handle.record);
    EXPECT_EQ(HandleIn(view).version, handle.version);
    EXPECT_EQ(NodeGraphGetNodeScriptInstance(&handle), nullptr) << "a plain node has no instance";

    WeakHandle stale = handle;
    NodeDestroy(&handle);
    // The only node recorded so far was destroyed on the line before.
    nodes.clear();
    // The inner expectation checks the null result while the call runs; the outer one checks that
    // nothing was raised.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(NATIVE(NodeGraphGetNodeObjectOfType)(type, &stale), nullptr); }).first, "");
    EXPECT_EQ(Raised([&] { EXPECT_EQ(NATIVE(NodeGraphGetNodeScriptInstance)(&stale), nullptr); }).first, "");

    // The handle is live, so the raise comes from the node refusing the class and not from the
    // handle.
    WeakHandle refusing = Adopt(CreateGraphNode<RefusingNode>());
    EXPECT_EQ(RaisedClass([&] { NATIVE(NodeGraphGetNodeObjectOfType)(type, &refusing); }), kTypeNotAccepted);

    // A script node is implemented by a new instance of the class.
    ScriptObject* made = NodeGraphCreateScriptNode(type);
    ASSERT_NE(made, nullptr);
    WeakHandle scripted = HandleIn(made);
    ASSERT_TRUE(WeakHandle::IsValid(scripted));
    // This node was made by the binding itself, so it is recorded by hand for TearDown.
    nodes.push_back(scripted.Get());
    EXPECT_EQ(NodeGraphGetNodeScriptInstance(&scripted), made);
    EXPECT_NE(RaisedClass([&] { NATIVE(NodeGraphCreateScriptNode)(nullptr); }), "");
}

TEST_F(NodeGraphBindingsTest, PortsWeightsAndIndicesOutsideThePortsGiveNeutralResults)
{
    WeakHandle mixer = NewNode();
    WeakHandle a = NewNode();
    WeakHandle b = NewNode();
    // Input port -1 takes a new port at the end: a lands on input 0 and b on input 1, which gives
    // the count of 2 below.
    ASSERT_EQ(NodeConnect(&a, &mixer, 0, -1), 1);
    ASSERT_EQ(NodeConnect(&b, &mixer, 0, -1), 1);
    EXPECT_EQ(NodeGetInputCount(&mixer), 2);

    // Starts as a copy of a, so the null record and zero version expected next show that the call
    // wrote to it.
    WeakHandle out = a;
    // With two inputs the valid indices are 0 and 1, so 2 is the first one past the end.
    NodeGetInput(&mixer, 2, &out);
    EXPECT_EQ(out.record, nullptr);
    EXPECT_EQ(out.version, 0u);
    NodeGetInput(&mixer, -1, &out);
    EXPECT_EQ(out.record, nullptr);
    NodeGetInput(&mixer, 1, &out);
    EXPECT_EQ(out.record, b.record);
    NodeGetOutput(&a, 0, &out);
    EXPECT_EQ(out.record, mixer.record);

    NodeSetInputWeight(&mixer, 1, 0.25f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, 1), 0.25f);
    NodeSetInputWeight(&mixer, 1, -0.5f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, 1), 0.25f) << "a negative weight changes nothing";
    // There is no input 5, so nothing is stored and reading it back gives 0 instead of 0.5.
    NodeSetInputWeight(&mixer, 5, 0.5f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, 5), 0.0f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, -1), 0.0f);

    // Names the input by its node instead of its index; a was connected first, so input 0 changes.
    NodeSetInputWeightOfNode(&mixer, &a, 0.75f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, 0), 0.75f);
    // A stale input handle is not followed: its record may name another node by now.
    WeakHandle staleA = a;
    // Keeps the record and lowers the version by one, which gives a handle that looks outdated
    // while the node itself is alive.
    staleA.version -= 1;
    NodeSetInputWeightOfNode(&mixer, &staleA, 0.1f);
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&mixer, 0), 0.75f);

    NodeSetPlayState(&a, 0);
    NodeSetTime(&a, 2.5);
    NodeSetDuration(&a, 10.0);
    EXPECT_EQ(NodeGetPlayState(&a), 0);
    EXPECT_DOUBLE_EQ(NodeGetTime(&a), 2.5);
    EXPECT_DOUBLE_EQ(NodeGetDuration(&a), 10.0);
}

TEST_F(NodeGraphBindingsTest, ConnectAnswersTrueWithoutADestinationAndARefusingDestinationResetsTheSourcesPort)
{
    WeakHandle source = NewNode();
    WeakHandle none;
    // A source handle with no record is allowed: no source.
    WeakHandle noSource{nullptr, 7};
    WeakHandle target = NewNode();
    // Even without a source the call succeeds and the destination gains a port, hence the input
    // count of 1.
    EXPECT_EQ(NodeConnect(&noSource, &target, 0, -1), 1);
    EXPECT_EQ(NodeGetInputCount(&target), 1);
    // ConnectForScripts is called on the nodes directly here, to try a null destination and the
    // default GraphOutputSlot marker.
    EXPECT_TRUE(ConnectForScripts(source.Get(), nullptr, 0, 0));
    EXPECT_TRUE(ConnectForScripts(nullptr, GraphOutputSlot(), 0, 0));
    EXPECT_TRUE(ConnectForScripts(source.Get(), GraphOutputSlot(), 0, 0));
    EXPECT_EQ(source.Get()->GetOutputSlot(0).node, nullptr) << "the marker counts as no destination";

    RefusingNode* refusing = CreateGraphNode<RefusingNode>();
    WeakHandle destination = Adopt(refusing);
    EXPECT_EQ(NodeConnect(&source, &destination, 0, -1), 0);
    // The destination refuses after the source's turn, so the source's port must be back to no
    // node; otherwise it would point at a node that has no matching input.
    EXPECT_EQ(source.Get()->GetOutputSlot(0).node, nullptr);

    // A source that refuses changes nothing at the destination.
    RefusingNode* refusingSource = CreateGraphNode<RefusingNode>();
    refusingSource->refuseOutput = true;
    WeakHandle from = Adopt(refusingSource);
    EXPECT_EQ(NodeConnect(&from, &target, 0, -1), 0);
    // Still the one input made by the connection without a source at the start of the test.
    EXPECT_EQ(NodeGetInputCount(&target), 1);
    (void)none;
}

TEST_F(NodeGraphBindingsTest, LockedNodesLogAndChangeNothing)
{
    WeakHandle node = NewNode();
    WeakHandle input = NewNode();
    // Connected before the locks go on, so there is an input and a weight that the refused calls
    // could have changed.
    ASSERT_EQ(NodeConnect(&input, &node, 0, -1), 1);
    EXPECT_EQ(NodeCanChangePorts(&node), 1);
    EXPECT_EQ(NodeCanSetWeights(&node), 1);
    EXPECT_EQ(NodeCanDestroy(&node), 1);
    node.Get()->SetPropertyFlags(GraphNode::kPortsLocked | GraphNode::kWeightsLocked | GraphNode::kDestroyLocked);
    EXPECT_EQ(NodeCanChangePorts(&node), 0);
    EXPECT_EQ(NodeCanSetWeights(&node), 0);
    EXPECT_EQ(NodeCanDestroy(&node), 0);

    // Opened after the setup, so the count below covers the four refused calls alone.
    LogCapture log;
    NodeSetInputWeight(&node, 0, 0.5f);
    EXPECT_EQ(NodeConnect(&input, &node, 0, -1), 0);
    NodeDisconnectInput(&node, 0);
    NodeDestroy(&node);
    ASSERT_EQ(log.Records().size(), 4u);
    // One line for each refused call, in call order: weight, connect, disconnect, destroy. Connect
    // and disconnect share the port lock's line.
    const int lines[] = {kNodeWeightsLockedLine, kNodePortsLockedLine, kNodePortsLockedLine, kNodeDestroyLockedLine};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log.Records()[i].line, lines[i]) << i;
    // The weight is still 1, not the 0.5 that was asked for.
    EXPECT_FLOAT_EQ(NodeGetInputWeight(&node, 0), 1.0f);
    EXPECT_EQ(NodeGetInputCount(&node), 1);
    EXPECT_EQ(NodeHandleIsValid(&node), 1);

    NodeSetScriptFlag(&node, 1);
    // The binding's on/off argument sets the bit with value 2 in the script flags, and passing 0
    // clears it.
    EXPECT_EQ(node.Get()->GetScriptFlags(), 2u);
    NodeSetScriptFlag(&node, 0);
    EXPECT_EQ(node.Get()->GetScriptFlags(), 0u);
    WeakHandle empty;
    // An empty handle is accepted by this call, unlike by the checked bindings above.
    NodeSetScriptFlag(&empty, 1);
}

} // namespace
