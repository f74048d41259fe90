/*
 * Covers several unrelated binding families with one fixture: sorting layers, spherical harmonics,
 * the splash screen, memory statistics, the unavailable operations and the wind source. The
 * fixture adds a layer and tag manager to the managers of the service fixture. Calls expected to
 * succeed are made directly; those expected to raise go through NATIVE and RaisedClass, because
 * the thunk turns the raise into a managed exception. The active splash screen and its draw hook
 * are global and are reset in TearDown.
 */
#include "ServiceBindingsFixture.h"

#include "app/SplashScreen.h"
#include "core/memory/MemoryManager.h"
#include "object/LayerTagManager.h"
#include "bindings/SmallFamilyBindings.h"
#include "support/LogCapture.h"
#include "object/managed/ScriptObjects.h"
#include "resources/objects/ObjectDestruction.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "terrain/wind/WindSource.h"

#include <cstring>

namespace
{

class SmallFamilyBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        // Must come first: Install looks the class up by id, which needs the type tables the base
        // SetUp builds.
        ServiceBindingsTest::SetUp();
        layers = Install<LayerTagManager>(kLayerTagManagerSlot, kLayerTagManagerClassId);
    }
    void TearDown() override
    {
        // The base TearDown empties just its own three slots and then shuts the object system
        // down, so this manager has to be removed and destroyed before that call.
        SetManager(kLayerTagManagerSlot, nullptr);
        DestroySceneObject(layers);
        // Ends a splash that a test left active, and drops the draw hook so no later test draws
        // into this one's counters.
        SplashScreen::End();
        GetSplashScreenHooks().drawFrame = nullptr;
        ServiceBindingsTest::TearDown();
    }
    LayerTagManager* layers = nullptr;
};

TEST_F(SmallFamilyBindingsTest, TheDefaultLayerAndUnknownIdsReadAsNeutralValues)
{
    EXPECT_EQ(SortingLayerGetLayerValueFromId(0), 0);
    EXPECT_EQ(SortingLayerGetLayerValueFromId(424242), 0);
    EXPECT_EQ(SortingLayerIsValidId(0), 1);
    // An unknown id and the default layer both read as value 0; this query is what tells them
    // apart.
    EXPECT_EQ(SortingLayerIsValidId(424242), 0);
    EXPECT_EQ(SortingLayerGetIdFromName(Text("")), 0);
    // An unknown name gives 0, the same id as the empty name and the default layer, so the result
    // alone does not prove that a layer exists.
    EXPECT_EQ(SortingLayerGetIdFromName(Text("no such layer")), 0);
    EXPECT_EQ(SortingLayerGetLayerValueFromName(Text("no such layer")), 0);
    EXPECT_EQ(TextOf(SortingLayerGetNameFromId(0)), layers->GetDrawLayerName(0).CStr());

    ScriptObject* ids = SortingLayerGetAllIds();
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(GetScriptArrayLength(ids), uint32_t(layers->GetDrawLayerCount()));
    for (int32_t i = 0; i < layers->GetDrawLayerCount(); ++i)
    {
        int32_t id;
        std::memcpy(&id, ScriptArrayElementAddress(ids, uint32_t(i), int32_t(sizeof(int32_t))), sizeof id);
        // The manager's ids are unsigned and the script array holds signed ones; casting back
        // compares the same 32 bits.
        EXPECT_EQ(uint32_t(id), layers->GetDrawLayerId(i)) << i;
    }
}

TEST_F(SmallFamilyBindingsTest, AddingAnAmbientColourTwiceDoublesItsIncrease)
{
    SphericalHarmonics9 coefficients;
    // Fills the coefficients with a non-zero pattern, so the zeros checked below must come from
    // the clear.
    std::memset(&coefficients, 0x7F, sizeof coefficients);
    SphericalHarmonicsClear(&coefficients);
    for (float value : coefficients.m_Coefficients)
        ASSERT_EQ(value, 0.0f);
    SphericalHarmonicsAddAmbient(Vector3{0.5f, 0.25f, 0.125f}, &coefficients);
    SphericalHarmonicsAddAmbient(Vector3{0.5f, 0.25f, 0.125f}, &coefficients);
    // The first index is the colour channel: red is 0.5 + 0.5 = 1, green 0.5 and blue 0.25. The
    // next coefficient of red stays 0, as ambient light has no direction.
    EXPECT_FLOAT_EQ(coefficients.Get(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(coefficients.Get(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(coefficients.Get(2, 0), 0.25f);
    EXPECT_FLOAT_EQ(coefficients.Get(0, 1), 0.0f);

    SphericalHarmonics9 direct;
    direct.SetZero();
    direct.AddDirectionalLight(Vector3{0, 1, 0}, Color{1, 1, 1, 1});
    SphericalHarmonics9 bound;
    bound.SetZero();
    const Vector4 up{0, 1, 0, 0};
    // The binding takes the colour first and the direction second, the reverse of the native call
    // above. Both sides start from zero because adding accumulates, and the results must match
    // byte for byte.
    SphericalHarmonicsAddDirectional(Vector3{1, 1, 1}, &up, &bound);
    EXPECT_EQ(std::memcmp(&direct, &bound, sizeof direct), 0);
    EXPECT_NE(RaisedClass([&] { NATIVE(SphericalHarmonicsClear)(nullptr); }), "");
}

TEST_F(SmallFamilyBindingsTest, TheSplashFinishesAfterItsFadeOutAndDrawsClearingOnlyWhileLogosRun)
{
    EXPECT_EQ(SplashScreenIsFinished(), 1) << "no splash and no settings asking for one";
    // Static because the hook is a lambda without captures and can reach no locals. The counter is
    // set to zero separately, since a static keeps its value if the test runs twice in one
    // process.
    static bool s_Clear = false;
    static int s_Draws = 0;
    s_Draws = 0;
    GetSplashScreenHooks().drawFrame = [](const SplashScreen&, double, bool clearBackground) {
        s_Clear = clearBackground;
        ++s_Draws;
    };

    SplashScreenBegin();
    SplashScreen* splash = SplashScreen::GetActive();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetStartTime(), splash->GetStepStart());
    // Without an engine logo nor logos, the first update ends the logos.
    EXPECT_EQ(SplashScreenIsFinished(), 0);
    // Even with no logos to show, the splash is not finished until the fade-out has run.
    EXPECT_EQ(splash->GetPhase(), SplashScreen::kPhaseFadeOut);
    SplashScreenDraw();
    EXPECT_EQ(s_Draws, 1);
    EXPECT_FALSE(s_Clear);

    // The time is passed in, one millisecond past the end of the fade-out, so the test need not
    // wait for a real clock.
    splash->Update(splash->GetStepStart() + SplashScreen::kFadeOutSeconds + 0.001);
    EXPECT_EQ(splash->GetPhase(), SplashScreen::kPhaseDone);
    EXPECT_EQ(SplashScreenIsFinished(), 1);
}

TEST_F(SmallFamilyBindingsTest, TheExtraAllocatorTakesOneMebibyteOrMoreAndTheTotalsAddUp)
{
    MemoryManager* memory = GetMemoryManager();
    ASSERT_NE(memory, nullptr);
    const uint32_t before = memory->GetTempAllocatorSize();
    // A size of 0 is taken to mean there is no extra allocator, in which case even an acceptable
    // size is refused with 0.
    const bool exists = before > 0;
    // One byte short of a mebibyte (1048576), so refused whether or not the allocator exists.
    EXPECT_EQ(MemoryStatisticsSetExtraAllocatorSize(1048575), 0);
    EXPECT_EQ(MemoryStatisticsSetExtraAllocatorSize(1048576), exists ? 1 : 0);
    if (exists)
        memory->SetTempAllocatorSize(before);
    if (!exists)
    {
        EXPECT_EQ(MemoryStatisticsGetExtraAllocatorUsed(), 0);
    }
    const int32_t used = MemoryStatisticsGetTotalUsed();
    const int32_t reserved = MemoryStatisticsGetTotalReserved();
    // Subtracted as unsigned, so totals beyond the signed range wrap in a defined way. The
    // equation needs memory use to stay the same across the three reads.
    EXPECT_EQ(MemoryStatisticsGetReservedUnused(), int32_t(uint32_t(reserved) - uint32_t(used)));
}

TEST_F(SmallFamilyBindingsTest, TheUnavailableOperationsLogOneErrorTextAndTheQueryAnswersZero)
{
    LogCapture log;
    UnavailableOperationOpen();
    UnavailableOperationClose();
    UnavailableOperationWithText(Text("x"));
    EXPECT_EQ(UnavailableOperationQuery(Text("x")), 0);
    // Four calls but three records: the query answers 0 without logging.
    ASSERT_EQ(log.Records().size(), 3u);
    for (const auto& record : log.Records())
    {
        EXPECT_EQ(record.message, kUnavailableOperationText);
        EXPECT_EQ(record.mode & 1u, 1u);
    }
}

// The wind source's six settings go through their own setters; the pulse
// magnitude reads back; a wrapper without its source raises.
TEST_F(SmallFamilyBindingsTest, TheWindSourceSettingsAreStoredAndAMissingSourceRaises)
{
    ScriptClass* klass = runtime.Class(runtime.Image("GannetEngine"), "GannetCore", "WindSource");
    // The field is added before an object is made from the class, so that the instance has room
    // for it.
    runtime.Control().AddField(klass, "m_CachedPtr", runtime.CoreType("IntPtr"), 0);
    auto* source = static_cast<WindSource*>(
        CreateObjectOfType(FindTypeById(kWindSourceClassId), 0, MemoryCategory::Default, 0));
    ASSERT_NE(source, nullptr);
    source->Reset();
    ScriptObject* self = NewScriptObject(klass);
    SetScriptWrapperTarget(self, source);

    // The numbers all differ, so a setter writing to the wrong field would show. They are exact in
    // binary, which allows comparing with EXPECT_EQ.
    WindSourceSetMode(self, kWindSourceSpherical);
    WindSourceSetRadius(self, 7.5f);
    WindSourceSetMainStrength(self, 2.0f);
    WindSourceSetTurbulence(self, 0.25f);
    WindSourceSetPulseMagnitude(self, 0.75f);
    WindSourceSetPulseFrequency(self, 0.125f);
    EXPECT_EQ(source->mode, kWindSourceSpherical);
    EXPECT_EQ(source->radius, 7.5f);
    EXPECT_EQ(source->mainStrength, 2.0f);
    EXPECT_EQ(source->turbulence, 0.25f);
    EXPECT_EQ(source->pulseMagnitude, 0.75f);
    EXPECT_EQ(source->pulseFrequency, 0.125f);
    EXPECT_EQ(WindSourceGetPulseMagnitude(self), 0.75f);
    // The same value again changes nothing.
    WindSourceSetRadius(self, 7.5f);
    EXPECT_EQ(source->radius, 7.5f);

    // The wrapper now exists without a native source; the loop expects it to raise just like a
    // null reference.
    ClearScriptWrapperTarget(self);
    for (ScriptObject* missing : {self, static_cast<ScriptObject*>(nullptr)})
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(WindSourceSetMode)(missing, 0); }), "System.NullReferenceException");
        EXPECT_EQ(RaisedClass([&] { NATIVE(WindSourceSetPulseFrequency)(missing, 1.0f); }),
                  "System.NullReferenceException");
        EXPECT_EQ(RaisedClass([&] { NATIVE(WindSourceGetPulseMagnitude)(missing); }), "System.NullReferenceException");
    }
    // The failed calls passed mode 0, and none of them may have reached the source.
    EXPECT_EQ(source->mode, kWindSourceSpherical) << "unchanged";
    // The source was created by hand and sits in no manager slot, so no TearDown would destroy it.
    DestroySceneObject(source);
}

} // namespace
