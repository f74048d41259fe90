// The particles scripts add: a number emitted at the emitter's current
// transform, one record, records with some values given, and a whole new set.

#include "ParticleSystemTestSupport.h"

#include "core/memory/Allocation.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace
{

// Kept at namespace scope because the allocation observer is a plain function pointer with no
// state of its own. Relaxed order is enough, since the total is the one thing read.
std::atomic<int32_t> s_TemporaryAllocations{0};
void CountTemporary(uint32_t, MemoryCategory category)
{
    if (category == MemoryCategory::Temporary)
        s_TemporaryAllocations.fetch_add(1, std::memory_order_relaxed);
}


// Sets up one system so that positions can be compared exactly: fixed seed, world space, no shape
// and no start speed. An emitted particle therefore lies precisely where the emitter stood.
class ParticleScriptEmissionTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        entity = MakeEntity();
        entity->SetActive(true);
        system = MakeSystem(entity);
        system->playback->randomSeed = 3;
        system->playback->autoRandomSeed = false;
        system->playback->simulationSpace = kParticleSpaceWorld;
        system->shape.enabled = false;
        system->spawnValues->startSpeed.SetScalar(0.0f);
    }
    ParticleArrays& Store() { return *system->particles; }
    ParticleSystemState& State() { return *system->state; }

    Entity* entity = nullptr;
    ParticleSystem* system = nullptr;
};

} // namespace

// Emit while paused: the particles come at the emitter's current position, the
// system plays again, and the emitter fields of the last frame stay.
TEST_F(ParticleScriptEmissionTest, EmitAddsParticlesAtTheCurrentTransformAndKeepsTheFramesEmitter)
{
    // Zero and negative counts leave playback alone, so playState keeps 0. It reads 1 once an
    // emission has started the system and 2 while it is paused.
    system->Emit(0);
    system->Emit(-3);
    EXPECT_EQ(Store().GetCount(), 0u);
    EXPECT_EQ(State().playState, 0) << "nothing emitted, nothing started";

    system->Pause();
    // A copy, taken before the move to (3, 4, 5), so a transform left behind in the state by Emit
    // would show up below as x = 3 and y = 4.
    const Matrix4x4 before = State().emitterToWorld;
    entity->GetComponent<Transform>()->SetWorldPosition(Vector3(3, 4, 5));
    system->Emit(5);
    ASSERT_EQ(Store().GetCount(), 5u);
    EXPECT_EQ(State().playState, 1);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(Store().positionX[i], 3.0f);
        EXPECT_FLOAT_EQ(Store().positionY[i], 4.0f);
        EXPECT_FLOAT_EQ(Store().positionZ[i], 5.0f);
        EXPECT_EQ(Store().age[i], 0.0f) << "no time spread";
    }
    EXPECT_EQ(State().emitterToWorld.GetPosition().x, before.GetPosition().x);
    EXPECT_EQ(State().emitterToWorld.GetPosition().y, before.GetPosition().y);

    // An inactive entity gets its particles but does not start playing.
    system->Pause();
    entity->SetActive(false);
    system->Emit(2);
    EXPECT_EQ(Store().GetCount(), 7u);
    EXPECT_EQ(State().playState, 2);
}

// The channels a record switches on, one record per row.
TEST_F(ParticleScriptEmissionTest, EmitParticleSwitchesOnTheChannelsItsRecordNeeds)
{
    // The edit changes one value of a plain record, and the flags are the channels expected on
    // afterwards. Spin about z needs the angular velocity alone, while spin about x needs 3D
    // rotation as well.
    struct Row
    {
        const char* name;
        void (*edit)(ScriptParticle&);
        bool angular, rotation3D, size3D, axis;
    };
    const Row rows[] = {
        {"plain", [](ScriptParticle&) {}, false, false, false, false},
        {"spin about z", [](ScriptParticle& r) { r.angularVelocity[2] = 1.0f; }, true, false, false, false},
        {"spin about x", [](ScriptParticle& r) { r.angularVelocity[0] = 1.0f; }, true, true, false, false},
        {"turned about y", [](ScriptParticle& r) { r.rotation[1] = 0.5f; }, false, true, false, false},
        {"unequal sizes", [](ScriptParticle& r) { r.size[2] = 3.0f; }, false, false, true, false},
        {"an axis", [](ScriptParticle& r) { r.axis[1] = 1.0f; }, false, false, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new system per row, so that a channel switched on by an earlier record cannot pass for
        // this row's result.
        ParticleSystem* fresh = MakeSystem(MakeEntity());
        fresh->GetEntity()->SetActive(true);
        ScriptParticle r = ScriptRecordAt(Vector3(1, 2, 3));
        row.edit(r);
        fresh->EmitParticle(r);
        ParticleArrays& a = *fresh->particles;
        ASSERT_EQ(a.GetCount(), 1u);
        EXPECT_EQ(a.hasAngularVelocity, row.angular);
        EXPECT_EQ(a.has3DRotation, row.rotation3D);
        // The state keeps its own mark beside the store's flag. For sizes, that mark is what lets
        // ConfigureChannels keep the channel when no module asks for it.
        EXPECT_EQ(fresh->state->rotation3DUsed, row.rotation3D);
        EXPECT_EQ(a.has3DSize, row.size3D);
        EXPECT_EQ(fresh->state->size3DUsed, row.size3D);
        EXPECT_EQ(a.hasAxis, row.axis);
        EXPECT_FLOAT_EQ(a.positionY[0], 2.0f);
        EXPECT_TRUE(fresh->state->proceduralInvalid);
    }
}

TEST_F(ParticleScriptEmissionTest, EmitParticleCutsTheLifetimeAndRefreshesTheBoundsOfAStoppedSystem)
{
    // The remaining lifetime above the start lifetime is cut to it: age 0.
    ScriptParticle r = ScriptRecordAt(Vector3(5, 0, 0), 9.0f, 4.0f);
    // Of 2, 6 and 2 the largest counts, so maxScriptSize becomes 6. The particle's y is 0, so a
    // bound of at least 3 means half of that size was added.
    r.size[0] = 2.0f;
    r.size[1] = 6.0f;
    r.size[2] = 2.0f;
    // On an inactive entity the record does not start the system, so the emission itself has to
    // refresh the bounds.
    system->Pause();
    entity->SetActive(false);
    system->EmitParticle(r);
    ASSERT_EQ(Store().GetCount(), 1u);
    EXPECT_EQ(Store().age[0], 0.0f);
    EXPECT_EQ(State().maxScriptSize, 6.0f);
    EXPECT_FALSE(system->IsPlaying());
    EXPECT_GE(State().boundsMax.x, 5.0f) << "a system that is not playing gets its bounds now";
    EXPECT_GE(State().boundsMax.y, 3.0f) << "grown by the largest script size";

    // A spent record only marks the system.
    system->EmitParticle(ScriptRecordAt(Vector3(0, 0, 0), 0.0f, 4.0f));
    system->EmitParticle(ScriptRecordAt(Vector3(0, 0, 0), -1.0f, 4.0f));
    EXPECT_EQ(Store().GetCount(), 1u);
}

// A full store grants no slot, and nothing is written past its particles.
TEST_F(ParticleScriptEmissionTest, EmitParticleOnAFullStoreWritesNothing)
{
    // With room for two, the record at x = 7 is refused. No other record uses 7, so finding it in
    // a slot from 2 up to the capacity would mean a stray write.
    system->spawnValues->maxParticles = 2;
    system->EmitParticle(ScriptRecordAt(Vector3(1, 0, 0)));
    system->EmitParticle(ScriptRecordAt(Vector3(2, 0, 0)));
    system->EmitParticle(ScriptRecordAt(Vector3(7, 0, 0)));
    ASSERT_EQ(Store().GetCount(), 2u);
    EXPECT_FLOAT_EQ(Store().positionX[0], 1.0f);
    EXPECT_FLOAT_EQ(Store().positionX[1], 2.0f);
    for (uint32_t i = 2; i < Store().GetCapacity(); ++i)
        EXPECT_NE(Store().positionX.data()[i], 7.0f) << i;
}

TEST_F(ParticleScriptEmissionTest, EmitWithParametersFillsWhatIsNotGivenAndCapsTheCount)
{
    system->spawnValues->maxParticles = 30;
    system->spawnValues->startSpeed.SetScalar(2.0f);
    system->spawnValues->startLifetime.SetScalar(4.0f);
    Store().SetCustomFloatCount(2);
    // The record supplies the fields whose gives flag is set, here position and velocity, and the
    // modules supply the rest. The given velocity of 3 also wins over the start speed of 2.
    ScriptEmitParams p{};
    p.particle = ScriptRecordAt(Vector3(0, 7, 0));
    p.givesPosition = 1;
    p.particle.velocity[0] = 3.0f;
    p.givesVelocity = 1;
    // 40 records pass the stack block: they take a temporary heap block.
    s_TemporaryAllocations = 0;
    // Installed around the one call and taken off before the checks, so that the test's own
    // allocations are not counted.
    SetAllocationObserver(&CountTemporary);
    system->EmitWithParameters(p, 40);
    SetAllocationObserver(nullptr);
    EXPECT_GE(s_TemporaryAllocations.load(), 1);
    ASSERT_EQ(Store().GetCount(), 30u) << "capped at the maximum";
    EXPECT_EQ(State().playState, 1);
    EXPECT_TRUE(State().proceduralInvalid);
    for (uint32_t i = 0; i < 30; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(Store().positionY[i], 7.0f) << "given position";
        EXPECT_FLOAT_EQ(Store().velocityX[i], 3.0f) << "given velocity, no start speed";
        EXPECT_EQ(Store().customFloat[0][i], 0.0f);
    }

    // Without the velocity the start speed scales the emitter's forward axis;
    // a few records stay on the stack.
    system->Clear();
    ScriptEmitParams q{};
    q.particle = ScriptRecordAt(Vector3(0, 0, 0));
    q.givesPosition = 1;
    s_TemporaryAllocations = 0;
    SetAllocationObserver(&CountTemporary);
    system->EmitWithParameters(q, 3);
    SetAllocationObserver(nullptr);
    EXPECT_EQ(s_TemporaryAllocations.load(), 0);
    ASSERT_EQ(Store().GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The length is compared instead of one component, so the check holds whichever way the
        // forward axis points.
        const float speed = std::sqrt(Store().velocityX[i] * Store().velocityX[i] +
                                      Store().velocityY[i] * Store().velocityY[i] +
                                      Store().velocityZ[i] * Store().velocityZ[i]);
        EXPECT_NEAR(speed, 2.0f, 1e-5f);
        EXPECT_GT(Store().inverseLifetime[i], 0.0f);
    }
    system->EmitWithParameters(q, 0);
    EXPECT_EQ(Store().GetCount(), 3u);
}

// The shape places the particles unless the position is given, and then only
// when asked to anyway; new particles start with empty trails.
TEST_F(ParticleScriptEmissionTest, EmitWithParametersPlacesOnTheShapeAndStartsEmptyTrails)
{
    system->shape.enabled = true;
    system->trail->enabled = true;
    // Has to follow the enabling of the trail and precede the emission, because it is what gives
    // the store its trail channel.
    system->ConfigureChannels();
    ASSERT_TRUE(Store().hasTrail);
    ScriptEmitParams p{};
    p.particle = ScriptRecordAt(Vector3(50, 50, 50));
    p.givesPosition = 1;
    system->EmitWithParameters(p, 4);
    p.placeOnShape = 1;
    system->EmitWithParameters(p, 4);
    ASSERT_EQ(Store().GetCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        // Particles 0 to 3 come from the first call and keep the given x = 50. Particles 4 to 7
        // were emitted with placeOnShape set and must have been moved off it.
        EXPECT_EQ(Store().positionX[i] == 50.0f, i < 4);
        EXPECT_EQ(Store().trailPoints.count[i], 0);
    }
}

TEST_F(ParticleScriptEmissionTest, SetParticlesReplacesTheStore)
{
    // Six old particles, five new records and room for three: a count of 3 shows both that the old
    // ones went and that the surplus was cut.
    system->Emit(6);
    system->spawnValues->maxParticles = 3;
    std::vector<ScriptParticle> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(ScriptRecordAt(Vector3(float(i), 0, 0)));
    // Index 1 is among the three records kept, so its unequal size has to switch on the 3D size
    // channel.
    records[1].size[1] = 2.0f;
    system->SetParticles(records.data(), 5);
    ASSERT_EQ(Store().GetCount(), 3u);
    // The axis and the two custom floats are there although no record sets them, so they come from
    // the replacement itself.
    EXPECT_TRUE(Store().hasAxis);
    EXPECT_EQ(Store().customFloatCount, 2);
    EXPECT_TRUE(Store().has3DSize);
    EXPECT_TRUE(State().size3DUsed);
    EXPECT_TRUE(State().proceduralInvalid);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(Store().positionX[i], float(i));
    EXPECT_GE(State().boundsMax.x, 2.0f);

    // Records already past their lifetime leave at once: an empty store.
    for (ScriptParticle& r : records)
        r.remainingLifetime = -1.0f;
    system->SetParticles(records.data(), 3);
    EXPECT_EQ(Store().GetCount(), 0u);
}
