/*
 * Builds the records and the node graph that the state machine tests run on. MachineBuilder makes
 * parameters, conditions, transitions, junctions and states from the inside out, each call
 * returning a record that the next takes, until Machine joins them. SmallGraph makes the matching
 * mixers and clip nodes. The records belong to the builder's allocator and the nodes to the graph,
 * so both must outlive the evaluation that uses them.
 */
#pragma once

#include "../pose/PoseTestSupport.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/MixerNode.h"
#include "object/graph/PhaseScheduler.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

// Records built into one counting allocator; the allocator frees what is left.
struct MachineBuilder
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = nullptr;
    ValueArray* values = nullptr;

    // The record is value-initialized, so a field that a caller does not set keeps its default.
    // Storage is aligned to 4 bytes, which has to suffice for T.
    template <class T> T* New()
    {
        return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
    }
    template <class T> void Fill(RelativeArray<RelativePointer<T>>& array, const std::vector<T*>& items)
    {
        // The array gets its final size before the pointers are set, since a relative pointer
        // depends on where it is stored. A failed ASSERT returns from this function only; the
        // caller carries on.
        ASSERT_TRUE(RelativeArrayRef<RelativePointer<T>>(array, &allocator).Resize(uint32_t(items.size())));
        for (size_t i = 0; i < items.size(); ++i)
            array[uint32_t(i)].Set(items[i]);
    }

    // Parameters (id, kind); indices follow per storage kind.
    void Parameters(std::initializer_list<std::pair<uint32_t, uint32_t>> entries)
    {
        schema = New<ValueArraySchema>();
        ASSERT_TRUE(RelativeArrayRef<ValueSchemaEntry>(schema->entries, &allocator).Resize(uint32_t(entries.size())));
        uint32_t floats = 0, integers = 0, booleans = 0, i = 0;
        for (auto [id, type] : entries)
        {
            ValueSchemaEntry& entry = schema->entries[i++];
            entry.id = id;
            entry.type = type;
            // Each kind counts on its own, and whatever is neither float nor integer goes to the
            // booleans. For float, integer, bool, trigger, float the indices are 0, 0, 0, 1, 1.
            entry.index = type == kValueFloat ? floats++ : type == kValueInteger ? integers++ : booleans++;
        }
        // Created last, because the value array is laid out from the finished schema.
        values = CreateValueArray(*schema, allocator);
    }
    // The id must be in the schema, as the search result is used as an index directly. The setters
    // below also require that the id has their storage kind.
    ValueSchemaEntry& Entry(uint32_t id) { return schema->entries[uint32_t(ValueArraySchema::FindById(schema, id))]; }
    void SetFloat(uint32_t id, float v) { values->floats[Entry(id).index] = v; }
    void SetInt(uint32_t id, int32_t v) { values->integers[Entry(id).index] = v; }
    void SetBool(uint32_t id, bool v) { values->booleans[Entry(id).index] = v ? 1 : 0; }

    // The mode is stored unchecked, so tests can also build conditions with modes that never hold.
    ConditionDef* Condition(uint32_t mode, uint32_t id, float threshold)
    {
        auto* condition = New<ConditionDef>();
        condition->mode = mode;
        condition->parameterId = id;
        condition->threshold = threshold;
        return condition;
    }
    // The order of the conditions is kept. Without conditions and without an exit time the result
    // is a transition that never fires by itself.
    TransitionDef* Transition(int32_t destination, std::vector<ConditionDef*> conditions = {}, float duration = 0.25f)
    {
        auto* transition = New<TransitionDef>();
        transition->targetStateIndex = destination;
        transition->duration = duration;
        Fill(transition->conditions, conditions);
        return transition;
    }
    TransitionDef* ExitTransition(int32_t destination, float leaveTime, float duration = 0.25f)
    {
        TransitionDef* transition = Transition(destination, {}, duration);
        transition->usesLeaveTime = 1;
        transition->leaveTime = leaveTime;
        return transition;
    }
    // The id is only what notifications report. Destinations reach a junction by its position in
    // the list given to Machine, as 30000 plus that position.
    JunctionDef* Junction(uint32_t id, bool atEntry, std::vector<std::pair<int32_t, std::vector<ConditionDef*>>> routes)
    {
        auto* junction = New<JunctionDef>();
        junction->fullPathId = id;
        junction->atEntry = atEntry ? 1 : 0;
        std::vector<JunctionRouteDef*> made;
        for (auto& [destination, conditions] : routes)
        {
            auto* route = New<JunctionRouteDef>();
            route->destination = destination;
            Fill(route->conditions, conditions);
            made.push_back(route);
        }
        Fill(junction->transitions, made);
        return junction;
    }
    // A state of single-clip trees (clip index per motion set; -1: none).
    StateDef* State(uint32_t id, std::vector<int32_t> clipPerSet, std::vector<TransitionDef*> transitions = {},
                    float speed = 1.0f)
    {
        // The list keeps one entry per motion set, null where there is no clip, so the position in
        // clipPerSet stays the motion set's index.
        std::vector<const BlendTreeDef*> trees;
        for (int32_t clip : clipPerSet)
            trees.push_back(clip < 0 ? nullptr : BlendTree::CreateSingleClip(uint32_t(clip), allocator));
        std::vector<const TransitionDef*> list(transitions.begin(), transitions.end());
        StateDescription description;
        description.transitions = list.data();
        description.transitionCount = uint32_t(list.size());
        description.blendTrees = trees.data();
        description.trackSlotCount = uint32_t(trees.size());
        description.nameId = id;
        // Each state gets three distinct ids from one number: 3 gives 3, 1003 and 2003. Ids used
        // in one machine should therefore stay below 1000 to remain distinct.
        description.pathId = id + 1000;
        description.fullPathId = id + 2000;
        description.speed = speed;
        return CreateStateDefinition(description, allocator);
    }
    // The order of the arguments fixes the indices that transitions refer to, both for states and
    // for junctions. The local pointer lists live only until the call returns.
    StateMachineDef* Machine(std::vector<StateDef*> states, std::vector<TransitionDef*> any = {},
                             std::vector<JunctionDef*> junctions = {}, int32_t initialState = 0,
                             uint32_t motionSets = 1)
    {
        std::vector<const StateDef*> s(states.begin(), states.end());
        std::vector<const TransitionDef*> t(any.begin(), any.end());
        std::vector<const JunctionDef*> j(junctions.begin(), junctions.end());
        return CreateStateMachineDefinition(s.data(), uint32_t(s.size()), initialState, t.data(), uint32_t(t.size()),
                                            j.data(), uint32_t(j.size()), motionSets, allocator);
    }
};

// Per motion set a top mixer with three inputs: the current state's mixer,
// the next state's and a spare; each state mixer has clip nodes and, last,
// a default input.
struct SmallGraph
{
    std::vector<MixerNode*> tops;
    // Kept in order of creation, so unlike Input this list does not change when the evaluation
    // exchanges inputs.
    std::vector<MixerNode*> stateMixers;
    std::vector<GraphNode*> all;

    // Makes 1 + 3 * (clipsPerState + 2) nodes per motion set, which is 10 for one clip and 16 for
    // three. The clip count must match the leaves of the states' trees, because the default input
    // is found behind them.
    explicit SmallGraph(uint32_t motionSets, uint32_t clipsPerState = 1)
    {
        for (uint32_t f = 0; f < motionSets; ++f)
        {
            MixerNode* top = Make<MixerNode>();
            tops.push_back(top);
            for (int k = 0; k < 3; ++k)
            {
                MixerNode* state = Make<MixerNode>();
                stateMixers.push_back(state);
                for (uint32_t c = 0; c < clipsPerState; ++c)
                    EXPECT_TRUE(AnimationNode::Connect(Make<ClipNode>(), state, -1, -1));
                // Connected after the clips and thus at index clipsPerState: input 1 for a single
                // clip.
                EXPECT_TRUE(AnimationNode::Connect(Make<ClipNode>(), state, -1, -1));
                EXPECT_TRUE(AnimationNode::Connect(state, top, -1, -1));
            }
        }
    }
    ~SmallGraph()
    {
        // Nodes are handed to the scheduler instead of being deleted here, and the phase is run at
        // once so that the queue does not wait for a later one.
        for (GraphNode* node : all)
            GetPhaseScheduler().QueueNodeDestruction(node);
        GetPhaseScheduler().RunPhase(0);
    }
    template <class T> T* Make()
    {
        T* node = CreateGraphNode<T>();
        all.push_back(node);
        return node;
    }
    MixerNode* Top(uint32_t f) const { return tops[f]; }
    // Reads the wiring as it stands now, so the same index can give another mixer after a state
    // change. Tests that follow a mixer keep its pointer from before the step.
    MixerNode* Input(uint32_t f, uint32_t i) const { return static_cast<MixerNode*>(tops[f]->GetInput(i).node); }
    // Here state is an input position of the top mixer, not a state index of the machine. Passing
    // clipsPerState as i gives the default input.
    ClipNode* Clip(uint32_t f, uint32_t state, uint32_t i) const
    {
        return static_cast<ClipNode*>(Input(f, state)->GetInput(i).node);
    }
};
