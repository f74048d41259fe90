/*
 * Checks the values particles get at birth and the gravity added to them in each step, along with
 * the defaults, the animated properties and the filling of script records. Most tests build a
 * store of particle channels, run the module over a range of it and compare each particle with a
 * value worked out beside it. Random results are checked by copying or planting the generator
 * state before the call, so the order of the draws matters. The physics module, the module lookup
 * and the wait hook are global, so a test that sets one clears it again.
 */
#include "particles/modules/SpawnValuesModule.h"
#include "../../support/LogCapture.h"
#include "app/ModuleInterfaces.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/WaitForParticleJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// A store of n particles as an emission leaves it: every channel padded to
// whole groups of four, the optional ones as asked.
struct Store
{
    ParticleArrays p;
    explicit Store(uint32_t n, bool allChannels = false)
    {
        if (allChannels)
        {
            p.EnableAxis();
            p.EnableAngularVelocity();
            p.Enable3DRotation();
            p.Enable3DSize();
            p.EnableBirthVelocity();
            p.EnableLightOwner();
            p.EnableTrail();
            p.SetInsideTriggerEnabled(true);
            p.SetCustomFloatCount(2);
        }
        // The limit of 1 << 20 is far above the sizes used here, so it does not cut the count. The
        // count and first index are passed as variables because the append takes them by
        // reference. The optional channels are enabled before this, so that the append covers them
        // too.
        uint32_t count = n, first = 0;
        BeginAppendParticles(p, 1 << 20, count, first);
    }
    // The arrays are released by hand, so a Store is passed by reference; a copy would release the
    // same storage again.
    ~Store() { p.Release(); }
};

void FillChannel(ParticleFloatChannel& channel, float value)
{
    for (uint32_t i = 0; i < channel.size(); ++i)
        channel[i] = value;
}

// The generator's next draw gives exactly these four words: with x = 0 the
// step is w ^ (w >> 19), whose inverse for 32 bits is the same shift once.
void PlantNextWords(RandomState4& random, const uint32_t words[4])
{
    for (int i = 0; i < 4; ++i)
    {
        // The next step reads only x and w. The words y and z keep their values and matter for
        // later draws, so just one draw is planted.
        random.x[i] = 0;
        random.w[i] = words[i] ^ (words[i] >> 19);
    }
}

// A seed whose own flip value is the given one, found by search.
uint32_t SeedWithFlipValueWord(uint32_t lowBits)
{
    // Counts up from 0 and returns the smallest match, so each run gets the same seed. Nothing
    // bounds the loop: lowBits must lie within kRandomFloatMask, and some seed must give it.
    uint32_t seed = 0;
    while ((ParticleRandomWord(seed, kRotationFlipRandomOffset) & kRandomFloatMask) != lowBits)
        ++seed;
    return seed;
}

// Gives the module a gravity that the test can set, and counts the requests so that a test can
// tell when physics was not asked.
class GravityPhysics : public PhysicsModuleInterface
{
public:
    Vector3& GetGravity(Vector3& out) override
    {
        ++calls;
        out = gravity;
        return out;
    }
    Vector3 gravity = Vector3(1.0f, -20.0f, 3.0f);
    int calls = 0;
};

// Physics present for the test's length.
struct WithPhysics
{
    GravityPhysics physics;
    WithPhysics() { SetPhysicsModule(&physics); }
    // Clears the global pointer before the member it points to is destroyed, also when a failed
    // assertion leaves the test early. The test without physics asserts that the pointer is null.
    ~WithPhysics() { SetPhysicsModule(nullptr); }
};

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    // Elements 12 to 14 hold the translation because the matrix is stored by columns. Elements 8
    // to 10, which some tests change, are therefore its z axis.
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

void SetRandomBetweenConstants(ParticleCurve& curve, float low, float high)
{
    // The first keys of the two curves are the constants.
    curve.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    SetCurveToConstant(curve.minCurve, curve.minForm, low);
    SetCurveToConstant(curve.maxCurve, curve.maxForm, high);
    // The scalar multiplies the curves, so 1 leaves low and high as they were given.
    curve.SetScalar(1.0f);
}

} // namespace

namespace
{

void ExpectDefaults(const SpawnValuesModule& values)
{
    EXPECT_TRUE(values.enabled);
    const ParticleCurve* curves[] = {
        &values.startLifetime,  &values.startSpeed,     &values.startSizeX,
        &values.startSizeY,     &values.startSizeZ,     &values.startRotationX,
        &values.startRotationY, &values.startRotationZ, &values.gravityMultiplier};
    // These follow the order of the curves above: lifetime, speed, three sizes, three rotations
    // and the gravity multiplier. A change to one list needs the same change in the other.
    const float scalars[] = {kDefaultParticleStartValue, kDefaultParticleStartValue, 1, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(curves[i]->mode, int16_t(ParticleCurveMode::Constant)) << i;
        EXPECT_EQ(curves[i]->scalar, scalars[i]) << i;
        EXPECT_TRUE(curves[i]->fastFormsValid) << i;
    }
    EXPECT_EQ(values.startColor.mode, int16_t(ParticleGradientMode::OneColor));
    EXPECT_EQ(values.startColor.maxColor, PackedColor(255, 255, 255, 255));
    EXPECT_EQ(values.rotationFlipChance, 0.0f);
    EXPECT_EQ(values.maxParticles, 1000);
    EXPECT_FALSE(values.sizePerAxis);
    EXPECT_FALSE(values.rotationPerAxis);
    EXPECT_EQ(values.inheritedColor, PackedColor(255, 255, 255, 255));
    EXPECT_EQ(values.inheritedSize, Vector3(1, 1, 1));
    EXPECT_EQ(values.inheritedRotation, Vector3(0, 0, 0));
    EXPECT_EQ(values.inheritedAxis, Vector3(0, 0, 0));
}

} // namespace

TEST(SpawnValuesModule, ResetGivesTheDefaultsWithEveryFastFormBuilt)
{
    SpawnValuesModule values;
    ExpectDefaults(values);
    // These fields are moved off their defaults, so one that the reset missed would fail the
    // second ExpectDefaults.
    values.enabled = false;
    values.startLifetime.SetScalar(9.0f);
    values.startSizeY.mode = int16_t(ParticleCurveMode::Curve);
    values.startColor.mode = 2;
    values.startColor.maxColor = PackedColor(1, 1, 1, 1);
    values.rotationFlipChance = 0.5f;
    values.maxParticles = 3;
    values.sizePerAxis = values.rotationPerAxis = true;
    values.SetInheritedValues(PackedColor(1, 2, 3, 4), Vector3(2, 2, 2), Vector3(1, 1, 1), Vector3(0, 1, 0));
    values.SeedRandom(77);
    const RandomState4 seeded = values.random;
    values.Reset();
    ExpectDefaults(values);
    EXPECT_EQ(std::memcmp(&values.random, &seeded, sizeof(seeded)), 0) << "the reset leaves the generator";
    // The generator lanes are the single states of seed + 367 i.
    values.SeedRandom(5);
    // For the seed 5 the four lanes start from 5, 372, 739 and 1106.
    for (uint32_t lane = 0; lane < 4; ++lane)
    {
        RandomState single{};
        single.Seed(5 + 367 * lane);
        EXPECT_EQ(values.random.x[lane], single.x);
        EXPECT_EQ(values.random.w[lane], single.w);
    }
}

namespace
{

struct PropertySystem
{
    PlaybackModule playback;
    SpawnValuesModule values;
};

// Leads the property accessors from a system pointer to one of its modules. The pointer must be a
// PropertySystem, and a slot other than the two held here gives null.
void* ModuleOfPropertySystem(void* system, ParticleModuleSlot slot)
{
    PropertySystem* s = static_cast<PropertySystem*>(system);
    return slot == ParticleModuleSlot::Playback      ? static_cast<void*>(&s->playback)
           : slot == ParticleModuleSlot::SpawnValues ? static_cast<void*>(&s->values)
                                                     : nullptr;
}

// Kept at namespace scope so that the hook, a lambda without captures, can reach it. Only waits
// called with release set to true are counted.
int s_PropertyWaits = 0;

} // namespace

TEST(SpawnValuesModule, TwentyOneAnimatedPropertiesAllWaitForTheJobsAndNoneValidates)
{
    const ParticlePropertyAccessor& accessor = GetParticlePropertyAccessors()[0];
    ASSERT_EQ(accessor.GetSlot(), ParticleModuleSlot::SpawnValues);
    ASSERT_EQ(accessor.GetCount(), 21);
    DynamicArray<ParticlePropertyBinding> list(MemoryCategory(1));
    accessor.RegisterProperties(list);
    ASSERT_EQ(list.size(), 21u);
    for (uint32_t i = 0; i < 21; ++i)
    {
        EXPECT_EQ(list[i].index, int32_t(i));
        EXPECT_EQ(list[i].typeId, i == 0 ? kParticlePropertyBool : kParticlePropertyFloat) << i;
    }

    SetParticleModuleLookup(&ModuleOfPropertySystem);
    SetWaitForParticleJobsHook([](bool release) { s_PropertyWaits += release ? 1 : 0; });
    PropertySystem system;
    s_PropertyWaits = 0;
    // Rows 0 to 2 go to the playback module, although they are reached through the accessor of the
    // spawn values slot. The lookup must therefore know both modules.
    accessor.SetFloat(&system, 0, 0.0f);
    accessor.SetFloat(&system, 1, 2.5f);
    accessor.SetFloat(&system, 2, 1.5f);
    EXPECT_EQ(s_PropertyWaits, 3) << "the playback rows wait for the jobs as well";
    EXPECT_FALSE(system.playback.looping);
    EXPECT_EQ(system.playback.simulationSpeed, 2.5f);
    EXPECT_EQ(system.playback.startDelay.scalar, 1.5f);
    EXPECT_TRUE(system.playback.startDelay.fastFormsValid);
    EXPECT_EQ(accessor.GetFloat(&system, 0), 0.0f);

    // Sets are stored as written: no clamps.
    accessor.SetFloat(&system, 5, -2.0f);
    accessor.SetFloat(&system, 19, 3.0f);
    accessor.SetFloat(&system, 20, 0.5f);
    EXPECT_EQ(system.values.startSizeX.scalar, -2.0f);
    EXPECT_TRUE(system.values.startSizeX.fastFormsValid);
    EXPECT_EQ(system.values.rotationFlipChance, 3.0f);
    EXPECT_EQ(system.values.gravityMultiplier.scalar, 0.5f);
    // Colour bytes: the low 8 bits of the truncated value.
    accessor.SetFloat(&system, 11, 300.0f);
    accessor.SetFloat(&system, 18, 7.9f);
    // 300 keeps its low byte, 300 - 256 = 44, and 7.9 is cut to 7. Rows 11 to 18 are the eight
    // bytes of the two colours, the minimum colour first.
    EXPECT_EQ(system.values.startColor.minColor.r, 300 & 0xFF);
    EXPECT_EQ(system.values.startColor.maxColor.a, 7);
    EXPECT_EQ(accessor.GetFloat(&system, 18), 7.0f);
    for (int i = 3; i <= 10; ++i)
    {
        accessor.SetFloat(&system, i, float(i));
        EXPECT_EQ(accessor.GetFloat(&system, i), float(i)) << i;
    }
    EXPECT_EQ(system.values.startRotationZ.scalar, 10.0f);
    // Three playback writes, five single writes and eight in the loop make 16. Each SetFloat waits
    // once, and the reads add nothing to this count.
    EXPECT_EQ(s_PropertyWaits, 3 + 5 + 8);
    // Both settings outlive the test unless cleared, and the lookup would then treat another
    // test's system as a PropertySystem.
    SetWaitForParticleJobsHook(nullptr);
    SetParticleModuleLookup(nullptr);
}

TEST(SpawnValuesModule, GravityIsZeroForAZeroMultiplierAndThePhysicsGravityOtherwise)
{
    WithPhysics with;
    LogCapture log;
    SpawnValuesModule values;
    const Vector4 none = values.GetGravity();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    EXPECT_EQ(with.physics.calls, 0) << "physics is not asked";
    values.gravityMultiplier.SetScalar(0.25f);
    const Vector4 g = values.GetGravity();
    EXPECT_EQ(with.physics.calls, 1);
    // The multiplier only decides whether physics is asked. The gravity comes back whole, -20 and
    // not -5, because Step applies the multiplier itself.
    EXPECT_EQ(g.x, 1.0f);
    EXPECT_EQ(g.y, -20.0f);
    EXPECT_EQ(g.z, 3.0f);
    EXPECT_EQ(g.w, 0.0f);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST(SpawnValuesModule, GravityWithoutPhysicsWarnsOncePerProcessFromManyJobs)
{
    // The warning comes once per process, so no test run earlier in the same process may ask for
    // gravity without physics and with a nonzero multiplier.
    ASSERT_EQ(GetPhysicsModule(), nullptr);
    LogCapture log;
    std::vector<std::thread> jobs;
    // Sized before the threads start, with one element for each job. No two jobs write the same
    // element, and the main thread reads them only after the joins.
    std::vector<Vector4> answers(8);
    // Relaxed on purpose: the jobs start together without synchronising
    // with each other, as update jobs of different systems do.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int j = 0; j < 8; ++j)
        jobs.emplace_back(
            [&, j]
            {
                SpawnValuesModule values;
                values.gravityMultiplier.SetScalar(1.0f);
                ready.fetch_add(1, std::memory_order_relaxed);
                while (!go.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                for (int k = 0; k < 200; ++k)
                    answers[size_t(j)] = values.GetGravity();
            });
    // Waits until all eight jobs stand at the gate, so that their first calls come close together
    // and compete for the one warning.
    while (ready.load(std::memory_order_relaxed) < 8)
        std::this_thread::yield();
    go.store(true, std::memory_order_relaxed);
    for (std::thread& job : jobs)
        job.join();
    // One more module asks after the jobs have ended, which shows that the warning is not kept per
    // module: 8 x 200 + 1 = 1601 calls leave one record.
    SpawnValuesModule later;
    later.gravityMultiplier.SetScalar(2.0f);
    later.GetGravity();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    for (const Vector4& g : answers)
    {
        EXPECT_EQ(g.x, kParticleDefaultGravity.x);
        EXPECT_EQ(g.y, kParticleDefaultGravity.y);
        EXPECT_EQ(g.z, kParticleDefaultGravity.z);
    }
}

TEST(SpawnValuesModule, StepAddsGravityTimesTheMultiplierAndTheStepInTheSystemsSpace)
{
    WithPhysics with;
    with.physics.gravity = Vector3(0.0f, -10.0f, 0.0f);
    PlaybackModule playback;
    playback.duration = 4.0f;
    ParticleSystemState state;
    // World to emitter: a quarter turn about z, y goes to x.
    state.worldToEmitter.SetIdentity();
    // The first row takes world y into emitter x, so a gravity of (0, -10, 0) becomes (-10, 0, 0)
    // for a system in local space.
    state.worldToEmitter.Get(0, 1) = 1.0f;
    state.worldToEmitter.Get(1, 1) = 0.0f;
    state.worldToEmitter.Get(1, 0) = -1.0f;
    state.worldToEmitter.Get(0, 0) = 0.0f;
    // Half of the duration of 4, so a curve is evaluated at t = 0.5.
    state.playbackTime = 2.0f;
    // Each lane has its own step, so a step applied to the wrong particle changes the result. The
    // array repeats the numbers for the scalar check.
    const __m128 step = _mm_setr_ps(0.1f, 0.2f, 0.3f, 0.4f);
    const float steps[4] = {0.1f, 0.2f, 0.3f, 0.4f};

    struct Case
    {
        const char* what;
        int16_t mode;
        int32_t space;
    };
    for (const Case& c :
         {Case{"constant, local", int16_t(ParticleCurveMode::Constant), kParticleSpaceLocal},
          Case{"constant, world", int16_t(ParticleCurveMode::Constant), kParticleSpaceWorld},
          Case{"curve, local", int16_t(ParticleCurveMode::Curve), kParticleSpaceLocal},
          Case{"random, world", int16_t(ParticleCurveMode::RandomBetweenConstants), kParticleSpaceWorld},
          Case{"random, local", int16_t(ParticleCurveMode::RandomBetweenConstants), kParticleSpaceLocal}})
    {
        SpawnValuesModule values;
        playback.simulationSpace = c.space;
        if (c.mode == int16_t(ParticleCurveMode::Curve))
        {
            // maxCurve the ramp t, so at t = 0.5 the multiplier is 0.5 × 2.
            values.gravityMultiplier.mode = c.mode;
            SetCurveToLinearRamp(values.gravityMultiplier.maxCurve, values.gravityMultiplier.maxForm);
            values.gravityMultiplier.SetScalar(2.0f);
        }
        else if (c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants))
            SetRandomBetweenConstants(values.gravityMultiplier, 0.0f, 2.0f);
        else
            values.gravityMultiplier.SetScalar(1.0f);
        Store store(8);
        for (uint32_t i = 0; i < 8; ++i)
            store.p.randomSeed[i] = 1000u + 7919u * i;
        FillChannel(store.p.velocityX, 1.0f);
        FillChannel(store.p.velocityY, 1.0f);
        FillChannel(store.p.velocityZ, 1.0f);
        // The animated velocities start at 5 to show that Step sets them to 0, whereas it adds to
        // the velocities above.
        FillChannel(store.p.animatedVelocityX, 5.0f);
        FillChannel(store.p.animatedVelocityY, 5.0f);
        FillChannel(store.p.animatedVelocityZ, 5.0f);
        values.Step(playback, state, store.p, 0, 8, step, false);
        for (uint32_t i = 0; i < 8; ++i)
        {
            // The constant and the ramp at t = 0.5 times 2 are both 1.
            float m = 1.0f;
            // Between 0 and 2 the multiplier is twice the particle's own random value. It comes
            // from the stored seed and a fixed offset and not from the generator, so it stays the
            // same from step to step.
            if (c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants))
                m = 2.0f * ParticleRandomValue(store.p.randomSeed[i], kGravityMultiplierRandomOffset);
            // For particle 5 with a multiplier of 1 this is -10 x 1 x 0.2 = -2, which takes its
            // velocity from 1 to -1.
            const float dv = -10.0f * m * steps[i % 4];
            const bool world = c.space == kParticleSpaceWorld;
            // In emitter space world y is emitter -x.
            EXPECT_NEAR(store.p.velocityX[i], world ? 1.0f : 1.0f + dv, 1e-5f) << c.what << " " << i;
            EXPECT_NEAR(store.p.velocityY[i], world ? 1.0f + dv : 1.0f, 1e-5f) << c.what << " " << i;
            EXPECT_EQ(store.p.velocityZ[i], 1.0f) << c.what;
            EXPECT_EQ(store.p.animatedVelocityX[i], 0.0f) << c.what;
            EXPECT_EQ(store.p.animatedVelocityY[i], 0.0f) << c.what;
            EXPECT_EQ(store.p.animatedVelocityZ[i], 0.0f) << c.what;
        }
    }

    // A gravity shorter than the small length adds nothing.
    with.physics.gravity = Vector3(1e-6f, 0.0f, 0.0f);
    SpawnValuesModule values;
    values.gravityMultiplier.SetScalar(1000.0f);
    Store store(4);
    FillChannel(store.p.velocityX, 1.0f);
    values.Step(playback, state, store.p, 0, 4, step, false);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(store.p.velocityX[i], 1.0f);
}

TEST(SpawnValuesModule, StepClearsAngularVelocitiesOnlyForEnabledSpinModulesOfAStoreThatKeepsThem)
{
    // The gravity multiplier keeps its default of 0, so Step asks no physics module here.
    SpawnValuesModule values;
    PlaybackModule playback;
    ParticleSystemState state;
    const __m128 step = _mm_set1_ps(0.1f);
    for (bool rotation3D : {false, true})
        for (bool spin : {false, true})
        {
            Store store(4);
            store.p.EnableAngularVelocity();
            if (rotation3D)
                store.p.Enable3DRotation();
            for (ParticleFloatChannel* c :
                 {&store.p.angularVelocityX, &store.p.angularVelocityY, &store.p.angularVelocityZ})
                FillChannel(*c, 3.0f);
            values.Step(playback, state, store.p, 0, 4, step, spin);
            // The last argument of Step decides: true brings the 3 to 0, false leaves it. The x
            // and y channels are looked at only when the store has 3D rotation.
            EXPECT_EQ(store.p.angularVelocityZ[2], spin ? 0.0f : 3.0f);
            if (!rotation3D)
                continue;
            EXPECT_EQ(store.p.angularVelocityX[2], spin ? 0.0f : 3.0f);
            EXPECT_EQ(store.p.angularVelocityY[2], spin ? 0.0f : 3.0f);
        }
}

TEST(SpawnValuesModule, NewParticlesTakeRawSeedsTheEmissionMatrixAndTheStartCurves)
{
    PlaybackModule playback;
    SpawnValuesModule values;
    values.SeedRandom(99);
    SetRandomBetweenConstants(values.startLifetime, 0.00001f, 4.0f);
    // The range reaches below 0 so that a negative draw can occur; the check below expects it to
    // be raised to 0.
    SetRandomBetweenConstants(values.startSizeX, -1.0f, 3.0f);
    SetRandomBetweenConstants(values.startRotationZ, 1.0f, 2.0f);
    values.startRotationX.SetScalar(0.5f);
    values.startColor.maxColor = PackedColor(255, 255, 100, 50);
    values.SetInheritedValues(PackedColor(255, 128, 0, 255), Vector3(2.0f, 3.0f, 4.0f),
                              Vector3(0.0f, 0.0f, 0.25f), Vector3(0.0f, 1.0f, 0.0f));
    // Six particles are padded to eight, and the checks below run over all eight, because the
    // module fills whole groups of four.
    Store store(6, true);
    // Particle 1 is given leftovers from an earlier life in the channels that a new particle has
    // to clear.
    for (int k = 0; k < 2; ++k)
        store.p.customFloat[k][1] = 9.0f;
    BitReference{&store.p.lightOwner, 1} = true;
    BitReference{&store.p.insideTrigger, 1} = true;
    store.p.trailPoints.count[1] = 3;
    store.p.customData[0].ResizeInitialized(store.p.GetCount());
    store.p.customData[0][1] = Vector4(1, 2, 3, 4);
    Matrix4x4 emit = Translation(1.0f, 2.0f, 3.0f);
    // The z axis becomes (0, 2, 0), so the particles start along y. Its length of 2 must not reach
    // the velocity.
    emit.m_Data[8] = 0.0f;
    emit.m_Data[9] = 2.0f;
    emit.m_Data[10] = 0.0f;

    // Copied before the call, so that its first draw can be compared with the seeds of the first
    // group. The second group's seeds come from later draws and are not compared.
    RandomState4 expected = values.random;
    values.InitializeNewParticles(playback, store.p, emit, 0, 0.0f);
    uint32_t seeds[4];
    expected.Next(seeds);
    for (uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        if (i < 4)
        {
            EXPECT_EQ(store.p.randomSeed[i], seeds[i]) << "the first draw is the seeds";
        }
        EXPECT_EQ(store.p.positionX[i], 1.0f);
        EXPECT_EQ(store.p.positionZ[i], 3.0f);
        EXPECT_EQ(store.p.velocityX[i], 0.0f);
        EXPECT_EQ(store.p.velocityY[i], 1.0f) << "the z axis normalised";
        EXPECT_EQ(store.p.age[i], 0.0f);
        const float inverse = store.p.inverseLifetime[i];
        // The inverse lies between 1/4, for the longest lifetime of 4, and the reciprocal of the
        // least lifetime. The factors leave room for rounding.
        EXPECT_LE(inverse, 1.0f / kParticleSpawnMinLifetime * 1.0001f);
        EXPECT_GE(inverse, 0.25f * 0.9999f);
        // Three equal sizes without sizePerAxis, each times its inherited factor.
        EXPECT_GE(store.p.size[i], 0.0f);
        // One draw is multiplied by the inherited 2, 3 and 4, so a draw of 1.5 gives 3, 4.5 and 6.
        // Dividing the x size by 2 gets the draw back.
        EXPECT_FLOAT_EQ(store.p.sizeY[i], store.p.size[i] / 2.0f * 3.0f);
        EXPECT_FLOAT_EQ(store.p.sizeZ[i], store.p.size[i] / 2.0f * 4.0f);
        // Rotation: the inherited offset plus the draw; x and y 0 without rotationPerAxis.
        EXPECT_GE(store.p.rotationZ[i], 1.25f);
        EXPECT_LE(store.p.rotationZ[i], 2.25f);
        // startRotationX is 0.5, but it has no effect while rotationPerAxis is off.
        EXPECT_EQ(store.p.rotationX[i], 0.0f);
        EXPECT_EQ(store.p.angularVelocityX[i], 0.0f);
        EXPECT_EQ(store.p.birthVelocityY[i], 0.0f);
        EXPECT_EQ(store.p.color[i], PackedColor(255, 128, 0, 50)) << "255 keeps, 128 halves 255 to 128";
        EXPECT_EQ(store.p.axisY[i], 1.0f) << "the inherited axis";
        EXPECT_EQ(store.p.customFloat[0][i], 0.0f);
        EXPECT_EQ(store.p.customFloat[1][i], 0.0f);
        EXPECT_EQ(store.p.trailPoints.count[i], 0);
        EXPECT_EQ(store.p.trailPoints.head[i], store.p.trailPoints.pointsPerParticle - 1);
        EXPECT_EQ(store.p.customData[0][i].w, 0.0f);
    }
    // The mask 2 picks the bit of particle 1, which was set before the call.
    EXPECT_EQ(store.p.lightOwner.m_Words[0] & 2u, 0u);
    EXPECT_EQ(store.p.insideTrigger.m_Words[0] & 2u, 0u);
    // The lifetime's reciprocal with the least lifetime for the short draws.
    SetCurveToConstant(values.startLifetime.maxCurve, values.startLifetime.maxForm, 4.0f);
    values.startLifetime.mode = int16_t(ParticleCurveMode::Constant);
    values.startLifetime.SetScalar(4.0f);
    // The calls from here on start at index 4, so they rewrite only the second group, and particle
    // 5 stands for it.
    values.InitializeNewParticles(playback, store.p, emit, 4, 0.0f);
    EXPECT_NEAR(store.p.inverseLifetime[5], 0.25f, 1e-6f);
    values.startLifetime.SetScalar(0.0f);
    values.InitializeNewParticles(playback, store.p, emit, 4, 0.0f);
    // A lifetime of 0 is raised to the least lifetime, which keeps the reciprocal finite.
    EXPECT_NEAR(store.p.inverseLifetime[5], 1.0f / kParticleSpawnMinLifetime, 1.0f);

    // A zero z axis gives zero velocity; no inherited axis gives the default;
    // per-axis rotation and size draw on their own; a colour byte of 255
    // stays with a multiplier of 255.
    values.ClearInheritedValues();
    values.rotationPerAxis = values.sizePerAxis = true;
    values.startColor.maxColor = PackedColor(255, 255, 255, 255);
    values.startSizeY.SetScalar(7.0f);
    emit.m_Data[9] = 0.0f;
    values.InitializeNewParticles(playback, store.p, emit, 4, 0.0f);
    // Normalising an axis of length 0 would divide by 0, so the module has to give 0 here and not
    // a NaN.
    EXPECT_EQ(store.p.velocityY[5], 0.0f);
    EXPECT_EQ(store.p.axisZ[5], kDefaultParticleAxis.z);
    EXPECT_EQ(store.p.rotationX[5], 0.5f);
    EXPECT_EQ(store.p.sizeY[5], 7.0f);
    EXPECT_EQ(store.p.color[5], PackedColor(255, 255, 255, 255));
}

TEST(SpawnValuesModule, TheFlipNegatesRotationsByEachParticlesOwnSeed)
{
    PlaybackModule playback;
    const uint32_t zeroFlip = SeedWithFlipValueWord(0);
    const uint32_t someFlip = SeedWithFlipValueWord(1);
    // These become the particles' seeds, since the module draws the seeds first. Particle 0 then
    // has a flip value of exactly 0 and particle 1 the smallest value above it.
    const uint32_t words[4] = {zeroFlip, someFlip, 12345u, 0xFFFFFFFFu};
    for (float chance : {0.0f, 1.0f})
    {
        SpawnValuesModule values;
        values.startRotationZ.SetScalar(0.5f);
        values.rotationFlipChance = chance;
        PlantNextWords(values.random, words);
        Store store(4);
        values.InitializeNewParticles(playback, store.p, Translation(0, 0, 0), 0, 0.0f);
        ASSERT_EQ(store.p.randomSeed[0], zeroFlip);
        ASSERT_EQ(store.p.randomSeed[1], someFlip);
        for (uint32_t i = 0; i < 4; ++i)
        {
            // A value equal to the chance still flips, so particle 0 is negated even at a chance
            // of 0, while particle 1 is not. At a chance of 1 all four are negated.
            const bool negated = chance == 1.0f || i == 0;
            EXPECT_EQ(store.p.rotationZ[i], negated ? -0.5f : 0.5f) << chance << " " << i;
        }
    }
}

TEST(SpawnValuesModule, ARequestSpawnsItsParticlesWithAgesOffsetsAndTheEmitterVelocity)
{
    PlaybackModule playback;
    playback.duration = 10.0f;
    SpawnValuesModule values;
    values.startLifetime.SetScalar(2.0f);
    Store store(12, true);
    // The checks below show how the numbers are used: 0.5 has already passed of each life, 0.25
    // and 0.1 give the offsets, and three of the six particles get one.
    EmissionRequest request{5.0f, 0.5f, 0.25f, 0.1f, 6, 3};
    // One particle is already there, so the first new one goes to index 1. The start need not be a
    // multiple of four.
    uint32_t running = 1;
    values.SpawnFromRequest(playback, store.p, Translation(4, 5, 6), Vector3(7, 8, 9), request, running);
    EXPECT_EQ(running, 7u) << "six particles counted, the padding not";
    for (uint32_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        // The first three particles are spaced 0.1 apart and the other three start together. Ages
        // are percentages of the lifetime of 2: the first has an offset of 0.025, so 1.475 remains
        // and its age is 26.25. The last three have 1.5 left and an age of 25.
        const float offset = k < 3 ? (0.25f + float(k)) * 0.1f : 0.0f;
        const float remaining = 2.0f - 0.5f - offset;
        EXPECT_NEAR(store.p.age[1 + k], 100.0f * (1.0f - remaining / 2.0f), 1e-4f);
        EXPECT_NEAR(store.p.inverseLifetime[1 + k], 0.5f, 1e-6f);
        EXPECT_EQ(store.p.birthVelocityX[1 + k], 7.0f);
        EXPECT_EQ(store.p.birthVelocityZ[1 + k], 9.0f);
        EXPECT_EQ(store.p.positionY[1 + k], 5.0f);
        EXPECT_EQ(store.p.axisZ[1 + k], kDefaultParticleAxis.z);
    }

    // A request that has outlived its lifetime takes no slots, but the
    // generator moves on: the next request draws other seeds.
    SpawnValuesModule same = values, skipped = values;
    // An age of 3 is past the lifetime of 2. Both copies began with the same generator state, so a
    // difference in their next seeds can come only from this request.
    EmissionRequest old{5.0f, 3.0f, 0.0f, 0.0f, 4, 0};
    uint32_t at = 0;
    skipped.SpawnFromRequest(playback, store.p, Translation(0, 0, 0), Vector3(0, 0, 0), old, at);
    EXPECT_EQ(at, 0u);
    EmissionRequest fresh{5.0f, 0.0f, 0.0f, 0.0f, 4, 0};
    Store a(4), b(4);
    uint32_t atA = 0, atB = 0;
    same.SpawnFromRequest(playback, a.p, Translation(0, 0, 0), Vector3(0, 0, 0), fresh, atA);
    skipped.SpawnFromRequest(playback, b.p, Translation(0, 0, 0), Vector3(0, 0, 0), fresh, atB);
    EXPECT_EQ(atA, 4u);
    EXPECT_EQ(atB, 4u);
    EXPECT_NE(a.p.randomSeed[0], b.p.randomSeed[0]);
}

TEST(SpawnValuesModule, ParameterDefaultsFillWhatTheFirstNineBytesDoNotGive)
{
    SpawnValuesModule values;
    // The three ranges do not overlap, so a size drawn for the wrong axis would fall outside its
    // bounds.
    SetRandomBetweenConstants(values.startSizeX, 1.0f, 2.0f);
    SetRandomBetweenConstants(values.startSizeY, 3.0f, 4.0f);
    SetRandomBetweenConstants(values.startSizeZ, 5.0f, 6.0f);
    values.startRotationY.SetScalar(0.75f);
    values.startLifetime.SetScalar(3.0f);
    // The flip chance and the inherited values are set only to show that this path ignores them:
    // no rotation turns negative and the colour stays white.
    values.rotationFlipChance = 1.0f;
    values.SetInheritedValues(PackedColor(0, 0, 0, 0), Vector3(9, 9, 9), Vector3(1, 1, 1), Vector3(0, 1, 0));
    Store store(0);
    store.p.EnableAxis();
    store.p.Enable3DRotation();
    store.p.Enable3DSize();
    Matrix4x4 emit = Translation(1, 2, 3);
    // The axis keeps its length here and gives a velocity of 2, whereas InitializeNewParticles
    // normalises it.
    emit.m_Data[10] = 2.0f;

    ScriptEmitParams none{};
    none.placeOnShape = 1;
    // Five records take two groups of four draws, and the second group is used for one record
    // only.
    ScriptParticle records[5] = {};
    RandomState4 draws = values.random;
    values.FillParameterDefaults(store.p, emit, none, records, 5);
    // The draws of the first group in their order: rotation z, y, x, size z,
    // y, x, colour, seed, lifetime.
    uint32_t word[9][4];
    // Constant values use up their draws too: three go to the rotations although none is random,
    // so the z size is word 3. The seed is the eighth draw here, while InitializeNewParticles
    // draws it first.
    for (auto& w : word)
        draws.Next(w);
    // Turns a raw word into a value from 0 to 1. Each size range is 1 wide, so a size is its low
    // end plus this value. The seed takes the whole word unchanged.
    auto unit = [&](int k, int lane) { return float(word[k][lane] & kRandomFloatMask) * kRandomFloatScale; };
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_FLOAT_EQ(records[lane].size[2], 5.0f + unit(3, lane));
        EXPECT_FLOAT_EQ(records[lane].size[1], 3.0f + unit(4, lane));
        EXPECT_FLOAT_EQ(records[lane].size[0], 1.0f + unit(5, lane));
        EXPECT_EQ(records[lane].randomSeed, word[7][lane]);
    }
    for (const ScriptParticle& r : records)
    {
        EXPECT_EQ(r.position[2], 3.0f);
        EXPECT_EQ(r.velocity[2], 2.0f) << "the forward axis through the matrix";
        EXPECT_EQ(r.axis[2], kParticleForwardAxis.z);
        // Three draws for the sizes whatever sizePerAxis says; nothing inherited.
        EXPECT_GE(r.size[0], 1.0f);
        EXPECT_LE(r.size[0], 2.0f);
        EXPECT_GE(r.size[1], 3.0f);
        EXPECT_LE(r.size[2], 6.0f);
        EXPECT_GE(r.size[2], 5.0f);
        EXPECT_EQ(r.rotation[1], 0.75f) << "no flip";
        EXPECT_EQ(r.rotation[2], 0.0f);
        EXPECT_EQ(r.color, PackedColor(255, 255, 255, 255));
        EXPECT_EQ(r.startLifetime, 3.0f);
        EXPECT_EQ(r.remainingLifetime, 3.0f);
    }
    EXPECT_NE(records[0].randomSeed, records[1].randomSeed);

    ScriptEmitParams all{};
    // Sets nine flags at once from givesPosition onward, which needs them to stay side by side and
    // one byte each.
    std::memset(&all.givesPosition, 1, 9);
    ScriptParticle given[2] = {};
    for (ScriptParticle& r : given)
    {
        r.position[0] = r.velocity[0] = r.axis[0] = r.rotation[0] = r.angularVelocity[0] = r.size[0] = -7.0f;
        r.color = PackedColor(1, 2, 3, 4);
        r.randomSeed = 55;
        r.startLifetime = 8.0f;
        // Differs from the start lifetime on purpose: the call must overwrite it with 8 even
        // though the lifetime was given.
        r.remainingLifetime = 1.0f;
    }
    const RandomState4 before = values.random;
    values.FillParameterDefaults(store.p, emit, all, given, 2);
    for (const ScriptParticle& r : given)
    {
        EXPECT_EQ(r.position[0], -7.0f);
        EXPECT_EQ(r.velocity[0], -7.0f);
        EXPECT_EQ(r.axis[0], -7.0f);
        EXPECT_EQ(r.rotation[0], -7.0f);
        EXPECT_EQ(r.angularVelocity[0], -7.0f);
        EXPECT_EQ(r.size[0], -7.0f);
        EXPECT_EQ(r.color, PackedColor(1, 2, 3, 4));
        EXPECT_EQ(r.randomSeed, 55u);
        EXPECT_EQ(r.remainingLifetime, 8.0f) << "the remaining lifetime is the start lifetime";
    }
    EXPECT_EQ(std::memcmp(&before, &values.random, sizeof(before)), 0) << "nothing to draw";
}

TEST(SpawnValuesModule, TheSameSeedGivesTheSameStartValuesAndReseedingRepeatsThem)
{
    PlaybackModule playback;
    // Starts at index 0 and so fills all eight particles, which takes two groups of draws each
    // time.
    auto emit = [&](SpawnValuesModule& values, Store& store)
    { values.InitializeNewParticles(playback, store.p, Translation(0, 0, 0), 0, 1.0f); };
    SpawnValuesModule one, two;
    for (SpawnValuesModule* v : {&one, &two})
    {
        // The lifetime, size and colour get ranges with a width, so that equal results depend on
        // equal draws and not just on equal settings.
        SetRandomBetweenConstants(v->startLifetime, 1.0f, 5.0f);
        SetRandomBetweenConstants(v->startSizeX, 0.0f, 1.0f);
        v->startColor.mode = int16_t(ParticleGradientMode::RandomBetweenColors);
        v->startColor.minColor = PackedColor(0, 0, 0, 0);
        v->SeedRandom(1234);
    }
    Store a(8), b(8), c(8);
    emit(one, a);
    emit(two, b);
    // Puts the first module back to its starting state after a run has moved it on. The second is
    // left as it is for the last check.
    one.SeedRandom(1234);
    emit(one, c);
    for (uint32_t i = 0; i < 8; ++i)
        for (const Store* other : {&b, &c})
        {
            EXPECT_EQ(a.p.randomSeed[i], other->p.randomSeed[i]);
            EXPECT_EQ(a.p.inverseLifetime[i], other->p.inverseLifetime[i]);
            EXPECT_EQ(a.p.size[i], other->p.size[i]);
            EXPECT_EQ(a.p.color[i], other->p.color[i]);
        }
    Store d(8);
    emit(two, d);
    EXPECT_NE(a.p.randomSeed[0], d.p.randomSeed[0]) << "without re-seeding the draws go on";
}
