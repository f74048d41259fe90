/*
 * Checks that registered modules are told on the first InitOnce call only: a free function on the
 * list counts its calls in a file global and keeps the pointer it was handed for comparison.
 */
#include "app/ModuleCallbacks.h"

#include <gtest/gtest.h>

namespace
{

int g_Calls = 0;
ModuleCallbacks* g_Seen = nullptr;

void OnRegistered(ModuleCallbacks* callbacks)
{
    ++g_Calls;
    g_Seen = callbacks;
}

TEST(ModuleCallbacksTest, InitOnceTellsTheModulesOnceAndThenAnswersZero)
{
    ModuleCallbacks callbacks;
    callbacks.modulesRegistered.Register(&OnRegistered, nullptr);
    EXPECT_EQ(callbacks.InitOnce(), 0);
    EXPECT_TRUE(callbacks.done);
    EXPECT_EQ(g_Calls, 1);
    EXPECT_EQ(g_Seen, &callbacks);
    EXPECT_EQ(callbacks.InitOnce(), 0);
    EXPECT_EQ(g_Calls, 1);
    // Lists nobody filled are invoked without effect.
    callbacks.createInterfaces.Invoke();
    callbacks.destroyInterfaces.Invoke();
}

} // namespace
