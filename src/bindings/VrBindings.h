#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

// The VR module to scripts: static functions over the loaded device. Each one
// answers a neutral value (false, 0, an empty string, the origin, identity)
// while no device is loaded and never raises; setters are then ignored, except
// the load request, which the module keeps for its next frame step.
extern const ScriptBindingTable kVrScriptBindings;
// Hands the table to the VR module, whose bindings registrar walks it.
void InstallVrScriptBindings();
// The loaded device's own facts (present, refresh rate, model, timing value,
// native pointer): the VR device module's table, walked by its registrar.
extern const ScriptBindingTable kVrDeviceScriptBindings;
void InstallVrDeviceScriptBindings();

uint8_t VrGetEnabled();
void VrSetEnabled(uint8_t enabled);
uint8_t VrIsDeviceActive();
uint8_t VrGetShowDeviceView();
void VrSetShowDeviceView(uint8_t show);
float VrGetRenderScale();
void VrSetRenderScale(float scale);
int32_t VrGetEyeTextureWidth();
int32_t VrGetEyeTextureHeight();
float VrGetRenderViewportScale();
void VrSetRenderViewportScale(float scale);
uint8_t VrIsDevicePresent();
float VrGetRefreshRate();
void VrGetNativePointer(void** out);
float VrGetTimingValue();
void VrRecenter();
ScriptObject* VrGetLoadedDeviceName();
ScriptObject* VrGetDeviceModel();
void VrGetNodeLocalPosition(int32_t nodeType, Vector3* out);
void VrGetNodeLocalRotation(int32_t nodeType, Quaternion* out);
ScriptObject* VrGetSupportedDevices();
void VrLoadDeviceByName(ScriptObject* names);
