/*
 * Exercises one simulation step of a particle system piece by piece: time splitting, emission,
 * integration, events, budgets and the emitter transform. The fixture builds a playing system with
 * random seed 0, and the tests then either run a whole step through Update or call a single pass
 * directly on the particle store. Where the order of the module steps matters, the entries of the
 * global step table are swapped for recorders that append to s_Calls, and the fixture puts the
 * table back afterwards. Ages are percentages of the lifetime, so a step of 0.01 s on a 1 s life
 * adds 1 and a particle dies at 100.
 */
#include "ParticleSystemTestSupport.h"

#include "app/TimeManager.h"
#include "app/quality/QualityLevels.h"
#include "object/ManagerTable.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/system/ParticleModulePasses.h"
#include "particles/system/ParticleSystemAccessors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// What the recorders saw: the step kind, the range and lane 0 of the step.
struct StepCall
{
    ParticlePassStep step;
    uint32_t first, end;
    float length;
};
// Shared by the recorders of the step table, which are plain functions and have no object to write
// to. SetUp empties it before each test, and tests that check several runs clear it again in
// between.
std::vector<StepCall> s_Calls;

// The step kind is a template parameter because the table's signature does not pass it: each
// instantiation is a separate function that knows its own slot. A recorder changes no particle, so
// with the recorders in place a pass shows its order and ranges but not the effects of its steps.
template <ParticlePassStep Step>
void Record(ParticleSystem&, const PlaybackModule&, ParticleSystemState&, ParticleArrays&, uint32_t first,
            uint32_t end, __m128 stepPerLane)
{
    // Lane 0 stands for the whole vector, which is enough where the four lanes carry the same step
    // length.
    s_Calls.push_back({Step, first, end, _mm_cvtss_f32(stepPerLane)});
}

// The fold writes one recorder per index, so the sequence has to run from 0 to Count - 1 for the
// table to be replaced completely; a slot left out would still run its real step.
template <size_t... I> void RecordAll(std::index_sequence<I...>)
{
    ((GetParticlePassSteps()[I] = &Record<ParticlePassStep(I)>), ...);
}

std::vector<ParticlePassStep> StepsOf(const std::vector<StepCall>& calls)
{
    std::vector<ParticlePassStep> out;
    for (const StepCall& c : calls)
        out.push_back(c.step);
    return out;
}

// A particle at index i with the given age, lifetime and velocity.
void AddParticle(ParticleArrays& a, float age, float lifetime, Vector3 velocity = Vector3(0.0f, 0.0f, 0.0f))
{
    // The new particle takes the current count as its index, so calls fill the store from the
    // front without gaps.
    const uint32_t i = a.GetCount();
    // Rounds i + 4 up to a multiple of four, which leaves room for whole groups of four lanes: i =
    // 0 reserves 4, i = 1 reserves 8, i = 5 reserves 12. Reserving comes before Resize and the
    // writes below.
    a.Reserve((i + 4 + 3) & ~3u);
    a.Resize(i + 1);
    a.positionX[i] = a.positionY[i] = a.positionZ[i] = 0.0f;
    a.velocityX[i] = velocity.x;
    a.velocityY[i] = velocity.y;
    a.velocityZ[i] = velocity.z;
    // The values are written out one by one so that a test's expected numbers do not depend on
    // what a resized slot holds.
    a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
    a.age[i] = age;
    // Stored as a reciprocal, so the lifetime must not be zero. With lifetime 0.2 it is 5, and a
    // step of 0.02 s ages the particle by 0.02 * 5 * 100 = 10.
    a.inverseLifetime[i] = 1.0f / lifetime;
    a.rotationZ[i] = 0.0f;
    a.randomSeed[i] = i;
    a.size[i] = 1.0f;
}

// Gives each test a fresh system that is already playing. The derived SetUp and TearDown have to
// call the base versions, in opposite order: base first when setting up, base last when tearing
// down.
class ParticleUpdateTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        s_Calls.clear();
        system = MakeSystem(MakeEntity());
        // A fixed seed makes the random draws repeatable, which the start delay test relies on for
        // its exact value.
        system->playback->randomSeed = 0;
        // UpdateStep advances nothing in play states 0 and 2, so without this line most tests
        // would see an unchanged system.
        system->state->playState = 1;
    }
    void TearDown() override
    {
        // The step table outlives the fixture. Without the reset, recorders installed by one test
        // would replace the real steps in the tests that run after it.
        ResetParticlePassSteps();
        ParticleSystemTest::TearDown();
    }
    void RecordSteps() { RecordAll(std::make_index_sequence<size_t(ParticlePassStep::Count)>()); }
    // The last argument is the collision budget, 0 here; the one test that needs another value
    // calls UpdateStep itself.
    void Update(float delta, uint32_t flags = 0) { system->UpdateStep(*system->particles, delta, flags, 0); }

    ParticleSystem* system = nullptr;
};

} // namespace

TEST(ParticleSystemState, InitialValuesAndTheSeedHash)
{
    ParticleSystemState s;
    EXPECT_EQ(s.pendingTime, 0.0f);
    EXPECT_EQ(s.playState, 0);
    EXPECT_TRUE(s.restartPending);
    EXPECT_FALSE(s.emissionStopped);
    EXPECT_TRUE(s.procedural);
    EXPECT_TRUE(s.needsFirstStep);
    EXPECT_EQ(s.startClock, 0.0);
    EXPECT_EQ(s.emitterRotation.Get(1, 1), 1.0f);
    EXPECT_EQ(s.emitterRotation.Get(0, 1), 0.0f);
    EXPECT_EQ(s.shapeScale.x, 1.0f);
    EXPECT_EQ(s.particleScale.z, 1.0f);
    EXPECT_EQ(s.childSnapshots, nullptr);
    EXPECT_EQ(s.childSnapshotCount, 0u);
    EXPECT_EQ(s.emission.emitSpacing, 0.0f);
    EXPECT_EQ(s.emission.emitFraction, 0.0f);
    // Each word after the first is the previous one times 0x6C078965 plus 1, modulo 2^32. Starting
    // from seed 0 this gives 0, 1, 0x6C078966 and 0x714ACB3F.
    EXPECT_EQ(s.emission.random.x, 0u);
    EXPECT_EQ(s.emission.random.y, 1u);
    EXPECT_EQ(s.emission.random.z, 0x6C078966u);
    EXPECT_EQ(s.emission.random.w, 0x714ACB3Fu);
    // The start delay's random value of seed 0.
    EXPECT_EQ(RandomUnitFromSeed(0), float(0x4AC516) * kRandomFloatScale);
    // Recomputes the hash independently. The constant 1900727103 is 0x714ACB3F, the fourth word
    // above. For seed 0, t is 0 and b is 0x714ACB3F, so b ^ (b >> 19) is 0x714AC516, and its low
    // 23 bits are the 0x4AC516 expected before this loop.
    for (uint32_t seed : {1u, 77u, 0xDEADBEEFu})
    {
        const uint32_t b = seed * 1790253981u + 1900727103u;
        const uint32_t t = seed ^ (seed << 11);
        EXPECT_EQ(RandomUnitFromSeed(seed),
                  float((t ^ (t >> 8) ^ b ^ (b >> 19)) & 0x7FFFFF) * kRandomFloatScale);
    }
}

TEST_F(ParticleUpdateTest, TheFirstStepTakesThePositionAndTheStartDelayAndRoundsTheBudget)
{
    // The two curves are constant 0 and constant 1, so a random blend between them is the random
    // value itself, and the scalar 2 stretches it to a delay between 0 and 2 s.
    system->playback->startDelay.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    const Keyframe low[2] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 0.0f)};
    const Keyframe high[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 1.0f)};
    system->playback->startDelay.minCurve.SetKeys(low, 2);
    system->playback->startDelay.maxCurve.SetKeys(high, 2);
    system->playback->startDelay.SetScalar(2.0f);
    system->state->emitterToWorld.SetTranslate(Vector3(1.0f, 2.0f, 3.0f));
    // The one-time setup has to happen even in a system that is not playing.
    system->state->playState = 0;
    system->UpdateStep(*system->particles, 0.02f, 0, 5);
    // The budget of 5 goes up to the next multiple of four.
    EXPECT_EQ(system->state->collisionBudget, 8);
    EXPECT_FALSE(system->state->needsFirstStep);
    EXPECT_EQ(system->state->previousEmitterPosition.y, 2.0f);
    EXPECT_NEAR(system->state->startDelayLeft, 2.0f * float(0x4AC516) * kRandomFloatScale, 1e-5f);
}

TEST_F(ParticleUpdateTest, TheEmitterVelocityFollowsTheSpace)
{
    ParticleSystemState& s = *system->state;
    // The first step would take the emitter's current position as the previous one, as the test
    // above shows. The travel would then be zero, so the flag is cleared by hand in tests that set
    // previousEmitterPosition.
    s.needsFirstStep = false;
    struct Case
    {
        int32_t space;
        bool external;
        Vector3 expected;
    };
    // One unit of travel in 0.02 s is 50 units per second in world space, while local space gives
    // zero. In the external case y is the given 2 plus one unit over 0.02 s, and x is the external
    // 1 alone although the emitter itself moved one unit in x.
    for (const Case& c : {Case{kParticleSpaceLocal, false, Vector3(0, 0, 0)},
                          Case{kParticleSpaceWorld, false, Vector3(50, 0, 0)},
                          Case{kParticleSpaceWorld, true, Vector3(1, 2 + 50, 0)}})
    {
        system->playback->simulationSpace = c.space;
        // Reset for each case because a step stores the position it ended with; the second case
        // would otherwise find no travel.
        s.previousEmitterPosition = Vector3(0.0f, 0.0f, 0.0f);
        s.emitterToWorld.SetTranslate(Vector3(1.0f, 0.0f, 0.0f));
        s.useExternalVelocity = c.external;
        s.externalVelocity = Vector3(1.0f, 2.0f, 0.0f);
        s.externalPositionA = Vector3(0.0f, 1.0f, 0.0f);
        s.externalPositionB = Vector3(1.0f, 0.0f, 0.0f);
        // A value that no case expects, so the zero of the local case shows that the step wrote it
        // rather than left it alone.
        s.emitterVelocity = Vector3(9.0f, 9.0f, 9.0f);
        Update(0.02f);
        EXPECT_NEAR(s.emitterVelocity.x, c.expected.x, 1e-3f) << c.space << c.external;
        EXPECT_NEAR(s.emitterVelocity.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(s.emitterVelocity.z, c.expected.z, 1e-3f);
    }
}

TEST_F(ParticleUpdateTest, TheDeltaIsScaledAndSplitIntoSubSteps)
{
    RecordSteps();
    // With no emission the store stays empty, so the clock is the only thing that moves.
    system->spawnRate.enabled = false;
    struct Case
    {
        float speed, delta;
        uint32_t flags;
        int steps;
        float length;
    };
    const float maximum = kDefaultMaximumParticleTimestep;
    // Three maximum steps fit exactly into the first delta, and a short delta is taken whole.
    // Speed 2 doubles 0.01 to 0.02 before the split, a negative speed advances nothing, the fixed
    // step flag cuts 0.1 into five fixed steps, and 1e-8 is too short to count as a step.
    for (const Case& c : {Case{1.0f, 3.0f * maximum, 0, 3, maximum}, Case{1.0f, 0.01f, 0, 1, 0.01f},
                          Case{2.0f, 0.01f, 0, 1, 0.02f}, Case{-1.0f, 0.01f, 0, 0, 0.0f},
                          Case{1.0f, 0.1f, kParticleUpdateFixedStep, 5, kDefaultFixedTimestep},
                          Case{1.0f, 1.0e-8f, 0, 0, 0.0f}})
    {
        s_Calls.clear();
        system->playback->simulationSpeed = c.speed;
        // Time left over from one case would be spent in the next and change its expected clock.
        system->state->pendingTime = 0.0f;
        system->state->playbackTime = 0.0f;
        Update(c.delta, c.flags);
        std::vector<StepCall> spawnSteps;
        for (const StepCall& call : s_Calls)
            if (call.step == ParticlePassStep::SpawnValues)
                spawnSteps.push_back(call);
        // The store is empty: the velocity pass has no range, so count the playback advance.
        EXPECT_NEAR(system->state->playbackTime, c.steps * c.length, 1e-5f) << c.speed << " " << c.delta;
        EXPECT_TRUE(spawnSteps.empty());
    }
    // A sub-step below the minimum leaves the pending time alone.
    system->state->pendingTime = 0.5f;
    // The half second waiting here is enough for several steps, but a call with too small a delta
    // does not consume it.
    Update(1.0e-8f);
    EXPECT_EQ(system->state->pendingTime, 0.5f);
}

TEST_F(ParticleUpdateTest, APausedOrStoppedSystemAdvancesNothing)
{
    // One step would age this particle from 10 to 12, so an unchanged 10 proves that integration
    // did not run.
    AddParticle(*system->particles, 10.0f, 1.0f);
    for (int32_t playState : {0, 2})
    {
        system->state->playState = playState;
        Update(0.02f);
        EXPECT_EQ(system->state->playbackTime, 0.0f);
        EXPECT_EQ(system->particles->age[0], 10.0f);
        EXPECT_EQ(system->particles->GetCount(), 1u);
    }
}

TEST_F(ParticleUpdateTest, TheDefaultModulesRunOnlyTheSpawnValuesStepAndTheOrdersHold)
{
    RecordSteps();
    ParticleArrays& store = *system->particles;
    for (int i = 0; i < 5; ++i)
        AddParticle(store, 0.0f, 10.0f);
    // The passes are called directly with a uniform step, without the time splitting of Update.
    const __m128 step = _mm_set1_ps(0.01f);
    system->RunVelocityPass(*system->playback, *system->state, store, 0, store.GetCount(), step);
    system->RunAfterMovePass(*system->playback, *system->state, store, 0, step);
    EXPECT_EQ(StepsOf(s_Calls), (std::vector<ParticlePassStep>{ParticlePassStep::SpawnValues}));
    // Begin equal to end is a valid call. The size stays 1 because the records of the first run
    // are still in the list.
    system->RunVelocityPass(*system->playback, *system->state, store, 3, 3, step);
    EXPECT_EQ(s_Calls.size(), 1u) << "an empty range runs nothing";

    // The pointers are to different module classes, so the list needs the base type spelled out;
    // it cannot be deduced from the elements.
    for (ParticleModule* m : std::initializer_list<ParticleModule*>{
             system->spinByAge, system->velocityByAge, system->turbulence, system->emitterVelocityModule,
             system->forceByAge, system->windForce, system->speedLimit, system->spinFromSpeed,
             system->childEmitter, system->collision, system->trigger, system->light, system->trail})
        m->enabled = true;
    s_Calls.clear();
    system->RunVelocityPass(*system->playback, *system->state, store, 0, store.GetCount(), step);
    system->RunAfterMovePass(*system->playback, *system->state, store, 0, step);
    std::vector<ParticlePassStep> all;
    for (size_t i = 0; i < size_t(ParticlePassStep::Count); ++i)
        all.push_back(ParticlePassStep(i));
    // The recorded order must equal the numeric order of the enum: the steps of the velocity pass
    // first, then those of the after-move pass. Reordering the enum or moving a step to the other
    // pass breaks this.
    EXPECT_EQ(StepsOf(s_Calls), all);
    // The range ends at the real count of 5 and is not rounded up to a full group of four.
    EXPECT_EQ(s_Calls.back().end, store.GetCount());
}

TEST_F(ParticleUpdateTest, IntegrationAgesMovesRemovesAndThenRotates)
{
    ParticleArrays& store = *system->particles;
    // Without angular velocities in the store there would be nothing to rotate by, and the loop
    // below could not fill them.
    store.EnableAngularVelocity();
    // Lifetime 1 s: a step of 0.01 s ages by 1.
    AddParticle(store, 10.0f, 1.0f, Vector3(1.0f, 2.0f, 3.0f));
    // The step takes this one from 99.5 to 100.5, so it dies during the pass; the one at 100.2 was
    // already past 100 before it.
    AddParticle(store, 99.5f, 1.0f);
    AddParticle(store, 100.2f, 1.0f);
    AddParticle(store, 99.8f, 1.0f);
    AddParticle(store, 50.0f, 1.0f, Vector3(0.0f, 0.0f, 1.0f));
    AddParticle(store, 100.9f, 1.0f);
    store.animatedVelocityX[0] = 1.0f;
    for (uint32_t i = 0; i < store.GetCount(); ++i)
        store.angularVelocityZ[i] = 10.0f;
    // Starts at 2 although four particles die, and must come out at exactly 0, neither below zero
    // nor as a count of the dead.
    int32_t removed = 2;
    system->RunIntegrationPass(*system->playback, *system->state, store, 0, _mm_set1_ps(0.01f), &removed);
    // Three dead in the first group (one reaching 100.5) and the dead one moved in from the end.
    ASSERT_EQ(store.GetCount(), 2u);
    EXPECT_EQ(removed, 0);
    // Removal fills a hole with a particle from the end, so the survivors have no fixed order. The
    // ages are sorted for the check, and the moving particle is then found by its age.
    std::vector<float> ages{store.age[0], store.age[1]};
    std::sort(ages.begin(), ages.end());
    EXPECT_NEAR(ages[0], 11.0f, 1e-4f);
    EXPECT_NEAR(ages[1], 51.0f, 1e-4f);
    const uint32_t moving = store.age[0] < 20.0f ? 0 : 1;
    // Own and animated velocity add up: (1 + 1) * 0.01 = 0.02 in x. Nothing is animated in z,
    // which gives 3 * 0.01 = 0.03.
    EXPECT_NEAR(store.positionX[moving], 0.02f, 1e-6f);
    EXPECT_NEAR(store.positionZ[moving], 0.03f, 1e-6f);
    // 10 * 0.01 = 0.1 for both survivors. Rotation runs after the removal, so a particle moved
    // into a hole must be turned exactly once, not skipped and not turned twice.
    EXPECT_NEAR(store.rotationZ[0], 0.1f, 1e-6f);
    EXPECT_NEAR(store.rotationZ[1], 0.1f, 1e-6f);
    // The age stops at the ceiling.
    store.age[0] = 100.95f;
    // This inverse lifetime would add 1000 to the age in one step, far beyond the ceiling, so the
    // result has to be the ceiling itself.
    store.inverseLifetime[0] = 1000.0f;
    system->trail->enabled = true;
    // With this off, a dead particle stays in the store while its trail has points. It stops
    // moving, which the zero velocity below shows, and goes in the first pass that finds the trail
    // empty.
    system->trail->dieWithParticle = false;
    store.EnableTrail();
    store.trailPoints.count[0] = 1;
    store.trailPoints.count[1] = 0;
    store.velocityX[0] = 5.0f;
    system->RunIntegrationPass(*system->playback, *system->state, store, 0, _mm_set1_ps(0.01f), nullptr);
    ASSERT_EQ(store.GetCount(), 2u) << "the held particle stays while its trail has points";
    EXPECT_EQ(store.age[0], kParticleAgeCeiling);
    EXPECT_EQ(store.velocityX[0], 0.0f);
    store.trailPoints.count[0] = 0;
    system->RunIntegrationPass(*system->playback, *system->state, store, 0, _mm_set1_ps(0.01f), nullptr);
    EXPECT_EQ(store.GetCount(), 1u);
}

TEST_F(ParticleUpdateTest, WithTheTrailModuleOffEveryTrailIsEmptied)
{
    ParticleArrays& store = *system->particles;
    store.EnableTrail();
    for (int i = 0; i < 3; ++i)
        AddParticle(store, 0.0f, 1.0f);
    ASSERT_GT(store.trailPoints.pointsPerParticle, 0);
    for (int i = 0; i < 3; ++i)
    {
        // Each trail starts out with points, so the emptied state has to come from the pass.
        store.trailPoints.count[i] = 2;
        store.trailPoints.start[i] = 1;
        store.trailPoints.head[i] = 0;
    }
    // An empty trail has count 0, start 0 and its head on the last slot, not on slot 0. Code that
    // resets a trail has to set the three together.
    system->RunAfterMovePass(*system->playback, *system->state, store, 0, _mm_set1_ps(0.01f));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(store.trailPoints.count[i], 0);
        EXPECT_EQ(store.trailPoints.start[i], 0);
        EXPECT_EQ(store.trailPoints.head[i], store.trailPoints.pointsPerParticle - 1);
    }
}

TEST_F(ParticleUpdateTest, ARateSpreadsItsParticlesAndBurstsStartTogether)
{
    ParticleSystemState& s = *system->state;
    s.needsFirstStep = false;
    system->spawnValues->startSpeed.SetScalar(0.0f);
    system->spawnValues->startLifetime.SetScalar(1.0f);
    // Shape and start speed are off so that the emission timing alone decides the result.
    system->shape.enabled = false;
    // 2.5 per step of 0.02 s: 125 per second.
    system->spawnRate.rateOverTime.SetScalar(125.0f);
    std::vector<uint32_t> counts;
    // The fraction left after each step carries over: 2.5 gives 2 and keeps 0.5, then 0.5 + 2.5 =
    // 3 gives 3 and keeps nothing, and the pattern repeats.
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t before = system->particles->GetCount();
        Update(0.02f);
        counts.push_back(system->particles->GetCount() - before);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 3, 2, 3}));
    // The youngest has lived fraction x spacing of the step, the others one spacing more each.
    ParticleArrays& store = *system->particles;
    std::vector<float> newest(store.age.begin(), store.age.end());
    std::sort(newest.begin(), newest.end());
    // The last step carried no fraction: the youngest was born at its end.
    const float spacing = 1.0f / 2.5f;
    EXPECT_NEAR(newest[0], 0.0f, 1e-4f);
    // Neighbours are 0.4 of a step apart. In percent of a 1 s life that is 100 * 0.02 * 0.4 = 0.8.
    EXPECT_NEAR(newest[1] - newest[0], 100.0f * 0.02f * spacing, 1e-3f);
    EXPECT_NEAR(newest[2] - newest[1], 100.0f * 0.02f * spacing, 1e-3f);

    // A burst: every particle at offset 0.
    system->Clear();
    // The clock and the counters both go back to the start, so that the next step passes burst
    // time 0 again and no fraction of the earlier rate is left.
    s.playbackTime = 0.0f;
    s.emission = EmissionCounters();
    system->spawnRate.rateOverTime.SetScalar(0.0f);
    system->spawnRate.burstCount = 1;
    system->spawnRate.burstTime[0] = 0.0f;
    // Equal minimum and maximum take the random choice out of the burst size.
    system->spawnRate.burstMinCount[0] = system->spawnRate.burstMaxCount[0] = 7;
    Update(0.02f);
    ASSERT_EQ(store.GetCount(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(store.age[i], 0.0f);
}

TEST_F(ParticleUpdateTest, AParticleBornPastItsLifetimeNeverEntersAndPositionsStepBackAlongTheEmitter)
{
    ParticleSystemState& s = *system->state;
    ParticleArrays& store = *system->particles;
    system->spawnValues->startSpeed.SetScalar(0.0f);
    system->shape.enabled = false;
    s.emission.emitSpacing = 0.25f;
    s.emission.emitFraction = 0.0f;
    const Vector3 v(10.0f, 0.0f, 0.0f);
    uint32_t fit = 4, first = 0;
    // Appending takes three calls in this order: reserve the slots, initialize them, then
    // EndAppend with the final count. Both fit and first are passed by reference, and the aligned
    // start goes to the two later calls.
    const uint32_t aligned = system->BeginAppendParticles(fit, first);
    system->spawnValues->startLifetime.SetScalar(1.0f);
    system->InitializeNewParticles(*system->playback, s, s.emission, true, v, IdentityMatrix4x4(), store,
                                   aligned, 0.1f, 0.0f, 4, 2.0f, fit, true);
    store.EndAppend(aligned, first, fit);
    ASSERT_EQ(fit, 4u);
    // Lane k: R = k / 4; x = -v (R + spread) emitTime.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(store.positionX[k], -10.0f * (0.25f * float(k) + 2.0f) * 0.1f, 1e-4f) << k;

    // A lifetime shorter than its own share of the step.
    system->Clear();
    system->spawnValues->startLifetime.SetScalar(0.01f);
    // The first append used the same variable, so it is set again before it serves as the
    // requested count.
    fit = 4;
    const uint32_t again = system->BeginAppendParticles(fit, first);
    system->InitializeNewParticles(*system->playback, s, s.emission, false, v, IdentityMatrix4x4(), store,
                                   again, 0.1f, 0.0f, 4, 0.0f, fit, true);
    // InitializeNewParticles has lowered fit to the particles that live, and EndAppend sets the
    // store's count from it. Passing the requested 4 here would keep the dead ones.
    store.EndAppend(again, first, fit);
    // Shares 0, 0.025, 0.05, 0.075 s of a 0.01 s life: only the first lives.
    EXPECT_EQ(fit, 1u);
    EXPECT_EQ(store.GetCount(), 1u);
}

TEST_F(ParticleUpdateTest, TheStartDelayHoldsTheClockAndANonLoopingRunEnds)
{
    ParticleSystemState& s = *system->state;
    s.needsFirstStep = false;
    // The delay runs 0.05, 0.03, 0.01, 0. The third step needs just half of its 0.02 s to finish
    // it, and the remainder is dropped rather than given to the clock.
    s.startDelayLeft = 0.05f;
    system->spawnRate.rateOverTime.SetScalar(0.0f);
    Update(0.02f);
    Update(0.02f);
    EXPECT_EQ(s.playbackTime, 0.0f);
    EXPECT_NEAR(s.startDelayLeft, 0.01f, 1e-6f);
    Update(0.02f);
    EXPECT_EQ(s.startDelayLeft, 0.0f);
    EXPECT_EQ(s.playbackTime, 0.0f) << "the step that ends the delay keeps the clock";
    Update(0.02f);
    EXPECT_NEAR(s.playbackTime, 0.02f, 1e-6f);

    system->playback->looping = false;
    system->playback->duration = 0.1f;
    // Lives 0.2 s, twice the duration, so it outlasts the emission. After five steps it is at age
    // 50 while the clock has reached the end.
    AddParticle(*system->particles, 0.0f, 0.2f);
    for (int i = 0; i < 5; ++i)
        Update(0.02f);
    EXPECT_TRUE(s.emissionStopped);
    EXPECT_TRUE(s.restartPending);
    EXPECT_EQ(s.playState, 1) << "its particle still lives";
    // The bound keeps the test from hanging if the system does not stop; about five more steps are
    // enough for the particle to reach 100.
    for (int i = 0; i < 12 && s.playState == 1; ++i)
        Update(0.02f);
    EXPECT_EQ(s.playState, 0);
    EXPECT_EQ(system->particles->GetCount(), 0u);
    EXPECT_FLOAT_EQ(s.playbackTime, 0.1f) << "the clock waits at the end until a play restarts it";
}

TEST_F(ParticleUpdateTest, CatchUpIsCoarsenedAndSpreadCountsTheStepsToCome)
{
    RecordSteps();
    // The steps are counted through the SpawnValues recorder, which needs a non-empty range. A
    // lifetime of a million seconds keeps this particle alive for the whole catch-up.
    AddParticle(*system->particles, 0.0f, 1.0e6f);
    system->playback->duration = 2.0f;
    system->spawnRate.enabled = false;
    system->state->needsFirstStep = false;
    // At 0.02 s each, 100 s of backlog would take 5000 steps. The bounds below require far fewer,
    // longer steps, and nearly all of the backlog has to be used up in this one call.
    system->state->pendingTime = 100.0f;
    system->AdvanceTime(*system->playback, *system->state, *system->particles, 0.02f, 0);
    size_t steps = 0;
    for (const StepCall& c : s_Calls)
        steps += c.step == ParticlePassStep::SpawnValues;
    EXPECT_LT(steps, 300u);
    EXPECT_GT(steps, 50u);
    EXPECT_LT(system->state->pendingTime, 1.0f);
}

TEST_F(ParticleUpdateTest, TheProceduralModeQueuesRequestsAndRebuildsTheSameStore)
{
    ParticleSystemState& s = *system->state;
    s.needsFirstStep = false;
    system->shape.enabled = false;
    system->spawnValues->maxParticles = 10;
    // 200 per second is 4 per step of 0.02 s. With a maximum of 10 the three updates can queue 4,
    // 4 and then 2.
    system->spawnRate.rateOverTime.SetScalar(200.0f);
    AddParticle(*system->particles, 0.0f, 100.0f);
    Update(0.02f, kParticleUpdateProcedural);
    ASSERT_EQ(s.emissionRequests.size(), 1u);
    EXPECT_EQ(s.emissionRequests[0].count, 4);
    EXPECT_EQ(s.emissionRequests[0].elapsed, 0.0f);
    Update(0.02f, kParticleUpdateProcedural);
    Update(0.02f, kParticleUpdateProcedural);
    int32_t total = 0;
    for (const EmissionRequest& r : s.emissionRequests)
        total += r.count;
    EXPECT_EQ(total, 10) << "queued counts stop at the maximum";
    // A request ages with each later step: the first was queued at 0 and has seen two more steps
    // of 0.02 s.
    EXPECT_NEAR(s.emissionRequests[0].elapsed, 0.04f, 1e-6f);
    ParticleArrays& store = *system->particles;
    const uint32_t count = store.GetCount();
    std::vector<float> first(store.positionY.begin(), store.positionY.end());
    // Rebuilding from the queue must give the same count and bit-identical heights, hence the
    // exact comparison below. This holds only while the random draws are repeated in the same
    // order.
    system->RebuildFromRequests(*system->playback, s, store);
    ASSERT_EQ(store.GetCount(), count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(store.positionY[i], first[i]);
}

TEST_F(ParticleUpdateTest, TheCollisionBudgetIsSharedAmongTheWorldSystems)
{
    QualityLevels* levels = Make<QualityLevels>();
    if (levels->GetLevels().empty())
        levels->GetLevels() = BuildBuiltinQualityLevels();
    // Every level gets the same budget, so the result does not depend on which one is current.
    for (QualityLevel& level : levels->GetLevels())
        level.particleBudget = 100;
    SetManager(kQualityLevelsSlot, levels);
    DynamicArray<ParticleSystem*> list(MemoryCategory::Default);
    std::vector<ParticleSystem*> made{system, MakeSystem(MakeEntity()), MakeSystem(MakeEntity()),
                                      MakeSystem(MakeEntity()), MakeSystem(MakeEntity())};
    const int counts[] = {10, 80, 80, 40, 30};
    const int qualities[] = {1, 1, 1, 0, 1};
    for (size_t i = 0; i < made.size(); ++i)
    {
        made[i]->GetEntity()->SetActive(true);
        for (int k = 0; k < counts[i]; ++k)
            AddParticle(*made[i]->particles, 0.0f, 1.0f);
        made[i]->collision->enabled = true;
        made[i]->collision->type = kParticleCollisionWorld;
        made[i]->collision->quality = qualities[i];
        // Matching the last seen quality keeps the first distribution from treating it as a
        // change, which would reset the countdown.
        made[i]->lastCollisionQuality = qualities[i];
        list.PushBack(made[i]);
    }
    made[4]->GetEntity()->SetActive(false);
    DistributeCollisionBudget(list);
    // The three active systems of quality 1 share 100. The numbers fit an equal share of 100 / 3 =
    // 33 capped at the particle count: 10 needs 10, the others get 33 each, and the 24 left over
    // go to one of them, 33 + 24 = 57. The 40 of the quality 0 system come on top of the 100.
    EXPECT_EQ(made[0]->collisionQueryBudget, 10);
    EXPECT_EQ(made[1]->collisionQueryBudget, 57);
    EXPECT_EQ(made[2]->collisionQueryBudget, 33);
    EXPECT_EQ(made[3]->collisionQueryBudget, 40) << "quality 0 takes its whole count";
    EXPECT_EQ(made[4]->collisionQueryBudget, 0) << "inactive";

    // Quality 2 queries in one frame of five; the change resets the countdown.
    made[0]->collision->quality = 2;
    std::vector<int> frames;
    for (int f = 0; f < 10; ++f)
    {
        DistributeCollisionBudget(list);
        frames.push_back(made[0]->collisionQueryBudget != 0);
    }
    EXPECT_EQ(made[0]->collisionInterval, 4);
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // The slot is cleared before the object is destroyed, so the manager table does not keep a
    // pointer to it.
    SetManager(kQualityLevelsSlot, nullptr);
    DestroySceneObject(levels);

    // Larger counts sort first. The comparison of two systems with 80 particles has to be false,
    // because a sort requires a strict ordering.
    EXPECT_TRUE(CompareByParticleCount(made[1], made[0]));
    EXPECT_FALSE(CompareByParticleCount(made[0], made[1]));
    EXPECT_FALSE(CompareByParticleCount(made[1], made[2]));
}

TEST_F(ParticleUpdateTest, EventsAreDeliveredUnderActivationModeOneAndTheTriggerListsEmptied)
{
    const int32_t before = ExchangeActivationMode(3);
    system->particles->triggerLists[2].PushBack(5);
    system->DeliverEvents();
    // One call does both jobs: it returns the mode that DeliverEvents left behind, which must be
    // the 3 set above, and puts back the mode from before the test.
    EXPECT_EQ(ExchangeActivationMode(before), 3);
    EXPECT_EQ(system->particles->triggerLists[2].size(), 0u);
}

TEST_F(ParticleUpdateTest, ASnapshotCapturesItsChildAndDropsItOnceTheChildIsGone)
{
    ParticleSystem* child = MakeSystem(MakeEntity());
    child->GetEntity()->SetActive(true);
    child->spawnRate.burstCount = 2;
    child->spawnRate.rateOverTime.SetScalar(3.0f);
    ChildSystemSnapshot* block = AllocateChildSnapshots(1);
    block[0].Capture(*child, 5);
    EXPECT_EQ(block[0].child, child);
    EXPECT_EQ(block[0].inheritFlags, 5);
    EXPECT_EQ(block[0].burstCount, 2);
    EXPECT_EQ(block[0].rateOverTime.scalar, 3.0f);
    // Capturing also changes the child: from now on its parent drives it, and its own emission
    // stays stopped even after the parent's events start it playing.
    EXPECT_TRUE(child->state->emissionStopped && child->state->proceduralInvalid &&
                child->state->drivenByParent);
    EXPECT_EQ(block[0].ResolveChild(), child);

    ParticleSystemState& s = *system->state;
    // The block is handed over together with its count and release function; the three belong
    // together, since the state uses the function to free the block.
    s.childSnapshots = block;
    s.childSnapshotCount = 1;
    s.releaseChildSnapshots = &ReleaseChildSnapshots;
    ChildEmissionEvent event;
    event.count = 3;
    event.rateCount = 0;
    event.snapshot = 0;
    event.velocity = Vector3(0.0f, 0.0f, 2.0f);
    s.childEvents.PushBack(event);
    // An event with count 0 spawns nothing but still has to leave the queue, so the child ends
    // with 3 particles and the queue is empty.
    event.count = 0;
    s.childEvents.PushBack(event);
    child->state->playState = 0;
    system->SpawnChildEmissions(s, false);
    EXPECT_EQ(s.childEvents.size(), 0u);
    EXPECT_EQ(child->particles->GetCount(), 3u);
    EXPECT_EQ(child->state->playState, 1) << "a child without particles starts playing";
    EXPECT_TRUE(child->state->emissionStopped);

    // The child destroyed between the preparation and the completion.
    Entity* childEntity = child->GetEntity();
    // The fixture's list must drop the entity before it is destroyed, or it would keep a pointer
    // to a destroyed object.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), childEntity));
    DestroyEntityWithComponents(childEntity);
    EXPECT_EQ(block[0].ResolveChild(), nullptr);
    s.childEvents.PushBack(event);
    // The event last had count 0, so it is raised to 3 to ask for particles. The call must discard
    // it because the child no longer resolves.
    s.childEvents[0].count = 3;
    system->SpawnChildEmissions(s, false);
    EXPECT_EQ(s.childEvents.size(), 0u);
    s.ReleaseFrameData();
}

TEST_F(ParticleUpdateTest, TheEmitterTransformFollowsTheScalingModeAndTheCustomSpace)
{
    Entity* parentEntity = MakeEntity();
    Transform* parent = parentEntity->GetComponent<Transform>();
    parent->SetLocalScale(Vector3(2.0f, 2.0f, 2.0f));
    Transform* transform = system->GetEntity()->GetComponent<Transform>();
    transform->SetParent(parent, 0);
    // Local position and scale are set after SetParent, so they hold whatever re-parenting did to
    // them.
    transform->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
    transform->SetLocalScale(Vector3(3.0f, 3.0f, 3.0f));
    struct Case
    {
        int32_t mode;
        float axisLength, particleScale, shapeScale;
    };
    // Mode 0 takes the scale of the whole hierarchy, 2 * 3 = 6, and mode 1 the local 3 alone. Mode
    // 2 leaves matrix and particles unscaled and gives the 6 to the shape. The position is 2 * 1 =
    // 2 in each mode, since the parent's scale still moves the emitter.
    for (const Case& c : {Case{0, 6.0f, 6.0f, 1.0f}, Case{1, 3.0f, 3.0f, 1.0f}, Case{2, 1.0f, 1.0f, 6.0f}})
    {
        system->playback->scalingMode = c.mode;
        Matrix4x4 matrix;
        Matrix3x3 rotation;
        Vector3 shapeScale, particleScale;
        system->ComputeEmitterTransform(*transform, matrix, rotation, shapeScale, particleScale);
        EXPECT_NEAR(matrix.GetAxis(0).Magnitude(), c.axisLength, 1e-4f) << c.mode;
        EXPECT_NEAR(matrix.GetPosition().x, 2.0f, 1e-4f);
        EXPECT_NEAR(particleScale.y, c.particleScale, 1e-4f);
        EXPECT_NEAR(shapeScale.z, c.shapeScale, 1e-4f);
        EXPECT_NEAR(system->state->emitterToSimulation.GetPosition().x, 2.0f, 1e-4f);
    }
    // A custom space: relative to the chosen transform.
    system->playback->simulationSpace = kParticleSpaceCustom;
    system->playback->customSimulationSpace = parent->GetInstanceId();
    parent->SetLocalPosition(Vector3(0.0f, 5.0f, 0.0f));
    Matrix4x4 matrix;
    Matrix3x3 rotation;
    Vector3 shapeScale, particleScale;
    system->playback->scalingMode = 0;
    system->ComputeEmitterTransform(*transform, matrix, rotation, shapeScale, particleScale);
    // In the world the emitter follows its parent to y = 5. Seen from the parent that offset
    // vanishes, and x is the local 1 again, the world offset of 2 divided by the parent's scale of
    // 2.
    EXPECT_NEAR(matrix.GetPosition().y, 5.0f, 1e-4f);
    EXPECT_NEAR(system->state->emitterToSimulation.GetPosition().y, 0.0f, 1e-4f);
    EXPECT_NEAR(system->state->emitterToSimulation.GetPosition().x, 1.0f, 1e-4f);
}

TEST_F(ParticleUpdateTest, DistanceEmissionSpawnsOverTheWholeScaledDelta)
{
    ParticleSystemState& s = *system->state;
    s.needsFirstStep = false;
    system->shape.enabled = false;
    system->playback->simulationSpace = kParticleSpaceWorld;
    // The rate over time is off, so the travelled distance is the only source of particles.
    system->spawnRate.rateOverTime.SetScalar(0.0f);
    system->spawnRate.rateOverDistance.SetScalar(1.0f);
    system->spawnValues->startSpeed.SetScalar(0.0f);
    // 10 units in 0.02 s at one particle per unit.
    s.previousEmitterPosition = Vector3(0.0f, 0.0f, 0.0f);
    s.emitterToWorld.SetTranslate(Vector3(10.0f, 0.0f, 0.0f));
    Update(0.02f);
    ParticleArrays& store = *system->particles;
    ASSERT_EQ(store.GetCount(), 10u);
    // Spread evenly back along the travel, none beyond it.
    std::vector<float> x(store.positionX.begin(), store.positionX.end());
    std::sort(x.begin(), x.end());
    EXPECT_GE(x.front(), -10.0f - 1e-3f);
    // Ten particles over ten units leave one unit between neighbours.
    EXPECT_NEAR(x[1] - x[0], 1.0f, 1e-3f);
}

TEST_F(ParticleUpdateTest, StartSpeedAndTheEmitterVelocityOfNewParticles)
{
    ParticleArrays& store = *system->particles;
    system->spawnValues->startSpeed.SetScalar(4.0f);
    // The unit velocity along z serves as the direction that the start speed scales, giving 4 in
    // z. The emitter adds 0.5 * 2 = 1 in x.
    for (int i = 0; i < 4; ++i)
        AddParticle(store, 0.0f, 1.0f, Vector3(0.0f, 0.0f, 1.0f));
    EmitterVelocityModule& ev = *system->emitterVelocityModule;
    ev.enabled = true;
    ev.curve.SetScalar(0.5f);
    const Vector3 v(2.0f, 0.0f, 0.0f);
    system->ApplyStartSpeedAndEmitterVelocity(*system->playback, store, 0, v, _mm_set1_ps(1.0f), true, true);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(store.velocityZ[i], 4.0f);
        EXPECT_FLOAT_EQ(store.velocityX[i], 1.0f);
    }
    // A curve mode keeps the emitter's velocity for the per-age evaluation.
    ev.curve.mode = int16_t(ParticleCurveMode::Curve);
    ev.curve.SetScalar(0.5f);
    // The birth velocity array has to be enabled before the call that fills it. It receives the
    // emitter's full 2, not yet scaled by the curve, while velocityX stays at the 1 from the first
    // call instead of growing to 2.
    store.EnableBirthVelocity();
    system->ApplyStartSpeedAndEmitterVelocity(*system->playback, store, 0, v, _mm_set1_ps(1.0f), false, true);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(store.velocityX[i], 1.0f);
        EXPECT_FLOAT_EQ(store.birthVelocityX[i], 2.0f);
    }
}

TEST_F(ParticleUpdateTest, NewParticlesStartWhereTheShapePlacesThem)
{
    ParticleSystemState& s = *system->state;
    s.needsFirstStep = false;
    system->spawnValues->startSpeed.SetScalar(2.0f);
    system->spawnValues->startLifetime.SetScalar(1.0f);
    system->spawnRate.rateOverTime.SetScalar(0.0f);
    // Burst particles are born at age 0, at the end of the step, so they have not moved off the
    // surface when the radius is checked.
    system->spawnRate.burstCount = 1;
    system->spawnRate.burstTime[0] = 0.0f;
    system->spawnRate.burstMinCount[0] = system->spawnRate.burstMaxCount[0] = 12;
    system->shape.type = kShapeSphereShell;
    system->shape.radius = 3.0f;
    Update(0.02f);
    ParticleArrays& store = *system->particles;
    ASSERT_EQ(store.GetCount(), 12u);
    for (uint32_t i = 0; i < 12; ++i)
    {
        const Vector3 p(store.positionX[i], store.positionY[i], store.positionZ[i]);
        const Vector3 v(store.velocityX[i], store.velocityY[i], store.velocityZ[i]);
        EXPECT_NEAR(p.Magnitude(), 3.0f, 1e-3f);
        // Outward at the start speed.
        EXPECT_NEAR(Dot(v, p) / 3.0f, 2.0f, 1e-3f);
    }
}
