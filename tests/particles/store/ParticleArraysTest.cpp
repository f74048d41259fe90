/*
 * Checks the particle store, which keeps each property in its own channel, together with its trail
 * rings and the playback clock of the system state. Most tests call Fill to give the basic
 * channels values that encode channel and index, then switch on optional channels, resize, remove,
 * append or convert to records, and look for those values in their new places. Appending is a
 * two-step protocol: BeginAppendParticles opens a slot aligned to four, the caller writes there,
 * and EndAppend closes the gap.
 */
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace
{

// A store of count particles whose channels hold 100 x channel + index.
void Fill(ParticleArrays& store, uint32_t count)
{
    // Only the basic channels are filled below; optional ones have to be enabled by the test
    // afterwards.
    store.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float f = float(i);
        store.positionX[i] = 100 + f;
        store.positionY[i] = 200 + f;
        store.positionZ[i] = 300 + f;
        store.velocityX[i] = 400 + f;
        store.velocityY[i] = 500 + f;
        store.velocityZ[i] = 600 + f;
        store.animatedVelocityX[i] = 700 + f;
        store.animatedVelocityY[i] = 800 + f;
        store.animatedVelocityZ[i] = 900 + f;
        store.rotationZ[i] = 1000 + f;
        store.size[i] = 1 + f;
        store.color[i] = PackedColor(uint8_t(i), 2, 3, 4);
        store.randomSeed[i] = 77 + i;
        // Age is a percentage of the lifetime, not seconds. An inverse lifetime of 0.5 means two
        // seconds, so particle 1 at age 10 has lived 0.2 seconds.
        store.age[i] = 10 * f;
        store.inverseLifetime[i] = 0.5f;
    }
}

bool Aligned(const void* p)
{
    // The low four bits are zero for a 16-byte aligned address, as aligned SSE loads require.
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

bool Bit(const DynamicBitset& bits, uint32_t i)
{
    // Bits are packed into 32-bit words, lowest first: bit 40 is bit 8 of word 1.
    return (bits.m_Words[i / 32] >> (i % 32) & 1u) != 0;
}

} // namespace

TEST(ParticleArrays, ResizeKeepsCapacityAtTheSameCountAndGrowsExactlyWithAlignment)
{
    ParticleArrays store;
    Fill(store, 6);
    EXPECT_EQ(store.GetCapacity(), 6u);
    // An unchanged address shows that resizing to the same count does not reallocate.
    const float* before = store.positionX.data();
    store.Resize(6);
    EXPECT_EQ(store.GetCapacity(), 6u);
    EXPECT_EQ(store.positionX.data(), before);
    store.Resize(10);
    for (const ParticleFloatChannel* c :
         {&store.positionX, &store.velocityZ, &store.rotationZ, &store.size, &store.age})
    {
        EXPECT_EQ(c->size(), 10u);
        // Resize takes exactly 10 and does not round up, whereas the append path grows in steps of
        // 32.
        EXPECT_EQ(c->capacity(), 10u);
        EXPECT_TRUE(Aligned(c->data()));
    }
    EXPECT_EQ(store.color.size(), 10u);
    EXPECT_TRUE(Aligned(store.randomSeed.data()));
    // Absent channels stay empty.
    EXPECT_EQ(store.rotationX.size(), 0u);
    EXPECT_EQ(store.axisX.size(), 0u);
}

TEST(ParticleArrays, BitSetsOnlyGrowAndCustomDataWithCapacityGetsZeros)
{
    ParticleArrays store;
    Fill(store, 8);
    store.EnableLightOwner();
    store.SetInsideTriggerEnabled(true);
    EXPECT_EQ(store.lightOwner.m_BitCount, 8u);
    EXPECT_EQ(store.insideTrigger.m_BitCount, 8u);
    // Reserving capacity is what opts a custom data channel into later resizes. The second channel
    // never gets any and stays empty.
    store.customData[0].Reserve(4);
    store.Resize(4);
    // Shrinking the store to 4 leaves the bit sets at 8, so their bit count may exceed the
    // particle count.
    EXPECT_EQ(store.lightOwner.m_BitCount, 8u);
    EXPECT_EQ(store.insideTrigger.m_BitCount, 8u);
    store.customData[0][1] = Vector4(1, 2, 3, 4);
    // Growing past the reserved 4 elements must carry the old values over and zero the new ones.
    store.Resize(12);
    EXPECT_EQ(store.lightOwner.m_BitCount, 12u);
    EXPECT_EQ(store.insideTrigger.m_BitCount, 12u);
    ASSERT_EQ(store.customData[0].size(), 12u);
    EXPECT_EQ(store.customData[0][1].x, 1.0f);
    EXPECT_EQ(store.customData[0][11].w, 0.0f);
    EXPECT_EQ(store.customData[1].size(), 0u) << "no capacity, no elements";
    store.SetInsideTriggerEnabled(false);
    EXPECT_EQ(store.insideTrigger.m_Words, nullptr);
    EXPECT_EQ(store.insideTrigger.m_BitCount, 0u);
}

TEST(ParticleArrays, SwitchesFillTheNewChannelsForThePresentParticles)
{
    ParticleArrays store;
    Fill(store, 3);
    store.Enable3DSize();
    store.EnableAxis();
    store.EnableAngularVelocity();
    store.angularVelocityZ[1] = 5.0f;
    // The order matters here: 3D rotation comes after angular velocity, so the x and y spins must
    // start at zero while the z spin already set survives.
    store.Enable3DRotation();
    store.SetCustomFloatCount(2);
    store.EnableBirthVelocity();
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(store.sizeY[i], store.size[i]);
        EXPECT_EQ(store.sizeZ[i], store.size[i]);
        EXPECT_EQ(store.axisX[i], kDefaultParticleAxis.x);
        EXPECT_EQ(store.axisY[i], kDefaultParticleAxis.y);
        EXPECT_EQ(store.axisZ[i], kDefaultParticleAxis.z);
        EXPECT_EQ(store.rotationX[i], 0.0f);
        EXPECT_EQ(store.angularVelocityX[i], 0.0f);
        EXPECT_EQ(store.angularVelocityY[i], 0.0f);
        EXPECT_EQ(store.customFloat[0][i], 0.0f);
        EXPECT_EQ(store.customFloat[1][i], 0.0f);
        EXPECT_EQ(store.birthVelocityY[i], 0.0f);
    }
    EXPECT_EQ(store.angularVelocityZ[1], 5.0f) << "the spin about z is kept";
    ScriptParticle r{};
    // The arguments after the record are count 1 and first index 2. Fill gave that particle size 1
    // + 2 = 3, which the 3D switch copied to y and z.
    store.ReadRecords(&r, 1, 2);
    EXPECT_EQ(r.size[0], 3.0f);
    EXPECT_EQ(r.size[1], 3.0f);
    EXPECT_EQ(r.size[2], 3.0f);
    // Later growth takes the switched channels along.
    store.Resize(9);
    for (const ParticleFloatChannel* c :
         {&store.sizeY, &store.axisZ, &store.rotationY, &store.angularVelocityX, &store.customFloat[1],
          &store.birthVelocityZ})
        EXPECT_EQ(c->size(), 9u);
}

TEST(ParticleArrays, RemovingMovesTheLastParticleAndCopyTakesEveryChannel)
{
    ParticleArrays store;
    Fill(store, 3);
    store.EnableLightOwner();
    BitReference{&store.lightOwner, 2} = true;
    store.SetCustomFloatCount(1);
    store.customFloat[0][2] = 42.0f;
    // Custom data is not sized by Fill, so it needs both capacity and elements before an index can
    // be written.
    store.customData[1].Reserve(3);
    store.customData[1].ResizeInitialized(3);
    store.customData[1][2] = Vector4(9, 8, 7, 6);
    store.EnableTrail();
    // Two points starting at ring position 3 of 4 wrap round: the oldest is at 3 and the newest at
    // 0, where head points.
    store.trailPoints.count[2] = 2;
    store.trailPoints.start[2] = 3;
    store.trailPoints.head[2] = 0;
    const int32_t ring = store.trailPoints.pointsPerParticle;
    ASSERT_EQ(ring, 4);
    // Rings lie one after another, so particle 2 owns entries 8 to 11, and its position 3 is entry
    // 11.
    store.trailPoints.points[uint32_t(2 * ring + 3)] = TrailPoint{1, 2, 3, 4};
    store.trailPoints.points[uint32_t(2 * ring + 0)] = TrailPoint{5, 6, 7, 8};

    // Particle 2 drops into the freed place and particle 1 stays where it was, so indices are not
    // stable and order is not kept. A channel left out of this move would pair its values with the
    // wrong particle.
    store.RemoveParticle(0);
    ASSERT_EQ(store.GetCount(), 2u);
    EXPECT_EQ(store.positionX[0], 102.0f);
    EXPECT_EQ(store.animatedVelocityZ[0], 902.0f);
    EXPECT_EQ(store.color[0], PackedColor(2, 2, 3, 4));
    EXPECT_EQ(store.randomSeed[0], 79u);
    EXPECT_EQ(store.age[0], 20.0f);
    EXPECT_EQ(store.customFloat[0][0], 42.0f);
    EXPECT_TRUE(Bit(store.lightOwner, 0));
    EXPECT_EQ(store.customData[1][0].w, 6.0f);
    EXPECT_EQ(store.trailPoints.count[0], 2);
    EXPECT_EQ(store.trailPoints.start[0], 3);
    // The ring is moved as it lies, without unwrapping: position 3 goes from entry 11 to 3, and
    // position 0 from entry 8 to 0.
    EXPECT_EQ(store.trailPoints.points[3].time, 4.0f);
    EXPECT_EQ(store.trailPoints.points[0].x, 5.0f);
    EXPECT_EQ(store.positionX[1], 101.0f);
}

// The four-lane offset reaches exactly the group it names.
TEST(ParticleArrays, AddToPositions4MovesOneGroupOfFour)
{
    ParticleArrays store;
    store.Reserve(8);
    Fill(store, 8);
    // _mm_setr_ps puts its first argument in the lowest lane, so particles 4 to 7 move by 1 to 4
    // in x, while only particle 7 moves in z. Particles 0 to 3 must not change.
    store.AddToPositions4(4, _mm_setr_ps(1, 2, 3, 4), _mm_set1_ps(-1), _mm_setr_ps(0, 0, 0, 0.5f));
    for (uint32_t i = 0; i < 8; ++i)
    {
        const float f = float(i);
        const bool moved = i >= 4;
        EXPECT_EQ(store.positionX[i], 100 + f + (moved ? float(i - 3) : 0.0f)) << i;
        EXPECT_EQ(store.positionY[i], 200 + f - (moved ? 1.0f : 0.0f)) << i;
        EXPECT_EQ(store.positionZ[i], 300 + f + (i == 7 ? 0.5f : 0.0f)) << i;
    }
}

TEST(TrailPointStorage, ReserveRepacksAWrappedRingOldestFirst)
{
    TrailPointStorage trail;
    trail.Reserve(2, 4);
    ASSERT_EQ(trail.pointsPerParticle, 4);
    EXPECT_EQ(trail.head[1], 3) << "new entries: ring size - 1";
    // Particle 1 wrapped: oldest at ring position 3, then 0, 1, 2.
    for (int k = 0; k < 4; ++k)
        trail.points[uint32_t(4 + (3 + k) % 4)] = TrailPoint{float(k), 0, 0, float(k)};
    // The newest point sits at (start + count - 1) mod 4 = (3 + 4 - 1) mod 4 = 2, which has to
    // agree with head.
    trail.start[1] = 3;
    trail.count[1] = 4;
    trail.head[1] = 2;
    // A larger ring moves particle 1 from entry 4 to entry 6, so the points cannot stay in place.
    // They are written out oldest first, which resets start to 0 and puts head at 3.
    trail.Reserve(3, 6);
    EXPECT_EQ(trail.pointsPerParticle, 6);
    EXPECT_EQ(trail.particleCapacity, 3);
    EXPECT_EQ(trail.start[1], 0);
    EXPECT_EQ(trail.count[1], 4);
    EXPECT_EQ(trail.head[1], 3);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(trail.points[uint32_t(6 + k)].time, float(k));
    // A particle new to the storage gets head 6 - 1 = 5, so advancing by one wraps to position 0.
    EXPECT_EQ(trail.head[2], 5);
    // -1 keeps the ring; a smaller ring keeps the newest points.
    trail.Reserve(3, -1);
    EXPECT_EQ(trail.pointsPerParticle, 6);
    // With two places left, the points of time 0 and 1 are dropped. Particle 1 now begins at entry
    // 1 x 2 = 2.
    trail.Reserve(3, 2);
    EXPECT_EQ(trail.count[1], 2);
    EXPECT_EQ(trail.points[2].time, 2.0f);
    EXPECT_EQ(trail.points[3].time, 3.0f);
    EXPECT_EQ(trail.head[1], 1);
}

TEST(ParticleArrays, AppendingFitsUnderTheMaximumAndStartsOnAGroupOfFour)
{
    struct Case
    {
        uint32_t stored;
        int32_t maximum;
        // The requested number goes in through count, which BeginAppendParticles lowers to the
        // number that fits.
        uint32_t requested;
        uint32_t fits;
        uint32_t alignedFirst;
    };
    // With 6 stored and a maximum of 8, only 2 of 5 fit, and the write position rounds up from 6
    // to 8. With 9 stored the maximum is already passed, so the result must be 0 and not an
    // unsigned wrap-around.
    for (const Case& c :
         {Case{6, 8, 5, 2, 8}, Case{9, 8, 5, 0, 12}, Case{4, 100, 3, 3, 4}, Case{0, 40, 33, 33, 0}})
    {
        ParticleArrays store;
        Fill(store, c.stored);
        uint32_t count = c.requested, first = 0;
        const uint32_t aligned = BeginAppendParticles(store, c.maximum, count, first);
        EXPECT_EQ(count, c.fits);
        EXPECT_EQ(first, c.stored);
        EXPECT_EQ(aligned, c.alignedFirst);
        EXPECT_EQ(store.GetCapacity() % 32, 0u);
        EXPECT_GE(store.GetCapacity(), store.GetCount());
        // New values go to the aligned position, not to first; in the first case that leaves
        // places 6 and 7 empty for now.
        for (uint32_t k = 0; k < count; ++k)
            store.positionX[aligned + k] = 5000.0f + float(k);
        // This moves the new particles down to follow the stored ones, from 8 and 9 to 6 and 7.
        // Skipping it would leave holes in the range.
        store.EndAppend(aligned, first, count);
        ASSERT_EQ(store.GetCount(), c.stored + c.fits);
        for (uint32_t k = 0; k < count; ++k)
            EXPECT_EQ(store.positionX[first + k], 5000.0f + float(k));
    }
}

TEST(ParticleArrays, RecordsRoundTripAndAbsentChannelsReadBackTheirDefaults)
{
    ScriptParticle stored;
    // Giving each word a different value makes swapped fields visible. The colour, seed and
    // lifetimes need meaningful values and are overwritten next.
    float* words = reinterpret_cast<float*>(&stored);
    for (int w = 0; w < 30; ++w)
        words[w] = float(w) + 0.5f;
    stored.color = PackedColor(10, 20, 30, 40);
    stored.randomSeed = 1234;
    // With 1.5 of 2 seconds left, a quarter is used, so age becomes 25. These numbers are exact in
    // binary, which the byte comparison below depends on.
    stored.remainingLifetime = 1.5f;
    stored.startLifetime = 2.0f;

    ParticleArrays full;
    Fill(full, 4);
    full.EnableAxis();
    full.Enable3DRotation();
    full.EnableAngularVelocity();
    full.Enable3DSize();
    full.EnableBirthVelocity();
    full.SetCustomFloatCount(2);
    full.SetInsideTriggerEnabled(true);
    // The bit is set beforehand to show that writing a record over a particle clears its trigger
    // state.
    BitReference{&full.insideTrigger, 1} = true;
    full.WriteRecords(&stored, 1, 1);
    EXPECT_FALSE(Bit(full.insideTrigger, 1));
    EXPECT_EQ(full.age[1], 25.0f);
    ScriptParticle read;
    // The pattern exposes a field that ReadRecords leaves unwritten, since memcmp would then
    // differ.
    std::memset(static_cast<void*>(&read), 0xCD, sizeof(read));
    full.ReadRecords(&read, 1, 1);
    EXPECT_EQ(std::memcmp(&read, &stored, sizeof(read)), 0);

    ParticleArrays plain;
    Fill(plain, 2);
    ScriptParticle zeroStart = stored;
    // A zero start lifetime must not be divided by; the age is expected to be 0 instead of a NaN.
    zeroStart.startLifetime = 0.0f;
    plain.WriteRecords(&zeroStart, 1, 0);
    EXPECT_EQ(plain.age[0], 0.0f);
    plain.WriteRecords(&stored, 1, 1);
    std::memset(static_cast<void*>(&read), 0, sizeof(read));
    // This marker is set after the memset, so that its survival shows the field was not written.
    read.angularVelocity[2] = -7.0f;
    plain.ReadRecords(&read, 1, 1);
    EXPECT_EQ(read.birthVelocity[1], 0.0f);
    EXPECT_EQ(read.axis[0], kDefaultParticleAxis.x);
    EXPECT_EQ(read.axis[2], kDefaultParticleAxis.z);
    EXPECT_EQ(read.rotation[0], 0.0f);
    EXPECT_EQ(read.rotation[2], stored.rotation[2]);
    EXPECT_EQ(read.angularVelocity[2], -7.0f) << "no angular velocity: the caller's word stays";
    EXPECT_EQ(read.size[1], stored.size[0]);
    EXPECT_EQ(read.size[2], stored.size[0]);
    EXPECT_EQ(read.customFloat[0], 0.0f);
    EXPECT_EQ(read.customFloat[1], 0.0f);
    EXPECT_FLOAT_EQ(read.remainingLifetime, 1.5f);
    EXPECT_FLOAT_EQ(read.startLifetime, 2.0f);

    // Angular velocity without 3D rotation reads x and y as 0.
    plain.EnableAngularVelocity();
    // The earlier write had no channel to hold the spin, so the record has to be written again.
    plain.WriteRecords(&stored, 1, 1);
    // This marker must be replaced by 0, in contrast to the case without angular velocity, where
    // the caller's value remains.
    read.angularVelocity[0] = -1.0f;
    plain.ReadRecords(&read, 1, 1);
    EXPECT_EQ(read.angularVelocity[0], 0.0f);
    EXPECT_EQ(read.angularVelocity[2], stored.angularVelocity[2]);
}

// The store's bit sets are freed when it is released: they are held in the
// store's category, where the allocator counts them.
TEST(ParticleArrays, ReleaseFreesTheBitSetsOfTheStoreCategory)
{
    ParticleArrays store;
    // Forty particles need more than one 32-bit word in each bit set.
    Fill(store, 40);
    store.EnableLightOwner();
    store.SetInsideTriggerEnabled(true);
    EXPECT_EQ(store.lightOwner.m_Category, kParticleChannelCategory);
    EXPECT_EQ(store.insideTrigger.m_Category, kParticleChannelCategory);
    store.Release();
    EXPECT_EQ(store.lightOwner.m_Words, nullptr);
    EXPECT_EQ(store.insideTrigger.m_Words, nullptr);
    EXPECT_EQ(store.GetCount(), 0u);
    EXPECT_EQ(store.GetCapacity(), 0u);
}

TEST(ParticleArrays, ReferenceCountChangesAtomicallyWithTwoHolders)
{
    ParticleArrays store;
    EXPECT_EQ(store.referenceCount.load(), 1);
    constexpr int kRounds = 20000;
    // The store's own reference keeps the count at 1 or more during the churn, so no drop in
    // either thread may report being the last. A lost update would show there or in the final
    // count.
    auto churn = [&]
    {
        for (int i = 0; i < kRounds; ++i)
        {
            store.Retain();
            EXPECT_FALSE(store.DropReference());
        }
    };
    std::thread a(churn), b(churn);
    // Both threads must finish before the count is read and before the store goes out of scope.
    a.join();
    b.join();
    EXPECT_EQ(store.referenceCount.load(), 1);
    // Only the drop that takes the count to zero returns true.
    EXPECT_TRUE(store.DropReference());
}

TEST(ParticleSystemState, StepPlaybackTimeWrapsEveryCycleAndStopsWithoutLooping)
{
    struct Case
    {
        bool looping;
        float start, step;
        float time;
        int32_t loops;
    };
    // duration 2
    for (const Case& c :
         {Case{false, 1.5f, 1.0f, 2.0f, 0}, Case{true, 1.5f, 1.0f, 0.5f, 1}, Case{true, 1.0f, 0.5f, 1.5f, 0},
          Case{true, 1.0f, 1.0f, 2.0f, 0}, Case{true, 1.5f, 5.0f, 0.5f, 3}, Case{true, 0.0f, 4.0f, 2.0f, 1}})
    {
        ParticleSystemState state;
        state.playbackTime = c.start;
        ChildEmissionEvent event;
        event.time = 0.25f;
        state.childEvents.PushBack(event);
        state.StepPlaybackTime(2.0f, c.looping, c.step);
        EXPECT_FLOAT_EQ(state.playbackTime, c.time) << c.looping << " " << c.start << "+" << c.step;
        EXPECT_EQ(state.loopCount, c.loops) << c.start << "+" << c.step;
        EXPECT_GE(state.playbackTime, 0.0f);
        EXPECT_LE(state.playbackTime, 2.0f);
        // Child events advance by the whole step and are neither wrapped nor stopped with the
        // playback time.
        EXPECT_FLOAT_EQ(state.childEvents[0].time, 0.25f + c.step);
    }
}
