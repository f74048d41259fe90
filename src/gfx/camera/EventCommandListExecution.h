#pragma once

#include "gfx/camera/CameraCommandLists.h"
#include "object/types/SceneObject.h"

#include <cstdint>

struct DrawNodeQueue;
struct LightSettings;
struct ShaderGlobalState;

// The steps of replaying the lists attached to one event of a camera or a
// light, each for every list of the event in attachment order.
void PrepareEventCommandLists(CommandListArray* holder, int32_t event, ShaderGlobalState& state,
                              DrawNodeQueue& queue);
void ExecuteEventCommandLists(CommandListArray* holder, int32_t event, ShaderGlobalState& state,
                              DrawNodeQueue& queue);
void ApplyEventCommandListGlobals(CommandListArray* holder, int32_t event, ShaderGlobalState& state);
// Gives back what the event's lists took for their replay.
void ReleaseEventCommandListResources(CommandListArray* holder, int32_t event);

// For passes that have no draw-node queue of their own (the sky, the clears):
// the lists of the event are prepared into a queue that lives for the call and
// replayed at once. Prepare does nothing; Execute does both steps.
void PrepareEventCommandLists(CommandListArray* holder, int32_t event, InstanceId owner);
void ExecuteEventCommandLists(CommandListArray* holder, int32_t event, InstanceId owner);

// The same steps for the lists attached to one of a light's events
// (AttachLightCommandList), in attachment order.
void PrepareLightEventCommandLists(const LightSettings& light, int32_t event, ShaderGlobalState& state,
                                   DrawNodeQueue& queue);
void ExecuteLightEventCommandLists(const LightSettings& light, int32_t event, ShaderGlobalState& state,
                                   DrawNodeQueue& queue);
void ApplyLightEventCommandListGlobals(const LightSettings& light, int32_t event, ShaderGlobalState& state);
// Prepares and replays the event's lists at once into a queue of the call's own.
void ExecuteLightEventCommandLists(const LightSettings& light, int32_t event);
