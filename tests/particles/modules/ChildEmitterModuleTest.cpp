/*
 * Checks how a parent's child list is kept, stored and upgraded, and how its particles turn into
 * queued child emissions. The first tests work on the list alone: its lone empty entry, its stored
 * bytes, stored counts too large for the data, and the six references of version 1. The later ones
 * use a fixture whose state holds one snapshot per kind and one particle, so that an event's
 * snapshot index tells which kind queued it. Collision and death children take their count from a
 * burst, birth children from a rate over the step. The events collect in the state's childEvents,
 * which has to be reserved before anything can be queued.
 */
#include "particles/modules/ChildEmitterModule.h"
#include "ModuleLayoutSupport.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ChildEmitterModule, TheDefaultIsOneEmptyEntryThatCountsAsNoChildren)
{
    ChildEmitterModule m;
    EXPECT_FALSE(m.enabled);
    ASSERT_EQ(m.children.size(), 1u);
    EXPECT_EQ(m.children[0].system, 0);
    EXPECT_EQ(m.children[0].type, kChildEmitterBirth);
    EXPECT_EQ(m.children[0].inherit, 0);
    // The list is never empty, so the count has to tell the lone entry with system 0 from a real
    // child: size 1 still means 0 children.
    EXPECT_EQ(m.GetChildCount(), 0u);

    // Adding drops the lone empty entry; a reset keeps only the first.
    m.AddChild(11, kChildEmitterCollision, kChildInheritColor);
    m.AddChild(12, kChildEmitterDeath, 0);
    ASSERT_EQ(m.children.size(), 2u);
    EXPECT_EQ(m.children[0].system, 11);
    EXPECT_EQ(m.GetChildSystem(kChildEmitterCollision, 0), 11);
    EXPECT_EQ(m.GetChildSystem(kChildEmitterCollision, 1), 0);
    // The second collision child does not exist: it is appended.
    m.SetChildSystem(kChildEmitterCollision, 1, 13);
    // The index passed to SetChildSystem counts within one kind, not within the whole list.
    // Collision 1 is therefore the third entry here, behind collision 11 and death 12.
    ASSERT_EQ(m.children.size(), 3u);
    EXPECT_EQ(m.GetChildSystem(kChildEmitterCollision, 1), 13);
    m.SetChildSystem(kChildEmitterCollision, 0, 14);
    EXPECT_EQ(m.children[0].system, 14);
    EXPECT_EQ(m.children[0].inherit, kChildInheritColor);
    m.enabled = true;
    m.Reset();
    EXPECT_FALSE(m.enabled);
    ASSERT_EQ(m.children.size(), 1u);
    // Three entries shrink to the first one, which keeps the system 14 set above instead of going
    // back to 0.
    EXPECT_EQ(m.children[0].system, 14);
}

TEST(ChildEmitterModule, TheStoredListIsACountAndTwentyBytesAnEntry)
{
    ChildEmitterModule stored;
    stored.AddChild(7, kChildEmitterDeath, kChildInheritSize);
    stored.AddChild(8, kChildEmitterCollision, kChildInheritRotation);
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // 4 bytes for the enabled flag with its padding, 4 for the count, then two entries of 20
    // bytes: 48 in all.
    ASSERT_EQ(bytes.size(), 4u + 4u + 2u * kChildEntryStoredBytes);
    uint32_t count;
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_EQ(count, 2u);
    int32_t second[2];
    // 8 skips the flag and the count, 20 the first entry and 12 the second entry's system
    // reference. The kind and the inherit flags are the two words left.
    std::memcpy(second, bytes.data() + 8 + 20 + 12, 8);
    EXPECT_EQ(second[0], kChildEmitterCollision);
    EXPECT_EQ(second[1], kChildInheritRotation);

    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, "ChildEmitterModule", kChildEmitterVersion, [&](auto& pass) { stored.Transfer(pass); });
    ChildEmitterModule native, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadModuleByLayout(tree, "ChildEmitterModule", bytes, [&](auto& r) { byName.Transfer(r); });
    for (const ChildEmitterModule* m : {&native, &byName})
    {
        ASSERT_EQ(m->children.size(), 2u);
        EXPECT_EQ(m->children[0].type, kChildEmitterDeath);
        EXPECT_EQ(m->children[0].inherit, kChildInheritSize);
        EXPECT_EQ(m->children[1].inherit, kChildInheritRotation);
    }
}

TEST(ChildEmitterModule, ACountBeyondTheBytesLeftIsDamageAndAllocatesNothing)
{
    // Multiplied by 20 bytes an entry, the two large counts no longer fit 32 bits, so a check on a
    // wrapped product could pass them. The 3 is a plausible count that merely asks for 60 bytes
    // where 20 are left.
    for (uint32_t stored : {0x7FFFFFFFu, 0xFFFFFFFFu, 3u})
    {
        std::vector<uint8_t> bytes(8 + 20, 0);
        bytes[0] = 1;
        std::memcpy(bytes.data() + 4, &stored, 4);
        ChildEmitterModule m;
        bool failed = false;
        ReadWith(bytes,
                 [&](auto& r)
                 {
                     m.Transfer(r);
                     failed = r.HasError();
                 });
        EXPECT_TRUE(failed) << stored;
        // A failed read may leave the default entry or nothing, but no list sized from the stored
        // count.
        EXPECT_LE(m.children.size(), 1u) << stored;
    }
}

namespace
{

// The first layout: two references per kind.
struct OlderChildren
{
    // Index 4 opens the third pair, which loads as a death child in the test below.
    InstanceId refs[6] = {};
    template <class Pass> void Transfer(Pass& pass)
    {
        bool enabled = true;
        pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
        pass.Align();
        for (int i = 0; i < 6; ++i)
            TransferObjectRef(pass, refs[i], ChildEmitterFieldNames::kOldReferences[i], "PPtr<ParticleSystem>");
    }
};

} // namespace

TEST(ChildEmitterModule, VersionOneWithOnlyADeathReferenceGivesOneDeathEntry)
{
    OlderChildren old;
    old.refs[4] = 321;
    const auto bytes = WriteWith([&](auto& w) { old.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    // The version 1 recorded in the layout selects the old references; the bytes themselves carry
    // no version.
    BuildModuleLayout(tree, "ChildEmitterModule", 1, [&](auto& pass) { old.Transfer(pass); });
    ChildEmitterModule m;
    ReadModuleByLayout(tree, "ChildEmitterModule", bytes, [&](auto& r) { m.Transfer(r); });
    ASSERT_EQ(m.children.size(), 1u);
    EXPECT_EQ(m.children[0].system, 321);
    EXPECT_EQ(m.children[0].type, kChildEmitterDeath);

    // Nothing set: the one empty entry.
    OlderChildren none;
    const auto empty = WriteWith([&](auto& w) { none.Transfer(w); });
    ChildEmitterModule n;
    // The list starts with a real child, so the empty entry expected below can only come from the
    // load replacing it.
    n.AddChild(5, kChildEmitterBirth, 0);
    ReadModuleByLayout(tree, "ChildEmitterModule", empty, [&](auto& r) { n.Transfer(r); });
    ASSERT_EQ(n.children.size(), 1u);
    EXPECT_EQ(n.children[0].system, 0);
}

namespace
{

// A parent's state with one snapshot per kind, and one particle.
struct ChildFixture
{
    PlaybackModule playback;
    ParticleSystemState state;
    ParticleArrays particles;
    // One allocation serves all three kinds: slot 0 is birth, 1 collision and 2 death. The
    // per-kind pointers set below only point into it, and the state gets the release function for
    // the block as a whole.
    ChildSystemSnapshot* block = AllocateChildSnapshots(3);

    ChildFixture()
    {
        playback.simulationSpace = kParticleSpaceWorld;
        state.childSnapshots = block;
        state.childSnapshotCount = 3;
        state.releaseChildSnapshots = &ReleaseChildSnapshots;
        state.birthSnapshots = block;
        state.birthSnapshotCount = 1;
        state.collisionSnapshots = block + 1;
        state.collisionSnapshotCount = 1;
        state.deathSnapshots = block + 2;
        state.deathSnapshotCount = 1;
        for (int i = 0; i < 3; ++i)
        {
            block[i].CopySpawnRate(SpawnRateModule());
            // With a rate of 0 a snapshot emits nothing until a test gives it a burst or a rate.
            block[i].rateOverTime.SetScalar(0.0f);
            block[i].inheritFlags = 0;
            block[i].childCycle = 5.0f;
        }
        state.childEvents.Reserve(16);
        particles.Reserve(4);
        particles.Resize(1);
        particles.positionX[0] = 1.0f, particles.positionY[0] = 2.0f, particles.positionZ[0] = 3.0f;
        particles.velocityX[0] = particles.velocityY[0] = particles.velocityZ[0] = 0.0f;
        particles.animatedVelocityX[0] = particles.animatedVelocityY[0] = particles.animatedVelocityZ[0] = 0.0f;
        particles.size[0] = 2.5f;
        particles.color[0] = PackedColor(10, 20, 30, 40);
        particles.rotationZ[0] = 0.75f;
        // Ages are percentages: 50 % of a lifetime of 1 / 0.5 = 2 s puts the particle at 1 s.
        particles.age[0] = 50.0f;
        particles.inverseLifetime[0] = 0.5f;
    }
    // Equal bounds give a fixed count, different ones a random count within them, both ends
    // included.
    void Burst(int i, int32_t low, int32_t high)
    {
        block[i].burstCount = 1;
        block[i].burstMinCount[0] = low;
        block[i].burstMaxCount[0] = high;
    }
};

} // namespace

TEST(ChildEmitterModule, CollisionAndDeathChildrenEmitTheFirstBurstAndNothingWithoutOne)
{
    ChildFixture f;
    RandomState random;
    random.Seed(3);
    ChildEmitterModule::QueueCollisionChild(f.playback, f.state, f.particles, 0, 0, random);
    EXPECT_EQ(f.state.childEvents.size(), 0u) << "no burst: nothing";

    f.Burst(1, 4, 4);
    f.Burst(2, 2, 6);
    f.block[1].inheritFlags = kChildInheritColor | kChildInheritSize;
    f.block[2].inheritFlags = kChildInheritRotation;
    ChildEmitterModule::QueueCollisionChild(f.playback, f.state, f.particles, 0, 0, random);
    ChildEmitterModule death;
    // This has to come after the collision call, because it removes particle 0, whose values both
    // events copy.
    death.EmitDeathChildren(f.playback, f.state, f.particles, 0);
    EXPECT_EQ(f.particles.GetCount(), 0u) << "the dead particle is removed";
    ASSERT_EQ(f.state.childEvents.size(), 2u);
    const ChildEmissionEvent& hit = f.state.childEvents[0];
    // The index runs over the whole block. Entry 0 of the collision kind is slot 1, and the death
    // child below is slot 2.
    EXPECT_EQ(hit.snapshot, 1);
    EXPECT_EQ(hit.count, 4);
    EXPECT_EQ(hit.position.z, 3.0f);
    // Red sits in the lowest byte, so (10, 20, 30, 40) packs to 0x281E140A.
    EXPECT_EQ(hit.color, 10u | 20u << 8 | 30u << 16 | 40u << 24);
    EXPECT_EQ(hit.sizeFactors.y, 2.5f);
    EXPECT_EQ(hit.rotationOffsets.x, 0.0f) << "not inherited";
    const ChildEmissionEvent& died = f.state.childEvents[1];
    EXPECT_EQ(died.snapshot, 2);
    EXPECT_GE(died.count, 2);
    EXPECT_LE(died.count, 6);
    EXPECT_EQ(died.color, 0xFFFFFFFFu) << "white when not inherited";
    EXPECT_EQ(died.sizeFactors.x, 1.0f);
    // The particle's rotationZ arrives in the x component of the offsets.
    EXPECT_EQ(died.rotationOffsets.x, 0.75f);
}

TEST(ChildEmitterModule, BirthChildrenQueueWithinTheCycleWindowAndDropBeyondTheQueue)
{
    ChildFixture f;
    f.block[0].rateOverTime.SetScalar(10.0f);
    f.particles.SetCustomFloatCount(1);
    f.particles.customFloat[0][0] = 0.0f;
    ChildEmitterModule m;
    // Elapsed life 50 % of 2 s = 1 s; inside the window of 5 s.
    m.EmitBirthChildren(f.playback, f.state, f.particles, 0, 1, _mm_set1_ps(0.5f));
    ASSERT_EQ(f.state.childEvents.size(), 1u);
    EXPECT_EQ(f.state.childEvents[0].count, 5) << "10 a second over half a second";
    EXPECT_EQ(f.state.childEvents[0].snapshot, 0);

    // Before the child's start delay, and past its window: nothing.
    for (float delay : {2.0f, -4.5f})
    {
        f.block[0].childStartDelay = delay;
        f.state.childEvents.ResizeUninitialized(0);
        m.EmitBirthChildren(f.playback, f.state, f.particles, 0, 1, _mm_set1_ps(0.5f));
        EXPECT_EQ(f.state.childEvents.size(), 0u) << delay;
    }

    // A queue without room drops what does not fit.
    f.block[0].childStartDelay = 0.0f;
    f.state.childEvents.ResizeUninitialized(0);
    // Freeing takes the reserved room away, and emitting must not grow the queue by itself.
    f.state.childEvents.Free();
    m.EmitBirthChildren(f.playback, f.state, f.particles, 0, 1, _mm_set1_ps(0.5f));
    EXPECT_EQ(f.state.childEvents.size(), 0u);
}
