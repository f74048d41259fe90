// The animation bindings' hot paths over the runtime library on Mono: a
// managed loop of a million float parameter writes by name through an
// Animator (the name hashed, the write handed to the controller's parameter
// stores, the status checked) against the same loop assigning into a managed
// Dictionary<string, float>; and, reported, a layer's current clips read
// while it blends 8 clips, and a clip's 32 events read into new arrays.

#include "mono/MonoScriptWorld.h"

#include "animation/animator/Animator.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationController.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/BlendTreeDefinitions.h"
#include "animation/definitions/ControllerDefinition.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/module/AnimationModule.h"
#include "app/GlobalJobQueue.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "object/managed/ScriptMemberLookup.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

// Builds one native Animator whose single state blends eight clips, and one clip with 32 events,
// wraps both for script, and times managed loops that are handed those wrappers. Started() does
// the set-up and gives the benchmarks a shared record, whose ready flag says whether the methods,
// the wrappers and the Animator's binding all came up. The timed calls go through RunLoop, which
// passes an object and a count and takes a float back. Three of the four benchmarks first run a
// short loop with a known result, so that a binding that does not work is reported and not timed.
constexpr int32_t kWritesPerLoop = 1000000;
constexpr int32_t kReadsPerLoop = 10000;
// Sizes the whole blend: eight weight parameters, eight leaves and eight clip references. The
// value schema and the node array each hold one more, 8 + 1 = 9.
constexpr uint32_t kBlendedClips = 8;
constexpr uint32_t kClipEvents = 32;

// Constructs a value-initialised T in arena memory. The block is aligned to 4 bytes, so T must not
// need a stricter alignment, and the storage belongs to the arena: the records are not deleted one
// by one.
template <class T> T* NewRecord(BlobAllocator& allocator)
{
    return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
}

// One layer, one state: a per-child blend of eight clips, each weighted by a
// float parameter at 1, and the float "Speed" the writes go to.
bool FillBlendController(AnimationController& controller)
{
    // The records all come from the controller's own arena, so the definition set at the end
    // refers to storage that the controller already holds.
    BlobAllocator& arena = controller.GetArena();
    ValueArraySchema* schema = NewRecord<ValueArraySchema>(arena);
    if (!RelativeArrayRef<ValueSchemaEntry>(schema->entries, &arena).Resize(kBlendedClips + 1))
        return false;
    // Entry 0 is "Speed"; the weights follow from entry 1, so Weight0 is entry 1 and Weight7 is
    // entry 8. Started() hashes the same "Weight" spellings to set them, and the two places must
    // agree.
    schema->entries[0] = {HashParameterName("Speed"), kValueFloat, 0};
    for (uint32_t i = 0; i < kBlendedClips; ++i)
        schema->entries[i + 1] = {HashParameterName(("Weight" + std::to_string(i)).c_str()), kValueFloat, 0};
    ValueArray* values = CreateValueArray(*schema, arena);

    BlendTreeDef* tree = NewRecord<BlendTreeDef>(arena);
    // Node 0 is the root and nodes 1 to 8 are the leaves, hence the extra slot.
    if (!RelativeArrayRef<RelativePointer<BlendNodeDef>>(tree->nodes, &arena).Resize(kBlendedClips + 1))
        return false;
    BlendNodeDef* root = NewRecord<BlendNodeDef>(arena);
    root->blendType = kBlendPerChild;
    auto* weights = NewRecord<WeightedBlendDef>(arena);
    if (!RelativeArrayRef<uint32_t>(root->childIndices, &arena).Resize(kBlendedClips) ||
        !RelativeArrayRef<uint32_t>(weights->parameterIds, &arena).Resize(kBlendedClips))
        return false;
    weights->normalize = 1;
    root->weightedData.Set(weights);
    tree->nodes[0].Set(root);
    for (uint32_t i = 0; i < kBlendedClips; ++i)
    {
        // Child i is node i + 1 because the root takes node 0: child 0 is node 1, child 7 is node
        // 8. Its weight reuses the id stored in schema entry i + 1, which ties the leaf to its
        // parameter without hashing the name again.
        root->childIndices[i] = i + 1;
        weights->parameterIds[i] = schema->entries[i + 1].id;
        BlendNodeDef* leaf = NewRecord<BlendNodeDef>(arena);
        // Runs from 0 to 7, in step with the eight clip references that Started() appends to the
        // controller.
        leaf->clipIndex = i;
        leaf->durationScale = 1.0f;
        tree->nodes[i + 1].Set(leaf);
    }
    const BlendTreeDef* trees[] = {tree};
    StateDescription description;
    description.blendTrees = trees;
    description.trackSlotCount = 1;
    description.nameId = HashParameterName("Blend");
    const StateDef* states[] = {CreateStateDefinition(description, arena)};
    const StateMachineDef* machines[] = {CreateStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 1, arena)};
    LayerDef* layer = LayerDef::Create(0, 0, arena);
    layer->initialWeight = 1.0f;
    const LayerDef* layers[] = {layer};
    ControllerDef* def = ControllerDef::Create(1, layers, 1, machines, schema, values, arena);
    if (!def)
        return false;
    // Reached only with a complete definition; on the false returns above the controller is left
    // without one, and Started() then stops before ready is set.
    controller.SetControllerDef(def, 4096);
    return true;
}

// Adds the animation set-up to the base world. Keep the order: the module is registered before
// InitTypes, and the binding tables before the script assembly that uses them is loaded.
class AnimationBenchWorld : public MonoScriptWorld
{
public:
    explicit AnimationBenchWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        RegisterModule_Animation();
        InitTypes();
        RegisterAnimationBindingTables();
        LoadScripts("AnimationBenchScripts.dll");
    }
};

// Filled by Started() and shared by the benchmarks. If the set-up returns early, ready stays false
// and some pointers may still be null, so ready is checked before any of them is used.
struct Bench
{
    std::unique_ptr<AnimationBenchWorld> world;
    ScriptMethod* writeByName = nullptr;
    ScriptMethod* writeDictionary = nullptr;
    ScriptMethod* currentClips = nullptr;
    ScriptMethod* events = nullptr;
    ScriptObject* animator = nullptr;
    ScriptObject* clip = nullptr;
    bool ready = false;
};

Bench& Started()
{
    return StartedBenchRecord<Bench>(
        "gannet-bench-animation-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
        {GANNET_ENGINE_ASSEMBLY, GANNET_ANIMATION_BENCH_ASSEMBLY},
        [](Bench& bench, const std::filesystem::path& scripts) {
            // Runs ahead of the world and the Animator, so the queue is there before the graph is
            // first stepped.
            StartDefaultJobQueue();
            bench.world = std::make_unique<AnimationBenchWorld>(scripts.parent_path());
            AnimationBenchWorld& world = *bench.world;
            if (!world.ready)
                return;
            ScriptClass* loops = nullptr;
            // Takes the class from the first image that has it; null images are skipped.
            for (ScriptImage* image : world.scripts->GetImages())
                if (!loops && image)
                    loops = GetScriptRuntimeApi().FindClass(image, "GannetBench", "AnimatorLoops");
            if (!loops)
                return;
            // The 2 matches the arguments RunLoop passes, an object and a count.
            auto method = [&](const char* name) { return FindScriptMethod(loops, name, 2).method; };
            bench.writeByName = method("WriteByName");
            bench.writeDictionary = method("WriteDictionary");
            bench.currentClips = method("CurrentClips");
            bench.events = method("Events");

            auto* controller = MonoScriptWorld::Make<AnimationController>();
            if (!FillBlendController(*controller))
                return;
            for (uint32_t i = 0; i < kBlendedClips; ++i)
                controller->EditClipRefs().PushBack(MonoScriptWorld::Make<ClipAsset>()->GetInstanceId());
            controller->WakeAfterLoad(0);

            Entity* entity = world.Node(Vector3(0, 0, 0));
            auto* animator = MonoScriptWorld::Make<Animator>();
            animator->controller = controller->GetInstanceId();
            entity->AddComponent(animator);
            // Switching the entity off and on after the component is added takes the Animator
            // through activation with its controller already assigned.
            entity->Deactivate(0);
            entity->Activate();
            // The weights go in before the step, so the step evaluates the blend with all eight at
            // 1. The current-clips benchmark relies on this when it expects 8 clips.
            for (uint32_t i = 0; i < kBlendedClips; ++i)
                animator->WriteFloatParameter(HashParameterName(("Weight" + std::to_string(i)).c_str()), 1.0f);
            animator->StepManually(0.1f);
            bench.animator = GetOrCreateScriptObject(animator);

            auto* clip = MonoScriptWorld::Make<ClipAsset>();
            clip->SetLegacy(true);
            clip->events.resize(kClipEvents);
            // Event i gets time i * 0.1 and the name "Step" + i: Step0 at 0, Step31 at about 3.1.
            for (uint32_t i = 0; i < kClipEvents; ++i)
            {
                clip->events[i].time = float(i) * 0.1f;
                clip->events[i].functionName = ("Step" + std::to_string(i)).c_str();
                clip->events[i].stringParameter = "left";
            }
            bench.clip = GetOrCreateScriptObject(clip);
            // A wrapper alone is not enough: the Animator must also have bound to its controller,
            // or the parameter writes would not measure the intended path.
            bench.ready = bench.writeByName && bench.writeDictionary && bench.currentClips && bench.events &&
                          bench.animator && bench.clip && animator->IsBound();
        });
}

float RunLoop(ScriptMethod* method, ScriptObject* object, int32_t count)
{
    // The object is passed as its own pointer and the count by address, the way Mono's invoke
    // takes reference and value arguments. count is a local copy that lives until the call
    // returns.
    void* arguments[] = {object, &count};
    return InvokeBenchLoop<float>(method, arguments);
}

void BM_ParameterWriteByName(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime or the Animator did not start");
    // A loop of two writes must return 1. This runs outside the timed loop, so it does not count
    // in the result.
    if (RunLoop(bench.writeByName, bench.animator, 2) != 1.0f)
        return state.SkipWithError("the parameter did not read back as it was written");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.writeByName, bench.animator, kWritesPerLoop));
    // Counts single writes, a million per iteration, so the reported rate is writes per second and
    // compares directly with the dictionary peer.
    state.SetItemsProcessed(state.iterations() * kWritesPerLoop);
}
BENCHMARK(BM_ParameterWriteByName)->Unit(benchmark::kMillisecond);

void BM_PeerDictionaryWrite(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime or the Animator did not start");
    // The dictionary loop has the same two-argument shape but needs no Animator, so null fills the
    // object's place.
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.writeDictionary, nullptr, kWritesPerLoop));
    state.SetItemsProcessed(state.iterations() * kWritesPerLoop);
}
BENCHMARK(BM_PeerDictionaryWrite)->Unit(benchmark::kMillisecond);

void BM_CurrentClipsOfEightClipBlend(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime or the Animator did not start");
    if (RunLoop(bench.currentClips, bench.animator, 1) != float(kBlendedClips))
        return state.SkipWithError("the layer does not blend the eight clips");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.currentClips, bench.animator, kReadsPerLoop));
    // An item is one read of the whole clip list, not one clip: 10000 per iteration, though each
    // read covers eight clips.
    state.SetItemsProcessed(state.iterations() * kReadsPerLoop);
}
BENCHMARK(BM_CurrentClipsOfEightClipBlend)->Unit(benchmark::kMillisecond);

void BM_EventsOfClipWith32(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime or the Animator did not start");
    // One read must report 32 events, the number put on the clip in Started().
    if (RunLoop(bench.events, bench.clip, 1) != float(kClipEvents))
        return state.SkipWithError("the clip's events did not come back");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.events, bench.clip, kReadsPerLoop));
    state.SetItemsProcessed(state.iterations() * kReadsPerLoop);
}
BENCHMARK(BM_EventsOfClipWith32)->Unit(benchmark::kMillisecond);

} // namespace
