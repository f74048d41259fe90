/*
 * Advances a state machine by one frame and writes the result into its mixer nodes.
 * EvaluateStateMachine rewires the mixers if the last evaluation ended a transition, binds clips,
 * moves the current state's clock, takes up a requested transition and calls RunTransitions, which
 * tests transitions and runs the cross-fade. In a motion set's top mixer, input 0 carries the
 * outgoing side and input 1 the next state. StateMachineRunData carries progress between frames,
 * and later steps read the times, weights and flags that earlier ones wrote. State times and
 * overshoots are fractions of a state's duration, not seconds.
 */
#include "animation/statemachine/StateMachineEvaluation.h"

#include "animation/clips/ClipAsset.h"
#include "animation/definitions/BlendTree.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/graph/PoseCacheNode.h"
#include "core/log/LogMessage.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kJunctionCycleLine = 0x1f4;

// What one evaluation carries between its steps.
struct Evaluation
{
    const StateMachineDef& machine;
    const StateMachineInput& input;
    StateMachineOutput& output;
    StateMachineRunData& run;
    StateMachineScratch& scratch;
    TransitionInfo& info;
    const ValueArraySchema* schema;
    const ValueArray* parameters;
    // The smaller of the machine's track count and the number of stored set weights, so that
    // indexing the weights in loops up to it stays in range.
    uint32_t motionSets;
    // Frame time multiplied by the input speed, still in seconds; users divide it by a state's
    // duration where they need a fraction.
    double scaledDelta;
    // The overshoot of the transition that started this frame.
    float overshoot;
    // Tells a stopped evaluation apart from a list in which no transition fired, as
    // EvaluateTransitionList returns false for both.
    bool stopped;
};

const StateDef* GetState(const StateMachineDef& machine, int32_t index)
{
    if (index < 0 || uint32_t(index) >= machine.states.count)
        return nullptr;
    return machine.states[uint32_t(index)].Get();
}

const ValueSchemaEntry* FindParameter(const ValueArraySchema* schema, uint32_t id)
{
    const int32_t found = ValueArraySchema::FindById(schema, id);
    return found < 0 ? nullptr : &schema->entries[uint32_t(found)];
}

bool ReadFloatParameter(const ValueArraySchema* schema, const ValueArray* parameters, uint32_t id, float& out)
{
    // Id 0 means that no parameter is assigned. On failure out keeps its value, so callers put the
    // default there first.
    if (id == 0 || !parameters)
        return false;
    const ValueSchemaEntry* entry = FindParameter(schema, id);
    if (!entry || entry->type != kValueFloat || entry->index >= parameters->floats.count)
        return false;
    out = parameters->floats[entry->index];
    return true;
}

bool ReadBoolParameter(const ValueArraySchema* schema, const ValueArray* parameters, uint32_t id, bool& out)
{
    if (id == 0 || !parameters)
        return false;
    const ValueSchemaEntry* entry = FindParameter(schema, id);
    // Triggers are stored among the booleans and read like them.
    if (!entry || (entry->type != kValueBoolean && entry->type != kValueTrigger) ||
        entry->index >= parameters->booleans.count)
        return false;
    out = parameters->booleans[entry->index] != 0;
    return true;
}

bool HasMotion(const MixerNode* mixer)
{
    if (!mixer)
        return false;
    // The last input, which holds a state mixer's default node, counts as motion too when it has
    // weight.
    for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
        if (mixer->GetInput(i).weight != 0.0f)
            return true;
    return false;
}

ClipNode* ClipNodeAt(const MixerNode& mixer, uint32_t index)
{
    if (index >= mixer.GetInputCount())
        return nullptr;
    GraphNode* node = mixer.GetInput(index).node;
    return IsRealNode(node) ? dynamic_cast<ClipNode*>(node) : nullptr;
}

MixerNode* TopMixer(const StateMachineOutput& output, uint32_t motionSet)
{
    return output.topMixers ? output.topMixers[motionSet] : nullptr;
}

float MotionSetWeight(const StateMachineInput& input, uint32_t motionSet)
{
    return input.motionSetWeights ? input.motionSetWeights[motionSet] : 1.0f;
}

int32_t RunningPhase(const StateMachineInput& input)
{
    return input.evaluationMode == 1 ? kPhaseStarted : kPhaseRunning;
}

// The two nodes at inputs a and b of a mixer trade places.
void ExchangeInputs(MixerNode& mixer, uint32_t a, uint32_t b)
{
    if (a >= mixer.GetInputCount() || b >= mixer.GetInputCount())
        return;
    GraphNode* first = mixer.GetInput(a).node;
    GraphNode* second = mixer.GetInput(b).node;
    // Both inputs are released before either is connected again, so neither node sits at two
    // inputs at once.
    AnimationNode::Disconnect(&mixer, int32_t(a));
    AnimationNode::Disconnect(&mixer, int32_t(b));
    AnimationNode::Connect(IsRealNode(second) ? second : nullptr, &mixer, -1, int32_t(a));
    AnimationNode::Connect(IsRealNode(first) ? first : nullptr, &mixer, -1, int32_t(b));
}

// A pose cache so marked stores the layer's output at the owner's next reset
// of the outputs: the pose an interrupted transition fades out from, or the
// one a state without motion holds.
void MarkNode(GraphNode* node)
{
    if (!IsRealNode(node))
        return;
    if (auto* mixer = dynamic_cast<MixerNode*>(node))
        mixer->SetMark(1);
    else if (auto* clip = dynamic_cast<ClipNode*>(node))
        clip->defaultInputMark = 1;
    else if (auto* cache = dynamic_cast<PoseCacheNode*>(node))
        cache->captureRequested = 1;
}

ClipAsset* OverriddenClip(const StateMachineInput& input, ClipAsset* clip)
{
    const ClipOverrideTable* table = input.overrides;
    if (!table || !clip)
        return clip;
    const InstanceId id = clip->GetInstanceId();
    for (uint32_t i = 0; i < table->count; ++i)
    {
        if (table->pairs[i].clip != id)
            continue;
        // The first pair naming the clip decides. If its replacement does not resolve to a clip,
        // the original stays and later pairs are not tried.
        if (auto* replacement = dynamic_cast<ClipAsset*>(ObjectRef::Get(table->pairs[i].replacement)))
            return replacement;
        return clip;
    }
    return clip;
}

// The weighted duration of the state's motions; writes the leaf weights and
// the per-leaf fields into the state mixers.
float EvaluateStateMotion(Evaluation& e, const StateDef& state, bool isCurrent)
{
    // The state's own flag is the default; a readable switch parameter replaces it rather than
    // combining with it.
    bool mirror = state.mirror != 0;
    ReadBoolParameter(e.schema, e.parameters, state.mirrorSwitchParameterId, mirror);
    float cycleOffset = state.phaseOffset;
    ReadFloatParameter(e.schema, e.parameters, state.phaseParameterId, cycleOffset);
    cycleOffset = std::clamp(cycleOffset, 0.0f, 1.0f);

    BlendTreeScratchSet* trees = e.scratch.blendTrees;
    StateClipList noClips;
    const StateClipList& clips = e.input.clips ? *e.input.clips : noClips;
    double duration = 0.0;
    for (uint32_t f = 0; f < e.motionSets; ++f)
    {
        // The inputs, the last one included, go back to weight 0 first, so a leaf that the tree
        // does not report this frame drops out of the blend.
        MixerNode* mixer = GetStateMixer(e.output, f, isCurrent);
        if (mixer)
            for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
                AnimationNode::SetInputBlend(*mixer, int32_t(i), 0.0f);
        const BlendTreeDef* tree = StateDef::GetBlendTree(state, f);
        if (!tree || !trees || f >= trees->motionSetCount || !e.parameters)
            continue;
        BlendTreeLeafList& leaves = *trees->outputs[f];
        static const ValueArraySchema kNoParameters;
        BlendTree::Evaluate(*tree, e.schema ? *e.schema : kNoParameters, *e.parameters, leaves, *trees->scratches[f],
                            clips);
        // Clip index -1 ends the list early. A leaf's ordinal is used as the mixer input, so it
        // has to agree with the order in which BindStateClips hands out inputs.
        for (uint32_t k = 0; k < leaves.capacity && leaves.leaves[k].clipIndex != -1; ++k)
        {
            const BlendTreeLeaf& leaf = leaves.leaves[k];
            if (!mixer)
                continue;
            AnimationNode::SetInputBlend(*mixer, leaf.leafOrdinal, leaf.weight);
            ClipNode* clip = ClipNodeAt(*mixer, uint32_t(leaf.leafOrdinal));
            if (!clip)
                continue;
            clip->speed = leaf.timeScale * state.speed;
            // An exclusive or: a mirrored leaf inside a mirrored state plays unmirrored.
            clip->mirror = uint8_t((leaf.mirror != 0) != mirror);
            clip->cycleOffset = MirrorCycleOffset(mirror) + cycleOffset + leaf.cycleOffset;
            clip->stateIds[0] = state.nameId;
            clip->stateIds[1] = state.pathId;
            clip->stateIds[2] = state.fullPathId;
            clip->stateTag = state.tagId;
            clip->copyFlag = state.clipPlayerFlag;
        }
        // Higher sets take their weight first, provided the state has a tree there. With durations
        // of 2 and 4 seconds, set 0 at weight 1 and set 1 at 0.25, set 0 keeps a share of 0.75 and
        // the sum is 2 * 0.75 + 4 * 0.25 = 2.5.
        double share = 1.0;
        for (uint32_t k = e.motionSets; k-- > f + 1;)
            if (StateDef::GetBlendTree(state, k))
                share -= share * MotionSetWeight(e.input, k);
        duration += double(leaves.averageDuration) * MotionSetWeight(e.input, f) * share;
    }
    return float(duration);
}

void UpdateStateTime(Evaluation& e, const StateDef& state, bool isCurrent, bool resume)
{
    // Comes before the clock because the blended duration decides how far a frame moves it. The
    // call also sets the leaf weights that are read further down.
    const float weighted = EvaluateStateMotion(e, state, isCurrent);
    float multiplier = 1.0f;
    ReadFloatParameter(e.schema, e.parameters, state.speedScaleParameterId, multiplier);
    StateMachineRunData& run = e.run;
    (isCurrent ? run.currentSpeedMultiplier : run.nextSpeedMultiplier) = multiplier;
    // The state's speed enters without its sign, but a negative multiplier or input speed makes
    // the step negative. At speed 1, a frame of 0.5 seconds in a motion of 2 seconds gives a step
    // of 0.25.
    const float m = std::fabs(state.speed) * multiplier * e.input.speed;
    // A state without motion counts as one second long, which avoids dividing by zero and lets its
    // clock run on.
    const float base = weighted != 0.0f ? weighted : 1.0f;
    const float duration = m == 0.0f ? kInfiniteDuration : base / std::fabs(m);
    (isCurrent ? run.currentDuration : run.nextDuration) = duration;
    const float step = e.input.deltaTime * m / base;

    float& stored = isCurrent ? run.currentTime : run.nextTime;
    float previous = stored;
    float w;
    if (run.transitionStarted && e.info.requestedId == 0)
    {
        // A transition from the lists begins at its offset plus the overshoot, converted from
        // seconds to this state's units. With 0.1 seconds over, a duration of 2 and an offset of
        // 0.25, w is 0.30; at a step of 0.02, previous is 0.28.
        w = e.info.timeOffset / duration + e.info.offset;
        previous = w - step;
        run.transitionStarted = 0;
        e.info.timeOffset = 0.0f;
    }
    else if (resume)
    {
        // For a requested transition nextTime already holds the start position, set in
        // EvaluateStateMachine. With nextTime 0.3, a time offset of 0.5 seconds and a duration of
        // 2, w is 0.55.
        w = e.info.timeOffset / duration + run.nextTime;
        previous = w - step;
        e.info.timeOffset = 0.0f;
    }
    else
        w = stored + step;

    const int32_t running = RunningPhase(e.input);
    for (uint32_t f = 0; f < e.motionSets; ++f)
    {
        MixerNode* mixer = GetStateMixer(e.output, f, isCurrent);
        if (!mixer || mixer->GetInputCount() == 0)
            continue;
        // The last input belongs to the default node; the clips occupy the inputs before it.
        const uint32_t last = mixer->GetInputCount() - 1;
        bool anyPositive = false;
        if (StateDef::GetBlendTree(state, f) && mixer->GetInputCount() > 1)
        {
            for (uint32_t i = 0; i < last; ++i)
            {
                ClipNode* clip = ClipNodeAt(*mixer, i);
                if (!clip || !clip->GetClip())
                    continue;
                const double length = clip->GetClipLength();
                // w is not wrapped here: at w 1.5 a clip of 2 seconds gets time 3. Scaling by each
                // clip's own length keeps clips of different lengths at the same phase.
                clip->time = double(w) * length;
                clip->previousTime = double(previous) * length;
                clip->normalizedTime = w;
                clip->effectiveDuration = duration;
                clip->stateSpeed = state.speed;
                clip->speedMultiplier = multiplier;
                clip->startState = e.input.evaluationMode;
                clip->runData = &run;
                clip->noDefaultMotion = state.keepUnanimatedValues;
                clip->outputFlag = state.clipOutputFlag;
                const float weight = mixer->GetInput(i).weight;
                // A code is given here just once per evaluation, after EvaluateStateMachine has
                // reset the clips to none, and just to clips that contribute.
                if ((clip->phaseCode & kPhaseNone) != 0 && weight > 0.0f)
                    clip->SetPhaseCode(running);
                anyPositive = anyPositive || weight > 0.0f;
            }
        }
        // With no contributing clip the default input takes over at full weight and a pose cache
        // there is asked to store a pose, unless the state keeps unanimated values.
        if (anyPositive || state.keepUnanimatedValues)
        {
            AnimationNode::SetInputBlend(*mixer, int32_t(last), 0.0f);
            e.output.defaultInputInUse = 0;
        }
        else
        {
            AnimationNode::SetInputBlend(*mixer, int32_t(last), 1.0f);
            MarkNode(mixer->GetInput(last).node);
            e.output.defaultInputInUse = 1;
        }
        // A phase that is already set stays, such as the started code from a transition taken
        // earlier in this evaluation.
        int32_t& phase = isCurrent ? e.output.currentPhase : e.output.nextPhase;
        if ((phase & kPhaseNone) != 0)
            phase = running;
    }
    stored = w;
}

bool EvaluateTransitionList(Evaluation& e, const RelativeArray<RelativePointer<TransitionDef>>& list, uint32_t count,
                            const TransitionWindow& window, int32_t sourceIndex)
{
    // The caller may pass a limit below the list's length, so that just the transitions ahead of
    // the active one are tested.
    count = std::min(count, list.count);
    for (uint32_t k = 0; k < count; ++k)
    {
        const TransitionDef* transition = list[k].Get();
        if (!transition)
            continue;
        const TransitionTest test = TestTransition(*transition, window, e.schema, e.parameters);
        if (!test.valid)
            continue;
        // Outside a transition, one that leads back to the current state needs explicit
        // permission. During a transition this check does not apply.
        if (transition->targetStateIndex == e.run.currentState && !transition->allowsSelfTarget && !e.run.inTransition)
            continue;
        ConsumeTriggers(transition->conditions, e.schema, e.scratch);
        e.run.inTransition = 1;
        // Must be set before the walk, because ResolveSelectors adds 2 for an entry junction and 4
        // for another one: passing one of each leaves 7.
        e.run.transitionFlags = 1;
        e.run.nextState = ResolveSelectors(e.machine, transition->targetStateIndex, e.input, e.run, e.scratch);
        // The walk notifies listeners, and one of them may have stopped the evaluation; the
        // resolved state is then not to be used.
        if (IsEvaluationStopped(e.input))
        {
            e.stopped = true;
            return false;
        }
        e.run.transitionIndex = int32_t(k);
        e.run.transitionSource = sourceIndex;
        e.run.transitionDuration = transition->duration;
        e.run.transitionOffset = transition->offset;
        e.run.transitionProgress = 0.0f;
        e.run.transitionSourceTime = transition->usesLeaveTime ? transition->leaveTime : window.now;
        e.run.transitionStarted = 1;
        e.run.fixedDuration = transition->durationInSeconds;
        // Zero marks a transition from the lists, so that UpdateStateTime starts the next state at
        // its offset instead of resuming from nextTime.
        e.info.requestedId = 0;
        e.info.offset = transition->offset;
        // Turns the overshoot from a fraction into seconds so that it can carry over to a state of
        // another length: 0.05 of 2 seconds is 0.1. An infinite duration would give no usable
        // product, hence the 0.
        e.info.timeOffset = std::isinf(e.run.currentDuration) ? 0.0f : test.overshoot * e.run.currentDuration;
        e.overshoot = test.overshoot;
        e.output.nextPhase = kPhaseStarted;
        return true;
    }
    return false;
}

void SetTopWeights(const StateMachineOutput& output, uint32_t motionSets, uint32_t input, float weight)
{
    for (uint32_t f = 0; f < motionSets; ++f)
        if (MixerNode* top = TopMixer(output, f))
            AnimationNode::SetInputBlend(*top, int32_t(input), weight);
}

// The transition stage: tests the lists in priority order, starts and runs
// the cross-fade and finishes it. False when the evaluation was stopped.
bool RunTransitions(Evaluation& e, float beforeCurrent, bool requestStarted)
{
    StateMachineRunData& run = e.run;
    // Taken before the lists are tested, because EvaluateTransitionList sets inTransition itself
    // and an interruption could no longer be told from a first start.
    const bool inTransitionAtEntry = run.inTransition != 0;
    const TransitionDef* active = run.inTransition ? StateMachineRunData::GetCurrentTransition(e.machine, run) : nullptr;
    uint32_t passes = 2;
    if (active)
    {
        // The count includes the any-state list: 2 adds one state's list, 3 adds both. With any
        // other setting the active transition cannot be interrupted, not even from the any-state
        // list.
        switch (active->interruptSource)
        {
        case kInterruptSource:
        case kInterruptDestination:
            passes = 2;
            break;
        case kInterruptSourceThenDestination:
        case kInterruptDestinationThenSource:
            passes = 3;
            break;
        default:
            passes = 0;
            break;
        }
    }
    // Per pass: the list's source state (-1 the any-state list) and whether it is the next state's.
    int32_t sources[3] = {-1, run.currentState, run.nextState};
    bool fromNext[3] = {false, false, true};
    if (active)
    {
        // The destination-first orders swap the two state lists; the any-state list keeps its
        // place in front.
        const int32_t order = active->interruptSource;
        const bool nextFirst = order == kInterruptDestination || order == kInterruptDestinationThenSource;
        sources[1] = nextFirst ? run.nextState : run.currentState;
        fromNext[1] = nextFirst;
        sources[2] = nextFirst ? run.currentState : run.nextState;
        fromNext[2] = !nextFirst;
    }
    // Ordered interruption: the pass that holds the active transition's own list.
    int32_t activePass = -1;
    if (active && active->interruptInOrder && run.inTransition)
        for (uint32_t u = 0; u < passes && activePass < 0; ++u)
            if (sources[u] == run.transitionSource)
                activePass = int32_t(u);

    bool started = false;
    if (!run.notInterruptible)
    {
        for (uint32_t u = 0; u < passes && !started; ++u)
        {
            uint32_t limit = UINT32_MAX;
            if (activePass >= 0)
            {
                // Under ordered interruption, lists after the active transition's own are skipped
                // and its own list is cut at its index. If index 2 is active, 0 and 1 can
                // interrupt it, while 2 and later cannot. The cut does not apply when the source
                // is also the next state.
                if (int32_t(u) > activePass)
                    continue;
                if (int32_t(u) == activePass && !(run.transitionSource >= 0 && run.transitionSource == run.nextState))
                    limit = uint32_t(run.transitionIndex);
            }
            const RelativeArray<RelativePointer<TransitionDef>>* list = nullptr;
            if (u == 0)
                list = &e.machine.globalTransitions;
            else if (const StateDef* state = GetState(e.machine, sources[u]))
                list = &state->transitions;
            if (!list)
                continue;
            TransitionWindow window;
            if (fromNext[u])
            {
                // The next state's clock has not moved yet in this evaluation, so its window is
                // the previous step, worked out backwards: time 0.5, scaled delta 0.1 and duration
                // 2 give 0.45 to 0.5.
                window.now = run.nextTime;
                window.before = run.nextTime - float(e.scaledDelta / double(run.nextDuration));
            }
            else
            {
                window.now = run.currentTime;
                // In the interrupted layout the current state's clock stands still, so both ends
                // are equal and no leave time can fall between them.
                window.before = beforeCurrent;
            }
            started = EvaluateTransitionList(e, *list, limit, window, u == 0 ? -1 : sources[u]);
            if (e.stopped || IsEvaluationStopped(e.input))
                return false;
            // A requested transition does not come through this loop, as it sets notInterruptible,
            // so the value written for it in EvaluateStateMachine is kept.
            e.output.interrupted = uint8_t(started && inTransitionAtEntry);
        }
    }

    if (e.output.interrupted)
    {
        for (uint32_t f = 0; f < e.motionSets; ++f)
        {
            MixerNode* top = TopMixer(e.output, f);
            if (!top)
                continue;
            // The node at input 2 moves to input 0 to supply the pose to fade out from, and the
            // old current mixer waits at input 2. On a further interruption the nodes are already
            // placed, so just the mark is renewed.
            if (!run.interruptedLayout)
                ExchangeInputs(*top, 0, 2);
            if (top->GetInputCount() > 0)
                MarkNode(top->GetInput(0).node);
        }
        run.interruptedLayout = 1;
    }

    if (!run.inTransition)
        return true;
    const StateDef* next = GetState(e.machine, run.nextState);
    // Clips have to be bound before UpdateStateTime, which skips clip nodes without a clip and
    // reads the lengths of the others.
    if (started || requestStarted || run.rebindClips)
        BindStateClips(e.machine, e.input, e.output, run, false);
    const TransitionDef* current = StateMachineRunData::GetCurrentTransition(e.machine, run);
    // A fixed transition measures its duration in seconds, otherwise in fractions of the current
    // state's duration. With a scaled delta of 0.1, a transition duration of 0.25 and a state of 2
    // seconds, progress grows by 0.4 when fixed and by 0.2 when not.
    const bool fixed = run.fixedDuration || (current && current->durationInSeconds);
    const double divisor = fixed ? 1.0 : (run.currentDuration == 0.0f ? 1.0 : double(run.currentDuration));
    // A transition taken from a list this frame advances by its overshoot alone, since the rest of
    // the frame passed before it began.
    const double advance = started ? 0.0 : e.scaledDelta / divisor;
    // The overshoot is a fraction of the state, so a fixed transition needs it in seconds: 0.05 of
    // 2 seconds becomes 0.1.
    const double overshootScale = fixed ? (std::isinf(run.currentDuration) ? 1.0 : double(run.currentDuration)) : 1.0;
    const double overshoot = started ? double(e.overshoot) : 0.0;
    // A transition of zero duration completes in this same evaluation, without a division by zero.
    if (run.transitionDuration == 0.0f)
        run.transitionProgress += 1.0f;
    else
        run.transitionProgress += float((overshootScale * overshoot + advance) / double(run.transitionDuration));
    // The weights use the clamped value, while the stored progress may pass 1 and is compared as
    // it is below.
    const float p = std::clamp(run.transitionProgress, 0.0f, 1.0f);
    if (next)
    {
        UpdateStateTime(e, *next, false, run.notInterruptible && (started || requestStarted));
        e.output.stateFlags |= next->clipOutputFlag;
    }
    // Comes after UpdateStateTime, so that the started code replaces the running code just given
    // to the clips.
    if (started || requestStarted)
        SetPhaseCodes(kPhaseStarted, run, e.output, false, e.motionSets);

    float* weights = run.motionSetWeights.begin();
    for (uint32_t f = 0; f < e.motionSets; ++f)
    {
        MixerNode* top = TopMixer(e.output, f);
        if (!top)
            continue;
        // If just one side has motion, the top mixer shows that side alone and the fade moves into
        // the set's weight. At p 0.3 with motion in the next state alone, the inputs get 0 and 1
        // and the set's weight is 0.3.
        const bool currentMotion = HasMotion(GetStateMixer(e.output, f, true));
        const bool nextMotion = HasMotion(GetStateMixer(e.output, f, false));
        float q = p;
        if (run.interruptedLayout)
        {
            // Input 0 holds the stored pose in this layout, so just the next state's motion is
            // tested; without it the pose stays and the set fades out.
            if (!nextMotion)
            {
                q = 0.0f;
                if (f < run.motionSetWeights.count)
                    weights[f] = 1.0f - p;
            }
        }
        else if (currentMotion && !nextMotion)
        {
            q = 0.0f;
            if (f < run.motionSetWeights.count)
                weights[f] = 1.0f - p;
        }
        else if (!currentMotion && nextMotion)
        {
            q = 1.0f;
            if (f < run.motionSetWeights.count)
                weights[f] = p;
        }
        AnimationNode::SetInputBlend(*top, 0, 1.0f - q);
        AnimationNode::SetInputBlend(*top, 1, q);
    }

    if (run.transitionProgress >= 1.0f)
    {
        // The next state's values become the current ones, and the old state is saved before it is
        // overwritten. The nodes stay where they are until the next evaluation, when stateChanged
        // leads to RewireAfterStateChange; interruptedLayout is therefore left set for that call.
        run.previousDuration = run.currentDuration;
        run.previousState = run.currentState;
        e.output.currentPhase = kPhaseCompleted;
        SetPhaseCodes(kPhaseCompleted, run, e.output, true, e.motionSets);
        run.currentTime = run.nextTime;
        run.currentDuration = run.nextDuration;
        run.currentSpeedMultiplier = run.nextSpeedMultiplier;
        run.transitionProgress = 0.0f;
        run.transitionOffset = 0.0f;
        run.transitionIndex = -1;
        run.transitionSource = -1;
        run.inTransition = 0;
        run.notInterruptible = 0;
        run.currentState = run.nextState;
        run.stateChanged = 1;
    }
    return true;
}

} // namespace

MixerNode* GetStateMixer(const StateMachineOutput& output, uint32_t motionSet, bool isCurrent)
{
    MixerNode* top = TopMixer(output, motionSet);
    const uint32_t input = isCurrent ? 0 : 1;
    if (!top || input >= top->GetInputCount())
        return nullptr;
    GraphNode* node = top->GetInput(input).node;
    // A node that is not a mixer, such as a pose cache at input 0 after an interruption, gives
    // null, so callers treat that side as having no state mixer.
    return IsRealNode(node) ? dynamic_cast<MixerNode*>(node) : nullptr;
}

bool IsEvaluationStopped(const StateMachineInput& input)
{
    // Without a callback the evaluation counts as running.
    return input.stopCallback && !input.stopCallback->ContinueEvaluation();
}

bool EvaluateCondition(const ConditionDef& condition, const ValueArraySchema* schema, const ValueArray* parameters)
{
    if (!parameters)
        return false;
    const ValueSchemaEntry* entry = FindParameter(schema, condition.parameterId);
    if (!entry)
        return false;
    // The parameter's type in the schema decides which modes apply; a mode that does not suit the
    // type makes the condition false.
    switch (entry->type)
    {
    case kValueBoolean:
    case kValueTrigger: {
        if (entry->index >= parameters->booleans.count)
            return false;
        const bool value = parameters->booleans[entry->index] != 0;
        if (condition.mode == kConditionIf)
            return value;
        if (condition.mode == kConditionIfNot)
            return !value;
        return false;
    }
    case kValueInteger: {
        if (entry->index >= parameters->integers.count)
            return false;
        // The comparison is made in float, so integers beyond 16777216 lose precision: 16777217
        // compares equal to a threshold of 16777216.
        const float value = float(parameters->integers[entry->index]);
        switch (condition.mode)
        {
        case kConditionGreater:
            return value > condition.threshold;
        case kConditionLess:
            return value < condition.threshold;
        case kConditionEquals:
            return value == condition.threshold;
        case kConditionNotEqual:
            return value != condition.threshold;
        default:
            return false;
        }
    }
    case kValueFloat: {
        if (entry->index >= parameters->floats.count)
            return false;
        const float value = parameters->floats[entry->index];
        // Floats know just greater and less; the two equality modes are false for them.
        if (condition.mode == kConditionGreater)
            return value > condition.threshold;
        if (condition.mode == kConditionLess)
            return value < condition.threshold;
        return false;
    }
    default:
        return false;
    }
}

namespace
{
bool ConditionsHold(const RelativeArray<RelativePointer<ConditionDef>>& conditions, const ValueArraySchema* schema,
                    const ValueArray* parameters)
{
    // An empty list holds, while a null entry makes the whole list fail.
    for (const RelativePointer<ConditionDef>& condition : conditions)
        if (!condition.Get() || !EvaluateCondition(*condition.Get(), schema, parameters))
            return false;
    return true;
}
} // namespace

TransitionTest TestTransition(const TransitionDef& transition, const TransitionWindow& window,
                              const ValueArraySchema* schema, const ValueArray* parameters)
{
    TransitionTest test;
    // Without a leave time a transition needs at least one condition, or it could fire at once.
    // With a leave time, conditions are optional.
    test.valid = transition.conditions.count != 0;
    if (transition.usesLeaveTime)
    {
        test.valid = false;
        const float e = transition.leaveTime;
        const float before = window.before;
        const float now = window.now;
        // A leave time up to 1 recurs in each loop, while a larger one such as 2.5 is compared
        // with the whole time and passed once as time runs forward.
        if (e <= 1.0f)
        {
            // Subtracting whole loops puts both ends in one loop's terms; before is excluded and
            // now included, so adjoining frames do not fire twice. For 0.9 between 1.85 and 1.95,
            // 0.85 < 0.9 <= 0.95 holds with an overshoot of 0.05. For 0.1 between 0.95 and 1.15
            // the second test, using j, matches with 0.05 as well.
            const float i = std::trunc(before);
            const float j = std::trunc(now);
            if (before - i < e && e <= now - i)
            {
                test.valid = true;
                test.overshoot = now - i - e;
            }
            else if (i != j && before - j < e && e <= now - j)
            {
                test.valid = true;
                test.overshoot = now - j - e;
            }
        }
        else if (before < e && e <= now)
        {
            test.valid = true;
            test.overshoot = now - e;
        }
    }
    if (test.valid && !ConditionsHold(transition.conditions, schema, parameters))
        test.valid = false;
    return test;
}

bool AllConditionsHold(const JunctionRouteDef& route, const ValueArraySchema* schema, const ValueArray* parameters)
{
    // A route without conditions is taken whenever the walk reaches it, so routes stored after it
    // are not tried.
    return ConditionsHold(route.conditions, schema, parameters);
}

void ConsumeTriggers(const RelativeArray<RelativePointer<ConditionDef>>& conditions, const ValueArraySchema* schema,
                     StateMachineScratch& scratch)
{
    if (!scratch.consumedTriggers)
        return;
    for (const RelativePointer<ConditionDef>& pointer : conditions)
    {
        const ConditionDef* condition = pointer.Get();
        // A trigger that was tested for being unset is not consumed, just one that was required to
        // be set.
        if (!condition || condition->mode != kConditionIf)
            continue;
        const ValueSchemaEntry* entry = FindParameter(schema, condition->parameterId);
        // The mark goes into the scratch list at the trigger's index among the booleans; the
        // parameter value itself is not changed here.
        if (entry && entry->type == kValueTrigger)
            scratch.consumedTriggers[entry->index] = 1;
    }
}

int32_t ResolveSelectors(const StateMachineDef& machine, int32_t destination, const StateMachineInput& input,
                         StateMachineRunData& run, StateMachineScratch& scratch)
{
    const ValueArraySchema* schema = scratch.parameterSchema;
    const ValueArray* parameters = input.parameters;
    // A stored cycle of junctions whose conditions hold would never end: no
    // walk passes more junctions than the machine has.
    uint32_t steps = 0;
    while (destination != -1 && !IsEvaluationStopped(input))
    {
        // Values from the base on name junctions: base + 2 is junction 2. Smaller ones are state
        // indices, and one outside the machine falls back to state 0, as do the other failures in
        // this walk.
        if (destination < kJunctionDestinationBase)
            return destination >= 0 && uint32_t(destination) < machine.states.count ? destination : 0;
        const uint32_t index = uint32_t(destination - kJunctionDestinationBase);
        if (index >= machine.junctions.count)
            return 0;
        // With two junctions that lead to each other, the third step is refused.
        if (steps++ >= machine.junctions.count)
        {
            LogMessage("The junctions of a state machine lead round in a cycle", 0, "", kJunctionCycleLine, 1);
            return 0;
        }
        const JunctionDef* junction = machine.junctions[index].Get();
        if (!junction)
            return 0;
        run.transitionFlags |= junction->atEntry ? 2 : 4;
        if (input.stopCallback && input.stopCallback->HasListeners())
        {
            input.stopCallback->NotifyStateMachine(junction->fullPathId, input.notificationContext,
                                                   junction->atEntry ? kStateMachineEnteredEvent
                                                                     : kStateMachineLeftEvent);
            // The notification can stop the evaluation. The 0 returned then is no real choice, so
            // the caller asks again whether evaluation was stopped.
            if (IsEvaluationStopped(input))
                return 0;
        }
        const JunctionRouteDef* taken = nullptr;
        // The first route in stored order whose conditions hold is taken, and just that route's
        // triggers are consumed.
        for (const RelativePointer<JunctionRouteDef>& route : junction->transitions)
            if (route.Get() && AllConditionsHold(*route.Get(), schema, parameters))
            {
                taken = route.Get();
                break;
            }
        if (!taken)
            return 0;
        ConsumeTriggers(taken->conditions, schema, scratch);
        destination = taken->destination;
    }
    return 0;
}

void BindStateClips(const StateMachineDef& machine, const StateMachineInput& input, StateMachineOutput& output,
                    const StateMachineRunData& run, bool isCurrent)
{
    output.clipsRebound = 1;
    const StateDef* state = GetState(machine, isCurrent ? run.currentState : run.nextState);
    if (!state)
        return;
    for (uint32_t f = 0; f < machine.trackCount; ++f)
    {
        MixerNode* mixer = GetStateMixer(output, f, isCurrent);
        if (!mixer || mixer->GetInputCount() == 0)
            continue;
        const uint32_t clipInputs = mixer->GetInputCount() - 1;
        uint32_t slot = 0;
        if (const BlendTreeDef* tree = StateDef::GetBlendTree(*state, f))
        {
            for (const RelativePointer<BlendNodeDef>& pointer : tree->nodes)
            {
                const BlendNodeDef* node = pointer.Get();
                // Inner nodes take no mixer input. For the nodes inner, leaf, leaf the two leaves
                // get inputs 0 and 1.
                if (!node || node->clipIndex == kInnerBlendNode)
                    continue;
                if (slot >= clipInputs)
                    break;
                ClipNode* clipNode = ClipNodeAt(*mixer, slot++);
                if (!clipNode)
                    continue;
                const StateClipList* clips = input.clips;
                if (!clips || node->clipIndex >= clips->count || !clips->entries[node->clipIndex].clip)
                    continue;
                ClipNode::SetClip(*clipNode, OverriddenClip(input, clips->entries[node->clipIndex].clip));
            }
        }
        // Inputs beyond the state's leaves lose their clips, so that nothing from a state bound
        // here earlier remains.
        for (; slot < clipInputs; ++slot)
            if (ClipNode* clipNode = ClipNodeAt(*mixer, slot))
                ClipNode::SetClip(*clipNode, nullptr);
    }
}

void RewireAfterStateChange(const StateMachineInput&, StateMachineOutput& output, StateMachineRunData& run,
                            uint32_t motionSetCount)
{
    for (uint32_t f = 0; f < motionSetCount; ++f)
    {
        MixerNode* top = TopMixer(output, f);
        if (!top)
            continue;
        if (run.interruptedLayout)
        {
            if (top->GetInputCount() >= 3)
            {
                // An interrupted layout holds the stored pose, the next state and the old current
                // state. Moving them round by one gives next, old current, pose, the normal order
                // again. The three are disconnected first so that no node is connected twice.
                GraphNode* former[3];
                for (uint32_t i = 0; i < 3; ++i)
                {
                    GraphNode* node = top->GetInput(i).node;
                    former[i] = IsRealNode(node) ? node : nullptr;
                    AnimationNode::Disconnect(top, int32_t(i));
                }
                AnimationNode::Connect(former[1], top, -1, 0);
                AnimationNode::Connect(former[2], top, -1, 1);
                AnimationNode::Connect(former[0], top, -1, 2);
            }
        }
        else
        {
            // Fetched before the exchange, since afterwards input 0 leads to the new current
            // state. The old mixer's clips and weights are then cleared, except for its last
            // input, the default node.
            MixerNode* formerCurrent = GetStateMixer(output, f, true);
            ExchangeInputs(*top, 0, 1);
            if (formerCurrent && formerCurrent->GetInputCount() > 0)
                for (uint32_t i = 0; i + 1 < formerCurrent->GetInputCount(); ++i)
                {
                    AnimationNode::SetInputBlend(*formerCurrent, int32_t(i), 0.0f);
                    if (ClipNode* clip = ClipNodeAt(*formerCurrent, i))
                        ClipNode::SetClip(*clip, nullptr);
                }
        }
        AnimationNode::SetInputBlend(*top, 1, 0.0f);
        AnimationNode::SetInputBlend(*top, 2, 0.0f);
    }
    // Cleared together once the nodes are in place, so that one finished transition is rewired
    // once.
    run.stateChanged = 0;
    run.interruptedLayout = 0;
}

void SetPhaseCodes(int32_t code, const StateMachineRunData&, StateMachineOutput& output, bool isCurrent,
                   uint32_t motionSetCount)
{
    const uint32_t input = isCurrent ? 0 : 1;
    for (uint32_t f = 0; f < motionSetCount; ++f)
    {
        MixerNode* top = TopMixer(output, f);
        if (!top || input >= top->GetInputCount())
            break;
        MixerNode* mixer = GetStateMixer(output, f, isCurrent);
        if (!mixer)
            continue;
        // A clip without weight gets the none code whatever code is passed in, so it does not
        // report a phase it takes no part in.
        for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            if (ClipNode* clip = ClipNodeAt(*mixer, i))
                clip->SetPhaseCode(mixer->GetInput(i).weight > 0.0f ? code : kPhaseNone);
    }
}

void EvaluateStateMachine(const StateMachineDef& machine, const StateMachineInput& input, StateMachineOutput& output,
                          StateMachineRunData& run, StateMachineScratch& scratch)
{
    output.interrupted = 0;
    output.clipsRebound = 0;
    if (machine.states.count == 0)
    {
        // A machine without states contributes nothing, and the fallback to state 0 below needs at
        // least one state.
        for (float& weight : run.motionSetWeights)
            weight = 0.0f;
        return;
    }
    // Indices that the stored machine cannot hold fall back to its first state.
    if (uint32_t(run.currentState) >= machine.states.count)
        run.currentState = 0;
    // The unsigned cast turns a negative index such as -1 into a large number, so this one test
    // covers both ends.
    if (uint32_t(run.nextState) >= machine.states.count)
        run.nextState = 0;

    // Used when the caller passes no transition info; what is written to it is lost after this
    // evaluation.
    TransitionInfo localInfo;
    Evaluation e{machine,
                 input,
                 output,
                 run,
                 scratch,
                 input.transitionInfo ? *input.transitionInfo : localInfo,
                 scratch.parameterSchema,
                 input.parameters,
                 std::min(machine.trackCount, run.motionSetWeights.count),
                 double(input.speed) * double(input.deltaTime),
                 0.0f,
                 false};

    output.currentPhase = kPhaseNone;
    output.nextPhase = kPhaseNone;
    // Reset before anything else, because UpdateStateTime gives the running code just where none
    // is set; without it codes of the last frame would persist.
    SetPhaseCodes(kPhaseNone, run, output, true, e.motionSets);
    SetPhaseCodes(kPhaseNone, run, output, false, e.motionSets);
    // Has to precede binding and the clock, which expect the current state's mixer at input 0.
    if (run.stateChanged)
        RewireAfterStateChange(input, output, run, e.motionSets);
    // Clips are bound on request or when set 0 shows no motion yet. In the interrupted layout
    // input 0 carries the stored pose, so missing motion there is no reason to bind.
    if (run.rebindClips || (!run.interruptedLayout && !HasMotion(GetStateMixer(output, 0, true))))
        BindStateClips(machine, input, output, run, true);
    // The starting point without a transition; RunTransitions overwrites both weights while one is
    // active.
    SetTopWeights(output, e.motionSets, 0, 1.0f);
    SetTopWeights(output, e.motionSets, 1, 0.0f);

    // Kept before UpdateStateTime moves the clock, as the lower end of the window in which leave
    // times are tested.
    float before = run.currentTime;
    if (!run.interruptedLayout)
        if (const StateDef* current = GetState(machine, run.currentState))
            UpdateStateTime(e, *current, true, false);

    float* weights = run.motionSetWeights.begin();
    // Depends on the weights UpdateStateTime has just written. RunTransitions later replaces these
    // values in sets where one side of the fade has no motion.
    for (uint32_t f = 0; f < e.motionSets; ++f)
        weights[f] = run.interruptedLayout || HasMotion(GetStateMixer(output, f, true)) ? 1.0f : 0.0f;

    bool requestStarted = false;
    if (run.transitionStarted && e.info.requestedId != 0)
    {
        // The requested id is looked up among the machine's states; if it is not found, no
        // transition begins here.
        const int32_t state = StateMachineDef::FindState(machine, e.info.requestedId);
        if (state >= 0)
        {
            const bool inTransitionAtEntry = run.inTransition != 0;
            run.nextState = state;
            run.transitionIndex = -1;
            run.transitionSource = -1;
            run.transitionStarted = 0;
            run.inTransition = 1;
            // Keeps the lists from being tested until the fade ends, and makes UpdateStateTime
            // resume from nextTime in the first frame.
            run.notInterruptible = 1;
            run.transitionDuration = e.info.duration;
            run.transitionOffset = e.info.offset;
            run.transitionProgress = e.info.startProgress;
            run.transitionSourceTime = run.currentTime;
            run.fixedDuration = e.info.fixedDuration;
            // The start position of the target state; UpdateStateTime adds the request's time
            // offset, once it knows that state's duration.
            run.nextTime = e.info.offset + e.info.startProgress;
            output.interrupted = uint8_t(inTransitionAtEntry);
            output.nextPhase = kPhaseStarted;
            requestStarted = true;
        }
    }

    // The transition stage runs just when a callback is given. If it is stopped midway,
    // rebindClips stays set and the clips are bound again in the next evaluation.
    if (input.stopCallback)
        if (!RunTransitions(e, before, requestStarted))
            return;
    run.rebindClips = 0;
}
