// A C# script drives an Animator through the animation bindings on Mono: it
// writes and reads a float parameter by name, arms a trigger whose transition
// leads to a second state, steps the Animator and reads the state it is in.
// The records the state queries fill are laid out as the player's. Another
// script builds a graph of clip nodes, a mixer and a layer mixer through the
// node handles, and the Animator that graph drives moves its child as the
// clips and the mixer's weights say, and plays on the clock the script sets.
// On a humanoid built by the rig builder,
// a component script sets a hand's goal in the IK callback the Animator sends
// and the solve reaches for it.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"
#include "ScriptedController.h"

#include "../../animation/rig/RigFixtureNodes.h"
#include "../../animation/statemachine/StateMachineTestSupport.h"
#include "animation/animator/Animator.h"
#include "animation/binding/ClipBindingSet.h"
#include "bindings/NodeGraphBindings.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/module/AnimationModule.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigBuilder.h"
#include "animation/rig/RigTables.h"
#include "app/GlobalJobQueue.h"
#include "core/hash/Crc32.h"
#include "object/graph/PhaseScheduler.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "scene/script/ScriptComponent.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{


// A Mono world with the animation module, its script bindings and the node graph bindings added.
// Construct it only once the data folder is prepared, and destroy it before the script runtime is
// shut down.
class AnimatorMonoWorld : public MonoScriptWorld
{
public:
    // The order matters: the module and the test's controller class are registered before
    // InitTypes, and the binding tables before LoadScripts, so the types and native methods the
    // scripts use are in place when they load.
    explicit AnimatorMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        RegisterModule_Animation();
        RegisterClass<ScriptedController>({kScriptedControllerId, "ScriptedController"});
        InitTypes();
        RegisterAnimationBindingTables();
        RegisterScriptBindingTable(kNodeGraphBindings);
        LoadScripts("PhysicsScriptTests.dll");
    }
    // Entities go first, while the animation script classes are still held, and the registry's
    // cleanup hooks run last. A test that reached its end has already emptied roots.
    ~AnimatorMonoWorld()
    {
        DestroyRoots();
        ReleaseAnimationScriptClasses();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

// A clip that holds the transform at path at one position.
ClipAsset* ConstantPositionClip(const char* path, float x, float y, float z)
{
    // The clip has one binding and three constant floats for it, x, y and z in that order. The
    // path is stored only as a CRC32, so the CRC table must be built before this runs and the
    // target entity's name must match the path exactly.
    auto* clip = MonoScriptWorld::Make<ClipAsset>();
    BindingKey key;
    key.classId = 4;
    key.pathHash = CRC32OfString(path);
    key.attribute = 1;
    clip->bindingConstants.genericBindings.PushBack(key);
    PagedBlobAllocator& arena = clip->GetArena();
    // The record and its curves live in the clip's own arena, so they are not freed one by one.
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    // The resize takes room for the three floats from the arena and has to come before the writes
    // below.
    RelativeArrayRef<float>(curves->constants, &arena).Resize(3);
    curves->constants[0] = x;
    curves->constants[1] = y;
    curves->constants[2] = z;
    data->curves.Set(curves);
    data->stopTime = 1.0f;
    clip->SetClipDataRecord(data, 1024);
    return clip;
}

// The static method `name` of klass called with the given arguments (objects,
// or the address of a value for a ref parameter); the text it returns.
std::string CallWith(ScriptClass* klass, const char* name, std::vector<void*> arguments)
{
    // The lookup goes by name and number of arguments, so the vector's size has to match the C#
    // method's parameter count.
    ScriptMethodRef method = FindScriptMethod(klass, name, int32_t(arguments.size()));
    EXPECT_FALSE(method.IsNull()) << name;
    // EXPECT_FALSE records a failure but does not stop, so the return keeps a null method from
    // being invoked.
    if (method.IsNull())
        return "";
    ScriptObject* exception = nullptr;
    // The null second argument is the target object, absent because the method is static. An
    // exception comes back through the last argument and does not unwind through this code.
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, arguments.data(), &exception);
    EXPECT_EQ(exception, nullptr) << name;
    // A call that raised or returned null gives "". Otherwise the runtime allocates the UTF-8
    // text, which is copied into a std::string before the buffer is given back.
    char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    return copy;
}

// State 1 plays the clip; the trigger "Jump" leads to state 2 at once.
ControllerDef* JumpDefinition(MachineBuilder& m)
{
    // The same hash names the parameter and the transition's condition; if the two differed,
    // arming the trigger would not meet the condition.
    const uint32_t jump = HashParameterName("Jump");
    m.Parameters({{HashParameterName("Speed"), kValueFloat}, {jump, kValueTrigger}});
    // The 1 is a position in the machine's state list counted from 0, so it picks the entry whose
    // id is 2. The duration of 0 makes the change immediate.
    TransitionDef* toSecond = m.Transition(1, {m.Condition(kConditionIf, jump, 0.0f)}, 0.0f);
    // Both states have the same motion entry, so it is the state's id and not the pose that tells
    // a test which one is playing.
    const StateMachineDef* machines[] = {m.Machine({m.State(1, {0}, {toSecond}), m.State(2, {0})})};
    LayerDef* base = LayerDef::Create(0, 0, m.allocator);
    base->initialWeight = 1.0f;
    const LayerDef* layers[] = {base};
    return ControllerDef::Create(1, layers, 1, machines, m.schema, m.values, m.allocator);
}

TEST(AnimatorOnMono, AScriptWritesParametersArmsATriggerAndReadsTheStateItLeadsTo)
{
    // Declared first so that it is destroyed last: Mono is loaded from a folder inside it and is
    // unloaded further down.
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    StartDefaultJobQueue();
    {
        // The inner scope ends the world before the runtime is shut down. Within it, m and
        // setAllocator come before world, so the controller definition and the clip set they hold
        // outlive it.
        MachineBuilder m;
        NodeBlobAllocator setAllocator{MemoryCategory(25)};
        auto world = std::make_unique<AnimatorMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        auto* clip = MonoScriptWorld::Make<ClipAsset>();
        auto* controller = MonoScriptWorld::Make<ScriptedController>();
        controller->def = JumpDefinition(m);
        // Clips are handed over by instance id, not by pointer, so the clip object has to stay
        // alive while the controller is in use.
        controller->clipIds.PushBack(clip->GetInstanceId());
        InstanceId clipId = clip->GetInstanceId();
        ClipBindingSet* clipSet = BuildClipBindingSet(&clipId, 1, controller->def, setAllocator);
        controller->clipSet = clipSet;

        Entity* mover = world->Node(Vector3(0, 0, 0));
        auto* animator = MonoScriptWorld::Make<Animator>();
        animator->controller = controller->GetInstanceId();
        mover->AddComponent(animator);
        // Switching the entity off and on runs its activation with the animator and controller
        // already attached; the assertion below checks that this bound the animator.
        mover->Deactivate(0);
        mover->Activate();
        ASSERT_TRUE(animator->IsBound());
        ScriptObject* wrapper = GetOrCreateScriptObject(animator);
        ASSERT_NE(wrapper, nullptr);
        ScriptClass* scenario = world->ScriptsClass("AnimatorScenario");
        ASSERT_NE(scenario, nullptr);

        // The script reports the sizes of its own structs. They have to equal the native ones,
        // because the native state queries write straight into the script's memory and a larger
        // native record would run past its end.
        EXPECT_EQ(Lines(CallForText(scenario, "Layout", wrapper)),
                  (std::set<std::string>{"state=" + std::to_string(sizeof(StateInfo)),
                                         "transition=" + std::to_string(sizeof(TransitionStatus)),
                                         "clip=" + std::to_string(sizeof(ClipWeightEntry))}));
        const std::string report = CallForText(scenario, "Run", wrapper);
        // The before=1 and after=2 lines are the two state ids of JumpDefinition, so they show the
        // trigger took the transition; parameters=2 counts Speed and Jump. Comparing sets ignores
        // the order of the lines.
        EXPECT_EQ(Lines(report), (std::set<std::string>{"speed=2.5", "missing=0", "before=1", "after=2",
                                                        "parameters=2", "first=" + std::string(""), "hash=True",
                                                        "caught=none", "count=0"}))
            << report;
        EXPECT_EQ(animator->controller, 0) << "the script cleared the controller";


        // The entities go before the clip set, controller and clip that their Animator plays from.
        // Clearing roots afterwards keeps the world's destructor from destroying them a second
        // time.
        for (Entity* entity : world->roots)
            DestroyEntityWithComponents(entity);
        world->roots.clear();
        // The set has to be freed with the allocator that built it.
        FreeClipBindingSet(clipSet, setAllocator);
        DestroySceneObject(controller);
        DestroySceneObject(clip);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
    ShutdownDefaultJobQueue();
}

TEST(AnimatorOnMono, AScriptsGraphOfClipNodesMixerAndLayerMixerMovesTheAnimatorsEntity)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    StartDefaultJobQueue();
    {
        auto world = std::make_unique<AnimatorMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        // ConstantPositionClip hashes its path below, so the table has to exist first.
        BuildCrc32Table();
        // Remembers whether this test started the registry, so that the end of the test stops only
        // what it started itself.
        const bool startedRegistry = GetPropertyBindingRegistry() == nullptr;
        if (startedRegistry)
            StartPropertyBindingRegistry();
        ClipAsset* near = ConstantPositionClip("child", 4, 0, 0);
        ClipAsset* far = ConstantPositionClip("child", 0, 8, 4);

        Entity* mover = world->Node(Vector3(0, 0, 0));
        Entity* child = MonoScriptWorld::Make<Entity>();
        // Has to be the path given to both clips, since the binding finds its transform by the
        // hash of that text.
        child->SetName("child");
        child->AddComponent(MonoScriptWorld::Make<Transform>());
        auto* childTransform = static_cast<Transform*>(child->GetTransform());
        childTransform->SetParent(static_cast<Transform*>(mover->GetTransform()));
        child->Activate();
        // No controller: the graph the script hands over is all the Animator plays.
        auto* animator = MonoScriptWorld::Make<Animator>();
        mover->AddComponent(animator);
        mover->Deactivate(0);
        mover->Activate();
        ScriptClass* scenario = world->ScriptsClass("GraphNodeScenario");
        ASSERT_NE(scenario, nullptr);

        // The script fills this handle through a ref parameter, which is why its address is among
        // the arguments. Being weak, it does not keep the layer mixer alive, so Get is checked for
        // null below.
        WeakHandle top;
        const std::string built = CallWith(
            scenario, "Build",
            {GetOrCreateScriptObject(near), GetOrCreateScriptObject(far), static_cast<void*>(&top)});
        EXPECT_EQ(Lines(built), (std::set<std::string>{"connected=True,True,True", "mixer inputs=2",
                                                       "layer inputs=1", "weights=0.25,0.75", "fed by mixer=True",
                                                       "clip=True", "wrong kind=InvalidOperationException"}))
            << built;
        GraphNode* layers = top.Get();
        ASSERT_NE(layers, nullptr);

        // The graph's output goes to the Animator, as the scheduler hands it over.
        animator->SetOutput(layers, 0);
        ASSERT_EQ(animator->GetOutputNode(), layers);
        ScriptObject* wrapper = GetOrCreateScriptObject(animator);
        EXPECT_EQ(CallWith(scenario, "Step", {wrapper}), "stepped");
        // A quarter of (4, 0, 0) and three quarters of (0, 8, 4).
        const Vector3 blended = childTransform->GetLocalPosition();
        // Traced per axis: x = 0.25 * 4 + 0.75 * 0 = 1, y = 0.25 * 0 + 0.75 * 8 = 6, z = 0.75 * 4
        // = 3. Only the near clip moves x and only the far clip moves y and z, so a lost input
        // shows up on its own axis.
        EXPECT_NEAR(blended.x, 1.0f, 1e-4f);
        EXPECT_NEAR(blended.y, 6.0f, 1e-4f);
        EXPECT_NEAR(blended.z, 3.0f, 1e-4f);
        // After the new weights the child stands exactly at the far clip's (0, 8, 4): the near
        // clip no longer adds to x and the far one counts in full.
        EXPECT_EQ(CallWith(scenario, "Reweigh", {wrapper}), "stepped");
        const Vector3 alone = childTransform->GetLocalPosition();
        EXPECT_NEAR(alone.x, 0.0f, 1e-4f);
        EXPECT_NEAR(alone.y, 8.0f, 1e-4f);
        EXPECT_NEAR(alone.z, 4.0f, 1e-4f);

        // Played from script, the graph runs on the clock the script sets.
        EXPECT_EQ(CallWith(scenario, "Clock", {wrapper}), "time=1.5 mode=1");
        ASSERT_NE(animator->GetGraph(), nullptr);
        // 1.5 is exact in binary, so the times can be compared without a tolerance.
        EXPECT_EQ(animator->GetGraph()->GetTime(), 1.5);

        // The Animator lets go of the graph before the script destroys it, so it is not left with
        // an output node that no longer exists.
        animator->Clear();
        animator->ClearOutput();
        EXPECT_EQ(CallWith(scenario, "Destroy", {}), "valid after=False");
        // No player loop runs in this test, so the scheduler's phase is run by hand, after the
        // graph is destroyed and before the entities and clips go.
        GetPhaseScheduler().RunPhase(0);

        // The child goes first, while the parent its transform hangs from still exists.
        DestroyEntityWithComponents(child);
        for (Entity* entity : world->roots)
            DestroyEntityWithComponents(entity);
        world->roots.clear();
        DestroySceneObject(near);
        DestroySceneObject(far);
        if (startedRegistry)
            StopPropertyBindingRegistry();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
    ShutdownDefaultJobQueue();
}

TEST(AnimatorOnMono, AGoalAScriptSetsInTheIKCallbackReachesTheHumanoidsSolve)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    StartDefaultJobQueue();
    {
        MachineBuilder m;
        NodeBlobAllocator setAllocator{MemoryCategory(25)};
        auto world = std::make_unique<AnimatorMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        BuildCrc32Table();
        // The lists are built before the rig builder runs and released at the end, after the rig
        // itself is destroyed.
        BuildRigNameLists();

        // The fixture humanoid's entities, in the T-pose its nodes give.
        const std::vector<RigFixtureNode> nodes = RigFixtureNodes::HumanoidNodes();
        // Kept parallel to nodes: entity i stands for node i. A child looks its parent up here, so
        // a parent has to come before its children in the list.
        std::vector<Entity*> entities;
        Entity* hand = nullptr;
        Entity* upperArm = nullptr;
        for (const RigFixtureNode& node : nodes)
        {
            Entity* entity = nullptr;
            if (node.parent < 0)
                entity = world->Node(node.global);
            else
            {
                entity = MonoScriptWorld::Make<Entity>();
                entity->AddComponent(MonoScriptWorld::Make<Transform>());
                auto* transform = static_cast<Transform*>(entity->GetTransform());
                transform->SetParent(static_cast<Transform*>(entities[size_t(node.parent)]->GetTransform()));
                // Nodes give global positions and no rotation is set here, so the local offset is
                // a plain difference: a parent at (0, 1, 0) and a child at (0, 1.5, 0) give (0,
                // 0.5, 0).
                transform->SetLocalPosition(node.global - nodes[size_t(node.parent)].global);
                entity->Activate();
            }
            // The rig description is made from the same nodes, so the entity names and the names
            // in it agree.
            entity->SetName(node.name.c_str());
            entities.push_back(entity);
            if (node.name == "LeftHand")
                hand = entity;
            if (node.name == "LeftArm")
                upperArm = entity;
        }
        ASSERT_NE(hand, nullptr);
        ASSERT_NE(upperArm, nullptr);
        // The first entity is the root, because a node with a parent needs an entity already in
        // the list.
        Entity* human = entities.front();
        RigBuildDescription description = RigFixtureNodes::DescriptionOf(nodes);
        auto* rig = MonoScriptWorld::Make<CharacterRig>();
        const String error = BuildCharacterRig(*rig, human, description, kHumanoidRigMode, {0, 1});
        // Released before the assertion, so that a failed build, which leaves the test early,
        // still frees it.
        description.Release();
        ASSERT_TRUE(error.empty()) << error.c_str();

        auto* clip = MonoScriptWorld::Make<ClipAsset>();
        auto* controller = MonoScriptWorld::Make<ScriptedController>();
        // The state machine is only here to give the Animator something to play. The clip gets no
        // curves, so the arm's movement in the last step comes from the goal.
        controller->def = JumpDefinition(m);
        controller->clipIds.PushBack(clip->GetInstanceId());
        InstanceId clipId = clip->GetInstanceId();
        ClipBindingSet* clipSet = BuildClipBindingSet(&clipId, 1, controller->def, setAllocator);
        controller->clipSet = clipSet;

        auto* animator = MonoScriptWorld::Make<Animator>();
        animator->controller = controller->GetInstanceId();
        animator->rig = rig->GetInstanceId();
        human->AddComponent(animator);
        ScriptClass* reacher = world->ScriptsClass("HandReacher");
        ASSERT_NE(reacher, nullptr);
        auto* script = MonoScriptWorld::Make<ScriptComponent>();
        // The script component and its class are in place before the entity is switched off and
        // on, so that one cycle activates both the Animator and the script.
        human->AddComponent(script);
        script->SetScriptClass(reacher, nullptr);
        human->Deactivate(0);
        human->Activate();
        ASSERT_TRUE(animator->IsBound());
        ASSERT_TRUE(animator->IsHumanoid());
        ScriptObject* wrapper = GetOrCreateScriptObject(animator);
        // The script's method makes the entity a receiver of the IK message.
        EXPECT_NE(human->GetMessageMask() & kIKMessageBit, 0u);

        // Gives the script a goal and weight, advances the Animator once and returns where the
        // hand ends up in the world. Value arguments go to Mono by address, so the goal's parts
        // are copied into locals that can be pointed at.
        const auto step = [&](const Vector3& goal, float weight) {
            float x = goal.x, y = goal.y, z = goal.z;
            EXPECT_EQ(CallWith(reacher, "Use", {wrapper, &x, &y, &z, &weight}), "ready");
            // The IK callback is sent during this step, so the goal stored just above already
            // counts in the position returned.
            animator->StepManually(0.1f);
            return static_cast<Transform*>(hand->GetTransform())->GetWorldPosition();
        };
        // A goal of no weight is stored and leaves the hand where the pose puts it.
        const Vector3 nowhere(0.0f, 3.0f, 0.0f);
        const Vector3 posed = step(nowhere, 0.0f);
        const std::string report = CallWith(reacher, "Report", {});
        // The goal arrives unchanged as 0,3,0 although its weight is 0: the weight governs the
        // solve, not whether the goal is stored.
        EXPECT_EQ(Lines(report), (std::set<std::string>{"layer=0", "inside=True", "stored=0,3,0", "weight=0"}))
            << report;
        // A second step at weight 0 has to leave the hand where it was, so the movement seen later
        // is due to the weighted goal and not to time passing.
        EXPECT_NEAR(Magnitude(step(nowhere, 0.0f) - posed), 0.0f, 1e-4f);

        // Within the arm's reach of its shoulder, ahead of and below it.
        const Vector3 shoulder = static_cast<Transform*>(upperArm->GetTransform())->GetWorldPosition();
        // The offset is about 0.36 long, the square root of 0.04 + 0.09. Measuring from the
        // shoulder keeps the goal reachable wherever the body stands.
        const Vector3 goal = shoulder + Vector3(0.0f, -0.2f, 0.3f);
        const Vector3 reached = step(goal, 1.0f);
        EXPECT_EQ(Lines(CallWith(reacher, "Report", {})).count("weight=1"), 1u);
        // Both distances are measured to the same goal. The first guards the second: had the pose
        // already put the hand near the goal, a small distance afterwards would prove nothing
        // about the solve.
        const float before = Magnitude(posed - goal);
        const float after = Magnitude(reached - goal);
        EXPECT_GT(before, 0.2f) << "the pose alone keeps the hand away from the goal";
        EXPECT_LT(after, 0.01f) << "the solve put the hand on the script's goal";

        for (Entity* entity : world->roots)
            DestroyEntityWithComponents(entity);
        world->roots.clear();
        FreeClipBindingSet(clipSet, setAllocator);
        DestroySceneObject(controller);
        DestroySceneObject(clip);
        // The rig goes after the entities, since the Animator on the root refers to it by id.
        DestroySceneObject(rig);
        DestroyRigNameLists();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
    ShutdownDefaultJobQueue();
}

} // namespace
