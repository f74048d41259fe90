/*
 * Checks how the wind manager shares simulation states between renderers and how the result
 * reaches the shader sheets. A renderer asks for a state with its own phase record, zone pointer
 * and bounds; the manager answers with the asset's shared state, a local zone near a spherical
 * source, or nothing when the air is still. A request also marks the shared state it lends as
 * used, and the next manager update advances only such states, so the tests alternate updates and
 * requests. The last test uploads a state and a phase record into full and reduced sheets.
 */
#include "WindTestSupport.h"

#include "../../app/TimeTestSupport.h"

#include <cstring>
#include <optional>

namespace
{

const AABB kBounds(Vector3(0, 1, 0), Vector3(1, 1, 1));

// The sheet's values: the weight, then the vectors' floats.
std::vector<float> Values(const ParameterSheet& sheet)
{
    // A full sheet gives 1 + 15 x 4 = 61 floats, a reduced one 1 + 3 x 4 = 13.
    std::vector<float> out(sheet.GetValueByteCount() / 4);
    std::memcpy(out.data(), sheet.GetValueBytes(), out.size() * 4);
    return out;
}

class WindManagerTest : public WindTest
{
protected:
    VegetationWindAsset* WokenAsset();
};

// Makes the rates constant over the whole curve, so phases don't depend on strength: phase k grows
// by k + 1 per second. The short change times let a state settle within a few small updates.
// Waking comes last because it registers the state with the manager.
VegetationWindAsset* WindManagerTest::WokenAsset()
{
    auto* asset = MakeObject<VegetationWindAsset>();
    VegetationWindSettings& s = asset->GetParameters().settings;
    for (int32_t k = 0; k < kWindRateCurves; ++k)
        for (float& r : s.rateCurve[k].samples)
            r = 1.0f + float(k);
    s.strengthChangeTime = 0.2f;
    s.directionChangeTime = 0.2f;
    asset->WakeAfterLoad(0);
    return asset;
}

TEST_F(WindManagerTest, StartUpMakesThePoolTheManagerTheFrameHookAndTheEmptySheetHashes)
{
    ASSERT_NE(GetWindManager(), nullptr);
    FixedSizePool* pool = GetWindZonePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(pool->GetElementSize(), int32_t(sizeof(LocalWindState)));
    EXPECT_EQ(pool->GetCategory(), kWindMemoryCategory);
    EXPECT_EQ(GetFrameHook(kWindFrameHookSlot), &WindFrameHook);
    EXPECT_EQ(GetWindManager()->GetTime(), 0.0f);
    for (bool reduced : {false, true})
    {
        // A fresh sheet of either form must hash to the value kept from start-up. Upload compares
        // against that value to recognise a sheet that is already empty.
        ParameterSheet sheet(MemoryCategory::Default);
        SetupWindShaderProperties(sheet, reduced);
        EXPECT_EQ(sheet.GetEntryCount(), reduced ? 4 : 16);
        EXPECT_EQ(sheet.UpdateHash(), GetEmptyWindSheetHash(reduced));
        EXPECT_NE(GetEmptyWindSheetHash(reduced), 0u);
    }
    // The hook has to go together with the manager and the pool, or the next frame would call into
    // a manager that no longer exists.
    DestroyWindManager();
    EXPECT_EQ(GetWindManager(), nullptr);
    EXPECT_EQ(GetWindZonePool(), nullptr);
    EXPECT_EQ(GetFrameHook(kWindFrameHookSlot), nullptr);
}

TEST_F(WindManagerTest, TheFrameHookUpdatesAtTheTimeManagersTime)
{
    ScriptedClock::Install(10.0);
    std::optional<TimeManager> time;
    time.emplace(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &*time);
    time->ResetTime(true);
    for (int i = 0; i < 10; ++i)
    {
        ScriptedClock::now += 0.1;
        time->Update();
    }
    // Makes sure that the scripted clock has really moved the time. The manager starts at 0, so
    // the comparison below would also hold for a hook that does nothing if time had stayed there.
    ASSERT_GT(time->GetTime(), 0.5f);
    GetFrameHook(kWindFrameHookSlot)();
    EXPECT_EQ(GetWindManager()->GetTime(), float(time->GetTimeAsDouble()));
    // Has to come before the reset, which destroys the object; the manager slot would otherwise be
    // left pointing at it.
    UnregisterManager(&*time);
    time.reset();
    ScriptedClock::Uninstall();
}

TEST_F(WindManagerTest, RegistersAStateOnceAndUnregisteringKeepsTheOthersInOrder)
{
    WindManager& manager = *GetWindManager();
    VegetationWindState a, b, c;
    manager.RegisterState(&a);
    manager.RegisterState(&b);
    // Registering the same state again changes nothing, so the count below is 3 and not 4.
    manager.RegisterState(&a);
    manager.RegisterState(&c);
    ASSERT_EQ(manager.GetEntries().size(), 3u);
    manager.UnregisterState(&b);
    ASSERT_EQ(manager.GetEntries().size(), 2u);
    EXPECT_EQ(manager.GetEntries()[0].state, &a);
    EXPECT_EQ(manager.GetEntries()[1].state, &c);
}

TEST_F(WindManagerTest, OnlyRequestedStatesAdvanceAndTheyFollowTheGlobalWind)
{
    WindManager& manager = *GetWindManager();
    WindSource* wind = MakeSource(kWindSourceDirectional, Vector3());
    wind->mainStrength = 2.0f;
    VegetationWindAsset* asset = WokenAsset();
    VegetationWindState& state = asset->GetState();
    WindPhaseRecord record;
    LocalWindState* zone = nullptr;
    manager.Update(1.0f);
    // With the global wind blowing the shared state itself is lent. This request also marks it,
    // which is why the update at 1.5 advances it: half a second at rate 1 gives phase 0 = 0.5.
    EXPECT_EQ(manager.GetStateForRenderer(record, zone, kBounds, asset), &state);
    EXPECT_EQ(zone, nullptr);
    manager.Update(1.5f);
    EXPECT_EQ(state.targetDirection, Vector3(0, 0, 1));
    EXPECT_EQ(state.targetStrength, 2.0f);
    EXPECT_EQ(state.lastUpdateTime, 1.5);
    EXPECT_FLOAT_EQ(state.phases[0], 0.5f);

    // A frame without a request: the clock moves, nothing else does.
    const float strength = state.strength;
    // The clock has to follow even without a request. Otherwise the next active update would take
    // the whole idle time as one step and the phases would jump.
    manager.Update(3.0f);
    EXPECT_EQ(state.lastUpdateTime, 3.0);
    EXPECT_EQ(state.strength, strength);
    EXPECT_FLOAT_EQ(state.phases[0], 0.5f);

    // Calm (the source off): strength 0 towards the same direction.
    wind->SetEnabled(false);
    manager.Update(3.5f);
    // No wind is blowing, but the state has not come to rest yet, so it is still lent and can die
    // down instead of stopping at once.
    EXPECT_EQ(manager.GetStateForRenderer(record, zone, kBounds, asset), &state);
    manager.Update(4.0f);
    EXPECT_EQ(state.targetStrength, 0.0f);
    EXPECT_EQ(state.targetDirection, Vector3(0, 0, 1));
}

TEST_F(WindManagerTest, WithoutWindASettledStateGivesNothingAndTheSheetIsZeroedOnce)
{
    WindManager& manager = *GetWindManager();
    VegetationWindAsset* asset = WokenAsset();
    WindPhaseRecord record;
    // Leftovers from earlier wind. When nothing is lent the record must be cleared, so that later
    // wind starts from phase 0.
    record.time = 5.0f;
    record.phases[3] = 2.0f;
    LocalWindState* zone = nullptr;
    manager.Update(1.0f);
    EXPECT_EQ(manager.GetStateForRenderer(record, zone, kBounds, asset), nullptr);
    EXPECT_EQ(record.time, 0.0f);
    EXPECT_EQ(record.phases[3], 0.0f);
    EXPECT_FALSE(manager.GetEntries()[0].used);

    ParameterSheet sheet(MemoryCategory::Default);
    SetupWindShaderProperties(sheet, false);
    // Index 5 is the x of vector 1, after the weight and the four floats of vector 0. Writing
    // through the pointer doesn't refresh the stored hash.
    reinterpret_cast<float*>(sheet.GetMutableValueBytes())[5] = 3.0f;
    UploadWindShaderProperties(sheet, false, nullptr, record);
    EXPECT_EQ(sheet.GetHash(), GetEmptyWindSheetHash(false));
    EXPECT_EQ(Values(sheet), std::vector<float>(61, 0.0f));
    // Once zeroed and hashed the sheet is left alone.
    reinterpret_cast<float*>(sheet.GetMutableValueBytes())[5] = 3.0f;
    // The stored hash still equals the empty one, so the upload returns early and the 3 written
    // behind its back stays. This is how renderers without wind avoid clearing their sheet again
    // each frame.
    UploadWindShaderProperties(sheet, false, nullptr, record);
    EXPECT_EQ(Values(sheet)[5], 3.0f);

    // An asset never woken has no shared state either.
    auto* asleep = MakeObject<VegetationWindAsset>();
    WindSource* wind = MakeSource(kWindSourceDirectional, Vector3());
    manager.Update(2.0f);
    // Wind is blowing now, so the missing registration is the only reason for the null result. The
    // woken asset gets a state under the same conditions.
    EXPECT_EQ(manager.GetStateForRenderer(record, zone, kBounds, asleep), nullptr);
    EXPECT_NE(manager.GetStateForRenderer(record, zone, kBounds, asset), nullptr);
    (void)wind;
}

TEST_F(WindManagerTest, ASphericalSourceLendsAZoneUntilItHasSettledOnTheGlobalWind)
{
    WindManager& manager = *GetWindManager();
    MakeSource(kWindSourceDirectional, Vector3());
    WindSource* gust = MakeSource(kWindSourceSpherical, Vector3(3, 1, 0), 5);
    gust->mainStrength = 3.0f;
    VegetationWindAsset* asset = WokenAsset();
    WindPhaseRecord record;
    LocalWindState* zone = nullptr;
    manager.Update(1.0f);
    // The shared state moves (the global wind blows), so the zone starts as its copy.
    VegetationWindState* first = manager.GetStateForRenderer(record, zone, kBounds, asset);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(first, &zone->state);
    ASSERT_EQ(manager.GetZones().size(), 1u);
    EXPECT_EQ(zone->state.lastUpdateTime, asset->GetState().lastUpdateTime);
    // Global (0, 0, 1) plus the gust from (3, 1, 0) towards (0, 1.5, 0), 3 strong.
    const Vector3 gustDirection = Normalize(Vector3(-3, 0.5f, 0));
    // The two winds are at right angles, so the strength is the square root of 1 + 9, about 3.162.
    // The gust counts with its full strength although the bounds are about 3 units away from it.
    const Vector3 sum = Vector3(0, 0, 1) + gustDirection * 3.0f;
    EXPECT_NEAR(zone->state.targetStrength, sum.Magnitude(), 1e-5f);
    EXPECT_TRUE(zone->used);

    // Out of the gust's reach: the zone keeps lending until it has turned back.
    const AABB away(Vector3(40, 1, 0), Vector3(1, 1, 1));
    float t = 1.0f;
    int32_t frames = 0;
    // The limit of 40 frames, 2 seconds of wind time, keeps the test from hanging if the zone
    // never settles. The zone pointer goes back in with each request, and the manager sets it to
    // null once the zone is given up.
    while (zone && frames < 40)
    {
        t += 0.05f;
        manager.Update(t);
        VegetationWindState* used = manager.GetStateForRenderer(record, zone, away, asset);
        if (zone)
        {
            EXPECT_EQ(used, &zone->state);
            // A zone follows the renderer that holds it; its bounds are renewed by the request.
            EXPECT_EQ(zone->bounds.m_Center, away.m_Center);
        }
        else
        {
            EXPECT_EQ(used, &asset->GetState());
        }
        ++frames;
    }
    EXPECT_EQ(zone, nullptr);
    // The zone must not be dropped in the first frames outside the gust, as the renderer would
    // then jump from the gust's wind to the global one.
    EXPECT_GT(frames, 2);
    EXPECT_TRUE(manager.GetZones().empty());
}

TEST_F(WindManagerTest, AZoneUnderCalmSkiesStartsFromTheParametersAlone)
{
    WindManager& manager = *GetWindManager();
    MakeSource(kWindSourceSpherical, Vector3(3, 1, 0), 5);
    VegetationWindAsset* asset = WokenAsset();
    // A mark on the shared state. It would turn up in the zone if the zone were copied from that
    // state, but with the state at rest only the parameters are taken over and phase 1 starts at
    // 0.
    asset->GetState().phases[1] = 6.0f;
    WindPhaseRecord record;
    LocalWindState* zone = nullptr;
    manager.Update(2.0f);
    VegetationWindState* lent = manager.GetStateForRenderer(record, zone, kBounds, asset);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(lent, &zone->state);
    EXPECT_EQ(zone->state.parameters.settings.rateCurve[1].samples[0], 2.0f);
    EXPECT_EQ(zone->state.phases[1], 0.0f);
    // The zone starts at the manager's time, so its first step doesn't reach back to time 0.
    EXPECT_EQ(zone->state.lastUpdateTime, 2.0);
    EXPECT_GT(zone->state.targetStrength, 0.0f);
    // The shared state at rest was not lent, so it is not marked used.
    EXPECT_FALSE(manager.GetEntries()[0].used);
    manager.ReleaseLocalZone(zone);
    // Releasing null is allowed and does nothing, so callers needn't check whether they hold a
    // zone.
    manager.ReleaseLocalZone(nullptr);
    EXPECT_TRUE(manager.GetZones().empty());
}

TEST_F(WindManagerTest, APhaseRecordAdvancesOncePerManagerTime)
{
    WindManager& manager = *GetWindManager();
    MakeSource(kWindSourceDirectional, Vector3());
    VegetationWindAsset* asset = WokenAsset();
    WindPhaseRecord record;
    LocalWindState* zone = nullptr;
    manager.Update(1.0f);
    manager.GetStateForRenderer(record, zone, kBounds, asset);
    manager.Update(1.25f);
    manager.GetStateForRenderer(record, zone, kBounds, asset);
    // A renderer may ask several times in one frame. The record remembers the manager's time, so
    // this second call adds nothing: phase 0 stays at 0.25 x 1 and phase 9 at 0.25 x 10. Adding
    // again would give 0.5 and 5.
    manager.GetStateForRenderer(record, zone, kBounds, asset);
    EXPECT_EQ(record.time, 1.25f);
    EXPECT_FLOAT_EQ(record.phases[0], 0.25f);
    EXPECT_FLOAT_EQ(record.phases[9], 2.5f);
}

TEST_F(WindManagerTest, UploadsTheFullAndReducedSheetsWithTheRecordsPhases)
{
    VegetationWindState state;
    // Each float gets a value that tells its place: 9.25 is the y of vector 9. The phases start at
    // 100, so they can't be mistaken for constants.
    for (int32_t i = 0; i < kWindConstantVectors; ++i)
        state.constants.vectors[i] = Vector4(float(i), i + 0.25f, i + 0.5f, i + 0.75f);
    WindPhaseRecord record;
    for (int32_t i = 0; i < kWindPhaseCount; ++i)
        record.phases[i] = 100.0f + float(i);

    ParameterSheet full(MemoryCategory::Default);
    SetupWindShaderProperties(full, false);
    UploadWindShaderProperties(full, false, &state, record);
    std::vector<float> expected = {1.0f};
    for (int32_t i = 0; i < kWindConstantVectors; ++i)
        for (float f : {float(i), i + 0.25f, i + 0.5f, i + 0.75f})
            expected.push_back(f);
    // Vector and component that take each phase. The upload replaces the state's own phases there
    // with the record's, because a state is shared but a record belongs to one renderer. Phase 5,
    // for example, goes to vector 10 z, at index 1 + 4 x 10 + 2 = 43.
    const int32_t slots[kWindPhaseCount][2] = {{1, 0},  {2, 0},  {2, 2},  {8, 0},  {9, 0},
                                                {10, 2}, {11, 0}, {12, 0}, {13, 2}, {14, 0}};
    for (int32_t i = 0; i < kWindPhaseCount; ++i)
        expected[size_t(1 + 4 * slots[i][0] + slots[i][1])] = 100.0f + float(i);
    EXPECT_EQ(Values(full), expected);
    const uint32_t hash = full.GetHash();
    // Computing the hash again must not change it, which shows that the upload left it matching
    // the new values.
    EXPECT_EQ(full.UpdateHash(), hash);
    const int32_t* ids = GetWindPropertyIds();
    EXPECT_EQ(full.GetId(0), ids[0]);
    // The first id is the weight's, so vector i is found under ids[1 + i].
    EXPECT_EQ(full.GetVector(full.FindPosition(kPropertyVector, ids[1 + 9])).y, 9.25f);

    // The weight, then vectors 0, 1 and 6. The x of vector 1 would hold phase 0 in a full sheet,
    // 100 here, but is 0 in the reduced form.
    const std::vector<float> reducedExpected = {1.0f, 0, 0.25f, 0.5f, 0.75f, 0, 1.25f, 1.5f, 1.75f,
                                                6,    6.25f, 6.5f, 6.75f};
    ParameterSheet reduced(MemoryCategory::Default);
    SetupWindShaderProperties(reduced, true);
    UploadWindShaderProperties(reduced, true, &state, record);
    EXPECT_EQ(Values(reduced), reducedExpected);
    EXPECT_EQ(reduced.GetId(reduced.FindPosition(kPropertyVector, ids[1 + 6])), ids[1 + 6]);

    ParameterSheet copy(MemoryCategory::Default);
    // The target already has a weight of 4. After the copy it must read 1 and appear once, so the
    // sheet has the same 13 values as a reduced upload.
    copy.SetFloat(ShaderPropertyName(ids[0]), 4.0f);
    CopyWindShaderProperties(copy, full);
    std::vector<float> copied = reducedExpected;
    // From the full sheet: vector 1 carries phase 0 in x, which the copy drops.
    EXPECT_EQ(Values(copy), copied);
}

} // namespace
