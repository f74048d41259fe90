#pragma once

#include "math/Color.h"
#include "bindings/ScriptBindingSupport.h"

// The capture texture as scripts reach it: made by its script constructor
// with a device name, a requested size and frame rate; its device name,
// requested settings, the two capture queries, pixel reads into colour and
// colour32 arrays, and the list of capture devices. The family is handed to
// the audio module, which registers it with the other audio families.
extern const ScriptBindingTable kCaptureTextureBindings;

// The struct class of a device entry in the engine assembly.
inline constexpr const char* kCaptureDeviceClassName = "CaptureDevice";
inline constexpr const char* kCaptureDeviceNameField = "m_Name";
inline constexpr const char* kCaptureDeviceFlagsField = "m_Flags";
constexpr int kCapturePixelsLengthLine = 1;

void CaptureTextureCreate(ScriptObject* self, ScriptObject* deviceName, int32_t width, int32_t height,
                          float frameRate);
ScriptObject* CaptureTextureGetDeviceName(ScriptObject* self);
void CaptureTextureSetDeviceName(ScriptObject* self, ScriptObject* name);
void CaptureTextureSetRequestedFrameRate(ScriptObject* self, float rate);
int32_t CaptureTextureGetRequestedHeight(ScriptObject* self);
uint8_t CaptureTextureIsPlaying(ScriptObject* self);
uint8_t CaptureTextureHasFrame(ScriptObject* self);
void CaptureTextureGetPixel(ScriptObject* self, int32_t x, int32_t y, Color* out);
ScriptObject* CaptureTextureGetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t blockWidth,
                                      int32_t blockHeight);
ScriptObject* CaptureTextureGetPixels32(ScriptObject* self, ScriptObject* colors);
ScriptObject* CaptureTextureGetDevices();
