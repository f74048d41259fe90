/*
 * Builds a complete controller definition around one clip, and takes it apart again. Building goes
 * from the leaf up, blend tree, state, machine and layer, then parameters and defaults, because
 * each creator needs the records below it. SingleClipParts collects what exists so far, so that a
 * failure at a later step can release it all in one call. The release routine fills the same
 * struct from a finished definition's links, and both ways must use the allocator that made the
 * records.
 */
#include "animation/controller/SingleClipControllerDef.h"

#include "animation/definitions/BlendTree.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/ValueArray.h"
#include "core/hash/Crc32.h"
#include "object/types/SceneObject.h"

namespace
{
// Every humanoid part of the body mask: two full words and the last two bits.
constexpr uint32_t kFullHumanoidPartMask[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x3u};

// The parts built so far, released in the order the release routine takes.
struct SingleClipParts
{
    BlendTreeDef* tree = nullptr;
    StateDef* state = nullptr;
    StateMachineDef* machine = nullptr;
    LayerDef* layer = nullptr;
    ValueArray* defaults = nullptr;
    ValueArraySchema* parameters = nullptr;
    ControllerDef* root = nullptr;

    // Works on a half-filled set: parts not built yet are null and are passed on as they are,
    // except the layer, which goes straight to the allocator and is checked here. The fields are
    // not reset, so call it once per set.
    void Release(BlobAllocator& allocator)
    {
        BlendTree::Destroy(tree, allocator);
        DestroyStateDefinition(state, allocator);
        DestroyStateMachineDefinition(machine, allocator);
        if (layer)
            allocator.Deallocate(layer);
        FreeValueArray(defaults, allocator);
        ValueArraySchema::Destroy(parameters, allocator);
        ControllerDef::Destroy(root, allocator);
    }
};
} // namespace

ControllerDef* BuildSingleClipControllerDef(const SceneObject& clip, const ValueArraySchema* valueTable,
                                            const ValueArray* defaults, BlobAllocator& allocator)
{
    // Depends on the name alone, so two clips of the same name get the same state ids.
    const uint32_t id = CRC32OfString(clip.GetName());
    SingleClipParts parts;

    parts.tree = BlendTree::CreateSingleClip(0, allocator);
    if (!parts.tree)
        return nullptr;

    // The description points at this local array, so it must stay in scope until the state is
    // created.
    const BlendTreeDef* trees[1] = {parts.tree};
    StateDescription description;
    description.blendTrees = trees;
    description.trackSlotCount = 1;
    description.nameId = description.pathId = description.fullPathId = id;
    description.speed = kDefaultStateSpeed;
    description.clipOutputFlag = 1;
    description.keepUnanimatedValues = 1;
    description.clipPlayerFlag = 1;
    parts.state = CreateStateDefinition(description, allocator);
    if (!parts.state)
    {
        parts.Release(allocator);
        return nullptr;
    }
    const StateDef* states[1] = {parts.state};
    parts.machine = CreateStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 1, allocator);
    parts.layer = LayerDef::Create(0, 0, allocator);
    // Named rather than a temporary because source refers to it through the calls below; without a
    // value table the clone is expected to have 0 entries.
    const ValueArraySchema empty{};
    const ValueArraySchema& source = valueTable ? *valueTable : empty;
    parts.parameters = ValueArraySchema::Clone(source, source.entries.count, allocator);
    // The three results are checked together, as Release copes with whichever is missing. A clone
    // with fewer entries than its source counts as a failure too.
    if (!parts.machine || !parts.layer || !parts.parameters ||
        parts.parameters->entries.count != source.entries.count)
    {
        parts.Release(allocator);
        return nullptr;
    }
    for (uint32_t word = 0; word < 3; ++word)
        parts.layer->humanoidPartMask[word] = kFullHumanoidPartMask[word];
    // A single layer plays at full weight and has no name of its own.
    parts.layer->nameId = 0;
    parts.layer->initialWeight = kFullWeight;

    // Laid out from the cloned table, not the caller's, so the defaults match the parameters
    // stored beside them.
    parts.defaults = CreateValueArray(*parts.parameters, allocator);
    if (!parts.defaults)
    {
        parts.Release(allocator);
        return nullptr;
    }
    if (defaults)
        ValueArray::Copy(*defaults, *parts.defaults);

    const LayerDef* layers[1] = {parts.layer};
    const StateMachineDef* machines[1] = {parts.machine};
    parts.root = ControllerDef::Create(1, layers, 1, machines, parts.parameters, parts.defaults, allocator);
    if (!parts.root)
    {
        parts.Release(allocator);
        return nullptr;
    }
    // SingleClipParts has no destructor, so the records outlive it; the caller now owns them
    // through the root.
    return parts.root;
}

void ReleaseSingleClipControllerDef(ControllerDef* controller, BlobAllocator& allocator)
{
    if (!controller)
        return;
    // All links are read before anything is released, since each part is reached through a record
    // that Release is about to free.
    SingleClipParts parts;
    parts.root = controller;
    parts.parameters = controller->parameterTable.Get();
    parts.defaults = controller->defaultValues.Get();
    // An empty list yields null, and the null carries down: a machine without states gives neither
    // state nor tree.
    parts.layer = controller->layers.count > 0 ? controller->layers[0].Get() : nullptr;
    parts.machine = controller->stateMachines.count > 0 ? controller->stateMachines[0].Get() : nullptr;
    parts.state = parts.machine && parts.machine->states.count > 0 ? parts.machine->states[0].Get() : nullptr;
    parts.tree = parts.state && parts.state->blendTrees.count > 0 ? parts.state->blendTrees[0].Get() : nullptr;
    parts.Release(allocator);
}
