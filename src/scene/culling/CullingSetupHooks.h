#pragma once

#include <cstdint>

// What the portals and the scenes' render data ask of the renderer registry,
// which sits above them: it fills these when it is created. Empty hooks do
// nothing (no registry, no culling set-up to tell).
struct CullingSetupHooks
{
    // Drops the registry's culling set-up and marks it for rebuilding.
    void (*resetCullingSetup)() = nullptr;
    // Forwards one portal's open state to the culling context.
    void (*setPortalOpen)(int32_t portalIndex, bool open) = nullptr;
};

CullingSetupHooks& GetCullingSetupHooks();
void ResetCullingSetupThroughHook();
void SetPortalOpenThroughHook(int32_t portalIndex, bool open);
