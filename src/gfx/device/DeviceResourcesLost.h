#pragma once

#include "core/containers/CallbackList.h"

// Invoked (no arguments) before a back end lets go of its device-dependent
// resources, when the device is lost or reset: holders of per-frame device
// data drop it here.
CallbackList& GetDeviceResourcesLostCallbacks();

// The graphics layer's two further lists beside the device globals, invoked
// without arguments: after the device's textures had to be made again (the
// font code rebuilds its glyph textures from the first), and when text meshes
// made against the old textures are stale (the text cache clears from the
// second). Neither the null nor the OpenGL device loses its textures, so
// neither raises them yet.
struct GraphicsLayerCallbackLists
{
    CallbackList texturesRecreated;
    CallbackList textMeshesStale;
};
GraphicsLayerCallbackLists& GetGraphicsLayerCallbackLists();
