/*
 * Builds definition records with their starting defaults, works out how much a motion track counts
 * toward timing, and walks a blob from a controller, state machine or blend tree root. The walk is
 * a set of small functions that descend through the links and report to a DefinitionVisitor from
 * the leaves up. Release is the same walk with a visitor that deallocates whatever it is told of.
 * The reporting order therefore carries the release: a walk function must not touch a record, or
 * an array header inside it, once it has reported it.
 */
#include "animation/definitions/ControllerDefinition.h"

#include "animation/definitions/DefinitionConstants.h"

namespace
{

using Kind = DefinitionRecordKind;

// Reports an array's element block, which is allocated apart from the record that holds the array
// header. An empty array or a null data link reports nothing, so a visitor gets neither a zero
// count nor a null block from here.
template <class T> void VisitBlock(const RelativeArray<T>& array, DefinitionVisitor& visitor)
{
    if (array.count != 0 && !array.data.IsNull())
        visitor.Visit(Kind::kArrayBlock, array.data.Get(), array.count);
}

// Each linked record of a pointer array through walk, then the array's block.
template <class T, class Walk>
void WalkRecords(const RelativeArray<RelativePointer<T>>& array, DefinitionVisitor& visitor, Walk&& walk)
{
    for (const RelativePointer<T>& link : array)
        if (const T* record = link.Get())
            walk(*record, visitor);
    // The links live in this block, so it is reported only after the loop has followed the last of
    // them; a releasing visitor would otherwise free links still to be read.
    VisitBlock(array, visitor);
}

void WalkCondition(const ConditionDef& condition, DefinitionVisitor& visitor)
{
    visitor.Visit(Kind::kCondition, &condition, 1);
}

void WalkTransition(const TransitionDef& transition, DefinitionVisitor& visitor)
{
    WalkRecords(transition.conditions, visitor, WalkCondition);
    visitor.Visit(Kind::kTransition, &transition, 1);
}

void WalkRoute(const JunctionRouteDef& route, DefinitionVisitor& visitor)
{
    WalkRecords(route.conditions, visitor, WalkCondition);
    visitor.Visit(Kind::kJunctionRoute, &route, 1);
}

void WalkJunction(const JunctionDef& junction, DefinitionVisitor& visitor)
{
    WalkRecords(junction.transitions, visitor, WalkRoute);
    visitor.Visit(Kind::kJunction, &junction, 1);
}

// Tests all three blend data links whatever blendType says, so data attached to a node of another
// type is still reported and released. Children are named by index, so there is no recursion here;
// WalkTree reaches the nodes through the tree's own array.
void WalkBlendNode(const BlendNodeDef& node, DefinitionVisitor& visitor)
{
    VisitBlock(node.childIndices, visitor);
    if (const LinearBlendDef* linear = node.linearData.Get())
    {
        VisitBlock(linear->thresholds, visitor);
        visitor.Visit(Kind::kLinearBlend, linear, 1);
    }
    if (const PlanarBlendDef* planar = node.planarData.Get())
    {
        VisitBlock(planar->childPoints, visitor);
        VisitBlock(planar->childLengths, visitor);
        VisitBlock(planar->pairDirections, visitor);
        VisitBlock(planar->pairFactors, visitor);
        // The inner array headers sit inside the outer block, so the inner blocks go first. With
        // three neighbour lists of 2, 0 and 1 elements, two inner blocks are reported and then the
        // outer block with count 3.
        for (const RelativeArray<uint32_t>& neighbours : planar->adjacency)
            VisitBlock(neighbours, visitor);
        VisitBlock(planar->adjacency, visitor);
        visitor.Visit(Kind::kPlanarBlend, planar, 1);
    }
    if (const WeightedBlendDef* weighted = node.weightedData.Get())
    {
        VisitBlock(weighted->parameterIds, visitor);
        visitor.Visit(Kind::kWeightedBlend, weighted, 1);
    }
    visitor.Visit(Kind::kBlendNode, &node, 1);
}

void WalkTree(const BlendTreeDef& tree, DefinitionVisitor& visitor)
{
    WalkRecords(tree.nodes, visitor, WalkBlendNode);
    visitor.Visit(Kind::kBlendTree, &tree, 1);
}

void WalkState(const StateDef& state, DefinitionVisitor& visitor)
{
    WalkRecords(state.transitions, visitor, WalkTransition);
    VisitBlock(state.blendTreeOfTrack, visitor);
    WalkRecords(state.blendTrees, visitor, WalkTree);
    visitor.Visit(Kind::kState, &state, 1);
}

void WalkMachine(const StateMachineDef& machine, DefinitionVisitor& visitor)
{
    WalkRecords(machine.states, visitor, WalkState);
    WalkRecords(machine.globalTransitions, visitor, WalkTransition);
    WalkRecords(machine.junctions, visitor, WalkJunction);
    visitor.Visit(Kind::kStateMachine, &machine, 1);
}

void WalkLayer(const LayerDef& layer, DefinitionVisitor& visitor)
{
    if (const NodeMask* mask = layer.nodeMask.Get())
    {
        VisitBlock(mask->entries, visitor);
        visitor.Visit(Kind::kNodeMask, mask, 1);
    }
    visitor.Visit(Kind::kLayer, &layer, 1);
}

// Frees each block as it is told of it: the walk reports a block only after
// everything reached through it.
class ReleasingVisitor final : public DefinitionVisitor
{
public:
    explicit ReleasingVisitor(BlobAllocator& allocator) : m_Allocator(allocator) {}
    void Visit(DefinitionRecordKind, const void* block, uint32_t) override
    {
        // The walk hands out const pointers, while the Free functions start from a mutable root,
        // so the const is cast away here for Deallocate.
        m_Allocator.Deallocate(const_cast<void*>(block));
    }

private:
    BlobAllocator& m_Allocator;
};

} // namespace

TransitionDef* CreateTransitionDef(BlobAllocator& allocator)
{
    TransitionDef* transition = CreateZeroedDefinitionRecord<TransitionDef>(allocator);
    if (!transition)
        return nullptr;
    transition->leaveTime = kDefaultTransitionLeaveTime;
    transition->interruptSource = kInterruptNone;
    transition->interruptInOrder = 1;
    return transition;
}

StateDef* CreateStateDef(BlobAllocator& allocator)
{
    StateDef* state = CreateZeroedDefinitionRecord<StateDef>(allocator);
    if (!state)
        return nullptr;
    state->speed = kDefaultStateSpeed;
    state->clipOutputFlag = 1;
    state->keepUnanimatedValues = 1;
    return state;
}

BlendNodeDef* CreateBlendNodeDef(BlobAllocator& allocator)
{
    BlendNodeDef* node = CreateZeroedDefinitionRecord<BlendNodeDef>(allocator);
    if (!node)
        return nullptr;
    node->blendType = kBlendLinear;
    node->xParameterId = kNoBlendParameter;
    node->yParameterId = kNoBlendParameter;
    node->clipIndex = kInnerBlendNode;
    return node;
}

ConditionDef* CreateConditionDefForReading(BlobAllocator& allocator)
{
    ConditionDef* condition = CreateZeroedDefinitionRecord<ConditionDef>(allocator);
    if (condition)
        condition->mode = kConditionIf;
    return condition;
}

float GetMotionTrackTimingWeight(const ControllerDef& controller, uint32_t machine, uint32_t track,
                                 const float* layerWeights)
{
    if (track == 0)
        return 1.0f;
    for (uint32_t i = 0; i < controller.layers.count; ++i)
    {
        const LayerDef* layer = controller.layers[i].Get();
        // The first matching layer settles the answer even when it does not drive timing; later
        // layers on the same track are not asked. With weights {1, 0.5, 0.25} and layer 2 the
        // first match, the result is 0.25 if it drives timing, and 0 if it does not or if
        // layerWeights is null.
        if (layer && layer->stateMachineIndex == machine && layer->trackIndex == track)
            return layer->drivesTiming && layerWeights ? layerWeights[i] : 0.0f;
    }
    return 0.0f;
}

void WalkControllerDef(const ControllerDef* controller, DefinitionVisitor& visitor)
{
    if (!controller)
        return;
    WalkRecords(controller->layers, visitor, WalkLayer);
    WalkRecords(controller->stateMachines, visitor, WalkMachine);
    if (const ValueArraySchema* table = controller->parameterTable.Get())
    {
        VisitBlock(table->entries, visitor);
        visitor.Visit(Kind::kValueLayout, table, 1);
    }
    // The default values are a single block, so unlike the parameter table they have no entry
    // block to report first.
    if (const ValueArray* defaults = controller->defaultValues.Get())
        visitor.Visit(Kind::kValueSet, defaults, 1);
    visitor.Visit(Kind::kController, controller, 1);
}

void WalkStateMachineDef(const StateMachineDef* machine, DefinitionVisitor& visitor)
{
    if (machine)
        WalkMachine(*machine, visitor);
}

void WalkBlendTreeDef(const BlendTreeDef* tree, DefinitionVisitor& visitor)
{
    if (tree)
        WalkTree(*tree, visitor);
}

void FreeControllerDef(ControllerDef* controller, BlobAllocator& allocator)
{
    ReleasingVisitor releaser(allocator);
    WalkControllerDef(controller, releaser);
}

void FreeStateMachineDefTree(StateMachineDef* machine, BlobAllocator& allocator)
{
    ReleasingVisitor releaser(allocator);
    WalkStateMachineDef(machine, releaser);
}
