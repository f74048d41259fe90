/*
 * Checks the stored form of a vegetation wind asset and the simulation that turns its parameters
 * into shader constants. The asset tests write a filled record through several transfer passes and
 * compare the bytes read back, then follow registration with the wind manager. The simulation
 * tests drive a bare state without a manager: an update sets the clock, SetWindInput starts a
 * change from that time, and a later update moves strength, direction and phases and publishes the
 * vectors. Since input is timed from the last update, the tests call Update once before they give
 * any wind.
 */
#include "WindTestSupport.h"

#include <cmath>
#include <cstring>

namespace
{

using VegetationWindAssetTest = WindTest;

// Counts the floats in front of the flag bytes. The stored size is built from it: 337 x 4 = 1348
// bytes, then one byte for each flag.
constexpr int32_t kParameterFloats = 337;

// Every float of the record a value of its own (reserved ones included), and
// every flag byte, so that an order or a skipped field shows.
void FillDistinct(VegetationWindParameters& p)
{
    // The values run from 0.5 to 336.5. These are exact as floats, so a copy can be compared bit
    // for bit.
    float values[kParameterFloats];
    for (int32_t i = 0; i < kParameterFloats; ++i)
        values[i] = 0.5f + float(i);
    // Copying over the start of the record relies on its floats lying together without gaps, with
    // the flags behind them. The size assertion in the first test guards that layout.
    std::memcpy(static_cast<void*>(&p), values, sizeof values);
    for (int32_t i = 0; i < kWindParameterFlagCount; ++i)
        p.flags[i] = uint8_t(i % 3 == 0);
}

// Compares raw bytes, which works because the record has no padding whose contents could differ.
// It is stricter than comparing floats: 0 and -0 count as different here.
bool SameParameters(const VegetationWindParameters& a, const VegetationWindParameters& b)
{
    return std::memcmp(&a, &b, sizeof(VegetationWindParameters)) == 0;
}

TEST_F(VegetationWindAssetTest, StoresTheNameThen337FloatsAnd28FlagBytesAndReadsThemBackInEveryPass)
{
    // Fails the build when a field is added or padding appears. Without it the byte comparisons
    // below could read padding or miss a field.
    static_assert(sizeof(VegetationWindParameters) == kParameterFloats * 4 + kWindParameterFlagCount);
    auto* asset = MakeObject<VegetationWindAsset>();
    asset->SetName("Birch");
    FillDistinct(asset->GetParameters());
    // The cast picks the base class's Transfer, so this holds just the part stored before the
    // parameters. Its size then serves as the offset of the record in the full output.
    const std::vector<uint8_t> name = WriteWith([&](auto& w) { static_cast<Asset&>(*asset).Transfer(w); });
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->Transfer(w); });
    // Four bytes of length, then the five characters of "Birch" filled up to a multiple of four,
    // which makes eight.
    ASSERT_EQ(name.size(), 4u + 8u);
    ASSERT_EQ(bytes.size(), name.size() + kParameterFloats * 4 + kWindParameterFlagCount);
    // The stored record equals the one in memory byte for byte, so a field written out of order or
    // left out shows here even if reading made the same mistake.
    EXPECT_EQ(std::memcmp(bytes.data() + name.size(), &asset->GetParameters(), bytes.size() - name.size()), 0);

    auto* native = MakeObject<VegetationWindAsset>();
    EXPECT_EQ(ReadWith(bytes, [&](auto& r) { native->Transfer(r); }), bytes.size());
    EXPECT_STREQ(native->GetName(), "Birch");
    EXPECT_TRUE(SameParameters(native->GetParameters(), asset->GetParameters()));

    // The mirrored output must have the same length, as only the order of bytes inside a value may
    // differ. Reading it with the swapping reader has to give the original floats again.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { asset->Transfer(w); });
    ASSERT_EQ(mirrored.size(), bytes.size());
    auto* swapped = MakeObject<VegetationWindAsset>();
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped->Transfer(r); }, kTransferSwapBytes);
    EXPECT_TRUE(SameParameters(swapped->GetParameters(), asset->GetParameters()));

    auto* byName = MakeObject<VegetationWindAsset>();
    // Here fields are matched through the stored layout instead of by position, so the names that
    // Transfer passes are tested as well.
    ReadThroughLayoutTree(*asset, *byName);
    EXPECT_TRUE(SameParameters(byName->GetParameters(), asset->GetParameters()));
}

// A stored form that knows only two of the fields.
class SparseWindAsset : public Asset
{
    // Stands in for a file with a smaller layout. The names and type names of the two composites
    // have to match those of the real asset, because the layout read finds fields by them. The
    // nesting matters too: strengthChangeTime lies inside settings, liftStrength directly in the
    // parameters.
    GANNET_CLASS(SparseWindAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The composite has no object of its own here. The address passed is the asset itself, and
        // the two scalars are given with their own addresses, so the class needs no copy of the
        // parameter structs.
        if (pass.BeginComposite("m_Parameters", "VegetationWindParameters", this, 0))
        {
            if (pass.BeginComposite("settings", "VegetationWindSettings", this, 0))
            {
                pass.TransferScalar(strengthChangeTime, "strengthChangeTime", kFloatTypeName, 0);
                pass.EndComposite();
            }
            pass.TransferScalar(liftStrength, "liftStrength", kFloatTypeName, 0);
            pass.EndComposite();
        }
    }
    float strengthChangeTime = 7.0f;
    float liftStrength = 0.5f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(SparseWindAsset)

class VegetationWindLayoutTest : public WindTest
{
    void RegisterMoreClasses() override
    {
        // The lookup avoids registering the type a second time if an earlier set-up has already
        // done so.
        if (!FindTypeById(9383))
            RegisterClass<SparseWindAsset>({9383, "SparseWindAsset"});
    }
};

TEST_F(VegetationWindLayoutTest, AFileThatLacksFieldsKeepsTheDefaults)
{
    auto* sparse = MakeObject<SparseWindAsset>();
    auto* asset = MakeObject<VegetationWindAsset>();
    ReadThroughLayoutTree(*sparse, *asset);
    // A default record with just the two stored values changed. Comparing whole records proves
    // that no other field was touched by the read.
    VegetationWindParameters expected;
    expected.settings.strengthChangeTime = 7.0f;
    expected.liftStrength = 0.5f;
    EXPECT_TRUE(SameParameters(asset->GetParameters(), expected));
    // Both sides of the comparison above get their defaults from the same constructor, so it can't
    // notice a wrong default. These three checks pin some defaults to actual numbers.
    EXPECT_EQ(asset->GetParameters().settings.reserved[5], 0.5f);
    EXPECT_EQ(asset->GetParameters().settings.oscillator3.constantF, 1.0f);
    EXPECT_EQ(asset->GetParameters().settings.passThroughC, 1.0f);
}

TEST_F(VegetationWindAssetTest, IsRegisteredFromWakingToDestructionAndARereadKeepsTheSimulation)
{
    WindManager& manager = *GetWindManager();
    manager.Update(3.0f);
    auto* asset = Make<VegetationWindAsset>();
    VegetationWindState& state = asset->GetState();
    EXPECT_TRUE(manager.GetEntries().empty());
    // Waking twice must leave one entry, since the asset would otherwise be listed in the manager
    // more than once.
    asset->WakeAfterLoad(0);
    asset->WakeAfterLoad(0);
    ASSERT_EQ(manager.GetEntries().size(), 1u);
    EXPECT_EQ(manager.GetEntries()[0].state, &state);
    // One inactive update at registration: the calm block at the manager's time.
    EXPECT_EQ(state.lastUpdateTime, 3.0);
    EXPECT_EQ(state.constants.vectors[0].x, 1.0f);
    EXPECT_EQ(state.constants.vectors[14].w, 1.0f);

    // Values that belong to the running simulation and not to the stored parameters. The read
    // below must replace the parameters in place and leave these alone, so a reloaded asset
    // doesn't jump.
    state.phases[2] = 4.0f;
    state.strength = 0.25f;
    auto* other = MakeObject<VegetationWindAsset>();
    other->GetParameters().settings.strengthChangeTime = 9.0f;
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { other->Transfer(w); });
    ReadWith(bytes, [&](auto& r) { asset->Transfer(r); });
    EXPECT_EQ(state.parameters.settings.strengthChangeTime, 9.0f);
    EXPECT_EQ(state.phases[2], 4.0f);
    EXPECT_EQ(state.strength, 0.25f);

    // The manager's entry holds a pointer into the asset, so destruction has to remove it.
    DestroySceneObject(asset);
    EXPECT_TRUE(manager.GetEntries().empty());
}

// ---- the simulation --------------------------------------------------------------------------------

class VegetationWindStateTest : public ::testing::Test
{
protected:
    // Rate curve k runs from 0.1 k in steps of 0.01; every other curve from its
    // own base in steps of 0.1, so the sample at s = 0.5 (x = 4.5) is base + 0.45.
    static void FillCurves(VegetationWindParameters& p)
    {
        // Fills a curve as a straight line. Interpolating between samples then gives an exact
        // expected value: halfway between samples 4 and 5 at step 0.1 lies base + 0.45.
        auto fill = [](WindCurve& c, float base, float step)
        {
            for (int32_t i = 0; i < kWindCurveSamples; ++i)
                c.samples[i] = base + step * float(i);
        };
        VegetationWindSettings& s = p.settings;
        for (int32_t k = 0; k < kWindRateCurves; ++k)
            fill(s.rateCurve[k], 0.1f * float(k), 0.01f);
        fill(s.primaryCurve, 1, 0.1f);
        fill(s.sideCurve, 2, 0.1f);
        fill(s.finalCurve, 3, 0.1f);
        // Each curve gets a base of its own, 10 to 15, so that a published value tells which curve
        // it came from. For example, 14.45 can only be oscillator 2's curve B at half strength.
        WindCurve* single[] = {&s.oscillator1.curveA, &s.oscillator1.curveB, &s.oscillator1.curveC,
                               &s.oscillator2.curveA, &s.oscillator2.curveB, &s.oscillator2.curveC};
        for (int32_t i = 0; i < 6; ++i)
            fill(*single[i], 10.0f + float(i), 0.1f);
        // The bases continue at 20 for oscillator 3 and at 30 for oscillator 4, so curve D of
        // oscillator 4 starts at 33.
        WindTripleOscillator* triple[] = {&s.oscillator3, &s.oscillator4};
        for (int32_t o = 0; o < 2; ++o)
        {
            WindCurve* curves[] = {&triple[o]->curveA, &triple[o]->curveB, &triple[o]->curveC, &triple[o]->curveD,
                                   &triple[o]->curveE};
            for (int32_t i = 0; i < 5; ++i)
                fill(*curves[i], 20.0f + 10.0f * float(o) + float(i), 0.1f);
        }
    }
    VegetationWindState state;
};

TEST_F(VegetationWindStateTest, TheFirstUpdateHasNoTimeStepAndAnInactiveOnePublishesTheCalmBlock)
{
    FillCurves(state.parameters);
    // There is no earlier time to measure from, so this call must not take 5.0 as its step. With a
    // step of 5 seconds, phase 3 would already stand at 1.5.
    state.Update(true, 5.0);
    for (float phase : state.phases)
        EXPECT_EQ(phase, 0.0f);
    state.Update(true, 5.5);
    // Strength is still 0, so rate curve 3 is read at its first sample, 0.3. Over the half second
    // since the last update that gives 0.15.
    EXPECT_FLOAT_EQ(state.phases[3], 0.15f);
    EXPECT_FLOAT_EQ(state.phaseIncrements[3], 0.15f);
    // A marker value that the calm block doesn't contain. Components still at 7 afterwards were
    // not written by the update.
    for (Vector4& v : state.constants.vectors)
        v = Vector4(7, 7, 7, 7);
    float phases[kWindPhaseCount];
    std::memcpy(phases, state.phases, sizeof phases);

    // An inactive update moves the clock on but leaves the phases. The next active one then
    // measures its step from 9.0 and not from 5.5.
    state.Update(false, 9.0);
    EXPECT_EQ(state.lastUpdateTime, 9.0);
    EXPECT_EQ(std::memcmp(phases, state.phases, sizeof phases), 0);
    // Vector 0 x, 1 z and w, 8 z, 11 z and 14 w stand at 1, everything else the
    // update writes at 0; what it never writes keeps its value.
    const Vector4 calm[kWindConstantVectors] = {
        {1, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 7, 7}, {0, 0, 0, 0}, {0, 0, 0, 7}, {0, 0, 7, 7},
        {0, 0, 1, 7}, {0, 0, 0, 0}, {0, 0, 0, 7}, {0, 0, 1, 7}, {0, 0, 0, 0}, {0, 0, 0, 7}, {0, 0, 0, 1}};
    for (int32_t i = 0; i < kWindConstantVectors; ++i)
    {
        SCOPED_TRACE(i);
        const Vector4& v = state.constants.vectors[i];
        EXPECT_EQ(v.x, calm[i].x);
        EXPECT_EQ(v.y, calm[i].y);
        EXPECT_EQ(v.z, calm[i].z);
        EXPECT_EQ(v.w, calm[i].w);
    }
}

TEST_F(VegetationWindStateTest, ZeroChangeTimesReachTheInputAtTheNextUpdate)
{
    state.parameters.settings.strengthChangeTime = 0.0f;
    state.parameters.settings.directionChangeTime = 0.0f;
    state.Update(true, 1.0);
    state.SetWindInput(Vector4(0, 0, 1, 0.8f));
    // The time hasn't moved and the change lasts zero seconds, so its progress would be 0 / 0 if
    // simply divided. It has to count as finished, with strength and direction exactly at their
    // targets.
    state.Update(true, 1.0);
    EXPECT_EQ(state.strength, 0.8f);
    EXPECT_EQ(state.direction, Vector3(0, 0, 1));
    EXPECT_FALSE(state.IsChanging());
}

TEST_F(VegetationWindStateTest, ATurnTakesBetweenHalfAndAllOfItsChangeTimeByTheAngle)
{
    state.parameters.settings.directionChangeTime = 4.0f;
    state.parameters.settings.strengthChangeTime = 2.0f;
    state.Update(true, 10.0);
    struct Case
    {
        Vector3 to;
        double duration;
    };
    const float h = std::sqrt(0.5f);
    // The duration is changeTime x (0.5 + 0.5 x (1 - cos) / 2), measured from the initial
    // direction (1, 0, 0). A right angle gives 4 x 0.75 = 3, a reversal the full 4, and 45 degrees
    // 4 x (0.5 + 0.0732) = 2.293.
    const Case cases[] = {{Vector3(0, 0, 1), 3.0}, {Vector3(-1, 0, 0), 4.0}, {Vector3(h, h, 0), 2.0 + 2.0 * 0.1464466}};
    for (const Case& c : cases)
    {
        // A copy for each case, so that each turn starts from the same direction at time 10.
        VegetationWindState s = state;
        s.SetWindInput(Vector4(c.to, 0.0f));
        EXPECT_EQ(s.directionStartTime, 10.0);
        EXPECT_NEAR(s.directionEndTime - s.directionStartTime, c.duration, 1e-5);
    }
    // Strength: half the change time plus the rest scaled by the step, unclamped.
    VegetationWindState s = state;
    s.SetWindInput(Vector4(1, 0, 0, 0.5f));
    EXPECT_DOUBLE_EQ(s.strengthEndTime - s.strengthStartTime, 2.0 * (0.5 * 0.5 + 0.5));
    // No update has run since the previous input, so strength is still 0 and the step is 3. The
    // formula then gives 2 x (-1 + 3) = 4 seconds, twice the change time, which shows that large
    // steps are not capped.
    s.SetWindInput(Vector4(1, 0, 0, 3.0f));
    EXPECT_DOUBLE_EQ(s.strengthEndTime - s.strengthStartTime, 2.0 * (0.5 * -2.0 + 3.0));
}

TEST_F(VegetationWindStateTest, AnExactReversalPassesThroughZeroAtTheMidpoint)
{
    state.parameters.settings.directionChangeTime = 4.0f;
    state.Update(true, 0.0);
    state.SetWindInput(Vector4(-1, 0, 0, 0));
    // Opposite directions add up to zero, so there is no middle direction to normalise. The
    // midpoint must be a plain zero vector and not the NaN that dividing by its length would give.
    EXPECT_EQ(state.midDirection, Vector3(0, 0, 0));
    struct Case
    {
        double time;
        Vector3 direction;
    };
    // f = 0.25, 0.5 and 0.75 of the 4 seconds; e is 0.5 exactly at f = 0.5.
    const Case cases[] = {{1.0, Vector3(1, 0, 0)}, {2.0, Vector3(0, 0, 0)}, {3.0, Vector3(-1, 0, 0)},
                          {4.0, Vector3(-1, 0, 0)}};
    for (const Case& c : cases)
    {
        state.Update(true, c.time);
        EXPECT_EQ(state.direction, c.direction) << c.time;
    }
}

TEST_F(VegetationWindStateTest, PublishesReciprocalsSaturatedCurvesAndNoLift)
{
    FillCurves(state.parameters);
    state.parameters.settings.strengthChangeTime = 0.0f;
    // A zero input must publish 1 and not an infinite reciprocal.
    state.parameters.settings.reciprocalInput = 0.0f;
    state.Update(true, 0.0);
    state.SetWindInput(Vector4(1, 0, 0, 2.0f));
    state.Update(true, 0.0);
    // Points into the state itself, so the checks after the later update see the new values
    // without fetching it again.
    const Vector4* v = state.constants.vectors;
    EXPECT_EQ(state.strength, 2.0f);
    // Strength itself keeps its value of 2, while the published one stops at 1. The curves are
    // read at the same limit, so they end on their last sample instead of running past it.
    EXPECT_EQ(v[0].w, 1.0f);
    EXPECT_EQ(v[1].z, 1.0f);
    // Every curve at its last sample (base + 0.9).
    EXPECT_FLOAT_EQ(v[1].y, 1.9f);
    EXPECT_FLOAT_EQ(v[6].x, 2.9f);
    EXPECT_FLOAT_EQ(v[14].y, 3.9f);
    EXPECT_FLOAT_EQ(v[2].y, 10.9f);
    EXPECT_FLOAT_EQ(v[12].w, 33.9f);
    // The vector holds a direction and its length. With a length of zero, the direction has to be
    // zero too and not the result of a division by it.
    ExpectVector(v[5], 0, 0, 0, 0, 0);

    state.parameters.settings.reciprocalInput = 4.0f;
    state.Update(true, 0.0);
    EXPECT_EQ(v[1].z, 0.25f);
}

TEST_F(VegetationWindStateTest, PeriodRatiosAreZeroBelowTheThresholdAndComparisonsAreExact)
{
    state.parameters.settings.oscillator3.periodScale = 2.0f;
    state.Update(true, 0.0);
    EXPECT_EQ(state.constants.vectors[10].y, 0.0f);
    // The ratio is 10 x periodScale / rate. With rate 0 the result above had to be 0; with 0.5 it
    // becomes 10 x 2 / 0.5 = 40. Oscillator 4 was left untouched, so its ratio stays 0.
    for (float& r : state.parameters.settings.rateCurve[5].samples)
        r = 0.5f;
    state.Update(true, 0.0);
    EXPECT_FLOAT_EQ(state.constants.vectors[10].y, 40.0f);
    EXPECT_EQ(state.constants.vectors[13].y, 0.0f);

    EXPECT_FALSE(state.IsChanging());
    // Squaring this difference would underflow to zero in a float, so a test on squared distance
    // would miss it. The components have to be compared directly.
    state.targetDirection.y = 1e-30f;
    EXPECT_TRUE(state.IsChanging());
    state.targetDirection.y = 0.0f;
    state.targetStrength = std::nextafter(0.0f, 1.0f);
    EXPECT_TRUE(state.IsChanging());

    WindPhaseRecord record;
    record.phases[4] = 1.0f;
    for (int32_t i = 0; i < kWindPhaseCount; ++i)
        state.phaseIncrements[i] = 0.5f * float(i);
    // Adds the state's increments to a record without using them up, so two calls add them twice:
    // phase 4 goes from 1 by 2 x 2 to 5, and phase 9 from 0 by 2 x 4.5 to 9.
    state.AdvancePhases(record);
    state.AdvancePhases(record);
    EXPECT_EQ(record.phases[0], 0.0f);
    EXPECT_EQ(record.phases[4], 5.0f);
    EXPECT_EQ(record.phases[9], 9.0f);
    record.Clear();
    EXPECT_EQ(record.time, 0.0f);
    EXPECT_EQ(record.phases[4], 0.0f);
}

TEST_F(VegetationWindStateTest, PublishesTheFifteenVectorsOfTheTable)
{
    VegetationWindParameters& p = state.parameters;
    FillCurves(p);
    VegetationWindSettings& s = p.settings;
    s.strengthChangeTime = 0.0f;
    s.reciprocalInput = 2.0f;
    s.passThroughA = 0.3f;
    s.passThroughB = 0.6f;
    s.passThroughC = 0.7f;
    s.directionLift = 0.5f;
    s.liftScale = 2.0f;
    p.liftStrength = 0.5f;
    p.liftOffset = Vector3(0, 0.1f, 0);
    p.flags[kWindOscillator1LiftFlag] = 1;
    // Assigns the struct as a whole to set its three constants, and passes the curves through so
    // that the values from FillCurves survive.
    s.oscillator1 = {s.oscillator1.curveA, s.oscillator1.curveB, s.oscillator1.curveC, 0.11f, 0.12f, 0.13f};
    s.oscillator2.constantA = 0.21f;
    s.oscillator2.constantB = 0.22f;
    s.oscillator2.constantC = 0.23f;
    s.oscillator3.constantF = 0.31f;
    s.oscillator3.periodScale = 3.0f;
    s.oscillator4.constantF = 0.41f;
    s.oscillator4.periodScale = 4.0f;

    // This update only sets the start time. The one at 1.5 then has a step of half a second, and
    // with a strength change time of 0 it already runs at strength 0.5.
    state.Update(true, 1.0);
    state.SetWindInput(Vector4(1, 0, 0, 0.5f));
    state.Update(true, 1.5);

    // s = 0.5: curves at base + 0.45, rate k at 0.1 k + 0.045, phase k = rate x 0.5.
    auto phase = [](int k) { return (0.1f * float(k) + 0.045f) * 0.5f; };
    auto rate = [](int k) { return 0.1f * float(k) + 0.045f; };
    // Lifted: n = (1, 0.5, 0) / |.|, u = n x 0.5 x 2 + (0, 0.1, 0).
    const float n = std::sqrt(1.25f);
    const Vector3 u(1.0f / n, 0.5f / n + 0.1f, 0.0f);
    const float lu = u.Magnitude();
    // Only oscillator 1 has its lift flag set. In vector 6 its curve B value is halved, 11.45 x
    // 0.5, while that of oscillator 2 stays at 14.45. The period ratio in vector 10 is 30 / 0.545,
    // about 55.05.
    const Vector4 expected[kWindConstantVectors] = {
        {1, 0, 0, 0.5f},
        {phase(0), 1.45f, 0.5f, 0.3f},
        {phase(1), 10.45f, phase(2), 13.45f},
        {0.12f, 0.13f, 0.22f, 0.23f},
        {12.45f, 15.45f, 0, 0},
        {u.x / lu, u.y / lu, u.z / lu, lu},
        {2.45f, 11.45f * 0.5f, 14.45f, 0},
        {0.11f, 0.21f, 0, 0},
        {phase(3), 20.45f, 0.31f, 0},
        {phase(4), 21.45f, 22.45f, 23.45f},
        {24.45f, 10.0f * 3.0f / rate(5), phase(5), 0},
        {phase(6), 30.45f, 0.41f, 0},
        {phase(7), 31.45f, 32.45f, 33.45f},
        {34.45f, 10.0f * 4.0f / rate(8), phase(8), 0},
        {phase(9), 3.45f, 0.6f, 0.7f},
    };
    for (int32_t i = 0; i < kWindConstantVectors; ++i)
    {
        SCOPED_TRACE(i);
        const Vector4& e = expected[i];
        ExpectVector(state.constants.vectors[i], e.x, e.y, e.z, e.w, 2e-4f);
    }
}

} // namespace
