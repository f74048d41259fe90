#pragma once

#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"

#include <cstdint>

// The deferred-call group run by the housekeeping.
constexpr uint32_t kSceneSwitchDeferredMask = 16;

struct MessageDescriptor;
// Sent to every active entity after a replacing load, with the scene's build index.
extern MessageDescriptor kSceneLoadedMessage;
void SendSceneLoadedMessage(int32_t buildIndex);

// What the scene loader asks of the shell: the housekeeping below, the
// scene-loaded message, the discard of pending input and the
// unreferenced-object sweep with its mark operation.
void InstallSceneLoadServices();

// The fixed clean-up and re-apply sequence run on the main thread each time a
// loaded scene has been integrated, the first scene too.
void RunSceneSwitchHousekeeping();
