#pragma once

#include "gfx/camera/CameraCommandLists.h"
#include "types/SceneObject.h"

#include <cstdint>

// Camera and light events hand their attached command lists to these: the
// lists are prepared for the frame, then replayed. Nothing happens while no
// list is attached.
void PrepareEventCommandLists(CommandListArray* lists, int32_t event, InstanceId owner);
void ExecuteEventCommandLists(CommandListArray* lists, int32_t event, InstanceId owner);
