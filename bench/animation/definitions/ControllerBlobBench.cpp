/*
 * Times reading and building one synthetic state machine under different memory layouts.
 * BuildMachine creates its records through whichever BlobAllocator it is handed, so the same
 * construction code serves the arena runs and the malloc run, while PlainMachine mirrors the shape
 * with ordinary heap objects. WalkRelative and WalkPlain visit the two shapes in the same order,
 * which keeps their times comparable. The walk benchmarks build their input before the timed loop;
 * the build benchmarks construct and release the machine inside it. Rates are reported per state
 * throughout.
 */
#include "animation/definitions/ControllerDefinition.h"
#include "animation/pose/PagedBlobAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

// A machine of 1,000 states, each with three transitions of two conditions and
// a 1D blend tree of a root over three leaves. The walk follows every link and
// sums a field of every record, against the same tree of std::vector members
// and plain pointers; the build makes the blob through the paged arena,
// against one glibc malloc per record and array (each timed with its release:
// all pages at once, or one free per block).

namespace
{

constexpr uint32_t kStates = 1000;
constexpr uint32_t kTransitionsPerState = 3;
constexpr uint32_t kConditionsPerTransition = 2;
constexpr uint32_t kLeaves = 3;

// One malloc per block; freed one by one afterwards.
class MallocBlobAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is
        // rounded up: 100 bytes at alignment 32 become 131 & ~31 = 128. The mask works for powers
        // of two alone. Up to 16, malloc's own alignment on 64-bit glibc is enough.
        void* block = alignment > 16 ? std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1))
                                     : std::malloc(size);
        blocks.push_back(block);
        return block;
    }
    void Deallocate(void* block) override { std::free(block); }
    // Frees from the recorded list, without walking the records. clear() keeps the vector's
    // capacity, so the next build can record its blocks without growing the list again.
    void FreeAll()
    {
        for (void* block : blocks)
            std::free(block);
        blocks.clear();
    }
    std::vector<void*> blocks;
};

// The array gets its final size first and the links are then set in the slots where they stay.
// items must hold at least n pointers, and n may be 1, as for a state's single blend tree.
template <class T> void LinkArray(RelativeArray<RelativePointer<T>>& array, BlobAllocator& allocator, T* const* items,
                                  uint32_t n)
{
    RelativeArrayRef<RelativePointer<T>>(array, &allocator).Resize(n);
    for (uint32_t i = 0; i < n; ++i)
        array[i].Set(items[i]);
}

// The state number affects nothing but the leaves' clip indices, which makes them distinct across
// the machine: state 2 gets clips 6, 7 and 8.
BlendTreeDef* BuildTree(BlobAllocator& allocator, uint32_t state)
{
    BlendTreeDef* tree = CreateZeroedDefinitionRecord<BlendTreeDef>(allocator);
    BlendNodeDef* nodes[kLeaves + 1];
    nodes[0] = CreateBlendNodeDef(allocator);
    nodes[0]->xParameterId = 1;
    RelativeArrayRef<uint32_t>(nodes[0]->childIndices, &allocator).Resize(kLeaves);
    LinearBlendDef* linear = CreateZeroedDefinitionRecord<LinearBlendDef>(allocator);
    RelativeArrayRef<float>(linear->thresholds, &allocator).Resize(kLeaves);
    for (uint32_t i = 0; i < kLeaves; ++i)
    {
        // Child indices are positions in tree->nodes. The root takes position 0, so leaf i sits at
        // i + 1, and the order of the nodes array must agree with this.
        nodes[0]->childIndices[i] = i + 1;
        linear->thresholds[i] = float(i);
        nodes[i + 1] = CreateBlendNodeDef(allocator);
        nodes[i + 1]->clipIndex = state * kLeaves + i;
    }
    nodes[0]->linearData.Set(linear);
    LinkArray(tree->nodes, allocator, nodes, kLeaves + 1);
    return tree;
}

StateMachineDef* BuildMachine(BlobAllocator& allocator)
{
    // Collects plain pointers until the machine record exists. This vector comes from the ordinary
    // heap whatever the allocator, so it costs both build benchmarks the same.
    std::vector<StateDef*> states(kStates);
    for (uint32_t s = 0; s < kStates; ++s)
    {
        StateDef* state = CreateStateDef(allocator);
        TransitionDef* transitions[kTransitionsPerState];
        for (uint32_t t = 0; t < kTransitionsPerState; ++t)
        {
            TransitionDef* transition = CreateTransitionDef(allocator);
            // The modulo keeps the last states' targets in range: state 999 with t = 2 gives 1002
            // % 1000 = 2.
            transition->targetStateIndex = int32_t((s + t + 1) % kStates);
            ConditionDef* conditions[kConditionsPerTransition];
            for (uint32_t c = 0; c < kConditionsPerTransition; ++c)
            {
                conditions[c] = CreateConditionDefForReading(allocator);
                conditions[c]->parameterId = c + 1;
                // The threshold is the transition's number, so the conditions of one state add 2 *
                // (0 + 1 + 2) = 6 to the walk's sum.
                conditions[c]->threshold = float(t);
            }
            LinkArray(transition->conditions, allocator, conditions, kConditionsPerTransition);
            transitions[t] = transition;
        }
        LinkArray(state->transitions, allocator, transitions, kTransitionsPerState);
        // One entry per state, in step with the trackCount of 1 set on the machine below.
        RelativeArrayRef<int32_t>(state->blendTreeOfTrack, &allocator).Resize(1);
        BlendTreeDef* tree = BuildTree(allocator, s);
        LinkArray(state->blendTrees, allocator, &tree, 1);
        states[s] = state;
    }
    StateMachineDef* machine = CreateZeroedDefinitionRecord<StateMachineDef>(allocator);
    machine->trackCount = 1;
    LinkArray(machine->states, allocator, states.data(), kStates);
    return machine;
}

// The links to states, transitions, conditions, trees and nodes are followed without a null test,
// so each must have been set. linearData is the exception: a node without it adds just its clip
// index.
float WalkRelative(const StateMachineDef& machine)
{
    float sum = 0.0f;
    for (const RelativePointer<StateDef>& s : machine.states)
    {
        const StateDef& state = *s.Get();
        for (const RelativePointer<TransitionDef>& t : state.transitions)
        {
            const TransitionDef& transition = *t.Get();
            sum += float(transition.targetStateIndex);
            for (const RelativePointer<ConditionDef>& c : transition.conditions)
                sum += c.Get()->threshold;
        }
        for (const RelativePointer<BlendTreeDef>& tree : state.blendTrees)
            for (const RelativePointer<BlendNodeDef>& n : tree.Get()->nodes)
            {
                const BlendNodeDef& node = *n.Get();
                // The mask limits a node's share to 255, so that large indices do not swamp the
                // float sum: clip 2999 contributes 183.
                sum += float(node.clipIndex & 0xFF);
                if (const LinearBlendDef* linear = node.linearData.Get())
                    for (float threshold : linear->thresholds)
                        sum += threshold;
            }
    }
    return sum;
}

// The same tree with plain pointers and std::vector members.
struct PlainCondition
{
    uint32_t mode, parameterId;
    float threshold;
};
struct PlainTransition
{
    std::vector<PlainCondition*> conditions;
    int32_t destination;
};
struct PlainNode
{
    std::vector<uint32_t> children;
    // Not owned here: it points into PlainMachine::thresholdStore, and stays null for leaves.
    std::vector<float>* thresholds = nullptr;
    // Has no initialiser, so the constructor of PlainMachine must set it for root and leaves alike
    // before WalkPlain reads it.
    uint32_t clipIndex;
};
struct PlainTree
{
    std::vector<PlainNode*> nodes;
};
struct PlainState
{
    std::vector<PlainTransition*> transitions;
    std::vector<PlainTree*> trees;
};
struct PlainMachine
{
    // The walk goes through these raw pointers, while the stores below own the objects. Each
    // object has its own unique_ptr, so its address holds when a store grows and the links between
    // objects stay valid.
    std::vector<PlainState*> states;
    std::vector<std::unique_ptr<PlainCondition>> conditionStore;
    std::vector<std::unique_ptr<PlainTransition>> transitionStore;
    std::vector<std::unique_ptr<PlainNode>> nodeStore;
    std::vector<std::unique_ptr<std::vector<float>>> thresholdStore;
    std::vector<std::unique_ptr<PlainTree>> treeStore;
    std::vector<std::unique_ptr<PlainState>> stateStore;

    // Follows the loops of BuildMachine with the same targets, thresholds and leaf clip indices. A
    // change to the shape there has to be repeated here, or the two walks no longer do equal work.
    PlainMachine()
    {
        for (uint32_t s = 0; s < kStates; ++s)
        {
            auto* state = stateStore.emplace_back(new PlainState).get();
            for (uint32_t t = 0; t < kTransitionsPerState; ++t)
            {
                auto* transition = transitionStore.emplace_back(new PlainTransition).get();
                transition->destination = int32_t((s + t + 1) % kStates);
                for (uint32_t c = 0; c < kConditionsPerTransition; ++c)
                    transition->conditions.push_back(
                        conditionStore.emplace_back(new PlainCondition{1, c + 1, float(t)}).get());
                state->transitions.push_back(transition);
            }
            auto* tree = treeStore.emplace_back(new PlainTree).get();
            auto* root = nodeStore.emplace_back(new PlainNode).get();
            root->clipIndex = kInnerBlendNode;
            root->thresholds = thresholdStore.emplace_back(new std::vector<float>).get();
            tree->nodes.push_back(root);
            for (uint32_t i = 0; i < kLeaves; ++i)
            {
                root->children.push_back(i + 1);
                root->thresholds->push_back(float(i));
                auto* leaf = nodeStore.emplace_back(new PlainNode).get();
                leaf->clipIndex = s * kLeaves + i;
                tree->nodes.push_back(leaf);
            }
            state->trees.push_back(tree);
            states.push_back(state);
        }
    }
};

// Adds in the same sequence as WalkRelative, since float addition depends on order and the two
// loops should differ in data access alone.
float WalkPlain(const PlainMachine& machine)
{
    float sum = 0.0f;
    for (const PlainState* state : machine.states)
    {
        for (const PlainTransition* transition : state->transitions)
        {
            sum += float(transition->destination);
            for (const PlainCondition* condition : transition->conditions)
                sum += condition->threshold;
        }
        for (const PlainTree* tree : state->trees)
            for (const PlainNode* node : tree->nodes)
            {
                sum += float(node->clipIndex & 0xFF);
                if (node->thresholds)
                    for (float threshold : *node->thresholds)
                        sum += threshold;
            }
    }
    return sum;
}

void BM_WalkRelativeBlob(benchmark::State& state)
{
    PagedBlobAllocator arena(4096);
    // Built once, outside the timing. The machine lives in the arena's pages, so the arena has to
    // outlive the loop.
    const StateMachineDef* machine = BuildMachine(arena);
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkRelative(*machine));
    state.SetItemsProcessed(state.iterations() * kStates);
}

void BM_WalkPlainPointers(benchmark::State& state)
{
    PlainMachine machine;
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkPlain(machine));
    state.SetItemsProcessed(state.iterations() * kStates);
}

// The generic walk (one virtual call per record and block), for reference.
void BM_WalkThroughVisitor(benchmark::State& state)
{
    struct Counter final : DefinitionVisitor
    {
        // Ignores the kind and the address, which leaves the traversal and the virtual call as
        // nearly the whole cost. The total runs on across iterations; its value is not reported,
        // it just keeps the work alive.
        void Visit(DefinitionRecordKind, const void*, uint32_t count) override { total += count; }
        uint64_t total = 0;
    } counter;
    PagedBlobAllocator arena(4096);
    const StateMachineDef* machine = BuildMachine(arena);
    for (auto _ : state)
    {
        WalkStateMachineDef(machine, counter);
        benchmark::DoNotOptimize(counter.total);
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}

void BM_BuildInPagedArena(benchmark::State& state)
{
    PagedBlobAllocator arena(4096);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(BuildMachine(arena));
        // Releasing is part of the timed work, to match FreeAll in the malloc run. The machine
        // returned by BuildMachine is dead from here on.
        arena.ReleasePages();
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}

void BM_BuildWithMallocPerRecord(benchmark::State& state)
{
    MallocBlobAllocator heap;
    // Reserved up front so that growth of the list stays out of the timing. With one block per
    // record and per array, a state takes 25: itself, 12 for its transitions and their conditions,
    // 9 for its tree and 3 arrays. 64 leaves ample room.
    heap.blocks.reserve(64 * kStates);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(BuildMachine(heap));
        heap.FreeAll();
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}

} // namespace

BENCHMARK(BM_WalkRelativeBlob);
BENCHMARK(BM_WalkPlainPointers);
BENCHMARK(BM_WalkThroughVisitor);
BENCHMARK(BM_BuildInPagedArena);
BENCHMARK(BM_BuildWithMallocPerRecord);
