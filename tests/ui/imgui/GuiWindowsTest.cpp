/*
 * Checks how GUI windows are declared, ordered, focused, drawn and dragged by feeding hand-made
 * events to display 0's state. Each event runs between a clip pass's begin and end, with the
 * window functions called in between. Layout passes leave their windows in the state's list, and
 * later presses, moves and repaints are tested against that list. The script call that would run a
 * window's function is swapped for a recorder, so a test can read which windows ran, in what
 * order, and with what size and hover flag. Declaration errors are counted from the captured log.
 */
#include "ui/imgui/GuiWindows.h"

#include "support/LogCapture.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiScriptMethods.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct WindowCall
{
    int32_t id;
    float width, height;
    uint8_t hoverAllowed;
};
// The recorder captures nothing, so it reaches its list through this function. The list outlives a
// single test, which is why SetUp clears it.
std::vector<WindowCall>& Calls()
{
    static std::vector<WindowCall> calls;
    return calls;
}

// Windows of display 0, each event inside its clip pass as the dispatch runs it;
// window calls are recorded instead of reaching a script runtime.
class GuiWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGuiStates();
        state = GetGuiState(0);
        ASSERT_NE(state, nullptr);
        Calls().clear();
        // The hover flag is copied during the call, because the window pass changes it from one
        // window to the next and a later read would see the last value.
        GetGuiScriptCalls().invokeWindowCall = [](ScriptObject*, int32_t id, ScriptObject*, int32_t, float w, float h,
                                                  ScriptObject*) -> ScriptObject*
        {
            Calls().push_back({id, w, h, GetSharedControlState()->hoverAllowed});
            return nullptr;
        };
    }
    void TearDown() override
    {
        ResetGuiScriptCalls();
        DestroyGuiStates();
    }
    // Writes the event first and opens the clip pass on it second; End has to follow before the
    // next Begin. Other event fields keep what the previous event left in them.
    void Begin(int32_t type, float x = 0, float y = 0)
    {
        state->event->type = type;
        state->event->mouseX = x;
        state->event->mouseY = y;
        state->clipStack.BeginEvent(*state->event);
    }
    void End() { state->clipStack.EndEvent(*state->event); }
    // One layout pass declaring the windows (id, rect).
    void Layout(std::initializer_list<std::pair<int32_t, GuiRect>> windows)
    {
        Begin(kGuiLayout);
        BeginGuiWindows(*state, false);
        for (const auto& [id, rect] : windows)
            DeclareWindow(*state, id, rect, nullptr, ControlContent{}, nullptr, nullptr, false, false);
        EndGuiWindows(*state);
        End();
    }
    // The event through the windows' begin pass; its type afterwards.
    int32_t Event(int32_t type, float x, float y)
    {
        Begin(type, x, y);
        BeginGuiWindows(*state, false);
        // Read before End, so the result is what the begin pass made of the event: kGuiIgnore when
        // a window hid it from the rest, the original type when it was let through.
        const int32_t after = state->event->type;
        End();
        return after;
    }
    // The ids from front to back: index 0 is the frontmost window and has depth 0.
    std::vector<int32_t> Order()
    {
        std::vector<int32_t> ids;
        for (GuiWindow* w : state->windowList->windows)
            ids.push_back(w->id);
        return ids;
    }
    // Counts captured records with a bit of kGuiErrorMode set. The count runs over the whole
    // capture, so tests compare it with one taken just before the step they check.
    static size_t Errors()
    {
        size_t n = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            n += (r.mode & kGuiErrorMode) != 0;
        return n;
    }

    GuiState* state = nullptr;
    LogCapture log;
};

TEST_F(GuiWindowsTest, ClickingAWindowRaisesAndFocusesItAndClickingOutsideClearsFocus)
{
    Layout({{1, {0, 0, 50, 50}}, {2, {20, 20, 50, 50}}});
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2})) << "new windows keep their order";
    // The point lies in both windows, since 1 covers 0 to 50 and 2 covers 20 to 70 on each axis.
    // Order decides, and the window declared first is in front.
    Event(kGuiMouseDown, 30, 30);
    EXPECT_EQ(state->windowList->focusedWindowId, 1) << "the front window under the mouse";
    // Beyond window 1's edge at 50 but still inside window 2, so the press raises the back window.
    Event(kGuiMouseDown, 60, 60);
    EXPECT_EQ(state->windowList->focusedWindowId, 2);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(state->windowList->windows[0]->depth, 0);
    EXPECT_EQ(state->windowList->windows[1]->depth, 1);
    Event(kGuiMouseDown, 200, 200);
    // An id of -1 stands for no focused window.
    EXPECT_EQ(state->windowList->focusedWindowId, -1);
}

TEST_F(GuiWindowsTest, AWindowNoLongerDeclaredGoesAtTheNextLayoutWithItsFocus)
{
    Layout({{1, {0, 0, 50, 50}}, {2, {100, 0, 50, 50}}});
    // Window 2 spans x from 100 to 150, so this press moves the focus to the window that the next
    // layout leaves out.
    Event(kGuiMouseDown, 110, 10);
    ASSERT_EQ(state->windowList->focusedWindowId, 2);
    Layout({{1, {0, 0, 50, 50}}});
    EXPECT_EQ(Order(), (std::vector<int32_t>{1}));
    EXPECT_EQ(state->windowList->focusedWindowId, -1);
    EXPECT_EQ(GetWindowRect(*state, 2).width, 0.0f) << "an unknown id's rect is zeros";
    // The layout pass runs every declared window's function front to back; a
    // new window comes to the front.
    Calls().clear();
    Layout({{1, {0, 0, 50, 50}}, {3, {0, 0, 10, 20}}});
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].id, 3);
    EXPECT_EQ(Calls()[0].width, 10.0f);
    EXPECT_EQ(Calls()[0].height, 20.0f);
    EXPECT_EQ(Calls()[1].id, 1);
}

TEST_F(GuiWindowsTest, RepaintDrawsBackToFrontWithHoverOnlyForTheTopWindowUnderTheMouse)
{
    Layout({{1, {0, 0, 50, 50}}, {2, {20, 20, 50, 50}}});
    Calls().clear();
    // The mouse is over both windows, so the test can tell the top one from a window that merely
    // contains the point.
    Begin(kGuiRepaint, 30, 30);
    BeginGuiWindows(*state, false);
    EXPECT_EQ(GetSharedControlState()->hoverAllowed, 0) << "layers under a window draw no hover";
    EndGuiWindows(*state);
    End();
    ASSERT_EQ(Calls().size(), 2u);
    // Window 2 is the back one and is drawn first without hover, although the mouse is inside its
    // rect too.
    EXPECT_EQ(Calls()[0].id, 2);
    EXPECT_EQ(Calls()[0].hoverAllowed, 0);
    EXPECT_EQ(Calls()[1].id, 1);
    EXPECT_EQ(Calls()[1].hoverAllowed, 1);
    // The flag that the begin pass cleared is set again once the windows are done.
    EXPECT_EQ(GetSharedControlState()->hoverAllowed, 1);
    EXPECT_EQ(state->mouseUsed, 1);
}

TEST_F(GuiWindowsTest, AModalWindowTakesEventsFirstAndHidesThemFromTheRest)
{
    Begin(kGuiLayout);
    BeginGuiWindows(*state, false);
    DeclareWindow(*state, 1, {0, 0, 50, 50}, nullptr, ControlContent{}, nullptr, nullptr, false, false);
    DeclareWindow(*state, 9, {100, 100, 20, 20}, nullptr, ControlContent{}, nullptr, nullptr, false, true);
    EndGuiWindows(*state);
    End();
    ASSERT_TRUE(HasModalWindow(state->windowList));
    // The point is inside window 1 and outside the modal window, which covers 100 to 120. The
    // press is still hidden and the focus still goes to the modal window.
    EXPECT_EQ(Event(kGuiMouseDown, 10, 10), kGuiIgnore);
    EXPECT_EQ(state->windowList->focusedWindowId, 9) << "the modal window takes the press";
    EXPECT_EQ(Event(kGuiScrollWheel, 10, 10), kGuiIgnore);
    EXPECT_EQ(Event(kGuiMouseMove, 10, 10), kGuiIgnore);
    // Any nonzero id does here; it means that some control holds the mouse.
    GetSharedControlState()->hotControl = 5;
    EXPECT_EQ(Event(kGuiMouseMove, 10, 10), kGuiMouseMove) << "a hot control keeps moves";
    // A hot control lets moves through but not presses.
    EXPECT_EQ(Event(kGuiMouseDown, 10, 10), kGuiIgnore);
    GetSharedControlState()->hotControl = 0;
    // A key press comes out of the begin pass with its type unchanged, unlike the mouse events
    // above.
    EXPECT_EQ(Event(kGuiKeyDown, 10, 10), kGuiKeyDown);
}

TEST_F(GuiWindowsTest, DeclarationErrorsLogOnceWithTheirResults)
{
    Begin(kGuiLayout);
    BeginGuiWindows(*state, false);
    DeclareWindow(*state, 9, {100, 100, 20, 20}, nullptr, ControlContent{}, nullptr, nullptr, false, true);
    DeclareWindow(*state, 1, {0, 0, 50, 50}, nullptr, ControlContent{}, nullptr, nullptr, false, false);
    // Taken after the two accepted declarations, so the counts below grow by one for each refused
    // request.
    size_t before = Errors();
    // A second modal window: the declared rect, nothing recorded.
    const GuiRect second = DeclareWindow(*state, 8, {1, 2, 3, 4}, nullptr, ControlContent{}, nullptr, nullptr,
                                         false, true);
    EXPECT_EQ(second.x, 1.0f);
    EXPECT_EQ(second.height, 4.0f);
    EXPECT_EQ(FindWindow(state->windowList, 8), nullptr);
    EXPECT_EQ(Errors(), before + 1);
    // An existing window made modal while another is stays a normal window.
    DeclareWindow(*state, 1, {0, 0, 60, 50}, nullptr, ControlContent{}, nullptr, nullptr, false, true);
    EXPECT_EQ(Errors(), before + 2);
    EXPECT_EQ(ModalWindowId(state->windowList), 9);
    // The modal window is kept apart from the ordered list, so 9 does not appear here.
    EXPECT_EQ(Order(), (std::vector<int32_t>{1}));
    // The refused modal request still updates the window: its width goes from 50 to the newly
    // declared 60.
    EXPECT_EQ(GetWindowRect(*state, 1).width, 60.0f);
    // Inside a window function: a zero rect.
    state->windowList->current = state->windowList->windows[0];
    const GuiRect inside = DeclareWindow(*state, 2, {5, 5, 5, 5}, nullptr, ControlContent{}, nullptr, nullptr,
                                         false, false);
    EXPECT_EQ(inside.width, 0.0f);
    EXPECT_EQ(Errors(), before + 3);
    // Cleared again so that the end pass does not run as if it were inside window 1's function.
    state->windowList->current = nullptr;
    EndGuiWindows(*state);
    End();
}

TEST_F(GuiWindowsTest, MovingRaisingLoweringAndBounds)
{
    Layout({{1, {0, 0, 50, 50}}, {2, {100, 10, 50, 50}}, {3, {-20, 5, 10, 10}}});
    // A moved window keeps its own rect at its next declaration.
    MoveWindow(*state, 1, {0, 0, 50, 50});
    EXPECT_EQ(state->windowList->windows[0]->moved, 0) << "the same rect is no move";
    // Marks the window as moved. The next declaration then keeps 7, 8 instead of the declared 0, 0
    // and clears the mark, and the declaration after that wins again.
    MoveWindow(*state, 1, {7, 8, 50, 50});
    Layout({{1, {0, 0, 50, 50}}, {2, {100, 10, 50, 50}}, {3, {-20, 5, 10, 10}}});
    EXPECT_EQ(GetWindowRect(*state, 1).x, 7.0f);
    EXPECT_EQ(state->windowList->windows[0]->moved, 0);
    Layout({{1, {0, 0, 50, 50}}, {2, {100, 10, 50, 50}}, {3, {-20, 5, 10, 10}}});
    EXPECT_EQ(GetWindowRect(*state, 1).x, 0.0f);

    // From the order 1, 2, 3, raising 3 gives 3, 1, 2, and lowering 1 then gives 3, 2, 1.
    BringWindowToFront(*state, 3);
    BringWindowToBack(*state, 1);
    Layout({{1, {0, 0, 50, 50}}, {2, {100, 10, 50, 50}}, {3, {-20, 5, 10, 10}}});
    EXPECT_EQ(Order(), (std::vector<int32_t>{3, 2, 1}));

    // The smallest rect around all three: x runs from -20 (window 3) to 150 (window 2), which is
    // 170 wide, and y from 0 to 60, where window 2 ends at 10 + 50.
    const GuiRect bounds = GetWindowsBounds(*state);
    EXPECT_EQ(bounds.x, -20.0f);
    EXPECT_EQ(bounds.y, 0.0f);
    EXPECT_EQ(bounds.width, 170.0f);
    EXPECT_EQ(bounds.height, 60.0f);
}

} // namespace

namespace
{

TEST_F(GuiWindowsTest, DraggingUnderAScaledGuiMatrixMovesTheWindowInItsOwnCoordinates)
{
    Matrix4x4 scale;
    scale.SetScale(Vector3(2.0f, 2.0f, 1.0f));
    Begin(kGuiLayout);
    state->clipStack.SetMatrix(*state->event, scale);
    // Under the doubling matrix the rect 10, 10, 50, 20 covers screen pixels 20 to 120 across and
    // 20 to 60 down, so the press at 30, 30 below lands inside it.
    DeclareWindow(*state, 1, {10, 10, 50, 20}, nullptr, ControlContent{}, nullptr, nullptr, false, false);
    End();
    GuiWindow* window = FindWindow(state->windowList, 1);
    ASSERT_NE(window, nullptr);
    // Larger than the window on all sides, so the drag area does not limit where a press may start
    // the drag.
    const GuiRect everywhere{-1000, -1000, 4000, 4000};
    // Runs one event as though inside the window's own function. DragWindow needs the current
    // window to be set, and the window's control ids let the control that took the press be found
    // again at the drag and the release.
    auto step = [&](int32_t type, float x, float y)
    {
        Begin(type, x, y);
        state->windowList->current = window;
        state->BeginGuiCall(&window->controlIds);
        DragWindow(*state, everywhere);
        const int32_t after = state->event->type;
        state->EndGuiCall();
        state->windowList->current = nullptr;
        End();
        return after;
    };
    EXPECT_EQ(step(kGuiMouseDown, 30, 30), kGuiUsed);
    EXPECT_NE(GetSharedControlState()->hotControl, 0);
    EXPECT_EQ(step(kGuiMouseDrag, 50, 40), kGuiUsed);
    // The mouse went from 30, 30 to 50, 40. Halved by the matrix that is 10 and 5, which takes the
    // window from 10, 10 to 20, 15.
    EXPECT_FLOAT_EQ(window->rect.x, 20.0f) << "20 screen pixels are 10 of the window's";
    EXPECT_FLOAT_EQ(window->rect.y, 15.0f);
    EXPECT_EQ(window->rect.width, 50.0f);
    // With this mark the next declaration keeps the dragged position instead of putting the window
    // back.
    EXPECT_EQ(window->moved, 1);
    EXPECT_EQ(step(kGuiMouseUp, 50, 40), kGuiUsed);
    EXPECT_EQ(GetSharedControlState()->hotControl, 0);

    // Outside a window function: one error, nothing else.
    const size_t before = Errors();
    Begin(kGuiMouseDown, 30, 30);
    DragWindow(*state, everywhere);
    // The event was not used, so other controls could still take the press.
    EXPECT_EQ(state->event->type, kGuiMouseDown);
    End();
    EXPECT_EQ(Errors(), before + 1);
}

} // namespace
