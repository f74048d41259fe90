#pragma once

#include "core/containers/HashMap.h"
#include "gfx/d3d12/D3D12ResourceStateTable.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <vector>

class D3D12DeviceCore;
class D3D12DescriptorHeap;
struct UploadPage;
struct UploadAllocation;

// The states a list expects a resource in when it starts (first) and leaves
// it in (current).
struct ResourceStateEntry
{
    ID3D12Resource* resource;
    uint16_t firstState;
    uint16_t currentState;
};

constexpr MemoryCategory kD3D12DeviceCategory = MemoryCategory(23);
// The map's reserved keys: no resource lives at address 0 or 1.
inline ID3D12Resource* const kResourceStateEmptyKey = nullptr;
inline ID3D12Resource* const kResourceStateDeletedKey = reinterpret_cast<ID3D12Resource*>(uintptr_t(1));
// A list's resources by pointer, each to its place in the list's entries
// (kept in first-use order, so that submission walks a compact array).
using ResourceStateMap = HashMap<ID3D12Resource*, uint32_t, ResourcePointerHasher>;
using ResourceStateEntries = std::vector<ResourceStateEntry>;

using D3D12BarrierList = std::vector<D3D12_RESOURCE_BARRIER>;

enum D3D12RecordingState : int
{
    kD3D12ContextEmpty = 0,
    kD3D12ContextRecorded = 1,
    kD3D12ContextClosed = 2,
};

// One command allocator with its graphics command list and what the back end
// remembers about the list while it records.
class D3D12CommandContext
{
public:
    // Creates the allocator and the list (open) on the process-wide device;
    // IsValid is false when either could not be had.
    explicit D3D12CommandContext(D3D12DeviceCore& owner);
    virtual ~D3D12CommandContext();
    D3D12CommandContext(const D3D12CommandContext&) = delete;
    D3D12CommandContext& operator=(const D3D12CommandContext&) = delete;

    bool IsValid() const { return m_Allocator && m_List; }
    D3D12DeviceCore& Owner() const { return m_Owner; }
    // The target heaps and barrier list the state application writes: the
    // owner's, or those of the recording clone that records the list.
    void SetDrawResources(D3D12DrawResources& draw) { m_Draw = &draw; }

    // The list for writing commands: a context with commands is never taken
    // for empty.
    ID3D12GraphicsCommandList* GetCommandList();
    ID3D12GraphicsCommandList* Close();
    // Only a closed context is reset; an open one keeps its commands.
    void Reset();
    int GetRecordingState() const { return m_RecordingState; }

    // One barrier for the subresource; false (nothing recorded) when the two
    // states are the same. The state map is not touched.
    bool Transition(ID3D12Resource* resource, uint32_t before, uint32_t after,
                    uint32_t subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    // The first use of a resource in the list records nothing and fixes the
    // state the list expects on entry (but for a resource no list has used
    // yet, which enters in the state it was made in and records its change
    // here); a later change records one barrier.
    void SetResourceState(ID3D12Resource* resource, uint32_t state)
    {
        uint16_t before = 0;
        if (UpdateState(resource, state, before))
            RecordBarrier(resource, before, uint16_t(state), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    }
    // The same, appending the barrier to the caller's list instead.
    void QueueResourceState(ID3D12Resource* resource, uint32_t state, D3D12BarrierList& barriers);
    const ResourceStateEntries& GetResourceStates() const { return m_Entries; }
    // The entry of a resource the list touched, or null.
    const ResourceStateEntry* FindResourceState(ID3D12Resource* resource) const
    {
        auto found = m_States.find(resource);
        return found == m_States.end() ? nullptr : &m_Entries[found->second];
    }

    // Upload memory from the context's current page (Upload).
    inline UploadAllocation AllocateUpload(uint32_t size, uint32_t alignment);

    // The shader-visible heaps (0 CBV/SRV/UAV, 1 sampler) the context fills.
    D3D12DescriptorHeap* GetCurrentHeap(int kind) const { return m_CurrentHeaps[kind]; }
    void SetCurrentHeap(int kind, D3D12DescriptorHeap* heap) { m_CurrentHeaps[kind] = heap; }
    // Makes both heaps large enough for a draw of the 16-byte descriptor
    // layout and binds them when one of them changed.
    void EnsureDescriptorHeaps(const uint8_t layout[16]);

    // Records what differs between the requested state and what the list
    // last received; true when anything was recorded. Without bindings only
    // the targets, scissor, viewport and stencil reference are applied.
    bool ApplyGraphicsState(GraphicsStateBlock& requested, const BindingTables* bindings);
    bool ApplyComputeState(const ComputeStateBlock& requested, const BindingTables& bindings);
    // Clears the requested block's targets within its viewport (flags: 1
    // colour, 2 depth, 4 stencil); nothing when the viewport is all zero.
    void ClearTargets(GraphicsStateBlock& requested, uint32_t flags, const float color[4], float depth,
                      int32_t stencil);
    // The rebind mark of an incomplete target binding is set in the
    // requested block too.
    // Whether the last applied state can draw (dispatch): a root signature
    // or pipeline state that could not be made cannot, and the draw is
    // skipped rather than run without one.
    bool CanDraw() const { return m_Applied.rootSignature && m_Applied.rootSignature->rootSignature &&
                                  m_Applied.pipelineState; }
    bool CanDispatch() const { return m_AppliedCompute.rootSignature &&
                                      m_AppliedCompute.rootSignature->rootSignature &&
                                      m_AppliedCompute.pipelineState; }
    const GraphicsStateBlock& GetAppliedGraphicsState() const { return m_Applied; }
    // Forgets what the list received, so the next application sets all.
    void ForgetAppliedState();

protected:
    // The reset hook: what the derived context remembers about the list.
    virtual void OnReset();

private:
    // A read-only depth target is bound with a read-only view in the
    // depth-read state, the layout a pipeline that writes no depth or
    // stencil renders with on a Vulkan-based runtime.
    bool BindRenderTargets(const GraphicsStateBlock& requested, bool depthReadOnly);
    void FillResourceTables(const RootSignatureRecord& record, const DescriptorLayout& layout,
                            const BindingTables& bindings, int setter);
    void FillSamplerTables(const RootSignatureRecord& record, const DescriptorLayout& layout,
                           const BindingTables& bindings, int setter);
    void FillUavTable(const RootSignatureRecord& record, const DescriptorLayout& layout,
                      const BindingTables& bindings, int setter);
    // Setter 0 draws, 1 dispatches. True when the layout changed.
    bool BindRootSignature(DescriptorLayout& appliedLayout, const RootSignatureRecord*& appliedRecord,
                           const DescriptorLayout& requested, int setter, bool& recorded);
    void BindPipelineState(ID3D12PipelineState*& applied, ID3D12PipelineState* pipeline, bool layoutChanged,
                           bool& recorded);
    void FillTables(const RootSignatureRecord& record, const DescriptorLayout& layout, const BindingTables& bindings,
                    int setter, bool& recorded);
    void SetTable(int setter, uint32_t index, uint64_t gpu);
    uint32_t m_TablesSet = 0;
    // Counts every change of the list's state map: while it stands where the
    // bound targets were last put into their states, they still are.
    uint64_t m_StateEpoch = 1;
    uint64_t m_TargetsEpoch = 0;
    bool m_DepthReadOnly = false;
    void RecordBarriers();

    void RecordBarrier(ID3D12Resource* resource, uint32_t before, uint32_t after, uint32_t subresource);
    // True when a barrier from before to the state is needed.
    bool ClaimFreshResource(ID3D12Resource* resource, uint32_t& state);
    bool UpdateState(ID3D12Resource* resource, uint32_t state, uint16_t& before)
    {
        const uint16_t wanted = uint16_t(state);
        auto found = m_States.find(resource);
        if (found == m_States.end())
        {
            // A resource no list has used yet enters the list in the state it
            // was made in, and the list records its first change itself.
            uint32_t made = 0;
            const bool fresh = ClaimFreshResource(resource, made);
            const uint16_t first = fresh ? uint16_t(made) : wanted;
            m_States.insert({resource, uint32_t(m_Entries.size())});
            m_Entries.push_back(ResourceStateEntry{resource, first, wanted});
            ++m_StateEpoch;
            if (first == wanted)
                return false;
            before = first;
            return true;
        }
        ResourceStateEntry& entry = m_Entries[found->second];
        if (entry.currentState == wanted)
            return false;
        before = entry.currentState;
        entry.currentState = wanted;
        ++m_StateEpoch;
        return true;
    }

    D3D12DeviceCore& m_Owner;
    D3D12DrawResources* m_Draw;
    ID3D12CommandAllocator* m_Allocator = nullptr;
    ID3D12GraphicsCommandList* m_List = nullptr;
    int m_RecordingState = kD3D12ContextEmpty;
    ResourceStateMap m_States;
    ResourceStateEntries m_Entries;
    UploadPage* m_UploadPage = nullptr;
    D3D12DescriptorHeap* m_CurrentHeaps[2] = {};
    // The heaps last bound for drawing and for dispatching.
    D3D12DescriptorHeap* m_BoundHeaps[2][2] = {};
    GraphicsStateBlock m_Applied;
    ComputeStateBlock m_AppliedCompute = {};

};

// Sets the process-wide state of a resource that enters the back end from
// outside a command list.
void RegisterResourceState(ID3D12Resource* resource, uint32_t state);

#include "gfx/d3d12/D3D12Upload.h"

inline UploadAllocation D3D12CommandContext::AllocateUpload(uint32_t size, uint32_t alignment)
{
    return AllocateFromPage(m_Owner, m_UploadPage, size, alignment);
}
