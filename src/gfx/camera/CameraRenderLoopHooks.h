#pragma once

#include <cstdint>

class Camera;
struct CameraRenderContext;

// Fills the render loop's camera, shadow-light and shadow-map hook tables with
// the camera component's own code; called once at start-up by the camera's
// class init. Uninstall empties the entries it filled.
void InstallCameraRenderLoopHooks();
void UninstallCameraRenderLoopHooks();

// Points a render context at the camera's image-effect chain.
void BindCameraRenderContext(Camera& camera, CameraRenderContext& context);

