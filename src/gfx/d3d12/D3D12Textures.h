#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/d3d12/D3D12Residency.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "gfx/d3d12/D3D12SparseTextures.h"
#include "gfx/d3d12/D3D12TextureHeaps.h"
#include "images/TextureFormat.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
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
    // A depth texture, which comparisons can sample.
    bool depth = false;
    // What region updates convert to.
    TextureFormat format = 0;
    uint32_t dxgiFormat = 0;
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

// The texture-resource manager of a device: the records by texture id, their
// pool, the small-texture heaps, the residency-managed and the sparse
// textures.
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
    // A sparse 2D texture with its record; {1, 1} (nothing made) without
    // tiled resources or where the texture cannot be tiled.
    SparseTileSize CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, TextureFormat format,
                                       int32_t mipCount, int32_t colorSpace);
    void UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                          int32_t dataSize, int32_t rowPitch)
    {
        m_Sparse.UpdateTile(textureId, tileX, tileY, mip, data, dataSize, rowPitch);
    }

    size_t GetTextureCount() const { return m_Records.size(); }
    D3D12TextureRecordPool& GetRecordPool() { return m_Pool; }
    TextureHeapPool& GetHeapPool() { return m_Heaps; }
    ResidencyMap& GetResidency() { return m_Residency; }
    SparseTextureManager& GetSparseTextures() { return m_Sparse; }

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
    // A CPU descriptor with the resource's view of the kind (none for a kind
    // without a view).
    DescriptorHandle CreateView(ID3D12Resource* resource, const D3D12_RESOURCE_DESC& desc, int viewKind);
    // Gives back what the allocation kind holds beside the resource (a
    // placed slot, residency heaps, sparse tiles); the resource is only a key.
    void ReleaseAllocation(ID3D12Resource* resource, uint8_t kind, int32_t textureId);
    // A deleted texture's slot is handed out again only once the GPU has
    // passed the frame it was deleted in: a frame in flight may still read
    // the old texture from that memory while a new one is uploaded into it.
    void RetirePlacedSlot(ID3D12Resource* resource);
    void FreeRetiredSlots();
    void UploadSubresource(class UploadScope& scope, ID3D12Resource* resource, UINT subresource,
                           const uint8_t* data, int32_t width, int32_t height, const UploadFormat& format);

    D3D12DeviceCore& m_Core;
    D3D12TextureRecordPool m_Pool;
    TextureHeapPool m_Heaps{TextureHeapPool::kSmallTextureSlots};
    // Slots of deleted textures with the frame-fence value they wait for.
    std::vector<std::pair<int32_t, uint64_t>> m_RetiredSlots;
    ResidencyMap m_Residency;
    SparseTextureManager m_Sparse;
    std::unordered_map<int32_t, D3D12TextureRecord*> m_Records;
    DynamicArray<uint8_t> m_Scratch{kD3D12DeviceCategory};
};

// The textures of the calling thread's device, or null.
D3D12TextureManager* GetD3D12TextureManager();
void SetD3D12TextureManager(D3D12TextureManager* manager);
