/*
 * Brings clip numbers from an older stored layout into the current one, and checks a controller
 * definition before its indices are relied on. ApplyOlderClipIndices fits a state's track table to
 * the old records and turns clip ids in blend nodes into clip list positions.
 * ValidateControllerDef then has meaning for such nodes, since it compares those positions with
 * the list's length. It walks layers, state machines and parameters, tests pointers for presence
 * before following them, and stops at the first problem, whose text Checker writes for the caller.
 */
#include "animation/controller/ControllerDefinitionTransfer.h"

#include <cstdio>

void ApplyOlderClipIndices(StateDef& state, const StoredMotionSetClipIndices* records, uint32_t count,
                           BlobAllocator& allocator)
{
    // The table had one record per motion track: the state's track count is
    // the table's. Values already read are kept; a track added here plays the
    // blend tree of its own index when the state has one.
    if (count != state.blendTreeOfTrack.count)
    {
        const uint32_t kept = state.blendTreeOfTrack.count < count ? state.blendTreeOfTrack.count : count;
        const int32_t* old = state.blendTreeOfTrack.data.Get();
        int32_t* block = count ? static_cast<int32_t*>(allocator.Allocate(count * 4, 4)) : nullptr;
        // A failed allocation leaves the state as it was, with its clip ids not yet mapped.
        if (count && !block)
            return;
        // With one track {0} stored, three records and two blend trees the new table is {0, 1,
        // -1}: the first value is kept, the second takes tree 1, and the third has no tree.
        for (uint32_t i = 0; i < count; ++i)
            block[i] = i < kept ? old[i] : (i < state.blendTrees.count ? int32_t(i) : -1);
        state.blendTreeOfTrack.data.Set(block);
        state.blendTreeOfTrack.count = count;
    }
    // Without records the track table is still resized, but there is nothing to map the ids with.
    if (!records)
        return;
    for (uint32_t t = 0; t < state.blendTrees.count; ++t)
    {
        BlendTreeDef* tree = state.blendTrees[t].Get();
        if (!tree)
            continue;
        for (uint32_t n = 0; n < tree->nodes.count; ++n)
        {
            BlendNodeDef* node = tree->nodes[n].Get();
            if (!node)
                continue;
            // The stored id is held apart because clipIndex is overwritten during the search. With
            // ids {7} at base 0 and {0} at base 1, id 7 becomes 0; comparing the new value would
            // match the second record and wrongly give 1.
            const uint32_t value = node->clipIndex;
            for (uint32_t k = 0; k < count; ++k)
                for (uint32_t l = 0; l < records[k].clipIds.count; ++l)
                    if (records[k].clipIds[l] == value)
                        node->clipIndex = records[k].base + l;
        }
    }
}

namespace
{

// Holds the caller's string by reference and leaves it untouched while no check fails.
struct Checker
{
    String& problem;
    bool ok = true;

    // Returns false in every case, so that a check can report and leave in one statement. The text
    // is a printf format with at most two %u; arguments it does not use are ignored.
    bool Fail(const char* text, uint32_t a, uint32_t b = 0)
    {
        if (ok)
        {
            // Longer text is cut to fit the buffer, with its terminator kept.
            char buffer[160];
            std::snprintf(buffer, sizeof(buffer), text, a, b);
            problem = buffer;
        }
        ok = false;
        return false;
    }
};

bool ValidDestination(int32_t destination, const StateMachineDef& machine)
{
    // -1 is accepted as a destination that names neither a state nor a junction.
    if (destination == -1)
        return true;
    // Junctions are numbered from kJunctionDestinationBase upwards, so base + 2 needs at least
    // three junctions. This test comes before the state test, which would take such a value for a
    // huge state index.
    if (destination >= kJunctionDestinationBase)
        return uint32_t(destination - kJunctionDestinationBase) < machine.junctions.count;
    return destination >= 0 && uint32_t(destination) < machine.states.count;
}

template <class T> bool AllPresent(const RelativeArray<RelativePointer<T>>& array)
{
    for (uint32_t i = 0; i < array.count; ++i)
        if (array[i].IsNull())
            return false;
    return true;
}

bool CheckTransitions(Checker& c, const RelativeArray<RelativePointer<TransitionDef>>& transitions,
                      const StateMachineDef& machine, uint32_t m)
{
    // Presence is settled for the whole array first, since the loop below follows each pointer
    // without a test.
    if (!AllPresent(transitions))
        return c.Fail("state machine %u: a transition is missing", m);
    for (uint32_t t = 0; t < transitions.count; ++t)
    {
        const TransitionDef& transition = *transitions[t].Get();
        if (!AllPresent(transition.conditions))
            return c.Fail("state machine %u, transition %u: a condition is missing", m, t);
        // The destination is printed unsigned, so a bad -2 shows up as 4294967294.
        if (!ValidDestination(transition.targetStateIndex, machine))
            return c.Fail("state machine %u: transition destination %u is out of range", m,
                          uint32_t(transition.targetStateIndex));
    }
    return true;
}

bool CheckBlendTree(Checker& c, const BlendTreeDef& tree, uint32_t clipCount, uint32_t m)
{
    if (!AllPresent(tree.nodes))
        return c.Fail("state machine %u: a blend node is missing", m);
    for (uint32_t n = 0; n < tree.nodes.count; ++n)
    {
        const BlendNodeDef& node = *tree.nodes[n].Get();
        for (uint32_t i = 0; i < node.childIndices.count; ++i)
        {
            const uint32_t child = node.childIndices[i];
            // Parents come before their children, so the walk ends.
            if (child <= n || child >= tree.nodes.count)
                return c.Fail("blend node %u: child index %u is out of order or range", n, child);
        }
        // Inner nodes carry a marker instead of a clip and are exempt; with an empty clip list
        // every other node fails.
        if (node.clipIndex != kInnerBlendNode && node.clipIndex >= clipCount)
            return c.Fail("blend node %u: clip index %u is beyond the clip list", n, node.clipIndex);
    }
    return true;
}

// Missing default values count as zero of each kind, so a parameter that needs a value then fails
// its index check.
uint32_t ValueCount(const ValueArray* values, uint32_t type)
{
    if (!values)
        return 0;
    switch (type)
    {
    case kValueFloat: return values->floats.count;
    case kValueInteger: return values->integers.count;
    // Triggers have no array of their own: they share the booleans and are indexed among them.
    case kValueBoolean:
    case kValueTrigger: return values->booleans.count;
    case kValuePosition: return values->positions.count;
    case kValueQuaternion: return values->quaternions.count;
    case kValueScale: return values->scales.count;
    default: return 0;
    }
}

} // namespace

bool ValidateControllerDef(const ControllerDef& root, uint32_t clipCount, String& problem)
{
    Checker c{problem};
    // Both arrays are checked before the layer loop, because a layer's check follows its state
    // machine's pointer.
    if (!AllPresent(root.layers))
        return c.Fail("a layer is missing", 0);
    if (!AllPresent(root.stateMachines))
        return c.Fail("a state machine is missing", 0);
    for (uint32_t l = 0; l < root.layers.count; ++l)
    {
        const LayerDef& layer = *root.layers[l].Get();
        if (layer.stateMachineIndex >= root.stateMachines.count)
            return c.Fail("layer %u: state machine index %u is out of range", l, layer.stateMachineIndex);
        if (layer.trackIndex >= root.stateMachines[layer.stateMachineIndex]->trackCount)
            return c.Fail("layer %u: motion track %u is out of range", l, layer.trackIndex);
    }
    for (uint32_t m = 0; m < root.stateMachines.count; ++m)
    {
        const StateMachineDef& machine = *root.stateMachines[m].Get();
        if (!AllPresent(machine.states) || !AllPresent(machine.junctions))
            return c.Fail("state machine %u: a state or junction is missing", m);
        // A machine without states passes with any initial state. The sign is tested before the
        // cast, which would turn a negative index into a large positive one.
        if (machine.states.count != 0 &&
            (machine.initialState < 0 || uint32_t(machine.initialState) >= machine.states.count))
            return c.Fail("state machine %u: initial state %u is out of range", m, uint32_t(machine.initialState));
        if (!CheckTransitions(c, machine.globalTransitions, machine, m))
            return false;
        for (uint32_t j = 0; j < machine.junctions.count; ++j)
        {
            const JunctionDef& junction = *machine.junctions[j].Get();
            if (!AllPresent(junction.transitions))
                return c.Fail("state machine %u, junction %u: a route is missing", m, j);
            for (uint32_t r = 0; r < junction.transitions.count; ++r)
            {
                const JunctionRouteDef& route = *junction.transitions[r].Get();
                if (!AllPresent(route.conditions))
                    return c.Fail("state machine %u, junction %u: a condition is missing", m, j);
                if (!ValidDestination(route.destination, machine))
                    return c.Fail("state machine %u: junction destination %u is out of range", m,
                                  uint32_t(route.destination));
            }
        }
        for (uint32_t s = 0; s < machine.states.count; ++s)
        {
            const StateDef& state = *machine.states[s].Get();
            if (!CheckTransitions(c, state.transitions, machine, m))
                return false;
            if (!AllPresent(state.blendTrees))
                return c.Fail("state machine %u, state %u: a blend tree is missing", m, s);
            for (uint32_t t = 0; t < state.blendTreeOfTrack.count; ++t)
            {
                const int32_t tree = state.blendTreeOfTrack[t];
                // A track may have no blend tree, stored as -1; other negative values are refused.
                if (tree != -1 && (tree < 0 || uint32_t(tree) >= state.blendTrees.count))
                    return c.Fail("state %u: blend tree index %u is out of range", s, uint32_t(tree));
            }
            for (uint32_t t = 0; t < state.blendTrees.count; ++t)
                if (!CheckBlendTree(c, *state.blendTrees[t].Get(), clipCount, m))
                    return false;
        }
    }
    // A definition without a parameter table is valid, and its default values are then not looked
    // at.
    if (const ValueArraySchema* schema = root.parameterTable.Get())
    {
        const ValueArray* defaults = root.defaultValues.Get();
        for (uint32_t i = 0; i < schema->entries.count; ++i)
        {
            const ValueSchemaEntry& entry = schema->entries[i];
            switch (entry.type)
            {
            case kValueFloat:
            case kValueInteger:
            case kValueBoolean:
            case kValuePosition:
            case kValueQuaternion:
            case kValueScale:
            case kValueTrigger:
                // The index counts within the array of the entry's own kind: with two floats
                // stored, a float parameter may use 0 or 1 however many integers there are.
                if (entry.index >= ValueCount(defaults, entry.type))
                    return c.Fail("parameter %u: value index %u is beyond the default values", i, entry.index);
                break;
            // Such an entry has no value behind it, so its index is not checked.
            case kValueBoundToNothing: break;
            default: return c.Fail("parameter %u: unknown value kind %u", i, entry.type);
            }
        }
    }
    return true;
}
