#include "app/FrameHooks.h"
#include "app/PluginInterfaceRegistry.h"
#include "shell/CoreLoopHooks.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"

#include "core/memory/Allocation.h"
#include "core/threads/EventQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

constexpr PluginInterfaceId kEventQueueId{0xF5AE374D, 0x9959C347, 0x8EF49E7F, 0x9BADE6FC};

TEST(PluginInterfaceRegistry, KeepsTheFirstRegistrationAndTellsIdsApartByEveryWord)
{
    PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry();
    int first = 0, second = 0, third = 0;
    const PluginInterfaceId id{0x10, 0x20, 0x30, 0x40};
    registry->RegisterInterface(id, &first);
    registry->RegisterInterface(id, &second);
    EXPECT_EQ(registry->GetInterface(id), &first);
    // Differing only in w2, then only in w3.
    registry->RegisterInterface(PluginInterfaceId{0x10, 0x20, 0x31, 0x40}, &second);
    registry->RegisterInterface(PluginInterfaceId{0x10, 0x20, 0x30, 0x41}, &third);
    EXPECT_EQ(registry->GetInterface(PluginInterfaceId{0x10, 0x20, 0x31, 0x40}), &second);
    EXPECT_EQ(registry->GetInterface(PluginInterfaceId{0x10, 0x20, 0x30, 0x41}), &third);
    EXPECT_EQ(registry->GetInterface(PluginInterfaceId{1, 2, 3, 4}), nullptr);

    DestroyPluginInterfaceRegistry();
    EXPECT_EQ(GetPluginInterfaceRegistry()->GetInterface(id), nullptr) << "a new registry starts empty";
    DestroyPluginInterfaceRegistry();
}

TEST(PluginInterfaceRegistry, PublishesTheEventQueueSlotWhetherOrNotTheQueueExists)
{
    void* slot = GetPluginInterfaceRegistry()->GetInterface(kEventQueueId);
    ASSERT_EQ(slot, GetEventQueueSlot());
    EventQueue** queueSlot = static_cast<EventQueue**>(slot);
    EXPECT_EQ(*queueSlot, nullptr);
    EventQueue* queue = EnsureEventQueue();
    EXPECT_EQ(*queueSlot, queue);
    DestroyEventQueue();
    EXPECT_EQ(*queueSlot, nullptr);
    DestroyPluginInterfaceRegistry();
}

int g_Delivered = 0;

struct CountingListener : EventListener
{
    void Handle(EventTypeId, const void*) override { ++g_Delivered; }
    void GetEventType(EventTypeId& type) const override { type = EventTypeId{1, 1, 1, 1}; }
};

TEST(FrameHooks, SlotThirtyDispatchesTheEventQueue)
{
    InstallCoreLoopHooks();
    ASSERT_NE(GetFrameHook(30), nullptr);
    const FrameHook memoryFrameEnd = GetFrameHook(96);
    SetFrameHook(96, nullptr);
    RunFrameHooks(); // without a queue the hook does nothing
    CountingListener listener;
    EventQueue* queue = EnsureEventQueue();
    queue->AddListener(&listener);
    g_Delivered = 0;
    queue->Post(EventTypeId{1, 1, 1, 1}, nullptr, 0);
    EXPECT_EQ(g_Delivered, 0);
    RunFrameHooks();
    EXPECT_EQ(g_Delivered, 1);
    DestroyEventQueue();
    SetFrameHook(96, memoryFrameEnd);
}

TEST(CoreServices, ShutdownDestroysTheEventQueueAndTheRegistry)
{
    if (kAllocationBypassesManager)
        GTEST_SKIP() << "this build sends allocations to the C run time";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartCoreServices();
            EventQueue** slot =
                static_cast<EventQueue**>(GetPluginInterfaceRegistry()->GetInterface(kEventQueueId));
            bool ok = slot && EnsureEventQueue() && *slot == GetEventQueue();
            ShutdownCoreServices();
            ok = ok && !GetEventQueue() && *slot == nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
