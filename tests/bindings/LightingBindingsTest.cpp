/*
 * Checks the bindings for the baked lighting values, the precomputed lighting and the stepping
 * preview, with and without the native object behind them. The values live in the active scene
 * settings if there are any, and otherwise in a record of the bindings' own. The preview is driven
 * through a registered controller or the debug view, and answers neutrally when neither exists.
 * All of these outlive a single test, so whatever a test registers or changes has to be put back.
 */
#include "ServiceBindingsFixture.h"

#include "lighting/debug/LightingDebugStepping.h"
#include "lighting/integration/LightingPreviewController.h"
#include "lighting/integration/LightingModule.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "core/containers/EventCallbackLists.h"
#include "bindings/LightingBindings.h"
#include "support/LogCapture.h"

namespace
{


// Offers a fixed list of five entries with different keys, so stepping has known limits, index 0
// to 4, and each neighbour counts as a different entry.
class FiveEntries : public LightingPreviewController
{
protected:
    void GatherEntries(EntryList& out) override
    {
        out.resize(5);
        for (uint32_t i = 0; i < 5; ++i)
        {
            out[i].reference = i + 1;
            out[i].key[0] = i;
        }
    }
};

class LightingBindingsTest : public ServiceBindingsTest
{
protected:
    // A test's controller is a local that is gone by now, so its pointer must not stay registered.
    // The values go back to their defaults for the next test.
    void TearDown() override
    {
        SetLightingPreviewController(nullptr);
        GetBakedLightingValues() = BakedLightingValues();
        ServiceBindingsTest::TearDown();
    }
};

TEST_F(LightingBindingsTest, TheFirstValueIsClampedToItsRangeWithAWarning)
{
    // Both limits pass without a warning. Only -1 and the maximum plus 1 are moved, each to the
    // nearer limit.
    const struct
    {
        float given;
        float stored;
        bool warns;
    } cases[] = {{-1.0f, 0.0f, true}, {0.0f, 0.0f, false}, {0.5f, 0.5f, false},
                 {kBakedLightingFirstValueMaximum, kBakedLightingFirstValueMaximum, false},
                 {kBakedLightingFirstValueMaximum + 1.0f, kBakedLightingFirstValueMaximum, true}};
    for (const auto& c : cases)
    {
        LogCapture log;
        BakedLightingSetFirstValue(c.given);
        EXPECT_FLOAT_EQ(BakedLightingGetFirstValue(), c.stored) << c.given;
        ASSERT_EQ(log.Records().size(), c.warns ? 1u : 0u) << c.given;
        if (c.warns)
        {
            EXPECT_EQ(log.Records()[0].mode, 0x200u);
        }
    }
    // The second value has no such range: -7 is kept as given.
    BakedLightingSetSecondValue(-7.0f);
    EXPECT_FLOAT_EQ(BakedLightingGetSecondValue(), -7.0f);
}

TEST_F(LightingBindingsTest, TheValuesLiveInTheActiveSceneSettings)
{
    BakedLightingSettings settings(MemoryCategory::Default, 0);
    // While this slot is filled, the setters write into the settings object and not into the
    // bindings' own record.
    SetManager(kBakedLightingSettingsSlot, &settings);
    BakedLightingSetFirstValue(0.25f);
    BakedLightingSetSecondValue(3.0f);
    // Emptied before the reads, so that the last check falls back to the bindings' record, and
    // because `settings` is a local that must not stay registered.
    SetManager(kBakedLightingSettingsSlot, nullptr);
    EXPECT_FLOAT_EQ(settings.GetBakedLightingValues().first, 0.25f);
    EXPECT_FLOAT_EQ(settings.GetBakedLightingValues().second, 3.0f);
    // Without settings the bindings keep their own record, untouched above.
    EXPECT_FLOAT_EQ(BakedLightingGetFirstValue(), BakedLightingValues().first);
}

TEST_F(LightingBindingsTest, WithoutTheManagerOrControllerEveryBindingIsNeutral)
{
    // The start-up's module goes first, as at shutdown.
    DestroyLightingModule();
    ASSERT_FALSE(IsLightingManagerAvailable());
    // Without a manager the flag is dropped, not remembered for later: it still reads 0.
    PrecomputedLightingSetFlag(1);
    EXPECT_EQ(PrecomputedLightingGetFlag(), 0);
    EXPECT_EQ(PrecomputedLightingRendererOperation(nullptr, nullptr), 0);
    BakedLightingRefreshEnvironment();
    PrecomputedLightingReset();
    LightingPreviewStart();
    EXPECT_EQ(LightingPreviewIsEnabled(), 0);
    LightingPreviewStep(2);
    LightingPreviewSetSetting(3);
    EXPECT_EQ(LightingPreviewGetSetting(), 0);
    // Unlike the calls above, this one raises on a null object even when there is no manager.
    EXPECT_EQ(RaisedClass([&] { NATIVE(PrecomputedLightingObjectOperation)(nullptr); }),
              "System.NullReferenceException");

    CreateLightingModule();
    LightingManager* manager = GetLightingManager();
    ASSERT_NE(manager, nullptr);
    PrecomputedLightingSetFlag(1);
    EXPECT_EQ(PrecomputedLightingGetFlag(), 1);
    // The flag is held by the manager itself, so it can be checked there directly.
    EXPECT_EQ(manager->completeUpdate, 1);
    // No system holds a null renderer (instance id 0).
    Vector4 colour(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(PrecomputedLightingRendererOperation(nullptr, &colour), 0);
    EXPECT_EQ(manager->inputUploadQueue.Size(), 0u);
    BakedLightingRefreshEnvironment();
    // A refresh sets every byte of the stored environment key to 0xFF.
    for (uint8_t byte : manager->environmentKey.m_Bytes)
        EXPECT_EQ(byte, 0xFF);
    PrecomputedLightingReset();
    EXPECT_EQ(manager->pendingInputRebuild.Size(), 0u);
    DestroyLightingModule();
    // The module was destroyed by hand, so its shutdown callback is taken off the list as well and
    // is not called for it later.
    GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
    EXPECT_EQ(PrecomputedLightingGetFlag(), 0);
}

TEST_F(LightingBindingsTest, StartingThePreviewTwiceKeepsItsIndexAndStopClearsThePause)
{
    FiveEntries controller;
    SetLightingPreviewController(&controller);
    LightingPreviewStart();
    EXPECT_EQ(LightingPreviewIsEnabled(), 1);
    // One step back from the first of five entries wraps round to the last, index 4.
    LightingPreviewStep(-1);
    EXPECT_EQ(controller.GetIndex(), 4);
    LightingPreviewPause();
    EXPECT_EQ(LightingPreviewIsPaused(), 1);
    // Starting again while enabled acts as a resume: the pause goes and the index stays at 4.
    LightingPreviewStart();
    EXPECT_EQ(controller.GetIndex(), 4);
    EXPECT_EQ(LightingPreviewIsPaused(), 0);
    // Entry 0 comes after entry 4 and has another key, so one step is enough.
    LightingPreviewStepToDifferent(1);
    EXPECT_EQ(controller.GetIndex(), 0);
    LightingPreviewPause();
    LightingPreviewStop();
    EXPECT_EQ(LightingPreviewIsEnabled(), 0);
    EXPECT_EQ(LightingPreviewIsPaused(), 0);
    LightingPreviewSetSetting(6);
    EXPECT_EQ(LightingPreviewGetSetting(), 6);
}

} // namespace

namespace
{
TEST_F(LightingBindingsTest, ThePreviewBindingsDriveTheDebugViewOnceItExists)
{
    // Removes any view that already exists, so that the first checks run without one.
    LightingDebugViewHolder::Destroy();
    LightingPreviewStart();
    EXPECT_EQ(LightingPreviewIsEnabled(), 0) << "no view yet";
    EXPECT_EQ(LightingPreviewGetSetting(), 0);

    // Get creates the view if there is none, whereas GetLightingDebugView only reports it, as the
    // null after the last Destroy shows.
    LightingDebugView* view = LightingDebugViewHolder::Get();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetLightingDebugView(), view);
    EXPECT_EQ(LightingPreviewGetSetting(), kDefaultLightingDebugMode);
    LightingPreviewSetSetting(4);
    EXPECT_EQ(view->mode, 4);

    LightingPreviewPause();
    LightingPreviewStart();
    EXPECT_EQ(LightingPreviewIsEnabled(), 1);
    EXPECT_EQ(LightingPreviewIsPaused(), 0) << "starting clears the pause";
    LightingPreviewPause();
    EXPECT_EQ(LightingPreviewIsPaused(), 1);
    // Neither kind of step may move the index, or divide by a count of 0, while the view has no
    // entries.
    LightingPreviewStep(3);
    LightingPreviewStepToDifferent(1);
    EXPECT_EQ(view->currentIndex, 0) << "no entries to step through";
    LightingPreviewStop();
    EXPECT_EQ(LightingPreviewIsEnabled(), 0);
    EXPECT_EQ(LightingPreviewIsPaused(), 0);

    // Without the view, the bindings go back to their neutral answers, although the mode was 4
    // before.
    LightingDebugViewHolder::Destroy();
    EXPECT_EQ(GetLightingDebugView(), nullptr);
    EXPECT_EQ(LightingPreviewGetSetting(), 0);
}
} // namespace
