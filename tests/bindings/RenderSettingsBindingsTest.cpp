/*
 * Exercises the script-facing calls for scene render settings and quality levels, checking each
 * against the native state it should reach. The first fixture puts a settings object, a
 * SceneRenderOptions and a QualityLevels into their manager slots, which is where the bindings
 * look them up. A setter's effect is then read back through its getter, the native object, the
 * global shader keywords or the stored preferences. The second fixture adds lights with a glow and
 * a flare, so that a changed strength can be followed into the registry records. The slots are
 * global, so each teardown must empty what its set-up filled.
 */
#include "RenderingBindingsFixture.h"

#include "../support/TempDir.h"
#include "resources/objects/ObjectDestruction.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "app/quality/QualityLevels.h"
#include "object/Entity.h"
#include "platform/windows/RegistryStore.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareRegistry.h"
#include "scene/effects/GlowRegistry.h"
#include "gfx/lights/Light.h"
#include "scene/transform/Transform.h"
#include "bindings/RenderSettingsBindings.h"
#include "bindings/SceneReferenceBindings.h"

namespace
{

// Gives each test fresh options and levels at their reset values, and a preference store of its
// own.
class RenderSettingsBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // Points the registry store at the temporary directory, so that saving the quality
        // preference leaves the machine's real settings alone.
        SetRegistryStoreRoot(dir.Path().c_str());
        settings.publisherName = "Maker";
        settings.titleName = "Game";
        SetManager(kApplicationSettingsSlot, &settings);
        options = Make<SceneRenderOptions>();
        // Make only constructs the object; Reset gives it the default values that the tests
        // compare against, so it comes before the object is put into its slot.
        options->Reset();
        SetManager(kSceneRenderOptionsSlot, options);
        levels = Make<QualityLevels>();
        levels->Reset();
        SetManager(kQualityLevelsSlot, levels);
    }
    void TearDown() override
    {
        // The slots are emptied before the base teardown runs. The settings object is a member of
        // the fixture, so a slot left filled would point at a dead object once the test ends.
        SetManager(kQualityLevelsSlot, nullptr);
        SetManager(kSceneRenderOptionsSlot, nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        RenderingBindingsTest::TearDown();
    }
    // Creates an object through its runtime type information, as the object system expects, with 0
    // passed for the instance id. The cast is unchecked but holds, since the type asked for is T's
    // own.
    template <class T> static T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Masks the first global keyword word down to the three fog bits, so that other keywords
    // cannot disturb a comparison. A result equal to one bit also proves that the other two are
    // clear.
    static uint32_t FogBits()
    {
        return GetShaderGlobalState()->keywords.words[0] &
               (kFogLinearKeywordBit | kFogExponentialKeywordBit | kFogSquaredKeywordBit);
    }

    TempDir dir;
    ApplicationSettings settings{MemoryCategory::Default, 0};
    SceneRenderOptions* options = nullptr;
    QualityLevels* levels = nullptr;
};

TEST_F(RenderSettingsBindingsTest, FogOffSetsNoFogKeywordAndEachModeSetsExactlyItsOwn)
{
    // Fog has to be on first: with it off no fog bit is set, whatever the mode.
    RenderSettingsSetFog(1);
    const struct
    {
        int32_t mode;
        uint32_t bit;
    } cases[] = {{kFogLinear, kFogLinearKeywordBit},
                 {kFogExponential, kFogExponentialKeywordBit},
                 {kFogSquaredExponential, kFogSquaredKeywordBit}};
    for (const auto& c : cases)
    {
        // The modes follow each other without fog being switched off between them, so a setter
        // that left the previous bit in place would show two bits here.
        RenderSettingsSetFogMode(c.mode);
        EXPECT_EQ(RenderSettingsGetFogMode(), c.mode);
        EXPECT_EQ(FogBits(), c.bit) << c.mode;
    }
    RenderSettingsSetFog(0);
    EXPECT_EQ(RenderSettingsGetFog(), 0);
    EXPECT_EQ(FogBits(), 0u);

    const Color colour(0.25f, 0.5f, 0.75f, 1.0f);
    RenderSettingsSetFogColor(&colour);
    Color read;
    RenderSettingsGetFogColor(&read);
    EXPECT_EQ(read.g, 0.5f);
}

// Small changes are dropped so that the derived indirect colour is not worked out again for
// nothing. The test moves one coefficient first by less than the tolerance, then by far more.
TEST_F(RenderSettingsBindingsTest, TheAmbientProbeChangesOnlyBeyondTheTolerance)
{
    SphericalHarmonics9 probe;
    probe.SetZero();
    probe.m_Coefficients[4] = 0.5f;
    RenderSettingsSetAmbientProbe(&probe);
    // Taken after the first probe is stored, as the reference for a call that must leave the
    // derived colour alone.
    const Color indirect = options->GetIndirectColor();

    SphericalHarmonics9 near = probe;
    // Half the tolerance above 0.5, so the stored coefficient must stay exactly 0.5 and not creep
    // towards the new value.
    near.m_Coefficients[4] += kAmbientProbeEpsilon * 0.5f;
    RenderSettingsSetAmbientProbe(&near);
    SphericalHarmonics9 read;
    RenderSettingsGetAmbientProbe(&read);
    EXPECT_EQ(read.m_Coefficients[4], 0.5f) << "a coefficient within the tolerance changes nothing";
    EXPECT_EQ(options->GetIndirectColor().r, indirect.r);

    // The step is now 0.25 from the stored 0.5, and the whole value is taken over.
    near.m_Coefficients[4] = 0.75f;
    RenderSettingsSetAmbientProbe(&near);
    RenderSettingsGetAmbientProbe(&read);
    EXPECT_EQ(read.m_Coefficients[4], 0.75f);
}

TEST_F(RenderSettingsBindingsTest, ResetRestoresTheDefaultsAndWakesTheSettings)
{
    // Each value is moved off its default first; otherwise the checks after the reset would pass
    // even if it did nothing.
    RenderSettingsSetFogDensity(0.5f);
    RenderSettingsSetHaloStrength(2.0f);
    RenderSettingsSetFog(1);
    RenderSettingsReset();
    EXPECT_EQ(RenderSettingsGetFogDensity(), kDefaultFogDensity);
    EXPECT_EQ(RenderSettingsGetHaloStrength(), kDefaultGlowStrength);
    EXPECT_EQ(RenderSettingsGetFog(), 0);
    // The wake pushed the settings out again: fog off leaves no fog keyword.
    EXPECT_EQ(FogBits(), 0u);
    EXPECT_EQ(Native<SceneRenderOptions>(RenderSettingsGetSettingsObject()), options);
}

TEST_F(RenderSettingsBindingsTest, WithoutSceneSettingsGettersAnswerDefaultsAndSettersDoNothing)
{
    // Only the slot is emptied. The fixture still holds options, so the last check can look at the
    // object itself and see that the density of 7 never reached it.
    SetManager(kSceneRenderOptionsSlot, nullptr);
    RenderSettingsSetFog(1);
    RenderSettingsSetFogDensity(7.0f);
    RenderSettingsReset();
    EXPECT_EQ(RenderSettingsGetFog(), 0);
    EXPECT_EQ(RenderSettingsGetFogDensity(), kDefaultFogDensity);
    EXPECT_EQ(RenderSettingsGetSettingsObject(), nullptr);
    EXPECT_EQ(SceneGetSkyMaterial(), nullptr);
    EXPECT_EQ(options->GetFogDensity(), kDefaultFogDensity);
}

TEST_F(RenderSettingsBindingsTest, SetLevelClampsIntoTheListAndSavesThePreference)
{
    // The highest valid index, taken from the list so that the cases do not depend on how many
    // levels there are.
    const int32_t last = int32_t(levels->GetLevels().size()) - 1;
    const struct
    {
        int32_t given;
        int32_t chosen;
    } cases[] = {{-1, 0}, {2, 2}, {last + 1, last}, {1000, last}};
    for (const auto& c : cases)
    {
        // An index below the list becomes 0 and one past its end becomes last; 2 is inside and
        // passes unchanged.
        QualitySetLevel(c.given, 0);
        EXPECT_EQ(QualityGetLevel(), c.chosen) << c.given;
        // The fallback of -1 is no valid level, so a preference that was never written cannot pass
        // for a saved one.
        EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -1), c.chosen) << c.given;
    }
    QualitySetLevelShort(1);
    // From level 1 this goes to 2. The three decreases below then give 1, 0 and 0 again, so
    // stepping down stops at the first level and does not wrap.
    QualityIncreaseLevel(0);
    EXPECT_EQ(QualityGetLevel(), 2);
    QualityDecreaseLevel(1);
    QualityDecreaseLevel(1);
    QualityDecreaseLevel(1);
    EXPECT_EQ(QualityGetLevel(), 0);
}

TEST_F(RenderSettingsBindingsTest, LevelSettersClampWhereTheyMustAndIgnoreUnchangedValues)
{
    // The cascade count is held between 1 and 4, and the upload buffer size below between 2 and
    // 512; each is tried on both sides of its range.
    QualitySetShadowCascades(0);
    EXPECT_EQ(QualityGetShadowCascades(), 1);
    QualitySetShadowCascades(5);
    EXPECT_EQ(QualityGetShadowCascades(), 4);
    QualitySetAsyncUploadBufferSize(1);
    EXPECT_EQ(QualityGetAsyncUploadBufferSize(), 2);
    QualitySetAsyncUploadBufferSize(1000);
    EXPECT_EQ(QualityGetAsyncUploadBufferSize(), 512);
    QualitySetShadows(9);
    EXPECT_EQ(QualityGetShadows(), 2);
    QualitySetShadowDistance(-3.0f);
    EXPECT_EQ(QualityGetShadowDistance(), 0.0f);
    // One component below 0, one inside and one above 1: each is clamped by itself, giving 0, 0.5
    // and 1.
    const Vector3 splits(-1.0f, 0.5f, 2.0f);
    QualitySetShadowCascade4Split(&splits);
    Vector3 read;
    QualityGetShadowCascade4Split(&read);
    EXPECT_EQ(read.x, 0.0f);
    EXPECT_EQ(read.y, 0.5f);
    EXPECT_EQ(read.z, 1.0f);

    // Readers that cache a level's values see a change only for a new value.
    QualitySetSkinWeights(2);
    // Read after the weights are already 2, so the three setters that follow all store a value
    // that is there already and the count must not move.
    const uint32_t changes = levels->GetChangeCount();
    QualitySetSkinWeights(2);
    QualitySetAntiAliasing(QualityGetAntiAliasing());
    QualitySetMasterTextureLimit(QualityGetMasterTextureLimit());
    EXPECT_EQ(levels->GetChangeCount(), changes);
    QualitySetSkinWeights(4);
    EXPECT_EQ(QualityGetSkinWeights(), 4);
    EXPECT_EQ(levels->GetChangeCount(), changes + 1);
}

TEST_F(RenderSettingsBindingsTest, LevelNamesComeInListOrderAndIdZeroIsNoObject)
{
    ScriptObject* names = QualityGetLevelNames();
    ASSERT_EQ(GetScriptArrayLength(names), uint32_t(kBuiltinQualityLevelCount));
    for (uint32_t i = 0; i < GetScriptArrayLength(names); ++i)
        EXPECT_EQ(ScriptStringArg(GetScriptArrayElementRef(names, i)).AsString(),
                  String(kBuiltinQualityLevelNames[i]));
    // Id 0 stands for no object, so it gives a null wrapper and no error.
    EXPECT_EQ(SceneObjectForInstanceId(0), nullptr);
    EXPECT_EQ(Native<SceneRenderOptions>(SceneObjectForInstanceId(options->GetInstanceId())), options);
}

// Lights that draw a glow and a flare, on active entities.
class LightAppearanceBindingsTest : public RenderSettingsBindingsTest
{
protected:
    void SetUp() override
    {
        RenderSettingsBindingsTest::SetUp();
        // The registry is rebuilt so that glows from an earlier test cannot be found here.
        GlowRegistry::Destroy();
        GlowRegistry::Create();
        // Nothing in this fixture creates the flare registry again, so the lights must cause it to
        // exist when they take their flare.
        DestroyFlareRegistry();
        flare = Make<FlareDefinition>();
        flare->Reset();
        for (int i = 0; i < 3; ++i)
        {
            Entity* entity = Make<Entity>();
            entity->AddComponent(Make<Transform>());
            entity->Activate();
            Light* light = Make<Light>();
            light->Reset();
            // The ranges 1, 2 and 3 differ, so each light's glow radius can be told from its
            // neighbours'.
            light->SetRange(float(i + 1));
            entity->AddComponent(light);
            // Glow and flare are turned on after the light has joined an active entity, because
            // the tests need both to be registered at once.
            light->SetDrawGlow(true);
            light->SetFlare(flare->GetInstanceId());
            entities.push_back(entity);
            lights.push_back(light);
        }
    }
    void TearDown() override
    {
        // The entities go first, while the flare and both registries that their lights use still
        // exist.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        DestroySceneObject(flare);
        GlowRegistry::Destroy();
        DestroyFlareRegistry();
        RenderSettingsBindingsTest::TearDown();
    }

    FlareDefinition* flare = nullptr;
    std::vector<Entity*> entities;
    std::vector<Light*> lights;
};

TEST_F(LightAppearanceBindingsTest, EachLightAppearanceScalarMakesEveryLightRecompute)
{
    for (Light* light : lights)
    {
        // A glow id of 0 and a flare index of -1 mean not registered; without this check the
        // lookups below would have nothing to find.
        ASSERT_NE(light->GetGlowId(), 0);
        ASSERT_NE(light->GetFlareIndex(), -1);
    }
    RenderSettingsSetHaloStrength(0.25f);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const GlowRecord* glow = GetGlowRegistry()->FindGlow(lights[i]->GetGlowId());
        ASSERT_NE(glow, nullptr);
        // The radius is range times strength: 0.25, 0.5 and 0.75 for the three lights.
        EXPECT_FLOAT_EQ(glow->radius, float(i + 1) * 0.25f) << "light " << i;
    }
    RenderSettingsSetFlareStrength(3.0f);
    for (size_t i = 0; i < lights.size(); ++i)
        EXPECT_EQ(GetFlareRegistry()->GetRecord(lights[i]->GetFlareIndex())->intensity, 3.0f)
            << "light " << i;
    // The flare strength stays at 3 from the step before, so a recompute that refreshed the fade
    // rate but lost the strength would show.
    RenderSettingsSetFlareFadeSpeed(7.0f);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const FlareRecord* record = GetFlareRegistry()->GetRecord(lights[i]->GetFlareIndex());
        EXPECT_EQ(record->fadeRate, 7.0f) << "light " << i;
        EXPECT_EQ(record->intensity, 3.0f) << "the fade speed keeps the strength";
    }
    // The glow keeps its strength through the flare settings.
    EXPECT_FLOAT_EQ(GetGlowRegistry()->FindGlow(lights[2]->GetGlowId())->radius, 3.0f * 0.25f);
}

} // namespace
