// C# scripts reach clips, the clip player and its states, the override
// controller, the rig builders and a controller's clips through the
// animation bindings on Mono: events cross both ways with their fields, a
// null event stops the whole assignment, states keep one wrapper and raise
// once their player is gone, and builders log what failed.
// Mono starts once per process, so ctest runs each case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"
#include "ScriptedController.h"

#include "../../support/LogCapture.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/module/AnimationModule.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "animation/rig/RigTables.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/ClipBindings.h"
#include "bindings/EntityBindings.h"
#include "bindings/ObjectBindings.h"
#include "app/GlobalJobQueue.h"
#include "core/hash/Crc32.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "resources/objects/ObjectDestruction.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{


// The constructor brings up the animation module, its binding tables and the scripts, and the
// destructor takes them down again. A case makes its native objects with Clip and Host, then
// passes them to Run, which calls one method of the C# class ClipScenario and returns its text
// report as a set of lines to compare. OnMono owns the instance, because Mono has to be loaded
// before the constructor runs and may be shut down only after the destructor.
class ClipMonoWorld : public MonoScriptWorld
{
public:
    explicit ClipMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        // The module's classes and the test's own ScriptedController are registered ahead of
        // InitTypes, so that the type set-up covers both.
        RegisterModule_Animation();
        RegisterClass<ScriptedController>({kScriptedControllerId, "ScriptedController"});
        InitTypes();
        BuildCrc32Table();
        BuildRigNameLists();
        // The tables are registered before the scripts load, so the native side of each call is in
        // place by the time a script makes it.
        RegisterAnimationBindingTables();
        RegisterScriptBindingTable(kObjectBindings);
        RegisterScriptBindingTable(kEntityBindings);
        LoadScripts("PhysicsScriptTests.dll");
    }
    ~ClipMonoWorld()
    {
        // The entities go first, while the script classes and rig name lists that their components
        // may use still exist; the type clean-up hooks run last.
        DestroyRoots();
        ReleaseAnimationScriptClasses();
        DestroyRigNameLists();
        GetTypeRegistry()->CallCleanupHooks();
    }
    // A legacy clip of the name over [0, stop].
    static ClipAsset* Clip(const char* name, float stop)
    {
        // The one curve rises from 0 at time 0 to 1 at stop, so Clip("walk", 2.0f) spans two
        // seconds. ResetRange comes after SetKeys because the range is worked out from the keys.
        // The case that makes a clip also destroys it.
        auto* clip = Make<ClipAsset>();
        clip->SetName(name);
        clip->SetLegacy(true);
        clip->floatCurves.resize(1);
        const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(stop, 1.0f)};
        clip->floatCurves[0].curve.SetKeys(keys, 2);
        clip->ResetRange();
        return clip;
    }
    // "host" with the child "child".
    Entity* Host()
    {
        Entity* host = Node(Vector3(0, 0, 0));
        host->SetName("host");
        Entity* child = Make<Entity>();
        child->SetName("child");
        // The child needs its transform before GetTransform can return one to put under the host,
        // and it is activated only once it is parented.
        child->AddComponent(Make<Transform>());
        static_cast<Transform*>(child->GetTransform())->SetParent(static_cast<Transform*>(host->GetTransform()));
        child->Activate();
        return host;
    }
    // The wrappers are passed in the order of the objects, so that order has to match the
    // parameters of the script method. A set drops the order of the lines and folds duplicates, so
    // a case checks which lines were reported and not when.
    std::set<std::string> Run(const char* method, std::vector<SceneObject*> objects)
    {
        std::vector<ScriptObject*> wrappers;
        for (SceneObject* object : objects)
            wrappers.push_back(GetOrCreateScriptObject(object));
        ScriptClass* scenario = ScriptsClass("ClipScenario");
        // EXPECT is used because ASSERT cannot return from a function with a result. Without the
        // class an empty set comes back, which also fails the caller's comparison instead of
        // crashing.
        EXPECT_NE(scenario, nullptr);
        return scenario ? Lines(CallForText(scenario, method, wrappers)) : std::set<std::string>{};
    }
};

// The Mono run around one case: the data folder, the job queue, the world.
template <class Body> void OnMono(Body body)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    StartDefaultJobQueue();
    {
        // The inner scope destroys the world, and with it the script wrappers' native objects,
        // before the runtime below shuts down. The job queue brackets both: it starts before the
        // world and stops after Mono is unloaded.
        auto world = std::make_unique<ClipMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        // A failed ASSERT inside the body returns from the lambda alone, so the shutdown steps
        // below still run.
        body(*world);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
    ShutdownDefaultJobQueue();
}

TEST(ClipBindingsOnMono, ClipsMadeByScriptRoundTripTheirEventsAndRefuseANullEventWhole)
{
    OnMono([](ClipMonoWorld& world) {
        Entity* host = world.Host();
        ClipAsset* curved = ClipMonoWorld::Clip("curved", 1.0f);
        // The count is taken before the script runs, so the check below notices a curve added by a
        // call that should have been refused.
        const uint32_t curves = curved->floatCurves.size();
        LogCapture log;
        const std::set<std::string> lines = world.Run("Clips", {host, curved});
        // Where a line holds a colon, the exception's message follows its type, and nothing after
        // the colon means an empty message. The "kept" line repeats A,M,B after the null at index
        // 1 was refused: A, which stands before the null, was not stored on its own.
        const std::set<std::string> expected = {
            "empty=0",
            "events=A,M,B",
            "fields=0.5,2.5,7,text,True",
            "nullElement=NullReferenceException:The animation event at index 1 is null",
            "kept=A,M,B",
            "stop=0.5",
            "cleared=0",
            "bounds=1,3,4,6",
            "sampleNull=NullReferenceException",
            "goneScriptCurve=none",
            "goneNullType=NullReferenceException:" + std::string(kNullArgumentText),
            "goneLength=NullReferenceException:",
        };
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(curved->floatCurves.size(), curves) << "a script class without an asset sets no curve";
        // Filtering on the text keeps other records logged during the run out of the count.
        const auto missingAsset = std::count_if(log.Records().begin(), log.Records().end(), [](const auto& r) {
            return r.mode == 1 && r.message.find("without a script asset") != std::string::npos;
        });
        EXPECT_EQ(missingAsset, 2);
        DestroySceneObject(curved);
    });
}

TEST(ClipBindingsOnMono, AnOverrideControllerReplacesClipsByNameAndByClip)
{
    OnMono([](ClipMonoWorld& world) {
        ClipAsset* walk = ClipMonoWorld::Clip("walk", 1.0f);
        ClipAsset* run = ClipMonoWorld::Clip("run", 2.0f);
        ClipAsset* other = ClipMonoWorld::Clip("other", 3.0f);
        auto* controller = MonoScriptWorld::Make<ScriptedController>();
        // The controller refers to its clips by instance id. Only walk and run are listed, hence
        // the two base clips; "other" is left out to serve as a replacement.
        controller->clipIds.PushBack(walk->GetInstanceId());
        controller->clipIds.PushBack(run->GetInstanceId());
        const std::set<std::string> lines = world.Run("Overrides", {controller, walk, run, other});
        EXPECT_EQ(lines, (std::set<std::string>{"unbound=0,0", "base=2", "controllerClips=2,True", "byName=True",
                                                "clips=2,True,True", "byClip=True", "same=True", "cleared=0"}));
        // The controller goes before the clips whose ids it holds.
        DestroySceneObject(controller);
        for (ClipAsset* clip : {walk, run, other})
            DestroySceneObject(clip);
    });
}

TEST(ClipBindingsOnMono, AClipPlayerHandsOutOneWrapperPerStateAndAGoneStateRaises)
{
    OnMono([](ClipMonoWorld& world) {
        Entity* host = world.Host();
        ClipAsset* walk = ClipMonoWorld::Clip("walk", 2.0f);
        ClipAsset* run = ClipMonoWorld::Clip("run", 1.0f);
        ClipAsset* extra = ClipMonoWorld::Clip("extra", 1.0f);
        auto* player = MonoScriptWorld::Add<ClipPlayer>(host);
        // Two clips are added here and "extra" is only handed to the script, so the report starts
        // with count=2 and ends with clipCount=3.
        player->AddClip(walk, "walk");
        player->AddClip(run, "run");
        ASSERT_EQ(player->GetBuiltStateCount(), 0u) << "the count member builds the states itself";
        LogCapture log;
        const std::set<std::string> lines = world.Run("Legacy", {player, extra});
        const std::string range = "GannetException:" + std::string(kStateIndexOutOfRangeText);
        const std::set<std::string> expected = {
            "count=2",
            "below=" + range,
            "above=GannetException",
            "same=True",
            "missing=True",
            "unknownPlay=True,True",
            "play=True,True,True",
            "normalized=0.25,2",
            "end=True",
            "speed=0.5,0.25",
            "cull=True,False",
            "queued=run - Queued Clone",
            "queuedMissing=True",
            "renamed=True",
            "clip=True",
            "mask=NullReferenceException:",
            "clipCount=3",
            "addNull=NullReferenceException",
        };
        EXPECT_EQ(lines, expected);
        // No clip or state is called "stride" on this side. Finding it shows that the rename made
        // by the script reached the native player.
        LegacyAnimationState* stride = player->FindState("stride");
        ASSERT_NE(stride, nullptr);
        EXPECT_EQ(stride->GetPlaySpeed(), 0.5f) << "the normalised speed sets the played speed too";
        EXPECT_EQ(player->GetSyncedLayers(), (std::vector<int32_t>{1, 3}));
        const auto unknown = std::count_if(log.Records().begin(), log.Records().end(), [](const auto& r) {
            return r.mode == 1 && r.message.find("nowhere") != std::string::npos;
        });
        EXPECT_GE(unknown, 2) << "the player logs the names it does not know";

        // The player and its states go; the script's state wrapper stays.
        DestroyObjectWithChecks(player, false);
        const std::string gone = "NullReferenceException:" + std::string(kTrackedRecordGoneText);
        // This call relies on the state that the "Legacy" run left in the script, so it must come
        // later in the same world. It gets the host, which outlives the destroyed player.
        EXPECT_EQ(world.Run("AfterPlayerDestroyed", {host}),
                  (std::set<std::string>{"gone=" + gone, "goneMask=NullReferenceException:"}));
        for (ClipAsset* clip : {walk, run, extra})
            DestroySceneObject(clip);
    });
}

TEST(ClipBindingsOnMono, RigBuildersLogWhatFailedAndStillHandBackTheRig)
{
    OnMono([](ClipMonoWorld& world) {
        Entity* host = world.Host();
        LogCapture log;
        const std::set<std::string> lines = world.Run("Rigs", {host});
        EXPECT_EQ(lines, (std::set<std::string>{
                             "nullEntity=NullReferenceException:A rig is built from an entity: the entity is null or gone",
                             "generic=True", "failed=True", "pose=ArgumentException", "humanoid=True"}));
        // Every record of mode 1 counts here, whatever its text, so an unexpected error fails the
        // case too. The null entity and the bad pose raise exceptions and add nothing to the
        // count.
        const auto errors = std::count_if(log.Records().begin(), log.Records().end(),
                                          [](const auto& r) { return r.mode == 1; });
        EXPECT_EQ(errors, 2) << "the unknown root and the humanoid rig without an entity";
    });
}

} // namespace
