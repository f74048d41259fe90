/*
 * Exercises wind sources from their stored form to the wind they produce. A source made by
 * MakeSource belongs to an active entity, and its activation links it into a circular list with a
 * sentinel. SumSteadyWind and SumWindAtTime then give the wind at a sample point of a box. The
 * list is shared state, so a test that reuses it in a loop disables its source before the next
 * round. The storage tests need no list: they use free objects and compare bytes, or fields after
 * a round trip.
 */
#include "WindTestSupport.h"

#include "../../app/TimeTestSupport.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{

using WindSourceTest = WindTest;

// Collects the owners in list order. The walk starts after the sentinel and ends on coming back to
// it, so the sentinel's own owner is not read, and an empty list, whose next is itself, gives an
// empty vector.
std::vector<const WindSource*> Listed()
{
    std::vector<const WindSource*> out;
    const WindSourceListNode* list = GetActiveWindSources();
    for (const WindSourceListNode* node = list->next; node != list; node = node->next)
        out.push_back(node->owner);
    return out;
}

// The two vectors are centre and half size, so the box spans -1 to 1 on each axis. The distances
// in the cases below are measured from those faces, not from the centre.
const AABB kUnitBox(Vector3(0, 0, 0), Vector3(1, 1, 1));

// The strengths are set to 9 before Reset, a value unlike their defaults, so a field that Reset
// skipped would show. The source has no entity, which is why it starts enabled but neither
// attached nor listed.
TEST_F(WindSourceTest, StartsAndResetsWithTheDefaults)
{
    auto* source = MakeObject<WindSource>();
    EXPECT_TRUE(source->GetEnabled());
    EXPECT_FALSE(source->IsAttached());
    EXPECT_FALSE(source->IsListed());
    source->mode = 1;
    source->radius = 3;
    source->mainStrength = source->turbulence = source->pulseMagnitude = source->pulseFrequency = 9;
    source->Reset();
    EXPECT_EQ(source->mode, kWindSourceDirectional);
    EXPECT_EQ(source->radius, kDefaultWindSourceRadius);
    EXPECT_EQ(source->mainStrength, 1.0f);
    EXPECT_EQ(source->turbulence, 1.0f);
    EXPECT_EQ(source->pulseMagnitude, 0.5f);
    EXPECT_EQ(source->pulseFrequency, kDefaultWindPulseFrequency);
}

TEST_F(WindSourceTest, StoresTheBehaviourFieldsThenSixUnpaddedValuesInEveryPass)
{
    auto* source = MakeObject<WindSource>();
    source->mode = 1;
    source->radius = 2.5f;
    source->mainStrength = 3.0f;
    source->turbulence = 0.25f;
    source->pulseMagnitude = 0.75f;
    source->pulseFrequency = 4.0f;
    // The cast picks Behaviour's own Transfer, so base holds just the inherited fields. Its length
    // is then the offset at which the wind fields begin, whatever Behaviour stores.
    const std::vector<uint8_t> base = WriteWith([&](auto& w) { static_cast<Behaviour&>(*source).Transfer(w); });
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });
    // One 4-byte integer and five 4-byte floats make 24 bytes; padding or alignment anywhere
    // between them would make the total larger.
    ASSERT_EQ(bytes.size(), base.size() + 24);
    EXPECT_TRUE(std::equal(base.begin(), base.end(), bytes.begin()));
    int32_t mode = 0;
    float values[5] = {};
    // Copied out with memcpy because the offset base.size() need not be aligned for an int or a
    // float.
    std::memcpy(&mode, bytes.data() + base.size(), 4);
    std::memcpy(values, bytes.data() + base.size() + 4, 20);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(values[0], 2.5f);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_EQ(values[2], 0.25f);
    EXPECT_EQ(values[3], 0.75f);
    EXPECT_EQ(values[4], 4.0f);

    // Shared by the three ways of reading below, so each must restore the same six values.
    auto expectCopy = [&](const WindSource& copy)
    {
        EXPECT_EQ(copy.mode, 1);
        EXPECT_EQ(copy.radius, 2.5f);
        EXPECT_EQ(copy.mainStrength, 3.0f);
        EXPECT_EQ(copy.turbulence, 0.25f);
        EXPECT_EQ(copy.pulseMagnitude, 0.75f);
        EXPECT_EQ(copy.pulseFrequency, 4.0f);
    };
    auto* native = MakeObject<WindSource>();
    // ReadWith's result is compared with the full size: the reader has to consume exactly what the
    // writer produced, with no bytes left over.
    EXPECT_EQ(ReadWith(bytes, [&](auto& r) { native->Transfer(r); }), bytes.size());
    expectCopy(*native);
    // The writer stores the values in the opposite byte order and the reader swaps them back, so a
    // field transferred without its swap would come out wrong here though the native pass
    // succeeds.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); });
    auto* swapped = MakeObject<WindSource>();
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped->Transfer(r); }, kTransferSwapBytes);
    expectCopy(*swapped);
    auto* byName = MakeObject<WindSource>();
    ReadThroughLayoutTree(*source, *byName);
    expectCopy(*byName);
}

// An older stored form: the radius as a whole number and no pulse frequency.
class OlderWindSource : public Behaviour
{
    GANNET_CLASS(OlderWindSource, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // Uses WindSource's field names but declares both fields as whole numbers. The shared names
    // let the reader match the fields; the differing type of the radius forces a conversion.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.TransferScalar(mode, kWindSourceModeField, kSInt32TypeName, 0);
        pass.TransferScalar(radius, kWindSourceRadiusField, kSInt32TypeName, 0);
    }
    // Both values differ from what the reading test would find in an untouched source, so a match
    // proves they came from the stored data.
    int32_t mode = 1;
    int32_t radius = 7;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderWindSource)

class WindSourceLayoutTest : public WindTest
{
    // Called by SetUp before the id tables are built, so the extra class gets into them. The
    // lookup by id keeps a second test of this fixture from registering the class again if it is
    // still known.
    void RegisterMoreClasses() override
    {
        if (!FindTypeById(9382))
            RegisterClass<OlderWindSource>({9382, "OlderWindSource"});
    }
};

// The stored integer radius 7 arrives as 7.0f. The frequency is set to 0.125 before the read and
// has no stored counterpart, so it must come through unchanged, as must the main strength that the
// source was made with.
TEST_F(WindSourceLayoutTest, ConvertsAStoredFieldOfAnotherTypeAndKeepsMissingOnes)
{
    auto* older = MakeObject<OlderWindSource>();
    auto* source = MakeObject<WindSource>();
    source->pulseFrequency = 0.125f;
    ReadThroughLayoutTree(*older, *source);
    EXPECT_EQ(source->mode, 1);
    EXPECT_EQ(source->radius, 7.0f);
    EXPECT_EQ(source->pulseFrequency, 0.125f);
    EXPECT_EQ(source->mainStrength, 1.0f);
}

// Traces one list through its changes: [a, b], then [b, a] when a is added again, [b] when a is
// disabled, [b, a] when it is enabled, [a] when b's entity is deactivated, and empty once a is
// destroyed.
TEST_F(WindSourceTest, TheActiveListKeepsEnablingOrderAndLetsGoOfDetachedSources)
{
    WindSource* a = MakeSource(0, Vector3());
    WindSource* b = MakeSource(0, Vector3());
    EXPECT_EQ(Listed(), (std::vector<const WindSource*>{a, b}));
    // Enabled again: once, at the end.
    a->AddToActiveList();
    // A second call in a row: a source already at the end must stay there once and not be linked
    // twice.
    a->AddToActiveList();
    EXPECT_EQ(Listed(), (std::vector<const WindSource*>{b, a}));

    a->SetEnabled(false);
    EXPECT_FALSE(a->IsListed());
    EXPECT_EQ(Listed(), (std::vector<const WindSource*>{b}));
    a->SetEnabled(true);
    EXPECT_EQ(Listed(), (std::vector<const WindSource*>{b, a}));
    // The component itself stays enabled here; deactivating its entity is enough to take it off
    // the list.
    b->GetEntity()->Deactivate(0);
    EXPECT_FALSE(b->IsListed());
    EXPECT_EQ(Listed(), (std::vector<const WindSource*>{a}));

    Entity* owner = a->GetEntity();
    // The entity leaves the fixture's vector before it is destroyed, or TearDown would destroy it
    // a second time. The pointer a dangles afterwards, so just the list is looked at.
    entities.erase(std::find(entities.begin(), entities.end(), owner));
    DestroyEntityWithComponents(owner);
    EXPECT_TRUE(Listed().empty());
}

// The sources outlive the sentinel here, as TearDown destroys their entities later. Destroy
// therefore has to unlink them, or their nodes would still point at a sentinel that is gone.
TEST_F(WindSourceTest, TheSentinelIsMadeOnFirstUseAndItsShutdownUnlinksEverySource)
{
    ActiveWindSourceList::Destroy();
    EXPECT_FALSE(ActiveWindSourceList::Exists());
    const WindSourceListNode* list = GetActiveWindSources();
    ASSERT_NE(list, nullptr);
    // An empty ring points at itself in both directions, so insertion and walking need no null
    // check.
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(list->previous, list);
    WindSource* a = MakeSource(0, Vector3());
    WindSource* b = MakeSource(1, Vector3());
    ActiveWindSourceList::Destroy();
    EXPECT_FALSE(ActiveWindSourceList::Exists());
    EXPECT_FALSE(a->IsListed());
    EXPECT_FALSE(b->IsListed());
}

// Both kinds are asked for separately, and the sum at a time must also have a zero turbulence
// part.
TEST_F(WindSourceTest, WithoutSourcesEverySumIsZero)
{
    EXPECT_EQ(SumSteadyWind(kUnitBox, 0), Vector3(0, 0, 0));
    EXPECT_EQ(SumSteadyWind(kUnitBox, 1), Vector3(0, 0, 0));
    ExpectVector(SumWindAtTime(GetActiveWindSources(), kUnitBox, 3.0f), 0, 0, 0, 0, 0);
}

// Spherical sources against the unit box, pulse depth 0: the steady sum is
// direction x main when the source reaches, and the wind at a time is
// (direction x main x reach, turbulence x reach). The sample point is
// (0, 0.5, 0): a quarter of the box's height of 2 above the centre.
TEST_F(WindSourceTest, SphericalSourcesCountOnlyWhereTheyReach)
{
    // reach is the expected share of the strength, 0 to 1. With the box's face at z = 1, a source
    // at z = 6 is 5 away, which equals its radius and gives 0. At z = 3 it is 2 away with radius
    // 4, and the 0.75 fits 1 - (2 / 4)²; a linear falloff would give 0.5.
    struct Case
    {
        const char* what;
        Vector3 position;
        float radius;
        float reach;
    };
    const Case cases[] = {
        {"at exactly its radius from the box", Vector3(0, 0, 6), 5, 0},
        {"beyond its radius", Vector3(0, 0, 9), 5, 0},
        {"inside the box", Vector3(0.5f, 0, 0), 5, 1},
        {"inside the box with radius 0", Vector3(0.5f, 0, 0), 0, 0},
        {"two units off the box, radius 4", Vector3(0, 0, 3), 4, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WindSource* source = MakeSource(kWindSourceSpherical, c.position, c.radius);
        source->mainStrength = 2.0f;
        source->turbulence = 0.5f;
        source->pulseMagnitude = 0.0f;
        // The wind blows from the source towards the sample point. For the source at (0, 0, 3) the
        // offset is (0, 0.5, -3), or about (0, 0.164, -0.986) at unit length.
        const Vector3 d = Normalize(Vector3(0, 0.5f, 0) - c.position);
        const Vector3 steady = SumSteadyWind(kUnitBox, kWindSourceSpherical);
        const Vector4 pulsed = SumWindAtTime(GetActiveWindSources(), kUnitBox, 1.25f);
        if (c.reach > 0)
        {
            // The steady sum is not scaled by reach: the last case expects the full strength 2
            // here and 2 x 0.75 in the pulsed wind.
            EXPECT_NEAR(steady.x, d.x * 2, 1e-6f);
            EXPECT_NEAR(steady.y, d.y * 2, 1e-6f);
            EXPECT_NEAR(steady.z, d.z * 2, 1e-6f);
            ExpectVector(pulsed, d.x * 2 * c.reach, d.y * 2 * c.reach, d.z * 2 * c.reach, 0.5f * c.reach);
        }
        else
        {
            EXPECT_EQ(steady, Vector3(0, 0, 0));
            ExpectVector(pulsed, 0, 0, 0, 0, 0);
        }
        // Asking for the other kind must skip this source, even where it reaches the box.
        EXPECT_EQ(SumSteadyWind(kUnitBox, kWindSourceDirectional), Vector3(0, 0, 0));
        // Takes the source off the list so that the next case sees its own source alone; its
        // entity lives on until TearDown.
        source->SetEnabled(false);
    }
}

// The offset between source and sample point is zero, so no direction can be formed. The push must
// come out as zero and not as NaN, while the turbulence, which has no direction, still counts in
// full.
TEST_F(WindSourceTest, ASourceAtTheSamplePointPushesNowhere)
{
    WindSource* source = MakeSource(kWindSourceSpherical, Vector3(0, 0.5f, 0), 5);
    source->pulseMagnitude = 0.0f;
    source->turbulence = 0.5f;
    const Vector3 steady = SumSteadyWind(kUnitBox, kWindSourceSpherical);
    EXPECT_EQ(steady, Vector3(0, 0, 0));
    const Vector4 pulsed = SumWindAtTime(GetActiveWindSources(), kUnitBox, 0.0f);
    ExpectVector(pulsed, 0, 0, 0, 0.5f, 0);
}

TEST_F(WindSourceTest, DirectionalSourcesBlowAlongTheForwardAxisAndPulse)
{
    // Turned a quarter about y: forward (0, 0, 1) becomes (1, 0, 0).
    const float h = std::sqrt(0.5f);
    // Position 40 and radius 0 would put a spherical source far out of reach; a directional one
    // must ignore both.
    WindSource* directional = MakeSource(kWindSourceDirectional, Vector3(40, 0, 0), 0, Quaternion(0, h, 0, h));
    directional->mainStrength = 2.0f;
    directional->turbulence = 0.5f;
    directional->pulseMagnitude = 0.6f;
    directional->pulseFrequency = 0.3f;
    const Vector3 steady0 = SumSteadyWind(kUnitBox, kWindSourceDirectional);
    EXPECT_NEAR(steady0.x, 2.0f, 1e-6f);
    EXPECT_NEAR(steady0.y, 0.0f, 1e-6f);
    EXPECT_NEAR(steady0.z, 0.0f, 1e-6f);
    EXPECT_EQ(SumSteadyWind(kUnitBox, kWindSourceSpherical), Vector3(0, 0, 0));

    // The sample point of this box is (3, 2, -2): the phase adds 0.1 (x + z).
    const AABB box(Vector3(3, 1, -2), Vector3(1, 2, 1));
    // The phase is 0.3 x 2.5 x pi, about 2.356, plus 0.3 - 0.2 from the box's x and z, so about
    // 2.456. The inner cast to float rounds the time part before the position is added. The pulse
    // then scales main strength and turbulence alike.
    const float t = 2.5f;
    const double phase = double(float(0.3 * (double(t) * M_PI))) + 3.0 * 0.1 + -2.0 * 0.1;
    const double pulse =
        1.0 + 0.6 * kWindPulseScale *
                  (std::cos(phase) + std::cos(kWindPulseRatio1 * phase) + std::cos(kWindPulseRatio2 * phase));
    Vector4 alone = SumWindAtTime(GetActiveWindSources(), box, t);
    ExpectVector(alone, float(2 * pulse), 0, 0, float(0.5 * pulse));

    // A spherical source around the box adds its own share; both kinds count.
    WindSource* spherical = MakeSource(kWindSourceSpherical, Vector3(3, 0, -2), 50);
    spherical->pulseMagnitude = 0.0f;
    const Vector4 both = SumWindAtTime(GetActiveWindSources(), box, t);
    ExpectVector(both, alone.x, alone.y + 1.0f, alone.z, alone.w + 1.0f);
}

// The overload without a time must match the one given the manager's time. The source keeps its
// default pulse magnitude, as without a pulse the wind would be the same at every time.
TEST_F(WindSourceTest, TheListSumUsesTheTimeManagersTimeSinceTheSceneLoad)
{
    // The scripted clock goes in before the time manager is made and comes out after it is
    // destroyed, so the manager lives wholly on scripted time.
    ScriptedClock::Install(10.0);
    std::optional<TimeManager> time;
    time.emplace(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &*time);
    time->ResetTime(true);
    // 40 steps of 0.05 advance the clock by 2 seconds, well past the 1 second checked below.
    for (int i = 0; i < 40; ++i)
    {
        ScriptedClock::now += 0.05;
        time->Update();
    }
    WindSource* source = MakeSource(kWindSourceDirectional, Vector3());
    source->pulseFrequency = 0.7f;
    const float t = time->GetTimeSinceSceneLoad();
    EXPECT_GT(t, 1.0f);
    const Vector4 now = SumWindAtTime(GetActiveWindSources(), kUnitBox);
    const Vector4 expected = SumWindAtTime(GetActiveWindSources(), kUnitBox, t);
    EXPECT_EQ(now.z, expected.z);
    EXPECT_EQ(now.w, expected.w);
    // Guards against a sum that ignores time: at time 0 the turbulence has to differ.
    EXPECT_NE(now.w, SumWindAtTime(GetActiveWindSources(), kUnitBox, 0.0f).w);
    // Unregistered while still alive, so the manager table is not left pointing at a destroyed
    // object.
    UnregisterManager(&*time);
    time.reset();
    ScriptedClock::Uninstall();
}

} // namespace
