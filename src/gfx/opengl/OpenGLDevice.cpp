#include "gfx/opengl/OpenGLDevice.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "gfx/opengl/GLSLProgram.h"
#include "math/Color.h"
#include "platform/gl/GLWindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "gfx/plugins/NativePlugins.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr GLenum kFrontFaceCw = 0x0900;
constexpr GLenum kFrontFaceCcw = 0x0901;
constexpr GLenum kBackLeft = 0x0402;
constexpr GLenum kBackRight = 0x0403;
constexpr GLenum kRgba = 0x1908;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr uint32_t kApplyNowFlag = 0x10;
// The operations after which the device reads GL errors, as the error lines name them.
constexpr const char* kFrameOperation = "the end of a frame";
constexpr const char* kTargetOperation = "a render-target change";
constexpr const char* kBeforeExternalOperation = "the start of native GL commands";
constexpr const char* kAfterExternalOperation = "the end of native GL commands";
constexpr uint32_t kLogError = 1;

// Called while the caller owns the device: behind a recording device the
// OpenGL device it records for selects the context's state.
void SwitchOpenGLContext(GraphicsDevice* device, GLWindowContext* context)
{
    if (auto* threaded = dynamic_cast<ThreadedGraphicsDevice*>(device))
        device = threaded->GetRealDevice();
    if (auto* gl = dynamic_cast<OpenGLDevice*>(device))
        gl->MakeWindowCurrent(context);
}

void FinishOpenGLDevice(GraphicsDevice* device)
{
    if (auto* gl = dynamic_cast<OpenGLDevice*>(device))
        gl->GetApi().Submit(1);
}

GraphicsDevice* CreateOpenGLBackend(int32_t type, uint32_t)
{
    return CreateOpenGLDevice(type);
}

// Stamps compare high half first.
bool IsNewer(uint32_t low, uint32_t high, const uint32_t last[2])
{
    return high > last[1] || (high == last[1] && low > last[0]);
}

template <class Record, class Handle> const Record* RecordOf(const Handle* handle)
{
    return reinterpret_cast<const Record*>(handle);
}

} // namespace

uint32_t GetGLBarrierBits(int32_t kind)
{
    // Vertex attributes, element arrays, uniforms, texture fetches, image
    // access, commands, pixel buffers, texture updates, buffer updates,
    // framebuffers, transform feedback, atomic counters, storage.
    static const uint32_t kBits[kGLBarrierKinds] = {0x1,  0x2,   0x4,   0x8,   0x20,   0x40,  0x80,
                                                    0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
    return kind >= 0 && kind < kGLBarrierKinds ? kBits[kind] : 0;
}

int32_t GetDeviceTypeOfContextLevel(int32_t level)
{
    if (level == 1)
        return kDeviceTypeOpenGL2;
    if (level >= 2 && level <= 4)
        return kDeviceTypeOpenGLES;
    if (level >= 5 && level <= 12)
        return kDeviceTypeOpenGLCore;
    return 0;
}

int32_t ResolveOpenGLDeviceLevel(int32_t deviceType)
{
    const int32_t forced = GetGraphicsDeviceOptions().openGLContextLevel;
    return forced != 0 ? forced : GetContextLevelOfDeviceType(deviceType);
}

GraphicsDevice* CreateOpenGLDevice(int32_t deviceType)
{
    const int32_t level = ResolveOpenGLDeviceLevel(deviceType);
    void* memory = AllocateTagged(sizeof(OpenGLDevice), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    OpenGLDevice* device = new (memory) OpenGLDevice();
    if (!device->Initialize(level))
    {
        device->~OpenGLDevice();
        FreeTagged(memory, kGraphicsDeviceCategory);
        return nullptr;
    }
    return device;
}

namespace
{

// Contexts come from the installed window system, else from EGL: without
// either the device cannot start.
bool CanOpenGLStart(int32_t, String& why)
{
    if (GetGLWindowSystem())
        return true;
    const char* reason = nullptr;
    IsEglAvailable(&reason);
    why = FormatString("EGL cannot start here (%s)", reason ? reason : "unknown reason");
    return false;
}

} // namespace

namespace
{

// The framebuffers of the active OpenGL device ask it for its list of
// surfaces whose mips follow their rendering.
OpenGLDevice* ActiveOpenGLDevice()
{
    return dynamic_cast<OpenGLDevice*>(GetActiveGraphicsDevice());
}

} // namespace

void InstallOpenGLDeviceCreators()
{
    GLSurfaceHooks& surfaces = GetGLSurfaceHooks();
    surfaces.generateRenderedMips = [] {
        if (OpenGLDevice* device = ActiveOpenGLDevice())
            device->GenerateRestoredSurfaceMips();
    };
    surfaces.addMipSurface = [](RenderSurface* surface) {
        if (OpenGLDevice* device = ActiveOpenGLDevice())
            device->AddRenderSurfaceToRestore(surface);
    };
    surfaces.removeMipSurface = [](RenderSurface* surface) {
        if (OpenGLDevice* device = ActiveOpenGLDevice())
            device->RemoveRenderSurfaceToRestore(surface);
    };
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    for (const int32_t type : {kDeviceTypeOpenGL2, kDeviceTypeOpenGLES, kDeviceTypeOpenGLCore})
    {
        creators.backends[type] = &CreateOpenGLBackend;
        creators.canStart[type] = &CanOpenGLStart;
    }
}

namespace
{

// The player offers the OpenGL device types once this library is linked in.
void InstallAtStartup(void*)
{
    InstallOpenGLDeviceCreators();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

GLFramebufferManager* GetCurrentGLContextState()
{
    auto* device = dynamic_cast<OpenGLDevice*>(GetActiveGraphicsDevice());
    return device ? device->GetContextRegistry().GetFramebufferManager() : nullptr;
}

OpenGLDevice::OpenGLDevice()
{
    // The dynamic buffer's frames go on from those of any device before this
    // one: a repeated frame stamp would pass chunks that a caller kept from
    // that device's frame as current, with their records gone.
    m_DeviceFrame = DynamicVertexBuffer::GetRenderFrameStamp();
    m_Api.SetStateCacheDirtyBits(&m_StateDirtyBits);
    // The device keeps no parameter sheets: passes hand over their programs
    // with the values already packed.
    SetWantsFlattenedPrograms(true);
}

OpenGLDevice::~OpenGLDevice()
{
    if (m_OwnsMaster)
    {
        // 1. Back on the master context, owned by this thread.
        SetCurrentGLWindowContext(GetMasterGLWindowContext());
        ReturnToMasterGLContext();
        AcquireGLContextOnThread();
        m_Registry.SelectContext(m_Api, GetCurrentWGLContextHandle());
        SetGLApi(&m_Api);
        // Waiters on other threads are let go while the context still exists.
        m_Fences.PassAll();
        // The driver's debug output reports into this device's API object.
        if (IsDebugOutputOn())
            m_Api.RemoveDebugOutput();
        // 2. Outputs and plug-ins.
        m_Outputs.clear();
        if (m_Ready)
            NotifyPluginsOfDeviceEvent(nullptr, GetDeviceType(), 1);
        // 3. Buffers while their context still exists.
        ReleaseDefaultBuffers();
        // Buffers their owners still hold give their GL buffers back to the
        // pool before it goes; they are refilled should they be used again.
        ReleaseAllBuffers();
        m_Program = nullptr;
        m_Cache.constantBuffers.Clear();
        ReleaseComputeObjects();
        ClearSparseTextures();
        m_Skinning.DestroySkinningPrograms();
        DestroyDynamicVertexBuffer();
        DestroyGLBufferPool();
        GLContextHooks& hooks = GetGLContextHooks();
        if (hooks.afterPresent == &AdvanceGLBufferPoolFrame)
            hooks.afterPresent = nullptr;
        // 4. The override samplers.
        if (m_Api.GetCaps().samplerObjects)
            m_Cache.DeleteSamplers();
        ShutdownProgramBinaryCache();
    }
    if (GetGLStateCache() == &m_Cache)
        SetGLStateCache(nullptr);
    if (GetGLApi() == &m_Api)
        SetGLApi(nullptr);
    // 5. The registry's objects go with their contexts.
    if (m_OwnsMaster)
    {
        m_Registry.~GLContextRegistry();
        new (&m_Registry) GLContextRegistry();
        DestroyMasterGLContext();
    }
    GetGraphicsCaps().ReleaseTexts();
}

bool OpenGLDevice::Initialize(int32_t level)
{
    // 1.
    SetHiddenGLWindowClassName("GannetGLHiddenWnd");
    GLContextHooks& hooks = GetGLContextHooks();
    hooks.switchContext = &SwitchOpenGLContext;
    hooks.finish = &FinishOpenGLDevice;
    hooks.afterPresent = &AdvanceGLBufferPoolFrame;
    // 2.
    const int32_t achieved = CreateMasterGLContext(level);
    if (achieved == 0 || !HasMasterGLContext())
        return false;
    m_OwnsMaster = true;
    GLWindowContext* master = GetMasterGLWindowContext();
    if (!master)
        return false;
    // 3.
    SetCurrentGLWindowContext(master);
    ActivateGLContext(master, true);
    // 4. The device type follows the level achieved, not a feature level lowered later.
    SetGLStateCache(&m_Cache);
    const int32_t type = GetDeviceTypeOfContextLevel(achieved);
    if (type != 0)
        SetDeviceType(type);
    // 5.
    int32_t featureLevel = achieved;
    if (!m_Api.Initialize(m_Registry, featureLevel))
        return false;
    // 6.
    m_Cache.SetApi(&m_Api);
    SetGLApi(&m_Api);
    m_DebugOutputWanted = IsGLDebugOutputWanted();
    m_DebugOutputContexts.clear();
    MakeWindowCurrent(master);
    // Which render-texture formats can be drawn into is asked of the driver
    // once its context and state cache stand: shadow maps and cameras'
    // targets are refused for any format left unknown.
    DetectRenderTextureFormats(m_Api, GetGraphicsCaps());
    // 7.
    const GLCaps& caps = m_Api.GetCaps();
    LogFormat("OpenGL device: %s %d.%d, context level %s, context %#lx\n",
              IsEmbeddedContextLevel(featureLevel) ? "OpenGL ES" : "OpenGL", caps.majorVersion, caps.minorVersion,
              GetContextLevelName(featureLevel), static_cast<unsigned long>(m_Api.GetContextTag()));
    InstallGLSLProgramConstructor();
    if (IsDebugOutputOn())
        LogFormat("OpenGL device: the driver's debug output describes GL errors\n");
    // 8.
    InitDefaultStates();
    ForgetCachedState();
    m_Api.CheckErrorsAfter("the device's start", __FILE__, __LINE__);
    m_Ready = true;
    m_DepthBias = m_SlopeDepthBias = 0.0f;
    m_CounterBuffer = nullptr;
    std::fill(std::begin(m_CounterSlots), std::end(m_CounterSlots), nullptr);
    // 9.
    NotifyPluginsOfDeviceEvent(nullptr, GetDeviceType(), 0);
    ResizeDisplayOutputs();
    return true;
}

void OpenGLDevice::MakeWindowCurrent(GLWindowContext* context)
{
    if (GetGLApi() != &m_Api || !context)
        return;
    // 1.
    if (reinterpret_cast<uintptr_t>(context->context) != GetCurrentWGLContextHandle())
        MakeGLContextCurrent(context);
    // 2.
    m_Registry.SelectContext(m_Api, GetCurrentWGLContextHandle());
    m_Cache.Reset(m_Registry);
    // The reset turned the sRGB conversion off: the request holds again.
    m_SrgbApplied = false;
    ApplySRGBWrite();
    if (m_DebugOutputWanted)
    {
        const uintptr_t tag = GetCurrentWGLContextHandle();
        if (std::find(m_DebugOutputContexts.begin(), m_DebugOutputContexts.end(), tag) ==
                m_DebugOutputContexts.end() &&
            m_Api.InstallDebugOutput())
            m_DebugOutputContexts.push_back(tag);
    }
    // 3. Surfaces rendered to in another context get their mips again.
    GenerateRestoredSurfaceMips();
    // 4.
    if (GLFramebufferManager* framebuffers = m_Registry.GetFramebufferManager())
    {
        GLRenderSurface* color = nullptr;
        GLRenderSurface* depth = nullptr;
        framebuffers->ResetForContext(color, depth);
    }
}

void OpenGLDevice::GenerateRestoredSurfaceMips()
{
    for (RenderSurface* surface : m_Restore)
    {
        // A surface without a texture record has nothing to regenerate.
        const GLTextureRecord* record = surface ? LookupTextureRecord(surface->textureId) : nullptr;
        if (record)
            m_Api.GenerateMipmaps(record->name, surface->dimension);
    }
    std::vector<RenderSurface*>().swap(m_Restore);
}

void OpenGLDevice::AddRenderSurfaceToRestore(RenderSurface* surface)
{
    if (m_Restore.size() == m_Restore.capacity())
        m_Restore.reserve(std::max<size_t>(1, m_Restore.capacity() * 2));
    m_Restore.push_back(surface);
}

void OpenGLDevice::RemoveRenderSurfaceToRestore(RenderSurface* surface)
{
    m_Restore.erase(std::remove(m_Restore.begin(), m_Restore.end(), surface), m_Restore.end());
}

GLFramebufferManager* OpenGLDevice::Framebuffers()
{
    return m_Registry.GetFramebufferManager();
}

// ---- state objects ------------------------------------------------------------------------------

void OpenGLDevice::InitDefaultStates()
{
    m_Cache.defaultDepth = m_Cache.InternDepth(DepthStateDescription{0, 0, {0, 0}});
    BlendStateDescription blend = MakeDefaultGLBlendDescription();
    m_Cache.defaultBlend = m_Cache.InternBlend(blend);
    m_Cache.ApplyDefaultStates(m_Registry);
    m_Cache.stencilReference = 0;
    m_Cache.matrixDirtyBits = 0;
}

DeviceBlendState* OpenGLDevice::CreateBlendState(const BlendStateDescription& description)
{
    return reinterpret_cast<DeviceBlendState*>(const_cast<BlendStateGL*>(m_Cache.InternBlend(description)));
}

DeviceDepthState* OpenGLDevice::CreateDepthState(const DepthStateDescription& description)
{
    return reinterpret_cast<DeviceDepthState*>(const_cast<DepthStateGL*>(m_Cache.InternDepth(description)));
}

DeviceStencilState* OpenGLDevice::CreateStencilState(const StencilStateDescription& description)
{
    return reinterpret_cast<DeviceStencilState*>(const_cast<StencilStateGL*>(m_Cache.InternStencil(description)));
}

DeviceRasterState* OpenGLDevice::CreateRasterState(const RasterStateDescription& description)
{
    return reinterpret_cast<DeviceRasterState*>(const_cast<RasterStateGL*>(m_Cache.InternRaster(description)));
}

namespace
{

// A surface whose flag bit 6 is set stands for a target without memory.
bool HasNoBacking(const RenderSurface* surface)
{
    return surface && (surface->flags & 0x40);
}

// The target the next draw goes to: a requested one is bound before it.
// States decided for the target (no colour or depth behind it) are decided
// for that one, not for the target it replaces.
const RenderTargetSetup& DrawnSetup(const GLFramebufferManager& framebuffers)
{
    return framebuffers.IsTargetPending() ? framebuffers.GetPendingSetup() : framebuffers.GetCurrentSetup();
}

} // namespace

void OpenGLDevice::SetDepthState(const DeviceDepthState* state)
{
    const DepthStateGL* record = RecordOf<DepthStateGL>(state);
    GLFramebufferManager* framebuffers = Framebuffers();
    if (framebuffers && HasNoBacking(DrawnSetup(*framebuffers).depth))
        record = m_Cache.defaultDepth;
    if (!record || record == m_Cache.currentDepth)
        return;
    const DepthStateGL* old = m_Cache.currentDepth;
    m_Cache.currentDepth = record;
    if (!old || old->description.depthFunction != record->description.depthFunction)
        m_Api.gl.glDepthFunc(record->function);
    if (!old || old->description.depthWrite != record->description.depthWrite)
        m_Api.gl.glDepthMask(record->description.depthWrite != 0);
}

namespace
{
// A first target of zeros stands for no blend state. One that only switches
// colour writes off (its factors as they are) is meant as given: the stencil
// marks of the light passes draw that way and must leave the colour alone.
bool IsZeroedBlendTarget(const BlendStateDescription::Target& target)
{
    return target.writeMask == 0 && target.sourceColor == 0 && target.destinationColor == 0 &&
           target.sourceAlpha == 0 && target.destinationAlpha == 0;
}
} // namespace

void OpenGLDevice::SetBlendState(const DeviceBlendState* state)
{
    const BlendStateGL* record = RecordOf<BlendStateGL>(state);
    if (!record)
        return;
    GLFramebufferManager* framebuffers = Framebuffers();
    if (framebuffers && HasNoBacking(DrawnSetup(*framebuffers).colors[0]))
        record = WithColorWriteMask(record, 0);
    else if (IsZeroedBlendTarget(record->description.targets[0]))
        record = m_Cache.defaultBlend;
    const int32_t count = framebuffers ? std::max(1, DrawnSetup(*framebuffers).colorCount) : 1;
    ApplyBlendState(m_Api, m_Cache, record, count);
}

void OpenGLDevice::SetStencilState(const DeviceStencilState* state, int32_t reference)
{
    const StencilStateGL* record = RecordOf<StencilStateGL>(state);
    if (!record)
        return;
    m_Cache.currentStencil = record;
    m_Cache.stencilReference = reference;
    m_Api.SetStencilState(*record, reference);
}

void OpenGLDevice::SetStencilReference(int32_t reference)
{
    if (m_Cache.currentStencil)
        SetStencilState(reinterpret_cast<const DeviceStencilState*>(m_Cache.currentStencil), reference);
}

void OpenGLDevice::SetWireframe(bool wireframe)
{
    GraphicsDevice::SetWireframe(wireframe);
    m_Api.SetWireframe(wireframe);
}

void OpenGLDevice::SetRasterState(const DeviceRasterState* state)
{
    const RasterStateGL* record = RecordOf<RasterStateGL>(state);
    if (!record)
        return;
    // A value that is not a number counts as set.
    if (!(m_DepthBias == 0.0f) || !(m_SlopeDepthBias == 0.0f))
        record = WithDepthBias(record, m_DepthBias, m_SlopeDepthBias);
    if (m_ForcedCullMode != -1)
        record = WithCullMode(record, m_ForcedCullMode);
    ApplyRasterState(m_Api, m_Cache, record);
}

const BlendStateGL* OpenGLDevice::WithColorWriteMask(const BlendStateGL* record, uint8_t mask)
{
    if (!record)
        record = m_Cache.currentBlend;
    if (!record)
        return nullptr;
    BlendStateDescription description = record->description;
    bool changed = false;
    for (BlendStateDescription::Target& target : description.targets)
    {
        changed |= target.writeMask != mask;
        target.writeMask = mask;
    }
    return changed ? m_Cache.InternBlend(description) : record;
}

const RasterStateGL* OpenGLDevice::WithDepthBias(const RasterStateGL* record, float bias, float slope)
{
    if (!record)
        record = m_Cache.currentRaster;
    if (!record)
        return nullptr;
    RasterStateDescription description = record->description;
    description.depthBias = int32_t(std::trunc(float(description.depthBias) + bias));
    description.slopeScaledDepthBias = float(double(description.slopeScaledDepthBias) + double(slope));
    return m_Cache.InternRaster(description);
}

const RasterStateGL* OpenGLDevice::WithCullMode(const RasterStateGL* record, int32_t mode)
{
    if (!record)
        record = m_Cache.currentRaster;
    if (!record)
        return nullptr;
    RasterStateDescription description = record->description;
    description.cullMode = mode;
    return m_Cache.InternRaster(description);
}

void OpenGLDevice::SetForcedCullMode(int32_t mode)
{
    if (mode == m_ForcedCullMode)
        return;
    m_ForcedCullMode = mode;
    if (m_Cache.currentRaster)
    {
        // Applied again from the record's own description, so a mode forced
        // before does not linger.
        const RasterStateGL* current = m_Cache.currentRaster;
        m_Cache.currentRaster = nullptr;
        ApplyRasterState(m_Api, m_Cache, current);
        SetRasterState(reinterpret_cast<const DeviceRasterState*>(current));
    }
}

void OpenGLDevice::SetGlobalDepthBias(float bias, float slope)
{
    m_DepthBias = bias;
    m_SlopeDepthBias = slope;
}

void OpenGLDevice::ClearWithStateOverrides(bool color, bool depth, bool stencil, const float rgba[4],
                                           float depthValue, int32_t stencilValue)
{
    ::ClearWithStateOverrides(m_Api, color, depth, stencil, rgba, depthValue, stencilValue);
}

void OpenGLDevice::ForgetCachedState()
{
    GraphicsDevice::ResetStateCache();
    m_Cache.resendFlags = 7;
    m_Cache.Reset(m_Registry);
    m_SrgbApplied = false;
    ApplySRGBWrite();
    m_Api.gl.glFrontFace(m_Cache.faceWinding == IsWindingInverted() ? kFrontFaceCw : kFrontFaceCcw);
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->ResetBindingCache();
}

// ---- frames -------------------------------------------------------------------------------------

DynamicVertexBuffer* OpenGLDevice::CreateDynamicVertexBuffer()
{
    // One buffer pair packs every chunk of a frame: far fewer GL buffers than
    // one per chunk, and each lock maps only the chunk's range.
    return NewTagged<DeviceDynamicVertexBuffer>(kGraphicsDeviceCategory, *this, GetOpenGLDynamicBufferConfig(true));
}

void OpenGLDevice::BeginFrame()
{
    m_Fences.Poll();
    if (auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(PeekDynamicVertexBuffer()))
        dynamic->BeginFrame(m_DeviceFrame);
    ++m_DeviceFrame;
    m_InFrame = true;
    // Callers holding the device through its interface ask the interface's flag.
    SetInsideFrame(true);
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SetRenderTargetByKind(0, true);
}

void OpenGLDevice::EndFrame()
{
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->InvalidateDefaultDepthStencil();
    m_InFrame = false;
    SetInsideFrame(false);
}

void OpenGLDevice::PresentDisplayOutputs()
{
    // No output presents a frame of its own here.
}

namespace
{
constexpr GLenum kFenceSyncGpuCommandsComplete = 0x9117;
constexpr GLenum kFenceSyncTimeoutExpired = 0x911B;
constexpr GLbitfield kFenceSyncFlushCommands = 0x1;
// A waiting fence check gives up its time slice this often (nanoseconds).
constexpr GLuint64 kFenceSyncWaitSlice = 1000000;
} // namespace

bool OpenGLDevice::QueryFenceSync(void* device, uint64_t sync, bool wait)
{
    OpenGLDevice& self = *static_cast<OpenGLDevice*>(device);
    GLApi& api = self.m_Api;
    if (sync == 0)
    {
        // Without sync objects the driver finishes the work first.
        if (wait && api.gl.glFinish)
            api.gl.glFinish();
        return true;
    }
    GLsync handle = reinterpret_cast<GLsync>(uintptr_t(sync));
    for (;;)
    {
        const GLenum status = api.gl.glClientWaitSync(handle, wait ? kFenceSyncFlushCommands : 0,
                                                      wait ? kFenceSyncWaitSlice : 0);
        // A failed wait counts as passed: nobody is left waiting for ever.
        if (status != kFenceSyncTimeoutExpired)
            return true;
        if (!wait)
            return false;
    }
}

void OpenGLDevice::ReleaseFenceSync(void* device, uint64_t sync)
{
    OpenGLDevice& self = *static_cast<OpenGLDevice*>(device);
    if (sync != 0 && self.m_Api.gl.glDeleteSync)
        self.m_Api.gl.glDeleteSync(reinterpret_cast<GLsync>(uintptr_t(sync)));
}

int32_t OpenGLDevice::InsertFence()
{
    uint64_t sync = 0;
    if (m_Api.GetCaps().syncObjects && m_Api.gl.glFenceSync && m_Api.gl.glClientWaitSync)
        sync = uint64_t(uintptr_t(m_Api.gl.glFenceSync(kFenceSyncGpuCommandsComplete, 0)));
    // Flushed, so that the fence is reached without this thread's help.
    if (m_Api.gl.glFlush)
        m_Api.gl.glFlush();
    return m_Fences.Insert(sync);
}

void OpenGLDevice::WaitForFence(int32_t fence)
{
    m_Fences.Wait(fence);
}

void OpenGLDevice::PollFences()
{
    m_Fences.Poll();
}

void OpenGLDevice::Present(uint32_t)
{
    m_Fences.Poll();
    // Once a frame at least, errors reach the log.
    m_Api.CheckErrorsAfter(kFrameOperation, __FILE__, __LINE__);
    PresentDisplayOutputs();
    SwapCurrentGLContext();
}

bool OpenGLDevice::IsReadyToRender()
{
    bool recreated = false;
    if (!QueryMasterGLContext(recreated))
        return false;
    if (recreated)
    {
        ResetAfterContextLoss();
        ForgetCachedState();
        if (GLFramebufferManager* framebuffers = Framebuffers())
        {
            GLRenderSurface* color = nullptr;
            GLRenderSurface* depth = nullptr;
            framebuffers->ResetForContext(color, depth);
        }
    }
    return true;
}

void OpenGLDevice::ResetAfterContextLoss()
{
    GetGLBufferPool().AbandonAll();
    // The texture records keep their ids but forget their dead GL names:
    // deleting one later in the new context could delete a live object that
    // was given the same name.
    ForEachNativeTexture([](int32_t, void* native, void*) { static_cast<GLTextureRecord*>(native)->name = 0; },
                         nullptr);
    m_Skinning.DestroySkinningPrograms();
    InvalidateTrackedBuffers();
    DestroyDynamicVertexBuffer();
    GetDynamicVertexBuffer();
    // Textures upload their pixels again, the loss is logged, and render
    // textures make their surfaces again.
    RestoreAfterDeviceEvent(7);
    m_Registry.ResetAllContexts();
    ForgetCachedState();
}

void OpenGLDevice::FinishRendering()
{
    m_Api.Submit(0);
}

void OpenGLDevice::FinishAndWait()
{
    m_Api.Submit(1);
}

void OpenGLDevice::FlushCommands()
{
    m_Api.Submit(0);
}

bool OpenGLDevice::ReacquireCurrentContext()
{
    return ActivateGLContext(GetCurrentGLWindowContext(), true);
}

void OpenGLDevice::AcquireThreadOwnership()
{
    AcquireGLContextOnThread();
}

void OpenGLDevice::ReleaseThreadOwnership()
{
    m_Api.Submit(0);
    ReleaseGLContextFromThread();
}

// ---- viewport, scissor, winding, matrices -------------------------------------------------------

void OpenGLDevice::SetViewport(const RectInt& rect)
{
    GraphicsDevice::SetViewport(rect);
    m_Viewport = rect;
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SetViewport(rect);
}

void OpenGLDevice::GetViewport(RectInt& out)
{
    out = m_Viewport;
}

void OpenGLDevice::SetScissorRect(const RectInt& rect)
{
    if (!m_ScissorOn)
    {
        m_Api.Enable(kGLCapScissorTest);
        m_ScissorOn = true;
    }
    m_Scissor = rect;
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SetScissor(rect);
}

void OpenGLDevice::DisableScissor()
{
    if (!m_ScissorOn)
        return;
    m_Api.Disable(kGLCapScissorTest);
    m_ScissorOn = false;
}

void OpenGLDevice::ApplyWinding()
{
    m_Api.gl.glFrontFace(IsWindingInverted() == m_TargetFlipWinding ? kFrontFaceCw : kFrontFaceCcw);
}

void OpenGLDevice::ApplyInvertCulling(bool invert)
{
    if (invert == m_ScriptInvertCulling)
        return;
    m_ScriptInvertCulling = invert;
    ApplyWinding();
}

void OpenGLDevice::SetMirroredWinding(bool mirrored)
{
    SetInvertWinding(mirrored);
}

void OpenGLDevice::SetInvertWinding(bool invert)
{
    if (invert == m_InvertWinding)
        return;
    m_InvertWinding = invert;
    ApplyWinding();
}

void OpenGLDevice::SetTargetFlipWinding(bool flip)
{
    if (flip == m_TargetFlipWinding)
        return;
    m_TargetFlipWinding = flip;
    m_Cache.faceWinding = flip;
    ApplyWinding();
}

void OpenGLDevice::SetWorldMatrix(const Matrix4x4& matrix)
{
    GraphicsDevice::SetWorldMatrix(matrix);
    m_Cache.matrixDirtyBits |= kGLMatrixWorldDirty;
}

void OpenGLDevice::SetViewMatrix(const Matrix4x4& matrix)
{
    GraphicsDevice::SetViewMatrix(matrix);
    m_Cache.matrixDirtyBits |= kGLMatrixWorldDirty | kGLMatrixViewDirty;
}

void OpenGLDevice::SetProjectionMatrix(const Matrix4x4& matrix)
{
    GraphicsDevice::SetProjectionMatrix(matrix);
    m_Cache.matrixDirtyBits |= kGLMatrixProjectionDirty;
}

int32_t OpenGLDevice::GetFeatureLevel() const
{
    return const_cast<GLApi&>(m_Api).GetCaps().level;
}

void OpenGLDevice::SetBlitStates(const GLBlitter&)
{
    SetDepthState(CreateDepthState(DepthStateDescription{0, 0, {0, 0}}));
    StencilStateDescription stencil = MakeDefaultGLStencilDescription();
    SetStencilState(CreateStencilState(stencil), 0);
    SetBlendState(CreateBlendState(MakeDefaultGLBlendDescription()));
    SetRasterState(CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
}

// ---- targets, clears, pixels --------------------------------------------------------------------

void OpenGLDevice::SetRenderTargetsDesc(const RenderTargetSetup& targets)
{
    GLFramebufferManager* framebuffers = Framebuffers();
    if (!framebuffers)
        return;
    const bool applyNow = (uint32_t(targets.flags) & kApplyNowFlag) != 0;
    if (!applyNow && FramebufferKey::FromSetup(targets).Equals(FramebufferKey::FromSetup(framebuffers->GetPendingSetup())))
        return;
    if (IsFrameStatsEnabled())
        CountStatsEvent();
    framebuffers->SetRenderTarget(targets);
    if (applyNow)
        framebuffers->ApplyPendingTarget();
    m_Api.CheckErrorsAfter(kTargetOperation, __FILE__, __LINE__);
}

// The single-target form the render loop switches with: without it the
// passes kept drawing into whatever target was bound before them.
void OpenGLDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    RenderTargetSetup setup = {};
    setup.colors[0] = color;
    setup.colorCount = color ? 1 : 0;
    setup.depth = depth;
    setup.cubeFace = -1;
    SetRenderTargetsDesc(setup);
}

void OpenGLDevice::Clear(uint32_t flags, const Color& color, float depth, int32_t stencil)
{
    if (GLFramebufferManager* framebuffers = Framebuffers())
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        framebuffers->Clear(flags, rgba, depth, stencil);
    }
}

bool OpenGLDevice::ReadPixelsRGBA8(int32_t x, int32_t y, int32_t width, int32_t height, void* destination)
{
    GLFramebufferManager* framebuffers = Framebuffers();
    if (!framebuffers || !destination)
        return false;
    framebuffers->ApplyPendingTarget();
    m_Api.BindFramebuffer(1, framebuffers->GetCurrentFramebuffer());
    m_Api.gl.glReadPixels(x, y, width, height, kRgba, kUnsignedByte, destination);
    return true;
}

void OpenGLDevice::SelectStereoDrawBuffer(bool rightEye)
{
    const GLenum buffer = rightEye ? kBackRight : kBackLeft;
    m_Api.BindFramebuffer(0, GLContextName{0, m_Api.GetContextTag()});
    m_Api.SetDrawBuffers(1, &buffer);
}

int32_t OpenGLDevice::GetDefaultRenderTextureFormat()
{
    return m_Api.GetCaps().backBufferRenderTextureFormat;
}

int32_t OpenGLDevice::GetDefaultHDRRenderTextureFormat()
{
    return GetGraphicsCaps().renderTextureFormatSupported[2] ? 2 : m_Api.GetCaps().backBufferRenderTextureFormat;
}

void OpenGLDevice::ApplySRGBWrite()
{
    const GLCaps& caps = m_Api.GetCaps();
    if (!caps.srgbWriteControl || m_SrgbRequested == m_SrgbApplied)
        return;
    if (m_SrgbRequested)
        m_Api.Enable(kGLCapFramebufferSrgb);
    else
        m_Api.Disable(kGLCapFramebufferSrgb);
    m_SrgbApplied = m_SrgbRequested;
}

bool OpenGLDevice::IsSRGBWriteActive()
{
    return m_Api.GetCaps().srgbWriteControl && m_SrgbRequested;
}

int32_t OpenGLDevice::GetPendingColorCount()
{
    GLFramebufferManager* framebuffers = Framebuffers();
    return framebuffers ? framebuffers->GetPendingSetup().colorCount : 0;
}

void OpenGLDevice::SwitchCapability7(bool on)
{
    if (!m_Api.GetCaps().polygonModes)
        return;
    if (on)
        m_Api.Enable(kGLCapProgramPointSize);
    else
        m_Api.Disable(kGLCapProgramPointSize);
}

void OpenGLDevice::FlushTargetAndCheckErrors()
{
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->ApplyPendingTarget();
    m_Api.CheckErrorsAfter(kBeforeExternalOperation, __FILE__, __LINE__);
}

void OpenGLDevice::CheckErrorsAndForgetState()
{
    m_Api.CheckErrorsAfter(kAfterExternalOperation, __FILE__, __LINE__);
    ForgetCachedState();
}

void* OpenGLDevice::BeginExternalCommands()
{
    FlushTargetAndCheckErrors();
    return GraphicsDevice::BeginExternalCommands();
}

void* OpenGLDevice::EndExternalCommands()
{
    CheckErrorsAndForgetState();
    return GraphicsDevice::EndExternalCommands();
}

// ---- barriers -----------------------------------------------------------------------------------

void OpenGLDevice::NoteBarrierUse(uint32_t stampLow, uint32_t stampHigh, int32_t kind)
{
    if (kind < 0 || kind >= kGLBarrierKinds)
        return;
    if (IsNewer(stampLow, stampHigh, m_LastBarrier[kind]))
        m_PendingBarrierBits |= GetGLBarrierBits(kind);
}

void OpenGLDevice::BarrierNow(uint32_t stampLow, uint32_t stampHigh, int32_t kind)
{
    if (kind < 0 || kind >= kGLBarrierKinds || !IsNewer(stampLow, stampHigh, m_LastBarrier[kind]))
        return;
    const uint32_t bits = GetGLBarrierBits(kind);
    if (m_Api.gl.glMemoryBarrier)
        m_Api.gl.glMemoryBarrier(bits);
    m_LastBarrier[kind][0] = m_CounterLow;
    m_LastBarrier[kind][1] = m_CounterHigh;
    if (++m_CounterLow == 0)
        ++m_CounterHigh;
    m_PendingBarrierBits &= ~bits;
}

void OpenGLDevice::IssuePendingBarriers()
{
    if (m_PendingBarrierBits == 0)
        return;
    const uint32_t issue = m_PendingBarrierBits & m_RelevantBarrierBits;
    if (issue != 0 && m_Api.gl.glMemoryBarrier)
        m_Api.gl.glMemoryBarrier(issue);
    for (int32_t kind = 0; kind < kGLBarrierKinds; ++kind)
    {
        const uint32_t bits = GetGLBarrierBits(kind);
        if (bits & issue)
        {
            m_LastBarrier[kind][0] = m_CounterLow;
            m_LastBarrier[kind][1] = m_CounterHigh;
        }
    }
    m_PendingBarrierBits &= ~issue;
    if (++m_CounterLow == 0)
        ++m_CounterHigh;
    m_RelevantBarrierBits = kGLRelevantBarrierBits;
}

// ---- display outputs ----------------------------------------------------------------------------

bool OpenGLDevice::ResizeDisplayOutputs()
{
    m_Outputs.assign(size_t(std::max(0, GetMonitorCount())), DisplayOutput());
    return !m_Outputs.empty();
}

bool OpenGLDevice::ActivateDisplayOutput(int32_t index)
{
    MonitorRecord* monitor = GetMonitorInfo(index);
    if (!monitor)
        return false;
    LogMessage("Secondary displays cannot be activated on this platform", 0, __FILE__, __LINE__, kLogError);
    return false;
}

bool OpenGLDevice::BeginDisplayOutput(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Outputs.size())
        return false;
    DisplayOutput& output = m_Outputs[size_t(index)];
    if (!output.active)
        return false;
    MakeWindowCurrent(output.context);
    SetViewport(RectInt{0, 0, output.width, output.height});
    return true;
}
