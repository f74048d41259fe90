/*
 * Wires the nodes of a time-driven graph together and lets a script object implement a node. An
 * edge is stored at both ends, in the source's output slot and the target's input slot, inside
 * array blocks pooled by PhaseScheduler. Play state and time are pushed from a node to its inputs,
 * and GraphTraversal follows the same links, multiplying weights. Release has to run before the
 * destructor, which neither calls OnDestroy nor frees the script handle.
 */
#include "object/graph/GraphNode.h"

#include "object/graph/NodeGraph.h"
#include "object/graph/PhaseScheduler.h"
#include "core/log/LogMessage.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstdio>

namespace {

constexpr int kOutputPortLine = 142;
constexpr int kOutputBusyLine = 150;
constexpr int kDisconnectLine = 201;

uint64_t RotateLeft(uint64_t value, uint32_t bits)
{
    // A shift by 64 is undefined for a 64-bit value, so 0 is split off; 64 itself is masked to 0
    // and changes nothing.
    bits &= 63;
    return bits == 0 ? value : (value << bits) | (value >> (64 - bits));
}

// The node's script callback of that slot, or null.
const ScriptMethodRef* FindScriptCallback(int16_t callbacks, int32_t slot)
{
    // Only positive indices name a callback set: -1 is stored for a node without a script class,
    // and 0 is the initial value CallbacksUnresolved tests for.
    if (callbacks <= 0)
        return nullptr;
    const ScriptCallbackSet* set = GetPhaseScheduler().GetScriptCallbackSet(callbacks);
    return set && !set->methods[slot].IsNull() ? &set->methods[slot] : nullptr;
}

} // namespace

bool WeakHandle::IsValid(const WeakHandle& handle)
{
    return handle.record != nullptr && handle.record->version.load(std::memory_order_acquire) == handle.version;
}

GraphNode* WeakHandle::Get() const
{
    return IsValid(*this) ? record->node.load(std::memory_order_acquire) : nullptr;
}

GraphNode::GraphNode(int32_t userValue) : m_UserValue(userValue)
{
    TakeArrays();
}

GraphNode::GraphNode(ScriptObject* scriptObject, uint32_t scriptHandle, int32_t userValue) : m_UserValue(userValue)
{
    TakeArrays();
    // A lone handle supplies the object, and a lone object gets a new strong handle. If both are
    // given, neither step runs.
    if (!scriptObject && scriptHandle != 0)
        scriptObject = GetScriptHandleTarget(scriptHandle);
    if (scriptObject && scriptHandle == 0)
    {
        const ScriptHandle handle = NewStrongScriptHandle(scriptObject);
        scriptHandle = handle == kNullScriptHandle ? 0 : handle;
    }
    m_ScriptObject = scriptObject;
    m_ScriptHandle = scriptObject ? scriptHandle : 0;
    // Without a script object (no runtime) there are no callbacks to call.
    ScriptClass* klass = GetScriptObjectClass(scriptObject);
    m_ScriptCallbacks = klass ? GetPhaseScheduler().GetScriptCallbacks(klass) : int16_t(-1);
}

GraphNode::~GraphNode()
{
    if (m_HandleRecord)
        PhaseScheduler::RetireHandleRecord(m_HandleRecord);
    m_HandleRecord = nullptr;
    PhaseScheduler::ReleaseNodeArrays(m_Arrays);
    m_Arrays = nullptr;
}

// Gives the node one free output port at once, so port 0, or -1 which SetOutputNode reads as 0,
// can be bound without setup.
void GraphNode::TakeArrays()
{
    m_Arrays = PhaseScheduler::AcquireNodeArrays(0);
    m_Arrays->outputs.PushBack(GraphNodeOutput{0, nullptr});
}

void GraphNode::OnGraphFrame(const GraphFrameRecord& frame, GraphNode*)
{
    CallScriptFrameCallback(kScriptCallbackPrepareFrame, frame, nullptr);
    Evaluate();
}

void GraphNode::ProcessFrame(const GraphFrameRecord& frame, GraphOutput* output, int32_t)
{
    CallScriptFrameCallback(kScriptCallbackProcessFrame, frame, output);
}

void GraphNode::CallScriptFrameCallback(int32_t slot, const GraphFrameRecord& frame, GraphOutput* output)
{
    const ScriptMethodRef* method = FindScriptCallback(m_ScriptCallbacks, slot);
    if (!method)
        return;
    ScriptObject* instance = GetScriptInstance();
    if (!instance)
        return;
    // The script gets a copy of the frame: it may change its argument freely.
    GraphFrameRecord copy = frame;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(instance, *method);
    call.PushArgPointer(&copy);
    if (slot == kScriptCallbackProcessFrame)
        call.PushPointerValue(reinterpret_cast<uintptr_t>(output));
    call.Invoke();
}

void GraphNode::Release()
{
    // OnDestroy goes first because its instance is found through the handle freed next. With both
    // fields cleared, a second call does nothing.
    if (const ScriptMethodRef* method = FindScriptCallback(m_ScriptCallbacks, kScriptCallbackOnDestroy))
    {
        if (ScriptObject* instance = GetScriptInstance())
            ScriptCallContext::ScriptCallContextOnTarget(instance, *method).Invoke();
    }
    if (m_ScriptHandle != 0)
        FreeScriptHandle(m_ScriptHandle);
    m_ScriptHandle = 0;
    m_ScriptObject = nullptr;
}

bool GraphNode::AcceptsScriptClass(ScriptClass* klass) const
{
    // With B derived from A, a node whose object is a B accepts A and B but refuses a class
    // derived from B.
    ScriptClass* own = GetScriptObjectClass(m_ScriptObject);
    if (!own)
        return true;
    return klass && (own == klass || GetScriptRuntimeApi().ClassIsSubclassOf(own, klass, 0) != 0);
}

ScriptObject* GraphNode::GetScriptObject(ScriptClass* klass)
{
    if (!klass || !AcceptsScriptClass(klass))
        return nullptr;
    return NodeGraph::WrapNode(NewScriptObject(klass), MakeWeakHandle(this));
}

ScriptObject* GraphNode::GetScriptInstance() const
{
    // The handle's target wins over the stored pointer, which serves only when there is no handle.
    return m_ScriptHandle != 0 ? GetScriptHandleTarget(ScriptHandle(m_ScriptHandle)) : m_ScriptObject;
}

GraphNode* GraphNode::CreateForScriptClass(ScriptClass* klass, int32_t kind)
{
    ScriptObject* instance = klass ? NewScriptObject(klass) : nullptr;
    if (!instance)
        return nullptr;
    return CreateGraphNode<GraphNode>(instance, uint32_t(0), kind);
}

namespace {


// A graph that scripts wired into a cycle would pass a time or play state
// round for ever; past this depth the setters stop passing it on.
constexpr int kMaximumPropagationDepth = 4096;
thread_local int t_PropagationDepth = 0;

// Counts its own call first, so the outermost setter runs at depth 1. The call at depth 4096 still
// stores its value and tells its script, but leaves its inputs alone.
struct PropagationScope
{
    PropagationScope() { ++t_PropagationDepth; }
    ~PropagationScope() { --t_PropagationDepth; }
    bool Deeper() const { return t_PropagationDepth < kMaximumPropagationDepth; }
};

} // namespace

void GraphNode::SetPlayState(int32_t state)
{
    m_PlayState = state;
    if (const ScriptMethodRef* method = FindScriptCallback(m_ScriptCallbacks, kScriptCallbackOnSetPlayState))
    {
        if (ScriptObject* instance = GetScriptInstance())
        {
            ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(instance, *method);
            call.PushEnum(state);
            call.Invoke();
        }
    }
    const PropagationScope scope;
    for (uint32_t i = 0; scope.Deeper() && i < m_Arrays->inputs.size(); ++i)
        if (GraphNode* input = m_Arrays->inputs[i].node; IsRealNode(input))
            input->SetPlayState(state);
}

void GraphNode::SetTime(double seconds)
{
    m_LocalTime = seconds;
    if (const ScriptMethodRef* method = FindScriptCallback(m_ScriptCallbacks, kScriptCallbackOnSetTime))
    {
        if (ScriptObject* instance = GetScriptInstance())
        {
            ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(instance, *method);
            // The script receives the time narrowed to float; m_LocalTime and the inputs get the
            // full double.
            call.PushFloat(float(seconds));
            call.Invoke();
        }
    }
    const PropagationScope scope;
    for (uint32_t i = 0; scope.Deeper() && i < m_Arrays->inputs.size(); ++i)
        if (GraphNode* input = m_Arrays->inputs[i].node; IsRealNode(input))
            input->SetTime(seconds);
}

float GraphNode::GetInputWeight(int32_t index) const
{
    if (index < 0 || uint32_t(index) >= m_Arrays->inputs.size())
        return kDefaultInputWeight;
    return m_Arrays->inputs[uint32_t(index)].weight;
}

void GraphNode::SetInputWeight(int32_t index, float weight)
{
    if (index >= 0 && uint32_t(index) < m_Arrays->inputs.size())
        m_Arrays->inputs[uint32_t(index)].weight = weight;
}

int32_t GraphNode::FindInput(const GraphNode* node) const
{
    for (uint32_t i = 0; i < m_Arrays->inputs.size(); ++i)
    {
        if (m_Arrays->inputs[i].node == node)
            return int32_t(i);
    }
    return -1;
}

bool GraphNode::SetOutputNode(GraphNode* node, int32_t port)
{
    if (port == -1)
        port = 0;
    char message[96];
    if (port < 0 || uint32_t(port) >= m_Arrays->outputs.size())
    {
        std::snprintf(message, sizeof(message), "Graph node has no output port %d", port);
        LogMessage(message, 0, "", kOutputPortLine, 1);
        return false;
    }
    GraphNodeOutput& slot = m_Arrays->outputs[uint32_t(port)];
    // Only a real node makes a port busy; a slot bound to a graph output can be bound again. Null
    // is refused on a busy port too, so freeing one takes ClearOutputSlot.
    if (slot.node != nullptr && slot.node != GraphOutputSlot())
    {
        std::snprintf(message, sizeof(message), "Output port %d of the graph node is connected already", port);
        LogMessage(message, 0, "", kOutputBusyLine, 1);
        return false;
    }
    slot.node = node;
    return true;
}

bool GraphNode::ConnectInputNode(GraphNode* node, int32_t port)
{
    DynamicArray<GraphNodeInput>& inputs = m_Arrays->inputs;
    // A port of 0 or more must already exist, and binding it leaves its weight as it was; a
    // negative port appends an input.
    if (port >= 0)
    {
        if (uint32_t(port) >= inputs.size() || inputs[uint32_t(port)].node == GraphOutputSlot())
            return false;
        inputs[uint32_t(port)].node = node;
        return true;
    }
    // A full array needs a larger pooled block first: with capacity 4 << c, the fifth input of a
    // class 0 block comes here. The append goes through m_Arrays because the inputs reference may
    // belong to the old block by then.
    if (inputs.size() == inputs.capacity())
        m_Arrays = PhaseScheduler::GrowNodeArrays(m_Arrays);
    m_Arrays->inputs.PushBack(GraphNodeInput{kDefaultInputWeight, node});
    return true;
}

void GraphNode::DisconnectInput(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_Arrays->inputs.size())
    {
        char message[96];
        std::snprintf(message, sizeof(message), "Graph node has no input %d to disconnect", index);
        LogMessage(message, 0, "", kDisconnectLine, 1);
        return;
    }
    GraphNodeInput& input = m_Arrays->inputs[uint32_t(index)];
    GraphNode* node = input.node;
    // The slot is emptied but not removed, so the inputs after it keep their index.
    input.node = nullptr;
    if (IsRealNode(node))
    {
        if (node->GetOutputCount() > 0)
            node->ClearOutputSlot(0);
        if (node->IsQueuedForDestruction())
            GetPhaseScheduler().QueueNodeDestruction(node);
    }
}

bool ConnectForScripts(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort)
{
    // Unlike in Connect, a graph output placeholder as target binds nothing here and still answers
    // true.
    if (!IsRealNode(target))
        return true;
    return Connect(source, target, sourcePort, targetPort);
}

bool Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort)
{
    if (target == nullptr)
        return true;
    // A graph output as target binds the source's port to it.
    if (target == GraphOutputSlot())
        return !source || source->SetOutput(target, sourcePort);
    // The output side goes first, so a refused port leaves the target untouched. A null source
    // skips this step and passes null to the target's input.
    if (source && !source->SetOutput(target, sourcePort))
        return false;
    if (target->ConnectInput(source, targetPort))
        return true;
    // The port the source just bound goes back to none (binding null to a
    // taken port would be refused as busy).
    const int32_t port = sourcePort == -1 ? 0 : sourcePort;
    if (source && port >= 0 && uint32_t(port) < source->GetOutputCount())
        source->ClearOutputSlot(uint32_t(port));
    return false;
}

WeakHandle MakeWeakHandle(GraphNode* node)
{
    if (!node)
        return WeakHandle{};
    NodeHandleRecord* record = node->GetHandleRecord();
    // The record is taken on first request and then shared by the node's handles. Its version is
    // copied as found, not reset, so handles from an earlier owner go on failing to match.
    if (!record)
    {
        record = PhaseScheduler::AcquireHandleRecord();
        record->node.store(node, std::memory_order_release);
        node->SetHandleRecord(record);
    }
    return WeakHandle{record, record->version.load(std::memory_order_acquire)};
}

// The weight is the product of the link weights on the way: from a root at 1, inputs of 0.5 and
// then 0.5 give 0.25. A node is visited once for each followed path to it.
void GraphTraversal::Visit(GraphTraversal& state, void* context, GraphNode* node, GraphNode* parent, void* a,
                           void* b, int32_t c, float weight)
{
    if (!IsRealNode(node))
        return;
    // A null parent marks the start of a walk, and the results are reset only there.
    if (!parent)
    {
        state.stamp = 0;
        state.parallelSafe = true;
    }
    if (state.parallelSafe && !node->IsParallelSafe())
        state.parallelSafe = false;
    if (weight > 0.0f && state.callback)
        state.callback(context, node, parent, a, b, c);
    uint32_t count = node->GetInputCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const GraphNodeInput input = node->GetInput(i);
        // Links are folded in whether followed or not. Rotating by index + 1 makes position count:
        // one node on inputs 0 and 1 would otherwise cancel out under XOR. A null input adds
        // nothing.
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(input.node)) * kStampMultiplier;
        state.stamp ^= RotateLeft(h, i + 1);
        // With followPausedInputs set, a playing input of weight 0 is entered too. The accumulated
        // weight is then 0 from there on, so no callback runs, yet stamp and parallelSafe still
        // take those nodes in.
        bool follow = input.weight > 0.0f ||
                      (IsRealNode(input.node) && input.node->GetPlayState() == GraphNode::kPlayStatePlaying &&
                       state.followPausedInputs);
        if (follow)
            Visit(state, context, input.node, node, a, b, c, weight * input.weight);
    }
}
