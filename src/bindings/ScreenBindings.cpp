#include "bindings/ScreenBindings.h"

#include "app/SharedOperations.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixSaveStack.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "object/ManagerTable.h"
#include "bindings/MaterialBindings.h"

#include <algorithm>

namespace
{

constexpr Matrix4x4 kIdentityMatrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
static_assert(kMatrixStackDepth == kMatrixSaveStackEntries,
              "scripts save on the device's matrix save stacks");

// The calling thread's device is read inline: scripts call the vertex
// bindings once per vertex.
GraphicsDevice* Device()
{
    GraphicsDevice* device = GetGraphicsDevice();
    return device ? device : GetGraphicsDeviceOrMain();
}

// The primitive codes of the device for the kinds scripts name.
int32_t DevicePrimitiveOfKind(int32_t kind)
{
    switch (kind)
    {
    case 1:
        return kPrimitiveLines;
    case 4:
        return kPrimitiveTriangles;
    case 5:
        return 1;
    case 7:
        return kPrimitiveQuads;
    default:
        return -1;
    }
}

bool IsStereo(const GraphicsDevice& device)
{
    return device.IsStereoEnabled();
}

// The projection and an identity view, on both eyes as well for a stereo device.
void LoadProjectionWithIdentityView(GraphicsDevice& device, const Matrix4x4& projection)
{
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(kIdentityMatrix);
    if (!IsStereo(device))
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        device.SetStereoMatrix(eye, kStereoProjection, projection);
        // The view's companion (kind 4) goes with it; the eye's view-projection
        // follows from the two above.
        device.SetStereoMatrix(eye, kStereoView, kIdentityMatrix);
        device.SetStereoMatrix(eye, 4, kIdentityMatrix);
    }
}

Matrix4x4 PixelProjection(float left, float right, float bottom, float top)
{
    Matrix4x4 m;
    m.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
    return m;
}

} // namespace

// ---- screen -------------------------------------------------------------------------------------

void ScreenSetResolution(int32_t width, int32_t height, uint8_t fullScreen, int32_t refreshRate)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->RequestResolution(width, height, ScriptBoolArgument(fullScreen), refreshRate);
}
int32_t ScreenGetWidth()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetWidth() : 0;
}
int32_t ScreenGetHeight()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetHeight() : 0;
}
uint8_t ScreenGetFullScreen()
{
    DisplayManager* manager = GetDisplayManager();
    return ScriptBoolResult(manager && manager->IsFullScreen());
}
void ScreenSetFullScreen(uint8_t fullScreen)
{
    DisplayManager* manager = GetDisplayManager();
    if (!manager)
        return;
    // A request still pending is what the screen is about to be.
    const int32_t pending = manager->GetPendingFullScreen();
    const bool current = pending >= 0 ? pending != 0 : manager->IsFullScreen();
    const bool wanted = ScriptBoolArgument(fullScreen);
    if (wanted != current)
        manager->RequestFullScreen(wanted);
}
int32_t ScreenSetIntegerOption(int32_t value)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetIntegerOption(value);
    return value;
}

// ---- baked lighting settings --------------------------------------------------------------------

int32_t LightmapSettingsGetMode()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? settings->GetLightmapsMode() : 0;
}
void LightmapSettingsSetMode(int32_t mode)
{
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
        SetLightmapsModeFromScript(*settings, mode);
}
ScriptObject* LightmapSettingsGetLightProbes()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? ScriptObjectResultById(settings->GetLightProbeDataId()) : nullptr;
}
void LightmapSettingsReset()
{
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
    {
        settings->Reset();
        settings->WakeAfterLoad(0);
    }
}

// ---- device -------------------------------------------------------------------------------------

void DeviceResetRenderTarget()
{
    RenderTexture::BindAsTarget(nullptr, 0, 0, 0, 0);
}
void DeviceSetRenderTargetBuffers(const RenderBuffer* color, const RenderBuffer* depth, int32_t mipLevel,
                                  int32_t cubeFace, int32_t depthSlice)
{
    ValidateRenderTargetArguments(1, color, depth);
    SetScriptRenderTargets(1, color, *depth, mipLevel, cubeFace, depthSlice);
}
void DeviceSetRenderTargetTexture(ScriptObject* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice)
{
    RenderTexture::BindAsTarget(GetNativeArgument<RenderTexture>(texture), mipLevel, cubeFace, depthSlice, 0);
}
void DeviceGetActiveColorBuffer(RenderBuffer* out)
{
    RenderTexture* bound = GetBoundRenderTexture(0);
    RenderSurface* surface = nullptr;
    if (GraphicsDevice* device = Device())
        device->GetActiveColorSurface(surface, 0);
    *out = RenderBuffer{bound ? bound->GetInstanceId() : 0, surface};
}
void DeviceGetActiveDepthBuffer(RenderBuffer* out)
{
    RenderTexture* bound = GetBoundRenderTexture(0);
    RenderSurface* surface = nullptr;
    if (GraphicsDevice* device = Device())
        device->GetActiveDepthSurface(surface);
    *out = RenderBuffer{bound ? bound->GetInstanceId() : 0, surface};
}
uint8_t DeviceGetInvertCulling()
{
    GraphicsDevice* device = Device();
    return ScriptBoolResult(device && device->GetInvertCulling());
}
void DeviceSetInvertCulling(uint8_t value)
{
    if (GraphicsDevice* device = Device())
        device->SetInvertCulling(ScriptBoolArgument(value));
}

namespace
{

void CheckRandomWriteIndex(int32_t index)
{
    const int32_t count = GetGraphicsCaps().maxRandomWriteTargets;
    if (index < 0 || index >= count)
        RaiseOutOfRange("Random-write target index %d is outside 0 to %d (the device has %d).", index, count - 1,
                        count);
}

void BindRandomWriteBuffer(int32_t index, const ComputeBuffer* buffer)
{
    if (GraphicsDevice* device = Device())
        device->SetRandomWriteTarget(index, buffer ? buffer->GetHandle() : 0);
}

} // namespace

void DeviceSetRandomWriteTarget(int32_t index, ScriptObject* buffer)
{
    CheckRandomWriteIndex(index);
    BindRandomWriteBuffer(index, GetNativeArgument<ComputeBuffer>(buffer));
}
void DeviceSetRandomWriteBuffer(int32_t index, ScriptObject* buffer, uint8_t preserveCounter)
{
    CheckRandomWriteIndex(index);
    ComputeBuffer* native = GetNativeArgument<ComputeBuffer>(buffer);
    // Checked before the counter is touched: a raise leaves everything as it was.
    if (!native)
        RaiseScriptException("The random-write compute buffer is null or has been released.");
    if (!ScriptBoolArgument(preserveCounter))
        native->SetCounter(0);
    BindRandomWriteBuffer(index, native);
}
void DeviceClear(uint8_t clearDepth, uint8_t clearColor, const Color* color, float depth)
{
    const uint32_t flags = (ScriptBoolArgument(clearColor) ? kClearColorFlag : 0u) |
                           (ScriptBoolArgument(clearDepth) ? kClearDepthStencilFlags : 0u);
    const Color value = color ? *color : Color(0, 0, 0, 0);
    const float channels[4] = {value.r, value.g, value.b, value.a};
    ClearCurrentTarget(flags, channels, depth, 0, *GetShaderGlobalState());
}
void* DeviceGetNativeTextureHandle(int32_t textureId, void** out)
{
    GraphicsDevice* device = Device();
    void* handle = device ? device->GetNativeTexturePointer(textureId) : nullptr;
    if (out)
        *out = handle;
    return handle;
}
void DeviceFlush()
{
    if (GraphicsDevice* device = Device())
        device->FlushCommands();
}
uint8_t DeviceGetStateFlag()
{
    GraphicsDevice* device = Device();
    return ScriptBoolResult(device && device->GetStateFlag());
}
uint8_t DeviceIsInsideFrame()
{
    GraphicsDevice* device = Device();
    return ScriptBoolResult(device && device->IsInsideFrame());
}
uint8_t DeviceGetLinearWrite()
{
    GraphicsDevice* device = Device();
    return ScriptBoolResult(device && device->GetSRGBWrite());
}
void DeviceSetLinearWrite(uint8_t value)
{
    if (GraphicsDevice* device = Device())
        device->SetSRGBWrite(ScriptBoolArgument(value));
}
uint8_t DeviceGetFlag()
{
    GraphicsDevice* device = Device();
    return ScriptBoolResult(device && device->GetDeviceFlagD());
}
void DeviceSetFlag(uint8_t value)
{
    if (GraphicsDevice* device = Device())
        device->SetDeviceFlagD(ScriptBoolArgument(value));
}
void DeviceSetLevel(int32_t value)
{
    if (GraphicsDevice* device = Device())
        device->SetMaxBufferedFrames(std::clamp(value, kDeviceLevelMinimum, kDeviceLevelMaximum));
}
void DeviceInvalidateState()
{
    // Forgetting the cached state must not lose the matrices scripts set.
    ImmediatePushMatrix();
    if (GraphicsDevice* device = Device())
        device->ForgetCachedState();
    ImmediatePopMatrix();
}
int32_t DeviceGetShaderLevel()
{
    return GetGraphicsCaps().shaderLevel;
}
int32_t DeviceGetConstant()
{
    return kScreenBindingsConstant;
}

namespace
{

// The words live in the current frame statistics of the calling thread's device.
int32_t FrameStatsWord(int index)
{
    GraphicsDevice* device = Device();
    return device ? device->GetCurrentFrameStats().scriptWords[index] : 0;
}
void SetFrameStatsWord(int index, int32_t value)
{
    if (GraphicsDevice* device = Device())
        device->GetCurrentFrameStats().scriptWords[index] = value;
}

} // namespace

int32_t DeviceGetFrameStatsWordA()
{
    return FrameStatsWord(0);
}
void DeviceSetFrameStatsWordA(int32_t value)
{
    SetFrameStatsWord(0, value);
}
int32_t DeviceGetFrameStatsWordB()
{
    return FrameStatsWord(1);
}
void DeviceSetFrameStatsWordB(int32_t value)
{
    SetFrameStatsWord(1, value);
}

// ---- immediate drawing and matrices -------------------------------------------------------------

void ImmediateBeginPrimitive(int32_t kind)
{
    const int32_t primitive = DevicePrimitiveOfKind(kind);
    if (primitive < 0)
        RaiseEngineException(
            "Only lines (1), triangles (4), triangle strips (5) and quads (7) can be drawn; %d is "
            "none of them.",
            kind);
    // The channels of the pass scripts applied last; the device's defaults without one.
    const ImmediatePassSelection& pass = GetImmediatePassSelection();
    if (GraphicsDevice* device = Device())
        device->ImmediateBegin(primitive, pass.hasChannelMask ? &pass.channelMask : nullptr);
}
void ImmediateEndPrimitive()
{
    if (GraphicsDevice* device = Device())
        device->ImmediateEnd();
}
void ImmediateVertex3(float x, float y, float z)
{
    if (GraphicsDevice* device = Device())
        device->ImmediateVertex(x, y, z);
}
void ImmediateVertexVector(const Vector3* v)
{
    if (v)
        ImmediateVertex3(v->x, v->y, v->z);
}
void ImmediateColorValue(const Color* color)
{
    GraphicsDevice* device = Device();
    if (device && color)
        device->ImmediateColor(color->r, color->g, color->b, color->a);
}
void ImmediateTexCoord3(float u, float v, float w)
{
    if (GraphicsDevice* device = Device())
        device->ImmediateTexCoord(u, v, w);
}
void ImmediateTexCoord2(float u, float v)
{
    ImmediateTexCoord3(u, v, 0.0f);
}
void ImmediateTexCoordVector(const Vector3* v)
{
    if (v)
        ImmediateTexCoord3(v->x, v->y, v->z);
}
void ImmediateMultiTexCoord3(int32_t unit, float u, float v, float w)
{
    if (GraphicsDevice* device = Device())
        device->ImmediateMultiTexCoord(unit, u, v, w);
}
void ImmediateMultiTexCoord2(int32_t unit, float u, float v)
{
    ImmediateMultiTexCoord3(unit, u, v, 0.0f);
}
void ImmediateMultiTexCoordVector(int32_t unit, const Vector3* v)
{
    if (v)
        ImmediateMultiTexCoord3(unit, v->x, v->y, v->z);
}
void ImmediateLoadOrtho()
{
    if (GraphicsDevice* device = Device())
        LoadProjectionWithIdentityView(*device, PixelProjection(0.0f, 1.0f, 0.0f, 1.0f));
}
void ImmediateLoadPixelMatrix()
{
    GraphicsDevice* device = Device();
    const CameraView* camera = GetCameraManager().GetCurrentCamera();
    if (!device || !camera)
        return;
    const Rect rect = camera->GetPixelRect();
    LoadProjectionWithIdentityView(*device, PixelProjection(0.0f, rect.width, 0.0f, rect.height));
}
void ImmediateLoadPixelMatrixRect(float left, float right, float bottom, float top)
{
    if (GraphicsDevice* device = Device())
        LoadProjectionWithIdentityView(*device, PixelProjection(left, right, bottom, top));
}
void ImmediateViewport(const Rect* rect)
{
    GraphicsDevice* device = Device();
    if (!device || !rect)
        return;
    const RectInt pixels{int32_t(rect->x), int32_t(rect->y), int32_t(rect->width), int32_t(rect->height)};
    device->SetViewport(pixels);
}
void ImmediateLoadIdentity()
{
    GraphicsDevice* device = Device();
    if (!device)
        return;
    device->SetWorldMatrix(kIdentityMatrix);
    if (IsStereo(*device))
        for (int32_t eye = 0; eye < 2; ++eye)
            device->SetStereoMatrix(eye, kStereoView, kIdentityMatrix);
}
void ImmediateGetWorldMatrix(Matrix4x4* out)
{
    GraphicsDevice* device = Device();
    if (out)
        *out = device ? device->GetWorldMatrix() : kIdentityMatrix;
}
void ImmediateSetWorldMatrix(const Matrix4x4* matrix)
{
    GraphicsDevice* device = Device();
    if (device && matrix)
        device->SetWorldMatrix(*matrix);
}
void ImmediateLoadProjection(const Matrix4x4* matrix)
{
    GraphicsDevice* device = Device();
    if (device && matrix)
        device->SetProjectionMatrix(*matrix);
}
void ImmediateSetView(const Matrix4x4* matrix)
{
    GraphicsDevice* device = Device();
    if (device && matrix)
        device->SetViewMatrix(*matrix);
}
// The device's matrix save stacks hold the saves: a push past their depth and
// a pop with nothing saved are refused there with a logged error.
void ImmediatePushMatrix()
{
    if (GraphicsDevice* device = Device())
        SaveDeviceMatrices(*device);
}
void ImmediatePopMatrix()
{
    if (GraphicsDevice* device = Device())
        RestoreDeviceMatrices(*device);
}
void ImmediateDeviceProjection(const Matrix4x4* projection, uint8_t renderIntoTexture, Matrix4x4* out)
{
    if (!projection || !out)
        return;
    Matrix4x4 m = *projection;
    if (GraphicsDevice* device = Device())
        device->ConvertProjectionForDevice(m, GetGraphicsCaps().usesOpenGLConventions,
                                           ScriptBoolArgument(renderIntoTexture));
    *out = m;
}
int32_t GetImmediateMatrixStackDepth()
{
    return GetDeviceMatrixSaveStack(kSavedWorldMatrix).depth - 1;
}

namespace
{

#define SCREEN(X)                                                                                            \
    X("GannetCore.Screen::SetResolution", ScreenSetResolution)                                               \
    X("GannetCore.Screen::get_width", ScreenGetWidth)                                                        \
    X("GannetCore.Screen::get_height", ScreenGetHeight)                                                      \
    X("GannetCore.Screen::get_fullScreen", ScreenGetFullScreen)                                              \
    X("GannetCore.Screen::set_fullScreen", ScreenSetFullScreen)                                              \
    X("GannetCore.Screen::SetDisplayOption", ScreenSetIntegerOption)                                         \
    X("GannetCore.LightmapSettings::get_lightmapsMode", LightmapSettingsGetMode)                             \
    X("GannetCore.LightmapSettings::set_lightmapsMode", LightmapSettingsSetMode)                             \
    X("GannetCore.LightmapSettings::get_lightProbes", LightmapSettingsGetLightProbes)                        \
    X("GannetCore.LightmapSettings::Reset", LightmapSettingsReset)                                           \
    X("GannetCore.GraphicsState::ResetRenderTarget", DeviceResetRenderTarget)                                \
    X("GannetCore.GraphicsState::SetRenderTargetBuffers_ByRef", DeviceSetRenderTargetBuffers)                \
    X("GannetCore.GraphicsState::SetRenderTargetTexture", DeviceSetRenderTargetTexture)                      \
    X("GannetCore.GraphicsState::GetActiveColorBuffer", DeviceGetActiveColorBuffer)                          \
    X("GannetCore.GraphicsState::GetActiveDepthBuffer", DeviceGetActiveDepthBuffer)                          \
    X("GannetCore.GraphicsState::get_invertCulling", DeviceGetInvertCulling)                                 \
    X("GannetCore.GraphicsState::set_invertCulling", DeviceSetInvertCulling)                                 \
    X("GannetCore.GraphicsState::SetRandomWriteTarget", DeviceSetRandomWriteTarget)                          \
    X("GannetCore.GraphicsState::SetRandomWriteBuffer", DeviceSetRandomWriteBuffer)                          \
    X("GannetCore.GraphicsState::Clear", DeviceClear)                                                        \
    X("GannetCore.GraphicsState::GetNativeTextureHandle", DeviceGetNativeTextureHandle)                      \
    X("GannetCore.GraphicsState::Flush", DeviceFlush)                                                        \
    X("GannetCore.GraphicsState::get_stateFlag", DeviceGetStateFlag)                                         \
    X("GannetCore.GraphicsState::get_insideFrame", DeviceIsInsideFrame)                                      \
    X("GannetCore.GraphicsState::get_sRGBWrite", DeviceGetLinearWrite)                                       \
    X("GannetCore.GraphicsState::set_sRGBWrite", DeviceSetLinearWrite)                                       \
    X("GannetCore.GraphicsState::get_deviceFlag", DeviceGetFlag)                                             \
    X("GannetCore.GraphicsState::set_deviceFlag", DeviceSetFlag)                                             \
    X("GannetCore.GraphicsState::SetMaxQueuedFrames", DeviceSetLevel)                                        \
    X("GannetCore.GraphicsState::InvalidateState", DeviceInvalidateState)                                    \
    X("GannetCore.GraphicsState::get_shaderLevel", DeviceGetShaderLevel)                                     \
    X("GannetCore.GraphicsState::get_constant", DeviceGetConstant)                                           \
    X("GannetCore.GraphicsState::get_frameStatsWordA", DeviceGetFrameStatsWordA)                             \
    X("GannetCore.GraphicsState::set_frameStatsWordA", DeviceSetFrameStatsWordA)                             \
    X("GannetCore.GraphicsState::get_frameStatsWordB", DeviceGetFrameStatsWordB)                             \
    X("GannetCore.GraphicsState::set_frameStatsWordB", DeviceSetFrameStatsWordB)

// The third column marks the per-vertex calls as leaf native methods: they
// only write the device's current vertex or append it, so the runtime may
// call them without leaving its managed state.
#define IMMEDIATE(X)                                                                                         \
    X("GannetCore.GL::Begin", ImmediateBeginPrimitive, false)                                                \
    X("GannetCore.GL::End", ImmediateEndPrimitive, false)                                                    \
    X("GannetCore.GL::Vertex3", ImmediateVertex3, true)                                                      \
    X("GannetCore.GL::Vertex", ImmediateVertexVector, true)                                                  \
    X("GannetCore.GL::Color", ImmediateColorValue, true)                                                     \
    X("GannetCore.GL::TexCoord2", ImmediateTexCoord2, true)                                                  \
    X("GannetCore.GL::TexCoord3", ImmediateTexCoord3, true)                                                  \
    X("GannetCore.GL::TexCoord", ImmediateTexCoordVector, true)                                              \
    X("GannetCore.GL::MultiTexCoord2", ImmediateMultiTexCoord2, true)                                        \
    X("GannetCore.GL::MultiTexCoord3", ImmediateMultiTexCoord3, true)                                        \
    X("GannetCore.GL::MultiTexCoord", ImmediateMultiTexCoordVector, true)                                    \
    X("GannetCore.GL::LoadOrtho", ImmediateLoadOrtho, false)                                                 \
    X("GannetCore.GL::LoadPixelMatrix", ImmediateLoadPixelMatrix, false)                                     \
    X("GannetCore.GL::LoadPixelMatrixRect", ImmediateLoadPixelMatrixRect, false)                             \
    X("GannetCore.GL::Viewport", ImmediateViewport, false)                                                   \
    X("GannetCore.GL::LoadIdentity", ImmediateLoadIdentity, false)                                           \
    X("GannetCore.GL::GetWorldMatrix", ImmediateGetWorldMatrix, false)                                       \
    X("GannetCore.GL::SetWorldMatrix", ImmediateSetWorldMatrix, false)                                       \
    X("GannetCore.GL::LoadProjectionMatrix", ImmediateLoadProjection, false)                                 \
    X("GannetCore.GL::SetViewMatrix", ImmediateSetView, false)                                               \
    X("GannetCore.GL::PushMatrix", ImmediatePushMatrix, false)                                               \
    X("GannetCore.GL::PopMatrix", ImmediatePopMatrix, false)                                                 \
    X("GannetCore.GL::GetDeviceProjectionMatrix", ImmediateDeviceProjection, false)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kScreenNames[] = {SCREEN(BINDING_NAME) nullptr};
const void* const kScreenFunctions[] = {SCREEN(BINDING_FUNCTION) nullptr};
#define IMMEDIATE_NAME(name, function, leaf) name,
#define IMMEDIATE_FUNCTION(name, function, leaf) ScriptNativeMethod<&function>(),
#define IMMEDIATE_LEAF(name, function, leaf) leaf,
const char* const kImmediateNames[] = {IMMEDIATE(IMMEDIATE_NAME) nullptr};
const void* const kImmediateFunctions[] = {IMMEDIATE(IMMEDIATE_FUNCTION) nullptr};
const bool kImmediateLeaf[] = {IMMEDIATE(IMMEDIATE_LEAF) false};

} // namespace

const ScriptBindingTable kScreenBindings = {kScreenNames, kScreenFunctions};
const ScriptBindingTable kImmediateDrawingBindings = {kImmediateNames, kImmediateFunctions, kImmediateLeaf};

void RegisterScreenBindings()
{
    RegisterScriptBindingTable(kScreenBindings);
}
void RegisterImmediateDrawingBindings()
{
    RegisterScriptBindingTable(kImmediateDrawingBindings);
}
