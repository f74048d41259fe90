/*
 * Builds what an Animator needs before it can bind and step, and takes it down again. SetUp starts
 * the job queue, hash table and property registry, creates the entities, then makes a controller
 * definition and a clip and joins the two in a binding set that the controller points to. A test
 * calls AnimatorOn and activates the entity, which binds the Animator. Definitions live in a
 * MachineBuilder's allocator and binding sets in a set allocator, so both must outlast the
 * bindings made from them. The unnamed namespace gives each including source file its own copy of
 * the classes.
 */
#pragma once

#include "../../object/EntityTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "../binding/ArmRig.h"
#include "../humanoid/HumanoidRig.h"
#include "../statemachine/StateMachineTestSupport.h"
#include "animation/animator/SkeletonHierarchy.h"
#include "animation/rig/RigTables.h"
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorUpdate.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationController.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/Skeleton.h"
#include "animation/rig/CharacterRig.h"
#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/ManagerTable.h"
#include "core/hash/Crc32.h"
#include "object/GraphBehaviour.h"
#include "object/graph/PhaseScheduler.h"
#include "scene/transform/Transform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The driver tests' world: a "mover" entity with two children, a controller of
// one state machine over a constant clip, and the helpers that make Animators.

// A component with one stored float the clips animate.
class Gauge : public Component
{
    GANNET_CLASS(Gauge, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // Only the layout pass sees level: other passes handle just the base's fields, so a Gauge
    // written and read back into a new object starts at 0 again.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            pass.BeginField("m_Level", kFloatTypeName, &level, 0);
            pass.SetByteSize(4);
            pass.EndField();
        }
    }
    float level = 0.0f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Gauge)
constexpr int32_t kGaugeId = 347;

// A controller over a hand-built definition that plays its clips.
class DriverController : public AnimationControllerBase
{
    GANNET_CLASS(DriverController, AnimationControllerBase)
public:
    using AnimationControllerBase::AnimationControllerBase;
    const ControllerDef* GetControllerDef(bool) override { return def; }
    const ClipBindingSet* GetClipSet() override { return clipSet; }
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clipIds; }
    bool GetControllerFlag() override { return true; }

    // Borrowed, not owned: whoever allocated the definition and the set frees them. With def left
    // null, SetController refuses the controller and logs a message with its name.
    const ControllerDef* def = nullptr;
    const ClipBindingSet* clipSet = nullptr;
    DynamicArray<InstanceId> clipIds{MemoryCategory(68)};
};
constexpr int32_t kDriverControllerId = 334;

// A renderer whose scene handle and visible bit the tests set.
class CullRenderer : public Renderer
{
    GANNET_CLASS(CullRenderer, Renderer)
public:
    CullRenderer(MemoryCategory category, int32_t creationMode) : Renderer(3, category, creationMode) {}
    // Registering does nothing, so the handle stays what a test sets with SetRegistryHandle. A
    // renderer never given one counts as hidden even with its visible bit on.
    void AddToRegistry() override {}
    void RemoveFromRegistry() override {}
    // Changes the one bit and tells nobody; a watching Animator learns of it when the test calls
    // InvokeEventCallbacks or sets the cull policy anew.
    void seenBit(bool on) { m_RenderableFlags = on ? (m_RenderableFlags | kRenderableVisibleBit) : (m_RenderableFlags & ~kRenderableVisibleBit); }
};
constexpr int32_t kCullRendererId = 346;

// Names the transform at a path relative to the Animator's entity, such as "child" or "arm/hand".
// One such key takes three curve values, x, y and z.
BindingKey PositionKey(const char* path)
{
    BindingKey key;
    key.classId = 4;
    key.pathHash = CRC32OfString(path);
    key.attribute = 1;
    return key;
}

// "mover" with the children "child" and "other"; a controller of one state
// playing a clip that puts "child" at (1, 2, 3).
class AnimatorDriverTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterAnimationControllerBaseClass();
        RegisterAnimationControllerClass();
        RegisterClass<DriverController>({kDriverControllerId, "DriverController"});
        RegisterCharacterRig();
        RegisterAnimatorClass();
        RegisterRendererClass();
        RegisterClass<CullRenderer>({kCullRendererId, "CullRenderer"});
        RegisterClass<Gauge>({kGaugeId, "Gauge"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The driver's steps run as jobs on the worker threads.
        StartDefaultJobQueue();
        BuildCrc32Table();
        StartPropertyBindingRegistry();
        MakeMover();

        b.Parameters({{kJump, kValueTrigger}, {kSpeed, kValueFloat}, {kCount, kValueInteger}, {kGrounded, kValueBoolean}});
        b.SetFloat(kSpeed, 2.5f);
        // The first argument is the target's place in the machine's state list, counted from 0, so
        // 1 leads to the second entry, the state with id 2.
        TransitionDef* jump = b.Transition(1, {b.Condition(kConditionIf, kJump, 0.0f)});
        // Both states play clip 0, so taking the jump does not change the pose. Tests that must
        // see a fade use CrossFadeDefinition with two clips.
        machine = b.Machine({b.State(1, {0}, {jump}), b.State(2, {0})});
        layer = LayerDef::Create(0, 0, b.allocator);
        layer->initialWeight = 1.0f;
        const LayerDef* layers[] = {layer};
        const StateMachineDef* machines[] = {machine};
        def = ControllerDef::Create(1, layers, 1, machines, b.schema, b.values, b.allocator);

        clip = ConstantClip("child", 1, 2, 3);
        controller = MakeLoose<DriverController>();
        controller->def = def;
        controller->clipIds.PushBack(clip->GetInstanceId());
        InstanceId id = clip->GetInstanceId();
        // A test that swaps the clip has to free this set, build a new one and store it in both
        // clipSet and the controller, since TearDown frees whatever clipSet holds.
        clipSet = BuildClipBindingSet(&id, 1, def, setAllocator);
        controller->clipSet = clipSet;
    }
    void TearDown() override
    {
        // The pose came from poseAllocator, so it is taken back here and the pointer cleared
        // before the Animator is destroyed with its entity.
        if (flattened)
        {
            FreeSkeletonPose(flattened->main.evaluationMemory->skeletonPose, poseAllocator);
            flattened->main.evaluationMemory->skeletonPose = nullptr;
        }
        // The entities destroy their Animators.
        FreeClipBindingSet(clipSet, setAllocator);
        StopPropertyBindingRegistry();
        EntityFixture::TearDown();
        ShutdownDefaultJobQueue();
    }
    // A clip that holds the transform at path at one position.
    ClipAsset* ConstantClip(const char* path, float x, float y, float z)
    {
        ClipAsset* made = MakeLoose<ClipAsset>();
        made->bindingConstants.genericBindings.PushBack(PositionKey(path));
        PagedBlobAllocator& arena = made->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        // One position key needs three constants. Resize has to come first, as it makes the room
        // that the next lines write to.
        RelativeArrayRef<float>(curves->constants, &arena).Resize(3);
        curves->constants[0] = x;
        curves->constants[1] = y;
        curves->constants[2] = z;
        data->curves.Set(curves);
        data->stopTime = 1.0f;
        made->SetClipDataRecord(data, 1024);
        return made;
    }
    // A clip that holds the transform at path at one position and the gauge
    // there at one level.
    ClipAsset* PositionAndLevelClip(const char* path, float x, float y, float z, float level)
    {
        ClipAsset* made = MakeLoose<ClipAsset>();
        made->bindingConstants.genericBindings.PushBack(PositionKey(path));
        BindingKey key;
        GetPropertyBindingRegistry()->MakeKey(path, kGaugeId, 0, "m_Level", false, key);
        made->bindingConstants.genericBindings.PushBack(key);
        PagedBlobAllocator& arena = made->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        RelativeArrayRef<float>(curves->constants, &arena).Resize(4);
        // Constants follow the order of the bindings: the position takes 0 to 2, the level takes
        // 3. Swapping the PushBack calls would need the same swap here.
        const float values[4] = {x, y, z, level};
        for (uint32_t i = 0; i < 4; ++i)
            curves->constants[i] = values[i];
        data->curves.Set(curves);
        data->stopTime = 1.0f;
        made->SetClipDataRecord(data, 1024);
        return made;
    }
    // State 1 plays clip 0, state 2 clip 1; the trigger leads from 1 to 2 over 0.25 s.
    static ControllerDef* CrossFadeDefinition(MachineBuilder& m)
    {
        m.Parameters({{kJump, kValueTrigger}});
        // The fade lasts 0.25 s. The frame that takes the trigger still shows state 1; the 0.1 s
        // frames after it stand at 40 % and 80 %, and the third holds state 2.
        TransitionDef* jump = m.Transition(1, {m.Condition(kConditionIf, kJump, 0.0f)}, 0.25f);
        const StateMachineDef* machines[] = {m.Machine({m.State(1, {0}, {jump}), m.State(2, {1})})};
        LayerDef* base = LayerDef::Create(0, 0, m.allocator);
        base->initialWeight = 1.0f;
        const LayerDef* layers[] = {base};
        return ControllerDef::Create(1, layers, 1, machines, m.schema, m.values, m.allocator);
    }
    // A bound Animator that keeps no hierarchy; "child" stands at (1, 2, 3)
    // below a root at (10, 0, 0).
    Animator* Flattened()
    {
        Animator* a = AnimatorOn(mover);
        mover->Activate();
        EXPECT_TRUE(a->IsBound());
        // Cleared after binding: with neither a rig nor a kept hierarchy, the Animator would not
        // bind at all.
        a->keepsHierarchy = 0;
        const Skeleton& skeleton = *a->main.rigData->skeleton.Get();
        childNode = Skeleton::FindNode(skeleton, CRC32OfString("child"));
        EXPECT_GT(childNode, 0);
        // The pose that flattening would have the evaluation write.
        SkeletonPose*& pose = a->main.evaluationMemory->skeletonPose;
        EXPECT_EQ(pose, nullptr);
        pose = CreateSkeletonPose(skeleton, poseAllocator);
        // Lets TearDown find the pose to free. There is room for one, so call this method at most
        // once per test.
        flattened = a;
        // A failed EXPECT does not stop the function, and a childNode of -1 cast to unsigned would
        // index far outside the pose.
        if (childNode > 0)
            pose->transforms[uint32_t(childNode)].translation = Float3{1.0f, 2.0f, 3.0f, 0.0f};
        a->main.frameOutput->rootTransform.translation = Float3{10.0f, 0.0f, 0.0f, 0.0f};
        return a;
    }
    // Every call overwrites mover, child and other, so a test that wants two characters saves the
    // old pointers first. Nothing is activated here.
    void MakeMover()
    {
        mover = MakeEntity("mover");
        child = MakeEntity("child");
        other = MakeEntity("other");
        Parent(mover, child);
        Parent(mover, other);
    }
    Animator* AnimatorOn(Entity* entity, bool withController = true)
    {
        auto* a = Make<Animator>();
        animators.push_back(a);
        ids[a] = a->GetInstanceId();
        if (withController)
            a->controller = controller->GetInstanceId();
        entity->AddComponent(a);
        return a;
    }
    // The generated humanoid as a rig asset over entities named "b<node>" below
    // "human" (bones[0] is "human").
    CharacterRig* MakeHumanoid(HumanoidRig& h, Entity*& human, std::vector<Entity*>& bones)
    {
        human = MakeEntity("human");
        bones = {human};
        std::vector<std::string> pathOf{""};
        RigPathTable paths;
        // Parents must have lower indices than their children, because bones and pathOf are read
        // at the parent's index while they are still growing.
        for (uint32_t i = 1; i < h.NodeCount(); ++i)
        {
            const int32_t parent = h.skeleton->nodes[i].parent;
            const std::string name = "b" + std::to_string(i);
            // Node 2 below node 1, itself a child of the root, would get "b1/b2"; a child of the
            // root gets its bare name without a leading slash.
            pathOf.push_back(parent == 0 ? name : pathOf[size_t(parent)] + "/" + name);
            h.skeleton->ids[i] = InsertPathId(paths, pathOf.back().c_str());
            bones.push_back(MakeEntity(name.c_str()));
            Parent(bones[size_t(parent)], bones.back());
        }
        h.skeleton->ids[0] = 0;
        // Comes after the loop because it takes the skeleton with its rewritten ids. It builds
        // with h.allocator, so h must outlast the rig.
        RigDescription* data =
            BuildRigDescription(h.skeleton, h.defaultPose, nullptr, h.description, nullptr, -1, IdentityTransform(),
                                h.allocator);
        EXPECT_NE(data, nullptr);
        auto* rig = MakeLoose<CharacterRig>();
        rig->SetData(data, paths);
        return rig;
    }
    static Transform* T(Entity* e) { return TransformOf(e); }

    static constexpr uint32_t kJump = 30, kSpeed = 10, kCount = 20, kGrounded = 40;
    MachineBuilder b;
    StateMachineDef* machine = nullptr;
    LayerDef* layer = nullptr;
    ControllerDef* def = nullptr;
    ClipAsset* clip = nullptr;
    DriverController* controller = nullptr;
    NodeBlobAllocator setAllocator{MemoryCategory(25)};
    ClipBindingSet* clipSet = nullptr;
    Entity *mover = nullptr, *child = nullptr, *other = nullptr;
    std::vector<Animator*> animators;
    std::map<Animator*, InstanceId> ids;
    // The Animator Flattened made, its "child" node and the pose's allocator.
    Animator* flattened = nullptr;
    int32_t childNode = -1;
    PagedBlobAllocator poseAllocator;
};


} // namespace
