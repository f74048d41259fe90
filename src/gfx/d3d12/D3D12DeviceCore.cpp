/*
 * Builds and tears down the state the Direct3D 12 contexts, uploads and descriptor heaps share,
 * and serves its idle pools, resource states and per-thread device pointer. Build stops at the
 * first required part that fails, and the destructor then takes down whatever had been made.
 * Resource states pass through the submission worker, so setting or reading one needs the worker
 * to exist. One lock guards the idle pools; the pending copy wait has none.
 */
#include "gfx/d3d12/D3D12DeviceCore.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/GraphicsCaps.h"

namespace
{

thread_local D3D12DeviceCore* t_CurrentDevice = nullptr;

} // namespace

constinit thread_local D3D12CommandContext* t_D3D12RecordingContext = nullptr;

// The constructor is private, so make_unique cannot reach it. After a failed Build the unique_ptr
// runs the destructor on a half-built device, so the destructor must cope with members that are
// still null.
std::unique_ptr<D3D12DeviceCore> D3D12DeviceCore::Create(uint64_t initialFrameFenceValue, bool threadedWorker)
{
    std::unique_ptr<D3D12DeviceCore> device(new D3D12DeviceCore);
    if (!device->Build(initialFrameFenceValue, threadedWorker))
        return nullptr;
    return device;
}

// In the device's construction order: the target heaps, the pipeline caches
// and command signatures, the fences and the copy uploader, the null
// descriptors, then the contexts.
bool D3D12DeviceCore::Build(uint64_t initialFrameFenceValue, bool threadedWorker)
{
    if (!GetD3D12Device())
        return false;
    m_RenderTargetHeap = std::make_unique<D3D12DescriptorHeap>(8, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, false);
    m_DepthHeap = std::make_unique<D3D12DescriptorHeap>(1, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, false);
    if (!m_RenderTargetHeap->IsValid() || !m_DepthHeap->IsValid())
    {
        LogFormat("Direct3D 12: the render-target and depth heaps cannot be created\n");
        return false;
    }
    m_Caches = std::make_unique<D3D12PipelineCaches>();
    // The strides are one argument record each: four 32-bit values (16 bytes) for a draw, three
    // (12 bytes) for a dispatch. The destructor releases both signatures.
    m_DrawIndirect = CreateIndirectSignature(D3D12_INDIRECT_ARGUMENT_TYPE_DRAW, kDrawIndirectStride);
    m_DispatchIndirect = CreateIndirectSignature(D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH, kDispatchIndirectStride);
    if (!m_DrawIndirect || !m_DispatchIndirect)
        return false;
    m_FrameFence = std::make_unique<D3D12Fence>(initialFrameFenceValue);
    m_CopyFence = std::make_unique<D3D12Fence>(0);
    if (!m_FrameFence->IsValid() || !m_CopyFence->IsValid())
    {
        LogFormat("Direct3D 12: the device's fences cannot be created\n");
        return false;
    }
    // The worker before anything registers a resource state with it.
    m_Worker = std::make_unique<D3D12SubmissionWorker>(*this, threadedWorker);
    if (!m_Worker->IsValid())
        return false;
    m_Worker->Start();
    m_CopyUploader = std::make_unique<CopyQueueUploader>(*this);
    if (!m_CopyUploader->IsValid())
        return false;
    // The four heap types are numbered 0 to 3, so the enum value doubles as the index
    // GetDescriptorAllocator uses.
    for (uint32_t type = 0; type < 4; ++type)
        m_Allocators[type] = std::make_unique<D3D12DescriptorAllocator>(D3D12_DESCRIPTOR_HEAP_TYPE(type));
    if (!CreateNullDescriptors(*m_Allocators[D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV], m_NullDescriptors))
    {
        LogFormat("Direct3D 12: the null descriptors cannot be written\n");
        return false;
    }
    // Borrowed pointers: the device keeps ownership, so the contexts that apply state through them
    // must go first.
    m_DrawResources.caches = m_Caches.get();
    m_DrawResources.renderTargetHeap = m_RenderTargetHeap.get();
    m_DrawResources.depthHeap = m_DepthHeap.get();
    m_DrawResources.caps = &GetGraphicsCaps();
    m_DrawResources.nullConstantBuffer = m_NullDescriptors.constantBuffer.cpu;
    // The frame fence starts at the same value, so a slot that was never current counts as passed:
    // started at 100, it records 100 and needs no wait.
    for (Slot& slot : m_Slots)
        slot.fenceValue = initialFrameFenceValue;
    m_Context = TakeContext();
    if (!m_Context->IsValid())
        return false;
    // A false result does not fail the build; only the unbound comparison slots lose their
    // default.
    CreateDefaultDepth();
    return true;
}

// Needs the allocators and the worker. The draw resources are filled in only at the end, so a
// failure leaves their fields as they were.
bool D3D12DeviceCore::CreateDefaultDepth()
{
    ID3D12Device* device = GetD3D12Device();
    D3D12_CLEAR_VALUE clear = {};
    // A clear value must name a typed format, while the texture itself is typeless so that the
    // view below can read it as R32_FLOAT.
    clear.Format = DXGI_FORMAT_D32_FLOAT;
    clear.DepthStencil.Depth = 0.0f;
    m_DefaultDepthView = m_Allocators[D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV]->Allocate();
    m_ComparisonSampler = m_Allocators[D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER]->Allocate();
    m_DefaultDepth = nullptr;
    if (m_DefaultDepthView.block && m_ComparisonSampler.block)
        m_DefaultDepth = CreateCommittedTexture2D(DXGI_FORMAT_R32_TYPELESS, 1, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                                  D3D12_RESOURCE_STATE_COMMON, &clear);
    if (!m_DefaultDepth)
    {
        LogFormat("Direct3D 12: the default depth texture cannot be made; comparison slots stay unbound\n");
        return false;
    }
    SetResourceState(m_DefaultDepth, D3D12_RESOURCE_STATE_COMMON);

    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_R32_FLOAT;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = 1;
    device->CreateShaderResourceView(m_DefaultDepth, &view, m_DefaultDepthView.cpu);
    D3D12_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    // Every comparison passes, whatever the texture holds (it is never
    // written): an unshadowed point reads lit.
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    device->CreateSampler(&sampler, m_ComparisonSampler.cpu);

    m_DrawResources.defaultDepthTexture = m_DefaultDepthView.cpu;
    m_DrawResources.defaultDepthResource = m_DefaultDepth;
    m_DrawResources.comparisonSampler = m_ComparisonSampler.cpu;
    return true;
}

// The order matters: the GPU finishes, the worker stops, the slots empty into the idle pools, the
// contexts go, and only then the caches, heaps and pools they used.
D3D12DeviceCore::~D3D12DeviceCore()
{
    // What was submitted finishes first; what was only recorded is dropped.
    // A context submitted without a signal yet gets one of its own.
    if (m_FrameFence && m_FrameFence->IsValid())
    {
        // The new value becomes the last one handed out, so the wait below covers this signal too.
        if (m_Worker && m_ContextPool.PendingCount())
            m_Worker->Signal(m_FrameFence->NextValue());
        m_FrameFence->WaitForValue(m_FrameFence->LastValue());
    }
    if (GetCurrentD3D12Device() == this)
        SetCurrentD3D12Device(nullptr);
    m_CopyUploader.reset();
    // Nothing is written to the worker after this; it ends before the
    // objects it uses go.
    if (m_Worker)
        m_Worker->Stop();
    if (m_Caches)
        m_Caches->Publish();
    // The wait above has let the GPU pass every slot's value, so all of them can be emptied, the
    // current one included.
    for (int index = 0; index < kD3D12FrameSlotCount; ++index)
        ProcessSlot(index);
    m_Context = nullptr;
    m_ContextPool.RecycleAll();
    m_AllContexts.clear();
    // From here on ForgetResourceState finds no worker and does nothing.
    m_Worker.reset();
    while (ReleaseNode* node = m_NodePool)
    {
        m_NodePool = node->next;
        FreeTagged(node, kD3D12DeviceCategory);
    }
    // Pipelines and root signatures go once no list can use them.
    m_Caches.reset();
    m_RenderTargetHeap.reset();
    m_DepthHeap.reset();
    if (m_DefaultDepth)
        ForgetResourceState(m_DefaultDepth);
    ReleaseD3D12Object(m_DefaultDepth);
    ReleaseD3D12Object(m_DrawIndirect);
    ReleaseD3D12Object(m_DispatchIndirect);
    // Emptied only now because ProcessSlot adds to these pools. No lock is taken: no other thread
    // may still use the device.
    for (UploadPage* page : m_IdlePages)
        DestroyUploadPage(page);
    for (auto& heaps : m_IdleHeaps)
        for (D3D12DescriptorHeap* heap : heaps)
            delete heap;
    // A DescriptorHandle points into its allocator's block, so whatever frees one must run before
    // this.
    for (auto& allocator : m_Allocators)
        allocator.reset();
}

// Takes the page that became idle last, or null when there is none. The caller then holds the page
// alone: the destructor destroys only pages that are back in the pool.
UploadPage* D3D12DeviceCore::PopIdlePage()
{
    std::lock_guard<std::mutex> hold(m_PoolLock);
    if (m_IdlePages.empty())
        return nullptr;
    UploadPage* page = m_IdlePages.back();
    m_IdlePages.pop_back();
    return page;
}

// The kind indexes the array unchecked and must be 0 or 1. The heap comes as it was left; its used
// count is not reset here.
D3D12DescriptorHeap* D3D12DeviceCore::PopIdleHeap(int kind)
{
    std::lock_guard<std::mutex> hold(m_PoolLock);
    if (m_IdleHeaps[kind].empty())
        return nullptr;
    D3D12DescriptorHeap* heap = m_IdleHeaps[kind].back();
    m_IdleHeaps[kind].pop_back();
    return heap;
}

size_t D3D12DeviceCore::IdlePageCount()
{
    std::lock_guard<std::mutex> hold(m_PoolLock);
    return m_IdlePages.size();
}

size_t D3D12DeviceCore::IdleHeapCount(int kind)
{
    std::lock_guard<std::mutex> hold(m_PoolLock);
    return m_IdleHeaps[kind].size();
}

// Unlike ClaimFreshResource and ForgetResourceState, this and GetResourceState do not test for a
// worker, so they may be called only while one exists.
void D3D12DeviceCore::SetResourceState(ID3D12Resource* resource, uint32_t state)
{
    m_Worker->SetResourceState(resource, state);
}

bool D3D12DeviceCore::GetResourceState(ID3D12Resource* resource, uint32_t& state)
{
    return m_Worker->GetResourceState(resource, state);
}

bool D3D12DeviceCore::ClaimFreshResource(ID3D12Resource* resource, uint32_t& state)
{
    return m_Worker && m_Worker->ClaimFreshResource(resource, state);
}

void D3D12DeviceCore::ForgetResourceState(ID3D12Resource* resource)
{
    if (m_Worker)
        m_Worker->ForgetResource(resource);
}

// Fence values grow, so waiting for the largest covers the smaller ones: with 7 pending, 5 changes
// nothing and 9 replaces it. The value is only noted here; FlushCopyWait hands it to the worker.
void D3D12DeviceCore::WaitForCopyBeforeNextSubmit(uint64_t copyValue)
{
    if (copyValue > m_PendingCopyWait)
        m_PendingCopyWait = copyValue;
}

D3D12DeviceCore* GetCurrentD3D12Device()
{
    return t_CurrentDevice;
}

void SetCurrentD3D12Device(D3D12DeviceCore* device)
{
    t_CurrentDevice = device;
}
