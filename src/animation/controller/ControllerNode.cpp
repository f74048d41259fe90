/*
 * Runs an animation controller as a node of the animation graph: it holds the run data made from
 * the controller's definition and the tree of mixers and clip nodes below it. Rebuild makes both,
 * run data first. AdvanceFrame then steps the state machines through UpdateStateMachines, which
 * set the mixers' weights, and Evaluate lets the tree produce its values and copies curve-driven
 * ones back into the parameters. Parameter, layer and state calls read or write the same
 * workspace, and play calls leave a request per layer for the next update. State scripts are
 * cloned per node and have to be destroyed by their own call.
 */
#include "animation/controller/ControllerNode.h"

#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/WorkspaceSnapshot.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/graph/PoseCacheNode.h"
#include "animation/statemachine/StateMachineEvaluation.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/SceneObject.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/ObjectCloning.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Layer names are hashed over at most this many characters.
constexpr size_t kLayerNameHashLength = 127;
// A layer with this index has no machine at all. ResolvePlayTarget turns it down without a
// message, while any other index past the machine count is logged.
constexpr uint32_t kNoStateMachine = 0xFFFFFFFFu;

// Sets the mode word that marks the node as made by the controller. A failed allocation comes back
// as null.
template <class T> T* NewNode(BlobAllocator& allocator)
{
    T* node = CreateAnimationNode<T>(allocator);
    if (node)
        node->SetModeWord(kControllerCreatedModeWord);
    return node;
}

// A caller may name a state by any of its three ids, so a match on one is enough.
bool HasStateId(const StateDef& state, uint32_t id)
{
    return state.nameId == id || state.pathId == id || state.fullPathId == id;
}

// The sign is tested before the cast, since -1 stands for no state and would turn into a huge
// unsigned index.
const StateDef* StateAt(const StateMachineDef& machine, int32_t index)
{
    if (index < 0 || uint32_t(index) >= machine.states.count)
        return nullptr;
    return machine.states[uint32_t(index)].Get();
}

// Gives null for an index past the inputs, for a slot without a real node and for a node of
// another type, so callers can chain the lookups and test only the last result.
MixerNode* MixerInput(const GraphNode* node, uint32_t index)
{
    if (!node || index >= node->GetInputCount())
        return nullptr;
    GraphNode* input = node->GetInput(index).node;
    return IsRealNode(input) ? dynamic_cast<MixerNode*>(input) : nullptr;
}

} // namespace

// ---- binding -------------------------------------------------------------------------------------

const DynamicArray<InstanceId>* ControllerBinding::GetBehaviourListAddress() const
{
    return &m_Node.behaviours;
}

bool ControllerBinding::HasBehaviours()
{
    return !m_Node.behaviours.empty();
}

StateBehaviourList ControllerBinding::GetBehaviourList()
{
    return {m_Node.behaviours.data(), m_Node.behaviours.size()};
}

// Hands out a view into the controller's own lookup, without copying. The pointers hold only as
// long as that lookup is unchanged, so the result should be asked for anew and not kept. Without a
// controller the index stays empty.
StateBehaviourIndex ControllerBinding::GetBehaviourIndex()
{
    StateBehaviourIndex index;
    if (!m_Node.controller)
        return index;
    // The asset's lookup has the dispatcher's entry layout.
    static_assert(sizeof(BehaviourLookupEntry) == sizeof(StateBehaviourEntry));
    const BehaviourLookup& lookup = m_Node.controller->GetBehaviourLookup();
    index.entries = reinterpret_cast<const StateBehaviourEntry*>(lookup.entries.data());
    index.entryCount = uint32_t(lookup.entries.size());
    index.behaviourIndices = lookup.behaviourIndices.data();
    index.behaviourIndexCount = lookup.behaviourIndices.size();
    return index;
}

// A nonzero answer makes UpdateStateMachines leave its loop over the machines and return that
// answer.
int32_t InvokeStateBehaviourCallbacks(const StateMachineFrame& frame)
{
    // The scripts called during the machine's evaluation can stop the frame.
    return IsEvaluationStopped(frame.input) ? 1 : 0;
}

// ---- life ----------------------------------------------------------------------------------------

ControllerNode::ControllerNode()
{
    SetModeWord(kControllerNodeModeWord);
    behaviourContext.node = this;
}

// Only the list of script ids is freed here. The cloned scripts themselves are destroyed by
// DestroyStateBehaviours, which needs this list and so has to run before the node goes.
ControllerNode::~ControllerNode()
{
    FreeState();
    behaviours.Free();
}

// Asks the asset each time and does not use the cached constant. The difference between the two is
// how AdvanceFrame and ResetBindings notice that the asset's definition was replaced.
const ControllerDef* ControllerNode::AskConstant() const
{
    return controller ? controller->GetControllerDef(true) : nullptr;
}

// Setting the same asset again does nothing, so the running states and parameter values survive.
// Another asset, or null, drops them all through Rebuild.
void ControllerNode::SetController(AnimationControllerBase* asset)
{
    if (asset == controller)
        return;
    controller = asset;
    Rebuild();
    controllerFlag = asset && asset->GetControllerFlag() ? 1 : 0;
}

// Changes the asset and the node tree but leaves constant, workspace, requests and clip list as
// they were. SetController is the call that also makes new run data.
void ControllerNode::SetControllerGraphOnly(AnimationControllerBase* asset)
{
    controller = asset;
    BuildGraph();
}

// Frees all run data, makes it again from the asset's present definition and builds the graph
// last, because BuildGraph writes into the new workspace. BuildGraph also runs without a
// controller or definition, since it is what takes down the old nodes. Parameter values, layer
// weights and queued requests do not survive.
void ControllerNode::Rebuild()
{
    FreeState();
    if (controller)
    {
        constant = AskConstant();
        if (constant)
        {
            memory = LayerScratch::Create(*constant, allocator);
            workspace = ControllerRunData::Create(*constant, allocator);
            stateOutputs = ControllerScratch::Create(*constant, allocator);
            workspaceBlockSize = 0;
            // One request per layer: m_Requests is indexed by the layer number, not by the
            // machine.
            m_RequestCount = constant->layers.count;
            if (m_RequestCount != 0)
            {
                void* block = allocator.Allocate(uint32_t(sizeof(TransitionInfo)) * m_RequestCount, 4);
                m_Requests = static_cast<TransitionInfo*>(block);
                for (uint32_t i = 0; m_Requests && i < m_RequestCount; ++i)
                    new (&m_Requests[i]) TransitionInfo();
            }
            // The run data exists as a whole or not at all. If one allocation fails, the others
            // are released, so later code need not deal with a half-made set.
            if (!memory || !workspace || !stateOutputs || (m_RequestCount != 0 && !m_Requests))
                FreeState();
            RefreshClipList();
        }
        else
        {
            const std::string text = std::string("The animation controller '") + controller->GetName() +
                                     "' has no data to run; the controller is left empty.";
            LogMessage(text.c_str(), 0, __FILE__, kControllerWithoutConstantLine, 512, controller);
        }
    }
    BuildGraph();
}

void ControllerNode::FreeState()
{
    LayerScratch::Destroy(memory, allocator);
    // The workspace has two forms. Size 0 means it was made record by record and goes back through
    // Destroy. Any other size means it is one block holding all its records, which is freed with a
    // single call. Mixing the two up would free addresses inside a block or leave records behind,
    // so workspaceBlockSize must change together with the pointer.
    if (workspaceBlockSize != 0)
        allocator.Deallocate(workspace);
    else
        ControllerRunData::Destroy(workspace, allocator);
    ControllerScratch::Destroy(stateOutputs, allocator);
    allocator.Deallocate(m_Requests);
    constant = nullptr;
    memory = nullptr;
    workspace = nullptr;
    stateOutputs = nullptr;
    workspaceBlockSize = 0;
    m_Requests = nullptr;
    m_RequestCount = 0;
    m_ClipEntries.clear();
    m_ClipList = {};
    FreeLayerTables();
}

// Frees the arrays of mixer pointers, not the mixers, which belong to the node tree. The count
// bounds the loop over the tables, so pointer and count are reset together.
void ControllerNode::FreeLayerTables()
{
    if (layerTables)
    {
        for (int32_t i = 0; i < stateMachineCount; ++i)
            allocator.Deallocate(layerTables[i].nodes);
        allocator.Deallocate(layerTables);
    }
    layerTables = nullptr;
    stateMachineCount = 0;
}

// An id that does not resolve to a clip still gets an entry, with a null clip. Leaving it out
// would shift the later clips away from their indices in the controller's list. m_ClipList points
// into the vector's storage, so it has to be set again after the vector has changed.
void ControllerNode::RefreshClipList()
{
    m_ClipEntries.clear();
    if (controller)
        for (InstanceId id : controller->GetAnimationClips())
        {
            StateClipEntry entry;
            entry.clip = dynamic_cast<ClipAsset*>(ResolveObjectId(id));
            m_ClipEntries.push_back(entry);
        }
    m_ClipList = {m_ClipEntries.data(), uint32_t(m_ClipEntries.size())};
}

// Replaces the whole tree below this node. Input 0 becomes the layer mixer, which gets one state
// mixer per layer. A state mixer has three inputs: the current motion mixer, the next one and a
// pose cache. Each motion mixer has the machine's clip slots and one pose cache after them. If
// LargestBlendTreeSize gives 3, a layer has 1 + 3 + 2 * (3 + 1) = 12 nodes.
void ControllerNode::BuildGraph()
{
    FreeLayerTables();
    // Goes from the last input down, so taking one off cannot shift those still to come. The node
    // pointer is read before the disconnect, as it is needed afterwards to destroy the subtree.
    // Nodes of another kind are only disconnected, not destroyed.
    for (int32_t i = int32_t(GetInputCount()) - 1; i >= 0; --i)
    {
        GraphNode* input = GetInput(uint32_t(i)).node;
        AnimationNode::Disconnect(this, i);
        if (IsRealNode(input) && input->GetKind() == kAnimationNodeKind)
        {
            auto* node = static_cast<AnimationNode*>(input);
            node->ReleaseRecursive();
            node->DestroyTree(allocator);
        }
    }
    const ControllerDef* def = AskConstant();
    if (!def)
        return;

    LayerMixerNode* layerMixer = NewNode<LayerMixerNode>(allocator);
    if (!layerMixer)
        return;
    // An input slot left over from an earlier build is used again, so the layer mixer lands at
    // input 0, where GetLayerMixer looks for it.
    AnimationNode::Connect(layerMixer, this, -1, GetInputCount() > 0 ? 0 : -1);

    if (!layerTables)
    {
        const uint32_t machines = def->stateMachines.count;
        if (machines != 0)
        {
            // The tables hold pointers: their alignment grows with the pointer width.
            layerTables = static_cast<StateMachineTable*>(
                allocator.Allocate(uint32_t(sizeof(StateMachineTable)) * machines, alignof(StateMachineTable)));
            if (!layerTables)
                return;
            // Starts every table as empty. A machine without tracks, or one whose array could not
            // be allocated, then keeps a count of 0, and the bounds test at the end of this method
            // stores nothing for it.
            std::memset(static_cast<void*>(layerTables), 0, sizeof(StateMachineTable) * machines);
            stateMachineCount = int32_t(machines);
            for (uint32_t k = 0; k < machines; ++k)
            {
                const StateMachineDef* machine = def->stateMachines[k].Get();
                const uint32_t tracks = machine ? machine->trackCount : 0;
                if (tracks == 0)
                    continue;
                auto* nodes = static_cast<MixerNode**>(
                    allocator.Allocate(uint32_t(sizeof(MixerNode*)) * tracks, alignof(MixerNode*)));
                if (!nodes)
                    continue;
                std::memset(static_cast<void*>(nodes), 0, sizeof(MixerNode*) * tracks);
                layerTables[k] = {nodes, tracks};
            }
        }
    }

    // A layer whose machine is absent still gets its mixers, only without clip slots, because the
    // rest of the class uses the layer number as the input index of the layer mixer.
    for (uint32_t j = 0; j < def->layers.count; ++j)
    {
        const LayerDef* layer = def->layers[j].Get();
        const StateMachineDef* machine =
            layer && layer->stateMachineIndex < def->stateMachines.count
                ? def->stateMachines[layer->stateMachineIndex].Get()
                : nullptr;
        // The new mixers are connected in the plain order of current, next and pose cache, so a
        // layout recorded for the old tree no longer fits.
        if (workspace && machine && layer->stateMachineIndex < workspace->stateMachines.count)
            if (StateMachineRunData* run = workspace->stateMachines[layer->stateMachineIndex].Get())
                run->interruptedLayout = 0;

        MixerNode* stateMixer = NewNode<MixerNode>(allocator);
        if (!stateMixer)
            continue;
        AnimationNode::Connect(stateMixer, layerMixer, -1, -1);
        MixerNode* current = NewNode<MixerNode>(allocator);
        MixerNode* next = NewNode<MixerNode>(allocator);
        PoseCacheNode* interrupt = NewNode<PoseCacheNode>(allocator);
        AnimationNode::Connect(current, stateMixer, -1, -1);
        AnimationNode::Connect(next, stateMixer, -1, -1);
        AnimationNode::Connect(interrupt, stateMixer, -1, -1);
        // Starts with the current motion at full weight and with nothing from the next motion or
        // the pose cache.
        AnimationNode::SetInputBlend(*stateMixer, 0, 1.0f);
        AnimationNode::SetInputBlend(*stateMixer, 1, 0.0f);
        AnimationNode::SetInputBlend(*stateMixer, 2, 0.0f);

        // Both motion mixers get as many clip slots as the machine's largest tree needs, so a
        // state change can reuse these nodes and need not create new ones.
        const uint32_t slots = machine ? LargestBlendTreeSize(*machine) : 0;
        for (MixerNode* motion : {current, next})
        {
            if (!motion)
                continue;
            for (uint32_t c = 0; c < slots; ++c)
            {
                ClipNode* clip = NewNode<ClipNode>(allocator);
                if (!clip)
                    continue;
                clip->SetPlayState(0);
                AnimationNode::Connect(clip, motion, -1, -1);
                // A connect at -1 is expected to add at the end, which is why the weight goes to
                // the last input. With weight 0 the clip adds nothing, and GetClipCount passes
                // over it until the weight changes.
                AnimationNode::SetInputBlend(*motion, int32_t(motion->GetInputCount()) - 1, 0.0f);
            }
            // This pose cache has to stay the last input of the motion mixer. GetClipCount and
            // GetClipWeights stop one input early to leave it out.
            AnimationNode::Connect(NewNode<PoseCacheNode>(allocator), motion, -1, -1);
            AnimationNode::SetInputBlend(*motion, int32_t(motion->GetInputCount()) - 1, 0.0f);
        }
        stateMixer->inputsChanged = 0;
        if (layer && layerTables && layer->stateMachineIndex < uint32_t(stateMachineCount))
        {
            // Files the state mixer under its machine and track, the form in which
            // UpdateStateMachines passes it on as topMixers. If layers 0 and 1 share machine 0
            // with tracks 0 and 1, nodes[0] is the mixer of layer 0 and nodes[1] that of layer 1.
            // Should two layers name the same track, the later one stays.
            StateMachineTable& table = layerTables[layer->stateMachineIndex];
            if (layer->trackIndex < table.count)
                table.nodes[layer->trackIndex] = stateMixer;
        }
    }
}

// ---- frames --------------------------------------------------------------------------------------

int32_t ControllerNode::UpdateStateMachines(float deltaTime)
{
    // Cleared before any early return, so AdvanceFrame, which reads both flags after the call,
    // sees only what this update raised.
    needsOutputReset = 0;
    needsBind = 0;
    const ControllerDef* def = AskConstant();
    if (!IsReady() || !def || !stateOutputs)
        return 0;
    // All machines share this array. Used triggers are only noted here during the loop and
    // switched off in the values after it, so a trigger used by machine 0 can still be seen by
    // machine 1 in the same frame.
    if (stateOutputs->consumedTriggers)
        std::memset(stateOutputs->consumedTriggers, 0, stateOutputs->consumedTriggerCount);
    ValueArray* values = workspace->values.Get();

    for (uint32_t k = 0; k < def->stateMachines.count; ++k)
    {
        const StateMachineDef* machine = def->stateMachines[k].Get();
        StateMachineRunData* run = k < workspace->stateMachines.count ? workspace->stateMachines[k].Get() : nullptr;
        StateMachineOutput* output = k < stateOutputs->stateMachineCount ? stateOutputs->machineOutputs[k] : nullptr;
        StateMachineScratch* scratch =
            k < stateOutputs->stateMachineCount ? stateOutputs->machineScratches[k] : nullptr;
        // A machine that lacks its definition or one of its run records is skipped and the others
        // still run.
        if (!machine || !run || !output || !scratch)
            continue;

        StateMachineFrame frame;
        frame.machine = machine;
        frame.run = run;
        frame.output = output;
        frame.scratch = scratch;
        frame.frameState = &workspace->word;
        frame.allocator = &allocator;
        // One buffer serves all machines and is filled anew for each. Track 0 counts fully, and a
        // synced track counts by its layer weight only if that layer drives the timing. With three
        // tracks, where track 1 drives timing at layer weight 0.4 and track 2 does not, the
        // weights are 1, 0.4 and 0.
        float* weights = stateOutputs->motionSetWeights;
        const uint32_t tracks = std::min(machine->trackCount, stateOutputs->motionSetWeightCount);
        for (uint32_t f = 0; f < tracks; ++f)
            weights[f] = f == 0 ? 1.0f : 0.0f;
        for (uint32_t j = 0; j < def->layers.count; ++j)
        {
            const LayerDef* layer = def->layers[j].Get();
            if (!layer || layer->stateMachineIndex != k)
                continue;
            // The first layer on track 0 stands for the machine: its number selects the play
            // request and is the layer reported to state scripts. If no layer qualifies, the index
            // stays negative and the machine gets no request.
            if (layer->trackIndex == 0 && frame.layerIndex < 0)
            {
                frame.layerIndex = int32_t(j);
                frame.layerRecord = memory && j < memory->entryCount ? &memory->entries[j] : nullptr;
            }
            else if (layer->trackIndex != 0 && layer->trackIndex < tracks)
                weights[layer->trackIndex] =
                    layer->drivesTiming && j < workspace->layerWeights.count ? workspace->layerWeights[j] : 0.0f;
        }
        frame.input.deltaTime = deltaTime;
        // The word is 0 until time first moves, 1 during that frame and 2 once EndFrame has run;
        // AdvanceFrame and EndFrame move it on.
        frame.input.evaluationMode = int32_t(workspace->word);
        frame.input.speed = memory ? memory->weight : 1.0f;
        frame.input.clips = &m_ClipList;
        frame.input.parameters = values;
        frame.input.motionSetWeights = weights;
        frame.input.transitionInfo =
            frame.layerIndex >= 0 && uint32_t(frame.layerIndex) < m_RequestCount ? &m_Requests[frame.layerIndex]
                                                                                  : nullptr;
        frame.input.stopCallback = &m_Dispatcher;
        frame.input.notificationContext = frame.layerIndex;
        // The owner and the handle source are set right before evaluation, since scripts may be
        // called from inside EvaluateStateMachine.
        m_Dispatcher.SetOwner(behaviourContext.owner);
        m_Dispatcher.SetHandleSource(this);

        // The scratch record only borrows these pointers. They are set again for every update,
        // because Rebuild can replace the definition, the trigger array and the mixer tables.
        scratch->parameterSchema = def->parameterTable.Get();
        scratch->consumedTriggers = stateOutputs->consumedTriggers;
        output->topMixers = layerTables && k < uint32_t(stateMachineCount) ? layerTables[k].nodes : nullptr;
        EvaluateStateMachine(*machine, frame.input, *output, *run, *scratch);

        // Collected with OR, so one machine asking for a reset or a bind is enough, and a later
        // machine without the need cannot take it back.
        needsOutputReset |= uint8_t(run->interruptedLayout || output->interrupted);
        needsBind |= output->clipsRebound;
        // Leaves at once: the machines after this one, the clearing of used triggers and the layer
        // weights below are not run in this update.
        if (const int32_t answer = InvokeStateBehaviourCallbacks(frame))
            return answer;
    }

    // Booleans and triggers share one value array, and the notes are indexed like it. Any entry
    // noted as used goes back to 0, so a trigger acts once and then has to be set again.
    if (values && stateOutputs->consumedTriggers)
        if (const ValueArraySchema* schema = def->parameterTable.Get())
            for (const ValueSchemaEntry& entry : schema->entries)
                if ((entry.type == kValueBoolean || entry.type == kValueTrigger) &&
                    entry.index < stateOutputs->consumedTriggerCount && entry.index < values->booleans.count &&
                    stateOutputs->consumedTriggers[entry.index])
                    values->booleans[entry.index] = 0;

    // Layer 0 is the base and mixes at 1, whatever weight is stored for it. Any other layer gets
    // its own weight times the weight its machine gives to its track: 0.5 with a track weight of
    // 0.8 mixes at 0.4. A layer whose machine or track cannot be found gets 0.
    if (LayerMixerNode* layerMixer = GetLayerMixer())
        for (uint32_t j = 0; j < def->layers.count && j < layerMixer->GetInputCount(); ++j)
        {
            const LayerDef* layer = def->layers[j].Get();
            float weight = 1.0f;
            if (j != 0)
            {
                weight = j < workspace->layerWeights.count ? workspace->layerWeights[j] : 0.0f;
                const StateMachineRunData* run =
                    layer && layer->stateMachineIndex < workspace->stateMachines.count
                        ? workspace->stateMachines[layer->stateMachineIndex].Get()
                        : nullptr;
                const bool hasTrack = run && layer->trackIndex < run->motionSetWeights.count;
                weight *= hasTrack ? run->motionSetWeights[layer->trackIndex] : 0.0f;
            }
            AnimationNode::SetInputBlend(*layerMixer, int32_t(j), weight);
            if (LayerBlendData* data = layerMixer->GetLayerData(j))
                data->isAdditive = layer && layer->mixMode == 1 ? 1 : 0;
        }
    return 0;
}

void ControllerNode::OnGraphFrame(const GraphFrameRecord& frame, GraphNode* parent)
{
    if (GetPlayState() == kPlayStatePlaying)
        AdvanceFrame(frame, parent, false);
}

// Does one step for the frame: checks the definition, honours the hold set by a restore, updates
// the machines and passes their wishes up to the top of the graph. With force the hold is ignored.
void ControllerNode::AdvanceFrame(const GraphFrameRecord& frame, GraphNode* parent, bool force)
{
    if (!IsReady() || GetInputCount() == 0 || !IsRealNode(GetInput(0).node))
        return;
    // The asset now gives another definition, so every record made from the old one is stale.
    // Rebuild replaces the workspace, and for that reason nothing is taken from it before this
    // point.
    if (AskConstant() != constant)
    {
        Rebuild();
        if (!IsReady())
            return;
    }
    // RestoreWorkspace raises this flag. While it is up, only a forced call moves the machines on,
    // so ordinary frames leave the restored state as it is.
    if (!force && workspace->flag)
        return;
    const float delta = float(frame.time - frame.referenceTime);
    // A frame without elapsed time does not count as the first one, so the word stays 0 until time
    // really moves, in either direction.
    if (workspace->word == 0 && delta != 0.0f)
        workspace->word = 1;
    UpdateStateMachines(delta);
    // Binding and output reset concern the whole animation tree, so the flags go to its topmost
    // animation node. They are only ever raised here, never lowered, since another controller in
    // the same tree may have set them. Without a single top nothing is passed on.
    if (GraphNode* top = FindGraphTop(parent, kAnimationNodeKind))
    {
        auto* node = static_cast<AnimationNode*>(top);
        if (needsBind)
            node->needsBind = 1;
        if (needsOutputReset)
            node->needsOutputReset = 1;
    }
}

// Ends the first moving frame by taking the word from 1 to 2. A node that has not moved yet stays
// at 0, and at 2 the call changes nothing.
void ControllerNode::EndFrame()
{
    if (IsReady() && workspace->word == 1)
        workspace->word = 2;
}

uint32_t ControllerNode::GetLayerCount() const
{
    return IsReady() && constant ? constant->layers.count : 0;
}

// Turns a workspace made of separate records into one block that can be copied as bytes. The copy
// is made before the old records are released, so a failed allocation leaves the workspace as it
// was. FreeState later returns the block to the node's own allocator, so the allocator passed in
// must be one whose blocks that allocator can take back.
void ControllerNode::MakeWorkspaceSelfContained(BlobAllocator& blockAllocator)
{
    if (!workspace || workspaceBlockSize != 0)
        return;
    uint32_t size = 0;
    void* block = SnapshotToBlock(*workspace, blockAllocator, size);
    if (!block)
        return;
    ControllerRunData::Destroy(workspace, allocator);
    workspace = static_cast<ControllerRunData*>(block);
    workspaceBlockSize = int32_t(size);
}

// Takes over the state held in an image such as the one made by MakeWorkspaceSelfContained. The
// links inside are relative, so the bytes can be copied whole to another address and still be
// followed.
void ControllerNode::RestoreWorkspace(const void* source, BlobAllocator& blockAllocator)
{
    if (!source)
        return;
    // An image holds every record it links, so measuring it gives its own size.
    const uint32_t size = MeasureWorkspaceSnapshot(*static_cast<const ControllerRunData*>(source));
    // A block of the same size is overwritten in place, which spares an allocation and keeps its
    // address. The move copes with a source that overlaps the block or is the block itself.
    if (workspace && workspaceBlockSize != 0 && uint32_t(workspaceBlockSize) == size)
        std::memmove(static_cast<void*>(workspace), source, size);
    else
    {
        // The old workspace goes before the new block is asked for. If that allocation fails, the
        // node is left without a workspace, and parameter calls then answer that it is not ready.
        if (workspaceBlockSize != 0)
            allocator.Deallocate(workspace);
        else
            ControllerRunData::Destroy(workspace, allocator);
        workspace = nullptr;
        workspaceBlockSize = 0;
        void* block = blockAllocator.Allocate(size, 16);
        if (!block)
            return;
        std::memcpy(block, source, size);
        workspace = static_cast<ControllerRunData*>(block);
        workspaceBlockSize = int32_t(size);
    }
    // Holds the restored state against ordinary frames; see the test in AdvanceFrame.
    workspace->flag = 1;
    // The clip nodes are the graph's, not the workspace's: they still hold the
    // states the live run last bound, so the next update binds the restored ones.
    for (const RelativePointer<StateMachineRunData>& machine : workspace->stateMachines)
        if (StateMachineRunData* run = machine.Get())
            run->rebindClips = 1;
}

void ControllerNode::CollectClips(AnimationClipList& list)
{
    if (!IsReady() || !controller)
        return;
    // Ids that do not resolve to a clip are added as null, so the clips keep the order and spacing
    // of the controller's list.
    for (InstanceId id : controller->GetAnimationClips())
        list.PushBack(dynamic_cast<ClipAsset*>(ResolveObjectId(id)));
}

// ---- overrides -----------------------------------------------------------------------------------

LayerMixerNode* ControllerNode::GetLayerMixer() const
{
    if (GetInputCount() == 0)
        return nullptr;
    GraphNode* input = GetInput(0).node;
    return IsRealNode(input) ? dynamic_cast<LayerMixerNode*>(input) : nullptr;
}

// The layer number is also the input index of the layer mixer. A negative layer is turned away
// before the cast to unsigned.
MixerNode* ControllerNode::GetStateMixerOfLayer(int32_t layer) const
{
    return layer < 0 ? nullptr : MixerInput(GetLayerMixer(), uint32_t(layer));
}

void ControllerNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                              EvaluationOutput& output)
{
    // The tree has to be evaluated first, because WriteCurveParameters reads the values it has
    // just produced. The state machines see the copied parameters at their next update.
    AnimationNode::Evaluate(context, settings, output);
    if (!IsReady())
        return;
    if (workspace->stateMachines.count != 0)
        if (const StateMachineRunData* first = workspace->stateMachines[0].Get();
            first && first->restored != 0 && settings.frameInput)
            // The Animator owns the frame input; the settings only lend it for the evaluation.
            const_cast<AnimatorFrameInput*>(settings.frameInput)->targetIndex = -1;
    if (output.buffers)
        WriteCurveParameters(*output.buffers);
}

// Copies animated values into the parameters they drive. The table runs parallel to the parameter
// list and gives, for each parameter, an entry of the animated schema, or a negative number for
// none. With indices -1 and 4, parameter 0 keeps its value and parameter 1 takes that of animated
// entry 4. The workspace must exist, which Evaluate has checked.
void ControllerNode::WriteCurveParameters(const OutputBuffers& output)
{
    const ClipBindingSet* set = controller ? controller->GetClipSet() : nullptr;
    const BoundValueTable* table = set ? set->valueTable : nullptr;
    const ValueArraySchema* schema = constant ? constant->parameterTable.Get() : nullptr;
    ValueArray* values = workspace->values.Get();
    if (!table || !table->indices || !schema || !values || !output.values || !table->schema)
        return;
    for (uint32_t p = 0; p < schema->entries.count && p < table->indexCount; ++p)
    {
        const int32_t slot = table->indices[p];
        if (slot < 0 || uint32_t(slot) >= table->schema->entries.count)
            continue;
        const ValueSchemaEntry& parameter = schema->entries[p];
        const ValueSchemaEntry& animated = table->schema->entries[uint32_t(slot)];
        // Values are kept in one array per type, so entries of different types have no common
        // place to copy between and the parameter is left alone.
        if (parameter.type != animated.type)
            continue;
        // The two sides have their own positions within the type's array: parameter.index may be 0
        // while animated.index is 2, giving to[0] = from[2]. An index outside either array copies
        // nothing.
        const auto copy = [&parameter, &animated](auto& to, const auto& from)
        {
            if (parameter.index < to.count && animated.index < from.count)
                to[parameter.index] = from[animated.index];
        };
        const ValueArray& source = *output.values;
        switch (parameter.type)
        {
        case kValueFloat:
            copy(values->floats, source.floats);
            break;
        case kValueInteger:
            copy(values->integers, source.integers);
            break;
        case kValueBoolean:
        case kValueTrigger:
            copy(values->booleans, source.booleans);
            break;
        case kValuePosition:
            copy(values->positions, source.positions);
            break;
        case kValueQuaternion:
            copy(values->quaternions, source.quaternions);
            break;
        case kValueScale:
            copy(values->scales, source.scales);
            break;
        default:
            break;
        }
    }
}

void ControllerNode::ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput*)
{
    if (!IsReady() || GetInputCount() == 0)
        return;
    // The change marks of this node and of the layer mixer are cleared because the state mixers
    // are reset right below.
    inputsChanged = 0;
    LayerMixerNode* layerMixer = GetLayerMixer();
    if (!layerMixer)
        return;
    layerMixer->inputsChanged = 0;
    for (uint32_t i = 0; i < GetLayerCount() && i < layerMixer->GetInputCount(); ++i)
    {
        MixerNode* stateMixer = GetStateMixerOfLayer(int32_t(i));
        if (!stateMixer)
            continue;
        const DynamicArray<OutputBuffers*>& outputs = layerMixer->GetLayerOutputs();
        // Each layer's subtree writes into the layer's own buffers, so that the layer mixer can
        // combine them. A layer without such buffers passes null.
        stateMixer->ResetOutputs(context, i < outputs.size() ? outputs[i] : nullptr);
        const LayerDef* layer = constant->layers[i].Get();
        if (LayerBlendData* data = layerMixer->GetLayerData(i); data && layer)
        {
            static_assert(sizeof(LayerDef::humanoidPartMask) == sizeof(HumanBodyMask));
            // Points into the controller's definition and does not copy the mask, so the pointer
            // is good only as long as that definition. Rebuild creates a new layer mixer, which
            // needs this method to run again.
            data->humanMask = reinterpret_cast<const HumanBodyMask*>(layer->humanoidPartMask);
        }
    }
    needsOutputReset = 0;
}

void ControllerNode::CollectControllers(AnimationNodeList& list)
{
    // The node lists itself before the controllers below it, so a parent comes ahead of its
    // children.
    list.PushBack(this);
    AnimationNode::CollectControllers(list);
}

// A replaced definition is picked up before the base class resets its bindings, so that it works
// on the new nodes and not on a tree about to be destroyed.
void ControllerNode::ResetBindings()
{
    if (controller && AskConstant() != constant)
        Rebuild();
    AnimationNode::ResetBindings();
}

// The controller is set to null before Rebuild on purpose: Rebuild then frees the run data and the
// nodes and creates nothing in their place. With the pointer still set it would build everything
// again.
void ControllerNode::Release()
{
    if (bound && controller)
    {
        controller = nullptr;
        Rebuild();
        controllerFlag = 0;
    }
    AnimationNode::Release();
}

// Takes the subtrees down with the node's own allocator, the one BuildGraph created them from. As
// there, the walk runs from the last input to the first.
bool ControllerNode::DestroyOwnedInputs()
{
    for (int32_t i = int32_t(GetInputCount()) - 1; i >= 0; --i)
    {
        GraphNode* input = GetInput(uint32_t(i)).node;
        AnimationNode::Disconnect(this, i);
        if (IsRealNode(input) && input->GetKind() == kAnimationNodeKind)
        {
            auto* node = static_cast<AnimationNode*>(input);
            node->ReleaseRecursive();
            node->DestroyTree(allocator);
        }
    }
    return true;
}

// The tables go first, while the node's members still exist; after the base call the node may no
// longer be touched.
void ControllerNode::DestroySelf(BlobAllocator& treeAllocator)
{
    FreeLayerTables();
    AnimationNode::DestroySelf(treeAllocator);
}

// ---- parameters ----------------------------------------------------------------------------------

const ValueSchemaEntry* ControllerNode::FindParameter(uint32_t id, uint32_t& tableIndex) const
{
    // Parameter tables are short: a straight walk over the ids beats hashing.
    const ValueArraySchema* schema = constant ? constant->parameterTable.Get() : nullptr;
    if (!schema)
        return nullptr;
    const ValueSchemaEntry* entries = schema->entries.begin();
    const uint32_t count = entries ? schema->entries.count : 0;
    uint32_t i = 0;
    // Four ids per test: one branch per group instead of one per entry.
    for (; i + 4 <= count; i += 4)
    {
        const ValueSchemaEntry* group = entries + i;
        // The tests are joined with | and not ||, so all four are made without a branch between
        // them. A hit only ends the group loop, and the loop below finds the exact entry. With 10
        // entries and the id at 6, the first group misses, the second stops at i = 4 and the walk
        // reaches 6. An id at 9 lies past the full groups and is found from i = 8. If an id occurs
        // twice, the first entry wins.
        if ((group[0].id == id) | (group[1].id == id) | (group[2].id == id) | (group[3].id == id))
            break;
    }
    for (; i < count; ++i)
        if (entries[i].id == id)
        {
            tableIndex = i;
            return &entries[i];
        }
    return nullptr;
}

// Takes the position in the parameter table, not the index into the value array that the entry
// itself holds. A position past the binding table counts as not driven.
bool ControllerNode::IsCurveDriven(uint32_t tableIndex) const
{
    const ClipBindingSet* set = controller ? controller->GetClipSet() : nullptr;
    const BoundValueTable* table = set ? set->valueTable : nullptr;
    return table && table->indices && tableIndex < table->indexCount && table->indices[tableIndex] != -1;
}

namespace
{

bool IsBoolType(uint32_t type)
{
    return type == kValueBoolean || type == kValueTrigger;
}

// The kinds tell ReadParameter and WriteParameter which schema types they accept and which value
// array belongs to them, so a single pair of templates serves all the typed calls.
struct FloatKind
{
    static bool Accepts(uint32_t type) { return type == kValueFloat; }
    static RelativeArray<float>& Array(ValueArray& v) { return v.floats; }
};
struct IntKind
{
    static bool Accepts(uint32_t type) { return type == kValueInteger; }
    static RelativeArray<int32_t>& Array(ValueArray& v) { return v.integers; }
};
// Triggers are stored with the booleans and can be read and written through the same calls.
struct BoolKind
{
    static bool Accepts(uint32_t type) { return IsBoolType(type); }
    static RelativeArray<uint8_t>& Array(ValueArray& v) { return v.booleans; }
};

} // namespace

// One read: not ready, no such id, another type, or the value.
template <class Kind, class T> uint32_t ControllerNode::ReadParameter(uint32_t id, T& out) const
{
    // Set before any test, so a caller that ignores the status gets zero and not an unset value.
    out = T();
    if (!workspace)
        return kAnimatorStatusNotReady;
    uint32_t index = 0;
    const ValueSchemaEntry* entry = FindParameter(id, index);
    if (!entry)
        return kAnimatorStatusNoParameter;
    ValueArray* values = workspace->values.Get();
    // The wrong type status also covers an absent value array and an index beyond it, so the
    // access below stays in range.
    if (!Kind::Accepts(entry->type) || !values || entry->index >= Kind::Array(*values).count)
        return kAnimatorStatusWrongType;
    out = Kind::Array(*values)[entry->index];
    return kAnimatorStatusDone;
}

// One write: as the read, and a value that a curve drives is refused.
template <class Kind, class T> uint32_t ControllerNode::WriteParameter(uint32_t id, T value)
{
    if (!workspace)
        return kAnimatorStatusNotReady;
    uint32_t index = 0;
    const ValueSchemaEntry* entry = FindParameter(id, index);
    if (!entry)
        return kAnimatorStatusNoParameter;
    // This is asked before the type, so a driven parameter is reported as driven even when the
    // type does not match either. A value written here would be overwritten by
    // WriteCurveParameters anyway.
    if (IsCurveDriven(index))
        return kAnimatorStatusCurveDriven;
    ValueArray* values = workspace->values.Get();
    if (!Kind::Accepts(entry->type) || !values || entry->index >= Kind::Array(*values).count)
        return kAnimatorStatusWrongType;
    Kind::Array(*values)[entry->index] = value;
    return kAnimatorStatusDone;
}

uint32_t ControllerNode::ReadFloatParameter(uint32_t id, float& out) const
{
    return ReadParameter<FloatKind>(id, out);
}

uint32_t ControllerNode::WriteFloatParameter(uint32_t id, float value)
{
    return WriteParameter<FloatKind>(id, value);
}

uint32_t ControllerNode::ReadIntParameter(uint32_t id, int32_t& out) const
{
    return ReadParameter<IntKind>(id, out);
}

uint32_t ControllerNode::WriteIntParameter(uint32_t id, int32_t value)
{
    return WriteParameter<IntKind>(id, value);
}

uint32_t ControllerNode::ReadBoolParameter(uint32_t id, uint8_t& out) const
{
    return ReadParameter<BoolKind>(id, out);
}

uint32_t ControllerNode::WriteBoolParameter(uint32_t id, uint8_t value)
{
    // Any nonzero value is stored as 1, for example 200 becomes 1.
    return WriteParameter<BoolKind>(id, uint8_t(value ? 1 : 0));
}

uint32_t ControllerNode::GetParameterCurveStatus(uint32_t id) const
{
    if (!IsReady())
        return kAnimatorStatusNotReady;
    uint32_t index = 0;
    if (!FindParameter(id, index))
        return kAnimatorStatusNoParameter;
    return IsCurveDriven(index) ? kAnimatorStatusCurveDriven : kAnimatorStatusDone;
}

// The status is tested bit by bit, so a combined status logs one message for each bit. A null name
// is shown as an empty one.
void ControllerNode::ReportParameterStatus(uint32_t status, const char* name) const
{
    const std::string quoted = std::string("'") + (name ? name : "") + "'";
    if (status & kAnimatorStatusWrongType)
        LogMessage(("Animator parameter " + quoted + " is of another type.").c_str(), 0, __FILE__,
                   kParameterWrongTypeLine, 512, controller);
    if (status & kAnimatorStatusNoParameter)
        LogMessage(("Animator parameter " + quoted + " does not exist.").c_str(), 0, __FILE__,
                   kParameterMissingLine, 512, controller);
    if (status & kAnimatorStatusNotReady)
        LogMessage("Animator is not playing a controller.", 0, __FILE__, kControllerNotReadyLine, 512, controller);
    if (status & kAnimatorStatusCurveDriven)
        LogMessage(("Animator parameter " + quoted + " is driven by an animation curve and cannot be set.").c_str(),
                   0, __FILE__, kParameterCurveDrivenLine, 512, controller);
}

void ControllerNode::ReportParameterStatusById(uint32_t status, uint32_t id) const
{
    // Enough for the largest id: 4294967295 has 10 digits, plus the closing zero.
    char text[16];
    std::snprintf(text, sizeof(text), "%u", id);
    ReportParameterStatus(status, text);
}

// ---- layers, states and transitions --------------------------------------------------------------

bool ControllerNode::IsLayerIndexValid(int32_t layer) const
{
    // A node that is not ready gives false without a message. Only an index outside the layers is
    // logged, so callers need not report it again.
    if (!IsReady())
        return false;
    if (layer >= 0 && uint32_t(layer) < GetLayerCount())
        return true;
    char text[96];
    std::snprintf(text, sizeof(text), "Invalid animator layer index %d.", layer);
    LogMessage(text, 0, __FILE__, kInvalidLayerLine, 512, nullptr, controller ? controller->GetInstanceId() : 0);
    return false;
}

int32_t ControllerNode::FindLayer(const char* name) const
{
    if (!IsReady() || !constant)
        return -1;
    // Names are cut before hashing, so two names that agree in their first 127 characters find the
    // same layer. A null name is looked up as the empty one, and the first layer with the id is
    // taken.
    const std::string cut = std::string(name ? name : "").substr(0, kLayerNameHashLength);
    const uint32_t id = CRC32OfString(cut.c_str());
    for (uint32_t j = 0; j < constant->layers.count; ++j)
        if (const LayerDef* layer = constant->layers[j].Get(); layer && layer->nameId == id)
            return int32_t(j);
    return -1;
}

String ControllerNode::ResolveHash(uint32_t id) const
{
    String out;
    if (controller)
        controller->GetNameForId(int32_t(id), out);
    return out;
}

String ControllerNode::GetLayerLabel(int32_t layer) const
{
    if (!IsLayerIndexValid(layer))
        return String();
    const LayerDef* def = constant->layers[uint32_t(layer)].Get();
    return def ? ResolveHash(def->nameId) : String();
}

float ControllerNode::GetLayerBlend(int32_t layer) const
{
    // Without a stored weight the answer is what mixing would assume: 1 for the base layer and 0
    // for any other number, including an invalid one.
    if (!IsLayerIndexValid(layer) || uint32_t(layer) >= workspace->layerWeights.count)
        return layer == 0 ? 1.0f : 0.0f;
    return workspace->layerWeights[uint32_t(layer)];
}

// The weight is stored as given, without clamping. For layer 0 it can be read back but does not
// affect the mix: after setting 0.3, GetLayerBlend gives 0.3 while UpdateStateMachines still mixes
// that layer at 1.
void ControllerNode::SetLayerBlend(int32_t layer, float weight)
{
    if (IsLayerIndexValid(layer) && uint32_t(layer) < workspace->layerWeights.count)
        workspace->layerWeights[uint32_t(layer)] = weight;
}

// Layers synced to one another share a machine and therefore get the same record, so a change made
// through one shows in all of them. A bad index gives null without a message.
StateMachineRunData* ControllerNode::GetStateMachineRecord(int32_t layer) const
{
    if (!workspace || !constant || layer < 0 || uint32_t(layer) >= constant->layers.count)
        return nullptr;
    const LayerDef* def = constant->layers[uint32_t(layer)].Get();
    if (!def || def->stateMachineIndex >= workspace->stateMachines.count)
        return nullptr;
    return workspace->stateMachines[def->stateMachineIndex].Get();
}

const StateMachineDef* ControllerNode::MachineOfLayer(int32_t layer) const
{
    if (!constant || layer < 0 || uint32_t(layer) >= constant->layers.count)
        return nullptr;
    const LayerDef* def = constant->layers[uint32_t(layer)].Get();
    if (!def || def->stateMachineIndex >= constant->stateMachines.count)
        return nullptr;
    return constant->stateMachines[def->stateMachineIndex].Get();
}

// Skips the index check that logs, and answers false for a layer that does not exist.
bool ControllerNode::IsLayerBlendingUnchecked(int32_t layer) const
{
    const StateMachineRunData* run = GetStateMachineRecord(layer);
    return run && run->inTransition != 0;
}

bool ControllerNode::IsLayerBlending(int32_t layer) const
{
    return IsLayerIndexValid(layer) && IsLayerBlendingUnchecked(layer);
}

namespace
{

// Names the group of times and durations in the run record that belongs to a state.
enum StateSlot
{
    kCurrentSlot = 0,
    kNextSlot = 1,
    kOtherSlot = 2,
};

bool FillStatus(const StateMachineDef* machine, const StateMachineRunData* run, int32_t stateIndex, StateSlot slot,
                StateInfo& out)
{
    // A negative index is no state, whatever the count (compared signed it would pass).
    const StateDef* state = machine && run ? StateAt(*machine, stateIndex) : nullptr;
    if (!state)
        return false;
    out.nameId = state->nameId;
    out.pathId = state->pathId;
    out.fullPathId = state->fullPathId;
    out.speed = state->speed;
    out.tagId = state->tagId;
    out.flag = state->clipPlayerFlag;
    switch (slot)
    {
    case kCurrentSlot:
        out.normalizedTime = run->currentTime;
        out.length = run->currentDuration;
        out.speedMultiplier = run->currentSpeedMultiplier;
        break;
    case kNextSlot:
        out.normalizedTime = run->nextTime;
        out.length = run->nextDuration;
        out.speedMultiplier = run->nextSpeedMultiplier;
        break;
    // A state that is neither current nor next has no running time, so it is shown as finished, at
    // 1, with a multiplier of 1 and the length kept for the previous state.
    case kOtherSlot:
        out.normalizedTime = 1.0f;
        out.length = run->previousDuration;
        out.speedMultiplier = 1.0f;
        break;
    }
    return true;
}

} // namespace

bool ControllerNode::GetStateStatus(int32_t layer, int32_t which, StateInfo& out) const
{
    if (!IsLayerIndexValid(layer))
        return false;
    const StateMachineRunData* run = GetStateMachineRecord(layer);
    if (!run)
        return false;
    // Stays -1 for a selector other than 0, 1 or 2 and for the next state outside a transition.
    // FillStatus then finds no state and returns false, with the output untouched.
    int32_t index = -1;
    StateSlot slot = kOtherSlot;
    if (which == 0)
        index = run->currentState, slot = kCurrentSlot;
    else if (which == 1)
        index = run->inTransition ? run->nextState : -1, slot = kNextSlot;
    else if (which == 2)
        index = run->previousState, slot = kOtherSlot;
    return FillStatus(MachineOfLayer(layer), run, index, slot, out);
}

bool ControllerNode::FillStateStatus(int32_t layer, int32_t stateIndex, StateInfo& out) const
{
    const StateMachineRunData* run = GetStateMachineRecord(layer);
    if (!run)
        return false;
    // The current state is tested first, so during a transition from a state to itself the times
    // of the current side are given. A leftover nextState counts only while a transition is
    // running.
    const StateSlot slot = stateIndex == run->currentState                   ? kCurrentSlot
                           : run->inTransition && stateIndex == run->nextState ? kNextSlot
                                                                              : kOtherSlot;
    return FillStatus(MachineOfLayer(layer), run, stateIndex, slot, out);
}

bool ControllerNode::GetTransitionStatus(int32_t layer, TransitionStatus& out) const
{
    if (!IsLayerIndexValid(layer))
        return false;
    const StateMachineRunData* run = GetStateMachineRecord(layer);
    const StateMachineDef* machine = MachineOfLayer(layer);
    if (!run || !machine || !run->inTransition)
        return false;
    out = TransitionStatus();
    out.normalizedTime = run->transitionProgress;
    // A running transition may have no definition to read from. Its ids then keep their defaults
    // and it is marked as global; the progress is filled in either way.
    if (const TransitionDef* transition = StateMachineRunData::GetCurrentTransition(*machine, *run))
    {
        out.pathId = transition->pathId;
        out.userId = transition->userId;
        out.nameId = transition->nameId;
        out.global = StateMachineRunData::IsTransitionFromAnyState(*run) ? 1 : 0;
        out.word = run->transitionFlags;
    }
    else
        out.global = 1;
    return true;
}

bool ControllerNode::ContainsState(int32_t layer, uint32_t id) const
{
    if (!IsLayerIndexValid(layer))
        return false;
    const StateMachineDef* machine = MachineOfLayer(layer);
    return machine && StateMachineDef::FindState(*machine, id) >= 0;
}

uint32_t ControllerNode::GetClipCount(int32_t layer, bool current) const
{
    if (!IsLayerIndexValid(layer))
        return 0;
    const MixerNode* motion = MixerInput(GetStateMixerOfLayer(layer), current ? 0 : 1);
    uint32_t count = 0;
    // The last input is the pose cache and is left out. The empty group i + 1 < 0 also covers a
    // mixer without inputs. Slots at weight 0 are clip nodes not in use at the moment.
    for (uint32_t i = 0; motion && i + 1 < motion->GetInputCount(); ++i)
        if (motion->GetInput(i).weight != 0.0f)
            ++count;
    return count;
}

bool ControllerNode::GetClipWeights(int32_t layer, bool current, std::vector<ClipWeightEntry>& list) const
{
    if (!IsLayerIndexValid(layer))
        return false;
    const StateMachineRunData* run = GetStateMachineRecord(layer);
    // With the interrupted layout the first input no longer stands for the clips of a current
    // state, so there is no list to give.
    if (current && run && run->interruptedLayout)
        return false;
    const MixerNode* stateMixer = GetStateMixerOfLayer(layer);
    const uint32_t mixerIndex = current ? 0 : 1;
    const MixerNode* motion = MixerInput(stateMixer, mixerIndex);
    if (!motion)
        return false;
    // Both shares come from the weight w of the first input, and the next motion gets the rest.
    // With w = 0.75, a clip at 0.5 in the next motion is listed at 0.25 * 0.5 = 0.125. Entries are
    // added after what the list already holds.
    const float w = MixerNode::GetInputWeight(*stateMixer, 0);
    const float share = mixerIndex == 0 ? w : 1.0f - w;
    list.reserve(list.size() + motion->GetInputCount());
    for (uint32_t i = 0; i + 1 < motion->GetInputCount(); ++i)
    {
        const GraphNodeInput& input = motion->GetInput(i);
        if (!IsRealNode(input.node) || input.node->GetKind() != kAnimationNodeKind || input.weight == 0.0f)
            continue;
        if (ClipAsset* clip = static_cast<AnimationNode*>(input.node)->GetClip())
            list.push_back({clip->GetInstanceId(), share * input.weight});
    }
    return true;
}

// Here time goes into the request as an offset relative to the state's length; CrossFadeSeconds
// passes it as a time offset with a fixed duration.
void ControllerNode::CrossFade(int32_t layer, uint32_t stateId, float time, float duration, float extra)
{
    QueueTransition(layer, stateId, time, duration, extra, false);
}

void ControllerNode::CrossFadeSeconds(int32_t layer, uint32_t stateId, float time, float duration, float extra)
{
    QueueTransition(layer, stateId, time, duration, extra, true);
}

// Settles which layer a play call means and writes it back through the reference. Layer -1 asks
// for a search: state 0 means layer 0, any other id the first unsynced layer whose machine knows
// the state. An explicit layer is only checked, not searched for the state.
bool ControllerNode::ResolvePlayTarget(int32_t& layer, uint32_t stateId) const
{
    if (!IsReady() || !constant)
        return false;
    if (layer == -1)
    {
        if (stateId == 0)
            layer = 0;
        else
        {
            for (uint32_t j = 0; j < constant->layers.count && layer == -1; ++j)
            {
                const LayerDef* def = constant->layers[j].Get();
                const StateMachineDef* machine = MachineOfLayer(int32_t(j));
                if (def && def->trackIndex == 0 && machine && StateMachineDef::FindState(*machine, stateId) >= 0)
                    layer = int32_t(j);
            }
            if (layer == -1)
            {
                char text[96];
                std::snprintf(text, sizeof(text), "Animator has no layer with the state %u.", stateId);
                LogMessage(text, 0, __FILE__, kPlayStateNotFoundLine, 512, controller);
            }
        }
    }
    if (!IsLayerIndexValid(layer))
        return false;
    const LayerDef* def = constant->layers[uint32_t(layer)].Get();
    if (!def || def->stateMachineIndex == kNoStateMachine)
        return false;
    if (def->stateMachineIndex >= constant->stateMachines.count)
    {
        LogMessage("Animator layer names a state machine the controller does not have.", 0, __FILE__,
                   kPlayMachineOutOfRangeLine, 512, controller);
        return false;
    }
    // A synced layer shares its machine with the layer on track 0. If layers 0 and 2 use machine 0
    // with tracks 0 and 1, playing on layer 2 would move layer 0 as well, so the call is refused.
    if (def->trackIndex != 0)
    {
        LogMessage("Animator layer is synced to another layer; play its source layer instead.", 0, __FILE__,
                   kPlaySyncedLayerLine, 512, controller);
        return false;
    }
    return true;
}

void ControllerNode::QueueTransition(int32_t layer, uint32_t stateId, float time, float duration, float extra,
                                     bool fixed)
{
    if (!ResolvePlayTarget(layer, stateId) || uint32_t(layer) >= m_RequestCount)
        return;
    StateMachineRunData* run = GetStateMachineRecord(layer);
    if (!run)
        return;
    // With the default time, asking for the state that is already current does nothing, so
    // repeating the call does not restart it. During a transition the request goes through. An
    // explicit time, even 0, restarts the state.
    if (time == kDefaultTransitionTime)
    {
        if (!run->inTransition)
        {
            const StateMachineDef* machine = MachineOfLayer(layer);
            const StateDef* currentState = machine ? StateAt(*machine, run->currentState) : nullptr;
            if (currentState && HasStateId(*currentState, stateId))
                return;
        }
        time = 0.0f;
    }
    // The request is only noted here. The next update hands it to the machine as transitionInfo,
    // so a second call on the layer before then replaces the first.
    run->transitionStarted = 1;
    TransitionInfo& request = m_Requests[layer];
    request.requestedId = stateId;
    // The start goes into just one of the two offsets and the other is 0: a time of 0.5 becomes
    // timeOffset 0.5 for the fixed form and offset 0.5 for the other.
    request.offset = fixed ? 0.0f : time;
    request.timeOffset = fixed ? time : 0.0f;
    request.duration = duration;
    request.startProgress = extra;
    request.fixedDuration = fixed ? 1 : 0;
}

// The pointer is into the request array, which Rebuild and FreeState release, so it must not be
// kept across them.
const TransitionInfo* ControllerNode::GetTransitionRequest(int32_t layer) const
{
    return layer >= 0 && uint32_t(layer) < m_RequestCount ? &m_Requests[layer] : nullptr;
}

std::vector<ParameterRecord> ControllerNode::GetParameters() const
{
    std::vector<ParameterRecord> records;
    const ValueArraySchema* schema = constant ? constant->parameterTable.Get() : nullptr;
    if (!IsReady() || !schema)
        return records;
    const ValueArray* defaults = constant->defaultValues.Get();
    records.reserve(schema->entries.count);
    for (const ValueSchemaEntry& entry : schema->entries)
    {
        ParameterRecord record;
        record.name = ResolveHash(entry.id);
        record.type = int32_t(entry.type);
        // The defaults come from the definition, not from the present values. Types without a
        // branch here, triggers among them, keep the record's own initial values.
        if (defaults)
        {
            if (entry.type == kValueFloat && entry.index < defaults->floats.count)
                record.defaultFloat = defaults->floats[entry.index];
            else if (entry.type == kValueInteger && entry.index < defaults->integers.count)
                record.defaultInt = defaults->integers[entry.index];
            else if (entry.type == kValueBoolean && entry.index < defaults->booleans.count)
                record.defaultBool = defaults->booleans[entry.index];
        }
        records.push_back(std::move(record));
    }
    return records;
}

// ---- graph top -----------------------------------------------------------------------------------

GraphNode* FindGraphTop(GraphNode* node, int32_t kind)
{
    // Scripts may connect a cycle; a node met twice ends the walk.
    std::vector<const GraphNode*> passed;
    // Climbs from the node to the last one of the given kind before the chain ends or the kind
    // changes. For A, A, B from the bottom up and kind A, the second A is returned. Nodes of
    // another kind below the first match are passed over.
    for (GraphNode* at = node; IsRealNode(at);)
    {
        for (const GraphNode* seen : passed)
            if (seen == at)
                return nullptr;
        passed.push_back(at);
        // A node that feeds several others has no single top, so the walk gives up.
        if (at->GetOutputCount() > 1)
            return nullptr;
        GraphNode* above = at->GetOutputCount() == 1 ? at->GetOutputSlot(0).node : nullptr;
        const bool hasOutput = IsRealNode(above);
        if (at->GetKind() == kind && (!hasOutput || above->GetKind() != kind))
            return at;
        if (!hasOutput)
            return nullptr;
        at = above;
    }
    return nullptr;
}

// ---- state scripts -------------------------------------------------------------------------------

namespace
{

// Copies of state scripts are kept out of saved scenes and out of the hierarchy.
constexpr uint32_t kStateScriptCopyVisibility = 61;

// Null until a source is set; no class counts as shared until then, and PrepareBehaviours clones
// every script.
SharedBehaviourClassSource g_SharedBehaviourClass = nullptr;

ScriptComponent* AsScript(SceneObject* object)
{
    return object ? dynamic_cast<ScriptComponent*>(object) : nullptr;
}

ScriptClass* ManagedClassOf(SceneObject* object)
{
    ScriptComponent* script = AsScript(object);
    return script ? script->GetScriptClass() : nullptr;
}

// The source is asked at each call, so the class is not cached here. Scripts of that class or one
// derived from it are used as they are by all nodes.
bool IsSharedBehaviour(ScriptClass* klass)
{
    ScriptClass* shared = g_SharedBehaviourClass ? g_SharedBehaviourClass() : nullptr;
    return shared && klass && (klass == shared || ScriptClassIsSubclassOf(klass, shared));
}

} // namespace

void SetSharedBehaviourClassSource(SharedBehaviourClassSource source)
{
    g_SharedBehaviourClass = source;
}

bool ControllerNode::PrepareBehaviours(SceneObject* owner)
{
    // A filled list means the scripts were already cloned, and a second pass would add them twice.
    // This answers true without visiting the inputs.
    if (!IsReady() || !behaviours.empty() || !controller)
        return true;
    const DynamicArray<InstanceId>& ids = controller->GetBehaviourRefs();
    behaviours.Reserve(ids.size());
    behaviourContext.owner = owner;
    behaviourContext.node = this;
    for (InstanceId id : ids)
    {
        SceneObject* object = ResolveObjectId(id);
        ScriptClass* klass = ManagedClassOf(object);
        // Shared scripts, and ids without a script class, keep the original id.
        // DestroyStateBehaviours makes the same distinction, so the two tests have to stay in
        // step.
        if (!klass || IsSharedBehaviour(klass))
        {
            behaviours.PushBack(id);
            continue;
        }
        SceneObject* copy = CloneObject(object);
        ScriptComponent* script = AsScript(copy);
        if (script)
            script->SetVisibilityFlags(kStateScriptCopyVisibility);
        // A failed clone leaves a 0 in its place. The list keeps the positions of the controller's
        // list, which belongs with the indices given out by GetBehaviourIndex.
        behaviours.PushBack(script ? script->GetInstanceId() : 0);
    }
    const bool inputs = AnimationNode::PrepareBehaviours(owner);
    // False only when neither this node nor its inputs have any scripts.
    return !(behaviours.empty() && !inputs);
}

void ControllerNode::DestroyStateBehaviours()
{
    for (InstanceId id : behaviours)
    {
        SceneObject* object = ResolveObjectId(id);
        ScriptClass* klass = ManagedClassOf(object);
        // Destroys the clones only; a shared script is the original object and lives on. Freeing
        // the list afterwards lets PrepareBehaviours clone again.
        if (klass && !IsSharedBehaviour(klass))
            DestroyObjectWithChecks(object, false);
    }
    behaviours.Free();
}

bool ControllerNode::InvokeStateBehaviour(int32_t layer, const StateInfo& state, uint32_t flags)
{
    bool takeOver = false;
    // Walks the five lowest bits and sends one notification for each one set: flags 5 gives kinds
    // 1 and 4. The call stands on the left of ||, so later scripts are still notified after one
    // has asked to take over.
    for (uint32_t kind = 1; kind <= 16; kind <<= 1)
        if (flags & kind)
            takeOver = m_Dispatcher.NotifyState(&state, layer, kind) || takeOver;
    return takeOver;
}

void ParameterRecord::ToScript(ScriptParameterRecord& out) const
{
    out.name = NewScriptStringWithLength(name);
    out.type = type;
    out.defaultFloat = defaultFloat;
    out.defaultInt = defaultInt;
    out.defaultBool = defaultBool;
}

SceneObject* ControllerNode::FindStateScript(ScriptClass* type) const
{
    // Goes in the controller's order and returns the first script of the type or of one derived
    // from it. A null type matches nothing.
    for (InstanceId id : behaviours)
    {
        SceneObject* object = ResolveObjectId(id);
        ScriptClass* klass = ManagedClassOf(object);
        if (klass && type && (klass == type || ScriptClassIsSubclassOf(klass, type)))
            return ObjectRef::Get(id);
    }
    return nullptr;
}

void ControllerNode::ListStateScripts(ScriptClass* type, DynamicArray<InstanceId>& out) const
{
    // Adds to what out already holds, so a caller can gather the scripts of several nodes in one
    // list.
    for (InstanceId id : behaviours)
    {
        ScriptClass* klass = ManagedClassOf(ResolveObjectId(id));
        if (klass && type && (klass == type || ScriptClassIsSubclassOf(klass, type)))
            out.PushBack(id);
    }
}
