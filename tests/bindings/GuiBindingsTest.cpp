/*
 * Tests the bindings through which scripts use GUI events, styles, style states, tooltips and a
 * few system values. The fixture makes managed wrappers, attaches native records through the
 * bindings and remembers them for teardown. Tests then change a record from one side, script or
 * native, and read it from the other. Refused calls are checked twice: for the exception raised,
 * and for the state they must leave alone. GUI states and the input queue are created after the
 * base fixture starts and are removed before it ends.
 */
#include "ServiceBindingsFixture.h"

#include "bindings/GuiBindings.h"
#include "platform/windows/SystemServices.h"
#include "input/InputEvent.h"
#include "input/InputEventQueue.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "ui/imgui/GuiBindingTables.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiState.h"
#include "ui/imgui/GuiStyle.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The GUI's events, styles and style states as scripts hold them: wrappers
// whose first field is the native record.
class GuiBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        ScriptImage* engine = runtime.Image("GannetEngine");
        eventClass = Wrapper(engine, "GuiEvent");
        styleClass = Wrapper(engine, "GuiStyle");
        stateClass = Wrapper(engine, "GuiStyleState");
        // The display callback is replaced by one that does nothing, so switching displays needs
        // no managed code behind it; ResetGuiScriptCalls takes it out again in teardown.
        GetGuiScriptCalls().setDisplay = [](int32_t) {};
        CreateGuiStates();
        CreateInputEventQueue();
    }
    void TearDown() override
    {
        // Events go before the GUI states, because destroying an event that is current makes its
        // state fall back to a record of its own, and that state must still exist.
        for (ScriptObject* event : events)
            GuiEventDestroy(event);
        for (ScriptObject* style : styles)
            GuiStyleDestroy(style);
        DestroyInputEventQueue();
        DestroyGuiStates();
        ResetGuiScriptCalls();
        ServiceBindingsTest::TearDown();
    }
    ScriptClass* Wrapper(ScriptImage* engine, const char* name)
    {
        ScriptClass* klass = runtime.Class(engine, "GannetCore", name);
        // The bindings keep the native pointer in this field, and GetScriptWrapperTarget reads it
        // back; it is null until a create or copy call attaches a record.
        runtime.Control().AddField(klass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        return klass;
    }
    ScriptObject* NewEvent(int32_t display)
    {
        ScriptObject* self = NewScriptObject(eventClass);
        GuiEventCreate(self, display);
        // A test may destroy the event itself and still leave it in this list, since destroying an
        // unbound wrapper does nothing.
        events.push_back(self);
        return self;
    }
    ScriptObject* NewStyle()
    {
        ScriptObject* self = NewScriptObject(styleClass);
        GuiStyleCreate(self);
        styles.push_back(self);
        return self;
    }
    static InputEvent& Event(ScriptObject* self) { return *static_cast<InputEvent*>(GetScriptWrapperTarget(self)); }
    static ControlStyle& Style(ScriptObject* self)
    {
        return *static_cast<ControlStyle*>(GetScriptWrapperTarget(self));
    }
    // This has the form that Raised returns, class first and message second, so one comparison
    // checks both.
    std::pair<std::string, std::string> MissingRecord() const
    {
        return {std::string("System.NullReferenceException"), std::string(kGuiMissingRecordText)};
    }

    ScriptClass* eventClass = nullptr;
    ScriptClass* styleClass = nullptr;
    ScriptClass* stateClass = nullptr;
    std::vector<ScriptObject*> events;
    std::vector<ScriptObject*> styles;
};

TEST_F(GuiBindingsTest, AnEventStartsIgnoredOnItsDisplayAndKeepsSixteenBitKeysAndOneOwnedName)
{
    ScriptObject* self = NewEvent(3);
    EXPECT_EQ(GuiEventGetRawType(self), 11);
    EXPECT_EQ(GuiEventGetDisplay(self), 3);
    // Using the event changes its raw type from the starting 11 to 12.
    GuiEventUse(self);
    EXPECT_EQ(GuiEventGetRawType(self), 12);

    // Only the low 16 bits are kept: 0x12345 becomes 0x2345, and -1 reads back as 0xFFFF, a
    // positive 65535.
    GuiEventSetKeyCode(self, 0x12345);
    GuiEventSetCharacter(self, -1);
    EXPECT_EQ(GuiEventGetKeyCode(self), 0x2345);
    EXPECT_EQ(GuiEventGetCharacter(self), 0xFFFF);

    EXPECT_EQ(TextOf(GuiEventGetCommandName(self)), "");
    GuiEventSetCommandName(self, Text("Copy"));
    GuiEventSetCommandName(self, Text("Paste")); // the first copy is freed (the leak check sees it)
    EXPECT_EQ(TextOf(GuiEventGetCommandName(self)), "Paste");

    ScriptObject* copy = NewEvent(0);
    // The wrapper's first record is destroyed so that the copy starts from an unbound destination.
    // The wrapper stays in the teardown list, which then frees the copied record.
    GuiEventDestroy(copy);
    GuiEventCopy(copy, self);
    ASSERT_NE(GetScriptWrapperTarget(copy), nullptr);
    // Both names read "Paste", so this compares addresses: each event must have its own buffer, or
    // destroying both would free one buffer twice.
    EXPECT_NE(Event(copy).GetCommandName(), Event(self).GetCommandName()) << "the name is duplicated";
    EXPECT_EQ(TextOf(GuiEventGetCommandName(copy)), "Paste");
    EXPECT_EQ(GuiEventGetKeyCode(copy), 0x2345);
}

TEST_F(GuiBindingsTest, NullOrUnboundReceiversRaiseAndCreateDestroyNeverDo)
{
    // Created without GuiEventCreate, this wrapper is a valid managed object with no native
    // record, a different case from a null reference.
    ScriptObject* unbound = NewScriptObject(eventClass);
    GuiEventDestroy(nullptr);
    GuiEventDestroy(unbound);
    GuiStyleDestroy(nullptr);
    // An event wrapper will do for a style state here, because it has the same single pointer
    // field and that field is null.
    GuiStyleStateDestroy(unbound);

    ScriptObject* unboundStyle = NewScriptObject(styleClass);
    ScriptObject* unboundState = NewScriptObject(stateClass);
    // The calls mix null wrappers with unbound ones, and both kinds must raise the same class with
    // the same text. The lambdas capture locals by reference, so they may only run inside this
    // test.
    const std::vector<std::function<void()>> calls = {
        [&] { NATIVE(GuiEventGetRawType)(nullptr); },
        [&] { NATIVE(GuiEventUse)(unbound); },
        [&] { NATIVE(GuiEventSetCommandName)(unbound, Text("x")); },
        [&] { NATIVE(GuiEventPopQueued)(nullptr); },
        [&] { NATIVE(GuiStyleGetAlignment)(unboundStyle); },
        [&] { NATIVE(GuiStyleSetFont)(nullptr, nullptr); },
        [&] { NATIVE(GuiStyleStateSetTextColour)(unboundState, nullptr); },
        [&] { NATIVE(GuiSetMouseTooltipOn)(nullptr, Text("tip")); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(Raised(calls[i]), MissingRecord()) << "call " << i;
    EXPECT_EQ(GetGuiState(0)->mouseTooltip, nullptr) << "a refused receiver sets no tooltip";

    // A copy from nothing raises and attaches nothing to the destination.
    ScriptObject* destination = NewScriptObject(eventClass);
    // The two copy destinations are in no teardown list, so a record attached by a failed copy
    // would also be leaked.
    EXPECT_EQ(Raised([&] { NATIVE(GuiEventCopy)(destination, unbound); }), MissingRecord());
    EXPECT_EQ(GetScriptWrapperTarget(destination), nullptr);
    ScriptObject* styleDestination = NewScriptObject(styleClass);
    EXPECT_EQ(Raised([&] { NATIVE(GuiStyleCopy)(styleDestination, nullptr); }), MissingRecord());
    EXPECT_EQ(GetScriptWrapperTarget(styleDestination), nullptr);
}

TEST_F(GuiBindingsTest, PoppingTakesTheOldestQueuedEventAndAnEmptyQueueLeavesTheRecord)
{
    ScriptObject* self = NewEvent(0);
    // Key 7 is a mark: it must survive the pop from the empty queue, which returns 0 and writes
    // nothing.
    GuiEventSetKeyCode(self, 7);
    EXPECT_EQ(GuiEventQueuedCount(), 0);
    EXPECT_EQ(GuiEventPopQueued(self), 0);
    EXPECT_EQ(GuiEventGetKeyCode(self), 7);

    // The queued event belongs to display 1 while the script's event was made for display 0, so
    // the last check shows that popping replaces the display along with the type and key.
    InputEvent queued(1);
    queued.type = kGuiKeyDown;
    queued.keyCode = 42;
    GetInputEventQueue()->Push(queued);
    EXPECT_EQ(GuiEventQueuedCount(), 1);
    EXPECT_EQ(GuiEventPopQueued(self), 1);
    EXPECT_EQ(GuiEventGetRawType(self), kGuiKeyDown);
    EXPECT_EQ(GuiEventGetKeyCode(self), 42);
    EXPECT_EQ(GuiEventGetDisplay(self), 1);
}

TEST_F(GuiBindingsTest, ACurrentScriptEventSeesEveryDispatchUntilItIsDestroyed)
{
    ScriptObject* self = NewEvent(2);
    // The call takes the native record, not the wrapper, and picks the state by the record's
    // display, here 2. From then on that state writes into memory owned by the script's event.
    GuiEventSetAsCurrent(&Event(self));
    GuiState& state = *GetGuiState(2);
    EXPECT_EQ(state.event, &Event(self));

    InputEvent dispatched(2);
    dispatched.type = kGuiMouseDown;
    dispatched.mouseX = 12.5f;
    // BeginEvent stores the dispatched event through state.event, so the wrapper sees the new type
    // and mouse position with no further call.
    state.BeginEvent(dispatched);
    EXPECT_EQ(GuiEventGetRawType(self), kGuiMouseDown);
    GuiPoint position;
    GuiEventGetMousePosition(self, &position);
    EXPECT_EQ(position.x, 12.5f);

    // Destroying the record gives the state a record of its own for its
    // display, so the next dispatch writes into live memory.
    GuiEventDestroy(self);
    EXPECT_EQ(state.event, &state.ownEvent);
    EXPECT_TRUE(state.ownsEvent);
    // The fallback record must carry display 2, not a default, or later dispatches would be
    // credited to the wrong display.
    EXPECT_EQ(state.ownEvent.displayIndex, 2);
    state.BeginEvent(dispatched);
    EXPECT_EQ(state.ownEvent.type, kGuiMouseDown);
}

TEST_F(GuiBindingsTest, DisplayStateAndOffsetsIndicesOutsideTheirTablesRaiseAndChangeNothing)
{
    ScriptObject* event = NewEvent(0);
    // Storing a display number is not checked; the range check comes when the number is used to
    // find a state. So 8 and -1 are accepted here and raise in the calls below.
    GuiEventSetDisplay(event, 8);
    EXPECT_EQ(RaisedClass([&] { NATIVE(GuiEventSetAsCurrent)(&Event(event)); }), kArgumentException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(GuiEventGetType)(event); }), kArgumentException);
    GuiEventSetDisplay(event, -1);
    EXPECT_EQ(RaisedClass([&] { NATIVE(GuiEventGetTypeForControl)(event, 1); }), kArgumentException);
    // Each state still points at its own record, so no refused call made the script's event
    // current anywhere.
    for (int32_t d = 0; d < kGuiDisplayCount; ++d)
        EXPECT_EQ(GetGuiState(d)->event, &GetGuiState(d)->ownEvent);

    ScriptObject* style = NewStyle();
    const ControlStyle before = Style(style);
    StyleState given;
    given.background = 99;
    EdgeOffsets offsets{1, 2, 3, 4};
    // Both addresses start null, so a refused call that still wrote its output would be caught by
    // the checks after the loops.
    StyleState* stateAddress = nullptr;
    EdgeOffsets* offsetsAddress = nullptr;
    // States are numbered 0 to 7 and offsets 0 to 3, so each loop tries the values just outside
    // both ends.
    for (int32_t bad : {-1, 8})
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(GuiStyleSetState)(style, bad, &given); }), kArgumentException) << bad;
        EXPECT_EQ(RaisedClass([&] { NATIVE(GuiStyleGetStateAddress)(style, bad, &stateAddress); }),
                  kArgumentException);
    }
    for (int32_t bad : {-1, 4})
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(GuiStyleSetOffsets)(style, bad, &offsets); }), kArgumentException) << bad;
        EXPECT_EQ(RaisedClass([&] { NATIVE(GuiStyleGetOffsetsAddress)(style, bad, &offsetsAddress); }),
                  kArgumentException);
    }
    EXPECT_EQ(std::memcmp(&Style(style).states, &before.states, sizeof before.states), 0);
    EXPECT_EQ(stateAddress, nullptr);
    EXPECT_EQ(offsetsAddress, nullptr);

    // Valid indices reach the style's own records in their order.
    GuiStyleSetState(style, 7, &given);
    EXPECT_EQ(Style(style).states[kStyleOnFocused].background, 99);
    GuiStyleGetStateAddress(style, 2, &stateAddress);
    EXPECT_EQ(stateAddress, &Style(style).states[kStyleActive]);
    // Index 3 is the overflow record, and its bottom is the fourth member, which is why 4 is
    // expected from {1, 2, 3, 4}.
    GuiStyleSetOffsets(style, 3, &offsets);
    EXPECT_EQ(Style(style).overflow.bottom, 4);
    GuiStyleGetOffsetsAddress(style, 0, &offsetsAddress);
    // The address points into the style itself, so it is valid only as long as the style's record
    // lives.
    EXPECT_EQ(offsetsAddress, &Style(style).border);
}

TEST_F(GuiBindingsTest, AStyleStartsWithItsDefaultsCopiesMemberwiseAndANullFontStoresZero)
{
    ScriptObject* style = NewStyle();
    EXPECT_EQ(GuiStyleGetRichText(style), 1);
    EXPECT_EQ(GuiStyleGetStretchWidth(style), 1);
    EXPECT_EQ(GuiStyleGetStretchHeight(style), 0);
    EXPECT_EQ(Style(style).states[kStyleHover].textColour[3], kGuiUnit);

    GuiStyleSetName(style, Text("box"));
    // Word wrap is kept as a truth value: the 5 stored here reads back as 1 from the copy.
    GuiStyleSetWordWrap(style, 5);
    GuiStyleSetFixedWidth(style, 40.0f);
    const GuiPoint offset{3.0f, -2.0f};
    GuiStyleSetContentOffset(style, &offset);
    // A non-zero font is planted first, so the 0 expected below must come from passing null.
    Style(style).font = 1234;
    GuiStyleSetFont(style, nullptr);
    EXPECT_EQ(Style(style).font, 0);
    EXPECT_EQ(GuiStyleGetFont(style), nullptr);

    ScriptObject* copy = NewScriptObject(styleClass);
    GuiStyleCopy(copy, style);
    // The copy call attaches a new record to the unbound wrapper, so from here teardown has to
    // destroy it too.
    styles.push_back(copy);
    EXPECT_EQ(TextOf(GuiStyleGetName(copy)), "box");
    EXPECT_EQ(GuiStyleGetWordWrap(copy), 1);
    EXPECT_EQ(GuiStyleGetFixedWidth(copy), 40.0f);
    GuiPoint read;
    GuiStyleGetContentOffset(copy, &read);
    EXPECT_EQ(read.y, -2.0f);
}

TEST_F(GuiBindingsTest, SharedIdsRiseOverDisplaysAndTooltipsFollowTheMouseFirst)
{
    // The counter may already have moved, so the checks are relative to this first id. Display 5
    // must get first + 1 and the original display first + 2, which shows one counter shared by
    // both.
    const int32_t first = GuiNextSharedId();
    // A fatal check, because the pop below is only balanced when this push succeeded.
    ASSERT_TRUE(PushGuiDisplay(5));
    EXPECT_EQ(GuiNextSharedId(), first + 1);
    PopGuiDisplay();
    EXPECT_EQ(GuiNextSharedId(), first + 2);

    EXPECT_EQ(GuiGetTooltip(), nullptr);
    GuiState& state = *CurrentGuiState();
    const char16_t keyboard[] = u"keys";
    // The length is passed explicitly as 4 and leaves out the terminating zero.
    state.SetKeyboardTooltip(GuiTextView{keyboard, 4});
    EXPECT_EQ(TextOf(GuiGetTooltip()), "keys") << "no mouse tooltip";
    EXPECT_EQ(GuiGetMouseTooltip(), nullptr);
    // The empty mouse tooltip still hides the keyboard one: "keys" remains set, yet the combined
    // getter returns null.
    state.SetMouseTooltip(GuiTextView{});
    EXPECT_EQ(GuiGetTooltip(), nullptr) << "a set but empty mouse tooltip reads as null";
    GuiSetTooltips(Text("both"));
    EXPECT_EQ(TextOf(GuiGetMouseTooltip()), "both");
    // The keyboard tooltip is read from the state because GuiGetTooltip prefers the mouse tooltip
    // and would hide a missing one.
    ASSERT_NE(state.keyboardTooltip, nullptr);
    EXPECT_EQ(std::u16string(state.keyboardTooltip->chars.data(), state.keyboardTooltip->chars.size()), u"both")
        << "the keyboard tooltip was set too";
}

TEST_F(GuiBindingsTest, KeyboardCaptureAndBuiltinSkinsReachTheirOwners)
{
    GuiSetKeyboardCapture(1);
    EXPECT_TRUE(input->GetKeyboardCapture());
    // The flag is set through the binding and read natively, then cleared natively and read
    // through the binding, so both directions reach the same owner.
    input->SetKeyboardCapture(false);
    EXPECT_EQ(GuiGetKeyboardCapture(), 0);
    for (int32_t index : {-1, 1, 2, 3})
        EXPECT_EQ(GuiGetBuiltinSkin(index), nullptr) << index;
}

TEST_F(GuiBindingsTest, TheIntervalRateIsTheConstantOverTheDesktopsBlinkInterval)
{
    // The query lambda below captures nothing, so its answers have to come from static variables
    // that each case sets before the call.
    static uint32_t s_Answer = 0;
    static bool s_Has = false;
    SetDisplayCaretBlinkQuery(nullptr);
    EXPECT_FLOAT_EQ(GuiGetSystemIntervalRate(), float(kGuiIntervalRateConstant / kDefaultCaretBlinkTime))
        << "no display: the default interval";
    // The comma expression first stores the interval and then returns s_Has, so a failing query
    // still writes a value that must be ignored.
    SetDisplayCaretBlinkQuery([](uint32_t& ms) { return ms = s_Answer, s_Has; });
    // An interval of 400 gives 2.5, so the constant comes to 1000. The value for a caret that does
    // not blink is divided like any other, giving a tiny rate. Zero gives 0 instead of a division
    // by zero, and a failed query uses the default interval even though 400 was written.
    const struct
    {
        bool has;
        uint32_t interval;
        float rate;
    } cases[] = {{true, 400, 2.5f},
                 {true, kCaretDoesNotBlink, float(kGuiIntervalRateConstant / 4294967295.0)},
                 {true, 0, 0.0f},
                 {false, 400, float(kGuiIntervalRateConstant / kDefaultCaretBlinkTime)}};
    for (const auto& c : cases)
    {
        s_Has = c.has;
        s_Answer = c.interval;
        EXPECT_FLOAT_EQ(GuiGetSystemIntervalRate(), c.rate) << c.interval;
    }
    // The query outlives the test, so it is cleared to keep the static answers out of later ones.
    SetDisplayCaretBlinkQuery(nullptr);
}

TEST_F(GuiBindingsTest, TheDrawingRecordsKeepTheScriptStructsLayout)
{
    // A pointer-sized style field first; every later field follows it.
    constexpr size_t p = sizeof(void*);
    // With 8-byte pointers rect is at 8, hover at 24 and keyboard at 36. A field added or
    // reordered on one side only would make the script's struct be read at the wrong offsets.
    EXPECT_EQ(offsetof(DrawStyleArgs, rect), p);
    EXPECT_EQ(offsetof(DrawStyleArgs, hover), p + 16);
    EXPECT_EQ(offsetof(DrawStyleArgs, keyboard), p + 28);
    EXPECT_EQ(offsetof(DrawStyleWithTextStateArgs, firstIndex), p + 16);
    // The two colours take 16 bytes each: with 8-byte pointers they start at 32 and 48, and hover
    // follows at 64.
    EXPECT_EQ(offsetof(DrawStyleWithTextStateArgs, cursorColour), p + 24);
    EXPECT_EQ(offsetof(DrawStyleWithTextStateArgs, selectionColour), p + 40);
    EXPECT_EQ(offsetof(DrawStyleWithTextStateArgs, hover), p + 56);
    EXPECT_EQ(offsetof(DrawStyleWithTextStateArgs, underline), p + 72);
}

TEST_F(GuiBindingsTest, InstallingFillsTheSixTablesInOrder)
{
    InstallGuiScriptBindings();
    const char* firstNames[] = {"GannetCore.GuiEvent::", "GannetCore.GuiNative::", "GannetCore.GuiNative::",
                                "GannetCore.GuiClip::",  "GannetCore.GuiStyle::",  "GannetCore.GuiStyleState::"};
    for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
    {
        const GuiBindingTable& table = GetGuiBindingTable(i);
        // This has to be fatal, since the prefix comparison below would read through a null name.
        ASSERT_NE(table.names[0], nullptr) << i;
        EXPECT_EQ(std::strncmp(table.names[0], firstNames[i], std::strlen(firstNames[i])), 0) << table.names[0];
        // A null name ends a table, and the function at the same index belongs to the name, so
        // each named entry must have one.
        for (int j = 0; table.names[j] != nullptr; ++j)
            EXPECT_NE(table.functions[j], nullptr) << table.names[j];
    }
    // Passing null empties the tables again, so table 0 then begins with its end marker.
    SetGuiBindingTables(nullptr);
    EXPECT_EQ(GetGuiBindingTable(0).names[0], nullptr);
}

} // namespace
