#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "images/TextureFormat.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class D3D12DeviceCore;
struct TextureRegionUpdate;

// How a texture's memory was had.
constexpr uint8_t kD3D12AllocationCommitted = 0;
constexpr uint8_t kD3D12AllocationResidency = 1;
constexpr uint8_t kD3D12AllocationPlaced = 2;
constexpr uint8_t kD3D12AllocationSparse = 4;
// Textures up to this size go into the small-texture heaps.
constexpr uint64_t kD3D12SmallTextureLimit = 0x10000;

// Shader-resource view kinds (the texture dimensions of the device layer).
constexpr int kD3D12View2D = 4;
constexpr int kD3D12View2DArray = 5;
constexpr int kD3D12View3D = 8;
constexpr int kD3D12ViewCube = 9;
constexpr int kD3D12ViewCubeArray = 10;

// A texture's shader view over all its mips (and slices): YUY2 resources
// are read as R8G8B8A8_UINT, the packed groups as they are. False for a view
// kind that has no view.
bool DescribeD3D12TextureView(const D3D12_RESOURCE_DESC& desc, int viewKind, D3D12_SHADER_RESOURCE_VIEW_DESC& srv);

// The native record of a texture id.
struct D3D12TextureRecord
{
    ID3D12Resource* resource = nullptr;
    DescriptorHandle view;
    void* owner = nullptr;
    // An unordered-access view, for render textures that have one.
    DescriptorHandle secondView;
    SamplerBinding sampler = {};
    uint8_t allocationKind = kD3D12AllocationCommitted;
    // What region updates convert to.
    TextureFormat format = 0;
    uint32_t dxgiFormat = 0;
    // The small-texture heap and slot of a placed texture.
    int32_t heap = -1;
    int32_t slot = -1;
};

// Records in blocks of 255 with a one-byte free list each; the block last
// allocated from and the block last freed into are tried first.
class D3D12TextureRecordPool
{
public:
    static constexpr int kBlockRecords = 255;

    D3D12TextureRecordPool() = default;
    ~D3D12TextureRecordPool();
    D3D12TextureRecordPool(const D3D12TextureRecordPool&) = delete;
    D3D12TextureRecordPool& operator=(const D3D12TextureRecordPool&) = delete;

    // A cleared record; null only when no block can be had.
    D3D12TextureRecord* Allocate();
    void Free(D3D12TextureRecord* record);
    size_t GetBlockCount() const;

private:
    struct Block
    {
        alignas(D3D12TextureRecord) unsigned char records[kBlockRecords][sizeof(D3D12TextureRecord)];
        Block* next;
        uint8_t firstFree;
        uint8_t freeCount;
    };
    static D3D12TextureRecord* At(Block* block, int index)
    {
        return reinterpret_cast<D3D12TextureRecord*>(block->records[index]);
    }
    static bool Holds(const Block* block, const D3D12TextureRecord* record);
    D3D12TextureRecord* TakeFrom(Block* block);

    Block* m_First = nullptr;
    Block* m_LastAllocated = nullptr;
    Block* m_LastFreed = nullptr;
};

// Heaps of 64 slots of 64 KiB for the small textures, each texture placed in
// one slot; a heap is made when every slot of the others is taken.
class D3D12TextureHeapPool
{
public:
    static constexpr int kSlotsPerHeap = 64;

    D3D12TextureHeapPool() = default;
    ~D3D12TextureHeapPool();
    D3D12TextureHeapPool(const D3D12TextureHeapPool&) = delete;
    D3D12TextureHeapPool& operator=(const D3D12TextureHeapPool&) = delete;

    // False when the texture does not fit a slot or no heap can be had.
    bool CreatePlacedTexture(const D3D12_RESOURCE_DESC& desc, const D3D12_RESOURCE_ALLOCATION_INFO& info,
                             D3D12_RESOURCE_STATES state, D3D12TextureRecord& record);
    // The slot is free again once the GPU is done with the frame: the
    // resource's release is deferred with it.
    void FreePlacedTexture(D3D12TextureRecord& record);
    size_t GetHeapCount() const { return m_Heaps.size(); }

private:
    struct Heap
    {
        ID3D12Heap* heap;
        uint64_t used;
    };
    std::vector<Heap> m_Heaps;
};

// The texture-resource manager of a device: the records by texture id, their
// pool and the small-texture heaps.
class D3D12TextureManager
{
public:
    explicit D3D12TextureManager(D3D12DeviceCore& core);
    ~D3D12TextureManager();
    D3D12TextureManager(const D3D12TextureManager&) = delete;
    D3D12TextureManager& operator=(const D3D12TextureManager&) = delete;

    // Makes the resource (placed, residency-managed or committed) in state
    // COPY_DEST, its view of the kind and its record for the id.
    HRESULT CreateTextureResource(ID3D12Resource** out, int32_t textureId, const D3D12_RESOURCE_DESC& desc,
                                  int viewKind);
    D3D12TextureRecord* Find(int32_t textureId) const;
    // Registers a resource made elsewhere (render textures) with its views.
    D3D12TextureRecord* RegisterTextureRecord(int32_t textureId, ID3D12Resource* resource, DescriptorHandle view,
                                              DescriptorHandle secondView, uint8_t allocationKind);
    void UnregisterTexture(int32_t textureId);
    void DeleteTexture(int32_t textureId);
    void DeleteAll();

    // The uploads of the device layer. Unknown or empty uploads do nothing.
    void UploadTexture2D(int32_t textureId, int32_t dimension, const uint8_t* data, int32_t width, int32_t height,
                         TextureFormat format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace);
    void UploadCubemap(int32_t textureId, const uint8_t* data, int32_t faceStride, int32_t width,
                       TextureFormat format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace);
    void UploadTexture2DArray(int32_t textureId, const uint8_t* data, int32_t sliceStride, int32_t width,
                              int32_t height, int32_t slices, TextureFormat format, int32_t mipCount,
                              int32_t uploadMode, int32_t colorSpace, int viewKind = kD3D12View2DArray);
    void UploadTexture3D(int32_t textureId, const uint8_t* data, int32_t width, int32_t height, int32_t depth,
                         TextureFormat format, int32_t mipCount, int32_t colorSpace);
    // False (one error line) for an unknown id or a rectangle outside level 0.
    bool UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data);
    void SetTextureSamplerParameters(int32_t textureId, int32_t filter, int32_t wrap, int32_t anisotropy,
                                     float mipBias);

    size_t GetTextureCount() const { return m_Records.size(); }
    D3D12TextureRecordPool& GetRecordPool() { return m_Pool; }
    D3D12TextureHeapPool& GetHeapPool() { return m_Heaps; }

private:
    // The upload format and the DXGI format of a source format.
    struct UploadFormat
    {
        TextureFormat sourceFormat;
        TextureFormat uploadFormat;
        DXGI_FORMAT dxgiFormat;
        bool mustDecompress;
        int32_t uploadMode;
    };
    UploadFormat ChooseUploadFormat(TextureFormat format, int32_t colorSpace, int32_t uploadMode) const;
    // The record's resource, made when the id has none; null when it cannot be.
    ID3D12Resource* EnsureResource(int32_t textureId, D3D12_RESOURCE_DIMENSION dimension, int32_t width,
                                   int32_t height, int32_t depthOrSlices, int32_t mipCount, const UploadFormat& format,
                                   int viewKind);
    void UploadSubresource(class UploadScope& scope, ID3D12Resource* resource, UINT subresource,
                           const uint8_t* data, int32_t width, int32_t height, const UploadFormat& format);

    D3D12DeviceCore& m_Core;
    D3D12TextureRecordPool m_Pool;
    D3D12TextureHeapPool m_Heaps;
    std::unordered_map<int32_t, D3D12TextureRecord*> m_Records;
    DynamicArray<uint8_t> m_Scratch{kD3D12DeviceCategory};
};

// The textures of the calling thread's device, or null.
D3D12TextureManager* GetD3D12TextureManager();
void SetD3D12TextureManager(D3D12TextureManager* manager);
