#pragma once

#include "gfx/camera/renderloop/DepthTextureNames.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <array>
#include <cstdint>

class ApplicationSettings;
class Camera;
class GraphicsDevice;
class PreparedRenderData;
struct CameraRenderScope;
struct ShaderGlobalState;
struct BuiltinShaderValues;
struct KeywordSet;

// Render flags handed down a camera's render steps.
constexpr uint32_t kRenderEvenWhenDisabled = 1u << 0;
constexpr uint32_t kRenderStereoSinglePass = 1u << 1;
constexpr uint32_t kRenderSetupTargets = 1u << 2;
constexpr uint32_t kRenderPrepareEffectTargets = 1u << 3;
constexpr uint32_t kRenderSkipSnapshot = 1u << 4;
constexpr uint32_t kRenderAlternateTarget = 1u << 5;
constexpr uint32_t kRenderNoNotifications = 1u << 6;
constexpr uint32_t kRenderNoTargetCopy = 1u << 7;
constexpr uint32_t kRenderStereoMode2 = 1u << 8;

// Bits of the frame render state's first keyword word.
constexpr uint32_t kKeywordSoftDepth = 0x100000u;
constexpr uint32_t kKeywordHighDynamicRange = 0x200000u;

// Program event lists and camera events of a camera's render.
constexpr int32_t kCameraAboutToRenderList = 33;
constexpr int32_t kCameraRenderedOnRequestList = 34;
constexpr int32_t kCameraEventBeforeDepth = 0;
constexpr int32_t kCameraEventAfterDepth = 1;
constexpr int32_t kCameraEventBeforeDepthNormals = 2;
constexpr int32_t kCameraEventAfterDepthNormals = 3;
constexpr int32_t kCameraEventAfterEverything = 20;

// The pool descriptions of the two depth textures: width, height, depth bits,
// format, read-write mode, usage, flags, anti-aliasing.
constexpr int32_t kDepthTextureDescription[8] = {-1, -1, 2, 1, 0, 1, 0, 1};
constexpr int32_t kDepthNormalsTextureDescription[8] = {-1, -1, 2, 0, 0, 1, 0, 1};
// The depth-and-normals description for these settings (null: the defaults):
// one depth bit when they ask for shallow depth buffers.
std::array<int32_t, 8> DepthNormalsTextureDescription(const ApplicationSettings* settings);
// The two global properties each depth texture is published under.
inline constexpr const char* kLastDepthTextureGlobal = "_LastCameraDepthTexture";
inline constexpr const char* kDepthNormalsTextureGlobal = "_CameraDepthNormalsTexture";
inline constexpr const char* kLastDepthNormalsTextureGlobal = "_LastCameraDepthNormalsTexture";
// The global matrix property of the camera view with y flipped.
inline constexpr const char* kCameraViewFlippedGlobal = "_WorldToCameraFlipped";

// The built-in vectors the camera constants write.
constexpr int32_t kCameraPositionVector = 0;
constexpr int32_t kProjectionParamsVector = 1;
constexpr int32_t kScreenParamsVector = 2;
constexpr int32_t kDepthParamsVector = 3;
constexpr int32_t kOrthoParamsVector = 4;
constexpr int32_t kInverseProjectionMatrix = 9;
// Stereo matrix kinds of the camera view, camera-to-world and inverse projection.
constexpr int32_t kStereoCameraView = 4;
constexpr int32_t kStereoCameraToWorld = 5;
constexpr int32_t kStereoInverseProjection = 17;
constexpr int32_t kBothEyes = 2;

// Log lines of camera rendering.
constexpr int kCameraReentrantRenderLine = 3150;
constexpr int kCameraInvalidatedByNotificationLine = 3151;

// The device state a script-requested render puts back afterwards.
struct DeviceStateSnapshot
{
    RectInt viewport{};
    RectInt scissor{};
    uint8_t scissorEnabled = 0;
    uint8_t deviceFlag = 0;
    InstanceId renderTexture = 0;
    InstanceId camera = 0;
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 projection;
    TexturePropertySlot depthTextures[2]{};
    uint8_t hasDepthTexture[2] = {0, 0};

    static void Init(DeviceStateSnapshot& snapshot);
    static void Capture(DeviceStateSnapshot& snapshot, ShaderGlobalState& state);
    static void Restore(const DeviceStateSnapshot& snapshot, ShaderGlobalState& state);
};

// What camera rendering asks of code above it or not built yet. An empty entry
// is a step skipped; a query answers as its comment says.
struct CameraRenderHooks
{
    // The scripts' pre-render and post-render entries (the script bindings fill them).
    void (*preRenderScript)(Camera& camera) = nullptr;
    void (*postRenderScript)(Camera& camera) = nullptr;
    // The application's two optional global render hooks.
    void (*globalRenderHooks[2])() = {nullptr, nullptr};
    // The global sprite overlay (the glows), and the entity's overlay-layer pass
    // (its flare viewer's flares), with a view matrix.
    void (*spriteOverlay)(Camera& camera, CameraRenderScope& scope, ShaderGlobalState& state,
                          const Matrix4x4& view) = nullptr;
    void (*overlayLayer)(Camera& camera, const Matrix4x4& view) = nullptr;
    // The entity's screen overlay (its screen-element layer) over the viewport
    // with the culling mask.
    void (*screenOverlay)(Camera& camera, const Rect& viewport, uint32_t cullingMask) = nullptr;
    // Stands in for the impostor renderers' camera vectors; empty: the impostors' own.
    float (*setImpostorCameraVectors)(KeywordSet& keywords, BuiltinShaderValues& values, bool facing,
                                      const Matrix4x4& worldToView, const Vector3& position) = nullptr;
    // The device's end-of-pass call and the shaders' housekeeping step.
    void (*endPass)(GraphicsDevice& device) = nullptr;
    void (*shaderHousekeeping)() = nullptr;
};
CameraRenderHooks& GetCameraRenderHooks();

// Finite depth-buffer parameters for near n and far f (also for n = 0).
Vector4 ComputeDepthBufferParameters(float n, float f, bool reversed);

// The messages the camera's entity gets before and after its render.
struct MessageDescriptor;
extern MessageDescriptor kCameraPreRenderMessage;
extern MessageDescriptor kCameraPostRenderMessage;

// Points the camera passes' render step at Camera::Render.
void InstallCameraRenderPassHook();
// Fills the overlay steps with the glow, flare and screen-element passes, and
// the end of each pass with the device's finish call and the draining of the
// shader queues.
void InstallCameraOverlayHooks();
