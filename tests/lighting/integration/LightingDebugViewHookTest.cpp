/*
 * Checks that LightingManager::UpdateForCamera calls the installed debug view hook once per camera
 * update and skips it while the hook is null.
 */
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDebugView.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <gtest/gtest.h>

namespace
{
int g_DebugViewHookRuns = 0;

void CountDebugViewHookRun()
{
    ++g_DebugViewHookRuns;
}
} // namespace

TEST(LightingDebugViewHookTest, TheCameraUpdateRunsTheInstalledViewUpdateOnly)
{
    StartLightingIntegration();
    {
        LightingManager manager;
        g_DebugViewHookRuns = 0;
        SetLightingDebugViewUpdateHook(nullptr);
        manager.UpdateForCamera(nullptr);
        SetLightingDebugViewUpdateHook(&CountDebugViewHookRun);
        manager.UpdateForCamera(nullptr);
        manager.UpdateForCamera(nullptr);
        // The hook is set through a free function rather than on the manager, so it is cleared
        // here to keep it out of later tests.
        SetLightingDebugViewUpdateHook(nullptr);
        EXPECT_EQ(g_DebugViewHookRuns, 2);
    }
    StopLightingIntegration();
}
