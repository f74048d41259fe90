/*
 * Lets scripts build, wire and drive graph nodes, and set the time and update mode of the graph a
 * component plays. Node calls receive the address of a WeakHandle, which CheckedNode, RequiredNode
 * or LookedUpNode turns into a GraphNode; the three differ in how they take an outdated or empty
 * handle. Connecting, disconnecting, destroying and setting a weight by index first test a lock
 * bit of the node, and a refusal is logged. Destroying a node also raises its record's version,
 * which outdates the handles still held. One macro list at the end feeds both halves of the
 * binding table.
 */
#include "bindings/NodeGraphBindings.h"

#include "animation/graph/AnimationNode.h"
#include "object/graph/NodeGraph.h"
#include "core/log/LogMessage.h"
#include "object/GraphBehaviour.h"
#include "object/managed/NodeHandleChecks.h"
#include "object/managed/ScriptClasses.h"

namespace
{

// The script-settable bit of a node's script flags.
constexpr uint32_t kScriptSettableFlag = 2;

// Logged when a lock bit refuses an operation. The ports text serves both connecting and
// disconnecting.
const char kWeightsLockedText[] = "The input weights of this node cannot be set";
const char kPortsLockedText[] = "The inputs of this node cannot be changed";
const char kDestroyLockedText[] = "This node cannot be destroyed";

// The node behind a handle that passed the standard check.
GraphNode* CheckedNode(const WeakHandle* handle)
{
    RaiseIfNullArgument(handle);
    CheckWeakHandle(*handle);
    // The result can still be null after the check. RequiredNode raises for that, while
    // NodeConnect passes the null on as its target.
    return handle->record->node.load(std::memory_order_acquire);
}

// Node operations need a node behind the handle as well.
GraphNode& RequiredNode(const WeakHandle* handle)
{
    GraphNode* node = CheckedNode(handle);
    RaiseIfNullArgument(node);
    return *node;
}

bool Has(const GraphNode& node, uint32_t flag)
{
    // True when at least one bit of the mask is set; the callers here pass one lock constant at a
    // time.
    return (node.GetPropertyFlags() & flag) != 0;
}

void LogRefused(const char* text, int line)
{
    // The line comes from the constants in the header instead of __LINE__, so the logged position
    // of a refusal stays the same when code in this file moves.
    LogMessage(text, 0, __FILE__, line, 1);
}

// The node at a look-up by handle, null for an outdated handle.
GraphNode* LookedUpNode(const WeakHandle* handle)
{
    RaiseIfNullArgument(handle);
    RaiseIfNullArgument(handle->record);
    // A null handle or record raises, but an outdated handle gives null. The two look-ups built on
    // this therefore return null to the script for a node that is gone, where the node operations
    // run the raising check.
    if (!WeakHandle::IsValid(*handle))
        return nullptr;
    GraphNode* node = handle->record->node.load(std::memory_order_acquire);
    RaiseIfNullArgument(node);
    return node;
}

// The component whose graph a host binding reaches: every managed host class
// stands for a graph-owning component.
GraphBehaviour& GraphHostOf(ScriptObject* self)
{
    SceneObject* object = GetNativeReceiver<SceneObject>(self);
    // The type test has to come before the static_cast below, which does no check of its own. A
    // component of another class raises here and never reaches the graph calls.
    if (!object->IsDerivedFrom(GraphBehaviour::GetClassTypeInfo()))
        RaiseInvalidOperation("The component plays no node graph.");
    return *static_cast<GraphBehaviour*>(object);
}

} // namespace

ScriptObject* NodeGraphCreateScriptNode(ScriptObject* type)
{
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    // Creation can give null, for which the script receives null. Otherwise the script instance of
    // the new node is wrapped together with a fresh handle to it.
    GraphNode* node = GraphNode::CreateForScriptClass(klass, GraphNode::kScriptNodeKind);
    if (!node)
        return nullptr;
    return NodeGraph::WrapNode(node->GetScriptInstance(), MakeWeakHandle(node));
}

void NodeGraphCreateEmptyNode(WeakHandle* out)
{
    // Checked before the node is created, so a null out pointer cannot leave behind a node that no
    // handle names.
    RaiseIfNullArgument(out);
    *out = MakeWeakHandle(CreateGraphNode<GraphNode>(GraphNode::kScriptNodeKind));
}

ScriptObject* NodeGraphGetNodeObjectOfType(ScriptObject* type, WeakHandle* handle)
{
    GraphNode* node = LookedUpNode(handle);
    if (!node)
        return nullptr;
    ScriptClass* klass = ClassFromTypeObject(type);
    // The node decides whether it can be seen as the class. Refusal raises instead of returning
    // null, so a null result from this function does not stand for a wrong type. The message has a
    // fallback wording because the type object may yield no class.
    if (!node->AcceptsScriptClass(klass))
        RaiseTypeNotAccepted("The node cannot be seen as %s", klass ? GetScriptClassName(klass) : "that type");
    return node->GetScriptObject(klass);
}

ScriptObject* NodeGraphGetNodeScriptInstance(WeakHandle* handle)
{
    GraphNode* node = LookedUpNode(handle);
    return node ? node->GetScriptInstance() : nullptr;
}

uint8_t NodeHandleIsValid(WeakHandle* handle)
{
    // Asks without raising: a null handle is answered with false before it is dereferenced, so
    // scripts can call this on a handle they are unsure of.
    return ScriptBoolResult(handle && WeakHandle::IsValid(*handle));
}

uint8_t NodeCanChangePorts(WeakHandle* handle)
{
    // The flag says what is locked and the script asks what is allowed, hence the negation. The
    // same bit makes NodeConnect and NodeDisconnectInput refuse.
    return ScriptBoolResult(!Has(RequiredNode(handle), GraphNode::kPortsLocked));
}

uint8_t NodeCanSetWeights(WeakHandle* handle)
{
    return ScriptBoolResult(!Has(RequiredNode(handle), GraphNode::kWeightsLocked));
}

uint8_t NodeCanDestroy(WeakHandle* handle)
{
    return ScriptBoolResult(!Has(RequiredNode(handle), GraphNode::kDestroyLocked));
}

int32_t NodeGetPlayState(WeakHandle* handle)
{
    return RequiredNode(handle).GetPlayState();
}

void NodeSetPlayState(WeakHandle* handle, int32_t state)
{
    RequiredNode(handle).SetPlayState(state);
}

double NodeGetTime(WeakHandle* handle)
{
    return RequiredNode(handle).GetTime();
}

void NodeSetTime(WeakHandle* handle, double seconds)
{
    RequiredNode(handle).SetTime(seconds);
}

double NodeGetDuration(WeakHandle* handle)
{
    return RequiredNode(handle).GetDuration();
}

void NodeSetDuration(WeakHandle* handle, double seconds)
{
    RequiredNode(handle).SetDuration(seconds);
}

void NodeSetInputWeight(WeakHandle* handle, int32_t index, float weight)
{
    GraphNode& node = RequiredNode(handle);
    // The lock is tested before the index is looked at, so a locked node logs the refusal for an
    // index out of range as well. The index itself goes on to SetInputBlend unchecked.
    if (Has(node, GraphNode::kWeightsLocked))
    {
        LogRefused(kWeightsLockedText, kNodeWeightsLockedLine);
        return;
    }
    AnimationNode::SetInputBlend(node, index, weight);
}

void NodeSetInputWeightOfNode(WeakHandle* handle, WeakHandle* input, float weight)
{
    GraphNode& node = RequiredNode(handle);
    CheckWeakHandleArgument(*handle, false);
    // A stale input handle's record no longer names its node (or names
    // another one), so it selects nothing.
    if (!input || !WeakHandle::IsValid(*input))
        return;
    // Turns the input node into its port index. A negative result means the node is not among the
    // inputs, and the call then changes nothing and logs nothing.
    const int32_t index = node.FindInput(input->Get());
    if (index >= 0)
        AnimationNode::SetInputBlend(node, index, weight);
}

float NodeGetInputWeight(WeakHandle* handle, int32_t index)
{
    GraphNode& node = RequiredNode(handle);
    // An index outside the inputs reads as weight 0 and does not raise. With two inputs, 0 and 1
    // are read, while 2 and -1 both give 0.
    if (index < 0 || uint32_t(index) >= node.GetInputCount())
        return 0.0f;
    return node.GetInput(uint32_t(index)).weight;
}

int32_t NodeGetInputCount(WeakHandle* handle)
{
    return int32_t(RequiredNode(handle).GetInputCount());
}

int32_t NodeGetOutputCount(WeakHandle* handle)
{
    return int32_t(RequiredNode(handle).GetOutputCount());
}

void NodeGetInput(WeakHandle* handle, int32_t index, WeakHandle* out)
{
    GraphNode& node = RequiredNode(handle);
    RaiseIfNullArgument(out);
    // The range is tested before the port is read. An index out of range gives null, and both that
    // and a port without a real node end as an empty handle in out, so the script cannot tell the
    // two apart.
    GraphNode* input = index >= 0 && uint32_t(index) < node.GetInputCount() ? node.GetInput(uint32_t(index)).node
                                                                            : nullptr;
    *out = IsRealNode(input) ? MakeWeakHandle(input) : WeakHandle{};
}

void NodeGetOutput(WeakHandle* handle, int32_t index, WeakHandle* out)
{
    GraphNode& node = RequiredNode(handle);
    RaiseIfNullArgument(out);
    // Follows the same rule as NodeGetInput, on the output slots: no real node at the index means
    // an empty handle.
    GraphNode* output = index >= 0 && uint32_t(index) < node.GetOutputCount()
                            ? node.GetOutputSlot(uint32_t(index)).node
                            : nullptr;
    *out = IsRealNode(output) ? MakeWeakHandle(output) : WeakHandle{};
}

uint8_t NodeConnect(WeakHandle* source, WeakHandle* destination, int32_t sourcePort, int32_t destinationPort)
{
    // CheckedNode is used here and not RequiredNode, so a handle that passes the check but has no
    // node behind it does not raise. The target may be null from here on, which is why the lock
    // test below asks for it first.
    GraphNode* target = CheckedNode(destination);
    RaiseIfNullArgument(source);
    CheckWeakHandleArgument(*source, true);
    // Only the destination's lock counts, since connecting changes the inputs of that node. The
    // source is not tested for one.
    if (target && Has(*target, GraphNode::kPortsLocked))
    {
        LogRefused(kPortsLockedText, kNodePortsLockedLine);
        return ScriptBoolResult(false);
    }
    // A source handle without a record becomes a null node. ConnectForScripts thus has to take
    // null on either side, and its answer is what the script receives.
    GraphNode* from = source->record ? source->Get() : nullptr;
    return ScriptBoolResult(ConnectForScripts(from, target, sourcePort, destinationPort));
}

void NodeDisconnectInput(WeakHandle* handle, int32_t index)
{
    GraphNode& node = RequiredNode(handle);
    // The lock covers all ports of the node, so it is tested whatever the index is. The index is
    // handed on unchecked.
    if (Has(node, GraphNode::kPortsLocked))
    {
        LogRefused(kPortsLockedText, kNodePortsLockedLine);
        return;
    }
    node.DisconnectInput(index);
}

void NodeDestroy(WeakHandle* handle)
{
    GraphNode& node = RequiredNode(handle);
    // A refused destroy returns before the version is raised, so handles to a locked node keep
    // working.
    if (Has(node, GraphNode::kDestroyLocked))
    {
        LogRefused(kDestroyLockedText, kNodeDestroyLockedLine);
        return;
    }
    // The record is used again after this call to raise the version, so it has to outlive the
    // destruction of its node.
    NodeGraph::DestroyNode(&node);
    // Every copy of the handle is outdated from here on, even while the node
    // waits for the scheduler to free it.
    handle->record->version.fetch_add(1, std::memory_order_acq_rel);
}

void NodeSetScriptFlag(WeakHandle* handle, uint8_t value)
{
    // This setter does not raise: a null handle, a handle without a record or one without a real
    // node is ignored.
    GraphNode* node = handle && handle->record ? handle->record->node.load(std::memory_order_acquire) : nullptr;
    if (!IsRealNode(node))
        return;
    // The flags are read, changed in one bit and written back, so the other script flags survive.
    // Flags of 5 become 7 for true, and 7 becomes 5 for false.
    const uint32_t flags = node->GetScriptFlags();
    node->SetScriptFlags(ScriptBoolArgument(value) ? flags | kScriptSettableFlag : flags & ~kScriptSettableFlag);
}

// ---- the component that plays a graph ----

void GraphHostSetTime(ScriptObject* self, double seconds)
{
    // GraphHostOf raises for a component that cannot own a graph, so the four host functions need
    // no type test of their own.
    GraphHostOf(self).SetGraphTime(seconds);
}

double GraphHostGetTime(ScriptObject* self)
{
    return GraphHostOf(self).GetGraphTime();
}

// Like the time, the update mode belongs to the graph the component plays
// now: without one there is nothing to set, and the mode reads 0.
void GraphHostSetUpdateMode(ScriptObject* self, int32_t mode)
{
    if (NodeGraph* graph = GraphHostOf(self).GetGraph())
        graph->SetUpdateMode(mode);
}

int32_t GraphHostGetUpdateMode(ScriptObject* self)
{
    const NodeGraph* graph = GraphHostOf(self).GetGraph();
    return graph ? graph->GetUpdateMode() : 0;
}

namespace
{

// Each entry pairs a script method name with its native function, and the list is expanded twice
// below. Adding or removing a binding is thus one edit, and the two arrays cannot fall out of
// step.
#define NODE_BINDINGS(X)                                                                                        \
    X("GannetCore.Graphs.GraphNodes::CreateScriptNode", NodeGraphCreateScriptNode)                             \
    X("GannetCore.Graphs.GraphNodes::CreateEmptyNode", NodeGraphCreateEmptyNode)                               \
    X("GannetCore.Graphs.GraphNodes::GetNodeObjectOfType", NodeGraphGetNodeObjectOfType)                       \
    X("GannetCore.Graphs.GraphNodes::GetNodeScriptInstance", NodeGraphGetNodeScriptInstance)                   \
    X("GannetCore.Graphs.NodeHandle::IsValidHandle", NodeHandleIsValid)                                        \
    X("GannetCore.Graphs.NodeHandle::get_canChangeInputs", NodeCanChangePorts)                                 \
    X("GannetCore.Graphs.NodeHandle::get_canSetWeights", NodeCanSetWeights)                                    \
    X("GannetCore.Graphs.NodeHandle::get_canDestroy", NodeCanDestroy)                                          \
    X("GannetCore.Graphs.NodeHandle::GetPlayState", NodeGetPlayState)                                          \
    X("GannetCore.Graphs.NodeHandle::SetPlayState", NodeSetPlayState)                                          \
    X("GannetCore.Graphs.NodeHandle::GetTime", NodeGetTime)                                                    \
    X("GannetCore.Graphs.NodeHandle::SetTime", NodeSetTime)                                                    \
    X("GannetCore.Graphs.NodeHandle::GetDuration", NodeGetDuration)                                            \
    X("GannetCore.Graphs.NodeHandle::SetDuration", NodeSetDuration)                                            \
    X("GannetCore.Graphs.NodeHandle::SetInputWeight", NodeSetInputWeight)                                      \
    X("GannetCore.Graphs.NodeHandle::SetInputWeightOfNode", NodeSetInputWeightOfNode)                          \
    X("GannetCore.Graphs.NodeHandle::GetInputWeight", NodeGetInputWeight)                                      \
    X("GannetCore.Graphs.NodeHandle::get_inputCount", NodeGetInputCount)                                       \
    X("GannetCore.Graphs.NodeHandle::get_outputCount", NodeGetOutputCount)                                     \
    X("GannetCore.Graphs.NodeHandle::GetInput", NodeGetInput)                                                  \
    X("GannetCore.Graphs.NodeHandle::GetOutput", NodeGetOutput)                                                \
    X("GannetCore.Graphs.NodeHandle::Connect", NodeConnect)                                                    \
    X("GannetCore.Graphs.NodeHandle::DisconnectInput", NodeDisconnectInput)                                    \
    X("GannetCore.Graphs.NodeHandle::Destroy", NodeDestroy)                                                    \
    X("GannetCore.Graphs.NodeHandle::SetDestroyWhenDisconnected", NodeSetScriptFlag)                           \
    X("GannetCore.Animator::SetGraphTime", GraphHostSetTime)                                                   \
    X("GannetCore.Animator::GetGraphTime", GraphHostGetTime)                                                   \
    X("GannetCore.Animator::SetGraphUpdateMode", GraphHostSetUpdateMode)                                       \
    X("GannetCore.Animator::GetGraphUpdateMode", GraphHostGetUpdateMode)

// Each of these two macros keeps one half of an entry and drops the other.
#define NODE_NAME(name, function) name,
#define NODE_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Both arrays hold an entry's halves at the same index and end with a null pointer.
const char* const kNames[] = {NODE_BINDINGS(NODE_NAME) nullptr};
const void* const kFunctions[] = {NODE_BINDINGS(NODE_FUNCTION) nullptr};

#undef NODE_NAME
#undef NODE_FUNCTION
#undef NODE_BINDINGS

} // namespace

const ScriptBindingTable kNodeGraphBindings = {kNames, kFunctions};

void RegisterNodeGraphBindings()
{
    RegisterScriptBindingTable(kNodeGraphBindings);
}
