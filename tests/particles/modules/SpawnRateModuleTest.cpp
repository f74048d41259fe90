/*
 * Checks how many particles a spawn rate module asks for in a step, and how its settings are
 * stored, clamped, read from older stored forms and copied into a child snapshot. Stored data goes
 * through one templated Transfer, so the same function writes the bytes, describes the layout and
 * reads the values. The counting tests pass an EmissionCounters, whose random state and fraction
 * the calls change. A second RandomState, advanced by hand from the same start, then shows how
 * many draws were made, so these tests depend on the exact number of draws.
 */
#include "particles/modules/SpawnRateModule.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/modules/ParticlePropertyTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A layout is built under this name and then looked up by it, so both calls must be given the same
// one.
constexpr const char* kHolderType = "SpawnRateModule";


// The older stored forms: one rate curve under its kind (versions 1 and 2),
// one count per burst (version 1).
struct OlderSpawnRate
{
    explicit OlderSpawnRate(int16_t v) : version(v) {}
    int16_t version;
    // When false, the kind is left out of both the bytes and the layout, so a reader that goes by
    // name finds no such field.
    bool withKind = true;
    int32_t kind = 0;
    ParticleCurve rate;
    // One array serves as the minimum counts and, from version 2, as the maximum counts too. All
    // four slots are stored, whatever burstCount says.
    int32_t counts[4] = {3, 4, 5, 6};
    float times[4] = {0.5f, 1.0f, 1.5f, 2.0f};
    int32_t burstCount = 2;

    // Runs for the writer and for the layout pass alike, so the order of the calls fixes both the
    // bytes and the tree that describes them. A field left out because of version or withKind is
    // missing from both, which keeps the two in step.
    template <class Pass> void Transfer(Pass& pass)
    {
        bool enabled = true;
        pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
        pass.Align();
        if (withKind)
            pass.TransferScalar(kind, kSpawnLegacyRateKindFieldName, kSInt32TypeName, 0);
        rate.Transfer(pass, kSpawnLegacyRateFieldName);
        for (int i = 0; i < 4; ++i)
            pass.TransferScalar(counts[i], kSpawnBurstMinFieldNames[i], kSInt32TypeName, 0);
        if (version >= 2)
            for (int i = 0; i < 4; ++i)
                pass.TransferScalar(counts[i], kSpawnBurstMaxFieldNames[i], kSInt32TypeName, 0);
        for (int i = 0; i < 4; ++i)
            pass.TransferScalar(times[i], kSpawnBurstTimeFieldNames[i], kFloatTypeName, 0);
        pass.TransferScalar(burstCount, kSpawnBurstCountFieldName, kSInt32TypeName, 0);
        pass.Align();
    }
};

// Writes the older form to bytes, builds the matching layout from the same object under its
// version, then reads the bytes into the module by that layout. Validate runs last, so the tests
// look at validated values. The module is not reset first, which lets a test see whether the read
// replaces what was there.
void ReadOlder(SpawnRateModule& into, OlderSpawnRate old)
{
    const auto bytes = WriteWith([&](auto& w) { old.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, kHolderType, old.version, [&](auto& pass) { old.Transfer(pass); });
    ReadModuleByLayout(tree, kHolderType, bytes,
                 [&](auto& r)
                 {
                     into.Transfer(r);
                     into.Validate();
                 });
}

// The draws a fresh seed-0 generator would make.
RandomState SeedZero()
{
    RandomState r{};
    r.Seed(0);
    return r;
}

// Two generators started from one seed match here when they have made the same number of draws,
// which is how the tests count draws.
bool SameState(const RandomState& a, const RandomState& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

TEST(SpawnRateModule, DefaultsAndTheCountersStartState)
{
    SpawnRateModule m;
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.rateOverTime.scalar, kDefaultSpawnRate);
    EXPECT_TRUE(m.rateOverTime.fastFormsValid);
    EXPECT_EQ(m.rateOverDistance.scalar, 0.0f);
    EXPECT_TRUE(m.rateOverDistance.fastFormsValid);
    EXPECT_EQ(m.burstCount, 0);
    for (int i = 0; i < kSpawnRateBurstSlots; ++i)
    {
        EXPECT_EQ(m.burstTime[i], 0.0f);
        EXPECT_EQ(m.burstMinCount[i], 30);
        EXPECT_EQ(m.burstMaxCount[i], 30);
    }
    // The counters start in the same state that SeedZero gives; the by-time test needs this when
    // it replays the draws.
    const EmissionCounters c;
    EXPECT_EQ(c.random.x, 0u);
    EXPECT_EQ(c.random.y, 1u);
    EXPECT_EQ(c.random.z, 0x6C078966u);
    EXPECT_EQ(c.random.w, 0x714ACB3Fu);
}

TEST(SpawnRateModule, ValidateKeepsTheBurstCountInsideTheSlots)
{
    struct Case
    {
        int32_t stored, kept;
    };
    // Counts outside 0 to 4 go to the nearer end: -3 becomes 0, while 5 and 1000 become 4. The
    // negative distance rate is raised to 0 by the same call.
    for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{4, 4}, Case{5, 4}, Case{1000, 4}})
    {
        SpawnRateModule m;
        m.burstCount = c.stored;
        m.rateOverDistance.scalar = -2.0f;
        m.Validate();
        EXPECT_EQ(m.burstCount, c.kept) << c.stored;
        EXPECT_EQ(m.rateOverDistance.scalar, 0.0f);
    }
}

TEST(SpawnRateModule, ThePropertyWriteOfTheBurstCountIsClampedAndIntegersTruncate)
{
    const ParticlePropertyAccessor* accessors = GetParticlePropertyAccessors();
    const ParticlePropertyAccessor* rate = nullptr;
    for (int i = 0; i < kParticlePropertyAccessorCount; ++i)
        if (accessors[i].GetSlot() == ParticleModuleSlot::SpawnRate)
            rate = &accessors[i];
    ASSERT_NE(rate, nullptr);
    ASSERT_EQ(rate->GetCount(), 15);
    // Field 14 is the last of the fifteen and holds the burst count. Field 2 is an integer without
    // the clamp, so the pair shows what the clamp adds.
    const ParticlePropertyKind countKind = rate->GetFields()[14].kind;
    const ParticlePropertyKind minKind = rate->GetFields()[2].kind;
    struct Case
    {
        float written;
        int32_t count, asInt;
    };
    // Truncation goes toward zero and comes before the clamp: -1.5 is -1 in the plain field and 0
    // in the count. 3.0e9 does not fit in 32 bits; the expected conversion gives INT32_MIN, which
    // the clamp turns into 0 and not 4.
    for (const Case& c : {Case{2.9f, 2, 2}, Case{-1.5f, 0, -1}, Case{9.0f, 4, 9}, Case{3.0e9f, 0, INT32_MIN}})
    {
        // No case expects -7, so a write that did nothing would be noticed.
        int32_t count = -7, asInt = -7;
        WritePropertyFromFloat(countKind, &count, c.written);
        WritePropertyFromFloat(minKind, &asInt, c.written);
        EXPECT_EQ(count, c.count) << c.written;
        EXPECT_EQ(asInt, c.asInt) << c.written;
        EXPECT_EQ(ReadPropertyAsFloat(countKind, &count), float(c.count));
    }
}

TEST(SpawnRateModule, EveryPassKeepsTheStoredFieldsInTheirOrder)
{
    SpawnRateModule stored;
    stored.rateOverTime.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    stored.rateOverTime.SetScalar(12.5f);
    stored.rateOverDistance.SetScalar(3.0f);
    for (int i = 0; i < 4; ++i)
    {
        stored.burstMinCount[i] = 10 + i;
        stored.burstMaxCount[i] = 20 + i;
        stored.burstTime[i] = 0.25f * float(i + 1);
    }
    stored.burstCount = 3;

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // One curve is measured by itself, so the offsets below need no fixed curve size. They do need
    // both curves to take equally many bytes.
    const auto curveBytes = WriteWith([&](auto& w) { stored.rateOverTime.Transfer(w, "c"); });
    // The enabled byte aligned, two curves, thirteen words.
    ASSERT_EQ(bytes.size(), 4u + 2u * curveBytes.size() + 52u);
    // The words are four minimums, four maximums, four times and the count, 13 x 4 = 52 bytes.
    // Word 4 is therefore the first maximum, word 8 the first time and word 12 the count.
    int32_t words[13];
    std::memcpy(words, bytes.data() + 4 + 2 * curveBytes.size(), sizeof(words));
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[4], 20);
    // The bits are copied, since reading an int32_t through a float pointer would break the
    // aliasing rules.
    float time8;
    std::memcpy(&time8, &words[8], 4);
    EXPECT_EQ(time8, 0.25f);
    EXPECT_EQ(words[12], 3);

    // The same settings are read back in three ways: in native order, with swapped bytes, and by
    // field name through the layout. All three must agree, so the fields and their order have to
    // be the same in each pass.
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, kHolderType, kSpawnRateVersion, [&](auto& pass) { stored.Transfer(pass); });
    SpawnRateModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadModuleByLayout(tree, kHolderType, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const SpawnRateModule* m : {&native, &swapped, &byName})
    {
        EXPECT_EQ(m->rateOverTime.scalar, 12.5f);
        EXPECT_EQ(m->rateOverTime.mode, int16_t(ParticleCurveMode::RandomBetweenConstants));
        EXPECT_EQ(m->rateOverDistance.scalar, 3.0f);
        EXPECT_EQ(m->burstCount, 3);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(m->burstMinCount[i], 10 + i);
            EXPECT_EQ(m->burstMaxCount[i], 20 + i);
            EXPECT_EQ(m->burstTime[i], 0.25f * float(i + 1));
        }
    }
}

TEST(SpawnRateModule, OlderVersionsCopyTheCountsAndMoveADistanceRate)
{
    {
        // Version 1: one count per burst, the maximum takes the minimum.
        SpawnRateModule m;
        OlderSpawnRate old{1};
        old.rate.SetScalar(7.0f);
        ReadOlder(m, old);
        EXPECT_EQ(m.rateOverTime.scalar, 7.0f);
        EXPECT_EQ(m.rateOverDistance.scalar, 0.0f);
        EXPECT_EQ(m.burstCount, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.burstMaxCount[i], old.counts[i]);
    }
    struct Case
    {
        bool withKind;
        int32_t kind;
        bool overDistance;
    };
    // A kind of 1 moves the curve to the distance rate and leaves the time rate at 0. With
    // withKind false the 5 is never written, and a missing kind counts as a rate over time.
    for (const Case& c : {Case{true, 0, false}, Case{false, 5, false}, Case{true, 1, true}})
    {
        SpawnRateModule m;
        // This 9 must be gone after the read: a rate over time has to set the distance rate to 0,
        // not leave the old value.
        m.rateOverDistance.SetScalar(9.0f);
        OlderSpawnRate old{2};
        old.withKind = c.withKind;
        old.kind = c.kind;
        old.rate.SetScalar(4.0f);
        ReadOlder(m, old);
        EXPECT_EQ(m.rateOverTime.scalar, c.overDistance ? 0.0f : 4.0f) << c.kind;
        EXPECT_EQ(m.rateOverDistance.scalar, c.overDistance ? 4.0f : 0.0f);
        EXPECT_TRUE(m.rateOverTime.fastFormsValid && m.rateOverDistance.fastFormsValid);
        // A distance rate also turns the bursts off, from 2 to 0, while the slots keep their
        // stored counts.
        EXPECT_EQ(m.burstCount, c.overDistance ? 0 : 2);
        EXPECT_EQ(m.burstMaxCount[3], 6);
    }
}

TEST(SpawnRateModule, ByTimeAlwaysDrawsOnceAndCarriesTheFraction)
{
    SpawnRateModule m;
    m.rateOverTime.SetScalar(0.0f);
    m.burstCount = 1;
    m.burstTime[0] = 0.0f;
    EmissionCounters c;
    // Receives the continuous share alone, while the return value is that share plus the bursts.
    // Starting at -1 shows that it is set even when the share is 0.
    int32_t continuous = -1;
    // A burst of 30 to 30 takes one draw, the rate another.
    EXPECT_EQ(m.CountByTime(c, continuous, 0.0f, 0.1f, 1.0f), 30);
    EXPECT_EQ(continuous, 0);
    // A rate of 0 must still use up its draw, so the position in the random sequence does not
    // depend on the rate's value.
    RandomState expected = SeedZero();
    expected.Next();
    expected.Next();
    EXPECT_TRUE(SameState(c.random, expected));

    // 2.5 per second in steps of 0.2 s.
    m.burstCount = 0;
    m.rateOverTime.SetScalar(2.5f);
    EmissionCounters carried;
    std::vector<int32_t> counts;
    // Each call covers the same span from 0 to 0.2 and adds 2.5 x 0.2 = 0.5, so only the carried
    // fraction differs. The sum runs 0.5, 1.0, 0.5, 1.0, 0.5, and each full 1.0 gives one particle
    // and leaves 0.
    for (int i = 0; i < 5; ++i)
        counts.push_back(m.CountByTime(carried, continuous, 0.0f, 0.2f, 1.0f));
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 0, 1, 0}));
    // The spacing is one over the amount of this step alone, without the carried fraction: 1 / 0.5
    // = 2.
    EXPECT_FLOAT_EQ(carried.emitSpacing, 1.0f / 0.5f);
    EXPECT_FLOAT_EQ(carried.emitFraction, 0.5f);
}

TEST(SpawnRateModule, AWrappedStepSamplesTheCycleEndAndCountsBothEndsBursts)
{
    SpawnRateModule m;
    // Rate 10 at t = 0 rising to 20 at t = 1.
    m.rateOverTime.mode = int16_t(ParticleCurveMode::Curve);
    const Keyframe keys[2] = {Keyframe(0.0f, 1.0f, 1.0f, 1.0f), Keyframe(1.0f, 2.0f, 1.0f, 1.0f)};
    m.rateOverTime.maxCurve.SetKeys(keys, 2);
    m.rateOverTime.SetScalar(10.0f);
    const float atEnd = 20.0f;
    const float atTenth = _mm_cvtss_f32(m.rateOverTime.Evaluate4(_mm_set1_ps(0.1f), _mm_set1_ps(0.0f)));
    // Bursts at 0 and exactly 1 fire; the one at 0.1 and the one at 0.5 do not.
    m.burstCount = 4;
    const float times[4] = {0.0f, 1.0f, 0.1f, 0.5f};
    const int32_t sizes[4] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i)
    {
        m.burstTime[i] = times[i];
        // The counts become 0, 1, 3 and 7, so a burst wrongly fired at 0.1 would add 3 and one at
        // 0.5 would add 7.
        m.burstMinCount[i] = m.burstMaxCount[i] = sizes[i] - 1;
    }
    // Count as a difference of two runs so that the burst draws drop out.
    EmissionCounters c;
    int32_t continuous = 0;
    // The new time is less than the old one, so the step runs from 0.9 to the end at 1 and then
    // from 0 to 0.1.
    const int32_t total = m.CountByTime(c, continuous, 0.9f, 0.1f, 1.0f);
    // The part before the wrap uses the rate at the cycle's end, the part after it the rate at the
    // new time. That is 0.1 x 20 + 0.1 x 11 = 3.1: three particles and a fraction of 0.1.
    const float amount = (1.0f - 0.9f) * atEnd + atTenth * 0.1f;
    EXPECT_EQ(continuous, int32_t(amount));
    EXPECT_FLOAT_EQ(c.emitFraction, amount - std::floor(amount));
    EXPECT_EQ(total - continuous, (1 - 1) + (2 - 1));
}

TEST(SpawnRateModule, BurstRangesDrawOnlyWhenTheyHaveASpan)
{
    struct Case
    {
        int32_t lo, hi;
        int draws;
    };
    // The span is hi + 1 - lo. It is 1 for equal ends, so 30 to 30 still draws. It is 0 for 5 to
    // 4, which gives 5 without a draw, and -6 for 9 to 2, where the draw counts down from 9.
    for (const Case& c : {Case{30, 30, 1}, Case{5, 10, 1}, Case{5, 4, 0}, Case{9, 2, 1}})
    {
        SpawnRateModule m;
        m.burstCount = 1;
        m.burstMinCount[0] = c.lo;
        m.burstMaxCount[0] = c.hi;
        for (uint32_t seed = 0; seed < 50; ++seed)
        {
            EmissionCounters counters;
            counters.random.Seed(seed);
            RandomState expected = counters.random;
            const int32_t n = m.CountBursts(counters, 0.0f, 1.0f);
            for (int d = 0; d < c.draws; ++d)
                expected.Next();
            EXPECT_TRUE(SameState(counters.random, expected)) << c.lo << " " << c.hi;
            if (c.hi >= c.lo)
            {
                EXPECT_GE(n, c.lo);
                EXPECT_LE(n, c.hi);
            }
            else if (c.hi + 1 == c.lo)
                EXPECT_EQ(n, c.lo);
            else
            {
                // For 9 to 2 the result must be above hi + 1 = 3 and at most 9, so it lies in 4 to
                // 9.
                EXPECT_LE(n, c.lo);
                EXPECT_GT(n, c.hi + 1);
            }
        }
    }
}

TEST(SpawnRateModule, AWrittenBurstCountBeyondTheSlotsCountsOnlyTheFour)
{
    // A script or property write is stored as written; the counting and the
    // child copy read only the four slots.
    SpawnRateModule m;
    m.burstCount = 1 << 20;
    EmissionCounters c;
    EXPECT_EQ(m.CountBursts(c, 0.0f, 1.0f), 4 * 30);
    m.burstCount = -5;
    EXPECT_EQ(m.CountBursts(c, 0.0f, 1.0f), 0);
    ChildSystemSnapshot snapshot;
    m.burstCount = 77;
    // The snapshot gets the bounded count, 4 and not 77, so its burstCount matches the four slots
    // copied with it.
    snapshot.CopySpawnRate(m);
    EXPECT_EQ(snapshot.burstCount, 4);
}

TEST(SpawnRateModule, ByDistanceDrawsOnlyForARateAndScalesBySpeedAndStep)
{
    SpawnRateModule m;
    EmissionCounters c;
    const RandomState before = c.random;
    // Without a distance rate the call returns 0 and leaves the generator alone, unlike
    // CountByTime, which draws even for a rate of 0.
    EXPECT_EQ(m.CountByDistance(c, Vector3(3.0f, 4.0f, 0.0f), 0.5f, 0.1f, 1.0f), 0);
    EXPECT_TRUE(SameState(c.random, before));
    m.rateOverDistance.SetScalar(4.0f);
    // 4 per unit x 0.5 s x 5 units per second = 10.
    EXPECT_EQ(m.CountByDistance(c, Vector3(3.0f, 4.0f, 0.0f), 0.5f, 0.5f, 1.0f), 10);
    EXPECT_FALSE(SameState(c.random, before));
    EXPECT_FLOAT_EQ(c.emitSpacing, 0.1f);
    // A tiny amount gives spacing 1.
    EXPECT_EQ(m.CountByDistance(c, Vector3(0.0f, 0.0f, 1.0e-6f), 0.5f, 0.5f, 1.0f), 0);
    // The amount is 4 x 0.5 x 0.000001 = 0.000002, whose reciprocal would be a spacing of 500000.
    EXPECT_EQ(c.emitSpacing, 1.0f);
}

TEST(ChildSystemSnapshot, CopySpawnRateTakesBothCurvesWholeAndTheBurstWords)
{
    SpawnRateModule m;
    m.rateOverTime.mode = int16_t(ParticleCurveMode::RandomBetweenCurves);
    const Keyframe keys[3] = {Keyframe(0.0f, 1.0f), Keyframe(0.5f, 3.0f), Keyframe(1.0f, 2.0f)};
    m.rateOverTime.maxCurve.SetKeys(keys, 3);
    m.rateOverTime.SetScalar(6.0f);
    m.rateOverDistance.SetScalar(2.0f);
    for (int i = 0; i < 4; ++i)
    {
        m.burstTime[i] = float(i);
        m.burstMinCount[i] = i;
        m.burstMaxCount[i] = 10 * i;
    }
    m.burstCount = 3;
    ChildSystemSnapshot* block = AllocateChildSnapshots(2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Looking at the second element shows that the allocation sets up the elements after the first
    // as well. The copy then goes into that one.
    EXPECT_EQ(block[1].child, nullptr);
    EXPECT_EQ(block[1].childLifetime, 0.0f);
    block[1].CopySpawnRate(m);
    const ChildSystemSnapshot& s = block[1];
    EXPECT_EQ(s.rateOverTime.scalar, 6.0f);
    EXPECT_EQ(s.rateOverTime.mode, m.rateOverTime.mode);
    EXPECT_EQ(s.rateOverTime.fastFormsValid, m.rateOverTime.fastFormsValid);
    ASSERT_EQ(s.rateOverTime.maxCurve.GetKeyCount(), 3u);
    EXPECT_EQ(s.rateOverTime.maxCurve.GetKey(1).value, 3.0f);
    EXPECT_EQ(s.rateOverDistance.scalar, 2.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.burstTime[i], float(i));
        EXPECT_EQ(s.burstMinCount[i], i);
        EXPECT_EQ(s.burstMaxCount[i], 10 * i);
    }
    EXPECT_EQ(s.burstCount, 3);

    // The state frees the block through the release kept beside it.
    ParticleSystemState state;
    // All three pointers lead into one allocation, so it may be released only once and from its
    // start. The birth and death pointers are views into the block and own nothing.
    state.childSnapshots = state.birthSnapshots = block;
    state.childSnapshotCount = 2;
    state.birthSnapshotCount = 1;
    state.deathSnapshots = block + 1;
    state.deathSnapshotCount = 1;
    state.releaseChildSnapshots = &ReleaseChildSnapshots;
    // One event gives the list some storage, so the capacity of 0 afterwards shows that the memory
    // was given back and not just the size cleared.
    state.childEvents.PushBack(ChildEmissionEvent{});
    state.ReleaseFrameData();
    EXPECT_EQ(state.childSnapshots, nullptr);
    EXPECT_EQ(state.birthSnapshots, nullptr);
    EXPECT_EQ(state.deathSnapshots, nullptr);
    EXPECT_EQ(state.childSnapshotCount + state.birthSnapshotCount + state.deathSnapshotCount +
                  state.collisionSnapshotCount,
              0u);
    EXPECT_EQ(state.childEvents.size(), 0u);
    EXPECT_EQ(state.childEvents.capacity(), 0u);
    EXPECT_EQ(state.childEvents.data(), nullptr);
}
