/*
 * Drives the GUI manager's event dispatch with plain C++ objects in place of script components and
 * checks which GUI methods run, in what order, and what they do to events, focus and flags. The
 * fixture fills the behaviour and script call tables with fakes: a dispatch goes through
 * FakeCallGui into the real CallGuiMethod, which reaches FakeInvoke, and that records the call and
 * runs the test's body. The table entries are plain functions without captures, so they share
 * their results with the tests through the g_ globals. SetUp installs the tables before a test
 * dispatches, and TearDown resets them so that the fakes do not outlive the test.
 */
#include "ui/imgui/GuiManager.h"

#include "core/memory/FixedSizePool.h"
#include "input/InputEventQueue.h"
#include "object/ComponentUpdateList.h"
#include "scene/script/GuiControlIdList.h"
#include "support/LogCapture.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiScriptMethods.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// A GUI behaviour as the dispatch sees one: its list node, ids, layout flag,
// display mask, the depth it asks for, and what its GUI method does.
struct FakeBehaviour
{
    std::string name;
    // The manager is handed this node by reference, so a FakeBehaviour must keep its address while
    // it is registered.
    UpdateListNode node;
    ControlIdList list;
    bool layout = true;
    // Bit n stands for display n: 1 is display 0, 2 is display 1, and 3 is both.
    int32_t mask = 1;
    int32_t depth = 0;
    std::function<void(GuiState&)> body;
    // Makes FakeInvoke hand back an exception object, but after the body has run, so the body's
    // changes to the state are already in place.
    bool raises = false;
};

// One entry for each GUI method call. The type is taken before the body runs, so a press that the
// body turns into kGuiUsed is still listed as a press.
struct CallRecord
{
    std::string name;
    int32_t type;
    int32_t display;
};
std::vector<CallRecord> g_Calls;
bool g_AcceptException = false;
int g_LoggedExceptions = 0;
int g_MouseUsedNotes = 0;
int g_SetDisplayCalls = 0;
int g_BeginCalls = 0;
int g_EndCalls = 0;
int32_t g_BeginArguments[3] = {};
// Any non-null pointer does as the exception object.
int g_ExceptionObject = 0;

FakeBehaviour* AsFake(void* behaviour)
{
    return static_cast<FakeBehaviour*>(behaviour);
}

// Passes the fake itself as the script method pointer. CallGuiMethod hands that pointer on to
// FakeInvoke, which casts it back, so no real script method may be mixed in while these fakes are
// installed.
bool FakeCallGui(void* behaviour, int32_t withLayout, int32_t mode, int32_t display)
{
    FakeBehaviour* fake = AsFake(behaviour);
    return CallGuiMethod(display, &fake->list, withLayout, mode, reinterpret_cast<ScriptMethod*>(fake), false, 0);
}

ScriptObject* FakeInvoke(ScriptObject*, ScriptMethod* method, bool, int32_t)
{
    FakeBehaviour* fake = reinterpret_cast<FakeBehaviour*>(method);
    GuiState& state = *CurrentGuiState();
    g_Calls.push_back({fake->name, state.event->type, CurrentGuiDisplay()});
    // The depth has to be written at each call, as a real GUI method would do it; the manager
    // picks it up from the state to sort the layers.
    state.depth = fake->depth;
    if (fake->body)
        fake->body(state);
    return fake->raises ? reinterpret_cast<ScriptObject*>(&g_ExceptionObject) : nullptr;
}

class GuiManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_AcceptException = false;
        g_LoggedExceptions = g_MouseUsedNotes = g_SetDisplayCalls = g_BeginCalls = g_EndCalls = 0;
        GuiBehaviourOps& ops = GetGuiBehaviourOps();
        ops.callGui = &FakeCallGui;
        ops.idList = [](void* b) { return &AsFake(b)->list; };
        ops.usesLayout = [](void* b) { return AsFake(b)->layout; };
        ops.displayMask = [](void* b) { return AsFake(b)->mask; };
        GuiScriptCalls& calls = GetGuiScriptCalls();
        calls.setDisplay = [](int32_t) { ++g_SetDisplayCalls; };
        calls.beginCall = [](int32_t mode, int32_t id, int32_t layout) {
            ++g_BeginCalls;
            g_BeginArguments[0] = mode;
            g_BeginArguments[1] = id;
            g_BeginArguments[2] = layout;
        };
        calls.endCall = [](int32_t) { ++g_EndCalls; };
        calls.invokeGuiMethod = &FakeInvoke;
        // The lambda reads the global when it is called, so a test can switch between refusing and
        // accepting halfway through.
        calls.acceptException = [](ScriptObject*) { return g_AcceptException; };
        calls.logException = [](ScriptObject*, int32_t) { ++g_LoggedExceptions; };
        calls.notifyMouseUsed = [] { ++g_MouseUsedNotes; };
        CreateGuiManager();
        CreateGuiStates();
        manager = GetGuiManager();
    }
    void TearDown() override
    {
        DestroyGuiStates();
        DestroyGuiManager();
        ResetGuiBehaviourOps();
        ResetGuiScriptCalls();
    }

    // Builds a behaviour and registers it at once, so the order of Add calls is the registration
    // order. Mask, body and raises can still be set through the returned reference, since the
    // fakes read them at call time.
    FakeBehaviour& Add(const std::string& name, int32_t depth = 0, bool layout = true)
    {
        // Held through a pointer so that growth of the vector moves the pointers and not the
        // objects; the registered nodes and the references returned earlier stay valid.
        behaviours.emplace_back(new FakeBehaviour);
        FakeBehaviour& fake = *behaviours.back();
        fake.name = name;
        fake.depth = depth;
        fake.layout = layout;
        // The ops receive this pointer as their void argument and cast it back to FakeBehaviour.
        // It is no real Component and must not be used as one.
        fake.node.component = reinterpret_cast<Component*>(&fake);
        manager->RegisterGuiBehaviour(fake.node);
        return fake;
    }
    static InputEvent Event(int32_t type, int32_t display = 0)
    {
        InputEvent event(display);
        event.type = type;
        return event;
    }
    // Picks the calls of one event type in call order, which separates the layout pass from the
    // pass that delivers the event itself.
    std::vector<std::string> Names(int32_t type) const
    {
        std::vector<std::string> names;
        for (const CallRecord& call : g_Calls)
            if (call.type == type)
                names.push_back(call.name);
        return names;
    }

    GuiManager* manager = nullptr;
    std::vector<std::unique_ptr<FakeBehaviour>> behaviours;
};

using NameList = std::vector<std::string>;

TEST_F(GuiManagerTest, FreshStatesAndEventsHoldTheirDefaults)
{
    const GuiState& s = *GetGuiState(3);
    EXPECT_EQ(s.keyboardControl, 0);
    EXPECT_EQ(s.colour[2], kGuiUnit);
    EXPECT_EQ(s.contentColour[3], kGuiUnit);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.focusShown, 1);
    EXPECT_EQ(s.pixelsPerPoint, kGuiUnit);
    EXPECT_EQ(s.event->displayIndex, 3);
    EXPECT_EQ(s.event->type, kGuiIgnore);
    // The states of different displays point to one shared block, so the control id counter
    // checked below is common to them.
    EXPECT_EQ(s.shared, GetGuiState(0)->shared);
    EXPECT_EQ(s.shared->nextControlId, 1);
    EXPECT_EQ(s.shared->hoverAllowed, 1);
    EXPECT_EQ(manager->GetStoredEvent(5).displayIndex, 5);
    EXPECT_EQ(manager->GetSavedFocus(2).focusShown, 1);
    EXPECT_EQ(CurrentGuiDisplay(), 0) << "an empty display stack";
}

TEST_F(GuiManagerTest, ADisplayWithoutBehavioursEndsAtOnceAndClearsTheMouseUsedFlag)
{
    // Set beforehand so that the check below shows the dispatch clearing it, even though there is
    // no behaviour to call.
    manager->SetMouseUsed(true);
    InputEvent event = Event(kGuiMouseDown);
    EXPECT_FALSE(manager->DispatchEvent(event, true));
    EXPECT_FALSE(manager->IsMouseUsed());
    EXPECT_EQ(GuiDisplayStackDepth(), 0);
    EXPECT_EQ(g_SetDisplayCalls, 1);
}

TEST_F(GuiManagerTest, LayersAreSortedByDepthStablyAndWalkedEachWayByPass)
{
    // Depths 0, 0, -1 and 2 are registered in that order. Sorting gives front, a, b, back: a stays
    // ahead of b because equal depths keep their registration order. Input walks the sorted list
    // forwards, and a repaint walks it backwards.
    Add("a", 0);
    Add("b", 0);
    Add("front", -1);
    Add("back", 2);
    InputEvent key = Event(kGuiKeyDown);
    key.keyCode = 'x';
    manager->DispatchEvent(key, true);
    EXPECT_EQ(Names(kGuiLayout), (NameList{"a", "b", "front", "back"})) << "registration order";
    EXPECT_EQ(Names(kGuiKeyDown), (NameList{"front", "a", "b", "back"})) << "the lower depth first";
    ASSERT_EQ(manager->GetLayerCount(), 4u);
    // The nodes come from the GUI's pool in the global pool list.
    const FixedSizePool* pool = GetGuiLayerPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetElementSize(), 24);
    EXPECT_EQ(pool->GetBlockSize(), kGuiLayerPoolBlockSize);
    EXPECT_EQ(pool->GetCategory(), MemoryCategory(72));
    g_Calls.clear();
    InputEvent repaint = Event(kGuiRepaint);
    manager->DispatchEvent(repaint, false);
    const NameList drawn = Names(kGuiRepaint);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn.front(), "back");
    EXPECT_EQ(drawn.back(), "front") << "the lower depth is drawn last, on top";
    // Every call got the layout flag and a fresh state.
    EXPECT_EQ(g_BeginCalls, 16);
    EXPECT_EQ(g_EndCalls, 16);
    EXPECT_EQ(g_BeginArguments[2], 1);
}

TEST_F(GuiManagerTest, BehavioursWithoutLayoutComeFirstForEveryEventAndTheFirstThatUsesItStopsTheirKind)
{
    Add("layout", 0);
    // Depth 5 would put these two behind the depth 0 behaviour if they were sorted with it; they
    // still come first because they do not use layout.
    FakeBehaviour& plain = Add("plain", 5, false);
    Add("plain2", 5, false);
    for (int32_t type : {kGuiMouseDown, kGuiKeyDown, kGuiRepaint})
    {
        g_Calls.clear();
        InputEvent event = Event(type);
        manager->DispatchEvent(event, type != kGuiRepaint);
        ASSERT_GE(g_Calls.size(), 3u);
        EXPECT_EQ(g_Calls[0].name, "plain");
        EXPECT_EQ(g_Calls[1].name, "plain2");
        EXPECT_EQ(g_Calls[0].type, type) << "no layout pass for them";
        EXPECT_EQ(manager->GetLayerCount(), 1u) << "never part of the sort";
    }
    plain.body = [](GuiState& s) { s.event->type = kGuiUsed; };
    g_Calls.clear();
    InputEvent press = Event(kGuiMouseDown);
    EXPECT_TRUE(manager->DispatchEvent(press, true));
    // The caller's event is changed in place, which is how the sender learns that the event was
    // consumed.
    EXPECT_EQ(press.type, kGuiUsed);
    // The layout pass still runs; the used event stops the input pass.
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[0].name, "plain");
    EXPECT_EQ(g_Calls[1].type, kGuiLayout);
}

TEST_F(GuiManagerTest, OnlyBehavioursWhoseMaskHasTheDisplayAreCalledAndOtherDisplaysAreRefused)
{
    Add("zero");
    // Mask 2 has the bit of display 1, while "zero" keeps the default mask 1 and so belongs to
    // display 0.
    Add("one").mask = 2;
    InputEvent event = Event(kGuiKeyDown, 1);
    manager->DispatchEvent(event, true);
    for (const CallRecord& call : g_Calls)
    {
        EXPECT_EQ(call.name, "one");
        EXPECT_EQ(call.display, 1);
    }
    EXPECT_FALSE(g_Calls.empty());

    LogCapture log;
    g_Calls.clear();
    // Valid displays are 0 to 7. The values lie just below, just above and far above that range,
    // and each one must leave exactly one log record.
    for (int32_t display : {-1, 8, 1000})
    {
        InputEvent outside = Event(kGuiMouseDown, display);
        EXPECT_FALSE(manager->DispatchEvent(outside, true));
    }
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(LogCapture::Records().size(), 3u);
}

TEST_F(GuiManagerTest, ADispatchNestedPastTheDisplayStackIsRefused)
{
    Add("a");
    // Fills the display stack to its limit by hand, so the dispatch below has no room for its own
    // entry. The refusal must leave the depth as it was, or the pops that follow would not
    // balance.
    for (int i = 0; i < kGuiDisplayStackSize; ++i)
        ASSERT_TRUE(PushGuiDisplay(0));
    LogCapture log;
    InputEvent event = Event(kGuiMouseDown);
    EXPECT_FALSE(manager->DispatchEvent(event, true));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(GuiDisplayStackDepth(), kGuiDisplayStackSize);
    for (int i = 0; i < kGuiDisplayStackSize; ++i)
        PopGuiDisplay();
    // A GUI method that dispatches again works within the limit.
    Add("nested").body = [this](GuiState& s) {
        // The inner event is a key release, so even a body reached by the inner dispatch would
        // return here and the nesting would end. With the default mask 1, display 1 calls neither
        // behaviour.
        if (s.event->type != kGuiMouseUp)
            return;
        InputEvent inner = Event(kGuiKeyUp, 1);
        manager->DispatchEvent(inner, true);
    };
    g_Calls.clear();
    InputEvent release = Event(kGuiMouseUp);
    manager->DispatchEvent(release, true);
    EXPECT_EQ(GuiDisplayStackDepth(), 0);
}

TEST_F(GuiManagerTest, AnUnusedPressClearsTheKeyboardControlOfItsDisplayOnly)
{
    // Mask 3 puts the behaviour on both displays, so the difference in the results comes from the
    // event's display and not from who was called.
    Add("a").mask = 3;
    manager->EditSavedFocus(0).keyboardControl = 11;
    manager->EditSavedFocus(1).keyboardControl = 12;
    InputEvent press = Event(kGuiMouseDown, 1);
    manager->DispatchEvent(press, true);
    EXPECT_EQ(manager->GetSavedFocus(1).keyboardControl, 0);
    EXPECT_EQ(manager->GetSavedFocus(0).keyboardControl, 11);
    // A press a control uses keeps it.
    behaviours[0]->body = [](GuiState& s) {
        if (s.event->type == kGuiMouseDown)
            s.event->type = kGuiUsed;
    };
    InputEvent used = Event(kGuiMouseDown, 0);
    manager->DispatchEvent(used, true);
    EXPECT_EQ(manager->GetSavedFocus(0).keyboardControl, 11);
}

TEST_F(GuiManagerTest, TheMouseUsedFlagGrowsOnPressesAndReleasesAndRepaintClearsIt)
{
    FakeBehaviour& a = Add("a");
    a.body = [](GuiState& s) {
        if (s.event->type == kGuiMouseDown)
            s.event->type = kGuiUsed;
    };
    InputEvent press = Event(kGuiMouseDown);
    manager->DispatchEvent(press, true);
    EXPECT_TRUE(manager->IsMouseUsed());
    EXPECT_EQ(g_MouseUsedNotes, 1);
    InputEvent key = Event(kGuiKeyDown);
    manager->DispatchEvent(key, true);
    EXPECT_TRUE(manager->IsMouseUsed()) << "read back into each dispatch";
    InputEvent repaint = Event(kGuiRepaint);
    manager->DispatchEvent(repaint, false);
    EXPECT_FALSE(manager->IsMouseUsed());
    // Drawing a control under the mouse sets it during a repaint.
    a.body = [](GuiState& s) {
        // The rectangle surrounds the origin, because Event() leaves the pointer position at its
        // default. Drawing is limited to the repaint, so the layout pass cannot be what sets the
        // flag.
        if (s.event->type == kGuiRepaint)
            DrawControl(nullptr, s, {-5, -5, 10, 10}, ControlContent{}, 99, false);
    };
    manager->DispatchEvent(repaint, false);
    EXPECT_TRUE(manager->IsMouseUsed());
}

TEST_F(GuiManagerTest, TabMovesKeyboardFocusUnlessAControlConsumesIt)
{
    FakeBehaviour& first = Add("first", 0);
    FakeBehaviour& second = Add("second", 1);
    // The bodies write the ids in during each pass. The vector has its final size from the start,
    // so the captured reference and its elements stay valid.
    std::vector<int32_t> ids(3);
    first.body = [&ids](GuiState& s) {
        ids[0] = GetControlId(s, 1, kGuiFocusKeyboard);
        ids[1] = GetControlId(s, 2, kGuiFocusKeyboard);
    };
    second.body = [&ids](GuiState& s) { ids[2] = GetControlId(s, 1, kGuiFocusKeyboard); };
    // Sends one key press and returns the control that has the focus afterwards. The focus carries
    // over between calls: from none it goes to ids[0], ids[1], ids[2], wraps to ids[0], then with
    // Shift back to ids[2] and ids[1].
    auto press = [&](uint16_t key, bool shift) {
        InputEvent event = Event(kGuiKeyDown);
        event.keyCode = key;
        event.modifiers = shift ? kModifierShift : 0;
        manager->DispatchEvent(event, true);
        return manager->GetSavedFocus(0).keyboardControl;
    };
    // The expected id is bound by reference, so it is compared after press() has filled it in,
    // whichever argument is evaluated first.
    EXPECT_EQ(press(kGuiKeyTab, false), ids[0]);
    EXPECT_EQ(press(kGuiKeyTab, false), ids[1]);
    EXPECT_EQ(press(kGuiKeyBackTab, false), ids[2]) << "25 acts as 9";
    EXPECT_EQ(press(kGuiKeyTab, false), ids[0]) << "wraps";
    EXPECT_EQ(press(kGuiKeyTab, true), ids[2]) << "Shift goes back, wrapping";
    EXPECT_EQ(press(kGuiKeyBackTab, true), ids[1]);
    second.body = [&ids](GuiState& s) {
        ids[2] = GetControlId(s, 1, kGuiFocusKeyboard);
        if (s.event->type == kGuiKeyDown)
            s.event->type = kGuiUsed;
    };
    // The second layer (depth 1) sees the key after the first.
    EXPECT_EQ(press(kGuiKeyTab, false), ids[1]) << "a consumed Tab moves nothing";
}

TEST_F(GuiManagerTest, ARefusedExceptionIsLoggedAndUnusedWhileAnAcceptedOneStillAnswersUse)
{
    FakeBehaviour& a = Add("a", 0, false);
    a.raises = true;
    a.body = [](GuiState& s) {
        // Pushes a clip without popping it, as a method cut short by an exception would. The
        // call's cleanup has to remove it, which the depth check below proves.
        s.clipStack.Push(*s.event, {0, 0, 10, 10}, {}, {}, false);
        s.event->type = kGuiUsed;
    };
    Add("b", 0, false);
    InputEvent event = Event(kGuiMouseDown);
    manager->DispatchEvent(event, true);
    EXPECT_EQ(g_LoggedExceptions, 1);
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[1].name, "b") << "the raising call counted as unused";
    EXPECT_EQ(GetGuiState(0)->clipStack.GetDepth(), 0u) << "cleared for later calls";
    EXPECT_EQ(g_EndCalls, 1) << "only b's call ended normally";
    EXPECT_EQ(GetGuiState(0)->nesting, 0);

    // From here CallGuiMethod is called directly, without a dispatch around it. The display stack
    // is empty then, which counts as display 0, so the fakes still find this state.
    g_AcceptException = true;
    GuiState& s = *GetGuiState(0);
    s.event->type = kGuiMouseDown;
    EXPECT_TRUE(CallGuiMethod(0, &a.list, 0, 0, reinterpret_cast<ScriptMethod*>(&a), false, 0));
    EXPECT_EQ(g_LoggedExceptions, 1);
    g_AcceptException = false;
    // The body left the event as kGuiUsed, so it must be a press again before the next call. The
    // same body now answers false, because a refused exception overrides the use.
    s.event->type = kGuiMouseDown;
    EXPECT_FALSE(CallGuiMethod(0, &a.list, 0, 0, reinterpret_cast<ScriptMethod*>(&a), false, 0));
    EXPECT_EQ(g_LoggedExceptions, 2);
}

TEST_F(GuiManagerTest, AGuiCallResetsTheStateAndFreesItsTransientTexts)
{
    FakeBehaviour& a = Add("a");
    a.body = [](GuiState& s) {
        EXPECT_EQ(s.enabled, 1);
        EXPECT_EQ(s.changed, 0);
        EXPECT_EQ(s.colour[0], kGuiUnit);
        EXPECT_EQ(s.nesting, 1);
        // Checked in the layout pass alone: the scale is reset once per dispatch and not per call,
        // so the key pass still sees the 2.0 set below.
        if (s.event->type == kGuiLayout)
        {
            EXPECT_EQ(s.pixelsPerPoint, kGuiUnit) << "reset by the dispatch";
        }
        // Dirties the state at the end of the layout call so that the checks at the top of the key
        // call show that it was reset in between.
        s.enabled = 0;
        s.changed = 1;
        s.colour[0] = 0.25f;
        s.pixelsPerPoint = 2.0f;
        s.SetNextControlName("later");
        static const char16_t kTip[] = u"t";
        s.SetMouseTooltip({kTip, 1});
    };
    // A value left from before the dispatch; without it the layout check would pass on the default
    // alone.
    GetGuiState(0)->pixelsPerPoint = 3.0f;
    InputEvent event = Event(kGuiKeyDown);
    manager->DispatchEvent(event, true);
    const GuiState& s = *GetGuiState(0);
    EXPECT_EQ(s.nextControlName, nullptr);
    EXPECT_EQ(s.mouseTooltip, nullptr);
    EXPECT_EQ(s.idList, nullptr);
    EXPECT_EQ(a.list.cursor, 0) << "rewound at each call";
}

TEST_F(GuiManagerTest, TheQueuePassDispatchesInOrderAndRemovesOnlyTheUsedEvents)
{
    CreateInputEventQueue();
    InputEventQueue& queue = *GetInputEventQueue();
    queue.Clear();
    FakeBehaviour& a = Add("a");
    a.mask = 3;
    a.body = [](GuiState& s) {
        // Uses just the 'u' key, so of the five queued events the first and the fourth are
        // removed, and the pointer move, 'k' and the key release stay in their order.
        if (s.event->type == kGuiKeyDown && s.event->keyCode == 'u')
            s.event->type = kGuiUsed;
    };
    const struct
    {
        int32_t type;
        uint16_t key;
        int32_t display;
    } events[] = {{kGuiKeyDown, 'u', 0}, {kGuiMouseMove, 0, 0}, {kGuiKeyDown, 'k', 1}, {kGuiKeyDown, 'u', 1},
                  {kGuiKeyUp, 'k', 0}};
    for (const auto& e : events)
    {
        InputEvent event = Event(e.type, e.display);
        event.keyCode = e.key;
        event.SetCommandName("Copy");
        queue.Push(event);
    }
    manager->ProcessQueuedInputEvents(queue);
    // The pointer move was neither dispatched nor removed.
    EXPECT_TRUE(Names(kGuiMouseMove).empty());
    ASSERT_EQ(queue.Count(), 3u);
    EXPECT_EQ(queue.At(0).type, kGuiMouseMove);
    EXPECT_EQ(queue.At(1).keyCode, 'k');
    EXPECT_EQ(queue.At(2).type, kGuiKeyUp);
    // The newest event of each display is kept for the repaints.
    EXPECT_EQ(manager->GetStoredEvent(0).type, kGuiKeyUp);
    // The stored event is the 'u' press that was used and removed from the queue: being consumed
    // does not stop an event from being kept for its display.
    EXPECT_EQ(manager->GetStoredEvent(1).keyCode, 'u');
    ASSERT_NE(manager->GetStoredEvent(0).GetCommandName(), nullptr);
    EXPECT_STREQ(manager->GetStoredEvent(0).GetCommandName(), "Copy");
    EXPECT_NE(manager->GetStoredEvent(0).GetCommandName(), queue.At(2).GetCommandName()) << "a copy of its own";
    g_Calls.clear();
    // Needs no event from the caller, since the manager works from what it stored for display 1.
    manager->Repaint(1);
    ASSERT_FALSE(g_Calls.empty());
    EXPECT_EQ(g_Calls.back().type, kGuiRepaint);
    EXPECT_EQ(g_Calls.back().display, 1);
    DestroyInputEventQueue();
}

} // namespace
