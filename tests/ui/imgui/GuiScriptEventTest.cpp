// A script's event record lent to a display's state is dropped by the script
// runtime's finalizer on its own thread while the GUI keeps writing events
// into it: the record stays valid until the GUI's next event, which gives the
// state its own record back and frees the dropped one.

#include "ui/imgui/GuiState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

TEST(GuiScriptEventTest, ARecordDroppedOnAnotherThreadIsHandedBackAtTheNextEvent)
{
    CreateGuiStates();
    GuiState& state = *GetGuiState(2);
    const int32_t before = GetImmediateGuiLiveBlocks();
    InputEvent* lent = NewScriptGuiEvent(2);
    ASSERT_NE(lent, nullptr);
    state.SetEvent(lent);

    InputEvent key(2);
    key.type = kGuiKeyDown;
    std::atomic<bool> dropped{false};
    std::thread finalizer(
        [&]
        {
            DeleteScriptGuiEvent(lent);
            dropped.store(true);
        });
    // The dispatch goes on meanwhile: every write lands in a live record.
    for (int32_t i = 0; i < 2000 || !dropped.load(); ++i)
    {
        state.event->keyCode = uint16_t(i);
        state.event->mouseX = float(i);
        if (i % 100 == 0)
            std::this_thread::yield();
    }
    finalizer.join();
    EXPECT_EQ(state.event, lent) << "the dropped record is not handed back on the finalizer's thread";

    key.keyCode = 'q';
    state.BeginEvent(key);
    EXPECT_TRUE(state.ownsEvent);
    EXPECT_EQ(state.event, &state.ownEvent);
    EXPECT_EQ(state.event->keyCode, 'q');
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), before) << "the dropped record is freed";

    // A record dropped on the states' own thread goes at once; one dropped
    // elsewhere after the states are gone is freed there.
    InputEvent* own = NewScriptGuiEvent(2);
    state.SetEvent(own);
    DeleteScriptGuiEvent(own);
    EXPECT_TRUE(state.ownsEvent);
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), before);
    InputEvent* late = NewScriptGuiEvent(1);
    DestroyGuiStates();
    const int32_t afterStates = GetImmediateGuiLiveBlocks();
    std::thread([late] { DeleteScriptGuiEvent(late); }).join();
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), afterStates - 1);
}

TEST(GuiScriptEventTest, RecordsStillQueuedWhenTheStatesGoAreFreedWithThem)
{
    DestroyGuiStates();
    const int32_t start = GetImmediateGuiLiveBlocks();
    CreateGuiStates();
    const int32_t before = GetImmediateGuiLiveBlocks();
    InputEvent* lent = NewScriptGuiEvent(0);
    GetGuiState(0)->SetEvent(lent);
    std::thread([lent] { DeleteScriptGuiEvent(lent); }).join();
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), before + 1);
    DestroyGuiStates();
    EXPECT_EQ(GetImmediateGuiLiveBlocks(), start);
}

} // namespace
