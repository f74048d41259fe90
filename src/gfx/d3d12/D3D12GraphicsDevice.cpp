/*
 * Implements the general graphics device on Direct3D 12. State setters change the requested state
 * in m_Binding, and draws and clears then use that state on the core's current command context.
 * Presenting submits the context, queues the present on the worker and advances the frame, which
 * lets finished resources be released or reused. Create starts the process-wide objects and builds
 * the device, while the destructor waits for the GPU before it takes the parts down. The device
 * draws into its own offscreen back buffer unless other views are set as current. Recording clones
 * share the main device's parts and reach it through m_Main.
 */
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12Caps.h"
#include "gfx/d3d12/D3D12DynamicGeometry.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12PluginInterfaces.h"
#include "gfx/d3d12/D3D12Programs.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "gfx/d3d12/D3D12SwapChain.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/plugins/NativePlugins.h"

#include <algorithm>
#include <new>

namespace
{

// Set at the start of Construct and cleared by the destructor of the device that was published; a
// clone's destructor returns before it gets there.
D3D12GraphicsDevice* s_Device = nullptr;


} // namespace

D3D12GraphicsDevice* GetD3D12GraphicsDevice()
{
    return s_Device;
}

// Returns null with Direct3D 12 shut down again when a step fails. Formats and caps are read from
// the process-wide device, so they can be filled before this object exists.
D3D12GraphicsDevice* D3D12GraphicsDevice::Create()
{
    if (!InitializeD3D12())
        return nullptr;
    GetD3D12FormatTable().Fill();
    DescribeD3D12Adapter(GetGraphicsCaps());
    const ApplicationSettings* settings = GetApplicationSettings();
    const bool graphicsJobs = settings && settings->renderJobsEnabled;

    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(D3D12GraphicsDevice)), 16, kGraphicsDeviceCategory, 0,
                                          __FILE__, __LINE__);
    // No device object exists yet whose destructor could undo the start-up, so it is undone here.
    if (!block)
    {
        ShutdownD3D12();
        return nullptr;
    }
    auto* device = new (block) D3D12GraphicsDevice(graphicsJobs);
    if (!device->Construct())
    {
        LogFormat("Direct3D 12: the device cannot be built; another device type is used\n");
        // Construct publishes the device first of all, so this destructor also clears s_Device and
        // calls ShutdownD3D12.
        DeleteTagged(device, kGraphicsDeviceCategory);
        return nullptr;
    }
    return device;
}

D3D12GraphicsDevice::D3D12GraphicsDevice(bool graphicsJobs) : m_GraphicsJobs(graphicsJobs)
{
    InitBase();
}

void D3D12GraphicsDevice::InitBase()
{
    m_DescriptorCopies.reserve(64);
    InitBaseState();
    SetDeviceType(kDeviceTypeDirect3D12);
    m_ConstantScratch.Reserve(uint32_t(kD3D12ConstantScratchSize));
    // The device's values are written into constant buffers at draw time.
    SetWantsFlattenedPrograms(true);
}

// Parts are built in the order in which they need each other. On false the device stays partly
// built, and the caller must delete it; the destructor tests m_Core and m_Published for that case.
bool D3D12GraphicsDevice::Construct()
{
    // Published before the parts that reach the device through it.
    s_Device = this;
    // Marks this device as the one that must undo the process-wide set-up when it is destroyed.
    m_Published = true;

    // The graphics threading option given at all asks for a threaded worker.
    m_WorkerThreaded = GetGraphicsDeviceOptions().threadingOption != kThreadingAutomatic;
    m_OwnedCore = D3D12DeviceCore::Create(kD3D12InitialFrameFenceValue, m_WorkerThreaded);
    m_Core = m_OwnedCore.get();
    if (!m_Core)
        return false;
    m_Core->SetGraphicsJobsEnabled(m_GraphicsJobs);
    SetCurrentD3D12Device(m_Core);
    if (!SamplerCache::Create())
        return false;
    // Takes the core's null descriptors and the default sampler, so both the core and the sampler
    // cache must exist by now.
    m_Binding.Init(m_Core->GetNullDescriptors(), GetSamplerCache()->GetDefault());
    m_OwnedTextures = std::make_unique<D3D12TextureManager>(*m_Core);
    m_Textures = m_OwnedTextures.get();
    SetD3D12TextureManager(m_Textures);
    InstallComputeBuffers(true);
    InstallD3D12Programs(true);
    // The worker shows the swap chains in order with the frames' work.
    m_Core->GetWorker().SetPresentHandler(
        [](void* swapChain, uint32_t, uint32_t) { static_cast<D3D12SwapChain*>(swapChain)->Present(); });
    // Recording clones come back once the worker has queued their lists.
    m_Core->GetWorker().SetCloneReturnHandler([](void* clone) {
        // The handler captures nothing: the clone itself leads to the main device it returns to.
        auto* recorded = static_cast<D3D12GraphicsDevice*>(clone);
        recorded->m_Main->ReturnRecordingClone(*recorded);
    });
    // Shared objects are let go in order with the work that uses them.
    if (m_WorkerThreaded)
        SetD3D12WorkerReleaseCommand([](RefCounted* object) {
            // The device is looked up when an object is released, not captured, and so is never a
            // pointer to a deleted one. The destructor removes the command before the core goes.
            if (D3D12GraphicsDevice* device = GetD3D12GraphicsDevice())
                device->Core().GetWorker().ReleaseShared(object);
        });

    GraphicsFrameStats& stats = GetCurrentFrameStats();
    // A screen size of zero is raised to one, since a texture cannot have an empty side: 0 by 0
    // becomes 1 by 1.
    if (!CreateBackBuffer(std::max(1, stats.screenWidth), std::max(1, stats.screenHeight)))
        return false;

    // Plug-ins that hear of the device can find its interfaces at once.
    RegisterD3D12PluginInterfaces();
    // Comes last, so plug-ins hear of the device only once every step above has succeeded.
    NotifyPluginsOfDeviceEvent(this, kDeviceTypeDirect3D12, kPluginDeviceInitialise);
    return true;
}

// Makes the offscreen colour and depth pair, describes its views and makes it current. If one of
// the two resources cannot be made, the other stays in its member for the caller to release, and
// the views and current pointers are untouched.
bool D3D12GraphicsDevice::CreateBackBuffer(int32_t width, int32_t height)
{
    D3D12_CLEAR_VALUE depthClear = {};
    depthClear.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    // Clears are fastest with the value named at creation. Depth is reversed, so the usual clear
    // to the far plane, depth 1, arrives as 1 - 1 = 0.
    depthClear.DepthStencil.Depth = 0.0f;
    // The typeless format lets the same texture be viewed both as plain and as sRGB colour.
    m_BackColorResource = CreateCommittedTexture2D(DXGI_FORMAT_R8G8B8A8_TYPELESS, uint32_t(width), uint32_t(height), 1,
                                                   D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                   D3D12_RESOURCE_STATE_RENDER_TARGET);
    m_BackDepthResource = CreateCommittedTexture2D(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, uint32_t(width), uint32_t(height), 1,
                                                   D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                                   D3D12_RESOURCE_STATE_DEPTH_WRITE, &depthClear);
    if (!m_BackColorResource || !m_BackDepthResource)
        return false;
    // The registered states must match those given at creation, because later transitions start
    // from them.
    RegisterResourceState(m_BackColorResource, D3D12_RESOURCE_STATE_RENDER_TARGET);
    RegisterResourceState(m_BackDepthResource, D3D12_RESOURCE_STATE_DEPTH_WRITE);

    m_BackColor.resource = m_BackColorResource;
    m_BackColor.renderTargetView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    m_BackColor.renderTargetView.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    m_BackColor.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    m_BackColor.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    m_BackColor.sampleCount = 1;
    m_BackDepth.resource = m_BackDepthResource;
    m_BackDepth.depthStencilView.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    m_BackDepth.depthStencilView.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    m_BackDepth.sampleCount = 1;

    m_CurrentBackColor = &m_BackColor;
    m_CurrentBackDepth = &m_BackDepth;
    BindBackBuffer();
    m_Binding.Requested().stencilReference = 0;
    return true;
}

// The old pair is kept until the new one exists, so a failure leaves the device drawing as before.
// A size below 1 is refused, and asking for the present size succeeds without any work.
bool D3D12GraphicsDevice::ResizeOffscreenBackBuffer(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return false;
    D3D12_RESOURCE_DESC desc = {};
    if (m_BackColorResource)
    {
        m_BackColorResource->GetDesc(&desc);
        // Comparing the colour texture is enough, as the depth texture is made with the same size.
        if (desc.Width == uint64_t(width) && desc.Height == uint32_t(height))
            return true;
    }
    const D3D12SurfaceViews oldColor = m_BackColor;
    const D3D12SurfaceViews oldDepth = m_BackDepth;
    ID3D12Resource* oldColorResource = m_BackColorResource;
    ID3D12Resource* oldDepthResource = m_BackDepthResource;
    const bool wasCurrent = m_CurrentBackColor == &m_BackColor;
    const D3D12SurfaceViews* currentColor = m_CurrentBackColor;
    const D3D12SurfaceViews* currentDepth = m_CurrentBackDepth;
    // From here the members hold only what the new attempt creates, which is what the failure path
    // releases.
    m_BackColorResource = nullptr;
    m_BackDepthResource = nullptr;
    if (!CreateBackBuffer(width, height))
    {
        ReleaseD3D12Object(m_BackColorResource);
        ReleaseD3D12Object(m_BackDepthResource);
        m_BackColorResource = oldColorResource;
        m_BackDepthResource = oldDepthResource;
        m_BackColor = oldColor;
        m_BackDepth = oldDepth;
        return false;
    }
    // The frames in flight may still draw into the old pair.
    for (ID3D12Resource* old : {oldColorResource, oldDepthResource})
        if (old)
        {
            // The state record goes at once, while the resource itself lives on until the GPU has
            // finished with it.
            m_Core->ForgetResourceState(old);
            ReleaseWhenGpuDone(old);
        }
    // CreateBackBuffer has made the offscreen pair current, so views that were set from elsewhere
    // are put back. If the offscreen pair was current before, its records keep their addresses and
    // nothing needs restoring.
    if (!wasCurrent)
        SetBackBufferViews(currentColor, currentDepth);
    return true;
}

void D3D12GraphicsDevice::BindBackBuffer()
{
    // The device binding its back buffer on its own leaves the targets too.
    LeaveColorSurfaces(nullptr);
    m_ActiveTargetsSet = false;
    RenderTargetSet targets = {};
    targets.colors[0] = m_CurrentBackColor;
    targets.depth = m_CurrentBackDepth;
    targets.colorCount = 1;
    targets.cubeFace = -1;
    targets.depthSlice = -1;
    m_Binding.SetRenderTargets(targets);
    // The records keep their addresses while their resources change (the
    // swap chain's buffer turns): the targets are set again at the next draw.
    m_Binding.Requested().rebindTargets = true;
    D3D12_RESOURCE_DESC desc = {};
    // With no resource behind the record there is no size to read, so the former size and viewport
    // stay.
    if (m_CurrentBackColor->resource)
    {
        m_CurrentBackColor->resource->GetDesc(&desc);
        m_BackBufferWidth = int32_t(desc.Width);
        m_BackBufferHeight = int32_t(desc.Height);
        SetViewport(RectInt{0, 0, m_BackBufferWidth, m_BackBufferHeight});
    }
}

// Null stands for the offscreen record, separately for colour and depth. What is bound changes
// only if it is the back buffer; when rendering goes to another target, the new views merely wait
// for the next BindBackBuffer.
void D3D12GraphicsDevice::SetBackBufferViews(const D3D12SurfaceViews* color, const D3D12SurfaceViews* depth)
{
    const D3D12SurfaceViews* before = m_CurrentBackColor;
    m_CurrentBackColor = color ? color : &m_BackColor;
    m_CurrentBackDepth = depth ? depth : &m_BackDepth;
    const RenderTargetSet& bound = m_Binding.Requested().targets;
    // The old record matches when the views are switched, and the new one when the same record is
    // set again with another resource behind it.
    if (bound.colorCount <= 1 && (bound.colors[0] == before || bound.colors[0] == m_CurrentBackColor))
    {
        // A copy, because bound refers to the very state that SetRenderTargets changes.
        RenderTargetSet targets = bound;
        targets.colors[0] = m_CurrentBackColor;
        targets.depth = m_CurrentBackDepth;
        targets.colorCount = 1;
        m_Binding.SetRenderTargets(targets);
        m_Binding.Requested().rebindTargets = true;
        // A back buffer of another size is drawn whole until told otherwise:
        // a viewport past its edge would reach outside it.
        D3D12_RESOURCE_DESC desc = {};
        if (m_CurrentBackColor->resource)
        {
            m_CurrentBackColor->resource->GetDesc(&desc);
            const int32_t width = int32_t(desc.Width);
            const int32_t height = int32_t(desc.Height);
            // A viewport chosen by the caller survives a switch between buffers of equal size.
            // Going from 1920 by 1080 to 1280 by 720 resets it to the whole smaller buffer.
            if (width != m_BackBufferWidth || height != m_BackBufferHeight)
            {
                m_BackBufferWidth = width;
                m_BackBufferHeight = height;
                SetViewport(RectInt{0, 0, width, height});
            }
        }
    }
}

// The device owns the chain it is given and deletes the one before it. Setting the same chain
// again changes nothing, and null leaves the device without one.
void D3D12GraphicsDevice::SetMainSwapChain(D3D12SwapChain* swapChain)
{
    if (m_MainSwapChain && m_MainSwapChain != swapChain)
    {
        // Done before the deletion so that the current views no longer point at anything the old
        // chain holds.
        SetBackBufferViews(nullptr, nullptr);
        DeleteTagged(m_MainSwapChain, kGraphicsDeviceCategory);
    }
    m_MainSwapChain = swapChain;
}

// The resources are released at once and not through the frame slots, so the GPU must be idle; the
// destructor waits for that first. The bound targets are cleared too, as they may point at the
// records emptied here.
void D3D12GraphicsDevice::ReleaseBackBuffer()
{
    if (m_Core)
    {
        m_Core->ForgetResourceState(m_BackColorResource);
        m_Core->ForgetResourceState(m_BackDepthResource);
    }
    ReleaseD3D12Object(m_BackColorResource);
    ReleaseD3D12Object(m_BackDepthResource);
    m_BackColor = {};
    m_BackDepth = {};
    m_Binding.Requested().targets = {};
}

D3D12GraphicsDevice::~D3D12GraphicsDevice()
{
    // A clone owns only its binding state, constant buffers and target
    // heaps, which its members let go of; the shared parts are the main
    // device's.
    if (m_Main)
        return;
    // Native plug-ins hear of the shutdown while everything still exists.
    if (m_Core)
        NotifyPluginsOfDeviceEvent(this, kDeviceTypeDirect3D12, kPluginDeviceShutdown);
    // What was recorded runs and finishes before its targets go; the worker
    // has handed every clone back by then.
    if (m_Core)
        m_Core->WaitForIdle();
    DestroyRecordingClones();
    DestroyDisplays();
    SetMainSwapChain(nullptr);
    ReleaseBackBuffer();
    // The textures' and compute buffers' resources go with the frame slots
    // below.
    m_OwnedTextures.reset();
    m_Textures = nullptr;
    // The loop ends only because ReleaseComputeBuffer takes the entry out of the map. It starts
    // from begin() each time, since the iterator to a removed entry is no longer valid.
    while (!m_ComputeBuffers->empty())
        ReleaseComputeBuffer(m_ComputeBuffers->begin()->first);
    if (m_Published)
        InstallComputeBuffers(false);
    ReleaseQuadBuffers();
    // Buffers of this device go while the device parts they use exist.
    DestroyDynamicVertexBuffer();
    ReleaseDefaultBuffers();
    // Taken away while the core still exists, because the command hands objects to the core's
    // worker.
    SetD3D12WorkerReleaseCommand(nullptr);
    // The contexts, heaps, pages, pipelines and root signatures.
    if (m_Core && GetCurrentD3D12Device() == m_Core)
        SetCurrentD3D12Device(nullptr);
    m_OwnedCore.reset();
    m_Core = nullptr;
    // After the frame slots let go of the programs they still held.
    if (m_Published)
        InstallD3D12Programs(false);
    m_ConstantBuffers.Clear();
    m_OwnDeclarations.Clear();
    SamplerCache::Destroy();
    m_OwnStateObjects.Destroy();
    if (m_Published)
    {
        s_Device = nullptr;
        ShutdownD3D12();
    }
}

void* D3D12GraphicsDevice::GetNativeDeviceObject(int type)
{
    return type == kDeviceTypeDirect3D12 ? static_cast<void*>(GetD3D12Device()) : nullptr;
}

void D3D12GraphicsDevice::ForgetCachedState()
{
    GraphicsDevice::ForgetCachedState();
    MarkMatricesChanged(7);
    m_Binding.Reset(true);
}

// The base class and the binding each keep the rectangle, so both must be told. The scissor
// setters below follow the same pattern.
void D3D12GraphicsDevice::SetViewport(const RectInt& rect)
{
    GraphicsDevice::SetViewport(rect);
    m_Binding.SetViewport(rect);
}

void D3D12GraphicsDevice::SetScissorRect(const RectInt& rect)
{
    GraphicsDevice::SetScissorRect(rect);
    m_Binding.SetScissor(rect);
}

void D3D12GraphicsDevice::DisableScissor()
{
    GraphicsDevice::DisableScissor();
    m_Binding.DisableScissor();
}

// This bit lies in the request's own flags, not in the pipeline key that wireframe and culling
// change.
void D3D12GraphicsDevice::SetSRGBWrite(bool on)
{
    uint32_t& flags = m_Binding.Requested().flags;
    flags = on ? (flags | kStateSRGBWrite) : (flags & ~kStateSRGBWrite);
}

bool D3D12GraphicsDevice::GetSRGBWrite()
{
    return (m_Binding.Requested().flags & kStateSRGBWrite) != 0;
}

void D3D12GraphicsDevice::SetWireframe(bool wireframe)
{
    GraphicsDevice::SetWireframe(wireframe);
    // Direct3D 12 fixes the fill mode in the pipeline object, so the bit belongs to the key by
    // which a pipeline is chosen.
    uint32_t& flags = m_Binding.Requested().key.flags;
    flags = wireframe ? (flags | kPipelineWireframe) : (flags & ~kPipelineWireframe);
}

void D3D12GraphicsDevice::ApplyInvertCulling(bool invert)
{
    uint32_t& flags = m_Binding.Requested().key.flags;
    flags = invert ? (flags | kPipelineFlipInvertCulling) : (flags & ~kPipelineFlipInvertCulling);
}

// Mirroring and inverted culling have separate bits, so changing one never loses the other.
void D3D12GraphicsDevice::SetMirroredWinding(bool mirrored)
{
    uint32_t& flags = m_Binding.Requested().key.flags;
    flags = mirrored ? (flags | kPipelineFlipMirrored) : (flags & ~kPipelineFlipMirrored);
}

// State handles are the caches' copies of the descriptions.
void D3D12GraphicsDevice::SetBlendState(const DeviceBlendState* state)
{
    m_Binding.Requested().key.blendState = reinterpret_cast<const BlendStateDescription*>(state);
}

void D3D12GraphicsDevice::SetRasterState(const DeviceRasterState* state)
{
    m_Binding.Requested().key.rasterState = reinterpret_cast<const RasterStateDescription*>(state);
}

void D3D12GraphicsDevice::SetDepthState(const DeviceDepthState* state)
{
    m_Binding.Requested().key.depthState = reinterpret_cast<const DepthStateDescription*>(state);
}

void D3D12GraphicsDevice::SetStencilState(const DeviceStencilState* state, int32_t reference)
{
    m_Binding.Requested().key.stencilState = reinterpret_cast<const StencilStateDescription*>(state);
    m_Binding.Requested().stencilReference = reference;
}

// The reference is kept outside the pipeline key: Direct3D 12 sets it on the command list, and a
// new value needs no other pipeline.
void D3D12GraphicsDevice::SetStencilReference(int32_t reference)
{
    m_Binding.Requested().stencilReference = reference;
}

void D3D12GraphicsDevice::SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings)
{
    for (int32_t i = 0; i < count; ++i)
        m_Binding.SetTexture(programKind, bindings[i].textureUnit, bindings[i].samplerUnit, bindings[i].textureId);
}

void D3D12GraphicsDevice::Clear(uint32_t flags, const Color& color, float depth, int32_t stencil)
{
    // Depth is stored reversed.
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    ResolveConstantBuffers();
    // Callers give depth as 0 near and 1 far. A clear to 1 writes 0, and one to 0.25 writes 0.75.
    m_Core->GetContext().ClearTargets(m_Binding.Requested(), flags, rgba, 1.0f - depth, stencil);
}

void D3D12GraphicsDevice::BeginFrame()
{
    SetInsideFrame(true);
}

void D3D12GraphicsDevice::EndFrame()
{
    SetInsideFrame(false);
}

void D3D12GraphicsDevice::Present(uint32_t)
{
    PresentFrame();
    // Polled after the frame has advanced, because the wait for the next slot may have let more
    // fences pass.
    m_Fences.Poll();
}

// The order is fixed: the chain's preparation is recorded into the context, the context is
// submitted, and the present is queued behind it. Only then does the chain move on to its next
// buffer.
void D3D12GraphicsDevice::PresentDisplay(D3D12SwapChain* swapChain, bool endFrame)
{
    if (swapChain)
        swapChain->PrepareForPresent(m_Core->GetContext());
    // While the frame goes on, the next display needs a fresh context at once. At its end none is
    // taken here, since the core's AdvanceFrame takes one after recycling.
    m_Core->SubmitCurrentContext(!endFrame);
    m_Core->GetWorker().Present(swapChain, 0, 0);
    if (swapChain)
        swapChain->AdvanceBuffer();
    if (endFrame)
        AdvanceFrame();
}

// Shows every display but ends the frame once. With two additional displays and the main window
// there are three submissions, all filed under the same coming fence value, which the single
// AdvanceFrame at the end signals.
void D3D12GraphicsDevice::PresentFrame()
{
    for (D3D12SwapChain* display : m_AdditionalDisplays)
        if (display)
            PresentDisplay(display, false);
    // The main window last, without a fresh context: the next frame takes one.
    if (m_MainSwapChain)
        m_MainSwapChain->PrepareForPresent(m_Core->GetContext());
    m_Core->SubmitCurrentContext(false);
    m_Core->GetWorker().Present(m_MainSwapChain, 0, 0);
    if (m_MainSwapChain)
        m_MainSwapChain->AdvanceBuffer();
    AdvanceFrame();
}

// Must follow the frame's last submission. The core's part may block until the GPU has left the
// slot to be reused, so the residency update and the geometry reset come after it.
void D3D12GraphicsDevice::AdvanceFrame()
{
    // The new frame's upload memory holds none of the buffers yet.
    m_ConstantBuffers.ResetForFrame();
    m_Declarations->Publish();
    m_Core->AdvanceFrame(m_StateObjects);
    m_Textures->GetResidency().Update();
    // Peeking creates nothing. Without a dynamic buffer the cast gives null, and the frame counter
    // does not move either.
    if (auto* geometry = dynamic_cast<D3D12DynamicGeometry*>(PeekDynamicVertexBuffer()))
        geometry->ResetFrame(++m_FramesPresented);
}

// Waiting resets the context's command list, and a fresh list carries no bindings. The record of
// applied state must be dropped, or the next draw would skip state that the list no longer has.
void D3D12GraphicsDevice::FinishAndWait()
{
    m_Core->WaitForIdle();
    m_Core->GetContext().ForgetAppliedState();
}

// Submits without waiting. A clone is left alone, as its list is not the main context's to submit.
// The new context starts with an empty list, so the applied state is forgotten here too.
void D3D12GraphicsDevice::FlushCommands()
{
    if (IsRecordingClone() || !m_Core)
        return;
    m_Core->SubmitCurrentContext(true);
    m_Core->GetContext().ForgetAppliedState();
}

// Hands over the work recorded so far but does not wait for the GPU; FinishAndWait does that.
void D3D12GraphicsDevice::FinishRendering()
{
    FlushCommands();
}

namespace
{
// Render-texture formats 0 (8-bit RGBA, the back buffer's) and 2 (half-float RGBA).
constexpr int32_t kD3D12DefaultColorFormat = 0;
constexpr int32_t kD3D12DefaultHighRangeFormat = 2;
}

int32_t D3D12GraphicsDevice::GetDefaultRenderTextureFormat()
{
    return kD3D12DefaultColorFormat;
}

// Falls back to the 8-bit format when the device cannot render to half-float textures.
int32_t D3D12GraphicsDevice::GetDefaultHDRRenderTextureFormat()
{
    return GetGraphicsCaps().renderTextureFormatSupported[kD3D12DefaultHighRangeFormat] ? kD3D12DefaultHighRangeFormat
                                                                                        : kD3D12DefaultColorFormat;
}

// Tells whether the GPU has reached value, and with wait set does not return before it has. It is
// static and takes the device as a plain pointer, so it can serve as a callback. Without a core
// nothing can be outstanding, and the answer is true.
bool D3D12GraphicsDevice::QueryFrameFenceValue(void* device, uint64_t value, bool wait)
{
    auto& self = *static_cast<D3D12GraphicsDevice*>(device);
    if (!self.m_Core)
        return true;
    D3D12Fence& fence = self.m_Core->GetFrameFence();
    if (fence.CompletedValue() >= value)
        return true;
    if (!wait)
        return false;
    // A value not yet signalled would never arrive by waiting alone. If 12 was the last value and
    // 13 is asked for, FinishAndWait submits the open work and signals 13; if 13 has been
    // signalled already, a plain wait is enough.
    if (fence.LastValue() < value)
        self.FinishAndWait();
    else
        fence.WaitForValue(value);
    return true;
}

int32_t D3D12GraphicsDevice::InsertFence()
{
    if (!m_Core)
        return 0;
    // The work recorded so far is covered by the next signal, whose value is one above the last.
    // Fences inserted before that signal share the value.
    m_LastFenceValue = m_Core->GetFrameFence().LastValue() + 1;
    return m_Fences.Insert(m_LastFenceValue);
}

void D3D12GraphicsDevice::WaitForFence(int32_t fence)
{
    m_Fences.Wait(fence);
}

void D3D12GraphicsDevice::PollFences()
{
    m_Fences.Poll();
    // A fence of the frame still being recorded would wait for a present
    // that may not come (a scene load steps without presenting): the frame's
    // work so far is submitted and waited for.
    if (m_Core && !m_Fences.HasPassed(m_Fences.LastIssued()) && m_Core->GetFrameFence().LastValue() < m_LastFenceValue)
    {
        // Reached only when the newest fence waits for a value not yet signalled. With a fence at
        // 21 and 20 as the last value the frame is flushed; once 21 has been signalled the GPU
        // gets there by itself and no stall is needed.
        FinishAndWait();
        m_Fences.Poll();
    }
}

// The handle is the address of the cache's own description, which SetBlendState casts back. The
// cache keeps ownership, so a handle is not for the caller to free or write through. The three
// methods below work alike.
DeviceBlendState* D3D12GraphicsDevice::CreateBlendState(const BlendStateDescription& description)
{
    return reinterpret_cast<DeviceBlendState*>(const_cast<BlendStateDescription*>(m_StateObjects->GetBlendState(&description)));
}

DeviceDepthState* D3D12GraphicsDevice::CreateDepthState(const DepthStateDescription& description)
{
    return reinterpret_cast<DeviceDepthState*>(const_cast<DepthStateDescription*>(m_StateObjects->GetDepthState(&description)));
}

DeviceStencilState* D3D12GraphicsDevice::CreateStencilState(const StencilStateDescription& description)
{
    return reinterpret_cast<DeviceStencilState*>(
        const_cast<StencilStateDescription*>(m_StateObjects->GetStencilState(&description)));
}

DeviceRasterState* D3D12GraphicsDevice::CreateRasterState(const RasterStateDescription& description)
{
    return reinterpret_cast<DeviceRasterState*>(
        const_cast<RasterStateDescription*>(m_StateObjects->GetRasterState(&description)));
}

DynamicVertexBuffer* D3D12GraphicsDevice::CreateDynamicVertexBuffer()
{
    // AdvanceFrame finds the buffer again by a dynamic_cast to this type, and resets it once a
    // frame.
    return NewTagged<D3D12DynamicGeometry>(kGraphicsDeviceCategory, *this, *m_Core);
}

// Draws all ranges with one set of buffers and one prepared state. If PrepareDraw refuses, nothing
// is recorded or counted.
void D3D12GraphicsDevice::DrawGeometry(const D3D12GeometryDraw& draw, D3D12VertexDeclaration& declaration)
{
    if (!PrepareDraw(draw.topology, &declaration, draw.indexed))
        return;
    ID3D12GraphicsCommandList* list = m_Core->GetContext().GetCommandList();
    list->IASetVertexBuffers(0, draw.viewCount, draw.views);
    if (draw.indexed)
        list->IASetIndexBuffer(&draw.indices);
    for (uint32_t i = 0; i < draw.rangeCount; ++i)
    {
        // In an indexed draw firstVertex is added to each index: with firstVertex 100, index 2
        // reads vertex 102. Without indices it is simply the vertex at which the range starts.
        const D3D12GeometryDraw::Range& range = draw.ranges[i];
        if (draw.indexed)
            list->DrawIndexedInstanced(range.indexCount, 1, range.firstIndex, INT(range.firstVertex), 0);
        else
            list->DrawInstanced(range.vertexCount, 1, range.firstVertex, 0);
        // The last argument is true for the first range alone, which tells the ranges of one call
        // apart from separate draws.
        CountDraw(draw.topology, int32_t(draw.indexed ? range.indexCount : range.vertexCount),
                  int32_t(range.vertexCount), 1, i == 0);
    }
}
