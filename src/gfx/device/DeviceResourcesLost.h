#pragma once

#include "core/containers/CallbackList.h"

// Invoked (no arguments) before a back end lets go of its device-dependent
// resources, when the device is lost or reset: holders of per-frame device
// data drop it here.
CallbackList& GetDeviceResourcesLostCallbacks();
