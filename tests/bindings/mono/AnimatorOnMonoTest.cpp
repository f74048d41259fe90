// A C# script drives an Animator through the animation bindings on Mono: it
// writes and reads a float parameter by name, arms a trigger whose transition
// leads to a second state, steps the Animator and reads the state it is in.
// The records the state queries fill are laid out as the player's.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"
#include "ScriptedController.h"

#include "../../animation/statemachine/StateMachineTestSupport.h"
#include "animation/animator/Animator.h"
#include "animation/binding/ClipBindingSet.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/module/AnimationModule.h"
#include "app/GlobalJobQueue.h"
#include "object/managed/ScriptRuntimeStart.h"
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


class AnimatorMonoWorld : public MonoScriptWorld
{
public:
    explicit AnimatorMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        RegisterModule_Animation();
        RegisterClass<ScriptedController>({kScriptedControllerId, "ScriptedController"});
        InitTypes();
        RegisterAnimationBindingTables();
        LoadScripts("PhysicsScriptTests.dll");
    }
    ~AnimatorMonoWorld()
    {
        DestroyRoots();
        ReleaseAnimationScriptClasses();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

// State 1 plays the clip; the trigger "Jump" leads to state 2 at once.
ControllerDef* JumpDefinition(MachineBuilder& m)
{
    const uint32_t jump = HashParameterName("Jump");
    m.Parameters({{HashParameterName("Speed"), kValueFloat}, {jump, kValueTrigger}});
    TransitionDef* toSecond = m.Transition(1, {m.Condition(kConditionIf, jump, 0.0f)}, 0.0f);
    const StateMachineDef* machines[] = {m.Machine({m.State(1, {0}, {toSecond}), m.State(2, {0})})};
    LayerDef* base = LayerDef::Create(0, 0, m.allocator);
    base->initialWeight = 1.0f;
    const LayerDef* layers[] = {base};
    return ControllerDef::Create(1, layers, 1, machines, m.schema, m.values, m.allocator);
}

TEST(AnimatorOnMono, AScriptWritesParametersArmsATriggerAndReadsTheStateItLeadsTo)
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
        auto* clip = MonoScriptWorld::Make<ClipAsset>();
        auto* controller = MonoScriptWorld::Make<ScriptedController>();
        controller->def = JumpDefinition(m);
        controller->clipIds.PushBack(clip->GetInstanceId());
        InstanceId clipId = clip->GetInstanceId();
        ClipBindingSet* clipSet = BuildClipBindingSet(&clipId, 1, controller->def, setAllocator);
        controller->clipSet = clipSet;

        Entity* mover = world->Node(Vector3(0, 0, 0));
        auto* animator = MonoScriptWorld::Make<Animator>();
        animator->controller = controller->GetInstanceId();
        mover->AddComponent(animator);
        mover->Deactivate(0);
        mover->Activate();
        ASSERT_TRUE(animator->IsBound());
        ScriptObject* wrapper = GetOrCreateScriptObject(animator);
        ASSERT_NE(wrapper, nullptr);
        ScriptClass* scenario = world->ScriptsClass("AnimatorScenario");
        ASSERT_NE(scenario, nullptr);

        EXPECT_EQ(Lines(CallForText(scenario, "Layout", wrapper)),
                  (std::set<std::string>{"state=" + std::to_string(sizeof(StateInfo)),
                                         "transition=" + std::to_string(sizeof(TransitionStatus)),
                                         "clip=" + std::to_string(sizeof(ClipWeightEntry))}));
        const std::string report = CallForText(scenario, "Run", wrapper);
        EXPECT_EQ(Lines(report), (std::set<std::string>{"speed=2.5", "missing=0", "before=1", "after=2",
                                                        "parameters=2", "first=" + std::string(""), "hash=True",
                                                        "caught=none", "count=0"}))
            << report;
        EXPECT_EQ(animator->controller, 0) << "the script cleared the controller";


        for (Entity* entity : world->roots)
            DestroyEntityWithComponents(entity);
        world->roots.clear();
        FreeClipBindingSet(clipSet, setAllocator);
        DestroySceneObject(controller);
        DestroySceneObject(clip);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
    ShutdownDefaultJobQueue();
}

} // namespace
