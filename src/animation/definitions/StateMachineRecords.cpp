/*
 * Builds, queries and frees state machine definitions, their run data and the scratch of an
 * evaluation, all through the caller's BlobAllocator. Definitions and run data hold their arrays
 * through relative links, while the scratch uses plain pointers. A Create function that runs out
 * of memory releases what it had allocated and returns null. Destroying a machine or state frees
 * its header and link arrays but not the states, transitions, junctions or blend trees they lead
 * to, which remain the caller's to free.
 */
#include "animation/definitions/StateMachineRecords.h"

#include "animation/definitions/DefinitionConstants.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cstring>
#include <new>

namespace
{

// Returns null when the allocation fails. The constructor runs after the zeroing, so a field whose
// default is not 0 ends up with that default. Output and scratch records pass their own alignment
// in place of the 4.
template <class T> T* NewRecord(BlobAllocator& allocator, uint32_t alignment = 4)
{
    void* block = allocator.Allocate(uint32_t(sizeof(T)), alignment);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(T));
    return new (block) T();
}

// A pointer array whose entries are the relative forms of the given pointers.
template <class T>
bool FillPointerArray(RelativeArray<RelativePointer<T>>& array, const T* const* pointers, uint32_t count,
                      BlobAllocator& allocator)
{
    // The array gets its final block before any entry is set, because a relative link is an offset
    // from its own field and would point elsewhere if the entry moved afterwards.
    if (!RelativeArrayRef<RelativePointer<T>>(array, &allocator).Resize(count))
        return false;
    // A null pointer list gives count null links, not an empty array.
    for (uint32_t i = 0; i < count; ++i)
        array[i].Set(pointers ? pointers[i] : nullptr);
    return true;
}

// Frees only the array's own block and leaves the link as it was, so the header must be freed next
// or not used again.
template <class T> void FreeArrayBlock(const RelativeArray<T>& array, BlobAllocator& allocator)
{
    if (!array.data.IsNull())
        allocator.Deallocate(array.data.Get());
}

} // namespace

// Goes from motion set to tree index to tree, since motion sets without a tree take no place in
// blendTrees. An index out of range, a negative entry and a null link all give null.
const BlendTreeDef* StateDef::GetBlendTree(const StateDef& state, uint32_t motionSet)
{
    if (motionSet >= state.blendTreeOfTrack.count)
        return nullptr;
    const int32_t index = state.blendTreeOfTrack[motionSet];
    if (index < 0 || uint32_t(index) >= state.blendTrees.count)
        return nullptr;
    return state.blendTrees[uint32_t(index)].Get();
}

// Scans in order and compares all three ids of a state before moving on, so an earlier state
// matching by any id wins over a later one. Returns -1 when nothing matches; null entries are
// skipped but still count as positions.
int32_t StateMachineDef::FindState(const StateMachineDef& machine, uint32_t key)
{
    for (uint32_t i = 0; i < machine.states.count; ++i)
    {
        const StateDef* state = machine.states[i].Get();
        if (state && (state->nameId == key || state->pathId == key || state->fullPathId == key))
            return int32_t(i);
    }
    return -1;
}

StateMachineDef* CreateStateMachineDefinition(const StateDef* const* states, uint32_t stateCount,
                                              int32_t initialState, const TransitionDef* const* transitions,
                                              uint32_t transitionCount, const JunctionDef* const* junctions,
                                              uint32_t junctionCount, uint32_t motionSetCount,
                                              BlobAllocator& allocator)
{
    StateMachineDef* machine = NewRecord<StateMachineDef>(allocator);
    if (!machine)
        return nullptr;
    machine->initialState = initialState;
    machine->trackCount = motionSetCount;
    // Evaluation stops at the first array that fails. The later ones keep the null links of the
    // fresh record, which FreeArrayBlock skips.
    if (!FillPointerArray(machine->states, states, stateCount, allocator) ||
        !FillPointerArray(machine->globalTransitions, transitions, transitionCount, allocator) ||
        !FillPointerArray(machine->junctions, junctions, junctionCount, allocator))
    {
        DestroyStateMachineDefinition(machine, allocator);
        return nullptr;
    }
    return machine;
}

void DestroyStateMachineDefinition(const StateMachineDef* machine, BlobAllocator& allocator)
{
    if (!machine)
        return;
    // The arrays are found through links stored in the header, so the header has to go last.
    FreeArrayBlock(machine->junctions, allocator);
    FreeArrayBlock(machine->globalTransitions, allocator);
    FreeArrayBlock(machine->states, allocator);
    allocator.Deallocate(const_cast<StateMachineDef*>(machine));
}

StateDef* CreateStateDefinition(const StateDescription& description, BlobAllocator& allocator)
{
    StateDef* state = NewRecord<StateDef>(allocator);
    if (!state)
        return nullptr;
    state->nameId = description.nameId;
    state->pathId = description.pathId;
    state->fullPathId = description.fullPathId;
    state->tagId = description.tagId;
    state->speedScaleParameterId = description.speedScaleParameterId;
    state->mirrorSwitchParameterId = description.mirrorSwitchParameterId;
    state->phaseParameterId = description.phaseParameterId;
    state->speed = description.speed;
    state->phaseOffset = description.phaseOffset;
    state->clipOutputFlag = description.clipOutputFlag;
    state->keepUnanimatedValues = description.keepUnanimatedValues;
    state->clipPlayerFlag = description.clipPlayerFlag;
    state->mirror = description.mirror;

    // Counts the trees that exist first, so that blendTrees is sized once and has no gaps.
    uint32_t treeCount = 0;
    for (uint32_t f = 0; f < description.trackSlotCount; ++f)
        treeCount += description.blendTrees && description.blendTrees[f] ? 1 : 0;
    const bool ok = FillPointerArray(state->transitions, description.transitions, description.transitionCount,
                                     allocator) &&
                    RelativeArrayRef<int32_t>(state->blendTreeOfTrack, &allocator).Resize(description.trackSlotCount) &&
                    RelativeArrayRef<RelativePointer<BlendTreeDef>>(state->blendTrees, &allocator).Resize(treeCount);
    if (!ok)
    {
        DestroyStateDefinition(state, allocator);
        return nullptr;
    }
    // With slots A, null, B the trees become A, B and blendTreeOfTrack becomes 0, -1, 1, so
    // GetBlendTree for motion set 2 reads index 1 and returns B.
    int32_t running = 0;
    for (uint32_t f = 0; f < description.trackSlotCount; ++f)
    {
        const BlendTreeDef* tree = description.blendTrees ? description.blendTrees[f] : nullptr;
        if (!tree)
        {
            state->blendTreeOfTrack[f] = -1;
            continue;
        }
        state->blendTrees[uint32_t(running)].Set(tree);
        state->blendTreeOfTrack[f] = running++;
    }
    return state;
}

void DestroyStateDefinition(const StateDef* state, BlobAllocator& allocator)
{
    if (!state)
        return;
    FreeArrayBlock(state->blendTrees, allocator);
    FreeArrayBlock(state->blendTreeOfTrack, allocator);
    FreeArrayBlock(state->transitions, allocator);
    allocator.Deallocate(const_cast<StateDef*>(state));
}

// The source picks the list: -1 means the machine's global transitions, 0 and up the transitions
// of that state. Any other source, or an index outside the list, gives null.
const TransitionDef* StateMachineRunData::GetCurrentTransition(const StateMachineDef& machine,
                                                               const StateMachineRunData& run)
{
    if (run.transitionIndex < 0)
        return nullptr;
    const RelativeArray<RelativePointer<TransitionDef>>* list = nullptr;
    if (run.transitionSource == -1)
        list = &machine.globalTransitions;
    else if (run.transitionSource >= 0 && uint32_t(run.transitionSource) < machine.states.count)
    {
        if (const StateDef* state = machine.states[uint32_t(run.transitionSource)].Get())
            list = &state->transitions;
    }
    if (!list || uint32_t(run.transitionIndex) >= list->count)
        return nullptr;
    return (*list)[uint32_t(run.transitionIndex)].Get();
}

StateMachineRunData* CreateStateMachineRunData(const StateMachineDef& machine, BlobAllocator& allocator)
{
    StateMachineRunData* run = NewRecord<StateMachineRunData>(allocator);
    if (!run)
        return nullptr;
    // One weight for each motion set of the machine, so the run data fits only definitions with
    // the same trackCount.
    if (!RelativeArrayRef<float>(run->motionSetWeights, &allocator).Resize(machine.trackCount))
    {
        allocator.Deallocate(run);
        return nullptr;
    }
    run->currentState = machine.initialState;
    run->nextState = 0;
    run->previousState = 0;
    // The negative index is what marks that no transition is running; a source of -1 alone would
    // mean the global list.
    run->transitionIndex = -1;
    run->transitionSource = -1;
    run->transitionFlags = 1;
    return run;
}

void DestroyStateMachineRunData(StateMachineRunData* run, BlobAllocator& allocator)
{
    if (!run)
        return;
    FreeArrayBlock(run->motionSetWeights, allocator);
    allocator.Deallocate(run);
}

StateMachineOutput* CreateStateMachineOutput(BlobAllocator& allocator)
{
    return NewRecord<StateMachineOutput>(allocator, alignof(StateMachineOutput));
}

void DestroyStateMachineOutput(StateMachineOutput* output, BlobAllocator& allocator)
{
    if (output)
        allocator.Deallocate(output);
}

// Reaches trees only through motion sets below trackCount, so a tree in a higher slot does not
// count. Returns 0 when there is no tree, and the result is a node count, not bytes.
uint32_t LargestBlendTreeSize(const StateMachineDef& machine)
{
    uint32_t largest = 0;
    for (uint32_t s = 0; s < machine.states.count; ++s)
    {
        const StateDef* state = machine.states[s].Get();
        if (!state)
            continue;
        for (uint32_t f = 0; f < machine.trackCount; ++f)
            if (const BlendTreeDef* tree = StateDef::GetBlendTree(*state, f); tree && tree->nodes.count > largest)
                largest = tree->nodes.count;
    }
    return largest;
}

// Each motion set gets a blend record, a leaf list and a tree scratch. The tree scratch is sized
// for the largest tree of the whole machine, so the same one serves whichever state is evaluated.
// The leaf capacity is the caller's choice and is not checked against the trees here.
StateMachineScratch* CreateStateMachineScratch(const StateMachineDef& machine, uint32_t leafCapacity,
                                               BlobAllocator& allocator)
{
    StateMachineScratch* scratch = NewRecord<StateMachineScratch>(allocator, alignof(StateMachineScratch));
    if (!scratch)
        return nullptr;
    scratch->leafCapacity = leafCapacity;
    BlendTreeScratchSet* set = NewRecord<BlendTreeScratchSet>(allocator, alignof(BlendTreeScratchSet));
    // Linked before the null check, so that the destroy call on either path sees the set exactly
    // as it stands.
    scratch->blendTrees = set;
    if (!set)
    {
        DestroyStateMachineScratch(scratch, allocator);
        return nullptr;
    }
    const uint32_t n = machine.trackCount;
    const uint32_t treeSize = LargestBlendTreeSize(machine);
    // A machine without motion sets keeps an empty set with a count of 0 and no pointer arrays.
    if (n != 0)
    {
        const uint32_t bytes = n * uint32_t(sizeof(void*));
        set->inputs = static_cast<StateBlendRecord**>(allocator.Allocate(bytes, alignof(void*)));
        set->outputs = static_cast<BlendTreeLeafList**>(allocator.Allocate(bytes, alignof(void*)));
        set->scratches = static_cast<BlendTreeScratch**>(allocator.Allocate(bytes, alignof(void*)));
        if (!set->inputs || !set->outputs || !set->scratches)
        {
            DestroyStateMachineScratch(scratch, allocator);
            return nullptr;
        }
        std::memset(set->inputs, 0, bytes);
        std::memset(set->outputs, 0, bytes);
        std::memset(set->scratches, 0, bytes);
        // Set only once all three arrays exist and are zeroed, because the destroy loop runs up to
        // this count. If entry 1 of 3 fails, that loop finds null in entry 2 and not an
        // uninitialised pointer.
        set->motionSetCount = n;
        for (uint32_t f = 0; f < n; ++f)
        {
            set->inputs[f] = CreateStateBlendRecord(allocator);
            set->outputs[f] = BlendTreeLeafList::Create(leafCapacity, allocator);
            set->scratches[f] = BlendTreeScratch::Create(treeSize, allocator);
            if (!set->inputs[f] || !set->outputs[f] || !set->scratches[f])
            {
                DestroyStateMachineScratch(scratch, allocator);
                return nullptr;
            }
        }
    }
    return scratch;
}

void DestroyBlendTreeScratches(BlendTreeScratchSet* set, BlobAllocator& allocator)
{
    if (!set)
        return;
    for (uint32_t f = 0; f < set->motionSetCount; ++f)
    {
        allocator.Deallocate(set->inputs[f]);
        // The leaf block is reached through the list, so it is freed before the list itself.
        if (BlendTreeLeafList* leaves = set->outputs[f])
        {
            allocator.Deallocate(leaves->leaves);
            allocator.Deallocate(leaves);
        }
        BlendTreeScratch::Destroy(set->scratches[f], allocator);
    }
    allocator.Deallocate(set->inputs);
    allocator.Deallocate(set->outputs);
    allocator.Deallocate(set->scratches);
    allocator.Deallocate(set);
}

void DestroyStateMachineScratch(StateMachineScratch* scratch, BlobAllocator& allocator)
{
    if (!scratch)
        return;
    // The set is reachable only through the scratch header, so it goes first.
    DestroyBlendTreeScratches(scratch->blendTrees, allocator);
    allocator.Deallocate(scratch);
}

// An explicit call and not a static initialiser, so the alias holds only from the moment the
// program makes it.
void RegisterAnimatorFieldAlias()
{
    RegisterFormerFieldName(kAnimatorTypeName, kAnimatorFormerControllerField, kAnimatorControllerField);
}
