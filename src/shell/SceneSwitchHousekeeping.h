#pragma once

#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"

#include <cstdint>

// The deferred-call group run by the housekeeping.
constexpr uint32_t kSceneSwitchDeferredMask = 16;

// The fixed clean-up and re-apply sequence run on the main thread each time a
// loaded scene has been integrated, the first scene too.
void RunSceneSwitchHousekeeping();
