/*
 * Exercises the layer from start-up to contact reports, mostly by stepping small scenes and
 * comparing heights, distances and recorded events with hand-worked values. The fixture owns one
 * foundation and one SDK, while the tests make and release their own scenes. Steps are submitted
 * to a dispatcher that starts a thread per task, so results are read only after FetchResults has
 * waited for the step. Filters and event recorders therefore work beside the test's thread. The
 * failure switch is shared by the whole process and is reset in TearDown, where the allocator must
 * also come back to zero live blocks.
 */
#include "platform/physics/PhysicsLayer.h"

#include "PhysicsLayerDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs each task on a thread of its own, so that the step leaves the caller's thread.
class ThreadDispatcher final : public PhysicsLayerDispatcher
{
public:
    // A std::thread destroyed while still joinable ends the program, so the threads gathered
    // during the test are joined here.
    ~ThreadDispatcher()
    {
        for (std::thread& t : threads)
            t.join();
    }
    // The lock covers adding the thread to the list. The new thread needs the same mutex before it
    // runs the task, so it cannot get ahead of that insertion.
    void SubmitTask(PhysicsLayerTask& task) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.emplace_back([&task, this] {
            {
                // This lock ends with its block, before Run. A task that submits another one from
                // inside Run would otherwise wait for a mutex its own thread holds.
                std::lock_guard<std::mutex> names(mutex);
                ran.insert(task.GetName());
            }
            task.Run();
            // The last use of the task on this thread; the reference must stay valid until here.
            task.Release();
        });
    }
    uint32_t GetWorkerCount() const override { return 1; }
    // Guards both the thread list and the set of names, which are changed from different threads.
    std::mutex mutex;
    std::vector<std::thread> threads;
    // A name is entered before its task runs, so once a step has been fetched its name is here. As
    // a set it tells that a task ran, not how often.
    std::set<std::string> ran;
};

// Drops each pair it is asked about, so bodies pass through each other.
uint32_t KillAll(uint32_t, const PhysicsFilterData&, uint32_t, const PhysicsFilterData&, uint32_t& flags)
{
    flags = 0;
    return kPhysicsFilterKill;
}

class PhysicsLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
        ASSERT_NE(foundation, nullptr);
        sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
        ASSERT_NE(sdk, nullptr);
    }
    // The null checks serve the test that releases both objects itself. The SDK goes before the
    // foundation it was created on, and blocks are counted after both are gone.
    void TearDown() override
    {
        if (sdk)
            sdk->Release();
        if (foundation)
            foundation->Release();
        EXPECT_EQ(allocator.live.load(), 0) << "every block goes back to the allocator";
        // A switch left on would make the next test's SetUp fail.
        SetPhysicsLayerFailure(PhysicsLayerFailure::None);
    }
    // The caller releases the scene before the test ends, because TearDown releases the SDK and
    // then expects no live block.
    PhysicsScene* MakeScene(PhysicsFilterFunction filter)
    {
        PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
        desc.gravity = Vector3(0, -10, 0);
        // The defaults alone do not make a valid description, so the dispatcher and the filter are
        // filled in here.
        desc.cpuDispatcher = &dispatcher;
        desc.filterFunction = filter;
        desc.flags = kPhysicsSceneActiveActors;
        return sdk->CreateScene(desc);
    }
    // A ball dropped onto a floor box; answers the ball's height after a second.
    float DropBall(PhysicsScene& scene, PhysicsMaterial& material)
    {
        // The floor's top lies at y = 0: centre -0.5 plus half height 0.5. The ball starts 0.5
        // above it and rests with its centre at 0.5; without a contact it falls about 5 m in the
        // second.
        PhysicsActor* floor = scene.CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
        floor->CreateBoxShape(Vector3(10, 0.5f, 10), material);
        PhysicsActor* ball = scene.CreateActor(kPhysicsActorDynamic, Vector3(0, 1, 0));
        ball->CreateSphereShape(0.5f, material);
        for (int i = 0; i < 60; ++i)
        {
            // EXPECT is used because ASSERT returns without a value and cannot stand in a function
            // that returns a float.
            EXPECT_TRUE(scene.Simulate(1.0f / 60.0f, nullptr));
            EXPECT_TRUE(scene.FetchResults(true));
        }
        return ball->GetPosition().y;
    }

    CountingAllocator allocator;
    RecordingReporter reporter;
    ThreadDispatcher dispatcher;
    PhysicsFoundation* foundation = nullptr;
    PhysicsSdk* sdk = nullptr;
};

TEST_F(PhysicsLayerTest, CreationChecksTheVersionAndAllowsOneFoundation)
{
    CountingAllocator other;
    // The fixture's foundation is still alive, which is what makes this second one fail although
    // the version is right.
    EXPECT_EQ(CreatePhysicsFoundation(kPhysicsLayerVersion, other, reporter), nullptr) << "one at a time";
    EXPECT_EQ(CreatePhysicsSdk(0x03030200, *foundation, PhysicsToleranceScale{}, false, nullptr), nullptr);
    int zone = 0;
    // The last argument must be null here; the same call with null succeeds in SetUp.
    EXPECT_EQ(CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, &zone), nullptr);
    PhysicsCookingParams params;
    params.skinWidth = 0.025f;
    PhysicsCooking* cooking = CreatePhysicsCooking(kPhysicsLayerVersion, *foundation, params);
    ASSERT_NE(cooking, nullptr);
    EXPECT_EQ(cooking->GetParams().skinWidth, 0.025f);
    cooking->Release();
    EXPECT_TRUE(InitPhysicsExtensions(*sdk));
    ClosePhysicsExtensions();
}

TEST_F(PhysicsLayerTest, TheFailureSwitchStopsEachStartStep)
{
    SetPhysicsLayerFailure(PhysicsLayerFailure::Extensions);
    EXPECT_FALSE(InitPhysicsExtensions(*sdk));
    SetPhysicsLayerFailure(PhysicsLayerFailure::Sdk);
    EXPECT_EQ(CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr), nullptr);
    // Only one foundation may exist at a time, so the fixture's own has to go first. Otherwise the
    // last creation would fail for that reason and prove nothing about the switch.
    sdk->Release();
    sdk = nullptr;
    foundation->Release();
    foundation = nullptr;
    SetPhysicsLayerFailure(PhysicsLayerFailure::Foundation);
    EXPECT_EQ(CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter), nullptr);
}

TEST_F(PhysicsLayerTest, ReportsPassTheMaskOnlyAndABadSceneDescriptionIsReported)
{
    // The mask has the bits 2 and 128 cleared, so of the five codes below 1, 4 and 64 pass, in the
    // order they were reported.
    foundation->SetErrorLevel(0xFFFFFF7Du);
    for (int32_t code : {1, 2, 4, 128, 64})
        foundation->ReportError(code, "x", __FILE__, __LINE__);
    EXPECT_EQ(reporter.codes, (std::vector<int32_t>{1, 4, 64}));
    // The mask stays in force, but the list starts afresh so that it holds only what the bad
    // description causes.
    reporter.codes.clear();
    PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
    EXPECT_FALSE(IsSceneDescValid(desc));
    EXPECT_EQ(sdk->CreateScene(desc), nullptr);
    EXPECT_EQ(reporter.codes, (std::vector<int32_t>{kPhysicsReportInvalidParameter}));
}

TEST_F(PhysicsLayerTest, AStepRunsAsADispatchedTaskAndABallRestsOnTheFloor)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    ASSERT_NE(scene, nullptr);
    PhysicsMaterial* material = sdk->CreateMaterial(0.6f, 0.6f, 0.0f);
    EXPECT_NEAR(DropBall(*scene, *material), 0.5f, 0.05f);
    EXPECT_EQ(scene->GetStepCount(), 60u);
    // The name is stored once however many of the 60 steps used it.
    EXPECT_EQ(dispatcher.ran.count("PhysicsStep"), 1u);
    EXPECT_EQ(scene->GetActorCount(kPhysicsActorDynamic), 1u);
    // Actor kinds are bits, so one call can count several kinds: one floor and one ball.
    EXPECT_EQ(scene->GetActorCount(kPhysicsActorStatic | kPhysicsActorDynamic), 2u);
    scene->Release();
}

TEST_F(PhysicsLayerTest, AFilterThatDropsEveryPairLetsTheBallFallThrough)
{
    PhysicsScene* scene = MakeScene(&KillAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.6f, 0.6f, 0.0f);
    // The ball starts at 1 and would stay near 0.5 if a contact were made; free fall takes it to
    // about -4.
    EXPECT_LT(DropBall(*scene, *material), -2.0f);
    scene->Release();
}

TEST_F(PhysicsLayerTest, TheCompletionTaskRunsAfterTheStepAndASecondSimulateIsRefused)
{
    // The counters are atomic because the completion task can run on a dispatcher thread while the
    // test's thread goes on.
    struct Completion final : PhysicsLayerTask
    {
        std::atomic<int> runs{0};
        std::atomic<int> releases{0};
        void Run() override { ++runs; }
        void Release() override { ++releases; }
    } completion;
    PhysicsScene* scene = MakeScene(&CollideAll);
    ASSERT_TRUE(scene->Simulate(0.02f, &completion));
    // Refused while pending (unless the step already ended, which fetch says).
    if (scene->IsSimulating() && !scene->FetchResults(false))
    {
        // The step counts as pending until it is fetched. The attempt is made only after a
        // non-waiting fetch has found it unfinished, since a quick step may already be over.
        EXPECT_FALSE(scene->Simulate(0.02f, nullptr));
    }
    EXPECT_TRUE(scene->FetchResults(true));
    scene->Release();
    // The fetch waits for the step, not for the threads. Joining them makes sure that the
    // completion task is finished before its counters are read and before it goes out of scope.
    for (std::thread& t : dispatcher.threads)
        t.join();
    // The dispatcher's destructor joins what is in the list, and joining a thread twice throws.
    dispatcher.threads.clear();
    EXPECT_EQ(completion.runs.load(), 1);
    EXPECT_EQ(completion.releases.load(), 1);
}

TEST_F(PhysicsLayerTest, SettingAFilterRecordIsCountedAndListsCopyFromAStart)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3());
    PhysicsShape* a = actor->CreateSphereShape(1.0f, *material);
    PhysicsShape* b = actor->CreateBoxShape(Vector3(1, 1, 1), *material);
    PhysicsFilterData data;
    data.word0 = 7;
    a->SetSimulationFilterData(data);
    // Writes the same record back: the counter goes up per call, not per change, and ends at 2.
    a->SetSimulationFilterData(a->GetSimulationFilterData());
    EXPECT_EQ(a->GetSimulationFilterSetCount(), 2u);
    EXPECT_EQ(a->GetSimulationFilterData().word0, 7u);
    EXPECT_EQ(b->GetSimulationFilterSetCount(), 0u);
    PhysicsShape* shapes[2] = {};
    // Room for two but starting at index 1, so the first shape is skipped and only the second is
    // copied.
    EXPECT_EQ(actor->GetShapes(shapes, 2, 1), 1u);
    EXPECT_EQ(shapes[0], b);
    EXPECT_EQ(sdk->GetMaterialCount(), 1u);
    material->Release();
    // The count drops on release although two shapes made with the material still exist.
    EXPECT_EQ(sdk->GetMaterialCount(), 0u);
    scene->Release();
}

TEST_F(PhysicsLayerTest, GravityAndBounceThresholdReachTheScene)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    scene->SetGravity(Vector3(0, -3, 1));
    EXPECT_EQ(scene->GetGravity().y, -3.0f);
    scene->SetBounceThresholdVelocity(4.0f);
    EXPECT_EQ(scene->GetBounceThresholdVelocity(), 4.0f);
    EXPECT_EQ(scene->GetFlags(), kPhysicsSceneActiveActors);
    EXPECT_EQ(scene->GetCpuDispatcher(), &dispatcher);
    EXPECT_EQ(scene->GetFilterFunction(), &CollideAll);
    scene->Release();
}

TEST_F(PhysicsLayerTest, ActorsLiveOutsideTheSceneUntilAddedAndTheSdkReleasesTheRest)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    // Created by the SDK rather than by a scene, so it belongs to none until AddActor.
    PhysicsActor* loose = sdk->CreateRigidDynamic({Quaternion::Identity(), Vector3(0, 5, 0)});
    ASSERT_NE(loose, nullptr);
    loose->CreateSphereShape(0.5f, *material);
    EXPECT_EQ(loose->GetScene(), nullptr);
    EXPECT_EQ(scene->GetActorCount(kPhysicsActorDynamic), 0u);
    EXPECT_TRUE(scene->AddActor(*loose));
    EXPECT_FALSE(scene->AddActor(*loose)) << "in a scene already";
    EXPECT_EQ(loose->GetScene(), scene);
    EXPECT_EQ(scene->GetActorCount(kPhysicsActorDynamic), 1u);
    scene->RemoveActor(*loose, true);
    EXPECT_EQ(loose->GetScene(), nullptr);
    EXPECT_EQ(scene->GetActorCount(kPhysicsActorDynamic), 0u);
    // A step leaves an actor outside the scene where it is.
    ASSERT_TRUE(scene->Simulate(0.1f, nullptr));
    ASSERT_TRUE(scene->FetchResults(true));
    // Compared exactly, because a step must not touch the pose at all; in the scene the ball would
    // have dropped by about 0.1.
    EXPECT_EQ(loose->GetGlobalPose().p.y, 5.0f);

    SetPhysicsLayerFailure(PhysicsLayerFailure::Actors);
    EXPECT_EQ(sdk->CreateRigidStatic({}), nullptr);
    SetPhysicsLayerFailure(PhysicsLayerFailure::None);
    // The result is dropped on purpose: with the loose dynamic actor it leaves one of each kind
    // for the SDK to release, and TearDown's block count shows whether it did.
    sdk->CreateRigidStatic({Quaternion::Identity(), Vector3()});
    scene->Release();
    // The physics object releases the two actors left outside the scene.
}

TEST_F(PhysicsLayerTest, MassFromShapesSharesTheMassByVolumeAboutTheCommonCentre)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3());
    // Two unit cubes at x = -1 and x = +1: centre 0, each of mass 1.
    PhysicsShape* left = actor->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *material);
    // Both cubes are created at the actor's origin and moved apart by their local poses, so the
    // mass has to be set after the moves to take them into account.
    PhysicsShape* right = actor->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *material);
    left->SetLocalPose({Quaternion::Identity(), Vector3(-1, 0, 0)});
    right->SetLocalPose({Quaternion::Identity(), Vector3(1, 0, 0)});
    actor->SetMassAndUpdateInertia(2.0f, nullptr);
    EXPECT_EQ(actor->GetMass(), 2.0f);
    const PhysicsPose centre = actor->GetCMassLocalPose();
    EXPECT_NEAR(centre.p.x, 0.0f, 1e-5f);
    // Each cube: 1/6 about its own centre, + 1 about y and z from the offset.
    float inertia[3] = {actor->GetMassSpaceInertiaTensor().x, actor->GetMassSpaceInertiaTensor().y,
                        actor->GetMassSpaceInertiaTensor().z};
    // Sorted because the order of the principal axes is not part of what is tested.
    std::sort(inertia, inertia + 3);
    EXPECT_NEAR(inertia[0], 2.0f / 6.0f, 1e-4f);
    // About y and z each cube adds 1/6 for itself and 1 * 1 * 1 for its offset, so the two give
    // 2/6 + 2; about x there is no offset.
    EXPECT_NEAR(inertia[1], 2.0f / 6.0f + 2.0f, 1e-4f);
    EXPECT_NEAR(inertia[2], 2.0f / 6.0f + 2.0f, 1e-4f);

    // A given centre moves the reference; a trigger shape carries no mass.
    const Vector3 given(1, 0, 0);
    left->SetFlags(kPhysicsShapeTrigger | kPhysicsShapeQuery);
    // The given centre is the right cube's own centre, and that cube now has the full mass of 2,
    // which leaves 2/6 on each axis. If the left cube still counted, its offset of 2 m would push
    // the largest value above 4.
    actor->SetMassAndUpdateInertia(2.0f, &given);
    EXPECT_NEAR(actor->GetCMassLocalPose().p.x, 1.0f, 1e-5f);
    float alone[3] = {actor->GetMassSpaceInertiaTensor().x, actor->GetMassSpaceInertiaTensor().y,
                      actor->GetMassSpaceInertiaTensor().z};
    std::sort(alone, alone + 3);
    EXPECT_NEAR(alone[2], 2.0f / 6.0f, 1e-4f) << "the right cube alone, about its own centre";

    // The actor's pose stays where it is while the centre of mass moves.
    actor->SetGlobalPose({Quaternion::Identity(), Vector3(3, 0, 0)});
    // Moves the centre of mass in the actor's own space. The actor's pose must be answered without
    // that shift, or y would read 1.
    actor->SetCMassLocalPose({Quaternion::Identity(), Vector3(0, 1, 0)});
    EXPECT_NEAR(actor->GetGlobalPose().p.x, 3.0f, 1e-5f);
    EXPECT_NEAR(actor->GetGlobalPose().p.y, 0.0f, 1e-5f);
    scene->Release();
}

TEST_F(PhysicsLayerTest, TriggersDoNotCollideKinematicActorsReachTheirTargetAndGravityCanBeOff)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* floor = scene->CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
    PhysicsShape* floorShape = floor->CreateBoxShape(Vector3(10, 0.5f, 10), *material);
    floorShape->SetFlags(kPhysicsShapeTrigger | kPhysicsShapeQuery);
    PhysicsActor* ball = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 1, 0));
    ball->CreateSphereShape(0.5f, *material);
    PhysicsActor* floating = scene->CreateActor(kPhysicsActorDynamic, Vector3(5, 1, 0));
    floating->CreateSphereShape(0.5f, *material);
    floating->SetActorFlag(kPhysicsActorDisableGravity, true);
    PhysicsActor* mover = scene->CreateActor(kPhysicsActorDynamic, Vector3(-5, 1, 0));
    mover->CreateSphereShape(0.5f, *material);
    mover->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, true);
    mover->SetKinematicTarget({Quaternion::Identity(), Vector3(-5, 3, 0)});
    // One long step: the target lies 2 m higher, so covering it in 0.5 s gives the 4 m/s checked
    // below.
    ASSERT_TRUE(scene->Simulate(0.5f, nullptr));
    ASSERT_TRUE(scene->FetchResults(true));
    EXPECT_NEAR(mover->GetLinearVelocity().y, 4.0f, 1e-3f) << "the way to the target over the step";
    for (int i = 0; i < 60; ++i)
    {
        ASSERT_TRUE(scene->Simulate(1.0f / 60.0f, nullptr));
        ASSERT_TRUE(scene->FetchResults(true));
    }
    EXPECT_LT(ball->GetPosition().y, -2.0f) << "the ball falls through the trigger floor";
    EXPECT_NEAR(floating->GetPosition().y, 1.0f, 1e-4f);
    // After 60 more steps without a new target the mover is still at 3, so it neither falls nor
    // drifts on with its earlier speed.
    EXPECT_NEAR(mover->GetPosition().y, 3.0f, 1e-4f);
    PhysicsPose target;
    EXPECT_FALSE(mover->GetKinematicTarget(target)) << "a target is used once";

    // Bounds and rays of the trigger shape follow its actor.
    Vector3 lo, hi;
    floorShape->GetWorldBounds(1.0f, lo, hi);
    // The floor's centre is at -0.5 with a half height of 0.5, so its underside is at -1 and its
    // top at 0. The ray from y = 5 therefore travels 5.
    EXPECT_NEAR(lo.y, -1.0f, 1e-4f);
    EXPECT_NEAR(hi.x, 10.0f, 1e-4f);
    PhysicsRaycastHit hit;
    ASSERT_EQ(floorShape->Raycast(Vector3(0, 5, 0), Vector3(0, -1, 0), 100.0f, 0xF, 1, &hit), 1u);
    EXPECT_NEAR(hit.distance, 5.0f, 1e-3f);
    scene->Release();
}

TEST_F(PhysicsLayerTest, TheSleepThresholdIsAnEnergyAndDetachingAShapeKeepsTheOthers)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3());
    actor->SetSleepThreshold(2.0f);
    EXPECT_EQ(actor->GetSleepThreshold(), 2.0f);
    PhysicsShape* a = actor->CreateSphereShape(0.5f, *material);
    PhysicsShape* b = actor->CreateBoxShape(Vector3(1, 1, 1), *material);
    // The first of two shapes is taken out, so the one that remains has to move up to index 0 and
    // keep its actor.
    actor->DetachShape(*a, true);
    ASSERT_EQ(actor->GetShapeCount(), 1u);
    PhysicsShape* left = nullptr;
    actor->GetShapes(&left, 1);
    EXPECT_EQ(left, b);
    EXPECT_EQ(b->GetActor(), actor);
    scene->Release();
}

// Kills every pair in which a record's word 0 is 5.
uint32_t KillFives(uint32_t, const PhysicsFilterData& a, uint32_t, const PhysicsFilterData& b, uint32_t& flags)
{
    // Cleared on both paths, so the answer depends on the return value alone. One marked record is
    // enough to drop a pair.
    flags = 0;
    return (a.word0 == 5 || b.word0 == 5) ? kPhysicsFilterKill : 0;
}

TEST_F(PhysicsLayerTest, TheFilterJudgesEveryShapePairOfABodyWithSeveralShapes)
{
    // In the first round one of two coincident spheres is dropped and the other must still hold
    // the ball; in the second both are dropped. A filter asked once per body would fail one of the
    // rounds.
    for (const bool bothKilled : {false, true})
    {
        PhysicsScene* scene = MakeScene(&KillFives);
        PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
        PhysicsActor* floor = scene->CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
        floor->CreateBoxShape(Vector3(10, 0.5f, 10), *material);
        PhysicsActor* ball = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 1, 0));
        PhysicsFilterData killed;
        killed.word0 = 5;
        ball->CreateSphereShape(0.5f, *material)->SetSimulationFilterData(killed);
        PhysicsShape* second = ball->CreateSphereShape(0.5f, *material);
        if (bothKilled)
            second->SetSimulationFilterData(killed);
        for (int i = 0; i < 60; ++i)
        {
            ASSERT_TRUE(scene->Simulate(1.0f / 60.0f, nullptr));
            ASSERT_TRUE(scene->FetchResults(true));
        }
        if (bothKilled)
            EXPECT_LT(ball->GetPosition().y, -1.0f) << "no pair is left";
        else
            EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.1f) << "the second sphere rests on the floor";
        // Each round has its own scene, so its floor and ball cannot meet those of the next.
        scene->Release();
    }
}

} // namespace

namespace
{

// Asks for every touch report and the points; records whether it ever saw
// two static shapes.
std::atomic<bool> s_SawStaticPair{false};
// A record with word 2 equal to 1 marks a static shape, and one with word 0 equal to 7 is
// suppressed. The static check comes first, so such a pair would be noticed even if it were
// suppressed. The result goes into an atomic because the step runs on another thread.
uint32_t ReportEverything(uint32_t, const PhysicsFilterData& a, uint32_t, const PhysicsFilterData& b,
                          uint32_t& flags)
{
    if (a.word2 == 1 && b.word2 == 1)
        s_SawStaticPair = true;
    if (a.word0 == 7 || b.word0 == 7)
        return kPhysicsFilterSuppress;
    flags = kPhysicsPairSolveContact | kPhysicsPairTouchFound | kPhysicsPairTouchPersists | kPhysicsPairTouchLost |
            kPhysicsPairContactPoints | kPhysicsPairDiscreteContact;
    return 0;
}

// Copies what the callbacks hand over, so that tests can look at it after the fetch. Entries pile
// up over a test and are never cleared, so an index counts from the first step.
struct RecordingEvents final : PhysicsSimulationEventCallback
{
    struct Contact
    {
        PhysicsShape* shapes[2];
        uint32_t events, flags, headerFlags;
        std::vector<PhysicsContactPairPoint> points;
    };
    void OnContactReport(const PhysicsContactPairHeader& header, const PhysicsContactPair* pairs,
                         uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            Contact c{{pairs[i].shapes[0], pairs[i].shapes[1]}, pairs[i].events, pairs[i].flags, header.flags, {}};
            // Sized before the extraction, which writes into this storage and is told the same
            // count as its limit.
            c.points.resize(pairs[i].contactCount);
            pairs[i].ExtractContacts(c.points.data(), pairs[i].contactCount);
            contacts.push_back(c);
        }
    }
    void OnTriggerReport(const PhysicsTriggerPair* pairs, uint32_t count) override
    {
        triggers.insert(triggers.end(), pairs, pairs + count);
    }
    // Counts reports that carry at least one of the asked events; a report with several of them
    // counts once.
    int Count(uint32_t events) const
    {
        int n = 0;
        for (const Contact& c : contacts)
            n += (c.events & events) != 0;
        return n;
    }
    std::vector<Contact> contacts;
    std::vector<PhysicsTriggerPair> triggers;
};

} // namespace

TEST_F(PhysicsLayerTest, CapsulesAndLiveGeometryChangesKeepTheShapeAndMoveTheMass)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0);
    PhysicsActor* body = scene->CreateActor(kPhysicsActorDynamic, Vector3::Zero);
    PhysicsShape* capsule = body->CreateCapsuleShape(0.5f, 1.0f, *material);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->GetGeometryType(), PhysicsGeometryType::Capsule);
    float radius = 0, half = 0;
    ASSERT_TRUE(capsule->GetCapsuleGeometry(radius, half));
    EXPECT_FLOAT_EQ(radius, 0.5f);
    EXPECT_FLOAT_EQ(half, 1.0f);
    Vector3 lo, hi;
    capsule->GetWorldBounds(1.0f, lo, hi);
    // The half height of 1 runs along X and the rounded end adds the radius: 1 + 0.5. Across, only
    // the radius counts.
    EXPECT_NEAR(hi.x, 1.5f, 0.05f) << "the capsule lies along X";
    EXPECT_NEAR(hi.y, 0.5f, 0.05f);
    Vector3 box;
    float sphere;
    // The shape is a capsule, so reading or setting it as another geometry is refused.
    EXPECT_FALSE(capsule->GetBoxGeometry(box));
    EXPECT_FALSE(capsule->SetSphereGeometry(1.0f));
    EXPECT_FALSE(capsule->GetSphereGeometry(sphere));

    body->SetMassAndUpdateInertia(1.0f, nullptr);
    const Vector3 before = body->GetMassSpaceInertiaTensor();
    ASSERT_TRUE(capsule->SetCapsuleGeometry(0.5f, 3.0f));
    ASSERT_TRUE(capsule->GetCapsuleGeometry(radius, half));
    EXPECT_FLOAT_EQ(half, 3.0f);
    // The mass is set again after the geometry change so that the inertia follows the longer
    // capsule. Its half length grows from 1.5 to 3.5, which more than doubles the inertia across
    // it.
    body->SetMassAndUpdateInertia(1.0f, nullptr);
    EXPECT_GT(body->GetMassSpaceInertiaTensor().y, before.y * 2.0f);
    capsule->GetWorldBounds(1.0f, lo, hi);
    EXPECT_NEAR(hi.x, 3.5f, 0.05f);

    // Triggers keep their own object: it takes the new geometry as well.
    PhysicsShape* ball = body->CreateSphereShape(0.25f, *material);
    ball->SetFlags(kPhysicsShapeTrigger | kPhysicsShapeQuery);
    ASSERT_TRUE(ball->SetSphereGeometry(2.0f));
    ASSERT_TRUE(ball->GetSphereGeometry(sphere));
    EXPECT_FLOAT_EQ(sphere, 2.0f);
    ball->GetWorldBounds(1.0f, lo, hi);
    EXPECT_NEAR(hi.z, 2.0f, 0.05f);

    PhysicsSimulationStatistics statistics;
    scene->CreateActor(kPhysicsActorStatic, Vector3::Zero);
    PhysicsActor* kinematic = scene->CreateActor(kPhysicsActorDynamic, Vector3::Zero);
    kinematic->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, true);
    scene->GetSimulationStatistics(statistics);
    // The capsule's body and the kinematic one. The static and the kinematic actor have no shapes,
    // and no step has run, so actors are counted as soon as they exist.
    EXPECT_EQ(statistics.dynamicBodyCount, 2u) << "kinematic actors count as dynamic";
    EXPECT_EQ(statistics.staticBodyCount, 1u);
    scene->Release();
}

TEST_F(PhysicsLayerTest, TouchesAreReportedFoundPersistingAndLostWithPointsAndTriggerStatuses)
{
    PhysicsScene* scene = MakeScene(&ReportEverything);
    // Outlives its use by the scene, which is released at the end of this test.
    RecordingEvents events;
    scene->SetSimulationEventCallback(&events);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0);
    PhysicsFilterData staticRecord;
    // Marks the floor and the zone, so the filter would notice if this static pair were ever
    // offered to it.
    staticRecord.word2 = 1;
    PhysicsActor* floor = scene->CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
    PhysicsShape* floorShape = floor->CreateBoxShape(Vector3(10, 0.5f, 10), *material);
    floorShape->SetSimulationFilterData(staticRecord);
    PhysicsActor* zone = scene->CreateActor(kPhysicsActorStatic, Vector3(5, 2, 0));
    PhysicsShape* zoneShape = zone->CreateBoxShape(Vector3(1, 1, 1), *material);
    zoneShape->SetFlags(kPhysicsShapeTrigger | kPhysicsShapeQuery);
    zoneShape->SetSimulationFilterData(staticRecord);
    PhysicsActor* ball = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 0.6f, 0));
    PhysicsShape* ballShape = ball->CreateSphereShape(0.5f, *material);
    PhysicsActor* muted = scene->CreateActor(kPhysicsActorDynamic, Vector3(3, 0.6f, 0));
    PhysicsFilterData mutedRecord;
    mutedRecord.word0 = 7;
    muted->CreateSphereShape(0.5f, *material)->SetSimulationFilterData(mutedRecord);
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            scene->Simulate(1.0f / 60.0f, nullptr);
            scene->FetchResults(true);
        }
    };
    step(30);
    EXPECT_EQ(events.Count(kPhysicsPairTouchFound), 1);
    // The ball needs about 8 of the 30 steps to fall the 0.1 m to the floor, which leaves about 22
    // that can report a lasting touch.
    EXPECT_GT(events.Count(kPhysicsPairTouchPersists), 20);
    EXPECT_EQ(events.Count(kPhysicsPairTouchLost), 0);
    EXPECT_LT(muted->GetPosition().y, -0.5f) << "a suppressed pair neither touches nor reports";
    EXPECT_FALSE(s_SawStaticPair.load()) << "two static shapes never reach the filter";
    const RecordingEvents::Contact& found = events.contacts[0];
    ASSERT_FALSE(found.points.empty());
    // Either shape may come first. The normal points from shape 0 to shape 1, so it is -1 in y
    // when the ball is first and +1 when the floor is.
    const bool ballFirst = found.shapes[0] == ballShape;
    EXPECT_TRUE(ballFirst || found.shapes[1] == ballShape);
    // From shape 0 towards shape 1.
    EXPECT_NEAR(found.points[0].normal.y, ballFirst ? -1.0f : 1.0f, 1e-3f);
    EXPECT_LT(found.points[0].separation, 0.02f);
    EXPECT_NEAR(found.points[0].position.y, 0.0f, 0.05f);
    EXPECT_TRUE(found.flags & kPhysicsContactHasImpulses);

    // Lifted into the trigger: the touch is lost, the trigger touch found, then lost again.
    ball->SetGlobalPose({Quaternion::Identity(), Vector3(5, 2, 0)}, true);
    // Starts the ball at rest inside the zone, so that it is still there at the end of the single
    // step below.
    ball->SetLinearVelocity(Vector3::Zero, true);
    step(1);
    EXPECT_EQ(events.Count(kPhysicsPairTouchLost), 1);
    ASSERT_EQ(events.triggers.size(), 1u);
    EXPECT_EQ(events.triggers[0].status, kPhysicsTriggerTouchFound);
    EXPECT_EQ(events.triggers[0].triggerShape, zoneShape);
    EXPECT_EQ(events.triggers[0].otherShape, ballShape);
    EXPECT_EQ(events.triggers[0].otherActor, ball);
    step(60);
    ASSERT_EQ(events.triggers.size(), 2u);
    EXPECT_EQ(events.triggers[1].status, kPhysicsTriggerTouchLost);
    // No flag, as both shapes still exist: the ball simply left the zone.
    EXPECT_EQ(events.triggers[1].flags, 0u);

    // A shape released while touching: its loss comes with the next fetch, marked removed.
    ball->SetGlobalPose({Quaternion::Identity(), Vector3(5, 2, 0)}, true);
    step(1);
    ASSERT_EQ(events.triggers.size(), 3u);
    ball->Release();
    step(1);
    ASSERT_EQ(events.triggers.size(), 4u);
    // Only status and flags are read here, because the ball's shape has been released and its
    // pointer must not be followed.
    EXPECT_EQ(events.triggers[3].status, kPhysicsTriggerTouchLost);
    EXPECT_EQ(events.triggers[3].flags, kPhysicsContactShape1Removed);
    scene->Release();
}

namespace
{

// Needs no fixture, since the combining function works on plain numbers. Each row gives both
// values, both codes and the result, for example 0.5 * 0.6 = 0.3 for multiply.
TEST(PhysicsMaterialCombineTest, TheLargerCodeOfTheTwoMaterialsDecides)
{
    struct Case
    {
        float a;
        int32_t codeA;
        float b;
        int32_t codeB;
        float expected;
    };
    const Case cases[] = {
        {0.2f, kPhysicsCombineAverage, 0.6f, kPhysicsCombineAverage, 0.4f},
        {0.2f, kPhysicsCombineMinimum, 0.6f, kPhysicsCombineMinimum, 0.2f},
        {0.5f, kPhysicsCombineMultiply, 0.6f, kPhysicsCombineMultiply, 0.3f},
        {0.2f, kPhysicsCombineMaximum, 0.6f, kPhysicsCombineMaximum, 0.6f},
        // Mixed: average against minimum is minimum, minimum against multiply
        // is multiply, anything against maximum is maximum, either way round.
        {0.2f, kPhysicsCombineAverage, 0.6f, kPhysicsCombineMinimum, 0.2f},
        {0.5f, kPhysicsCombineMultiply, 0.6f, kPhysicsCombineMinimum, 0.3f},
        {0.2f, kPhysicsCombineAverage, 0.6f, kPhysicsCombineMaximum, 0.6f},
        {0.9f, kPhysicsCombineMaximum, 0.1f, kPhysicsCombineMultiply, 0.9f},
        // An unknown code reads as average.
        {0.2f, 7, 0.6f, 7, 0.4f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CombinePhysicsMaterialValues(c.a, c.codeA, c.b, c.codeB), c.expected)
            << c.codeA << " " << c.codeB;
}

// The highest point of a ball dropped from 2 m after its first bounce.
float ReboundHeight(PhysicsScene& scene, PhysicsMaterial& floorMaterial, PhysicsMaterial& ballMaterial)
{
    // The floor's top is at y = 0 and the ball's centre at 2.5, so its lowest point starts 2 m up.
    // The three seconds that follow leave ample time, as the fall takes about 0.63 s.
    PhysicsActor* floor = scene.CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
    floor->CreateBoxShape(Vector3(10, 0.5f, 10), floorMaterial);
    PhysicsActor* ball = scene.CreateActor(kPhysicsActorDynamic, Vector3(0, 2.5f, 0));
    ball->CreateSphereShape(0.5f, ballMaterial);
    float highest = -1.0f;
    bool bounced = false;
    for (int i = 0; i < 180; ++i)
    {
        scene.Simulate(1.0f / 60.0f, nullptr);
        scene.FetchResults(true);
        const float y = ball->GetPosition().y;
        // Upward speed marks the first bounce. Heights before it are ignored, or the starting
        // height of 2.5 would win; a ball that never rises gives -1.
        if (ball->GetLinearVelocity().y > 0.0f)
            bounced = true;
        if (bounced && y > highest)
            highest = y;
    }
    // Both actors go, so that the next call on the same scene starts with clear space.
    ball->Release();
    floor->Release();
    return highest;
}

TEST_F(PhysicsLayerTest, EachContactPointCombinesTheBounceOfItsTwoShapesWhenItIsMade)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    PhysicsMaterial* dead = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsMaterial* lively = sdk->CreateMaterial(0.5f, 0.5f, 0.9f);
    // Average of 0 and 0.9: a real but lower bounce.
    const float averaged = ReboundHeight(*scene, *dead, *lively);
    // Changing one side is enough: the other keeps averaging, and the larger code decides. The
    // next ball makes new contacts, which take the new rule.
    lively->SetRestitutionCombineMode(kPhysicsCombineMaximum);
    const float maximum = ReboundHeight(*scene, *dead, *lively);
    lively->SetRestitutionCombineMode(kPhysicsCombineMultiply);
    const float multiplied = ReboundHeight(*scene, *dead, *lively);
    EXPECT_GT(maximum, 1.4f) << "0.9 of the speed comes back";
    // Height goes with the square of the speed kept: 0.45 gives 0.5 + 2 * 0.2, about 0.9, and 0.9
    // gives about 2.1. Multiplying by 0 leaves the ball near its resting height of 0.5.
    EXPECT_GT(averaged, 0.6f);
    EXPECT_LT(averaged, maximum - 0.3f);
    EXPECT_LT(multiplied, 0.55f) << "no bounce at all";
    scene->Release();
}

// How far a box pushed at 4 m/s along the floor slides in two seconds.
float SlideDistance(PhysicsScene& scene, PhysicsMaterial& floorMaterial, PhysicsMaterial& boxMaterial)
{
    PhysicsActor* floor = scene.CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
    floor->CreateBoxShape(Vector3(50, 0.5f, 50), floorMaterial);
    PhysicsActor* box = scene.CreateActor(kPhysicsActorDynamic, Vector3(0, 0.5f, 0));
    box->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), boxMaterial);
    // Lets the box settle on the floor before the push, so that the slide starts from a standing
    // contact.
    for (int i = 0; i < 10; ++i)
    {
        scene.Simulate(1.0f / 60.0f, nullptr);
        scene.FetchResults(true);
    }
    box->SetLinearVelocity(Vector3(4, 0, 0));
    for (int i = 0; i < 120; ++i)
    {
        scene.Simulate(1.0f / 60.0f, nullptr);
        scene.FetchResults(true);
    }
    // The box starts at x = 0, so its position is the distance.
    const float distance = box->GetPosition().x;
    box->Release();
    floor->Release();
    return distance;
}

TEST_F(PhysicsLayerTest, ASlidingPointUsesTheDynamicFrictionAndAPointAtRestTheStatic)
{
    PhysicsScene* scene = MakeScene(&CollideAll);
    // Grippy at rest, slippery while sliding: the push carries the box far.
    PhysicsMaterial* slippery = sdk->CreateMaterial(1.0f, 0.0f, 0.0f);
    // Without friction 4 m/s for two seconds gives 8 m. A static value of 1 would stop the box
    // within a metre if it were used while sliding.
    EXPECT_GT(SlideDistance(*scene, *slippery, *slippery), 7.0f);
    // The other way round: the box stops within a metre or so.
    PhysicsMaterial* rough = sdk->CreateMaterial(0.0f, 1.0f, 0.0f);
    // The stopping distance is v * v / (2 * friction * g): 16 / 20 = 0.8 m for a friction of 1,
    // and 1.6 m for the averaged 0.5.
    EXPECT_LT(SlideDistance(*scene, *rough, *rough), 1.5f);
    // Averaged, 0 and 1 give 0.5: the box stops after about 1.6 m.
    const float averaged = SlideDistance(*scene, *slippery, *rough);
    EXPECT_GT(averaged, 1.2f);
    EXPECT_LT(averaged, 2.2f);
    // A minimum rule on one side takes the slippery value of the other.
    rough->SetFrictionCombineMode(kPhysicsCombineMinimum);
    EXPECT_GT(SlideDistance(*scene, *slippery, *rough), 7.0f);

    // On a 20 degree slope the grippy-at-rest box stays where it was put.
    PhysicsActor* slope = scene->CreateActor(kPhysicsActorStatic, Vector3(0, -0.5f, 0));
    slope->CreateBoxShape(Vector3(20, 0.5f, 20), *slippery);
    // A quaternion takes half the angle, so 10 degrees here make the slope of 20.
    const float half = 10.0f * 3.14159265f / 180.0f;
    slope->SetGlobalPose({Quaternion(0, 0, std::sin(half), std::cos(half)), Vector3(0, -0.5f, 0)});
    PhysicsActor* box = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 0, 0));
    box->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *slippery);
    // Placed half a box height from the origin along the slope's normal, at about (-0.17, 0.47),
    // then lowered by 0.02 so that it touches from the first step instead of landing with some
    // speed.
    box->SetGlobalPose({Quaternion(0, 0, std::sin(half), std::cos(half)),
                        Vector3(-0.5f * std::sin(2 * half), 0.5f * std::cos(2 * half) - 0.02f, 0)});
    const Vector3 start = box->GetPosition();
    for (int i = 0; i < 120; ++i)
    {
        scene->Simulate(1.0f / 60.0f, nullptr);
        scene->FetchResults(true);
    }
    // The slope needs a friction of tan(20 degrees), about 0.36, and the static value is 1. With
    // the dynamic value of 0 the box would slide nearly 7 m in these two seconds.
    EXPECT_NEAR(box->GetPosition().x, start.x, 0.1f);
    scene->Release();
}

} // namespace
