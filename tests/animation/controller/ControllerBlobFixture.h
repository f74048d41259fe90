/*
 * Builds definition blobs in steps: NewRoot gives a cleared root, BuildValues adds default values,
 * and BuildController puts a layer, a state machine and a parameter table on top. All records and
 * arrays come from the arena passed in, so a blob is usable only while that arena lives. The
 * numbers are chosen for the tests, which check offsets, byte order and index limits against them.
 */
#pragma once

#include "animation/controller/ControllerDefinitionTransfer.h"
#include "animation/pose/PagedBlobAllocator.h"

#include <initializer_list>

// Controller definition blobs built by hand in an arena, for the tests of its
// stored form and of the controller asset.

inline ControllerDef* NewRoot(BlobAllocator& arena)
{
    return CreateZeroedDefinitionRecord<ControllerDef>(arena);
}

// A default-value set with one value of each kind and a parameter for each.
inline ControllerDef* BuildValues(BlobAllocator& arena)
{
    ControllerDef* root = NewRoot(arena);
    ValueArray* values = controller_transfer::CreateRecord<ValueArray>(arena);
    root->defaultValues.Set(values);
    RelativeArrayRef<Float4>(values->positions, &arena).Resize(1);
    RelativeArrayRef<Float4>(values->quaternions, &arena).Resize(1);
    RelativeArrayRef<Float4>(values->scales, &arena).Resize(1);
    RelativeArrayRef<float>(values->floats, &arena).Resize(2);
    RelativeArrayRef<int32_t>(values->integers, &arena).Resize(1);
    RelativeArrayRef<uint8_t>(values->booleans, &arena).Resize(3);
    // The fourth component, 99, is not part of the stored form: positions and scales are written
    // as three floats. Quaternions keep all four.
    values->positions[0] = {1, 2, 3, 99};
    values->quaternions[0] = {4, 5, 6, 7};
    values->scales[0] = {8, 9, 10, 99};
    values->floats[0] = 11;
    values->floats[1] = 12;
    // Four different bytes, so a wrong byte order shows in the value read.
    values->integers[0] = 0x01020304;
    // Only flags 0 and 2 are set; the tests expect flag 1 to be false.
    values->booleans[0] = 1;
    values->booleans[2] = 1;
    return root;
}

template <class T> inline T* New(BlobAllocator& arena) { return controller_transfer::CreateRecord<T>(arena); }

// Sizes the array to exactly the number of values, replacing what it held. T is deduced from both
// the array and the list, so the element types must match: an array of uint32_t needs 1u, not 1.
template <class T> inline void Fill(RelativeArray<T>& array, BlobAllocator& arena, std::initializer_list<T> values)
{
    RelativeArrayRef<T>(array, &arena).Resize(uint32_t(values.size()));
    uint32_t i = 0;
    for (const T& v : values)
        array[i++] = v;
}
// Sets the array to count new records and returns the first. It does not append, so a second call
// on the same array replaces its pointers; count must be at least 1, as element 0 is read at the
// end.
template <class T> inline T* Add(RelativeArray<RelativePointer<T>>& array, BlobAllocator& arena, uint32_t count = 1)
{
    RelativeArrayRef<RelativePointer<T>>(array, &arena).Resize(count);
    for (uint32_t i = 0; i < count; ++i)
        array[i].Set(New<T>(arena));
    return array[0].Get();
}

// One layer over a machine of two states: state 0 blends two clips in a
// planar tree and moves to state 1 on a condition; a junction leads to state 1.
inline ControllerDef* BuildController(BlobAllocator& arena)
{
    ControllerDef* root = BuildValues(arena);
    LayerDef* layer = Add(root->layers, arena);
    layer->humanoidPartMask[0] = 0xFFFFFFFF;
    layer->humanoidPartMask[2] = 3;
    layer->initialWeight = 1.0f;
    layer->drivesTiming = 1;
    layer->nodeMask.Set(New<NodeMask>(arena));
    Fill(layer->nodeMask->entries, arena, {NodeMaskEntry{77, 0.5f}});
    StateMachineDef* machine = Add(root->stateMachines, arena);
    machine->trackCount = 1;
    machine->initialState = 1;
    // The pointer is to state 0. State 1 stays as it was created and serves as the target of the
    // transitions.
    StateDef* state = Add(machine->states, arena, 2);
    state->nameId = 0xABCD;
    state->phaseOffset = 0.25f;
    state->mirror = 1;
    TransitionDef* transition = Add(state->transitions, arena);
    transition->targetStateIndex = 1;
    transition->duration = 0.3f;
    transition->allowsSelfTarget = 1;
    ConditionDef* condition = Add(transition->conditions, arena);
    condition->mode = kConditionGreater;
    condition->threshold = 2.5f;
    // One entry for the machine's one track, pointing at tree 0, the only one.
    Fill(state->blendTreeOfTrack, arena, {0});
    BlendTreeDef* tree = Add(state->blendTrees, arena);
    // Node 0 is the parent and nodes 1 and 2 its leaves. Validation wants children to come after
    // their parent.
    Add(tree->nodes, arena, 3);
    BlendNodeDef* top = tree->nodes[0].Get();
    top->blendType = kBlendCartesianBands;
    Fill(top->childIndices, arena, {1u, 2u});
    top->planarData.Set(New<PlanarBlendDef>(arena));
    Fill(top->planarData->childPoints, arena, {Vector2(1, 0), Vector2(0, 1)});
    Fill(top->planarData->childLengths, arena, {1.0f, 1.0f});
    RelativeArrayRef<RelativeArray<uint32_t>>(top->planarData->adjacency, &arena).Resize(2);
    // Row 0 stays empty, so an empty inner array is stored beside a filled one.
    Fill(top->planarData->adjacency[1], arena, {0u, 1u, 5u});
    // The leaves use clips 0 and 1, so validation passes with a clip count of 2.
    tree->nodes[1]->clipIndex = 0;
    tree->nodes[2]->clipIndex = 1;
    tree->nodes[2]->durationScale = 1.0f;
    JunctionDef* junction = Add(machine->junctions, arena);
    junction->atEntry = 1;
    Add(junction->transitions, arena)->destination = 1;
    root->parameterTable.Set(New<ValueArraySchema>(arena));
    // Both indices are the last valid ones: 1 of the two floats, and 2 of the three booleans for
    // the trigger.
    Fill(root->parameterTable->entries, arena,
         {ValueSchemaEntry{10, kValueFloat, 1}, ValueSchemaEntry{11, kValueTrigger, 2}});
    return root;
}


