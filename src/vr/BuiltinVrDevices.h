#pragma once

// The names of the devices the player brings itself.
constexpr const char* kClosedRuntimeVrDeviceName = "ClosedRuntime";
constexpr const char* kStereoDisplayVrDeviceName = "StereoDisplay";
constexpr const char* kSplitScreenVrDeviceName = "SplitScreen";
constexpr const char* kOpenVrDeviceName = "OpenVR";

// Registers, through the VR plug-in interface, the closed-runtime device, the
// stereo display device, the split-screen device, the OpenVR device and the
// none device, in this order (each only when the feature settings list it).
void RegisterBuiltinVrDevices();
