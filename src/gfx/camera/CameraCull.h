#pragma once

#include "core/containers/String.h"
#include "gfx/camera/culling/CullingParameters.h"

#include <cstdint>

class Camera;
class Shader;

// Bits of a cull request's flags.
// Cull even when the camera is disabled or its entity inactive.
constexpr uint32_t kCullEvenWhenDisabled = 0x1;
// Use the scene's precomputed visibility (the occlusion query).
constexpr uint32_t kCullUseOcclusion = 0x2;
// Build the light culling data and cull the lights.
constexpr uint32_t kCullBuildLightData = 0x4;
// One cull for both eyes of a stereo camera.
constexpr uint32_t kCullBothEyes = 0x8;

// What a caller asks a camera's cull for (built on the caller's stack).
struct CullRequest
{
    Camera* camera = nullptr;
    // Replaces the materials' shaders for this cull; null: the camera's own.
    Shader* replacementShader = nullptr;
    int32_t replacementTag = -1;
    uint32_t flags = 0;
    // Called by every culling job with its list of visible entries and the
    // user word; it may shorten the list. Null: nothing more is culled.
    CustomCullCallback customCull = nullptr;
    void* customCullData = nullptr;
};

// Source line of the error of a cull that starts inside a cull of the same camera.
constexpr int kCameraReentrantCullLine = 3140;

// The tag id of a replacement tag; -1 for an empty tag.
int32_t GetShaderTagId(const String& tag);

// The steps of a cull that belong to the script layer; empty: nothing runs.
class TransientRenderableList;
struct CameraCullHooks
{
    // The scripts' pre-cull entry with the camera's script object (the script
    // bindings fill it).
    void (*preCullScript)(Camera& camera) = nullptr;
    // The camera's own transient renderables (the terrain patches among them),
    // culled as the fourth renderer list; the transient renderables fill it,
    // null when the camera has none.
    TransientRenderableList* (*cameraTransientList)(const void* camera) = nullptr;
    // Destroys them once the camera has drawn them (with its other transient renderers).
    void (*clearCameraTransients)(const void* camera) = nullptr;
    // Destroys them and the camera's list when the camera goes.
    void (*removeCameraTransients)(const void* camera) = nullptr;
};
CameraCullHooks& GetCameraCullHooks();
// The message the camera's entity gets before its cull.
struct MessageDescriptor;
extern MessageDescriptor kCameraPreCullMessage;

// The cull hook of the camera passes: CullWithDefaults.
void InstallCameraCullPassHook();
