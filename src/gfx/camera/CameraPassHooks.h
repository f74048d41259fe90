#pragma once

#include <cstdint>

class Camera;
struct CameraRenderScope;

// Render flags the frame passes hand to a camera's rendering.
constexpr int32_t kCameraPassRenderFlags = 4;

// The steps of the camera passes that belong to code built on the camera
// component, and the queries of the shell above it. Each is optional: an empty
// step is skipped, an empty query answers as its comment says.
struct CameraPassHooks
{
    // The camera's cull with its defaults (scope, flags 0).
    void (*cull)(Camera& camera, CameraRenderScope& scope, int32_t flags) = nullptr;
    // The camera's rendering with its defaults, into the global render state.
    void (*render)(Camera& camera, CameraRenderScope& scope, int32_t flags) = nullptr;
    // Both eyes handed to the VR module.
    void (*renderStereo)(Camera& camera, int32_t flags) = nullptr;
    // Empty: the camera does not render stereo.
    bool (*rendersStereo)(const Camera& camera) = nullptr;
    // The hidden environment items' per-frame refresh, after the render-texture cameras.
    void (*updateHiddenObjects)() = nullptr;
    // Empty: only display 0 is active.
    bool (*isDisplayActive)(int32_t display) = nullptr;
};

CameraPassHooks& GetCameraPassHooks();
