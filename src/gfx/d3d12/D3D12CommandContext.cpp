/*
 * Takes one command list through recording, closing and resetting, and remembers what the list has
 * been told so far. Writers get the list from GetCommandList, which marks the context as recorded;
 * Close ends recording, and Reset opens the list again with empty state tracking. Barriers come
 * either from explicit before and after states or from the tracked state of a resource, which
 * QueueResourceState turns into entries of a caller's batch.
 */
#include "gfx/d3d12/D3D12CommandContext.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"

D3D12CommandContext::D3D12CommandContext(D3D12DeviceCore& owner)
    : m_Owner(owner), m_Draw(&owner.GetDrawResources()), m_States(kResourceStateEmptyKey, kResourceStateDeletedKey)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return;
    HRESULT result = device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                    reinterpret_cast<void**>(&m_Allocator));
    if (!D3D12Succeeded(result) || !m_Allocator)
    {
        m_Allocator = nullptr;
        LogFormat("Direct3D 12: a command allocator cannot be created (0x%08x)\n", uint32_t(result));
        return;
    }
    // Direct3D creates the list open for recording, so the context starts as empty and needs no
    // Reset before its first use.
    result = device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_Allocator, nullptr,
                                       __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&m_List));
    if (!D3D12Succeeded(result) || !m_List)
    {
        m_List = nullptr;
        LogFormat("Direct3D 12: a command list cannot be created (0x%08x)\n", uint32_t(result));
    }
}

D3D12CommandContext::~D3D12CommandContext()
{
    ReleaseD3D12Object(m_List);
    ReleaseD3D12Object(m_Allocator);
}

ID3D12GraphicsCommandList* D3D12CommandContext::GetCommandList()
{
    // Only an empty context changes here; a closed one stays closed, so asking for the list does
    // not reopen it.
    if (m_RecordingState == kD3D12ContextEmpty)
        m_RecordingState = kD3D12ContextRecorded;
    return m_List;
}

ID3D12GraphicsCommandList* D3D12CommandContext::Close()
{
    m_List->Close();
    m_RecordingState = kD3D12ContextClosed;
    return m_List;
}

void D3D12CommandContext::Reset()
{
    if (m_RecordingState != kD3D12ContextClosed)
        return;
    // The allocator's memory is reused from here on, so the GPU must have finished the list's
    // commands before Reset is called. The list is then reopened on the emptied allocator.
    m_Allocator->Reset();
    m_List->Reset(m_Allocator, nullptr);
    m_States.clear();
    m_Entries.clear();
    // Emptying the map counts as a change of state too. With an unchanged count, targets put into
    // their states on the old list would pass as ready on the new one.
    ++m_StateEpoch;
    ForgetAppliedState();
    OnReset();
    m_RecordingState = kD3D12ContextEmpty;
}

void D3D12CommandContext::OnReset()
{
    // A reset list has no heaps bound. Forgetting them makes EnsureDescriptorHeaps bind again even
    // if it gets the same heaps.
    m_CurrentHeaps[0] = m_CurrentHeaps[1] = nullptr;
    m_BoundHeaps[0][0] = m_BoundHeaps[0][1] = m_BoundHeaps[1][0] = m_BoundHeaps[1][1] = nullptr;
    m_UploadPage = nullptr;
}

void D3D12CommandContext::RecordBarrier(ID3D12Resource* resource, uint32_t before, uint32_t after,
                                        uint32_t subresource)
{
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = subresource;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATES(before);
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATES(after);
    GetCommandList()->ResourceBarrier(1, &barrier);
}

bool D3D12CommandContext::Transition(ID3D12Resource* resource, uint32_t before, uint32_t after, uint32_t subresource)
{
    if (before == after)
        return false;
    RecordBarrier(resource, before, after, subresource);
    return true;
}

void D3D12CommandContext::QueueResourceState(ID3D12Resource* resource, uint32_t state, D3D12BarrierList& barriers)
{
    uint16_t before = 0;
    // The tracked state changes here, before the barrier is recorded, so the caller has to record
    // its batch before the next command that uses the resource.
    if (!UpdateState(resource, state, before))
        return;
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATES(before);
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATES(uint16_t(state));
    barriers.push_back(barrier);
}

void D3D12CommandContext::EnsureDescriptorHeaps(const uint8_t layout[16])
{
    D3D12DescriptorHeap* resources = AcquireShaderVisibleHeap(*this, kResourceHeapKind, GetResourceDescriptorNeed(layout));
    D3D12DescriptorHeap* samplers = AcquireShaderVisibleHeap(*this, kSamplerHeapKind, GetSamplerDescriptorNeed(layout));
    if (!resources || !samplers)
        return;
    // The top bit of the layout's last byte picks the pair remembered for dispatches, otherwise
    // the pair for draws.
    D3D12DescriptorHeap** bound = m_BoundHeaps[(layout[15] & 0x80) ? 1 : 0];
    if (bound[0] == resources && bound[1] == samplers)
        return;
    bound[0] = resources;
    bound[1] = samplers;
    ID3D12DescriptorHeap* heaps[2] = {resources->Get(), samplers->Get()};
    // The call replaces the whole set of bound heaps, so both are passed even when only one
    // changed.
    GetCommandList()->SetDescriptorHeaps(2, heaps);
}

bool D3D12CommandContext::ClaimFreshResource(ID3D12Resource* resource, uint32_t& state)
{
    return m_Owner.ClaimFreshResource(resource, state);
}

void RegisterResourceState(ID3D12Resource* resource, uint32_t state)
{
    if (D3D12DeviceCore* device = GetCurrentD3D12Device())
        device->SetResourceState(resource, state);
}
