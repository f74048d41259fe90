#pragma once

#include <cstdint>

class CameraView;
class Material;
class RenderTexture;

// Camera events around the resolve of the deferred lighting buffer.
constexpr int32_t kCameraEventBeforeLightingResolve = 8;
constexpr int32_t kCameraEventAfterLightingResolve = 9;

// Camera operations that the render loop's full-screen passes call. The camera
// component sits above the render loop and fills them at start-up; a hook left
// empty is a step skipped (the blit falls back to a full-screen rectangle).
struct CameraViewHooks
{
    // Draws pass 0 of the material over the whole target (the screen blit).
    void (*blitMaterial)(CameraView& camera, Material& material, RenderTexture* target) = nullptr;
    // The scene render options' fog: true with its density when fog is on.
    // Empty: no fog (the flare pass then attenuates nothing).
    bool (*getSceneFog)(float& density) = nullptr;
};

CameraViewHooks& GetCameraViewHooks();
