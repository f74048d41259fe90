// The Animator's parameters, layer and state queries and state-script calls:
// everything is forwarded to the controller nodes its output reaches.
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorConstants.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/ControllerNode.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The temporary copy of the node list that state scripts may not disturb.
constexpr MemoryCategory kStateScriptListCategory = MemoryCategory(1);

// Null for an empty list as well as for an empty first entry. Call HasGraph before it, because
// that is what fills the list.
ControllerNode* FirstNode(const Animator& animator)
{
    return animator.controllerNodes.empty() ? nullptr : animator.controllerNodes[0];
}

// Statuses are combined with OR, so the result can carry bits from several nodes and need not
// equal any single node's answer. With a graph but no nodes it is 0.
template <class Write> uint32_t WriteToEveryNode(Animator& animator, Write write)
{
    if (!animator.HasGraph())
        return kAnimatorStatusNoGraph;
    uint32_t status = 0;
    for (ControllerNode* node : animator.controllerNodes)
        if (node)
            status |= write(*node);
    return status;
}

template <class T, class Read> uint32_t ReadFromFirstNode(Animator& animator, T& out, Read read)
{
    // Reset before the first return, so a caller that ignores the status reads a zero value and
    // not stale data.
    out = T();
    if (!animator.HasGraph())
        return kAnimatorStatusNoGraph;
    ControllerNode* node = FirstNode(animator);
    return node ? read(*node) : kAnimatorStatusNoGraph;
}

// The first node's answer, or the fallback without graph or node.
template <class R, class Query> R AskFirstNode(Animator& animator, R fallback, Query query)
{
    if (!animator.HasGraph())
        return fallback;
    ControllerNode* node = FirstNode(animator);
    return node ? query(*node) : fallback;
}
// A cross-fade reaches every node, but only of an Animator that runs its own controller.
using CrossFadeOperation = void (ControllerNode::*)(int32_t, uint32_t, float, float, float);
// The member pointer lets the normalised and the seconds variant share the walk and its checks.
// The arguments reach each node unchanged.
void CrossFadeEveryNode(Animator& animator, CrossFadeOperation operation, int32_t layer, uint32_t stateId,
                        float time, float duration, float extra)
{
    if (!animator.HasGraph() || !animator.HasOwnController())
        return;
    for (ControllerNode* node : animator.controllerNodes)
        if (node)
            (node->*operation)(layer, stateId, time, duration, extra);
}
} // namespace

// More than a query: it fills controllerNodes on first use, so methods that walk the list call it
// first. True means that the output handle is valid, not that a node was found, which is why
// callers still test for null. An empty list is collected again on the next call.
bool Animator::HasGraph()
{
    if (!WeakHandle::IsValid(output))
        return false;
    if (controllerNodes.empty())
        if (AnimationNode* node = GetOutputNode())
        {
            AnimationNodeList list(kAnimatorGraphCategory);
            node->CollectControllers(list);
            // The collected nodes are cast without a check, so CollectControllers must add nothing
            // but controller nodes.
            for (AnimationNode* found : list)
                controllerNodes.PushBack(static_cast<ControllerNode*>(found));
        }
    return true;
}

// ---- writes ---------------------------------------------------------------------------------------

uint32_t Animator::WriteFloatParameter(uint32_t id, float value)
{
    return WriteToEveryNode(*this, [&](ControllerNode& node) { return node.WriteFloatParameter(id, value); });
}

// Moves part of the way from the current value to the target. With current 0, target 10, dampTime
// 0.1 and delta 0.1, the step is 10 * 0.1 / 0.2, so 5 is written. A dampTime of zero or less
// writes the target at once.
uint32_t Animator::WriteFloatParameterSmoothed(uint32_t id, float target, float dampTime, float delta)
{
    if (!HasGraph())
        return kAnimatorStatusNoGraph;
    float value = target;
    if (dampTime > 0.0f)
    {
        // The last node that holds the parameter gives the value to move from.
        float current = 0.0f;
        for (ControllerNode* node : controllerNodes)
            if (node)
            {
                float answer = 0.0f;
                if (node->ReadFloatParameter(id, answer) == kAnimatorStatusDone)
                    current = answer;
            }
        // A negative delta damps like a positive one, and a delta of 0 keeps the current value. As
        // dampTime is above zero here, the divisor cannot be zero.
        const float step = std::fabs(delta);
        value = current + (target - current) * step / (step + dampTime);
    }
    // The one smoothed value goes to every node, so nodes that held different values agree
    // afterwards.
    return WriteFloatParameter(id, value);
}

uint32_t Animator::WriteIntParameter(uint32_t id, int32_t value)
{
    return WriteToEveryNode(*this, [&](ControllerNode& node) { return node.WriteIntParameter(id, value); });
}

uint32_t Animator::WriteBoolParameter(uint32_t id, bool value)
{
    return WriteToEveryNode(*this,
                            [&](ControllerNode& node) { return node.WriteBoolParameter(id, value ? 1 : 0); });
}

uint32_t Animator::DisarmTrigger(uint32_t id)
{
    return WriteToEveryNode(*this, [&](ControllerNode& node) { return node.DisarmTrigger(id); });
}

uint32_t Animator::ArmTrigger(uint32_t id)
{
    return WriteToEveryNode(*this, [&](ControllerNode& node) { return node.ArmTrigger(id); });
}

// WriteToEveryNode expects a status from its callback, so the lambda supplies 0; the combined
// result is dropped.
void Animator::SetLayerBlend(int32_t layer, float weight)
{
    WriteToEveryNode(*this,
                     [&](ControllerNode& node)
                     {
                         node.SetLayerBlend(layer, weight);
                         return 0u;
                     });
}

// ---- reads ----------------------------------------------------------------------------------------

uint32_t Animator::ReadFloatParameterWithSampling(uint32_t id, float& out, bool useSampling)
{
    // Two sources: without sampling the first controller node answers, with it the value comes
    // from the sampling memory and no node is asked.
    if (!useSampling)
        return ReadFromFirstNode(*this, out,
                                 [&](ControllerNode& node) { return node.ReadFloatParameter(id, out); });
    out = 0.0f;
    // Binding comes before the sampling pointers are read, as they are tested for null below and
    // not created here.
    EnsureBound();
    if (!HasGraph())
        return kAnimatorStatusNoGraph;
    const ValueArraySchema* schema = samplingDefinition ? samplingDefinition->parameterTable.Get() : nullptr;
    const ValueArray* values = samplingMemory ? samplingMemory->values.Get() : nullptr;
    if (!sampling.bindings || !schema || !values)
        return kAnimatorStatusNotReady;
    // The schema maps an id to a type and to an index into the array of that type. The search
    // stops at the first entry with the id.
    for (const ValueSchemaEntry& entry : schema->entries)
        if (entry.id == id)
        {
            // The index counts within the floats alone, so the type has to match before it is
            // used. The bound check covers a value array smaller than the schema says.
            if (entry.type != kValueFloat || entry.index >= values->floats.count)
                return kAnimatorStatusWrongType;
            out = values->floats[entry.index];
            return kAnimatorStatusDone;
        }
    return kAnimatorStatusNoParameter;
}

uint32_t Animator::ReadIntParameter(uint32_t id, int32_t& out)
{
    return ReadFromFirstNode(*this, out,
                             [&](ControllerNode& node) { return node.ReadIntParameter(id, out); });
}

// The answer is a byte, not a bool, matching the 1 or 0 that WriteBoolParameter passes to the
// nodes.
uint32_t Animator::ReadBoolParameter(uint32_t id, uint8_t& out)
{
    return ReadFromFirstNode(*this, out,
                             [&](ControllerNode& node) { return node.ReadBoolParameter(id, out); });
}

// ---- queries --------------------------------------------------------------------------------------

uint32_t Animator::GetParameterStatus(uint32_t id)
{
    return AskFirstNode(*this, uint32_t(kAnimatorStatusNoGraph),
                        [&](ControllerNode& node) { return node.GetParameterCurveStatus(id); });
}

uint32_t Animator::GetLayerCount()
{
    return AskFirstNode(*this, 0u, [](ControllerNode& node) { return node.GetLayerCount(); });
}

// The fallback is -1, because 0 would be a valid layer index.
int32_t Animator::FindLayer(const char* name)
{
    return AskFirstNode(*this, -1, [&](ControllerNode& node) { return node.FindLayer(name); });
}

float Animator::GetLayerBlend(int32_t layer)
{
    return AskFirstNode(*this, kAnimatorNoTime,
                        [&](ControllerNode& node) { return node.GetLayerBlend(layer); });
}

bool Animator::IsLayerBlending(int32_t layer)
{
    return AskFirstNode(*this, false, [&](ControllerNode& node) { return node.IsLayerBlending(layer); });
}

String Animator::GetLayerLabel(int32_t layer)
{
    return AskFirstNode(*this, String(), [&](ControllerNode& node) { return node.GetLayerLabel(layer); });
}

// Without a graph or a node the list is left as the caller passed it, so test the result before
// using the entries.
bool Animator::GetCurrentClips(int32_t layer, bool current, std::vector<ClipWeightEntry>& list)
{
    return AskFirstNode(*this, false,
                        [&](ControllerNode& node) { return node.GetClipWeights(layer, current, list); });
}

uint32_t Animator::GetClipCount(int32_t layer, bool current)
{
    return AskFirstNode(*this, 0u, [&](ControllerNode& node) { return node.GetClipCount(layer, current); });
}

bool Animator::GetStateStatus(int32_t layer, int32_t which, StateInfo& out)
{
    return AskFirstNode(*this, false,
                        [&](ControllerNode& node) { return node.GetStateStatus(layer, which, out); });
}

bool Animator::GetTransitionStatus(int32_t layer, TransitionStatus& out)
{
    return AskFirstNode(*this, false,
                        [&](ControllerNode& node) { return node.GetTransitionStatus(layer, out); });
}

bool Animator::ContainsState(int32_t layer, uint32_t stateId)
{
    return AskFirstNode(*this, false,
                        [&](ControllerNode& node) { return node.ContainsState(layer, stateId); });
}

// Silently does nothing for an Animator that does not run its own controller, even if its output
// reaches controller nodes.
void Animator::CrossFade(int32_t layer, uint32_t stateId, float time, float duration, float extra)
{
    CrossFadeEveryNode(*this, &ControllerNode::CrossFade, layer, stateId, time, duration, extra);
}

void Animator::CrossFadeSeconds(int32_t layer, uint32_t stateId, float time, float duration, float extra)
{
    CrossFadeEveryNode(*this, &ControllerNode::CrossFadeSeconds, layer, stateId, time, duration, extra);
}

std::vector<ParameterRecord> Animator::GetParameters()
{
    return AskFirstNode(*this, std::vector<ParameterRecord>(),
                        [](ControllerNode& node) { return node.GetParameters(); });
}

SceneObject* Animator::FindStateScript(ScriptClass* type)
{
    AnimationNode* top = WeakHandle::IsValid(output) ? GetOutputNode() : nullptr;
    if (!top)
        return nullptr;
    // Collected afresh into a local list instead of going through HasGraph, so controllerNodes is
    // neither read nor filled here. The first match in collection order wins.
    AnimationNodeList list(kStateScriptListCategory);
    top->CollectControllers(list);
    for (AnimationNode* node : list)
        if (SceneObject* script = static_cast<ControllerNode*>(node)->FindStateScript(type))
            return script;
    return nullptr;
}

// The nodes are handed out one after the other and out is not cleared here, so pass an empty array
// to get this Animator's scripts alone.
void Animator::ListStateScripts(ScriptClass* type, DynamicArray<InstanceId>& out)
{
    AnimationNode* top = WeakHandle::IsValid(output) ? GetOutputNode() : nullptr;
    if (!top)
        return;
    AnimationNodeList list(kStateScriptListCategory);
    top->CollectControllers(list);
    for (AnimationNode* node : list)
        static_cast<ControllerNode*>(node)->ListStateScripts(type, out);
}

String Animator::ResolveHash(uint32_t id) const
{
    // Asks the Animator's own node, not the first node of the output, so a graph without an own
    // controller gives an empty string.
    if (!ownNode || !ResolveController())
        return String();
    return ownNode->ResolveHash(id);
}

// ---- state scripts --------------------------------------------------------------------------------

bool Animator::InvokeStateScripts(uint32_t mask)
{
    if (!WeakHandle::IsValid(output) || !hasStateCallbacks)
        return false;
    // A script may rebind the Animator, which refills the node list: the walk
    // goes over a copy.
    DynamicArray<ControllerNode*> nodes(kStateScriptListCategory);
    nodes.Reserve(controllerNodes.size());
    for (ControllerNode* node : controllerNodes)
        nodes.PushBack(node);
    // Collects the answers of all calls; a true answer does not end the walk.
    bool takeOver = false;
    for (ControllerNode* node : nodes)
    {
        // A script that dropped the bindings may have freed the nodes too.
        if (!HasRigBindings())
            break;
        // These tests run before the workspace and outputs are used below. A node that is not
        // ready is skipped, and the walk goes on with the next one.
        const ControllerDef* constant = node ? node->GetConstant() : nullptr;
        if (!constant || !node->IsReady() || node->workspace->word == 0 || !node->stateOutputs)
            continue;
        // The definition and the outputs each have their own count, and the smaller one keeps the
        // index valid in both.
        const uint32_t machines =
            std::min(constant->stateMachines.count, node->stateOutputs->stateMachineCount);
        // HasRigBindings is asked again in each loop condition, because a script called in the
        // body may have dropped the bindings and with them the memory these pointers refer to.
        for (uint32_t i = 0; i < machines && HasRigBindings(); ++i)
        {
            const StateMachineOutput* outputs = node->stateOutputs->machineOutputs[i];
            const StateMachineRunData* run =
                i < node->workspace->stateMachines.count ? node->workspace->stateMachines[i].Get() : nullptr;
            if (!outputs || !run)
                continue;
            // Both phases are copied to locals before any script runs, so the second test does not
            // have to read outputs again after the first call.
            const uint32_t first = uint32_t(outputs->currentPhase);
            const uint32_t second = uint32_t(outputs->nextPhase);
            // A state that has just been left is the third slot; the state
            // that took its place is then the first.
            const bool left = (first & 2u) != 0;
            // With previousState 3 and currentState 5, a first phase of 18 has bit 2 set: the
            // first call goes to state 3 and the second to state 5. Without that bit they go to
            // state 5 and nextState.
            const int32_t firstTarget = left ? run->previousState : run->currentState;
            const int32_t secondTarget = left ? run->currentState : run->nextState;
            for (uint32_t j = 0; j < constant->layers.count && HasRigBindings(); ++j)
            {
                // Several layers can name the same state machine. Each of them gets its own call
                // with its own layer index, so the inner loop does not stop at the first match.
                const LayerDef* layer = constant->layers[j].Get();
                if (!layer || layer->stateMachineIndex != i)
                    continue;
                if (mask & first)
                {
                    StateInfo info;
                    // The call stands left of the ||, so it runs even when takeOver is already
                    // true; swapping the operands would skip the later scripts. Just the requested
                    // bits are passed: mask 16 with phase 18 gives 16.
                    if (node->FillStateStatus(int32_t(j), firstTarget, info))
                        takeOver = node->InvokeStateBehaviour(int32_t(j), info, mask & first) || takeOver;
                }
                // The first call may have dropped the bindings, so they are checked again before
                // the node is touched.
                if ((mask & second) && HasRigBindings())
                {
                    StateInfo info;
                    if (node->FillStateStatus(int32_t(j), secondTarget, info))
                        takeOver = node->InvokeStateBehaviour(int32_t(j), info, mask & second) || takeOver;
                }
            }
        }
    }
    return takeOver;
}

// ---- statistics -----------------------------------------------------------------------------------

ClipBindingStatistics Animator::GetStatistics()
{
    ClipBindingStatistics sum{};
    if (!IsBound())
        return sum;
    // The clip list is collected on first need and then reused.
    if (clips.empty())
        CollectClips();
    for (SceneObject* object : clips)
    {
        // Empty entries and objects that are not ClipAssets add nothing to the sums, though they
        // still count in the size of the list.
        if (!object || !object->IsDerivedFrom(ClipAsset::GetClassTypeInfo()))
            continue;
        const ClipBindingStatistics one = GetClipBindingStatistics(*static_cast<ClipAsset*>(object));
        for (int i = 0; i < 12; ++i)
            sum.counts[i] += one.counts[i];
    }
    return sum;
}

String Animator::GetStatisticsText()
{
    if (!EnsureBound())
        return String(kAnimatorStatisticsUnbound);
    // Must come before the first line is printed, since it may be what fills clips, and that line
    // prints the size of the list.
    const ClipBindingStatistics s = GetStatistics();
    const int32_t* c = s.counts;
    // Count 8 is the total for the percentages: 50 constant curves out of 200 give 25.0. Without
    // curves the ratio is 0 instead of a division by zero.
    auto ratio = [&](int32_t n)
    { return c[8] == 0 ? 0.0 : double(n) / double(c[8]) * kAnimatorStatisticsRatioScale; };
    // Each line has its own buffer, and snprintf cuts a longer text at 255 characters plus the
    // terminator.
    char lines[3][256];
    std::snprintf(lines[0], sizeof lines[0], kAnimatorStatisticsClipsLine, unsigned(clips.size()));
    std::snprintf(lines[1], sizeof lines[1], kAnimatorStatisticsChannelsLine, c[1], c[2], c[3], c[4], c[5],
                  c[6], c[7]);
    std::snprintf(lines[2], sizeof lines[2], kAnimatorStatisticsCurvesLine, c[8], c[9], ratio(c[9]), c[10],
                  ratio(c[10]), c[11], ratio(c[11]));
    String text(lines[0]);
    text.append(lines[1]);
    text.append(lines[2]);
    return text;
}
