/*
 * Runs controls through simulated GUI calls and checks the ids they get, keyboard focus, names,
 * event filtering, clicks and tooltips. A call is framed by Begin, which fills the state's event
 * and starts the clip stack and the id list, and End, which closes them in reverse. The
 * ControlIdList carries the ids from one call to the next, so a test passes the same list again to
 * stand for the same GUI in a later event. The hot control and the id counter sit in a shared
 * state next to the per-state keyboard focus, so one button's press changes what other controls
 * see.
 */
#include "ui/imgui/GuiControls.h"

#include "scene/script/GuiControlIdList.h"
#include "support/LogCapture.h"
#include "ui/imgui/GuiWindows.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Creates the GUI states before each test and destroys them after it. The state pointer is valid
// only in between, and it is state 0 that the tests drive.
class GuiControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGuiStates();
        state = GetGuiState(0);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override { DestroyGuiStates(); }

    // One GUI call over the list with an event of the type, the mouse at (x, y).
    void Begin(ControlIdList& list, int32_t type, float x = 0, float y = 0)
    {
        // The event is filled before BeginEvent, which takes the mouse position from it. Type and
        // position are overwritten by each call, while other fields, such as the key code, keep
        // their old value.
        state->event->type = type;
        state->event->mouseX = x;
        state->event->mouseY = y;
        state->clipStack.BeginEvent(*state->event);
        state->BeginGuiCall(&list);
    }
    void End()
    {
        // The GUI call ends inside the event, the reverse of Begin. Areas a test has pushed must
        // be popped before this.
        state->EndGuiCall();
        state->clipStack.EndEvent(*state->event);
    }
    // One complete call that asks for an id per hint, in order. The returned ids stand at the
    // positions of their hints, so the results of two calls can be compared directly.
    std::vector<int32_t> Ids(ControlIdList& list, int32_t type, std::initializer_list<int32_t> hints)
    {
        Begin(list, type);
        std::vector<int32_t> ids;
        for (int32_t hint : hints)
            ids.push_back(GetControlId(*state, hint, kGuiFocusKeyboard));
        End();
        return ids;
    }

    GuiState* state = nullptr;
};

TEST_F(GuiControlsTest, AControlKeepsItsIdOverTheEventsOfAFrameAndSkipsOrInsertsDoNotMoveOthers)
{
    ControlIdList list;
    // The first pass fills the empty list; the passes after it find their entries again by hint
    // and order.
    const std::vector<int32_t> layout = Ids(list, kGuiLayout, {1, 2, 3});
    EXPECT_EQ(Ids(list, kGuiRepaint, {1, 2, 3}), layout);
    EXPECT_EQ(Ids(list, kGuiMouseDown, {1, 2, 3}), layout);
    // The second control is skipped: the third is found further on.
    EXPECT_EQ(Ids(list, kGuiRepaint, {1, 3}), (std::vector<int32_t>{layout[0], layout[2]}));
    // A new control takes a new id; the ones before it keep theirs, and from
    // then on every control keeps the id it has.
    const std::vector<int32_t> inserted = Ids(list, kGuiRepaint, {1, 2, 7, 3});
    // The expectations cover the controls up to the inserted one. The id of the last control,
    // after the insertion, is not compared with its old one, just required to stay the same in the
    // next passes.
    EXPECT_EQ(inserted[0], layout[0]);
    EXPECT_EQ(inserted[1], layout[1]);
    // New ids come from a rising counter, so the inserted control's id lies above those given out
    // before.
    EXPECT_GT(inserted[2], layout[2]);
    EXPECT_EQ(Ids(list, kGuiLayout, {1, 2, 7, 3}), inserted);
    EXPECT_EQ(Ids(list, kGuiRepaint, {1, 2, 7, 3}), inserted);
}

TEST_F(GuiControlsTest, IdsAreUniqueAcrossListsAndAUsedEventOrNoCallAnswersWithoutRecording)
{
    ControlIdList first;
    ControlIdList second;
    const int32_t a = Ids(first, kGuiLayout, {1})[0];
    const int32_t b = Ids(second, kGuiLayout, {1})[0];
    // Both lists use the hint 1, so the difference comes from the counter they share and not from
    // the hint.
    EXPECT_NE(a, b);
    Begin(first, kGuiUsed);
    // -1 stands for no id, so a control cannot become hot or focused through an event that is
    // already used.
    EXPECT_EQ(GetControlId(*state, 1, kGuiFocusKeyboard), -1);
    EXPECT_EQ(first.cursor, 0) << "the cursor does not move";
    End();
    // Outside a GUI call the shared counter answers and counts on.
    const int32_t next = GetSharedControlState()->nextControlId;
    EXPECT_EQ(GetControlId(*state, 1, kGuiFocusKeyboard), next);
    EXPECT_EQ(GetSharedControlState()->nextControlId, next + 1);
    // One entry from the layout pass: neither the used event nor the call outside added another.
    EXPECT_EQ(first.entries.size(), 1u);
}

TEST_F(GuiControlsTest, TheRectIsStoredOnlyForFocusableControlsOutsideLayoutAndUsedEvents)
{
    ControlIdList list;
    const GuiRect rect{1, 2, 3, 4};
    // Storing needs both a focusable control and an event that is neither layout nor used. The
    // last row shows that a focus value of 5 counts as focusable too, so the check is not a
    // comparison with kGuiFocusKeyboard.
    const struct
    {
        int32_t type;
        int32_t focus;
        bool stored;
    } cases[] = {{kGuiRepaint, kGuiFocusKeyboard, true}, {kGuiLayout, kGuiFocusKeyboard, false},
                 {kGuiRepaint, kGuiFocusNone, false}, {kGuiRepaint, kGuiFocusPassive, false},
                 {kGuiKeyDown, 5, true}};
    for (const auto& c : cases)
    {
        // Emptied so that each case creates its entry anew; an entry kept from the case before
        // could still hold that case's rect.
        list.entries.ResizeUninitialized(0);
        Begin(list, c.type);
        GetControlIdWithRect(*state, 9, c.focus, rect);
        End();
        ASSERT_EQ(list.entries.size(), 1u);
        // Element 2 is the width, 3 in the rect above; an entry without a rect keeps the unset
        // marker there.
        EXPECT_EQ(list.entries[0].rect[2], c.stored ? 3.0f : kControlIdEntryUnsetRect) << c.type << " " << c.focus;
    }
}

TEST_F(GuiControlsTest, TabMovesThroughFocusableControlsOverLayersAndWraps)
{
    ControlIdList first;
    ControlIdList second;
    // Layer one: a, a button (not focusable), b; layer two: c.
    auto run = [&]() {
        // Key-down events, as the focus bookkeeping is kept for these; the end of the test shows
        // that a repaint gathers none.
        Begin(first, kGuiKeyDown);
        const int32_t a = GetControlId(*state, 1, kGuiFocusKeyboard);
        // Its id is not returned, and focus has to pass over it, from a straight to b.
        GetControlId(*state, 2, kGuiFocusNone);
        const int32_t b = GetControlId(*state, 3, kGuiFocusKeyboard);
        End();
        Begin(second, kGuiKeyDown);
        const int32_t c = GetControlId(*state, 1, kGuiFocusKeyboard);
        End();
        return std::vector<int32_t>{a, b, c};
    };
    // The order of the array is the order of the layers: Tab leaves the first list for the second
    // and comes back to the first at the end.
    ControlIdList* lists[] = {&first, &second};
    state->keyboardControl = 0;
    const std::vector<int32_t> ids = run();
    StepKeyboardFocus(*state, lists, 2, true);
    EXPECT_EQ(state->keyboardControl, ids[0]) << "first of the first layer";
    // Every step follows a new key-down pass, so the lists are gathered with the focus as the step
    // before left it.
    run();
    StepKeyboardFocus(*state, lists, 2, true);
    EXPECT_EQ(state->keyboardControl, ids[1]);
    run();
    StepKeyboardFocus(*state, lists, 2, true);
    EXPECT_EQ(state->keyboardControl, ids[2]) << "into the next layer";
    run();
    StepKeyboardFocus(*state, lists, 2, true);
    EXPECT_EQ(state->keyboardControl, ids[0]) << "wraps";
    run();
    // The last argument is the direction; false goes backward, from a over the start to c.
    StepKeyboardFocus(*state, lists, 2, false);
    EXPECT_EQ(state->keyboardControl, ids[2]) << "backward from the first wraps to the last";
    // 0 means that no control has the focus.
    state->keyboardControl = 0;
    run();
    StepKeyboardFocus(*state, lists, 2, false);
    EXPECT_EQ(state->keyboardControl, ids[2]) << "Shift+Tab without focus: the last of the last layer";

    // Disabled controls and other events keep no focus bookkeeping.
    ControlIdList none;
    Begin(none, kGuiKeyDown);
    state->enabled = 0;
    GetControlId(*state, 1, kGuiFocusKeyboard);
    End();
    Begin(second, kGuiRepaint);
    GetControlId(*state, 1, kGuiFocusKeyboard);
    End();
    ControlIdList* empty[] = {&none, &second};
    // The focus still sits on c from the step before. With no candidate in either list it is
    // cleared, not left where it was.
    StepKeyboardFocus(*state, empty, 2, true);
    EXPECT_EQ(state->keyboardControl, 0) << "nothing focusable anywhere";
}

TEST_F(GuiControlsTest, NamesFollowTheNewestNameAndIdAndFocusByName)
{
    ControlIdList list;
    Begin(list, kGuiLayout);
    state->SetNextControlName("first");
    const int32_t a = GetControlId(*state, 1, kGuiFocusKeyboard);
    state->SetNextControlName("passive");
    GetControlId(*state, 2, kGuiFocusPassive);
    // The name waits for a control that can take it, so here it goes to b, the next focusable one.
    EXPECT_NE(state->nextControlName, nullptr) << "a passive control takes no name";
    const int32_t b = GetControlId(*state, 3, kGuiFocusKeyboard);
    state->SetNextControlName("second");
    const int32_t c = GetControlId(*state, 4, kGuiFocusKeyboard);
    End();
    EXPECT_EQ(state->nextControlName, nullptr);
    // The same id under a new name keeps only the new name; the same name
    // for a new id keeps the new id.
    RecordControlName(*state, "renamed", a, -1);
    // "second" belonged to the control c until now and moves over to b.
    RecordControlName(*state, "second", b, -1);
    ASSERT_NE(state->namedControls, nullptr);
    // The old name is removed, so an id is not found under two names.
    EXPECT_EQ(state->namedControls->count("first"), 0u);
    EXPECT_EQ(state->namedControls->at("renamed").id, a);
    EXPECT_EQ(state->namedControls->at("second").id, b);
    (void)c;
    FocusNamedControl(*state, "renamed");
    EXPECT_EQ(state->keyboardControl, a);
    EXPECT_STREQ(GetFocusedControlName(*state).c_str(), "renamed");
    // An unknown name does not leave the focus alone; it clears it, and the focused name becomes
    // empty.
    FocusNamedControl(*state, "unknown");
    EXPECT_EQ(state->keyboardControl, 0);
    EXPECT_STREQ(GetFocusedControlName(*state).c_str(), "");
}

TEST_F(GuiControlsTest, TheFocusedWindowChangesOnlyToTheModalWindowWhileOneExists)
{
    WindowList* windows = NewGuiObject<WindowList>();
    state->windowList = windows;
    // Without a modal window any id is accepted.
    SetFocusedWindow(*state, 4);
    EXPECT_EQ(windows->focusedWindowId, 4);
    windows->modal = NewGuiObject<GuiWindow>();
    windows->modal->id = 9;
    // Refused without a change, as 5 is not the modal window's id; 9 below is accepted.
    SetFocusedWindow(*state, 5);
    EXPECT_EQ(windows->focusedWindowId, 4);
    SetFocusedWindow(*state, 9);
    EXPECT_EQ(windows->focusedWindowId, 9);
    // Focusing an unknown name also asks for the window -1, which is the request refused here.
    FocusNamedControl(*state, "absent");
    EXPECT_EQ(windows->focusedWindowId, 9) << "-1 is refused under the modal window";
}

TEST_F(GuiControlsTest, EventTypesAsAControlSeesThem)
{
    const int32_t id = 5;
    const int32_t other = 6;
    struct Case
    {
        int32_t hot;
        bool enabled;
        bool inside;
        int32_t keyboard;
        int32_t type;
        int32_t expected;
    };
    // Repaint, layout and used events pass even to disabled controls, while input turns into
    // ignore. With no hot control, presses and releases outside the clip are ignored, but drags
    // and keys pass. With another control hot, a release passes when the mouse is inside, and a
    // key press outside passes here with the keyboard focus on this control. The hot control
    // itself gets its release from anywhere, unless it is disabled.
    const Case cases[] = {
        // No hot control.
        {0, false, true, 0, kGuiMouseDown, kGuiIgnore},   {0, false, true, 0, kGuiRepaint, kGuiRepaint},
        {0, false, false, 0, kGuiLayout, kGuiLayout},     {0, false, false, 0, kGuiUsed, kGuiUsed},
        {0, false, true, 0, kGuiKeyDown, kGuiIgnore},     {0, true, false, 0, kGuiMouseDown, kGuiIgnore},
        {0, true, false, 0, kGuiMouseUp, kGuiIgnore},     {0, true, false, 0, kGuiPointerEventA, kGuiIgnore},
        {0, true, false, 0, kGuiPointerEventC, kGuiIgnore}, {0, true, false, 0, kGuiMouseDrag, kGuiMouseDrag},
        {0, true, false, 0, kGuiKeyDown, kGuiKeyDown},    {0, true, true, 0, kGuiMouseDown, kGuiMouseDown},
        // Another control is hot.
        {other, true, false, 0, kGuiMouseUp, kGuiIgnore}, {other, true, true, 0, kGuiMouseUp, kGuiMouseUp},
        {other, false, true, 0, kGuiMouseUp, kGuiIgnore}, {other, false, false, 0, kGuiRepaint, kGuiRepaint},
        {other, true, false, id, kGuiKeyDown, kGuiKeyDown}, {other, true, false, 0, kGuiScrollWheel, kGuiIgnore},
        {other, true, false, 0, kGuiPointerEventA, kGuiPointerEventA},
        // This control is hot.
        {id, true, false, 0, kGuiMouseUp, kGuiMouseUp},   {id, true, false, 0, kGuiKeyUp, kGuiKeyUp},
        {id, false, true, 0, kGuiMouseDrag, kGuiIgnore},
    };
    for (const Case& c : cases)
    {
        GetSharedControlState()->hotControl = c.hot;
        state->enabled = c.enabled ? 1 : 0;
        state->keyboardControl = c.keyboard;
        InputEvent event(0);
        event.type = kGuiMouseDown;
        // x = 0 lies in the root area, and -20000 lies left of it.
        event.mouseX = c.inside ? 0.0f : -20000.0f;
        state->clipStack.BeginEvent(event);
        // The case's type is set after BeginEvent, so the clip stack starts from a mouse press in
        // every case and the type matters to the filter alone.
        event.type = c.type;
        EXPECT_EQ(GetEventTypeForControl(*state, event, id), c.expected)
            << "hot " << c.hot << " enabled " << c.enabled << " inside " << c.inside << " type " << c.type;
        // The filter that knows no control id has to agree as long as nothing is hot.
        if (c.hot == 0)
        {
            EXPECT_EQ(GetFilteredEventType(*state, event), c.expected);
        }
    }
    // The hot control is shared and not part of this GuiState, so the value of the last case is
    // taken back.
    GetSharedControlState()->hotControl = 0;
}

TEST_F(GuiControlsTest, AButtonClicksOnlyWhenReleasedInsideAndAlwaysLetsGo)
{
    ControlIdList list;
    const GuiRect rect{10, 10, 20, 20};
    ControlContent content;
    // One call with one button. It returns the click and the event's type, read before End, which
    // shows whether the button used the event.
    auto button = [&](int32_t type, float x, float y) {
        Begin(list, type, x, y);
        const bool clicked = DoButton(*state, rect, content, nullptr);
        const int32_t after = state->event->type;
        End();
        return std::make_pair(clicked, after);
    };
    SharedControlState& shared = *GetSharedControlState();
    // The left and top edges are inside, the right and bottom ones are not.
    EXPECT_EQ(button(kGuiMouseDown, 30, 15).second, kGuiMouseDown);
    EXPECT_EQ(shared.hotControl, 0);
    EXPECT_EQ(button(kGuiMouseDown, 10, 10), std::make_pair(false, int32_t(kGuiUsed)));
    EXPECT_NE(shared.hotControl, 0);
    // The button is hot, so it uses the drag although the mouse has left its rect.
    EXPECT_EQ(button(kGuiMouseDrag, 50, 50).second, kGuiUsed);
    EXPECT_EQ(button(kGuiMouseUp, 50, 50), std::make_pair(false, int32_t(kGuiUsed)));
    EXPECT_EQ(shared.hotControl, 0) << "released outside: no click, but not hot any more";
    button(kGuiMouseDown, 15, 15);
    // Cleared after the press, so the 1 below comes from the release.
    state->changed = 0;
    EXPECT_EQ(button(kGuiMouseUp, 15, 15), std::make_pair(true, int32_t(kGuiUsed)));
    EXPECT_EQ(state->changed, 1);
    // While a control is hot, others see mouse events only inside the clip.
    ControlIdList otherList;
    // Makes the first button hot again before another list gets the release.
    button(kGuiMouseDown, 15, 15);
    Begin(otherList, kGuiMouseUp, 15, 15);
    state->clipStack.Push(*state->event, {100, 100, 10, 10}, {}, {}, false);
    // The mouse is at (-85, -85) in the pushed area, and this rect covers it. So it is the clip
    // and not the button's rect that turns the release away.
    const bool otherClicked = DoButton(*state, {-200, -200, 1000, 1000}, content, nullptr);
    EXPECT_FALSE(otherClicked);
    EXPECT_EQ(state->event->type, kGuiMouseUp) << "ignored outside the clip";
    state->clipStack.Pop(*state->event);
    End();
    // Lets go of the first button, or its id would stay in the shared state as the hot control.
    button(kGuiMouseUp, 15, 15);
}

TEST_F(GuiControlsTest, SpaceClicksTheFocusedButtonAndTheToggleInvertsOnAClick)
{
    ControlIdList list;
    const GuiRect rect{0, 0, 10, 10};
    ControlContent content;
    // A layout pass creates the id, since DoToggle takes one from its caller instead of asking for
    // it.
    Begin(list, kGuiLayout);
    const int32_t id = GetControlId(*state, 3, kGuiFocusKeyboard);
    End();
    // The focus is what makes the space key work here: the mouse is at x = 50, outside the toggle.
    state->keyboardControl = id;
    // The rows build on each other. The press in the third makes the toggle hot and returns the
    // value unchanged; the release in the fourth inverts true to false. The fifth and sixth press
    // inside and release at x = 50, which lets go without inverting. A repaint hands the value
    // back.
    const struct
    {
        int32_t type;
        uint16_t key;
        float x;
        bool value;
        bool expected;
    } cases[] = {{kGuiKeyDown, kGuiKeySpace, 50, false, true}, {kGuiKeyDown, 'a', 50, false, false},
                 {kGuiMouseDown, 0, 5, true, true},            {kGuiMouseUp, 0, 5, true, false},
                 {kGuiMouseDown, 0, 5, false, false},          {kGuiMouseUp, 0, 50, false, false},
                 {kGuiRepaint, 0, 5, true, true}};
    for (const auto& c : cases)
    {
        Begin(list, c.type, c.x, 5);
        // Set after Begin, which leaves the key code alone, and in every row, so the space of the
        // first row does not linger.
        state->event->keyCode = c.key;
        EXPECT_EQ(DoToggle(*state, rect, id, c.value, content, nullptr), c.expected) << c.type << " " << c.key;
        End();
    }
}

TEST_F(GuiControlsTest, TooltipsFollowTheMouseAndTheKeyboardAndGoAtTheEndOfTheCall)
{
    static const char16_t kTip[] = u"tip";
    ControlContent content;
    // The length leaves out the terminating zero.
    content.tooltip = GuiTextView{kTip, 3};
    ControlIdList list;
    Begin(list, kGuiRepaint, 5, 5);
    DoLabel(*state, {0, 0, 10, 10}, content, nullptr);
    ASSERT_NE(state->mouseTooltip, nullptr);
    EXPECT_EQ(state->mouseTooltip->chars.size(), 3u);
    // An arbitrary id that matches the one given to DrawControl below, so the control counts as
    // focused and sets the keyboard tooltip.
    state->keyboardControl = 77;
    // Cleared after the label, so the 1 below is the work of DrawControl.
    state->mouseUsed = 0;
    DrawControl(nullptr, *state, {0, 0, 10, 10}, content, 77, false);
    EXPECT_EQ(state->mouseUsed, 1) << "over the control";
    EXPECT_NE(state->keyboardTooltip, nullptr);
    End();
    // Tooltips last for one call; End drops both.
    EXPECT_EQ(state->mouseTooltip, nullptr);
    EXPECT_EQ(state->keyboardTooltip, nullptr);
    // Outside the rect the label leaves the tooltip alone.
    Begin(list, kGuiRepaint, 50, 5);
    DoLabel(*state, {0, 0, 10, 10}, content, nullptr);
    EXPECT_EQ(state->mouseTooltip, nullptr);
    End();
}

TEST_F(GuiControlsTest, NullContentLogsOneWarningAndIsEmpty)
{
    // The capture has to exist before the conversion for its warning to be recorded.
    LogCapture log;
    const ControlContent content = ConvertContent(nullptr);
    // Null is answered with empty content, so a caller can go on drawing; the warning is the one
    // sign of it.
    EXPECT_TRUE(content.text.empty());
    EXPECT_TRUE(content.tooltip.empty());
    EXPECT_EQ(content.image, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kGuiWarningMode);
}

} // namespace
