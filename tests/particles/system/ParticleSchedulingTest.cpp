// The frame of the particle systems: the scheduler's list, hooks 62 and 72
// with the update jobs on the job workers, the completion, the wake, play
// control, simulation ahead, the queries and the bounds.

#include "ParticleSystemTestSupport.h"

#include "../../app/TimeTestSupport.h"
#include "../../support/LogCapture.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "physics/PhysicsBody.h"
#include "physics2d/Body2D.h"

#include <optional>
#include <string>
#include <thread>

namespace
{

// Drives the particle frame by hand: the clock stands still until Tick moves it, and a test calls
// the begin and end hooks itself. No job workers are started here, so a system's update has
// finished when the begin hook returns and a test can read the particles without joining anything.
class ParticleFrameTest : public ParticleSystemTest
{
protected:
    // The two body classes the outside velocity looks for.
    void RegisterMoreClasses() override
    {
        // Each class is registered only while its id is still unknown, so running several tests in
        // one process does not register it twice.
        if (!FindTypeById(kPhysicsBodyClassId))
            RegisterClass<PhysicsBody>({kPhysicsBodyClassId, "PhysicsBody", "", false, false});
        if (!FindTypeById(kBody2DClassId))
            RegisterClass<Body2D>({kBody2DClassId, "Body2D", "", false, false});
    }
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        clock.Start();
    }
    void TearDown() override
    {
        // The module pointers go first, because a physics double is a local of the test body and
        // no longer exists here. The jobs are joined next, before the base class and the clock
        // they may depend on are stopped.
        SetPhysicsModule(nullptr);
        SetPhysics2DModule(nullptr);
        WaitForParticleJobs(true);
        ParticleSystemTest::Stop();
        clock.Stop();
    }
    // Moves the clock by the given seconds and returns the delta the time manager reports. With
    // the default step ten ticks make 0.2 s and fifty make one second, which is what the expected
    // counts in the tests are worked out from.
    float Tick(double seconds = 0.02)
    {
        clock.Tick(seconds);
        return clock.time->GetDeltaTime();
    }
    // One frame of the player's two particle hooks.
    void Frame()
    {
        // The clock has to move before the begin hook: a frame without time updates nothing.
        Tick();
        ParticleFrameBegin();
        ParticleFrameEnd();
    }
    // The entity is activated while it has no system yet. Play has no effect on a system whose
    // entity is inactive, so the tests that call Play themselves start from here.
    Entity* MakeActiveEntity()
    {
        Entity* entity = MakeEntity();
        entity->SetActive(true);
        return entity;
    }
    // The seed is fixed and automatic seeding switched off before Play, because Play draws a new
    // seed when automatic seeding is on. The runs of a test are therefore repeatable.
    ParticleSystem* MakePlaying()
    {
        ParticleSystem* system = MakeSystem(MakeActiveEntity());
        system->playback->randomSeed = 1;
        system->playback->autoRandomSeed = false;
        system->Play(false);
        return system;
    }
    ParticleSystemScheduler& Scheduler() { return *GetParticleSystemScheduler(); }

    ParticleFrameClock clock;
    // A second name for the clock's own time manager. It is declared after clock because members
    // are constructed in the order of their declaration and this one binds to a part of that one.
    std::optional<TimeManager>& time = clock.time;
};

// Starts the job workers for one test and stops them after it.
class ParticleJobsTest : public ParticleFrameTest
{
protected:
    void SetUp() override
    {
        // The workers start before the rest of the fixture and stop after it. The base TearDown
        // joins the particle jobs, and that needs workers that are still running.
        StartDefaultJobQueue();
        ParticleFrameTest::SetUp();
    }
    void TearDown() override
    {
        ParticleFrameTest::TearDown();
        ShutdownDefaultJobQueue();
    }
};

} // namespace

TEST_F(ParticleFrameTest, RegistrationReservesTheExpectedParticlesAndUnregisteringSwapsTheLast)
{
    ParticleSystem* a = MakeSystem(MakeActiveEntity());
    // 10 per second over 5 seconds: 50, under a maximum of 40, rounded up to 32s.
    a->spawnValues->maxParticles = 40;
    Scheduler().Register(*a);
    // Registering a listed system again has no effect: the list keeps one entry and the index
    // stays 0.
    Scheduler().Register(*a);
    ASSERT_EQ(Scheduler().systems.size(), 1u);
    EXPECT_EQ(a->listIndex, 0);
    EXPECT_EQ(a->particles->GetCapacity(), 64u);

    ParticleSystem* b = MakeSystem(MakeActiveEntity());
    ParticleSystem* c = MakeSystem(MakeActiveEntity());
    Scheduler().Register(*b);
    Scheduler().Register(*c);
    // Removal fills the hole with the last entry instead of shifting the rest: a, b, c becomes c,
    // b. The moved system's listIndex has to be rewritten to 0 with it, or its own later removal
    // would take out the wrong entry.
    Scheduler().Unregister(*a);
    ASSERT_EQ(Scheduler().systems.size(), 2u);
    EXPECT_EQ(Scheduler().systems[0], c);
    EXPECT_EQ(c->listIndex, 0);
    EXPECT_EQ(a->listIndex, -1);
    // A system with index -1 is not on the list, so a second removal must leave the other two
    // alone.
    Scheduler().Unregister(*a);
    EXPECT_EQ(Scheduler().systems.size(), 2u);
}

TEST_F(ParticleFrameTest, TheParticleNeedFollowsTheRateAndTheOverlappingBursts)
{
    struct Case
    {
        float rate;
        int32_t bursts;
        float times[4];
        int32_t maxima[4];
        uint32_t need;
    };
    // The need is the rate times the 2 s lifetime plus the largest sum of bursts alive together.
    // Row one is 10 x 2 = 20. In row two 10 + 20 = 30 beats the lone 15, in row three the lone 35
    // beats 30. In row four the bursts are 3 s apart and do not overlap, so 2.5 x 2 = 5 is joined
    // by the larger one, 20.
    const Case cases[] = {
        {10.0f, 0, {}, {}, 20},
        // Bursts at 0 and 1 live together (lifetime 2); the one at 5 alone.
        {0.0f, 3, {0.0f, 1.0f, 5.0f}, {10, 20, 15}, 30},
        {0.0f, 3, {0.0f, 1.0f, 5.0f}, {10, 20, 35}, 35},
        {2.5f, 2, {0.0f, 3.0f}, {10, 20}, 5 + 20},
    };
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    system->spawnValues->startLifetime.SetScalar(2.0f);
    for (const Case& c : cases)
    {
        system->spawnRate.rateOverTime.SetScalar(c.rate);
        system->spawnRate.burstCount = c.bursts;
        for (int i = 0; i < c.bursts; ++i)
        {
            system->spawnRate.burstTime[i] = c.times[i];
            // Minimum and maximum are the same, so the size of a burst leaves nothing to chance.
            system->spawnRate.burstMinCount[i] = system->spawnRate.burstMaxCount[i] = c.maxima[i];
        }
        EXPECT_EQ(system->EstimateParticleNeed(), c.need) << "rate " << c.rate << ", " << c.bursts << " bursts";
    }
}

TEST_F(ParticleFrameTest, TheChildEventEstimateIsBoundedAndChangesNothing)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    system->particles->Resize(600);
    // A copy, not a reference: the comparison at the end needs the counters as they were. An
    // estimate that advanced the real random state or the emission fraction would change which
    // particles the next update emits.
    const EmissionCounters before = system->state->emission;
    // 1024 is the ceiling of the estimate, reached here with 600 particles and two children. The
    // last argument is the number of children, and with none of them there is nothing to reserve.
    EXPECT_EQ(system->EstimateChildEvents(0.02f, false, 2), 1024u);
    EXPECT_EQ(system->EstimateChildEvents(0.02f, false, 0), 0u);
    system->particles->Resize(0);
    system->spawnRate.rateOverTime.SetScalar(0.0f);
    // No particles and no emission: the five spare events per child.
    EXPECT_EQ(system->EstimateChildEvents(0.02f, false, 2), 10u);
    EXPECT_EQ(system->state->emission.random.x, before.random.x);
    EXPECT_EQ(system->state->emission.emitFraction, before.emitFraction);
}

TEST_F(ParticleFrameTest, TheHooksUpdateListedSystemsAndDropTheEndedOnes)
{
    // Without workers the jobs run inside hook 62.
    ParticleSystem* system = MakePlaying();
    ParticleSystem* inactive = MakePlaying();
    ASSERT_EQ(Scheduler().systems.size(), 2u);
    // Deactivating the entity takes its system off the list at once or by the end of a frame;
    // either way the ten frames below must update the other system alone.
    inactive->GetEntity()->SetActive(false);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_GT(system->particles->GetCount(), 0u) << "the loaded system emits every frame";
    EXPECT_EQ(inactive->listIndex, -1);
    EXPECT_EQ(Scheduler().systems.size(), 1u);
    // Ten frames of 0.02 s make 0.2 s; the lower limit leaves room for how the first step is
    // counted.
    EXPECT_GT(system->state->playbackTime, 0.15f);

    // Stopped and emptied: it leaves the list at the end of the frame.
    system->Stop(false);
    // Stop clears the particles but does not touch the list. Removal is left to the end of the
    // frame, so the index is still valid here and becomes -1 after the next Frame.
    EXPECT_EQ(system->listIndex, 0);
    Frame();
    EXPECT_EQ(system->listIndex, -1);
    EXPECT_EQ(system->state->playState, 0);

    // A paused world, or a frame of no time, runs nothing.
    system->Play(false);
    // This local hides the fixture's clock. It holds the playback time before the paused frame,
    // and the exact comparison after it shows that no step ran at all.
    const float clock = system->state->playbackTime;
    SetWorldRunning(false);
    Frame();
    EXPECT_EQ(system->state->playbackTime, clock);
    // The world's running flag is not part of this system, so it is put back before the test ends.
    SetWorldRunning(true);
}

TEST_F(ParticleFrameTest, ALoadedSystemPlaysOnItsWakeAndUpdatesThroughTheInstalledHooks)
{
    ParticleSystem* source = Make<ParticleSystem>();
    source->spawnRate.rateOverTime.SetScalar(50.0f);
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    DestroySceneObject(source);
    Entity* entity = MakeEntity();
    ParticleSystem* loaded = Make<ParticleSystem>();
    ReadWith(bytes, [&](BinaryReader& r) { loaded->TransferRead(r); });
    // The data is read before the component joins the entity, and the entity is activated last.
    // The wake decides whether to play from the loaded values, so it must not run before they are
    // in place.
    entity->AddComponent(loaded);
    entity->SetActive(true);
    ASSERT_EQ(loaded->state->playState, 1);
    ASSERT_NE(GetFrameHook(62), nullptr);
    ASSERT_NE(GetFrameHook(72), nullptr);
    for (int i = 0; i < 10; ++i)
    {
        Tick();
        // The hooks are called through the hook table rather than by name as in Frame, so the test
        // also covers their installation.
        GetFrameHook(62)();
        GetFrameHook(72)();
    }
    EXPECT_NEAR(double(loaded->particles->GetCount()), 10.0, 1.0) << "50 a second over 0.2 s";
    EXPECT_NEAR(loaded->state->playbackTime, 0.2f, 1e-3f);
    EXPECT_GT(loaded->state->boundsMax.z, loaded->state->boundsMin.z);
}

TEST_F(ParticleFrameTest, TheCompletionSendsTheBoundsAndRegistersTheLightGathererOnce)
{
    ParticleSystem* a = MakePlaying();
    ParticleSystem* b = MakePlaying();
    ParticleBatchRenderer* renderer = a->GetEntity()->GetComponent<ParticleBatchRenderer>();
    if (!renderer)
    {
        renderer = Make<ParticleBatchRenderer>();
        a->GetEntity()->AddComponent(renderer);
    }
    // Two systems with lights over two frames give four chances to register the gatherer. The list
    // must still grow by exactly one, or the lights would be gathered more than once a frame.
    a->light->enabled = true;
    b->light->enabled = true;
    a->state->scalingModeChanged = true;
    CallbackList& lights = GetEventCallbackLists().lists[kParticleLightEventList];
    const uint32_t before = lights.GetCount();
    Frame();
    Frame();
    EXPECT_EQ(lights.GetCount(), before + 1);
    EXPECT_FALSE(a->state->scalingModeChanged);
    EXPECT_TRUE(renderer->worldBounds.IsValid());
    const AABB world = a->GetWorldBounds();
    EXPECT_EQ(renderer->worldBounds.GetMin(), world.GetMin());
    EXPECT_EQ(renderer->worldBounds.GetMax(), world.GetMax());
    // The callback list is global and outlives the test, so the gatherer is taken out again.
    lights.Unregister(&GatherParticleLights);
}

TEST_F(ParticleFrameTest, AMovedEmitterCarriesItsLastBoxToTheRenderer)
{
    ParticleSystem* system = MakePlaying();
    ParticleBatchRenderer* renderer = system->GetEntity()->GetComponent<ParticleBatchRenderer>();
    if (!renderer)
    {
        renderer = Make<ParticleBatchRenderer>();
        system->GetEntity()->AddComponent(renderer);
    }
    system->playback->simulationSpace = kParticleSpaceWorld;
    system->state->procedural = false;
    // PrepareFrame stores the emitter's matrix in the state and UpdateBounds works from it, so
    // they run in this order. The box saved below therefore belongs to an emitter at the origin.
    system->PrepareFrame(0.02f, 0);
    system->UpdateBounds();
    const AABB before = system->GetWorldBounds();
    system->GetEntity()->GetComponent<Transform>()->SetWorldPosition(Vector3(10.0f, 0.0f, 0.0f));
    // The notification shifts the renderer's box by the distance between the emitter's new
    // position and the one in the state, here 10 along x, and leaves the state as it is. Culling
    // thus sees the move before the next update has run.
    system->OnTransformChanged(0);
    EXPECT_NEAR(renderer->worldBounds.GetMin().x, before.GetMin().x + 10.0f, 1e-4f);
    EXPECT_NEAR(renderer->worldBounds.GetMax().y, before.GetMax().y, 1e-4f);
    EXPECT_EQ(system->state->emitterToWorld.GetPosition(), Vector3(0.0f, 0.0f, 0.0f)) << "the state waits for the next frame";
}

TEST_F(ParticleFrameTest, TheWakePlaysAutoPlaySystemsAndRegistersThem)
{
    Entity* entity = MakeEntity();
    ParticleSystem* system = MakeSystem(entity);
    Entity* quiet = MakeEntity();
    ParticleSystem* still = MakeSystem(quiet);
    still->playback->autoPlay = false;
    // The activation wakes them while the world runs.
    entity->SetActive(true);
    quiet->SetActive(true);
    EXPECT_EQ(system->state->playState, 1);
    EXPECT_GE(system->listIndex, 0);
    EXPECT_EQ(still->state->playState, 0);
    EXPECT_EQ(still->listIndex, -1);

    system->Stop(false);
    // Stop leaves a system on the list, so it is taken off by hand. Otherwise the check for -1
    // below could not tell whether the wake had registered it.
    Scheduler().Unregister(*system);
    system->WakeAfterLoad(16);
    EXPECT_EQ(system->listIndex, -1) << "mode 16 only wakes the component";
    EXPECT_EQ(system->state->playState, 0);
}

TEST_F(ParticleFrameTest, PlayRestartsAfterAStopAndOnlyResumesAfterAPause)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    // With automatic seeding on, the seed shows which kind of play took place: a fresh start draws
    // a new one, while a resume after a pause must keep the old one.
    system->playback->autoRandomSeed = true;
    system->spawnRate.rateOverTime.SetScalar(100.0f);
    const uint32_t seed = system->playback->randomSeed;
    system->Play(false);
    ParticleSystemState& s = *system->state;
    EXPECT_EQ(s.playState, 1);
    EXPECT_TRUE(s.restartPending) << "a play leaves the restart pending";
    EXPECT_NE(system->playback->randomSeed, seed);
    EXPECT_GE(system->listIndex, 0);
    for (int i = 0; i < 5; ++i)
        Frame();
    const uint32_t count = system->particles->GetCount();
    ASSERT_GT(count, 0u);

    system->Pause();
    EXPECT_EQ(s.playState, 2);
    EXPECT_FALSE(s.restartPending);
    EXPECT_EQ(system->listIndex, -1);
    const float clock = s.playbackTime;
    const uint32_t pausedSeed = system->playback->randomSeed;
    // Cleared by hand so that the check after Play proves that a resume sets it again. The
    // playback time, the seed and the particles have to stay as they were.
    s.needsFirstStep = false;
    system->Play(false);
    EXPECT_EQ(s.playbackTime, clock);
    EXPECT_EQ(system->playback->randomSeed, pausedSeed);
    EXPECT_TRUE(s.needsFirstStep);
    EXPECT_EQ(system->particles->GetCount(), count);

    // Stop keeping the particles: they stay and move on.
    system->Stop(true);
    // Stopping with the particles kept ends the emission alone. The play state stays 1 and the
    // system keeps its updates until the particles are gone; after about 0.12 s none has reached
    // its 5 s lifetime, so the count cannot fall in the next frame.
    EXPECT_TRUE(s.emissionStopped);
    EXPECT_EQ(s.playState, 1);
    Frame();
    EXPECT_EQ(system->particles->GetCount(), count);
    system->Stop(false);
    EXPECT_EQ(system->particles->GetCount(), 0u);
    EXPECT_EQ(s.playState, 0);

    // An inactive entity does not play.
    ParticleSystem* off = MakeSystem(MakeEntity());
    off->Play(false);
    EXPECT_EQ(off->state->playState, 0);
    EXPECT_EQ(off->listIndex, -1);

    // A parent-driven system only plays and registers.
    ParticleSystem* driven = MakeSystem(MakeActiveEntity());
    // The state is brought to a known start by hand, off the list, stopped and with no restart
    // pending, so each value checked below must come from Play itself.
    Scheduler().Unregister(*driven);
    driven->state->playState = 0;
    driven->state->drivenByParent = true;
    driven->state->restartPending = false;
    driven->Play(false);
    EXPECT_EQ(driven->state->playState, 1);
    EXPECT_TRUE(driven->state->restartPending);
    EXPECT_TRUE(driven->state->needsFirstStep);
    EXPECT_GE(driven->listIndex, 0);
}

TEST_F(ParticleFrameTest, ARestartStartsTheTurbulenceScrollAgainAndAResumeKeepsIt)
{
    ParticleSystem* system = MakePlaying();
    system->spawnRate.rateOverTime.SetScalar(100.0f);
    system->turbulence->enabled = true;
    system->turbulence->scrollSpeed.SetScalar(2.0f);
    for (int i = 0; i < 5; ++i)
        Frame();
    const float scrolled = system->turbulence->scrollOffset;
    ASSERT_GT(scrolled, 0.0f) << "the field scrolls while the system plays";

    // A pause and a play resume the run: no re-seeding, the scroll stays.
    system->Pause();
    system->Play(false);
    EXPECT_EQ(system->turbulence->scrollOffset, scrolled);

    // A play after a stop starts the run again from the seed.
    system->Stop(false);
    system->Play(false);
    EXPECT_EQ(system->turbulence->scrollOffset, 0.0f);

    // So does a simulation that restarts, before it simulates anything.
    system->turbulence->enabled = false;
    system->turbulence->scrollOffset = 3.0f;
    system->Simulate(0.1f, 2);
    EXPECT_EQ(system->turbulence->scrollOffset, 0.0f);
}

TEST_F(ParticleFrameTest, TheStateTableOfTheControlOperations)
{
    // One operation applied to a freshly played system, and the state it must leave behind. The
    // play state is 0 for stopped, 1 for playing and 2 for paused. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Row
    {
        const char* name;
        void (*operation)(ParticleSystem&);
        int32_t playState;
        bool restartPending;
        bool listed;
    };
    const Row rows[] = {
        {"Simulate", [](ParticleSystem& s) { s.Simulate(1.0f, 0); }, 2, false, false},
        {"Simulate with restart", [](ParticleSystem& s) { s.Simulate(1.0f, 2); }, 2, false, false},
        {"Pause", [](ParticleSystem& s) { s.Pause(); }, 2, false, false},
        {"StopAndClear", [](ParticleSystem& s) { s.StopAndClear(); }, 0, true, false},
        {"TakeOffList", [](ParticleSystem& s) { s.TakeOffList(); }, 1, true, false},
    };
    for (const Row& row : rows)
    {
        ParticleSystem* system = MakePlaying();
        row.operation(*system);
        EXPECT_EQ(system->state->playState, row.playState) << row.name;
        EXPECT_EQ(system->state->restartPending, row.restartPending) << row.name;
        EXPECT_EQ(system->listIndex >= 0, row.listed) << row.name;
    }
    ParticleSystem* system = MakePlaying();
    system->StopAndClear();
    EXPECT_TRUE(system->state->emissionStopped);
    EXPECT_EQ(system->particles->GetCount(), 0u);
}

TEST_F(ParticleFrameTest, SimulateAdvancesPausesAndConsumesTheStartDelay)
{
    ParticleSystem* system = MakePlaying();
    // The flags 0 continue the current run, while 2 starts it again from the beginning. Either way
    // the system ends up paused and off the list, so that the next frame does not move it on from
    // the simulated time.
    system->Simulate(2.5f, 0);
    EXPECT_NEAR(system->state->playbackTime, 2.5f, 1e-4f);
    EXPECT_EQ(system->state->playState, 2);
    EXPECT_EQ(system->listIndex, -1);
    EXPECT_GT(system->particles->GetCount(), 0u);

    ParticleSystem* delayed = MakeSystem(MakeActiveEntity());
    delayed->playback->looping = false;
    delayed->playback->startDelay.SetScalar(0.5f);
    delayed->Simulate(0.4f, 2);
    // The delay is used up before the playback clock starts: 0.5 - 0.4 = 0.1 s are left, and with
    // no playback time there is no emission either.
    EXPECT_NEAR(delayed->state->startDelayLeft, 0.1f, 1e-5f);
    EXPECT_EQ(delayed->state->playbackTime, 0.0f);
    EXPECT_EQ(delayed->particles->GetCount(), 0u);

    // Beyond its duration and lifetime a run without looping is over.
    ParticleSystem* ended = MakeSystem(MakeActiveEntity());
    ended->playback->looping = false;
    // Six seconds past the duration exceed the 5 s lifetime of even the last particle born. The
    // run then ends stopped, with a restart pending, and not paused as after the other
    // simulations.
    ended->Simulate(ended->playback->duration + 6.0f, 2);
    EXPECT_EQ(ended->state->playState, 0);
    EXPECT_TRUE(ended->state->restartPending);
    EXPECT_TRUE(ended->state->emissionStopped);
    EXPECT_EQ(ended->particles->GetCount(), 0u);
}

TEST_F(ParticleFrameTest, APrewarmedLoopStartsAsIfOneLifetimeHadPassed)
{
    ParticleSystem* system = MakeSystem(MakeEntity());
    // Prewarming is set while the entity is still inactive, because the activation below plays the
    // system at once and the warm-up happens in that play.
    system->playback->prewarm = true;
    system->spawnRate.rateOverTime.SetScalar(20.0f);
    system->spawnValues->startLifetime.SetScalar(2.0f);
    system->GetEntity()->SetActive(true);
    ParticleSystemState& s = *system->state;
    EXPECT_EQ(s.playState, 1);
    EXPECT_GE(system->listIndex, 0);
    // 20 per second over one 2-second lifetime.
    EXPECT_NEAR(double(system->particles->GetCount()), 40.0, 2.0);
    float oldest = 0.0f;
    for (uint32_t i = 0; i < system->particles->GetCount(); ++i)
        oldest = std::max(oldest, system->particles->age[i]);
    // Age is a share of the lifetime in percent, not seconds: with a lifetime of 2 s a value above
    // 90 means that the oldest particle is close to its end, as in a loop that has been running
    // all along.
    EXPECT_GT(oldest, 90.0f);
}

TEST_F(ParticleFrameTest, TheFastForwardStepsOnlyTheLastLifetime)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    float simulate = 0.0f;
    // 10 minutes of a looping system: one lifetime (5 s) plus the fixed step's remainder.
    ASSERT_TRUE(system->PrepareFastForward(simulate, 600.01f));
    EXPECT_NEAR(simulate, 5.01f, 1e-3f);
    EXPECT_NEAR(system->state->playbackTime, std::fmod(600.01f - 5.01f, 5.0f), 1e-2f);
    EXPECT_GE(system->state->emission.emitFraction, 0.0f);
    EXPECT_LT(system->state->emission.emitFraction, 1.0f);

    system->playback->looping = false;
    // Without looping the last particle is born by 5 s and dead by 10 s, so at 20 s there is
    // nothing to simulate and the call returns false.
    EXPECT_FALSE(system->PrepareFastForward(simulate, 20.0f)) << "everything would be dead";

    // At a time where the fixed step is lost the call says so and does nothing.
    system->playback->looping = true;
    LogCapture capture;
    // Floats near 1.0e9 are 64 apart, so adding a step of 0.02 would leave the time unchanged and
    // stepping would make no progress. The call refuses, and its message names the system as
    // context.
    EXPECT_FALSE(system->PrepareFastForward(simulate, 1.0e9f));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("cannot simulate"), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].context, system);
}

TEST_F(ParticleFrameTest, ADurationWrittenAtOrBelowZeroStillGivesFiniteCycles)
{
    for (float duration : {0.0f, -1.0f})
        for (bool looping : {true, false})
        {
            ParticleSystem* system = MakePlaying();
            system->playback->looping = looping;
            system->spawnRate.rateOverTime.SetScalar(100.0f);
            system->spawnRate.burstCount = 1;
            system->spawnRate.burstTime[0] = 0.0f;
            // Stored as written, as a script's write leaves it.
            system->playback->duration = duration;
            for (int i = 0; i < 5; ++i)
                Frame();
            const float clock = system->state->playbackTime;
            EXPECT_TRUE(std::isfinite(clock)) << duration << looping;
            EXPECT_GE(clock, 0.0f);
            EXPECT_LE(clock, kMinParticleDuration);
            EXPECT_EQ(system->playback->duration, duration);
            // With a cycle this short the burst at time 0 can come round many times in one frame,
            // so the count must still be held by the system's maximum.
            EXPECT_LE(system->particles->GetCount(), uint32_t(system->spawnValues->maxParticles));
            float simulate = 0.0f;
            system->PrepareFastForward(simulate, 3.0f);
            EXPECT_TRUE(std::isfinite(system->state->playbackTime));
            EXPECT_LE(system->EstimateChildEvents(0.02f, false, 1), 1024u);
        }
}

TEST_F(ParticleFrameTest, AHiddenProceduralSystemCatchesUpWhenSeenAgain)
{
    ParticleSystem* hidden = MakePlaying();
    ParticleSystem* seen = MakePlaying();
    for (ParticleSystem* system : {hidden, seen})
    {
        // The rate changes after MakePlaying has already started the run. Stopping and playing
        // again gives both systems a run that had this rate from its beginning, so the hidden one
        // can be recomputed from its settings and compared with the other.
        system->spawnRate.rateOverTime.SetScalar(20.0f);
        system->Stop(false);
        system->Play(false);
    }
    ASSERT_TRUE(hidden->state->procedural);
    Frame();
    hidden->TakeOffList();
    EXPECT_TRUE(hidden->state->offList);
    EXPECT_EQ(hidden->listIndex, -1);
    const double hiddenAt = time->GetTimeAsDouble();
    // The small margin absorbs the rounding of the summed frame times. Without it a sum just under
    // 3.0 would add one frame to the 150 that are meant.
    while (time->GetTimeAsDouble() - hiddenAt < 3.0 - 1e-6)
        Frame();
    // Hidden systems are not updated, so this answer comes from the clock and not from the list.
    // The tolerance of 0.03 s below allows about one frame of difference from the system that was
    // updated all the time.
    EXPECT_TRUE(hidden->IsPlaying());
    hidden->ResumeFromOffList();
    EXPECT_FALSE(hidden->state->offList);
    EXPECT_EQ(hidden->state->playState, 1);
    EXPECT_GE(hidden->listIndex, 0);
    EXPECT_NEAR(hidden->state->playbackTime, seen->state->playbackTime, 0.03f);
    EXPECT_NEAR(double(hidden->particles->GetCount()), double(seen->particles->GetCount()), 2.0);

    // A run without looping that ended while hidden is stopped instead.
    ParticleSystem* ended = MakePlaying();
    ended->playback->looping = false;
    ended->playback->duration = 1.0f;
    ended->spawnValues->startLifetime.SetScalar(1.0f);
    ended->Stop(false);
    ended->Play(false);
    ended->TakeOffList();
    const double endedAt = time->GetTimeAsDouble();
    // The run is over after its duration of 1 s and a last lifetime of 1 s, so 2.5 s is past its
    // end. IsStopped already says so while the system is hidden; the state itself is brought to 0
    // by the return.
    while (time->GetTimeAsDouble() - endedAt < 2.5)
        Frame();
    EXPECT_TRUE(ended->IsStopped());
    ended->ResumeFromOffList();
    EXPECT_EQ(ended->state->playState, 0);
    EXPECT_EQ(ended->particles->GetCount(), 0u);
    EXPECT_EQ(ended->listIndex, -1);
}

// The renderer's visibility notifications reach its system: unseen, a
// procedural system leaves the update list; seen again, it catches up.
TEST_F(ParticleFrameTest, TheRendererTakesAnUnseenProceduralSystemOffTheListAndBack)
{
    ParticleSystem* system = MakePlaying();
    system->spawnRate.rateOverTime.SetScalar(20.0f);
    system->Stop(false);
    system->Play(false);
    ParticleBatchRenderer* renderer = system->GetEntity()->GetComponent<ParticleBatchRenderer>();
    if (!renderer)
    {
        renderer = Make<ParticleBatchRenderer>();
        system->GetEntity()->AddComponent(renderer);
    }
    // The renderer must be registered with the scene before the visibility calls below, which are
    // made by hand in place of the culling.
    renderer->UpdateSceneMembership();
    ASSERT_TRUE(renderer->IsRegistered());
    ASSERT_TRUE(system->state->procedural);
    Frame();
    ASSERT_GE(system->listIndex, 0);
    const float seenUntil = system->state->playbackTime;

    renderer->OnBecameInvisible();
    EXPECT_FALSE(renderer->IsVisible());
    EXPECT_TRUE(system->state->offList);
    EXPECT_EQ(system->listIndex, -1);
    const double hiddenAt = time->GetTimeAsDouble();
    while (time->GetTimeAsDouble() - hiddenAt < 1.0 - 1e-6)
        Frame();

    renderer->OnBecameVisible();
    EXPECT_TRUE(renderer->IsVisible());
    EXPECT_FALSE(system->state->offList);
    EXPECT_GE(system->listIndex, 0);
    EXPECT_NEAR(system->state->playbackTime, seenUntil + 1.0f, 0.05f) << "the hidden second is simulated on return";
    EXPECT_GT(system->particles->GetCount(), 0u);

    // A system changed from outside keeps its list place while unseen.
    system->state->proceduralInvalid = true;
    renderer->OnBecameInvisible();
    EXPECT_FALSE(system->state->offList);
    EXPECT_GE(system->listIndex, 0);
}

TEST_F(ParticleFrameTest, TheQueriesFollowTheStateTheListAndTheClock)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    ParticleSystemState& s = *system->state;
    struct Row
    {
        int32_t playState;
        bool offList;
        bool dead;
        bool playing, emitting, stopped, alive;
    };
    // The clock matters to the first four queries only while a system is off the list. Compare the
    // last two rows: both runs are over by the clock, but the listed one still counts as playing
    // until an update stops it, while the hidden one already counts as stopped.
    const Row rows[] = {
        {1, false, false, true, true, false, true},   {2, false, false, false, false, false, true},
        {0, false, false, false, false, true, false}, {1, true, false, true, true, false, true},
        {1, true, true, false, false, true, false},   {1, false, true, true, true, false, true},
    };
    for (const Row& row : rows)
    {
        s.playState = row.playState;
        s.offList = row.offList;
        s.emissionStopped = false;
        // A looping run has no end, so a dead one needs looping off as well as a start 100 s in
        // the past.
        system->playback->looping = !row.dead;
        // Started long enough ago for a run without looping to be over.
        s.startClock = row.dead ? time->GetTimeAsDouble() - 100.0 : time->GetTimeAsDouble();
        EXPECT_EQ(system->IsPlaying(), row.playing) << row.playState << row.offList << row.dead;
        EXPECT_EQ(system->IsEmitting(), row.emitting) << row.playState << row.offList << row.dead;
        EXPECT_EQ(system->IsStopped(), row.stopped) << row.playState << row.offList << row.dead;
        EXPECT_EQ(system->IsAlive(), row.alive) << row.playState << row.offList << row.dead;
        EXPECT_EQ(system->IsAliveAt(time->GetTimeAsDouble()), !row.dead);
    }
}

TEST_F(ParticleFrameTest, TheBoundsOfTheParticlesAndOfAnUntouchedProceduralSystem)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    system->GetEntity()->GetComponent<Transform>()->SetWorldPosition(Vector3(3.0f, 4.0f, 5.0f));
    system->PrepareFrame(0.02f, 0);
    ParticleSystemState& s = *system->state;
    s.procedural = false;
    system->spawnValues->startSizeX.SetScalar(2.0f);
    // Half the diagonal of a square with side 2, about 1.414: a billboard may be turned to any
    // angle, so its corner can reach this far from its centre. In world space the box lies around
    // 3, 4, 5; in local space it lies around zero.
    const float margin = 2.0f * 0.70710678f;
    // Empty, in world space: a point at the emitter grown by the margin.
    system->playback->simulationSpace = kParticleSpaceWorld;
    system->UpdateBounds();
    EXPECT_NEAR(s.boundsMin.x, 3.0f - margin, 1e-4f);
    EXPECT_NEAR(s.boundsMax.z, 5.0f + margin, 1e-4f);
    system->playback->simulationSpace = kParticleSpaceLocal;
    system->UpdateBounds();
    EXPECT_NEAR(s.boundsMin.y, -margin, 1e-4f);
    EXPECT_NEAR(s.boundsMax.y, margin, 1e-4f);

    // Five particles: the padding repeats the last; a fast stretched one
    // reaches back along its velocity, a still one adds its position only.
    system->spawnValues->startSizeX.SetScalar(0.0f);
    ParticleBatchRenderer* renderer = system->GetEntity()->GetComponent<ParticleBatchRenderer>();
    if (!renderer)
    {
        renderer = Make<ParticleBatchRenderer>();
        system->GetEntity()->AddComponent(renderer);
    }
    renderer->renderMode = int16_t(ParticleRenderMode::Stretched);
    renderer->lengthStretch = 2.0f;
    renderer->velocityStretch = 0.5f;
    ParticleArrays& a = *system->particles;
    a.Resize(5);
    for (uint32_t i = 0; i < 5; ++i)
    {
        a.positionX[i] = float(i);
        a.positionY[i] = a.positionZ[i] = 0.0f;
        a.velocityX[i] = a.velocityY[i] = a.velocityZ[i] = 0.0f;
        a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
        a.size[i] = 1.0f;
        a.age[i] = 10.0f;
    }
    a.velocityY[4] = 10.0f;
    system->UpdateBounds();
    // Five particles occupy two groups of four. Slots 5 to 7 are read through data() because they
    // lie past the count; they must repeat the last particle, or leftover values in them would
    // widen the box.
    for (uint32_t i = 5; i < 8; ++i)
        EXPECT_EQ(a.positionX.data()[i], 4.0f) << "slot " << i;
    EXPECT_NEAR(s.boundsMin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(s.boundsMax.x, 4.0f, 1e-5f);
    // The tail: 10 x (1 x 2 / 10 + 0.5) = 7 behind.
    EXPECT_NEAR(s.boundsMin.y, -7.0f, 1e-3f);
    EXPECT_NEAR(s.boundsMax.y, 0.0f, 1e-5f);
    // The length of the tail is divided by the speed, so a particle at rest needs a case of its
    // own. Here it leaves the box flat in y.
    a.velocityY[4] = 0.0f;
    system->UpdateBounds();
    EXPECT_NEAR(s.boundsMin.y, 0.0f, 1e-5f);

    // Untouched and procedural: what the start speed reaches in one lifetime.
    renderer->renderMode = int16_t(ParticleRenderMode::Billboard);
    s.procedural = true;
    s.proceduralInvalid = false;
    // Speed 2 over a lifetime of 3 s reaches 6 along z, the direction of emission. The five
    // particles set above are not looked at in this mode; they count again once the system is
    // marked as changed from outside.
    system->spawnValues->startSpeed.SetScalar(2.0f);
    system->spawnValues->startLifetime.SetScalar(3.0f);
    system->UpdateBounds();
    EXPECT_NEAR(s.boundsMin.z, 0.0f, 1e-5f);
    EXPECT_NEAR(s.boundsMax.z, 6.0f, 1e-5f);
    // Set from script: the particle box until the next restart.
    s.proceduralInvalid = true;
    system->UpdateBounds();
    EXPECT_NEAR(s.boundsMax.x, 4.0f, 1e-5f);
    EXPECT_NEAR(s.boundsMax.z, 0.0f, 1e-5f);
}

TEST_F(ParticleFrameTest, TheOutsideVelocityComesFromTheNearestBodyTheModulesAllow)
{
    struct Physics3D : PhysicsModuleInterface
    {
        Vector3& GetBodyVelocity(Vector3& out, PhysicsBody*) override { return out = Vector3(1.0f, 2.0f, 3.0f); }
        bool IsBodyKinematic(PhysicsBody*) override { return kinematic; }
        bool kinematic = false;
    } physics3D;
    struct Physics2D : Physics2DModuleInterface
    {
        Vector3& GetBodyVelocity(Vector3& out, Body2D*) override { return out = Vector3(4.0f, 5.0f, 6.0f); }
    } physics2D;

    Entity* parent = MakeActiveEntity();
    Entity* child = MakeActiveEntity();
    child->GetComponent<Transform>()->SetParent(parent->GetComponent<Transform>());
    parent->GetComponent<Transform>()->SetWorldPosition(Vector3(7.0f, 0.0f, 0.0f));
    // The system sits on the child and the first body on its parent, so the search has to climb
    // the hierarchy. The child has no offset of its own and moves with the parent to 7 and later
    // to 8.
    ParticleSystem* system = MakeSystem(child);
    ParticleSystemState& s = *system->state;
    // The doubles answer only the particle system: the real bodies' own
    // bookkeeping expects the real modules or none.
    auto update = [&]
    {
        SetPhysicsModule(&physics3D);
        SetPhysics2DModule(&physics2D);
        system->UpdateExternalVelocity();
        SetPhysicsModule(nullptr);
        SetPhysics2DModule(nullptr);
    };

    // Local space never looks.
    PhysicsBody* body = Make<PhysicsBody>();
    parent->AddComponent(body);
    update();
    EXPECT_FALSE(s.useExternalVelocity);

    system->playback->simulationSpace = kParticleSpaceWorld;
    update();
    EXPECT_TRUE(s.useExternalVelocity) << "the 3D body of an ancestor";
    EXPECT_EQ(s.externalVelocity, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(s.externalPositionA, Vector3(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.externalPositionB, Vector3(7.0f, 0.0f, 0.0f));
    // On a first step there is no earlier position, so A and B are both the current one. With the
    // flag cleared, the old B becomes A and the emitter's path in this frame runs from 7 to 8.
    s.needsFirstStep = false;
    parent->GetComponent<Transform>()->SetWorldPosition(Vector3(8.0f, 0.0f, 0.0f));
    update();
    EXPECT_EQ(s.externalPositionA, Vector3(7.0f, 0.0f, 0.0f)) << "the previous B";
    EXPECT_EQ(s.externalPositionB, Vector3(8.0f, 0.0f, 0.0f));

    // A 3D body the module refuses leaves no body, even beside a 2D one.
    Body2D* body2D = Make<Body2D>();
    child->AddComponent(body2D);
    physics3D.kinematic = true;
    update();
    EXPECT_FALSE(s.useExternalVelocity);

    // Without a 3D body the 2D one is used, flat.
    DestroyObjectWithChecks(body, true);
    update();
    EXPECT_TRUE(s.useExternalVelocity);
    // The 2D module returned 6 for z, but a flat body has no motion in depth, so it is replaced by
    // 0.
    EXPECT_EQ(s.externalVelocity, Vector3(4.0f, 5.0f, 0.0f));

    // The emitter-velocity module's first mode needs the birth velocities.
    system->emitterVelocityModule->enabled = true;
    system->emitterVelocityModule->mode = 0;
    system->playback->simulationSpace = kParticleSpaceLocal;
    update();
    EXPECT_TRUE(system->particles->hasBirthVelocity);
}

TEST_F(ParticleJobsTest, SixtyFourSystemsUpdateOnTheWorkersWhileScriptsCallIn)
{
    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < 64; ++i)
    {
        ParticleSystem* system = MakePlaying();
        // Different rates give the jobs different sizes, so they do not all end together on the
        // workers.
        system->spawnRate.rateOverTime.SetScalar(200.0f + float(i));
        // Every fourth queries the physics world: finished inside hook 62.
        system->collision->enabled = i % 4 == 0;
        systems.push_back(system);
    }
    for (int frame = 0; frame < 20; ++frame)
    {
        Tick();
        ParticleFrameBegin();
        // Read before anything joins the jobs, which is allowed just for the systems with
        // collision on. The others may still be written by a worker at this point.
        if (frame == 0)
        {
            for (ParticleSystem* system : systems)
                if (system->collision->enabled)
                {
                    EXPECT_GT(system->particles->GetCount(), 0u) << "its job ended inside the hook";
                }
        }
        // A script call on the main thread joins the jobs before it reads.
        WaitForParticleJobs(true);
        uint64_t total = 0;
        for (ParticleSystem* system : systems)
            total += system->particles->GetCount();
        EXPECT_GT(total, 0u);
        // Pausing takes a system off the list and playing puts it back, both between the two hooks
        // of one frame. The end hook therefore meets a list in another order than the one the jobs
        // were scheduled from.
        systems[frame % 64]->Pause();
        systems[frame % 64]->Play(false);
        ParticleFrameEnd();
    }
    for (ParticleSystem* system : systems)
    {
        EXPECT_GT(system->particles->GetCount(), 0u);
        EXPECT_GT(system->state->boundsMax.z, system->state->boundsMin.z);
    }

    // A frame without playing systems schedules no job.
    for (ParticleSystem* system : systems)
        system->StopAndClear();
    Tick();
    ParticleFrameBegin();
    EXPECT_TRUE(Scheduler().immediateGroup.IsEmpty());
    EXPECT_TRUE(Scheduler().deferredGroup.IsEmpty());
    ParticleFrameEnd();
}

TEST_F(ParticleJobsTest, ASystemDestroyedWhileItsJobRunsWaitsForTheJob)
{
    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < 8; ++i)
    {
        ParticleSystem* system = MakePlaying();
        // At 20000 a second each frame adds about 400 particles per system, which makes it likely
        // that a job is still running when its system is destroyed. The raised maximum keeps the
        // count from levelling off.
        system->spawnRate.rateOverTime.SetScalar(20000.0f);
        system->spawnValues->maxParticles = 100000;
        systems.push_back(system);
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        Tick();
        ParticleFrameBegin();
        // Destroyed by a script before anything joined the jobs.
        Entity* entity = systems.back()->GetEntity();
        systems.pop_back();
        // The entity is taken out of the fixture's own list before it is destroyed, so the fixture
        // does not destroy it a second time.
        m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), entity));
        DestroyEntityWithComponents(entity);
        ParticleFrameEnd();
    }
    // One of the eight systems is destroyed in each of three frames, and its removal must also
    // have cleared its place on the scheduler's list.
    EXPECT_EQ(Scheduler().systems.size(), 5u);
    for (ParticleSystem* system : systems)
        EXPECT_GT(system->particles->GetCount(), 0u);
}

TEST_F(ParticleFrameTest, TheScriptAccessorsWriteAsTheyAreAskedAndGuardTheirLists)
{
    ParticleSystem* system = MakeSystem(MakeActiveEntity());
    system->playback->autoRandomSeed = true;
    system->SetRandomSeed(77);
    // An explicit seed switches automatic seeding off, since the next Play would otherwise replace
    // it.
    EXPECT_FALSE(system->playback->autoRandomSeed);
    EXPECT_EQ(system->playback->randomSeed, 77u);
    system->SetDuration(-2.0f);
    EXPECT_EQ(system->playback->duration, -2.0f) << "stored as written";
    system->SetStartColor(1.0f, 0.5f, 0.0f, 0.25f);
    const PackedColor color = system->spawnValues->startColor.maxColor;
    EXPECT_EQ(color.r, FloatToByte(1.0f));
    EXPECT_EQ(color.g, FloatToByte(0.5f));
    EXPECT_EQ(color.b, 0);
    EXPECT_EQ(color.a, FloatToByte(0.25f));

    // Five particles, the first three listed as inside; particle 1 keeps its inside bit.
    ParticleArrays& a = *system->particles;
    a.Resize(5);
    a.SetInsideTriggerEnabled(true);
    for (uint32_t i = 0; i < 5; ++i)
        a.positionX[i] = -1.0f;
    BitReference{&a.insideTrigger, 1} = true;
    // The list holds particle indices. The count below is nevertheless 0, because the particles
    // inside are not set to call back.
    for (int32_t index : {0, 1, 2})
        a.triggerLists[0].PushBack(index);
    EXPECT_EQ(system->GetTriggerParticleCount(0), 0u) << "inside does not call back";
    std::vector<ScriptParticle> records(3);
    for (int k = 0; k < 3; ++k)
    {
        records[size_t(k)] = ScriptParticle{};
        records[size_t(k)].position[0] = float(10 + k);
        records[size_t(k)].startLifetime = 1.0f;
        records[size_t(k)].remainingLifetime = 1.0f;
    }
    LogCapture capture;
    // Start and count address positions in the trigger list, not particles. Records 0 and 1 go to
    // list positions 1 and 2, here particles 1 and 2; the third would need position 3 of a list of
    // three, so it is dropped with one log message.
    system->SetTriggerParticles(0, records.data(), 1, 3);
    EXPECT_EQ(a.positionX[0], -1.0f);
    EXPECT_EQ(a.positionX[1], 10.0f);
    EXPECT_EQ(a.positionX[2], 11.0f);
    EXPECT_EQ(a.positionX[3], -1.0f) << "position 3 is past the list";
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_TRUE((a.insideTrigger.m_Words[0] >> 1) & 1u) << "the written particle keeps its inside bit";
    // Writing script records switches on the optional arrays for the rotation axis and the custom
    // floats, which the records carry for each particle.
    EXPECT_TRUE(a.hasAxis);
    EXPECT_EQ(a.customFloatCount, 2);
    // A start before the list writes nothing.
    system->SetTriggerParticles(0, records.data(), -1, 2);
    EXPECT_EQ(a.positionX[0], -1.0f);
    EXPECT_EQ(LogCapture::Records().size(), 2u);

    // Custom data: the larger of count and particles, storage in 32s, new elements zero.
    const Vector4 values[3] = {Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 9, 9, 9)};
    system->SetCustomData(1, values, 3);
    // The larger of 3 values and 5 particles is 5. Elements 3 and 4 had no value to copy and are
    // filled with zeros, so a later read gives defined data.
    EXPECT_EQ(a.customData[1].size(), 5u);
    EXPECT_EQ(a.customData[1].capacity() % 32u, 0u);
    EXPECT_EQ(a.customData[1][2].x, 9.0f);
    EXPECT_EQ(a.customData[1][4].w, 0.0f);
    Vector4 out[5];
    system->GetCustomData(1, out, 5);
    EXPECT_EQ(out[1].y, 6.0f);
    system->SetCustomData(2, values, 3);
    system->SetCustomData(-1, values, 3);
    EXPECT_EQ(a.customData[0].size(), 0u) << "only 0 and 1 exist";
}

TEST_F(ParticleFrameTest, TheJobOrderPutsThePhysicsQueriesFirstAndShortGroupsLargestFirst)
{
    std::vector<ParticleSystem*> made;
    for (uint32_t count : {10u, 50u, 30u, 20u})
    {
        ParticleSystem* system = MakePlaying();
        // With emission off, age 0 and a lifetime of 100 s, a system neither gains nor loses
        // particles in the frame. The order can then depend only on the counts set here.
        system->spawnRate.enabled = false;
        system->spawnValues->startLifetime.SetScalar(100.0f);
        system->particles->Resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            system->particles->age[i] = 0.0f;
            system->particles->inverseLifetime[i] = 0.01f;
        }
        made.push_back(system);
    }
    // This system has 20 particles and would come third by size. Moving it to the front gives 20,
    // 50, 30, 10: systems that query the physics world come first, and the rest follow from
    // largest to smallest, so long jobs start early.
    made[3]->trigger->enabled = true;
    Tick();
    ParticleFrameBegin();
    // A reference, so the second half of the test reads the order of its own frame through the
    // same name.
    const DynamicArray<ParticleSystem*>& order = Scheduler().jobOrder;
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], made[3]) << "the trigger queries the physics world";
    EXPECT_EQ(order[1], made[1]);
    EXPECT_EQ(order[2], made[2]);
    EXPECT_EQ(order[3], made[0]);
    ParticleFrameEnd();

    // Past 64 systems the list order stays.
    for (int i = 0; i < 70; ++i)
        MakePlaying()->spawnRate.enabled = false;
    // The trigger is switched off so that no system has a reason to be moved forward. The four
    // earlier systems and the 70 new ones are above the limit of 64, and the jobs follow the list
    // as it stands.
    made[3]->trigger->enabled = false;
    Tick();
    ParticleFrameBegin();
    ASSERT_EQ(order.size(), Scheduler().systems.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], Scheduler().systems[i]) << i;
    ParticleFrameEnd();
}
