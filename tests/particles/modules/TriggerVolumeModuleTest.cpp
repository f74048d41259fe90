/*
 * Checks the trigger module's actions against a small 2D physics world made of circles. The
 * fixture registers that world, the module's step finds the circles by id and learns which
 * segments end inside them, and the outcome shows as changed ages, lists of particle indices and
 * remembered inside bits. Bits and lists stay with the particle arrays from step to step, so a
 * test of several steps empties the lists itself where it needs a fresh count. The world is
 * registered globally, so two fixtures must not be alive at once.
 */
#include "particles/modules/TriggerVolumeModule.h"
#include "ModuleLayoutSupport.h"
#include "app/ModuleInterfaces.h"
#include "app/Physics2DQueryRecords.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// A 2D world of one circle trigger per listed id: a segment is inside when
// its end lies within the circle.
class CircleWorld : public Physics2DModuleInterface
{
public:
    struct Circle
    {
        int32_t id;
        float x, y, radius;
    };
    std::vector<Circle> circles;

    // Packs the matches at the front of out and returns their number, which is below count when an
    // id is 0 or unknown. The collider pointers are really addresses of elements in circles, used
    // only as handles, so growing that vector can make earlier ones stale.
    int32_t CollectColliders(const int32_t* ids, Collider2D** out, int32_t count) override
    {
        int32_t found = 0;
        for (int32_t i = 0; i < count; ++i)
            for (Circle& c : circles)
                if (ids[i] != 0 && c.id == ids[i])
                    out[found++] = reinterpret_cast<Collider2D*>(&c);
        return found;
    }
    void RaycastSegmentsAgainstColliders(SegmentLanes2D* records, int32_t recordCount, Collider2D* const* colliders,
                                         int32_t colliderCount) override
    {
        // Each record holds four segments, one per lane, and all four are tested. A hit is only
        // ever set, not cleared, so the records must arrive with their hits at zero.
        for (int32_t r = 0; r < recordCount; ++r)
            for (int lane = 0; lane < 4; ++lane)
                for (int32_t k = 0; k < colliderCount; ++k)
                {
                    const Circle& c = *reinterpret_cast<const Circle*>(colliders[k]);
                    const float dx = records[r].endX[lane] - c.x, dy = records[r].endY[lane] - c.y;
                    // The rim counts as inside. For the unit circle at the origin, x = 0.5 gives
                    // 0.25 and hits, while x = 3 gives 9 and misses.
                    if (dx * dx + dy * dy <= c.radius * c.radius)
                        records[r].hit[lane] = 1;
                }
    }
};

struct TriggerFixture
{
    TriggerVolumeModule module;
    PlaybackModule playback;
    ParticleSystemState state;
    ParticleArrays particles;
    CircleWorld world;

    TriggerFixture()
    {
        module.enabled = true;
        playback.simulationSpace = kParticleSpaceWorld;
        world.circles.push_back({500, 0.0f, 0.0f, 1.0f});
        // The id goes in slot 3 rather than the first, so the module has to find a collider that
        // follows other slots.
        module.colliders[3] = 500;
        SetPhysics2DModule(&world);
    }
    // The world dies with the fixture, so the global pointer to it has to be cleared first.
    ~TriggerFixture() { SetPhysics2DModule(nullptr); }
    // Particles at rest at these x positions.
    void Place(const std::vector<float>& xs)
    {
        // Room is reserved in whole groups of four, while the count stays exact. Zero velocities
        // keep a particle's tested position where it was placed, and the age of 10 is what an
        // untouched particle still shows after a step.
        particles.Reserve(uint32_t((xs.size() + 3) & ~size_t(3)));
        particles.Resize(uint32_t(xs.size()));
        for (uint32_t i = 0; i < xs.size(); ++i)
        {
            particles.positionX[i] = xs[i];
            particles.positionY[i] = particles.positionZ[i] = 0.0f;
            particles.velocityX[i] = particles.velocityY[i] = particles.velocityZ[i] = 0.0f;
            particles.animatedVelocityX[i] = particles.animatedVelocityY[i] = particles.animatedVelocityZ[i] = 0.0f;
            particles.size[i] = 0.1f;
            particles.age[i] = 10.0f;
        }
    }
    void Run() { module.Step(playback, state, particles, 0, particles.GetCount(), _mm_set1_ps(0.1f)); }
    // Sorting a copy makes the comparison independent of the order in which the step found the
    // particles. Duplicates are kept, so an index listed twice still fails a test.
    std::vector<int32_t> List(int32_t condition) const
    {
        const DynamicArray<int32_t>& l = particles.triggerLists[condition];
        std::vector<int32_t> out(l.begin(), l.end());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST(TriggerVolumeModule, TheDefaultsKillWhatIsInsideAndIgnoreTheRest)
{
    TriggerFixture f;
    f.Place({0.5f, 3.0f, -0.2f, 7.0f, 0.0f});
    f.Run();
    // A kill shows as a special age. The particle keeps its slot during the step, so the indices
    // still match the placed positions.
    EXPECT_EQ(f.particles.age[0], kTriggerKilledAge);
    EXPECT_EQ(f.particles.age[1], 10.0f);
    EXPECT_EQ(f.particles.age[2], kTriggerKilledAge);
    EXPECT_EQ(f.particles.age[3], 10.0f);
    EXPECT_EQ(f.particles.age[4], kTriggerKilledAge);
    EXPECT_FALSE(f.particles.hasInsideTrigger) << "no entering or leaving to tell";
    for (const auto& list : f.particles.triggerLists)
        EXPECT_EQ(list.size(), 0u);

    f.module.insideAction = kTriggerActionIgnore;
    f.module.outsideAction = kTriggerActionKill;
    // Placing again resets the ages to 10, so the kills of the first run do not leak into this
    // one.
    f.Place({0.5f, 3.0f});
    f.Run();
    EXPECT_EQ(f.particles.age[0], 10.0f);
    EXPECT_EQ(f.particles.age[1], kTriggerKilledAge);
}

TEST(TriggerVolumeModule, TheInsideBitsAreKeptExactlyWhileEnteringOrLeavingDoesSomething)
{
    struct Case
    {
        int32_t enter, exit;
        bool kept;
    };
    // Bits are kept for a callback on entering, or for a callback or a kill on leaving. A kill on
    // entering alone does not keep them.
    for (const Case& c : {Case{kTriggerActionCallback, kTriggerActionIgnore, true},
                          Case{kTriggerActionIgnore, kTriggerActionCallback, true},
                          Case{kTriggerActionIgnore, kTriggerActionKill, true},
                          Case{kTriggerActionKill, kTriggerActionIgnore, false},
                          Case{kTriggerActionIgnore, kTriggerActionIgnore, false}})
    {
        TriggerFixture f;
        f.module.insideAction = kTriggerActionIgnore;
        // In the last case this is the only action not ignored, so the module still has something
        // to do while enter and exit ask for nothing.
        f.module.outsideAction = kTriggerActionCallback;
        f.module.enterAction = c.enter;
        f.module.exitAction = c.exit;
        f.Place({0.0f});
        f.Run();
        EXPECT_EQ(f.particles.hasInsideTrigger, c.kept) << c.enter << " " << c.exit;
    }
}

TEST(TriggerVolumeModule, EnteringIsListedOncePerEntryAndRemovingTheCollidersListsEveryoneLeaving)
{
    TriggerFixture f;
    // The default action would kill the particles inside, and they could not be followed through
    // later steps.
    f.module.insideAction = kTriggerActionIgnore;
    f.module.enterAction = kTriggerActionCallback;
    f.module.exitAction = kTriggerActionCallback;
    f.Place({0.0f, 5.0f, 0.3f});
    f.Run();
    EXPECT_EQ(f.List(kTriggerEnter), (std::vector<int32_t>{0, 2}));
    // The step adds to the lists without emptying them, so the old entries must go before the next
    // run can show that nothing new was listed.
    for (auto& list : f.particles.triggerLists)
        list.ResizeUninitialized(0);
    f.Run();
    EXPECT_TRUE(f.List(kTriggerEnter).empty()) << "staying inside is no new entry";

    // Particle 0 leaves, then comes back.
    f.particles.positionX[0] = 4.0f;
    f.Run();
    EXPECT_EQ(f.List(kTriggerExit), (std::vector<int32_t>{0}));
    f.particles.positionX[0] = 0.0f;
    f.Run();
    EXPECT_EQ(f.List(kTriggerEnter), (std::vector<int32_t>{0}));

    for (auto& list : f.particles.triggerLists)
        list.ResizeUninitialized(0);
    // An id of 0 takes the only collider away. Particles 0 and 2 were inside and now count as
    // leaving; particle 1 was outside all along and is not listed.
    f.module.colliders[3] = 0;
    f.Run();
    EXPECT_EQ(f.List(kTriggerExit), (std::vector<int32_t>{0, 2}));
    f.Run();
    EXPECT_EQ(f.List(kTriggerExit), (std::vector<int32_t>{0, 2})) << "listed once: the bits were cleared";
}

TEST(TriggerVolumeModule, ALocalSpaceSystemIsTestedAtItsWorldPositions)
{
    TriggerFixture f;
    f.playback.simulationSpace = kParticleSpaceLocal;
    // The shift puts x = -10 at the world origin and x = 0 at 10. Testing the raw positions would
    // give the opposite result for both particles.
    f.state.emitterToWorld.SetTranslate(Vector3(10, 0, 0));
    f.Place({-10.0f, 0.0f});
    f.Run();
    EXPECT_EQ(f.particles.age[0], kTriggerKilledAge) << "at the world origin";
    EXPECT_EQ(f.particles.age[1], 10.0f) << "10 units away";
}

TEST(TriggerVolumeModule, AZeroRadiusScaleLoadsAsTheMinimumAndTheFieldsKeepTheirOrder)
{
    TriggerVolumeModule stored;
    stored.radiusScale = 0.0f;
    stored.enterAction = kTriggerActionCallback;
    stored.exitAction = kTriggerActionKill;
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    ASSERT_EQ(bytes.size(), 4u + 72u + 20u);
    int32_t actions[4];
    // The actions start at 4 + 72 = 76, in the order inside, outside, enter, exit. The first was
    // not set here, so it shows the default kill.
    std::memcpy(actions, bytes.data() + 76, 16);
    EXPECT_EQ(actions[0], kTriggerActionKill);
    EXPECT_EQ(actions[2], kTriggerActionCallback);
    EXPECT_EQ(actions[3], kTriggerActionKill);
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, "TriggerVolumeModule", 1, [&](auto& pass) { stored.Transfer(pass); });
    TriggerVolumeModule native, byName;
    // Both reads call Validate after Transfer, and the minimum radius scale is checked on the
    // result of the two together.
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); native.Validate(); });
    ReadModuleByLayout(tree, "TriggerVolumeModule", bytes, [&](auto& r) { byName.Transfer(r); byName.Validate(); });
    for (const TriggerVolumeModule* m : {&native, &byName})
    {
        EXPECT_EQ(m->radiusScale, kMinTriggerRadiusScale);
        EXPECT_EQ(m->enterAction, kTriggerActionCallback);
        EXPECT_EQ(m->exitAction, kTriggerActionKill);
    }
}

TEST(TriggerVolumeModule, ARemovedParticleHandsItsSlotTheInsideBitOfTheOneMovedIn)
{
    TriggerFixture f;
    f.module.insideAction = kTriggerActionIgnore;
    f.module.exitAction = kTriggerActionCallback;
    f.Place({5.0f, 5.0f, 0.0f});
    f.Run();
    // Removal fills slot 0 with the last particle, from slot 2. If its inside bit did not move
    // along, slot 0 would count as outside already and the exit list below would stay empty.
    f.particles.RemoveParticle(0);
    // The particle inside moved into slot 0: leaving now lists slot 0.
    f.particles.positionX[0] = 5.0f;
    f.Run();
    EXPECT_EQ(f.List(kTriggerExit), (std::vector<int32_t>{0}));
}
