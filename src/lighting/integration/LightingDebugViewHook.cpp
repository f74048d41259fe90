/*
 * Keeps a single file-wide callback and runs it on request; with a null hook the run does nothing.
 */
#include "lighting/integration/LightingDebugView.h"

namespace
{
LightingDebugViewUpdateHook g_LightingDebugViewUpdate = nullptr;
} // namespace

void SetLightingDebugViewUpdateHook(LightingDebugViewUpdateHook hook)
{
    g_LightingDebugViewUpdate = hook;
}

void RunLightingDebugViewUpdate()
{
    if (g_LightingDebugViewUpdate)
        g_LightingDebugViewUpdate();
}
