#pragma once

#include "bindings/ScriptBindingSupport.h"

struct OSVersionSources;

// Read-only facts about the machine and the graphics device, and the life of
// script data objects (managed objects of data-script classes that live
// without an entity). Only the two format-support queries raise.
extern const ScriptBindingTable kSystemInfoBindings;
void RegisterSystemInfoBindings();
// The small family beside it: whether an object is stored with the project
// (the flag that decides what the data objects' finaliser leaves alive).
extern const ScriptBindingTable kObjectFlagBindings;
void RegisterObjectFlagBindings();

// The device type while none was stored reads as this.
constexpr int32_t kUnsetDeviceType = -1;
constexpr int32_t kDefaultDeviceType = 2;

// Where the operating-system text asks for the version (null: the running
// system). Each call asks again, so that tests see their own sources.
void SetSystemInfoVersionSources(const OSVersionSources* sources);
void SetSystemInfoDeviceType(int32_t type);

int32_t SystemInfoGetProcessorCount();
int32_t SystemInfoGetSystemMemorySize();
ScriptObject* SystemInfoGetOperatingSystem();
ScriptObject* SystemInfoGetProcessorType();
ScriptObject* SystemInfoGetDeviceModel();
ScriptObject* SystemInfoGetDeviceName();
ScriptObject* SystemInfoGetDeviceUniqueIdentifier();
int32_t SystemInfoGetDeviceType();
uint8_t SystemInfoGetSupportsAudio();
uint8_t SystemInfoGetFixedAnswer();
ScriptObject* SystemInfoGetGraphicsDeviceName();
ScriptObject* SystemInfoGetGraphicsDeviceVendor();
ScriptObject* SystemInfoGetGraphicsDeviceVersion();
int32_t SystemInfoGetGraphicsDeviceVendorId();
int32_t SystemInfoGetGraphicsDeviceId();
int32_t SystemInfoGetGraphicsShaderLevel();
int32_t SystemInfoGetMaxTextureSize();
int32_t SystemInfoGetMaxRenderBufferSize();
int32_t SystemInfoGetGraphicsDeviceValue();
uint8_t SystemInfoGetGraphicsMultiThreaded();
uint8_t SystemInfoGetSupports3DTextures();
uint8_t SystemInfoGetSupports2DArrayTextures();
uint8_t SystemInfoGetSupportsCubemapArrayTextures();
uint8_t SystemInfoGetSupportsComputeShaders();
uint8_t SystemInfoGetSupportsInstancing();
uint8_t SystemInfoGetSupportsIndirectDraws();
uint8_t SystemInfoGetSupportsMultisampledTextures();
uint8_t SystemInfoGetSupports32BitIndices();
uint8_t SystemInfoGetSupportsNonPowerOfTwoTextures();
uint8_t SystemInfoGetSupportsRandomWrite();
int32_t SystemInfoGetSupportedRenderTargetCount();
int32_t SystemInfoGetMaxCubemapSize();
int32_t SystemInfoGetNonPowerOfTwoSupport();
// Shadows: the feature settings' shadow switch and a device that can draw them;
// raw depth sampling besides needs the device to sample depth natively.
uint8_t SystemInfoGetSupportsShadows();
uint8_t SystemInfoGetSupportsRawShadowDepthSampling();
uint8_t SystemInfoGetSupportsMotionVectors();
uint8_t SystemInfoSupportsRenderTextureFormat(int32_t format);
uint8_t SystemInfoSupportsTextureFormat(int32_t format);

ScriptObject* DataObjectCreateInstanceFromType(ScriptObject* type);
ScriptObject* DataObjectCreateInstanceFromName(ScriptObject* className);
void DataObjectCreateFromScript(ScriptObject* instance);
// The managed finaliser's call, on the runtime's finaliser thread: the holder
// is let go of later, on the main thread (an object the engine keeps only
// loses its managed side; any other is destroyed, with an error when an
// entity still owns it). Null does nothing.
void DataObjectFinalize(void* holder);
// The receiver's persistent flag; the null-reference exception without one.
uint8_t ObjectIsPersistent(ScriptObject* self);
