#pragma once

#include "platform/trust/TrustVerification.h"

#include <cstdint>

// The fixed texts of the built-in head-mounted devices: library and entry-point
// names, accepted publishers, node and controller names.

// The closed runtime's engine-integration library, found in the plug-in folders.
constexpr const char* kClosedRuntimeLibraryName = "gannet_closed_runtime";

constexpr int32_t kClosedRuntimeEntryCount = 59;
constexpr int32_t kClosedRuntimeRequiredEntryCount = 58;

// By entry index; indices 0 to 57 are required, 58 is optional.
constexpr const char* kClosedRuntimeEntryNames[kClosedRuntimeEntryCount] = {
    "ClosedRuntime_IsPresent",          "ClosedRuntime_IsInitialized",      "ClosedRuntime_Initialize",
    "ClosedRuntime_Shutdown",           "ClosedRuntime_Entry04",            "ClosedRuntime_Entry05",
    "ClosedRuntime_GetNativePointer",   "ClosedRuntime_GetAdapter",         "ClosedRuntime_GetAudioOutputId",
    "ClosedRuntime_GetAudioInputId",    "ClosedRuntime_RenderStart",        "ClosedRuntime_RenderStop",
    "ClosedRuntime_EyeTextureCreated",  "ClosedRuntime_EyeTextureReleased", "ClosedRuntime_GetEyeRenderSize",
    "ClosedRuntime_GetEyeTextureCount", "ClosedRuntime_Entry16",            "ClosedRuntime_SetTextureOrientation",
    "ClosedRuntime_Entry18",            "ClosedRuntime_Entry19",            "ClosedRuntime_Entry20",
    "ClosedRuntime_SetEyeTextureScale", "ClosedRuntime_Entry22",            "ClosedRuntime_SetViewportScale",
    "ClosedRuntime_GetHiddenAreaMesh",  "ClosedRuntime_Entry25",            "ClosedRuntime_Entry26",
    "ClosedRuntime_GetEyeViewport",     "ClosedRuntime_FrameEvent",         "ClosedRuntime_RenderEvent8",
    "ClosedRuntime_RenderEvent1",       "ClosedRuntime_RenderEvent2",       "ClosedRuntime_Entry32",
    "ClosedRuntime_Entry33",            "ClosedRuntime_Entry34",            "ClosedRuntime_Entry35",
    "ClosedRuntime_Entry36",            "ClosedRuntime_Entry37",            "ClosedRuntime_Entry38",
    "ClosedRuntime_Entry39",            "ClosedRuntime_Entry40",            "ClosedRuntime_Recenter",
    "ClosedRuntime_GetStatus",          "ClosedRuntime_IsNodeTracked",      "ClosedRuntime_IsNodeValid",
    "ClosedRuntime_GetNodePose",        "ClosedRuntime_Entry46",            "ClosedRuntime_Entry47",
    "ClosedRuntime_GetEyeFieldOfView",  "ClosedRuntime_GetModelName",       "ClosedRuntime_Entry50",
    "ClosedRuntime_Entry51",            "ClosedRuntime_GetPauseState",      "ClosedRuntime_IsQuitRequested",
    "ClosedRuntime_Entry54",            "ClosedRuntime_IsRestartRequested", "ClosedRuntime_GetControllerState",
    "ClosedRuntime_Entry57",            "ClosedRuntime_SetLayer",
};

// The publishers whose signature the closed runtime's library must carry:
// (issuer, subject) of the leaf, the issuing authority and the root.
constexpr TrustPublisher kClosedRuntimePublishers[] = {
    {{u"Headset Maker Code Signing CA", u"Headset Maker Root CA", u"Headset Maker Root CA"},
     {u"Headset Maker", u"Headset Maker Code Signing CA", u"Headset Maker Root CA"}},
};

// The closed runtime's controller records.
constexpr const char* kClosedRuntimeRemoteName = "Closed Runtime Remote";
constexpr const char* kClosedRuntimeLeftTouchName = "Closed Runtime Touch - Left";
constexpr const char* kClosedRuntimeRightTouchName = "Closed Runtime Touch - Right";
constexpr const char* kClosedRuntimeTrackedObjectName = "TrackedObject";

// The OpenVR client library, found in the plug-in folders, and its entry
// points in the order they are resolved: initialize, shut down, headset
// present, get interface, and the error's symbol and description.
constexpr const char* kOpenVrLibraryName = "openvr_api";
constexpr int32_t kOpenVrEntryCount = 6;
constexpr const char* kOpenVrEntryNames[kOpenVrEntryCount] = {
    "VR_InitInternal",         "VR_ShutdownInternal",       "VR_IsHmdPresent",
    "VR_GetGenericInterface",  "VR_GetVRInitErrorAsSymbol", "VR_GetVRInitErrorAsEnglishDescription",
};
constexpr const char* kOpenVrSystemVersion = "IVRSystem_Gannet_1";
constexpr const char* kOpenVrChaperoneVersion = "IVRChaperone_Gannet_1";
constexpr const char* kOpenVrCompositorVersion = "IVRCompositor_Gannet_1";
// The OpenVR headset's controller records.
constexpr const char* kOpenVrLeftControllerName = "OpenVR Controller - Left";
constexpr const char* kOpenVrRightControllerName = "OpenVR Controller - Right";

// The splash scene the headset shows while the first scene loads.
constexpr const char* kVrSplashCameraName = "VR Splash Camera";
constexpr const char* kVrSplashQuadEntityName = "VR Splash";
constexpr const char* kVrSplashQuadName = "VR Splash Quad";
// The built-in unlit shader the splash quad is drawn with, found by name.
constexpr const char* kVrSplashShaderName = "Gannet/Unlit Texture";
// Its name among the built-in resources, taken when the project has none.
constexpr const char* kVrSplashBuiltinShaderResource = "Unlit-Texture.shader";
constexpr const char* kVrSplashMainTexture = "_MainTex";
