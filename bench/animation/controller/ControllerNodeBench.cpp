/*
 * Times a controller node's frame step, the state-machine evaluation on its own, parameter access
 * by id and frame capture, with standard containers as peers for the last two. The Controller
 * fixture builds the definition, the asset and the node in its constructor, and the benchmarks
 * drive that node or reach into its workspace and outputs. Definition records come from the shared
 * heap allocator, while the node has an allocator of its own.
 */
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/controller/FrameCaptureRing.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/statemachine/StateMachineEvaluation.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <unordered_map>
#include <vector>

// The controller node's frame step for a 4-layer, 40-state controller with 16
// parameters, beside the state-machine kernel alone on the same records (the
// kernel's share is the second figure over the first); parameter look-up by id
// against an unordered map; and one recorded frame of 4 KB against a bounded
// deque of byte-vector copies.

namespace
{

constexpr int32_t kBenchControllerClassId = 3901;

class BenchController : public AnimationControllerBase
{
    GANNET_CLASS(BenchController, AnimationControllerBase)
public:
    using AnimationControllerBase::AnimationControllerBase;
    const ControllerDef* GetControllerDef(bool) override { return def; }
    const ControllerDef* def = nullptr;
};

void EnsureObjects()
{
    // Runs once per process. BenchController is registered along with the library's own types
    // before the id tables are built; the message registry and the init hooks follow once the
    // tables exist.
    static const bool ready = []
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterClass<BenchController>({kBenchControllerClassId, "BenchController"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        return true;
    }();
    (void)ready;
}

// Constructs a T in allocator memory aligned to 4 bytes, so T must not need a stricter alignment.
// The memory belongs to the allocator, so the object must not be passed to delete.
template <class T> T* New(BlobAllocator& allocator)
{
    return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
}

// Layers of one machine each, states of single-clip trees; every state leaves
// on a float threshold that does not hold, so the frame is the steady one.
struct Controller
{
    BlobAllocator& heap = GetHeapBlobAllocator();
    ValueArraySchema* schema = nullptr;
    ValueArray* values = nullptr;
    ControllerDef* def = nullptr;
    BenchController* asset = nullptr;
    NodeBlobAllocator nodes{MemoryCategory(25)};
    ControllerNode* node = nullptr;

    // Parameter ids run upwards from 1000, and the parameter benchmark below forms them by the
    // same sum. The parameter count must be above zero, since the state loop takes a remainder by
    // it.
    Controller(uint32_t layers, uint32_t statesPerLayer, uint32_t parameters)
    {
        EnsureObjects();
        schema = New<ValueArraySchema>(heap);
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &heap).Resize(parameters);
        for (uint32_t p = 0; p < parameters; ++p)
            schema->entries[p] = {1000 + p, kValueFloat, p};
        values = CreateValueArray(*schema, heap);
        std::vector<const LayerDef*> layerList;
        std::vector<const StateMachineDef*> machines;
        for (uint32_t l = 0; l < layers; ++l)
        {
            std::vector<const StateDef*> states;
            for (uint32_t s = 0; s < statesPerLayer; ++s)
            {
                ConditionDef* condition = New<ConditionDef>(heap);
                condition->mode = kConditionGreater;
                // States take the parameters in turn: with 16 of them state 9 tests id 1009, with
                // only 2 it would test id 1001.
                condition->parameterId = 1000 + (s % parameters);
                condition->threshold = 1e9f;
                TransitionDef* transition = New<TransitionDef>(heap);
                transition->targetStateIndex = int32_t((s + 1) % statesPerLayer);
                RelativeArrayRef<RelativePointer<ConditionDef>>(transition->conditions, &heap).Resize(1);
                transition->conditions[0].Set(condition);
                // The description refers to these two one-element arrays, which end with this pass
                // of the loop, so the state has to be created within it.
                const TransitionDef* transitions[] = {transition};
                const BlendTreeDef* trees[] = {BlendTree::CreateSingleClip(0, heap)};
                StateDescription description;
                description.transitions = transitions;
                description.transitionCount = 1;
                description.blendTrees = trees;
                description.trackSlotCount = 1;
                // Ids stay distinct while a layer has at most 100 states: state 3 of layer 2 gets
                // 204, and the very first state gets 1.
                description.nameId = l * 100 + s + 1;
                states.push_back(CreateStateDefinition(description, heap));
            }
            machines.push_back(CreateStateMachineDefinition(states.data(), uint32_t(states.size()), 0, nullptr, 0,
                                                            nullptr, 0, 1, heap));
            LayerDef* layer = LayerDef::Create(l, 0, heap);
            layer->initialWeight = 1.0f;
            layerList.push_back(layer);
        }
        def = ControllerDef::Create(layers, layerList.data(), layers, machines.data(), schema, values, heap);
        asset = static_cast<BenchController*>(
            CreateObjectOfType(BenchController::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The definition goes in before SetController, since GetControllerDef hands out this
        // pointer and would give null until then.
        asset->def = def;
        node = CreateAnimationNode<ControllerNode>(nodes);
        node->SetController(asset);
    }
    // The node is released and its tree destroyed while the asset it was given still exists. The
    // nodes allocator is a member, so it is still alive here to take the memory back.
    ~Controller()
    {
        node->ReleaseRecursive();
        node->DestroyTree(nodes);
        DestroySceneObject(asset);
    }
};

void BM_ControllerNodeUpdate(benchmark::State& state)
{
    Controller c(4, 10, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.node->UpdateStateMachines(1.0f / 60.0f));
    // One item is one whole node step, not one machine. The kernel benchmark counts the same way,
    // so the two times can be divided directly.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerNodeUpdate);

// A listener that lets every evaluation run (the node's own one does too).
struct Continue final : StateMachineListener
{
    bool ContinueEvaluation() override { return true; }
    bool HasListeners() override { return false; }
    bool NotifyStateMachine(uint32_t, int32_t, uint32_t) override { return true; }
};

// The same four machine evaluations, without the node's frame around them.
void BM_StateMachineKernelOfTheUpdate(benchmark::State& state)
{
    Continue listener;
    Controller c(4, 10, 16);
    ControllerNode& node = *c.node;
    // One node step comes first, so that the kernel starts from a workspace and outputs that a
    // frame has already gone through.
    c.node->UpdateStateMachines(1.0f / 60.0f);
    std::vector<StateMachineInput> inputs(4);
    for (uint32_t k = 0; k < 4; ++k)
    {
        // Input, definition, output, workspace and scratch are matched by the index k. The inputs
        // refer to the node's own data, so the node must stay alive through the timed loop.
        inputs[k].deltaTime = 1.0f / 60.0f;
        inputs[k].parameters = node.workspace->values.Get();
        inputs[k].motionSetWeights = node.stateOutputs->motionSetWeights;
        inputs[k].stopCallback = &listener;
    }
    for (auto _ : state)
        for (uint32_t k = 0; k < 4; ++k)
            EvaluateStateMachine(*c.def->stateMachines[k].Get(), inputs[k], *node.stateOutputs->machineOutputs[k],
                                 *node.workspace->stateMachines[k].Get(), *node.stateOutputs->machineScratches[k]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateMachineKernelOfTheUpdate);

void BM_ControllerParameterReadWrite(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    Controller c(1, 2, count);
    uint32_t i = 0;
    for (auto _ : state)
    {
        // Ids are taken in turn: with 16 parameters 1000 to 1015, then 1000 again. Both counts in
        // use divide 2^32, so the order holds even when i wraps.
        const uint32_t id = 1000 + (i++ % count);
        float value = 0.0f;
        c.node->ReadFloatParameter(id, value);
        benchmark::DoNotOptimize(c.node->WriteFloatParameter(id, value + 1.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerParameterReadWrite)->Arg(16)->Arg(64);

void BM_PeerUnorderedMapReadWrite(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    std::unordered_map<uint32_t, float> map;
    for (uint32_t p = 0; p < count; ++p)
        map[1000 + p] = 0.0f;
    uint32_t i = 0;
    for (auto _ : state)
    {
        const uint32_t id = 1000 + (i++ % count);
        auto found = map.find(id);
        const float value = found != map.end() ? found->second : 0.0f;
        // The second look-up matches the node's case, where the read and the write are each given
        // the id.
        auto again = map.find(id);
        if (again != map.end())
            again->second = value + 1.0f;
        benchmark::DoNotOptimize(again);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerUnorderedMapReadWrite)->Arg(16)->Arg(64);

constexpr int32_t kRingFrames = 64;

// A frame output and a controller workspace holding 1000 float parameters (about 4 KB).
void BM_CaptureFrame4K(benchmark::State& state)
{
    Controller controller(1, 2, 1000);
    ControllerRunData* workspace = ControllerRunData::Create(*controller.def, controller.heap);
    RigRootState output;
    FrameCaptureRing ring(MemoryCategory(25));
    ring.SetCapacity(kRingFrames);
    for (auto _ : state)
        ring.CaptureFrame(1.0f / 60.0f, &output, workspace);
    // Counts the 1000 floats of 4 bytes; the frame output captured with them is left out.
    state.SetBytesProcessed(int64_t(state.iterations()) * 4000);
    ring.Clear();
    ControllerRunData::Destroy(workspace, controller.heap);
}
BENCHMARK(BM_CaptureFrame4K);

void BM_PeerDequeOfVectorCopies4K(benchmark::State& state)
{
    const std::vector<float> values(1000, 0.5f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    std::deque<std::vector<uint8_t>> frames;
    for (auto _ : state)
    {
        // Dropping the oldest first keeps the deque at 64 frames at most. From the 65th iteration
        // on, each pass frees one copy and allocates another.
        if (frames.size() == size_t(kRingFrames))
            frames.pop_front();
        frames.emplace_back(bytes, bytes + 4000);
        benchmark::DoNotOptimize(frames.back().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4000);
}
BENCHMARK(BM_PeerDequeOfVectorCopies4K);

} // namespace
