/*
 * Builds a synthetic state machine inside a counting heap and times EvaluateStateMachine on it.
 * Machine's constructor makes the definitions, the run data and the mixer graph, then evaluates at
 * least once, so Evaluate starts from a machine that has already run. Evaluate reads the heap's
 * counter, installs the observer, runs the loop and turns growth in either counter into a
 * benchmark error. The steady and cross-fade cases differ only in the transition duration and in
 * one extra evaluation that starts the fade.
 */
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/statemachine/StateMachineEvaluation.h"
#include "core/memory/Allocation.h"
#include "object/graph/PhaseScheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <new>
#include <vector>

// One state machine evaluation per layer per frame: 20 states of 1D blend
// trees of five leaves, three transitions each whose conditions do not hold,
// steady and during a cross-fade that does not end. Reported per evaluation;
// the evaluation must allocate nothing (counted through the memory manager's
// observer and through the blob allocator). No peer exists to compare with.

namespace
{

// The observer takes no context argument, so its count has to live at namespace scope.
std::atomic<int64_t> s_Allocations{0};
void CountAllocation(uint32_t, MemoryCategory)
{
    // Relaxed order is enough because only the total matters; no other data is published through
    // the counter.
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts requests and forwards them to the heap allocator. Deallocate does not lower the count, so
// a block taken and given back between two readings still shows.
class CountingHeap final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        ++allocations;
        return GetHeapBlobAllocator().Allocate(size, alignment);
    }
    void Deallocate(void* block) override { GetHeapBlobAllocator().Deallocate(block); }
    int64_t allocations = 0;
};

constexpr uint32_t kStates = 20;
constexpr uint32_t kLeaves = 5;
constexpr uint32_t kSpeedId = 1;
// The transitions compare this integer with 1, 2 and 3: a value of 0 matches none of them, and 1
// matches the first.
constexpr uint32_t kGateId = 2;

// Owns everything one evaluation needs. The output points at top and the input at info and
// listener, all members of this object, so a Machine must stay at one address once constructed.
struct Machine
{
    CountingHeap heap;
    ValueArraySchema* schema = nullptr;
    ValueArray* values = nullptr;
    StateMachineDef* machine = nullptr;
    StateMachineRunData* run = nullptr;
    StateMachineOutput* output = nullptr;
    StateMachineScratch* scratch = nullptr;
    std::vector<GraphNode*> nodes;
    MixerNode* top = nullptr;
    uint8_t consumed[2] = {};
    TransitionInfo info;
    StateMachineInput input;

    struct Listener final : StateMachineListener
    {
        bool ContinueEvaluation() override { return true; }
        bool HasListeners() override { return false; }
        bool NotifyStateMachine(uint32_t, int32_t, uint32_t) override { return false; }
    } listener;

    // T() value-initialises, so in a type without a constructor of its own the fields not set here
    // start at zero or at their default initialisers.
    template <class T> T* New() { return new (heap.Allocate(uint32_t(sizeof(T)), 4)) T(); }
    template <class T> void Fill(RelativeArray<T>& array, const std::vector<T>& items)
    {
        // The reference carries the heap, so the array's storage is counted like every other
        // block.
        RelativeArrayRef<T>(array, &heap).Resize(uint32_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            array[uint32_t(i)] = items[i];
    }
    template <class T> void Link(RelativeArray<RelativePointer<T>>& array, const std::vector<T*>& items)
    {
        RelativeArrayRef<RelativePointer<T>>(array, &heap).Resize(uint32_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            array[uint32_t(i)].Set(items[i]);
    }
    BlendTreeDef* Tree()
    {
        auto* tree = New<BlendTreeDef>();
        auto* root = New<BlendNodeDef>();
        std::vector<BlendNodeDef*> nodeList{root};
        std::vector<uint32_t> children;
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            auto* leaf = New<BlendNodeDef>();
            leaf->clipIndex = i;
            leaf->durationScale = 1.0f;
            nodeList.push_back(leaf);
            // The root is node 0, so leaf i is node i + 1 and the root's children are 1 to 5.
            children.push_back(i + 1);
        }
        Fill(root->childIndices, children);
        root->xParameterId = kSpeedId;
        auto* linear = New<LinearBlendDef>();
        // One threshold per leaf, so this list must grow or shrink with kLeaves.
        Fill(linear->thresholds, std::vector<float>{0, 1, 2, 3, 4});
        root->linearData.Set(linear);
        Link(tree->nodes, nodeList);
        return tree;
    }

    explicit Machine(bool crossFade)
    {
        schema = New<ValueArraySchema>();
        // Both entries have index 0 because floats and integers are stored in separate arrays: the
        // speed is floats[0] and the gate is integers[0].
        Fill(schema->entries, std::vector<ValueSchemaEntry>{{kSpeedId, kValueFloat, 0}, {kGateId, kValueInteger, 0}});
        values = CreateValueArray(*schema, heap);
        // Lies between the thresholds 1 and 2, so the speed does not land exactly on one leaf.
        values->floats[0] = 1.7f;
        std::vector<StateDef*> states;
        for (uint32_t s = 0; s < kStates; ++s)
        {
            std::vector<const TransitionDef*> transitions;
            for (uint32_t t = 0; t < 3; ++t)
            {
                auto* transition = New<TransitionDef>();
                auto* condition = New<ConditionDef>();
                condition->mode = kConditionEquals;
                condition->parameterId = kGateId;
                condition->threshold = float(t + 1);
                Link(transition->conditions, std::vector<ConditionDef*>{condition});
                // Each state leads to the next three, wrapping at the end: state 19 targets 0, 1
                // and 2. No state targets itself.
                transition->targetStateIndex = int32_t((s + t + 1) % kStates);
                // With a time step of 1/60 a duration of 1e9 is not reached within a benchmark
                // run, so the fade stays open for every timed evaluation.
                transition->duration = crossFade ? 1.0e9f : 0.25f;
                transitions.push_back(transition);
            }
            const BlendTreeDef* trees[] = {Tree()};
            StateDescription description;
            description.transitions = transitions.data();
            description.transitionCount = 3;
            description.blendTrees = trees;
            description.trackSlotCount = 1;
            description.nameId = 100 + s;
            states.push_back(CreateStateDefinition(description, heap));
        }
        std::vector<const StateDef*> list(states.begin(), states.end());
        machine = CreateStateMachineDefinition(list.data(), kStates, 0, nullptr, 0, nullptr, 0, 1, heap);
        run = CreateStateMachineRunData(*machine, heap);
        output = CreateStateMachineOutput(heap);
        // The scratch is sized for a whole tree: the root and five leaves make six nodes.
        scratch = CreateStateMachineScratch(*machine, kLeaves + 1, heap);
        scratch->parameterSchema = schema;
        scratch->consumedTriggers = consumed;

        top = CreateGraphNode<MixerNode>();
        nodes.push_back(top);
        for (int k = 0; k < 3; ++k)
        {
            auto* mixer = CreateGraphNode<MixerNode>();
            nodes.push_back(mixer);
            // The bound is inclusive, giving six clips per mixer, the same count as the scratch.
            // With three mixers and the top one, the graph has 22 nodes.
            for (uint32_t c = 0; c <= kLeaves; ++c)
            {
                auto* clip = CreateGraphNode<ClipNode>();
                nodes.push_back(clip);
                AnimationNode::Connect(clip, mixer, -1, -1);
            }
            AnimationNode::Connect(mixer, top, -1, -1);
        }
        output->topMixers = &top;
        input.parameters = values;
        input.transitionInfo = &info;
        input.stopCallback = &listener;
        input.deltaTime = 1.0f / 60.0f;
        if (crossFade)
        {
            // Opening the gate for one evaluation meets the first transition's condition; closing
            // it again keeps later evaluations from meeting another.
            values->integers[0] = 1;
            EvaluateStateMachine(*machine, input, *output, *run, *scratch);
            values->integers[0] = 0;
        }
        // Runs before Evaluate reads its counters, so what the first evaluation sets up is not
        // charged to the loop.
        EvaluateStateMachine(*machine, input, *output, *run, *scratch);
    }
    ~Machine()
    {
        // Nodes are handed to the scheduler rather than deleted here, and the phase runs once all
        // of them are queued.
        for (GraphNode* node : nodes)
            GetPhaseScheduler().QueueNodeDestruction(node);
        GetPhaseScheduler().RunPhase(0);
    }
};

void Evaluate(benchmark::State& state, bool crossFade)
{
    Machine m(crossFade);
    // Construction has already raised this counter, so only the difference from here on belongs to
    // the loop.
    const int64_t blobBefore = m.heap.allocations;
    s_Allocations.store(0, std::memory_order_relaxed);
    SetAllocationObserver(&CountAllocation);
    for (auto _ : state)
    {
        EvaluateStateMachine(*m.machine, m.input, *m.output, *m.run, *m.scratch);
        benchmark::DoNotOptimize(m.run->currentTime);
    }
    SetAllocationObserver(nullptr);
    // The total over all iterations, not an average, so even a single allocation is visible.
    state.counters["allocations"] = double(s_Allocations.load() + (m.heap.allocations - blobBefore));
    // Shows whether the run ended in the condition it was meant to measure: set for the
    // cross-fade, clear for the steady case.
    state.counters["in_transition"] = m.run->inTransition;
    if (s_Allocations.load() != 0 || m.heap.allocations != blobBefore)
        state.SkipWithError("the evaluation allocated");
}

void BM_StateMachineSteady(benchmark::State& state)
{
    Evaluate(state, false);
}
void BM_StateMachineCrossFade(benchmark::State& state)
{
    Evaluate(state, true);
}
BENCHMARK(BM_StateMachineSteady);
BENCHMARK(BM_StateMachineCrossFade);

} // namespace
