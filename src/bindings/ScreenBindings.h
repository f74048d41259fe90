#pragma once

#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The screen (size, full screen), the active scene's baked lighting settings,
// the calling thread's graphics device (targets, clears and switches) and
// immediate-mode drawing with its matrices and matrix stacks.
extern const ScriptBindingTable kScreenBindings;
extern const ScriptBindingTable kImmediateDrawingBindings;
void RegisterScreenBindings();
void RegisterImmediateDrawingBindings();

// The matrix stacks each hold this many matrices, so one fewer saves can be
// outstanding.
constexpr int32_t kMatrixStackDepth = 16;
// The device level setting is kept within these.
constexpr int32_t kDeviceLevelMinimum = -1;
constexpr int32_t kDeviceLevelMaximum = 10;
constexpr int32_t kScreenBindingsConstant = 1023;
// Clear flags of the current target.
constexpr uint32_t kClearColorFlag = 1;
constexpr uint32_t kClearDepthStencilFlags = 6;

// ---- screen ----
void ScreenSetResolution(int32_t width, int32_t height, uint8_t fullScreen, int32_t refreshRate);
int32_t ScreenGetWidth();
int32_t ScreenGetHeight();
uint8_t ScreenGetFullScreen();
void ScreenSetFullScreen(uint8_t fullScreen);
int32_t ScreenSetIntegerOption(int32_t value);

// ---- baked lighting settings ----
int32_t LightmapSettingsGetMode();
void LightmapSettingsSetMode(int32_t mode);
ScriptObject* LightmapSettingsGetLightProbes();
void LightmapSettingsReset();

// ---- device ----
void DeviceResetRenderTarget();
// One colour buffer and a depth buffer, or a render texture's own buffers (the
// back buffer for null), bound at a mip level, cube face and depth slice.
void DeviceSetRenderTargetBuffers(const RenderBuffer* color, const RenderBuffer* depth, int32_t mipLevel,
                                  int32_t cubeFace, int32_t depthSlice);
void DeviceSetRenderTargetTexture(ScriptObject* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice);
// The bound render texture's id (0 for the back buffer) and the device's
// current colour or depth surface.
void DeviceGetActiveColorBuffer(RenderBuffer* out);
void DeviceGetActiveDepthBuffer(RenderBuffer* out);
uint8_t DeviceGetInvertCulling();
void DeviceSetInvertCulling(uint8_t value);
// A compute buffer (or none) as a draw's random-write target: the index lies
// within 0 and the capabilities' count. The form that keeps the counter only
// when asked requires the buffer.
void DeviceSetRandomWriteTarget(int32_t index, ScriptObject* buffer);
void DeviceSetRandomWriteBuffer(int32_t index, ScriptObject* buffer, uint8_t preserveCounter);
void DeviceClear(uint8_t clearDepth, uint8_t clearColor, const Color* color, float depth);
void* DeviceGetNativeTextureHandle(int32_t textureId, void** out);
void DeviceFlush();
uint8_t DeviceGetStateFlag();
uint8_t DeviceIsInsideFrame();
uint8_t DeviceGetLinearWrite();
void DeviceSetLinearWrite(uint8_t value);
uint8_t DeviceGetFlag();
void DeviceSetFlag(uint8_t value);
void DeviceSetLevel(int32_t value);
void DeviceInvalidateState();
int32_t DeviceGetShaderLevel();
int32_t DeviceGetConstant();
// The two free words of the device's current frame statistics, kept as set;
// 0 and nothing stored without a device.
int32_t DeviceGetFrameStatsWordA();
void DeviceSetFrameStatsWordA(int32_t value);
int32_t DeviceGetFrameStatsWordB();
void DeviceSetFrameStatsWordB(int32_t value);

// ---- immediate drawing and matrices ----
void ImmediateBeginPrimitive(int32_t kind);
void ImmediateEndPrimitive();
void ImmediateVertex3(float x, float y, float z);
void ImmediateVertexVector(const Vector3* v);
void ImmediateColorValue(const Color* color);
void ImmediateTexCoord2(float u, float v);
void ImmediateTexCoord3(float u, float v, float w);
void ImmediateTexCoordVector(const Vector3* v);
void ImmediateMultiTexCoord2(int32_t unit, float u, float v);
void ImmediateMultiTexCoord3(int32_t unit, float u, float v, float w);
void ImmediateMultiTexCoordVector(int32_t unit, const Vector3* v);
void ImmediateLoadOrtho();
void ImmediateLoadPixelMatrix();
void ImmediateLoadPixelMatrixRect(float left, float right, float bottom, float top);
void ImmediateViewport(const Rect* rect);
void ImmediateLoadIdentity();
void ImmediateGetWorldMatrix(Matrix4x4* out);
void ImmediateSetWorldMatrix(const Matrix4x4* matrix);
void ImmediateLoadProjection(const Matrix4x4* matrix);
void ImmediateSetView(const Matrix4x4* matrix);
void ImmediatePushMatrix();
void ImmediatePopMatrix();
void ImmediateDeviceProjection(const Matrix4x4* projection, uint8_t renderIntoTexture, Matrix4x4* out);
// The number of outstanding saves (tests).
int32_t GetImmediateMatrixStackDepth();
