/*
 * Runs the Direct3D 9 device: cached state, clears, viewport and scissor, fences, presenting, and
 * registration as a backend. BeginFrame and EndFrame bracket the scene; Present then shows the
 * extra displays, stretches the intermediate target into the window's back buffer, presents it and
 * polls the fences. Several setters skip calls by comparing with m_State, so ForgetCachedState
 * must run whenever the real device may no longer match it, as after a reset. While m_State.lost
 * is set, frames are neither begun nor presented.
 */
#include "gfx/d3d9/D3D9GraphicsDevice.h"

#include "core/memory/Allocation.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9Presentation.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/plugins/NativePlugins.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "platform/windows/MonitorTable.h"
#include "platform/windows/NativeFiles.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include "core/threads/StartupCallbackTable.h"

namespace
{

constexpr int kPluginEventShutdown = 1;
constexpr MemoryCategory kDisplayCategory = MemoryCategory(68);

D3D9GraphicsDevice* s_DeviceObject = nullptr;
bool (*s_OutputRectSource)(RectInt& output) = nullptr;

} // namespace

D3D9GraphicsDevice* GetD3D9GraphicsDeviceObject()
{
    return s_DeviceObject;
}

void SetD3D9OutputRectSource(bool (*source)(RectInt& output))
{
    s_OutputRectSource = source;
}

// The source's rectangle counts only if it returns true with a positive width and height;
// otherwise the picture fills the whole window back buffer.
RectInt GetD3D9OutputRect(const D3D9RenderSurface& windowBackBuffer)
{
    RectInt output = {0, 0, windowBackBuffer.width, windowBackBuffer.height};
    RectInt asked = {};
    if (s_OutputRectSource && s_OutputRectSource(asked) && asked.width > 0 && asked.height > 0)
        output = asked;
    return output;
}

D3D9GraphicsDevice::D3D9GraphicsDevice() : m_FrameQueries(kDisplayCategory), m_Displays(kDisplayCategory)
{
    // Must come before ForgetCachedState, which reaches ResetD3D9StateBlock, where this flag is
    // read and carried over.
    m_State.lost = false;
    SetInvertCulling(false);
    ForgetCachedState();
    ResetStateCache();
    SetDeviceType(kDeviceTypeDirect3D9);
    SetWantsFlattenedPrograms(true);
    m_DepthBiasOffset = 0.0f;
    m_SlopeBiasOffset = 0.0f;
    m_MaxBufferedFrames = 2;

    // The back-buffer marks are what FlipHeight looks at to decide whether rectangles are
    // mirrored.
    m_BackBufferColour.backBuffer = 1;
    m_BackBufferColour.kind = kRenderSurfaceColor;
    m_BackBufferColour.dimension = 2;
    m_BackBufferDepth.backBuffer = 1;
    m_BackBufferDepth.kind = kRenderSurfaceDepth;
    m_BackBufferDepth.dimension = 2;
    m_ActiveColor = &m_BackBufferColour;
    m_ActiveDepth = &m_BackBufferDepth;
    SetBackBufferSurfaces(&m_BackBufferColour, &m_BackBufferDepth);
    const int monitors = GetMonitorCount();
    // One record for each monitor, so a display number serves directly as index. The count is
    // taken once, here.
    m_Displays.ResizeInitialized(uint32_t(monitors > 0 ? monitors : 0));
    m_DisplayOverride = 0;
    s_DeviceObject = this;
    InstallD3D9ProgramConstructors(true);
}

D3D9GraphicsDevice::~D3D9GraphicsDevice()
{
    // Plug-ins hear of the shutdown while everything they may hold still exists.
    // Waiters on other threads are let go while the device still exists.
    m_Fences.PassAll();
    NotifyPluginsOfDeviceEvent(GetD3D9Device(), kDeviceTypeDirect3D9, kPluginEventShutdown);
    // From here on, everything made by the device is let go before the device itself, and the
    // Direct3D object is shut down last.
    DestroyDisplays();
    ReleaseDefaultBuffers();
    ReleaseFrameQueries();
    DestroyDynamicVertexBuffer();
    m_Objects.ReleaseAll();
    ReleaseVertexDeclarations();
    if (GetD3D9Device())
        ReleaseD3D9BackBufferSurfaces(*this);
    SafeRelease(GetD3D9Api().device);
    ShutdownD3D9();
    // If a newer device object has registered itself, the pointer and the program constructors are
    // its own and stay.
    if (s_DeviceObject == this)
    {
        s_DeviceObject = nullptr;
        InstallD3D9ProgramConstructors(false);
    }
}

void D3D9GraphicsDevice::ResetD3D9StateBlock()
{
    // The loss flag is a fact about the device and not a cached setting, so it survives the wipe.
    const bool lost = m_State.lost;
    // Filling with 0xff makes each 32-bit integer before depthBias read -1, a value real settings
    // don't use, so the next setter sees a difference and sends. Members from depthBias on are
    // outside the fill and are set one by one.
    std::memset(static_cast<void*>(&m_State), 0xff, offsetof(D3D9StateBlock, depthBias));
    m_State.d3dCullMode = INT_MAX;
    m_State.depthBias = m_State.slopeBias = kD3D9UnsetDepthBias;
    m_State.colorMask = -1;
    m_State.vertexShader = nullptr;
    m_State.pixelShader = nullptr;
    for (intptr_t& texture : m_State.textures)
        texture = -1;
    m_State.lost = lost;
    m_State.blendState = m_State.depthState = m_State.stencilState = m_State.rasterState = nullptr;
    m_LastBlendValid = false;
    // Every register is sent again when next set.
    m_VertexConstants.Invalidate();
    m_PixelConstants.Invalidate();

    IDirect3DDevice9* device = GetD3D9Device();
    // On a missing or lost device only the cache is reset; the defaults below are sent when this
    // runs again on a working one.
    if (device && !m_State.lost)
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // Nothing is culled until a raster state says otherwise.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Recorded because the call above really set it, so cache and device agree.
        m_State.d3dCullMode = int32_t(D3DCULL_NONE);
        device->SetRenderState(D3DRS_LOCALVIEWER, 1);
    }
}

void D3D9GraphicsDevice::ForgetCachedState()
{
    GraphicsDevice::ForgetCachedState();
    Matrix4x4 identity;
    identity.SetIdentity();
    // The qualified calls run the base class's versions directly, so the stored matrices are reset
    // without going through an override in this class.
    GraphicsDevice::SetWorldMatrix(identity);
    GraphicsDevice::SetViewMatrix(identity);
    GraphicsDevice::SetProjectionMatrix(identity);
    ResetD3D9StateBlock();
}

void D3D9GraphicsDevice::BindD3D9Surfaces(D3D9RenderSurface* color, D3D9RenderSurface* depth)
{
    // Null stands for the engine's own back buffer, so neither active pointer is null after this.
    m_ActiveColor = color ? color : &m_BackBufferColour;
    m_ActiveDepth = depth ? depth : &m_BackBufferDepth;
}

void* D3D9GraphicsDevice::GetNativeDeviceObject(int type)
{
    return type == kDeviceTypeDirect3D9 ? GetD3D9Device() : nullptr;
}

void D3D9GraphicsDevice::Clear(uint32_t flags, const Color& color, float depth, int32_t stencil)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return;
    // The requested flags are cut down to what the bound surfaces have, because Direct3D 9 fails
    // the whole clear when depth or stencil is asked for without a depth surface.
    const bool hasDepth = m_ActiveDepth && m_ActiveDepth->surface;
    if (!hasDepth)
        flags &= ~uint32_t(kClearDepth | kClearStencil);
    // A target without colour data (a depth-only pass) clears no colour.
    if (!m_ActiveColor || !m_ActiveColor->surface || (m_ActiveColor->flags & kD3D9SurfaceNoColour))
        flags &= ~uint32_t(kClearColor);
    DWORD d3dFlags = 0;
    if (flags & kClearColor)
        d3dFlags |= D3DCLEAR_TARGET;
    if (flags & kClearDepth)
        d3dFlags |= D3DCLEAR_ZBUFFER;
    // The stencil flag survives to this point only with a depth surface bound, so m_ActiveDepth
    // can be dereferenced.
    if ((flags & kClearStencil) && GetDepthFormatStencilBits(m_ActiveDepth->format) > 0)
        d3dFlags |= D3DCLEAR_STENCIL;
    // Packed as alpha, red, green, blue from the top byte down: opaque red becomes 0xFFFF0000.
    const D3DCOLOR packed = (D3DCOLOR(FloatToByte(color.a)) << 24) | (D3DCOLOR(FloatToByte(color.r)) << 16) |
                            (D3DCOLOR(FloatToByte(color.g)) << 8) | D3DCOLOR(FloatToByte(color.b));
    device->Clear(0, nullptr, d3dFlags, packed, depth, DWORD(stencil));
}

// Returns whether a rectangle must be mirrored vertically for the current target, and the height
// to mirror it by. An active extra display always mirrors, using its monitor's native height;
// otherwise only surfaces marked as back buffers do, and render textures are left as they are.
bool D3D9GraphicsDevice::FlipHeight(int32_t& height)
{
    if (m_DisplayOverride != 0)
    {
        const MonitorRecord* monitor = GetMonitorInfo(m_DisplayOverride);
        height = monitor ? monitor->nativeHeight : 0;
        return true;
    }
    height = m_ActiveColor ? m_ActiveColor->height : 0;
    return m_ActiveColor && m_ActiveColor->backBuffer;
}

void D3D9GraphicsDevice::SetViewport(const RectInt& rect)
{
    // Equal numbers are not enough to skip: the same rectangle flips differently on another
    // target, height or display, so those are compared too.
    const RectInt& given = m_State.viewport;
    if (rect.x == given.x && rect.y == given.y && rect.width == given.width && rect.height == given.height &&
        m_ViewportTarget == m_ActiveColor && m_ActiveColor && m_ViewportTargetHeight == m_ActiveColor->height &&
        m_ViewportOverride == m_DisplayOverride)
        return;
    // Stored unflipped and before the device test, so GetViewport returns what the caller gave.
    m_State.viewport = rect;
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return;
    m_ViewportTarget = m_ActiveColor;
    m_ViewportTargetHeight = m_ActiveColor ? m_ActiveColor->height : -1;
    m_ViewportOverride = m_DisplayOverride;
    RectInt sent = rect;
    int32_t height = 0;
    if (FlipHeight(height))
        FlipRectVertically(sent, height);
    // The second comparison is on the flipped rectangle, which can come out the same although the
    // target has changed.
    const RectInt& last = m_State.sentViewport;
    if (sent.x == last.x && sent.y == last.y && sent.width == last.width && sent.height == last.height)
        return;
    m_State.sentViewport = sent;
    const D3DVIEWPORT9 viewport = {DWORD(sent.x), DWORD(sent.y), DWORD(sent.width), DWORD(sent.height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Half-pixel offsets of the built-in programs.
    const float texel[4] = {float(-1.0 / double(rect.width)), float(1.0 / double(rect.height)), 0.0f, 0.0f};
    // Clip space is 2 units wide, so half a pixel is 1 / width: at 1280 x 720 the offsets are
    // about -0.00078 and 0.00139.
    device->SetVertexShaderConstantF(255, texel, 1);
}

void D3D9GraphicsDevice::GetViewport(RectInt& out)
{
    out = m_State.viewport;
}

// Setting a rectangle also turns the scissor test on. The rectangle is sent every time, because
// its flipped form depends on the current target.
void D3D9GraphicsDevice::SetScissorRect(const RectInt& rect)
{
    IDirect3DDevice9* device = GetD3D9Device();
    const bool capable = (GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
    if (m_State.scissorEnabled != 1)
    {
        if (device && capable)
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        // Noted even when the hardware lacks the test, so IsScissorEnabled reports what was asked
        // for.
        m_State.scissorEnabled = 1;
    }
    m_State.scissor = rect;
    if (!device)
        return;
    RectInt sent = rect;
    int32_t height = 0;
    if (FlipHeight(height))
        FlipRectVertically(sent, height);
    // RECT holds edges and not sizes: x 10 with width 100 gives a right edge of 110.
    const RECT scissor = {sent.x, sent.y, sent.x + sent.width, sent.y + sent.height};
    device->SetScissorRect(&scissor);
}

void D3D9GraphicsDevice::DisableScissor()
{
    if (m_State.scissorEnabled == 0)
        return;
    IDirect3DDevice9* device = GetD3D9Device();
    if (device && (GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps & D3DPRASTERCAPS_SCISSORTEST))
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    m_State.scissorEnabled = 0;
}

bool D3D9GraphicsDevice::IsScissorEnabled()
{
    return m_State.scissorEnabled == 1;
}

void D3D9GraphicsDevice::GetScissorRect(RectInt& out)
{
    out = m_State.scissor;
}

void D3D9GraphicsDevice::BeginFrame()
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (m_State.lost || !device)
        return;
    device->BeginScene();
    // Set only when a scene was really opened; EndFrame goes by it, so EndScene stays paired even
    // if the device is lost in between.
    m_InScene = true;
    SetInsideFrame(true);
}

void D3D9GraphicsDevice::EndFrame()
{
    // Cleared before the scene test, so a frame whose BeginFrame did nothing also ends cleanly.
    SetInsideFrame(false);
    if (!m_InScene)
        return;
    if (IDirect3DDevice9* device = GetD3D9Device())
        device->EndScene();
    m_InScene = false;
}

void D3D9GraphicsDevice::Present(uint32_t)
{
    PresentFrame();
    m_Fences.Poll();
}

bool D3D9GraphicsDevice::QueryFenceEvent(void*, uint64_t query, bool wait)
{
    // InsertFence passes 0 when no event could be issued; such a fence counts as passed, so nobody
    // waits on it.
    if (query == 0)
        return true;
    auto* event = reinterpret_cast<IDirect3DQuery9*>(uintptr_t(query));
    // Any result other than S_FALSE counts as finished, errors included, so a lost device does not
    // hold up waiters. The flush flag pushes queued commands to the GPU; without it the event
    // might not be reached.
    if (!wait)
        return event->GetData(nullptr, 0, D3DGETDATA_FLUSH) != S_FALSE;
    // A query the GPU never finishes ends the wait after the last poll.
    for (int poll = 1; event->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && poll < kD3D9FrameQueryPollLimit;
         ++poll)
        SleepNativeMilliseconds(1);
    return true;
}

void D3D9GraphicsDevice::ReleaseFenceEvent(void*, uint64_t query)
{
    if (query != 0)
        reinterpret_cast<IDirect3DQuery9*>(uintptr_t(query))->Release();
}

// The query travels as a plain number with its reference still held; ReleaseFenceEvent turns it
// back into a pointer and drops that reference.
int32_t D3D9GraphicsDevice::InsertFence()
{
    IDirect3DDevice9* device = GetD3D9Device();
    IDirect3DQuery9* query = nullptr;
    if (device && Succeeded(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query &&
        !Succeeded(query->Issue(D3DISSUE_END)))
    {
        // An event that was not issued cannot mark a point in the command stream, so the fence is
        // inserted with 0 instead.
        query->Release();
        query = nullptr;
    }
    return m_Fences.Insert(uint64_t(uintptr_t(query)));
}

void D3D9GraphicsDevice::WaitForFence(int32_t fence)
{
    m_Fences.Wait(fence);
}

void D3D9GraphicsDevice::PollFences()
{
    m_Fences.Poll();
}

void D3D9GraphicsDevice::PresentFrame()
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (m_State.lost || !device)
        return;
    // The extra displays first; the intermediate target goes into the
    // window's back buffer before the device presents it.
    PresentExtraDisplays();
    // Presenting an extra display can itself report the loss.
    if (m_State.lost)
        return;
    // Does nothing when the engine renders straight into the swap chain, since m_WindowBackBuffer
    // then has no surface.
    PresentIntermediateTarget(GetD3D9OutputRect(m_WindowBackBuffer));
    const HRESULT result = device->Present(nullptr, nullptr, nullptr, nullptr);
    LimitFramesInFlight();
    // A driver internal error is handled like a loss: rendering stops until RecoverD3D9Device
    // clears the flag.
    if (result == D3DERR_DEVICELOST || result == D3DERR_DRIVERINTERNALERROR)
        m_State.lost = true;
}

void D3D9GraphicsDevice::PresentIntermediateTarget(const RectInt& output)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device || !m_BackBufferColour.surface || !m_WindowBackBuffer.surface)
        return;
    void* source = m_BackBufferColour.surface;
    // Multisampled colour is resolved at equal size first, and the second stretch does the
    // scaling: 1280 x 720 with 4 samples goes to a single-sample 1280 x 720 copy, then to a 1920 x
    // 1080 output.
    if (m_BackBufferColour.samples > 1 && m_ResolveColour.surface)
    {
        device->StretchRect(m_BackBufferColour.surface, nullptr, m_ResolveColour.surface, nullptr, D3DTEXF_POINT);
        source = m_ResolveColour.surface;
    }
    const RECT destination = {output.x, output.y, output.x + output.width, output.y + output.height};
    device->StretchRect(source, nullptr, m_WindowBackBuffer.surface, &destination, D3DTEXF_LINEAR);
}

void D3D9GraphicsDevice::SetMaxBufferedFrames(int32_t count)
{
    m_MaxBufferedFrames = count;
}

// Queues one event query per present and waits until no more than m_MaxBufferedFrames are pending.
// With the constructor's 2, the third present waits for the first; 0 waits for the present just
// made, and a negative count turns the limit off.
void D3D9GraphicsDevice::LimitFramesInFlight()
{
    if (m_MaxBufferedFrames < 0)
        return;
    IDirect3DDevice9* device = GetD3D9Device();
    IDirect3DQuery9* query = nullptr;
    if (device && Succeeded(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query)
    {
        if (Succeeded(query->Issue(D3DISSUE_END)))
            m_FrameQueries.PushBack(query);
        else
            query->Release();
    }
    while (!m_FrameQueries.empty() && int64_t(m_FrameQueries.size()) > m_MaxBufferedFrames)
        WaitForOldestFrameQuery();
}

// The queue must not be empty. The oldest query is removed whether it finished, failed or ran out
// of polls, so the loop in LimitFramesInFlight always gets shorter.
void D3D9GraphicsDevice::WaitForOldestFrameQuery()
{
    IDirect3DQuery9* query = m_FrameQueries[0];
    for (int poll = 1; query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && poll < kD3D9FrameQueryPollLimit;
         ++poll)
        SleepNativeMilliseconds(1);
    query->Release();
    m_FrameQueries.Erase(m_FrameQueries.begin(), m_FrameQueries.begin() + 1);
}

// Called from ResetDevice as well as the destructor, so no query is carried across a device reset.
void D3D9GraphicsDevice::ReleaseFrameQueries()
{
    for (IDirect3DQuery9* query : m_FrameQueries)
        query->Release();
    m_FrameQueries.Free();
}

namespace
{

GraphicsDevice* CreateD3D9Backend(int32_t, uint32_t)
{
    return CreateD3D9GraphicsDevice();
}

// Without the runtime library (every Linux machine) the device cannot start,
// so a windowed run goes on on the null device with this reason.
bool CanD3D9Start(int32_t, String& why)
{
    String error;
    // A library that was already loaded is in use and stays; one loaded just for this test is
    // freed again. The reason is written only on failure.
    const bool loaded = GetLoadedD3D9RuntimeLibrary() != nullptr;
    if (loaded || LoadD3D9RuntimeLibrary(error))
    {
        if (!loaded)
            FreeD3D9RuntimeLibrary();
        return true;
    }
    why = FormatString("Direct3D 9 is not available here (%s: %s)", GetD3D9LibraryName(), error.c_str());
    return false;
}

void InstallAtStartup(void*)
{
    InstallD3D9DeviceCreators();
}

struct StartupRegistration
{
    // Runs during static initialisation and only registers the callback; the creators are
    // installed when the start-up callbacks are called.
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void InstallD3D9DeviceCreators()
{
    // Both tables are indexed by device type, so the test and the factory for one backend share a
    // slot.
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeDirect3D9] = &CreateD3D9Backend;
    creators.canStart[kDeviceTypeDirect3D9] = &CanD3D9Start;
    RegisterD3D9PluginInterface();
}
