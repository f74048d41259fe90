/*
 * Drives the animator's Update directly on a hand-built particle array and update data, and checks
 * ageing, removal, damping, growth, colour, random force and bounds after each pass. Other tests
 * cover the stored form of its fields and the autodestruct state, which moves from 1 to 2 once
 * particles were seen and then schedules the entity's destruction. The last two put an emitter on
 * the same entity, where Emit fills the array that the animator then ages. Expected random values
 * come from a second generator with a fixed seed, so the order of the draws matters.
 */
#include "LegacyParticleTestSupport.h"
#include "app/DeferredCallQueue.h"
#include "particles/legacy/LegacyParticleAnimator.h"

#include <cmath>
#include <cstring>

namespace
{

// Remaining and starting energy are given separately, so that a test can place a particle at any
// age. The fields not set here are zero, so it starts at the origin.
LegacyParticle Particle(float energy, float startEnergy, Vector3 velocity = Vector3())
{
    LegacyParticle p{};
    p.energy = energy;
    p.startEnergy = startEnergy;
    p.velocity = velocity;
    p.size = 1.0f;
    return p;
}

} // namespace

class LegacyAnimatorTest : public LegacyParticleTest
{
protected:
    // Without an entity the animator gets one of its own; passing an emitter's entity puts both
    // side by side, as the emitter tests at the end need.
    LegacyParticleAnimator* MakeAnimator(Entity* entity = nullptr)
    {
        LegacyParticleAnimator* animator = Make<LegacyParticleAnimator>();
        (entity ? entity : MakeEntity())->AddComponent(animator);
        return animator;
    }
    LegacyParticleArray particles;
    LegacyParticleUpdateData data;
};

TEST_F(LegacyAnimatorTest, StoredFormClampsDampingAndKeepsTheAutodestructState)
{
    LegacyParticleAnimator* source = MakeAnimator();
    source->colorKeys[2] = PackedColor(1, 2, 3, 4);
    source->sizeGrow = 0.5f;
    struct Case
    {
        // In order: the damping and flag written, the reader's autodestruct before the read, then
        // the damping and autodestruct it must have afterwards. A stored true turns 0 into 1 but
        // leaves a 2 already reached; a stored false resets 2 to 0. A NaN damping is read as 1.
        float damping;
        bool stored;
        int32_t before;
        float damped;
        int32_t after;
    } cases[] = {{3.0f, true, 0, 1.0f, 1}, {-1.0f, true, 2, 0.0f, 2}, {0.5f, true, 1, 0.5f, 1},
                 {0.5f, false, 2, 0.5f, 0}, {std::nanf(""), true, 0, 1.0f, 1}};
    for (const Case& c : cases)
    {
        source->damping = c.damping;
        source->autodestruct = c.stored ? 1 : 0;
        // The base component's bytes are measured separately, so that the offsets below count from
        // the animator's own first field.
        const auto base = WriteWith([&](BinaryWriter& w) { source->Component::Transfer(w); });
        const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
        ASSERT_EQ(bytes.size(), base.size() + 82); // 4 + 20 + 24 + 4 + 24 + 4 + 2
        float storedDamping;
        // Offset 76 is the sum of the parts before the damping: 4 + 20 + 24 + 4 + 24. Two bytes
        // follow it, and the last one is the autodestruct flag.
        std::memcpy(&storedDamping, bytes.data() + base.size() + 76, 4);
        // False only for NaN, which would fail both equality checks.
        if (c.damping == c.damping)
        {
            EXPECT_EQ(storedDamping, c.damping); // written raw, clamped after
            // Writing also clamps the source's own field, which is why the loop sets the damping
            // afresh for each case.
            EXPECT_EQ(source->damping, std::clamp(c.damping, 0.0f, 1.0f));
        }
        EXPECT_EQ(bytes.back(), c.stored ? 1 : 0);
        LegacyParticleAnimator* copy = Make<LegacyParticleAnimator>();
        copy->autodestruct = c.before;
        ReadWith(bytes, [&](BinaryReader& r) { copy->TransferRead(r); });
        EXPECT_EQ(copy->damping, c.damped);
        EXPECT_EQ(copy->autodestruct, c.after);
        EXPECT_EQ(copy->colorKeys[2].b, 3);
        EXPECT_EQ(copy->sizeGrow, 0.5f);
        DestroyObjectWithChecks(copy, true);
    }
}

TEST_F(LegacyAnimatorTest, ADeadParticleIsReplacedByTheLastWhichIsAgedInTheSamePass)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    // 0.01 of energy does not last a step of 0.02, so this particle dies and frees slot 0.
    particles.push_back(Particle(0.01f, 1.0f));
    particles.push_back(Particle(2.0f, 2.0f, Vector3(0, 0, 0)));
    particles[1].position = Vector3(5, 0, 0);
    animator->Update(particles, data, 0.02f);
    ASSERT_EQ(particles.size(), 1u);
    // 2.0 - 0.02: the moved particle is aged exactly once. Skipping it would leave 2.0, ageing it
    // twice 1.96.
    EXPECT_FLOAT_EQ(particles[0].energy, 1.98f);
    // The dead particle sat at the origin; had it been counted, the minimum would be 0.
    EXPECT_EQ(data.boundsMin.x, 5.0f);
    EXPECT_EQ(data.boundsMax.x, 5.0f);
}

TEST_F(LegacyAnimatorTest, DampingIsIndependentOfTheFrameRate)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    // Damping is the share of velocity kept per second, so a step keeps 0.5 to the power of its
    // length. Sixty steps of 1/60 multiply up to 0.5 again, and 4 becomes 2 for each frame count.
    animator->damping = 0.5f;
    animator->animateColor = false;
    for (int frames : {1, 10, 60})
    {
        particles.resize(0);
        particles.push_back(Particle(100.0f, 100.0f, Vector3(4, 0, 0)));
        for (int i = 0; i < frames; ++i)
            animator->Update(particles, data, 1.0f / float(frames));
        EXPECT_NEAR(particles[0].velocity.x, 2.0f, 1e-4f) << frames;
    }
}

TEST_F(LegacyAnimatorTest, MaxGrownSizeFollowsTheGrowthOverTheLongestLife)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    particles.push_back(Particle(10.0f, 10.0f));
    data.maxSize = 1.5f;
    data.maxEnergy = 2.0f;
    // Growth compounds: 1.5 * (1 + 1)^2 = 6 over a life of 2, where linear growth would give 4.5.
    // With no growth or shrinking the largest size is the one at birth, so 1.5 stays.
    for (auto [grow, expected] : {std::pair{-0.5f, 1.5f}, std::pair{1.0f, 6.0f}, std::pair{0.0f, 1.5f}})
    {
        animator->sizeGrow = grow;
        animator->Update(particles, data, 0.01f);
        EXPECT_FLOAT_EQ(data.maxGrownSize, expected) << grow;
    }
}

TEST_F(LegacyAnimatorTest, ColourRunsFromTheFirstKeyAtBirthToTheLastAtDeath)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    for (int i = 0; i < 5; ++i)
        animator->colorKeys[i] = PackedColor(uint8_t(i * 60), uint8_t(255 - i * 60), uint8_t(i * 10), uint8_t(200));
    particles.push_back(Particle(1.0f + 0.01f, 1.0f)); // young: after the step, energy = startEnergy
    particles.push_back(Particle(0.011f, 1.0f));        // about to die
    // Both survive the step. The second is left with 0.001 of its energy, within a hundredth of a
    // key of the last one, (240, 15, 40).
    animator->Update(particles, data, 0.01f);
    const PackedColor young = particles[0].color;
    const PackedColor old = particles[1].color;
    EXPECT_NEAR(young.r, 0, 1);
    EXPECT_NEAR(young.g, 255, 1);
    EXPECT_EQ(young.a, 200);
    EXPECT_NEAR(old.r, 240, 1);
    EXPECT_NEAR(old.g, 15, 1);
    EXPECT_NEAR(old.b, 40, 1);
    // Half way between keys 1 and 2 (t = 2.5 from death).
    particles[0] = Particle(0.625f + 0.01f, 1.0f);
    animator->Update(particles, data, 0.01f);
    // Keys 1 and 2 have red 60 and 120, so the midpoint is 90.
    EXPECT_NEAR(particles[0].color.r, 90, 1);
}

TEST_F(LegacyAnimatorTest, RandomForceDrawsZThenYThenX)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    animator->randomForce = Vector3(1, 2, 3);
    animator->animateColor = false;
    particles.push_back(Particle(10.0f, 10.0f));
    // Starting at rest with a step of one second makes the new velocity equal to the drawn force
    // itself.
    animator->Update(particles, data, 1.0f);
    RandomState g{};
    g.Seed(2);
    // All three come from one sequence, so another order would give each axis a different value,
    // not just a swapped one.
    const float z = g.RangeFloat(-3, 3);
    const float y = g.RangeFloat(-2, 2);
    const float x = g.RangeFloat(-1, 1);
    EXPECT_FLOAT_EQ(particles[0].velocity.x, x);
    EXPECT_FLOAT_EQ(particles[0].velocity.y, y);
    EXPECT_FLOAT_EQ(particles[0].velocity.z, z);
    EXPECT_FLOAT_EQ(particles[0].position.z, z); // moved by the new velocity
}

TEST_F(LegacyAnimatorTest, RotationAxisTurnsTheVelocity)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    animator->worldRotationAxis = Vector3(0, 1, 0);
    particles.push_back(Particle(10.0f, 10.0f, Vector3(1, 0, 0)));
    animator->Update(particles, data, 0.1f);
    // A x v with A = (0, 0.1, 0) and v = (1, 0, 0) adds (0, 0, -0.1).
    EXPECT_FLOAT_EQ(particles[0].velocity.z, -0.1f);
}

TEST_F(LegacyAnimatorTest, AutodestructWaitsForParticlesOrAnEmitterThatStopped)
{
    // The queue is installed before the first Update, so that a scheduled destruction can be
    // looked up in it by entity id and callback.
    DeferredCallQueue queue(MemoryCategory::Default, 0);
    SetManager(kDeferredCallQueueSlot, &queue);
    LegacyParticleAnimator* animator = MakeAnimator();
    Entity* entity = animator->GetEntity();
    const InstanceId id = entity->GetInstanceId();
    animator->autodestruct = 1;
    animator->Update(particles, data, 0.02f); // never emitted
    EXPECT_FALSE(queue.IsScheduled(id, &DestroyObjectDelayedCallback, nullptr, nullptr));
    // With 1, only an emitter that emitted and stopped.
    data.hasEmitted = true;
    data.emitting = true;
    EXPECT_FALSE(animator->WillAutodestruct(data));
    data.emitting = false;
    EXPECT_TRUE(animator->WillAutodestruct(data));
    // While the world is not running nothing destroys itself, even though the emitter has emitted
    // and stopped.
    SetWorldRunning(false);
    EXPECT_FALSE(animator->WillAutodestruct(data));
    SetWorldRunning(true);
    data.hasEmitted = false;
    // Particles seen: 2, and the first frame without them schedules the entity's end.
    particles.push_back(Particle(0.01f, 1.0f));
    // The particle dies during this very step, yet it counts as seen: the state goes to 2 and
    // scheduling waits for the next update, which starts empty.
    animator->Update(particles, data, 0.02f);
    EXPECT_EQ(animator->autodestruct, 2);
    EXPECT_FALSE(queue.IsScheduled(id, &DestroyObjectDelayedCallback, nullptr, nullptr));
    // hasEmitted is false here, so state 2 alone brings about the scheduling.
    animator->Update(particles, data, 0.02f);
    EXPECT_TRUE(queue.IsScheduled(id, &DestroyObjectDelayedCallback, nullptr, nullptr));
    // Clearing the queue runs the destruction.
    std::erase(entities, entity);
    // The entity was taken out of the fixture's list first, because the pointer is no longer valid
    // after this call.
    queue.Clear();
    // The queue is a local, so the slot must not keep pointing at it after the test returns.
    SetManager(kDeferredCallQueueSlot, nullptr);
}

TEST_F(LegacyAnimatorTest, SetColorKeysClampsAndRounds)
{
    LegacyParticleAnimator* animator = MakeAnimator();
    const Color in[5] = {Color(1.5f, -0.5f, 0.5f, 0.2f), Color(0, 0, 0, 0), Color(1, 1, 1, 1), Color(0.1f, 0.2f, 0.3f, 0.4f),
                         Color(0.999f, 0.001f, 0.5019f, 1)};
    animator->SetColorKeys(in);
    EXPECT_EQ(animator->colorKeys[0].r, 255);
    EXPECT_EQ(animator->colorKeys[0].g, 0);
    // 0.5 * 255 = 127.5 rounds up to 128; truncation would give 127. Likewise 0.999 in the last
    // key gives 254.7 and so 255.
    EXPECT_EQ(animator->colorKeys[0].b, 128);
    EXPECT_EQ(animator->colorKeys[0].a, 51);
    EXPECT_EQ(animator->colorKeys[4].r, 255);
    EXPECT_EQ(animator->colorKeys[4].g, 0);
    Color out[5];
    animator->GetColorKeys(out);
    EXPECT_FLOAT_EQ(out[3].g, 51.0f / 255.0f);
}

// The emitter and its animator together, driven as the frame hook drives them.
TEST_F(LegacyAnimatorTest, ARateOfTenGivesTenParticlesASecond)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    MakeAnimator(emitter->GetEntity());
    emitter->minEmission = emitter->maxEmission = 10.0f;
    emitter->minEnergy = emitter->maxEnergy = 1.0f;
    uint32_t created = 0;
    for (int frame = 0; frame < 40; ++frame)
    {
        // Half a particle is due per frame, 10 * 0.05, so the emitter has to carry the fraction
        // over. The count is taken around Emit alone, since the animator's update may remove
        // particles.
        const uint32_t before = emitter->GetParticleArray().size();
        emitter->Emit(0.05f);
        const uint32_t made = emitter->GetParticleArray().size() - before;
        EXPECT_LE(made, 1u);
        created += made;
        emitter->GetEntity()->GetComponent<LegacyParticleAnimator>()->Update(emitter->GetParticleArray(),
                                                                             emitter->GetUpdateData(), 0.05f);
    }
    EXPECT_NEAR(double(created), 20.0, 1.0); // the rate blend may round just below 10
    // A life of one second at ten a second keeps about ten alive, with one more for the frame in
    // progress.
    EXPECT_LE(emitter->GetParticleArray().size(), 11u);
}

TEST_F(LegacyAnimatorTest, OneShotSkipsItsBurstWhileTheAutodestructIsDue)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    LegacyParticleAnimator* animator = MakeAnimator(emitter->GetEntity());
    emitter->oneShot = true;
    emitter->minEmission = emitter->maxEmission = 3.0f;
    // State 2 with an empty array means the entity is due to be destroyed; a burst now would fill
    // the array again.
    animator->autodestruct = 2;
    emitter->Update(0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 0u);
    animator->autodestruct = 0;
    // The skipped update did not use up the one shot: the full burst of 3 still comes.
    emitter->Update(0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 3u);
}
