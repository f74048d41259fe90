/*
 * Covers the life of the GUI module, from the registration of its callbacks through creation and
 * use to destruction. Creating it fills frame hooks, a prompt query, the manager, one state per
 * display and the developer console, and destroying it has to empty them all again, which a count
 * of live blocks confirms. In between, the tests go through the module's interface and through the
 * installed hooks, the way the rest of the program reaches it. Queued input events and log
 * callbacks are fed in by hand, and script answers come from replaced function pointers.
 */
#include "ui/imgui/ImmediateGuiModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "object/ComponentUpdateList.h"
#include "object/ObjectTestSupport.h"
#include "core/containers/EventCallbackLists.h"
#include "registration/RegisterAllTypes.h"
#include "ui/imgui/AuthorizationPrompt.h"
#include "ui/imgui/DeveloperConsole.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiState.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Compares addresses. The cast is needed because the list stores its entries under one general
// function type, whatever signature they were added with.
bool ListHas(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function))
            return true;
    return false;
}

class ImmediateGuiModuleTest : public ObjectSystemTest
{
protected:
    // Runs after tests that never created the module or have already destroyed it, so destroying
    // has to accept that nothing is there. It comes before the base class takes the object system
    // down.
    void TearDown() override
    {
        DestroyImmediateGuiModule();
        ResetGuiScriptCalls();
        ObjectSystemTest::TearDown();
    }
};

TEST_F(ImmediateGuiModuleTest, TheClassTableHandsTheInitialiserInAndItAddsTheThreeCallbacks)
{
    RegisterAllTypes();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(ListHas(callbacks->registerBindings, &RegisterImmediateGuiBindings));
    EXPECT_TRUE(ListHas(callbacks->createInterfaces, &CreateImmediateGuiModule));
    EXPECT_TRUE(ListHas(callbacks->destroyInterfaces, &DestroyImmediateGuiModule));
}

TEST_F(ImmediateGuiModuleTest, CreateInstallsTheHooksAndStatesAndDestroyGivesEverythingBack)
{
    // The starting count may be anything; the checks below use the difference from it.
    const int32_t blocksBefore = GetImmediateGuiLiveBlocks();
    CreateImmediateGuiModule();
    ImmediateGuiModuleInterface* module = GetImmediateGuiModule();
    ASSERT_NE(module, nullptr);
    // The interface block has to be aligned to 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(module) % 16, 0u);
    CreateImmediateGuiModule();
    EXPECT_EQ(GetImmediateGuiModule(), module) << "a second create keeps the first";
    EXPECT_EQ(GetFrameHook(kImmediateGuiInputHookSlot), &ProcessQueuedInputEventsHook);
    EXPECT_EQ(GetFrameHookTable().subHooks.guiRepaint, &RepaintGuiDisplay);
    EXPECT_EQ(GetGuiPromptQuery(), &GetAuthorizationPromptBehaviour);
    ASSERT_NE(GetGuiManager(), nullptr);
    for (int32_t d = 0; d < kGuiDisplayCount; ++d)
        ASSERT_NE(GetGuiState(d), nullptr) << d;
    // The last of the eight displays; the control state is one shared record, not a copy for each
    // display.
    EXPECT_EQ(GetGuiState(7)->shared, GetSharedControlState());
    // The interface, eight states, the shared record and the developer console.
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), blocksBefore + 11);

    // Focus data kept between events goes with the manager.
    GuiState& s = *GetGuiState(2);
    // Gives a display's state and the manager's saved focus something to hold, so that the final
    // block count also shows that destroying releases data gathered during use.
    s.SetNextControlName("n");
    GetGuiManager()->EditSavedFocus(3).namedControls = NewGuiObject<NamedControlMap>();
    DestroyImmediateGuiModule();
    EXPECT_EQ(GetImmediateGuiModule(), nullptr);
    EXPECT_EQ(GetGuiManager(), nullptr);
    EXPECT_EQ(GetGuiState(0), nullptr);
    EXPECT_EQ(GetFrameHook(kImmediateGuiInputHookSlot), nullptr);
    EXPECT_EQ(GetFrameHookTable().subHooks.guiRepaint, nullptr);
    EXPECT_EQ(GetGuiPromptQuery(), nullptr);
    // Back to the starting count, so nothing counted since the create was left behind.
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), blocksBefore);
}

// The tests pass addresses of plain ints as behaviours, so the stored pointer serves as an
// identity and must not be followed.
UpdateListNode* NodeWith(UpdateListNode& node, void* behaviour)
{
    node.component = static_cast<Component*>(behaviour);
    return &node;
}

TEST_F(ImmediateGuiModuleTest, TheInterfaceRegistersBehavioursOnceAndAnswersTheDisplayMask)
{
    CreateImmediateGuiModule();
    ImmediateGuiModuleInterface* module = GetImmediateGuiModule();
    int a = 0;
    int b = 0;
    UpdateListNode first;
    UpdateListNode second;
    module->AddScript(*NodeWith(first, &a), 1);
    module->AddScript(*NodeWith(second, &b), 1);
    // Registering the same node again moves it behind the second one instead of linking it twice.
    module->AddScript(first, 1);
    ListNode& list = GetGuiManager()->GetBehaviourList();
    ASSERT_EQ(list.next, &second);
    ASSERT_EQ(list.next->next, &first) << "registered twice: one entry, at the end";
    // The list is a ring: the last node leads back to the head, which proves there is no third
    // entry.
    EXPECT_EQ(list.next->next->next, &list);

    // Static because the replaced query captures nothing and can still read these two; the loop
    // below sets them for each case.
    static int32_t s_Answer = 0;
    static bool s_Available = true;
    GetGuiScriptCalls().queryDisplayMask = [](ScriptClass*, int32_t& mask) {
        mask = s_Answer;
        return s_Available;
    };
    // Never followed here, as the replaced query ignores its class argument; it just has to be
    // non-null.
    ScriptClass* klass = reinterpret_cast<ScriptClass*>(&a);
    const struct
    {
        ScriptClass* klass;
        bool available;
        int32_t answer;
        // A mask of 6 comes back as it is. With no class, an answer of -1 or a query that reports
        // failure, the result falls back to 1.
        int32_t expected;
    } cases[] = {{klass, true, 6, 6}, {nullptr, true, 6, 1}, {klass, true, -1, 1}, {klass, false, 6, 1}};
    for (const auto& c : cases)
    {
        s_Available = c.available;
        s_Answer = c.answer;
        EXPECT_EQ(module->RegisterScriptClass(c.klass), c.expected) << c.answer << " " << c.available;
    }
    EXPECT_EQ(module->GetGuiScriptClass(), nullptr) << "no script runtime";
    EXPECT_FALSE(module->IsDeveloperConsoleVisible());
    module->SetDeveloperConsoleVisible(true);
    EXPECT_TRUE(module->IsDeveloperConsoleVisible());
    ASSERT_NE(GetDeveloperConsole(), nullptr);
    // The call's return value is the console's address as an integer.
    EXPECT_EQ(module->ClearDeveloperConsole(), reinterpret_cast<uintptr_t>(GetDeveloperConsole()));
    // The nodes are local variables, so they have to leave the manager's list before this function
    // returns; the module is destroyed only later, in TearDown.
    first.Unlink();
    second.Unlink();
}

TEST_F(ImmediateGuiModuleTest, SlotFortySevenDispatchesTheQueueWithTheModuleInPlace)
{
    CreateImmediateGuiModule();
    CreateInputEventQueue();
    InputEvent key(0);
    key.type = kGuiKeyDown;
    GetInputEventQueue()->Push(key);
    GetFrameHook(kImmediateGuiInputHookSlot)();
    // The hook stores the event for display 0 as well as dispatching it, and the repaint further
    // down works from that stored event.
    EXPECT_EQ(GetGuiManager()->GetStoredEvent(0).type, kGuiKeyDown);
    EXPECT_EQ(GetInputEventQueue()->Count(), 1u) << "nothing used it";
    // The render path's pointer repaints the display from that event, the
    // keyboard capture cleared first (controls set it again while they hold keys).
    RegisterAllTypes();
    // The id tables have to be built before FindTypeById can look up the input manager's class.
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    auto* input = static_cast<InputManager*>(
        CreateObjectOfType(FindTypeById(kInputManagerClassId), 0, MemoryCategory::Default, 0));
    input->Reset();
    SetManager(kInputManagerSlot, input);
    // Set beforehand so that the check after the repaint can see it being cleared.
    input->SetKeyboardCapture(true);
    GetFrameHookTable().subHooks.guiRepaint(0);
    EXPECT_FALSE(input->GetKeyboardCapture());
    // The repaint entered display 0 and left it again, so the stack of displays is balanced.
    EXPECT_EQ(GuiDisplayStackDepth(), 0);
    // The slot is emptied before the object goes, so the manager table never points to a destroyed
    // input manager.
    SetManager(kInputManagerSlot, nullptr);
    DestroySceneObject(input);
    DestroyInputEventQueue();
}

} // namespace

namespace
{

// Calls the log callbacks directly, so a test chooses the type and the thread flag without really
// logging or starting a thread.
void LogEvent(const char* message, int logType, bool mainThread)
{
    GetEventCallbackLists().lists[46].InvokeLogEvent(message, "", logType, mainThread);
}

TEST_F(ImmediateGuiModuleTest, TheDeveloperConsoleKeepsTheNewestMainThreadErrorLinesUntilCleared)
{
    CreateImmediateGuiModule();
    DeveloperConsole* console = GetDeveloperConsole();
    ASSERT_NE(console, nullptr);
    // Types 0, 1 and 4 are kept and 2 and 3 are dropped. The last case has a kept type but comes
    // from another thread, so it is dropped too.
    const struct
    {
        const char* message;
        int logType;
        bool mainThread;
        bool kept;
    } cases[] = {{"error", 0, true, true},   {"assert", 1, true, true},   {"warning", 2, true, false},
                 {"log", 3, true, false},    {"exception", 4, true, true}, {"worker error", 0, false, false}};
    for (const auto& c : cases)
        LogEvent(c.message, c.logType, c.mainThread);
    ASSERT_EQ(console->GetLineCount(), 3u);
    EXPECT_EQ(console->GetLine(0), "error");
    EXPECT_EQ(console->GetLine(1), "assert");
    EXPECT_EQ(console->GetLine(2), "exception");

    // Numbers 0 to limit + 1 follow the three lines already there. Those three and the lines "0"
    // and "1" are pushed out, which leaves "2" as the oldest and limit + 1 as the newest.
    for (uint32_t i = 0; i < kDeveloperConsoleLineLimit + 2; ++i)
        LogEvent(std::to_string(i).c_str(), 0, true);
    ASSERT_EQ(console->GetLineCount(), kDeveloperConsoleLineLimit);
    EXPECT_EQ(console->GetLine(0), "2") << "the oldest lines make room";
    EXPECT_EQ(console->GetLine(kDeveloperConsoleLineLimit - 1), std::to_string(kDeveloperConsoleLineLimit + 1));

    console->SetVisible(true);
    console->Clear();
    EXPECT_EQ(console->GetLineCount(), 0u);
    EXPECT_TRUE(console->IsVisible()) << "clearing keeps it shown";
    DestroyImmediateGuiModule();
    EXPECT_EQ(GetDeveloperConsole(), nullptr);
    // Nothing is checked afterwards; the call has to return without reaching the console that was
    // just destroyed.
    LogEvent("after", 0, true);
}

} // namespace
