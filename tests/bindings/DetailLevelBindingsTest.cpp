#include "SceneValueClasses.h"

#include "gfx/renderers/LodTestSupport.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "bindings/DetailLevelBindings.h"

#include <functional>
#include <string>

namespace
{

class DetailLevelBindingsTest : public LodFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LodFixture::RegisterMoreClasses();
        RegisterProbeVolumeClass();
    }
    void SetUp() override
    {
        LodFixture::SetUp();
        m_LevelClass = values.Value(kScriptLodLevelClassName, 2);
        values.Control().AddField(m_LevelClass, "renderers", scripts.runtime.CoreType("Object"), 0);
    }
    void TearDown() override
    {
        for (ProbeVolume* volume : m_Volumes)
            DestroySceneObject(volume);
        LodFixture::TearDown();
    }
    struct Given
    {
        float height;
        float fade;
        std::vector<SceneObject*> renderers;
        bool nullArray = false;
    };
    ScriptObject* Levels(const std::vector<Given>& given)
    {
        ScriptObject* array = NewScriptArray(m_LevelClass, sizeof(ScriptLodLevel), uint32_t(given.size()));
        for (uint32_t i = 0; i < given.size(); ++i)
        {
            auto* element = static_cast<ScriptLodLevel*>(ScriptArrayElementAddress(array, i, sizeof(ScriptLodLevel)));
            element->screenRelativeHeight = given[i].height;
            element->fadeTransitionWidth = given[i].fade;
            if (given[i].nullArray)
                continue;
            ScriptObject* renderers = scripts.Array(uint32_t(given[i].renderers.size()));
            for (uint32_t j = 0; j < given[i].renderers.size(); ++j)
                SetScriptArrayElementRef(renderers, j, scripts.Wrap(given[i].renderers[j]));
            SetScriptArrayElementFieldRef(array, i, sizeof(ScriptLodLevel), offsetof(ScriptLodLevel, renderers),
                                          renderers);
        }
        return array;
    }
    static std::vector<float> Heights(const LodSelector& selector)
    {
        std::vector<float> heights;
        for (const LodLevel& level : selector.GetLevels())
            heights.push_back(level.screenRelativeHeight);
        return heights;
    }
    ProbeVolume* MakeVolume()
    {
        auto* volume = Make<ProbeVolume>();
        volume->Reset();
        m_Volumes.push_back(volume);
        return volume;
    }

    WrappedObjects scripts;
    SceneValueClasses values{scripts};
    ScriptClass* m_LevelClass = nullptr;
    std::vector<ProbeVolume*> m_Volumes;
};

TEST_F(DetailLevelBindingsTest, NineLevelsKeepTheFirstEightAfterOneWarning)
{
    LodSelector* selector = MakeSelector({0.5f, 0.2f});
    std::vector<Given> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back({0.9f - 0.1f * float(i), 0.0f, {}});
    LogCapture log;
    LodSelectorSetLevels(scripts.Wrap(selector), Levels(nine));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    EXPECT_NE(log.Records()[0].message.find('8'), std::string::npos);
    ASSERT_EQ(selector->GetLevelCount(), 8);
    EXPECT_FLOAT_EQ(selector->GetLevel(7).screenRelativeHeight, 0.2f);
}

TEST_F(DetailLevelBindingsTest, HeightsThatDoNotDecreaseAreRefusedAndTheLevelsKept)
{
    LodSelector* selector = MakeSelector({0.6f, 0.3f, 0.1f});
    for (const std::vector<Given>& levels : {std::vector<Given>{{0.5f, 0.0f, {}}, {0.5f, 0.0f, {}}},
                                             std::vector<Given>{{0.4f, 0.0f, {}}, {0.2f, 0.0f, {}}, {1.5f, 0.0f, {}}},
                                             // 1.2 and 1.7 both clamp to 1.
                                             std::vector<Given>{{1.2f, 0.0f, {}}, {1.7f, 0.0f, {}}}})
    {
        LogCapture log;
        LodSelectorSetLevels(scripts.Wrap(selector), Levels(levels));
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 1u);
        EXPECT_EQ(Heights(*selector), (std::vector<float>{0.6f, 0.3f, 0.1f}));
    }
}

TEST_F(DetailLevelBindingsTest, HeightsAndFadesAreClampedAndRenderersCrossAsIds)
{
    LodSelector* selector = MakeSelector({0.5f});
    TestRenderer* renderer = MakeRegisteredRenderer("near");
    LodSelectorSetLevels(scripts.Wrap(selector), Levels({{1.7f, -0.2f, {renderer, nullptr}},
                                                         {0.25f, 1.5f, {}, true}}));
    ASSERT_EQ(selector->GetLevelCount(), 2);
    EXPECT_EQ(selector->GetLevel(0).screenRelativeHeight, 1.0f);
    EXPECT_EQ(selector->GetLevel(0).fadeTransitionWidth, 0.0f);
    EXPECT_EQ(selector->GetLevel(1).fadeTransitionWidth, 1.0f);
    ASSERT_EQ(selector->GetLevel(0).renderers.size(), 2u);
    EXPECT_EQ(selector->GetLevel(0).renderers[0], renderer->GetInstanceId());
    EXPECT_EQ(selector->GetLevel(0).renderers[1], 0);
    EXPECT_EQ(selector->GetLevel(1).renderers.size(), 0u);

    ScriptObject* back = LodSelectorGetLevels(scripts.Wrap(selector));
    ASSERT_EQ(GetScriptArrayLength(back), 2u);
    const auto* first = static_cast<const ScriptLodLevel*>(ScriptArrayElementAddress(back, 0, sizeof(ScriptLodLevel)));
    EXPECT_EQ(first->screenRelativeHeight, 1.0f);
    ASSERT_EQ(GetScriptArrayLength(first->renderers), 2u);
    EXPECT_EQ(GetScriptArrayElementRef(first->renderers, 0), scripts.Wrap(renderer));
    EXPECT_EQ(GetScriptArrayElementRef(first->renderers, 1), nullptr);
}

TEST_F(DetailLevelBindingsTest, ForcingALevelSetsItsMaskAndABadOneWarns)
{
    LodSelector* selector = MakeSelector({0.6f, 0.3f, 0.1f}, true);
    ScriptObject* self = scripts.Wrap(selector);
    ASSERT_GT(selector->GetGroupIndex(), 0);
    const auto mask = [&] { return GetLodManager()->GetGroup(selector->GetGroupIndex()).forcedMask; };
    LodSelectorForceLevel(self, 2);
    EXPECT_EQ(mask(), 4);
    LodSelectorForceLevel(self, -1);
    EXPECT_EQ(mask(), 0);
    {
        LogCapture log;
        LodSelectorForceLevel(self, 3);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
        EXPECT_EQ(mask(), 0);
    }
    LogCapture log;
    LodSelectorForceLevel(scripts.Wrap(MakeSelector({0.5f})), 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    EXPECT_EQ(WrappedObjects::Raised([] { LodSelectorForceLevel(nullptr, 0); }), std::string(kNullReferenceRaise) + ": ");
}

TEST_F(DetailLevelBindingsTest, TheCrossFadeDurationRefusesValuesNotAboveZero)
{
    for (float bad : {0.0f, -1.0f})
    {
        EXPECT_EQ(WrappedObjects::Raised([&] { LodSetCrossFadeDuration(bad); }).rfind(kArgumentRaise, 0), 0u) << bad;
        EXPECT_EQ(LodGetCrossFadeDuration(), kLodDefaultFadeDuration);
    }
    LodSetCrossFadeDuration(2.0f);
    EXPECT_EQ(LodGetCrossFadeDuration(), 2.0f);
    LodSetCrossFadeDuration(kLodDefaultFadeDuration);
}

TEST_F(DetailLevelBindingsTest, VolumeSettersMarkTheVolumeOnlyWhenAValueChanges)
{
    ProbeVolume* volume = MakeVolume();
    ScriptObject* self = scripts.Wrap(volume);
    const Vector3 size = volume->customSize;
    const Vector3 center(1, 2, 3);
    const struct
    {
        const char* name;
        std::function<void()> same;
        std::function<void()> changed;
    } cases[] = {
        {"size", [&] { ProbeVolumeSetSize(self, &size); }, [&] { ProbeVolumeSetSize(self, &center); }},
        {"center", [&] { const Vector3 zero; ProbeVolumeSetCenter(self, &zero); }, [&] { ProbeVolumeSetCenter(self, &center); }},
        {"kind", [&] { ProbeVolumeSetBoundsMode(self, kProbeBoundsLocal); }, [&] { ProbeVolumeSetBoundsMode(self, kProbeBoundsCustom); }},
        {"resolution", [&] { ProbeVolumeSetResolutionY(self, 2); }, [&] { ProbeVolumeSetResolutionY(self, 5); }},
        {"policy", [&] { ProbeVolumeSetUpdatePolicy(self, kProbeUpdateAutomatic); }, [&] { ProbeVolumeSetUpdatePolicy(self, kProbeUpdateEveryFrame); }},
        {"density", [&] { ProbeVolumeSetDensity(self, kProbeVolumeDefaultDensity); }, [&] { ProbeVolumeSetDensity(self, 3.0f); }},
    };
    for (const auto& c : cases)
    {
        volume->SetDirty(false);
        c.same();
        EXPECT_FALSE(volume->IsDirty()) << c.name;
        c.changed();
        EXPECT_TRUE(volume->IsDirty()) << c.name;
    }
    EXPECT_EQ(volume->customCenter, center);
    EXPECT_EQ(ProbeVolumeGetResolutionY(self), 5);
    EXPECT_EQ(ProbeVolumeGetBoundsMode(self), kProbeBoundsCustom);
    volume->SetDirty(false);
    ProbeVolumeMarkForUpdate(self);
    EXPECT_TRUE(volume->IsDirty());
}

} // namespace
