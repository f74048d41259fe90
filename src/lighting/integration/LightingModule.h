#pragma once

#include "lighting/integration/HeapLightingAllocator.h"

#include <cstdint>

// The precomputed-lighting module, started once from the module
// registration: installs the runtime's allocator, creates the one lighting
// manager, publishes it as the lighting module, registers its own shutdown on
// event list 15 and runs the manager from frame hook 75.
void CreateLightingModule();
// Clears the lighting module first, then destroys the manager, then removes
// the runtime's allocator.
void DestroyLightingModule();
void LightingFrameHook();

constexpr int kLightingFrameHook = 75;
constexpr int kLightingShutdownEventList = 15;

// Lets a test give (or refuse) the manager's block; such blocks stay the test's.
void SetLightingManagerBlockSourceForTesting(LightingIntegrationBlockSource source);
