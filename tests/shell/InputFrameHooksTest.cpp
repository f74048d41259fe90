/*
 * Checks when whole frames clear the input state and evaluate the axes, using the installed core
 * hooks and one extra hook. That hook, 50, runs between hooks 46 and 93, which compare the
 * keyboard capture.
 */
#include "app/FrameHooks.h"
#include "input/InputTestSupport.h"
#include "shell/CoreLoopHooks.h"

namespace
{

// Read by hook 50, which cannot capture the fixture. TearDown resets it.
bool s_CaptureInUpdate = false;

class InputFrameHooksTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        InstallCoreLoopHooks();
        // An update-phase reader that may turn keyboard capture on.
        SetFrameHook(50,
                     []
                     {
                         if (s_CaptureInUpdate)
                             GetInputManager()->SetKeyboardCapture(true);
                     });
    }
    void TearDown() override
    {
        SetFrameHook(50, nullptr);
        s_CaptureInUpdate = false;
        SetWorldRunning(false);
        InputTest::TearDown();
    }
};

TEST_F(InputFrameHooksTest, FrameEndsClearOneFrameStateAndCaptureBegunInTheFrameClearsAll)
{
    const int32_t key = GetKeyCodeFromName("space");
    input->SetKeyState(key, true);
    InputEvent e(0);
    e.type = kInputKeyDown;
    Queue().Push(e);
    RunFrameHooks();
    // The key stays held, while its one-frame press and the queued event are gone after the frame.
    EXPECT_TRUE(input->IsKeyHeld(key));
    EXPECT_FALSE(input->WasKeyPressed(key));
    EXPECT_EQ(Queue().Count(), 0u);

    // Capture turned on after hook 46 resets the input at hook 93...
    s_CaptureInUpdate = true;
    RunFrameHooks();
    EXPECT_FALSE(input->IsKeyHeld(key));
    // ...but not in the next frame, where it was already on at hook 46.
    input->SetKeyState(key, true);
    RunFrameHooks();
    EXPECT_TRUE(input->IsKeyHeld(key));
}

TEST_F(InputFrameHooksTest, AxesAreEvaluatedOnlyWhileTheWorldRuns)
{
    input->SetMouseDelta(4, 0);
    RunFrameHooks();
    const String& mouseAxis = input->GetAxes()[6].GetName();
    EXPECT_EQ(input->GetAxis(mouseAxis.c_str()), 0.0f);
    SetWorldRunning(true);
    input->SetMouseDelta(4, 0);
    RunFrameHooks();
    // The same mouse delta of 4 gave 0 while the world was stopped; now it gives 4 times 0.1.
    EXPECT_FLOAT_EQ(input->GetAxis(mouseAxis.c_str()), 0.4f);
}

} // namespace
