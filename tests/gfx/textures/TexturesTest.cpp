/*
 * Runs the display base class through a subclass that reports a made-up current mode and records
 * what it is asked to change. Requests go in through the public calls, the base fills the gaps
 * from the reported state, and the tests read the recorded lists. The double doesn't update its
 * own size or mode when a change arrives, so the reported state stays put unless a test edits it.
 */
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A display that records what the base asks of it.
class TestDisplay : public DisplayManager
{
public:
    void ApplyResolutionNow(int32_t w, int32_t h, bool full, int32_t hz) override { applied.push_back({w, h, full, hz}); }
    bool SetResolution(int32_t w, int32_t h, bool full, int32_t hz) override
    {
        changed.push_back({w, h, full, hz});
        return true;
    }
    void QueryCurrentResolution(Resolution& out) const override { out = {width, height, 60}; }
    void OnFocusLost(bool) override { ++focusLosses; }
    bool QueryState() const override { return state; }
    void ApplyState(bool on) override { applyStates.push_back(on); }
    int32_t QueryStateMode() const override { return mode; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    bool IsFullScreen() const override { return fullScreen; }

    struct Change
    {
        int32_t w, h;
        bool full;
        int32_t hz;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> applied, changed;
    std::vector<bool> applyStates;
    int32_t width = 800, height = 600, mode = 0;
    bool fullScreen = false, state = true;
    int focusLosses = 0;
};

TEST(DisplayManager, PendingRequestsFillFromTheCurrentState)
{
    TestDisplay display;
    // -1 stands for "nothing requested", and with nothing requested the apply call returns false
    // and changes nothing.
    EXPECT_EQ(display.GetPendingWidth(), -1);
    EXPECT_TRUE(display.HasFocus());
    EXPECT_FALSE(display.ApplyPendingResolution());
    EXPECT_TRUE(display.changed.empty());

    display.RequestFullScreen(true);
    EXPECT_TRUE(display.ApplyPendingResolution());
    ASSERT_EQ(display.changed.size(), 1u);
    EXPECT_EQ(display.changed[0], (TestDisplay::Change{800, 600, true, 60}));
    EXPECT_EQ(display.GetPendingFullScreen(), -1);

    display.RequestResolution(1024, 768, false, 75);
    // Reapplying arrives through ApplyResolutionNow, while a pending request arrives through
    // SetResolution, hence the two separate lists.
    display.ReapplyResolution();
    EXPECT_EQ(display.applied.back(), (TestDisplay::Change{1024, 768, false, 75}));
    EXPECT_EQ(display.GetRequestedRefreshRate(), 75);
    EXPECT_EQ(display.GetPendingWidth(), 1024) << "reapplying keeps the request";

    display.SetFullScreen(false);
    EXPECT_EQ(display.changed.size(), 1u) << "already windowed";
    // The 1024 x 768 request is still pending here, yet the switch uses the reported 800 x 600.
    display.SetFullScreen(true);
    EXPECT_EQ(display.changed.back(), (TestDisplay::Change{800, 600, true, 60}));
}

TEST(DisplayManager, FocusStateAndFlags)
{
    TestDisplay display;
    display.SetHasFocus(true);
    // Focus starts out true, so of the two calls only this one is a loss.
    display.SetHasFocus(false);
    EXPECT_FALSE(display.HasFocus());
    EXPECT_EQ(display.focusLosses, 1);

    display.SetStateFlagB(true);
    display.mode = 1;
    display.SetStateFlagB(false);
    EXPECT_EQ(display.applyStates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(display.GetStateFlagA());

    display.SetFlags(6, true);
    // Bits 6 (binary 110) are set, then bit 2 is cleared, which leaves 4.
    display.SetFlags(2, false);
    EXPECT_EQ(display.GetFlags(), 4u);
    EXPECT_EQ(display.GetScreenSize().width, 800);
}

TEST(DisplayManager, FindClosestResolution)
{
    const Resolution list[] = {{1024, 768, 60}, {1280, 800, 60}, {1920, 1080, 60}, {1280, 800, 75}};
    int32_t w = 1, h = 1;
    // Entries 1 and 3 have the same size; the earlier index wins.
    EXPECT_EQ(DisplayManager::FindClosestResolution(list, 4, 1280, 720, w, h), 1);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    // An empty list gives -1 and overwrites both outputs with 0.
    EXPECT_EQ(DisplayManager::FindClosestResolution(list, 0, 1280, 720, w, h), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

} // namespace
