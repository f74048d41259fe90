/*
 * Times one frame of animation work over a crowd of Animators, then some of its parts in
 * isolation, with several hand-written equivalents for comparison. Most benchmarks share a single
 * Crowd, which the first call of TheCrowd builds together with the object system, the job workers
 * and the Animators. That construction happens before any timed loop, and the benchmarks then
 * change the crowd in place: entry times, pose values, pending flags and parameters carry over
 * from one to the next. The skeleton search builds its own hierarchy, and the skin matrix pair
 * adds a skeleton pose to the first Animator.
 */
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorSkinning.h"
#include "animation/animator/AnimatorUpdate.h"
#include "animation/animator/SkeletonHierarchy.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/Skeleton.h"
#include "app/GlobalJobQueue.h"
#include "core/hash/Crc32.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// The update driver for 1,000 Animators (2-layer controller, 30-bone hierarchy
// without rig, kept hierarchy) with six job workers, against the same steps run
// through tbb::parallel_for with the same barriers; the write pass and pose
// application per written transform, with the change dispatch alone beside it;
// the skeleton-root search on a 500-transform hierarchy in path mode; a float
// parameter written by id through one Animator against a string-keyed map, and
// the name hash of a 16-character name; skin matrices of 100 bones from an
// Animator's pose against the same products in glm; the root-motion results
// and the root-motion step of 1,000 Animators.

#if defined(__SANITIZE_THREAD__)
// oneTBB's scheduler is not instrumented: keep the peer from failing the sanitizer run.
extern "C" const char* __tsan_default_suppressions()
{
    // One suppression to a line: a race report whose stack matches either pattern is dropped, and
    // others are still reported.
    return "race:tbb::detail\nrace:_Tbb\n";
}
#endif

namespace
{

// Registered after RegisterAllTypes, so it has to be an id that those types leave free.
constexpr int32_t kBenchControllerClassId = 3902;
constexpr uint32_t kAnimators = 1000;
constexpr uint32_t kBones = 30;
// The job queue gets this many workers; the TBB arena gets one more, because the calling thread
// takes part in its loops as well.
constexpr int32_t kWorkers = 6;
// A 16-character ASCII parameter name.
constexpr const char* kParameterName = "forwardSpeed0001";
// May exceed the number of skeleton nodes, in which case several bones share a node.
constexpr int32_t kSkinBones = 100;

// A controller that computes nothing: each override hands back a field that Crowd fills in. The
// definition and the clip set are plain pointers that this class does not free, and both are set
// before the first Animator that refers to the controller is activated.
class BenchController : public AnimationControllerBase
{
    GANNET_CLASS(BenchController, AnimationControllerBase)
public:
    using AnimationControllerBase::AnimationControllerBase;
    const ControllerDef* GetControllerDef(bool) override { return def; }
    const ClipBindingSet* GetClipSet() override { return clipSet; }
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clipIds; }
    const ControllerDef* def = nullptr;
    const ClipBindingSet* clipSet = nullptr;
    DynamicArray<InstanceId> clipIds{MemoryCategory(68)};
};

// Goes through the type information of T, so the class has to be registered first. The cast is
// unchecked and relies on that type information describing T itself.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

template <class T> T* New(BlobAllocator& allocator)
{
    return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
}

// The Transform is added before the parent link is made, because the link is between Transforms
// and is reached through GetTransform. A null parent leaves the node as a root.
Entity* MakeNode(const char* name, Entity* parent)
{
    Entity* entity = Make<Entity>();
    entity->SetName(name);
    entity->AddComponent(Make<Transform>());
    if (parent)
        static_cast<Transform*>(parent->GetTransform())->AppendChild(static_cast<Transform*>(entity->GetTransform()));
    return entity;
}

// The objects, a 2-layer controller whose states play one clip of constant
// positions for every bone, and 1,000 active Animators over 30 bones each.
struct Crowd
{
    BlobAllocator& heap = GetHeapBlobAllocator();
    // The clip set is allocated from here and has to go back to the same allocator, which the
    // destructor does while this member still exists.
    NodeBlobAllocator sets{MemoryCategory(25)};
    BenchController* controller = nullptr;
    ClipAsset* clip = nullptr;
    ClipBindingSet* clipSet = nullptr;
    // The root entities, one for each Animator. Destroying a root takes its bones and its Animator
    // with it.
    std::vector<Entity*> movers;
    std::vector<Animator*> animators;
    // Parallel to animators: entry i drives animator i. The driver gets this array by pointer and
    // count, so its size has to stay kAnimators.
    std::vector<AnimatorPhaseEntry> entries;

    // Builds from the inside out: systems, controller definition, clip, binding set, and last the
    // Animators that use them. AllBound is asked with no further binding call in between, so the
    // Animators have to come out of this constructor bound.
    Crowd()
    {
        // A static local, so the process-wide setup runs once however many Crowds are made.
        // BenchController is registered before BuildIdTables so that the tables include it, and
        // the message registry is set up after that from the finished type registry.
        static const bool ready = [] {
            InitObjectSystem();
            RegisterAllTypes();
            RegisterClass<BenchController>({kBenchControllerClassId, "BenchDriverController"});
            GetTypeRegistry()->BuildIdTables();
            GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
            InstallComponentCreation();
            GetTypeRegistry()->CallInitHooks();
            GetTypeRegistry()->CallPostInitHooks();
            GetMessageRegistry().BuildHandlerBits();
            // Needed before the path hashes and the parameter name hash further down.
            BuildCrc32Table();
            StartPropertyBindingRegistry();
            // The thread that builds the crowd becomes the main thread, so the first benchmark to
            // ask for it has to run on the thread that drives the others.
            SetMainThreadId(CurrentThreadId());
            StartBackgroundJobQueue("bench", "bench worker", kWorkers);
            return true;
        }();
        (void)ready;

        // One float parameter, which the parameter benchmarks write.
        ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 1, heap);
        // BM_AnimatorWriteFloatParameterById hashes the same name, and the write finds its
        // parameter only if both ids agree.
        schema->entries[0].id = HashParameterName(kParameterName);
        ValueArray* values = CreateValueArray(*schema, heap);
        std::vector<const LayerDef*> layers;
        std::vector<const StateMachineDef*> machines;
        // Each layer gets its own state machine with one state and no transitions, so every frame
        // evaluates the same states and the cost stays steady. The state ids are 1 and 2.
        for (uint32_t l = 0; l < 2; ++l)
        {
            // Clip index 0 is the only entry of the controller's clip list, so both layers sample
            // the same clip.
            const BlendTreeDef* trees[] = {BlendTree::CreateSingleClip(0, heap)};
            StateDescription description;
            description.blendTrees = trees;
            description.trackSlotCount = 1;
            description.nameId = l + 1;
            const StateDef* states[] = {CreateStateDefinition(description, heap)};
            machines.push_back(CreateStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 1, heap));
            LayerDef* layer = LayerDef::Create(l, 0, heap);
            layer->initialWeight = 1.0f;
            layers.push_back(layer);
        }
        const ControllerDef* def =
            ControllerDef::Create(2, layers.data(), 2, machines.data(), schema, values, heap);

        clip = Make<ClipAsset>();
        for (uint32_t b = 0; b < kBones; ++b)
        {
            BindingKey key;
            key.classId = 4;
            // The hash covers the path below the mover, here just the bone's name. It has to match
            // the names given to the children further down: "b7" here finds the child "b7" there.
            key.pathHash = CRC32OfString(("b" + std::to_string(b)).c_str());
            key.attribute = 1;
            clip->bindingConstants.genericBindings.PushBack(key);
        }
        PagedBlobAllocator& arena = clip->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        // Three constants for each position binding, 90 for 30 bones. The values climb by 0.01
        // from 0.5, so index 6 holds 0.56.
        RelativeArrayRef<float>(curves->constants, &arena).Resize(kBones * 3);
        for (uint32_t i = 0; i < kBones * 3; ++i)
            curves->constants[i] = float(i) * 0.01f + 0.5f;
        data->curves.Set(curves);
        data->stopTime = 1.0f;
        // Hands over the record once its curves and stop time are in place, and before the binding
        // set is built from the clip.
        clip->SetClipDataRecord(data, 1024);

        controller = Make<BenchController>();
        controller->def = def;
        controller->clipIds.PushBack(clip->GetInstanceId());
        InstanceId id = clip->GetInstanceId();
        // Built from the same id that the controller lists, so clip 0 means the same clip in both.
        // This one set serves all the Animators through the controller.
        clipSet = BuildClipBindingSet(&id, 1, def, sets);
        controller->clipSet = clipSet;

        for (uint32_t a = 0; a < kAnimators; ++a)
        {
            Entity* mover = MakeNode("mover", nullptr);
            for (uint32_t b = 0; b < kBones; ++b)
                MakeNode(("b" + std::to_string(b)).c_str(), mover);
            // The bones already exist and the controller is set before the Animator is added and
            // the mover activated, so activation meets a complete hierarchy and a usable
            // controller.
            auto* animator = Make<Animator>();
            animator->controller = controller->GetInstanceId();
            mover->AddComponent(animator);
            mover->Activate();
            movers.push_back(mover);
            animators.push_back(animator);
            AnimatorPhaseEntry entry;
            entry.animator = animator;
            // Read after Activate, so the entry holds the node that activation left the Animator
            // with.
            entry.node = animator->ownNode;
            entries.push_back(entry);
        }
    }
    // The movers go first, because their Animators may still use the clip set that is freed after
    // them.
    ~Crowd()
    {
        for (Entity* mover : movers)
            DestroyEntityHierarchy(mover);
        FreeClipBindingSet(clipSet, sets);
    }
    // Moves each entry on by one frame at 60 Hz and keeps the old time, so time minus previousTime
    // is 1/60 second for the driver.
    void Tick()
    {
        for (AnimatorPhaseEntry& entry : entries)
        {
            entry.previousTime = entry.time;
            entry.time += 1.0 / 60.0;
        }
    }
    // One unbound Animator is enough to fail the check, since its share of the work would be
    // missing from the figures.
    bool AllBound() const
    {
        for (Animator* animator : animators)
            if (!animator->IsBound())
                return false;
        return true;
    }
};

// The first caller pays for the construction. Callers take the reference before their timed loop,
// which keeps that cost out of the results.
Crowd& TheCrowd()
{
    static Crowd crowd;
    return crowd;
}

void BM_AnimatorDriver(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    // Unbound Animators would make the frame look cheap, so the benchmark reports an error instead
    // of a time.
    if (!crowd.AllBound())
    {
        state.SkipWithError("the Animators did not bind");
        return;
    }
    for (auto _ : state)
    {
        crowd.Tick();
        // The frame takes two driver calls over the same entries, each with a different one of the
        // flags set. Both are timed together, to compare with the whole frame of the TBB version.
        RunAnimatorUpdate(crowd.entries.data(), kAnimators, true, false, false);
        RunAnimatorUpdate(crowd.entries.data(), kAnimators, false, true, false);
    }
    state.SetItemsProcessed(state.iterations() * kAnimators);
}
// Real time is used because much of the work is on other threads, which the CPU time of the
// calling thread would not count.
BENCHMARK(BM_AnimatorDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same per-Animator work and barriers, each parallel step a tbb::parallel_for.
void BM_AnimatorDriverTbbPeer(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    // Seven slots: six workers and the calling thread, to match the job queue with its caller.
    tbb::task_arena arena(kWorkers + 1);
    std::vector<Animator*>& list = crowd.animators;
    // Returns only when the body has run for the whole list, so each call is also a barrier. The
    // body runs for different Animators at once and may therefore touch only the one it is given.
    const auto parallel = [&](auto&& body) {
        arena.execute([&] {
            tbb::parallel_for(size_t(0), list.size(), [&](size_t i) { body(*list[i]); });
        });
    };
    for (auto _ : state)
    {
        // The steps below do not read the entries; the call keeps the same bookkeeping cost on
        // both sides.
        crowd.Tick();
        const float delta = 1.0f / 60.0f;
        // Fills in the frame input by hand, with the same step as Tick, and clears poseWritten
        // before the graphs are evaluated.
        for (Animator* a : list)
        {
            a->main.frameInput->deltaTime = delta;
            a->main.frameInput->rootMotionCopy = a->rootMotionOption;
            a->main.frameOutput->poseWritten = 0;
        }
        // Each Animator collects its events in its own firedEvents, so the threads share no list.
        // An Animator without an output node skips the weights.
        parallel([](Animator& a) {
            a.EvaluateGraph();
            if (AnimationNode* node = a.GetOutputNode())
                node->PrepareFrameWeights(1.0f, a.firedEvents);
        });
        // Serial and after the barrier, because the parallel step above fills the event lists.
        for (Animator* a : list)
            a->FireAnimationEvents();
        // Root motion is applied before EndFrame closes the frame on that Animator's controller
        // nodes.
        for (Animator* a : list)
        {
            a->ApplyRootMove();
            for (ControllerNode* node : a->controllerNodes)
                node->EndFrame();
        }
        // Marks a write as pending for the whole list before the parallel step starts, as the
        // write benchmarks below also do before each WriteSkeleton.
        for (Animator* a : list)
            a->main.workspace->skeletonWritePending = 1;
        parallel([](Animator& a) { a.WriteSkeleton(); });
        // Back on one thread, and only after all skeleton writes have finished.
        for (Animator* a : list)
            a->ApplyPose(delta, delta);
    }
    state.SetItemsProcessed(state.iterations() * kAnimators);
}
BENCHMARK(BM_AnimatorDriverTbbPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write pass and the pose application, per written transform.
void BM_AnimatorWriteAndApplyPose(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    bool flip = false;
    for (auto _ : state)
    {
        // Alternate the values so every transform changes and is told.
        flip = !flip;
        for (Animator* a : crowd.animators)
        {
            // The value goes 1, 2, 1 and so on, so an iteration never repeats the x of the one
            // before it.
            a->main.evaluationMemory->values->positions[0].x = flip ? 1.0f : 2.0f;
            a->main.workspace->skeletonWritePending = 1;
            a->WriteSkeleton();
        }
        for (Animator* a : crowd.animators)
            a->ApplyPose(0.016f, 0.016f);
    }
    state.SetItemsProcessed(state.iterations() * kAnimators * kBones);
}
BENCHMARK(BM_AnimatorWriteAndApplyPose)->Unit(benchmark::kMicrosecond);

// The change dispatch alone, after the same writes: its share of the figure above.
void BM_AnimatorChangeDispatchShare(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    bool flip = false;
    for (auto _ : state)
    {
        // The writes only prepare the changes, so they are kept out of the time. A pause costs
        // something itself, which is spread here over the notifications of 1,000 movers.
        state.PauseTiming();
        flip = !flip;
        for (Animator* a : crowd.animators)
        {
            a->main.evaluationMemory->values->positions[0].x = flip ? 1.0f : 2.0f;
            a->main.workspace->skeletonWritePending = 1;
            a->WriteSkeleton();
        }
        state.ResumeTiming();
        // One call for each mover, at its root Transform, while the item count below is in bones.
        for (Entity* mover : crowd.movers)
            NotifyTransformChanged(*static_cast<Transform*>(mover->GetTransform()));
    }
    state.SetItemsProcessed(state.iterations() * kAnimators * kBones);
}
BENCHMARK(BM_AnimatorChangeDispatchShare)->Unit(benchmark::kMicrosecond);

// A 500-transform hierarchy: 10 decoy branches, then the skeleton's subtree
// (a chain of 5 under each of 9 spine nodes) at the end.
void BM_FindSkeletonRootTransform(benchmark::State& state)
{
    static PagedBlobAllocator allocator;
    // Called for its side effects: the object system and the CRC table have to be ready before
    // nodes are made and paths are hashed.
    Crowd& crowd = TheCrowd();
    (void)crowd;
    // Node 0 is the skeleton's root, with an empty path and parent -1. The two lists stay
    // parallel, and parents come before their children.
    std::vector<std::string> paths{""};
    std::vector<int32_t> parents{-1};
    // Gives 1 + 9 * 6 = 55 nodes. The path grows with the chain, so the second joint of the first
    // spine is "spine0/j0/j1".
    for (uint32_t s = 0; s < 9; ++s)
    {
        std::string path = "spine" + std::to_string(s);
        paths.push_back(path);
        parents.push_back(0);
        const int32_t spine = int32_t(paths.size()) - 1;
        for (uint32_t k = 0; k < 5; ++k)
        {
            path += "/j" + std::to_string(k);
            paths.push_back(path);
            // The new path is already in the list, so size - 2 is the node before it. For the
            // first spine at index 1, j0 is 2 with parent 1, and j1 is 3 with parent 2.
            parents.push_back(k == 0 ? spine : int32_t(paths.size()) - 2);
        }
    }
    Skeleton* skeleton = CreateSkeleton(uint32_t(paths.size()), 0, allocator);
    for (uint32_t i = 0; i < paths.size(); ++i)
    {
        skeleton->nodes[i].parent = parents[i];
        // The id hashes the whole path below the skeleton's root, not just the node's own name.
        skeleton->ids[i] = CRC32OfString(paths[i].c_str());
    }
    Entity* scene = MakeNode("scene", nullptr);
    uint32_t made = 1;
    // The decoys repeat the spine names but have no joints under them, so they agree with the
    // skeleton at its first level and differ below it. They bring the count to 1 + 10 * 44 = 441.
    for (uint32_t d = 0; d < 10; ++d)
    {
        Entity* branch = MakeNode("decoy", scene);
        ++made;
        for (uint32_t k = 0; k < 43; ++k, ++made)
            MakeNode(("spine" + std::to_string(k % 9)).c_str(), branch);
    }
    Entity* armature = MakeNode("armature", scene);
    ++made;
    for (uint32_t s = 0; s < 9; ++s)
    {
        Entity* parent = MakeNode(("spine" + std::to_string(s)).c_str(), armature);
        ++made;
        // The parent moves down with each joint, which makes a chain and not five siblings.
        for (uint32_t k = 0; k < 5; ++k, ++made)
            parent = MakeNode(("j" + std::to_string(k)).c_str(), parent);
    }
    // The armature and its 54 nodes bring the count to 496, so four fillers complete the 500.
    while (made < 500)
    {
        MakeNode("filler", scene);
        ++made;
    }
    Transform* root = static_cast<Transform*>(scene->GetTransform());
    Transform* expected = static_cast<Transform*>(armature->GetTransform());
    for (auto _ : state)
    {
        Transform* found = FindSkeletonRootTransform(*skeleton, nullptr, *root, true);
        // The result is checked in every iteration. Leaving by break still reaches the clean-up
        // below.
        if (found != expected)
        {
            state.SkipWithError("the search missed the armature");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["transforms"] = double(made);
    // The library may call this function several times while it settles on an iteration count, so
    // each call removes the scene it made.
    DestroyEntityHierarchy(scene);
}
BENCHMARK(BM_FindSkeletonRootTransform)->Unit(benchmark::kMicrosecond);


// ---- parameters, skin matrices, root motion -------------------------------------------------------

void BM_AnimatorWriteFloatParameterById(benchmark::State& state)
{
    Animator* animator = TheCrowd().animators[0];
    const uint32_t id = HashParameterName(kParameterName);
    // A trial write outside the timing: an unknown id would otherwise measure a refusal instead of
    // a write.
    if (animator->WriteFloatParameter(id, 0.0f) != kAnimatorStatusDone)
    {
        state.SkipWithError("the parameter is not written");
        return;
    }
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(animator->WriteFloatParameter(id, x));
        // Gives each write a new value up to 16777216, from where adding 1 no longer changes a
        // float.
        x += 1.0f;
    }
}
BENCHMARK(BM_AnimatorWriteFloatParameterById);

void BM_UnorderedMapParameterPeer(benchmark::State& state)
{
    std::unordered_map<std::string, float> parameters{{kParameterName, 0.0f}};
    // The key string is built once, so the loop pays for the hash, the comparison and the store
    // but not for making a string.
    const std::string name = kParameterName;
    float x = 0.0f;
    for (auto _ : state)
    {
        parameters[name] = x;
        benchmark::DoNotOptimize(parameters);
        x += 1.0f;
    }
}
BENCHMARK(BM_UnorderedMapParameterPeer);

void BM_HashParameterName16(benchmark::State& state)
{
    // This benchmark does not use the crowd, so it builds the table itself and can be run alone.
    BuildCrc32Table();
    // The volatile pointer is read again in each iteration, which stops the compiler from hashing
    // the literal once in advance.
    const char* volatile name = kParameterName;
    for (auto _ : state)
        benchmark::DoNotOptimize(HashParameterName(name));
}
BENCHMARK(BM_HashParameterName16);

// The first Animator of the crowd with a skeleton pose of its hierarchy, as a
// flattened character's evaluation writes it.
struct SkinnedAnimator
{
    // Backs the pose that the Animator keeps pointing to, so this object has to live as long as
    // the pose is used. Both users hold it as a static.
    PagedBlobAllocator poses;
    Animator* animator = TheCrowd().animators[0];
    std::vector<int32_t> nodes;
    std::vector<Matrix4x4> output = std::vector<Matrix4x4>(kSkinBones);

    SkinnedAnimator()
    {
        const Skeleton& skeleton = *animator->main.rigData->skeleton.Get();
        // A reference to the Animator's own pointer, so a new pose is installed in the Animator.
        // The second SkinnedAnimator finds that pose and reuses it.
        SkeletonPose*& pose = animator->main.evaluationMemory->skeletonPose;
        if (!pose)
            pose = CreateSkeletonPose(skeleton, poses);
        // Spreads the nodes along x, with node 3 at about 0.3, so that their matrices differ.
        for (uint32_t n = 0; n < pose->transforms.count; ++n)
            pose->transforms[n].translation = Float3{0.1f * float(n), 0.2f, 0.3f, 0.0f};
        // Wraps around when there are more bones than nodes: with 31 nodes, bone 40 would use node
        // 9.
        for (int32_t b = 0; b < kSkinBones; ++b)
            nodes.push_back(b % int32_t(skeleton.nodeCount));
    }
};

void BM_ComputeSkinMatricesJob100(benchmark::State& state)
{
    static SkinnedAnimator skinned;
    for (auto _ : state)
    {
        // A new job for each iteration, so its creation is part of the measured time. It points
        // into the static's arrays, and nothing here touches it after the compute call.
        SkinMatrixJob* job = NewSkinMatrixJob();
        job->animator = skinned.animator;
        job->boneNodes = skinned.nodes.data();
        job->boneCount = kSkinBones;
        job->output = skinned.output.data();
        ComputeSkinMatricesJob(job);
        benchmark::DoNotOptimize(skinned.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kSkinBones);
}
BENCHMARK(BM_ComputeSkinMatricesJob100)->Unit(benchmark::kMicrosecond);

void BM_GlmSkinMatricesPeer(benchmark::State& state)
{
    // The same work with glm: the skeleton's node matrices composed parent by
    // parent from the pose's translations, rotations and scales, then each
    // bone's matrix relative to the root with its last row reset.
    static SkinnedAnimator skinned;
    const Skeleton& skeleton = *skinned.animator->main.rigData->skeleton.Get();
    const SkeletonPose& pose = *skinned.animator->main.evaluationMemory->skeletonPose;
    // Takes the smaller count, so that neither array is read past its end.
    const uint32_t count = std::min(skeleton.nodeCount, pose.transforms.count);
    struct Node
    {
        glm::vec3 t, s;
        glm::quat r;
        int32_t parent;
    };
    // The pose is converted to glm types before the loop, so that only the matrix work is timed.
    std::vector<Node> local(count);
    for (uint32_t n = 0; n < count; ++n)
    {
        const TRSTransform& x = pose.transforms[n];
        // The glm quaternion constructor takes w first, while the pose is read by named
        // components.
        local[n] = {glm::vec3(x.translation.x, x.translation.y, x.translation.z),
                    glm::vec3(x.scale.x, x.scale.y, x.scale.z),
                    glm::quat(x.rotation.w, x.rotation.x, x.rotation.y, x.rotation.z), skeleton.nodes.Get()[n].parent};
    }
    std::vector<glm::mat4> world(count), out(kSkinBones);
    // An identity, kept as a real product so that each bone pays for the multiplication by the
    // root's inverse.
    const glm::mat4 rootInverse(1.0f);
    for (auto _ : state)
    {
        for (uint32_t n = 0; n < count; ++n)
        {
            const Node& x = local[n];
            // The columns of the rotation are scaled one by one and the translation fills the
            // last, which gives translation * rotation * scale without two more matrix products.
            glm::mat4 own = glm::mat4_cast(x.r);
            own[0] *= x.s.x;
            own[1] *= x.s.y;
            own[2] *= x.s.z;
            own[3] = glm::vec4(x.t, 1.0f);
            // A parent with a lower index already has its world matrix from this pass. A node with
            // parent -1, or with one that does not come before it, is treated as a root.
            world[n] = x.parent >= 0 && uint32_t(x.parent) < n ? world[size_t(x.parent)] * own : own;
        }
        for (int32_t b = 0; b < kSkinBones; ++b)
        {
            glm::mat4 m = rootInverse * world[size_t(skinned.nodes[size_t(b)])];
            // glm indexes by column, so after the transpose m[3] is the last row. It is reset to
            // 0, 0, 0, 1 and the matrix is turned back.
            m = glm::transpose(m);
            m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
            out[size_t(b)] = glm::transpose(m);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSkinBones);
}
BENCHMARK(BM_GlmSkinMatricesPeer)->Unit(benchmark::kMicrosecond);

void BM_RootMotionOf1000Animators(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    for (auto _ : state)
        for (Animator* animator : crowd.animators)
        {
            // The result is computed before it is applied. No graph is evaluated in between
            // iterations, so each one starts from the frame data that earlier work left.
            animator->ComputeRootMotion();
            animator->ApplyRootMove();
        }
    state.SetItemsProcessed(state.iterations() * kAnimators);
}
BENCHMARK(BM_RootMotionOf1000Animators)->Unit(benchmark::kMicrosecond);

} // namespace
