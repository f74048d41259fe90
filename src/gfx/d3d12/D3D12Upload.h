#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <deque>
#include <vector>

class D3D12DeviceCore;
class D3D12CommandContext;

constexpr uint32_t kUploadPageSize = 0x100000;
constexpr uint32_t kCopyRingInitialSize = 0x400000;
constexpr uint32_t kCopyRingGranularity = 0x100000;

// A 1 MiB upload buffer that one command context fills front to back.
struct UploadPage
{
    uint32_t size = kUploadPageSize;
    uint32_t used = 0;
    ID3D12Resource* resource = nullptr;
    uint8_t* mapped = nullptr;
};

// A null resource means the upload memory could not be had (logged once).
struct UploadAllocation
{
    uint8_t* cpu = nullptr;
    ID3D12Resource* resource = nullptr;
    uint64_t offset = 0;
};

// A committed upload buffer of the size in GENERIC_READ, mapped; null (and
// mapped null) when creation or Map failed, with one log line.
ID3D12Resource* CreateUploadBuffer(uint64_t size, uint8_t** mapped);
// A committed 2D texture of one level in the default heap, made in the
// state (with the clear value, or none); null (logged) when it cannot be had.
ID3D12Resource* CreateCommittedTexture2D(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t samples,
                                         D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                                         const D3D12_CLEAR_VALUE* clear = nullptr);
// Frees a page and its buffer.
void DestroyUploadPage(UploadPage* page);

// The page algorithm for any owner that keeps its own current page: a bump
// of the current page when the request fits, else the slow path below.
UploadAllocation AllocateFromNewPage(D3D12DeviceCore& device, UploadPage*& current, uint32_t size,
                                     uint32_t alignment);
inline UploadAllocation AllocateFromPage(D3D12DeviceCore& device, UploadPage*& current, uint32_t size,
                                         uint32_t alignment)
{
    if (UploadPage* page = current)
    {
        const uint64_t mask = alignment ? uint64_t(alignment) - 1 : 0;
        const uint64_t offset = (uint64_t(page->used) + mask) & ~mask;
        if (size <= kUploadPageSize && offset + size <= page->size)
        {
            page->used = uint32_t(offset + size);
            return {page->mapped + offset, page->resource, offset};
        }
    }
    return AllocateFromNewPage(device, current, size, alignment);
}
// For owners that are not a command context; takes a process-wide lock while
// graphics jobs are enabled.
UploadAllocation AllocateSharedUpload(D3D12DeviceCore& device, UploadPage*& current, uint32_t size,
                                      uint32_t alignment);
// A dedicated buffer of exactly the size, handed at once to the deferred
// release of the current frame.
UploadAllocation CreateDedicatedUpload(uint32_t size);

struct InFlightUpload
{
    uint32_t offset;
    uint32_t size;
    uint64_t fenceValue;
};

// The ring whose copies run on the copy queue; main thread only.
class CopyQueueUploader
{
public:
    explicit CopyQueueUploader(D3D12DeviceCore& device);
    ~CopyQueueUploader();
    CopyQueueUploader(const CopyQueueUploader&) = delete;
    CopyQueueUploader& operator=(const CopyQueueUploader&) = delete;

    bool IsValid() const { return m_Allocator && m_Ring; }
    // Never fails on a working device: blocks until the ring has room,
    // growing it first for a request larger than the whole ring.
    UploadAllocation Allocate(uint32_t size, uint32_t alignment);
    ID3D12GraphicsCommandList* GetCommandList();
    uint64_t Submit();
    void Flush(bool wait);

    uint32_t RingSize() const { return m_RingSize; }
    ID3D12Resource* Ring() const { return m_Ring; }
    const std::deque<InFlightUpload>& InFlight() const { return m_InFlight; }
    size_t IdleListCount() const { return m_IdleLists.size(); }
    size_t PendingListCount() const { return m_PendingLists.size(); }

private:
    struct PendingList
    {
        uint64_t fenceValue;
        ID3D12GraphicsCommandList* list;
    };
    void CreateRing(uint32_t size);
    void Retire(uint64_t completed);

    D3D12DeviceCore& m_Device;
    uint32_t m_RingSize = kCopyRingInitialSize;
    ID3D12Resource* m_Ring = nullptr;
    uint8_t* m_Mapped = nullptr;
    std::deque<InFlightUpload> m_InFlight;
    ID3D12CommandAllocator* m_Allocator = nullptr;
    std::vector<ID3D12GraphicsCommandList*> m_IdleLists;
    std::vector<PendingList> m_PendingLists;
    ID3D12GraphicsCommandList* m_CurrentList = nullptr;
};

// One upload operation, on the copy queue (main thread, when preferred) or
// on the device's current command context.
class UploadScope
{
public:
    UploadScope(D3D12DeviceCore& device, bool preferCopyQueue);
    bool UsesCopyQueue() const { return m_UseCopyQueue; }
    UploadAllocation Allocate(uint32_t size, uint32_t alignment);
    void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION& destination, UINT x, UINT y, UINT z,
                           const D3D12_TEXTURE_COPY_LOCATION& source, const D3D12_BOX* sourceBox);
    void CopyBufferRegion(uint32_t steadyState, ID3D12Resource* destination, uint64_t destinationOffset,
                          ID3D12Resource* source, uint64_t sourceOffset, uint64_t bytes);
    void End();

private:
    D3D12DeviceCore& m_Device;
    bool m_UseCopyQueue;
};
