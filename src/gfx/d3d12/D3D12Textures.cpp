/*
 * Creates, fills, updates and deletes the D3D12 textures behind the engine's integer texture ids.
 * An upload picks a DXGI format, finds or creates the resource with its view and record, then
 * writes each mip level into staging memory and records a copy from there. Memory comes from a 64
 * KiB slot, the residency manager, the sparse manager or a committed allocation; the record
 * remembers which, so that deletion undoes the right one. Placed slots are reused only after the
 * frame fence has passed. The device functions at the end mostly unbind the texture and forward to
 * the manager.
 */
#include "gfx/d3d12/D3D12Textures.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/d3d/TextureUploadPreparation.h"
#include "gfx/d3d12/D3D12BindingState.h"
#include "gfx/d3d12/D3D12Caps.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/ImageConversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr UINT kDefaultComponentMapping = 0x1688;
// D3D12 requires the rows of a buffer-to-texture copy to start 256 bytes apart or a multiple of
// that.
constexpr uint32_t kRowPitchAlignment = 256;
// D3D12 requires the offset of a placed footprint in its buffer to be a multiple of 512.
constexpr uint32_t kStagingAlignment = 512;
constexpr uint64_t kSlotSize = kD3D12SmallTextureLimit;

// Not owned. SetD3D12TextureManager sets it, and the manager's destructor clears it if it still
// points to that manager.
D3D12TextureManager* s_Manager = nullptr;

bool IsBlockFormat(TextureFormat format)
{
    // Two ranges in the order of the enum, in which BC6H comes before BC5; a format inserted into
    // either range would count as a block format too.
    return (format >= kTexFormatBC1 && format <= kTexFormatBC3) || (format >= kTexFormatBC6H && format <= kTexFormatBC5);
}

// Formats whose bytes go up as they are; the others are converted pixel by
// pixel into the DXGI format's layout.
bool IsCopiedAsIs(TextureFormat format)
{
    // A format listed here needs a conversion that ConversionTarget can name; one that is missing
    // is copied with memcpy, so its bytes must already match its DXGI format.
    switch (format)
    {
    case kTexFormatA4R4G4B4:
    case kTexFormatR8G8B8:
    case kTexFormatA8R8G8B8:
    case kTexFormatA32R32G32B32F:
    case kTexFormatR5G6B5:
    case kTexFormatR8G8B8Alt:
    case kTexFormatR4G4B4A4:
        return false;
    default:
        return true;
    }
}

// The engine format laid out as the DXGI format, for the conversions.
TextureFormat ConversionTarget(DXGI_FORMAT format)
{
    // Everything but the float format ends up as four bytes per pixel, the sRGB variants included,
    // since they differ only in how the shader reads them.
    return format == DXGI_FORMAT_R32G32B32A32_FLOAT ? kTexFormatR32G32B32A32F : kTexFormatR8G8B8A8;
}

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    // Works for powers of two only: 260 aligned to 256 is (260 + 255) & ~255 = 512, and 512 stays
    // 512.
    return (value + alignment - 1) & ~(alignment - 1);
}

// The callback that SetD3D12TextureManager installs, so that code without access to the manager
// can turn an id into descriptors. For an unknown id it leaves the output untouched.
bool LookUpViews(int32_t id, D3D12TextureViews& out)
{
    const D3D12TextureRecord* record = s_Manager ? s_Manager->Find(id) : nullptr;
    if (!record)
        return false;
    out = {};
    out.srv = record->view.cpu;
    out.resource = record->resource;
    out.sampler = record->sampler.cpu;
    out.uav = record->secondView.cpu;
    out.depth = record->depth;
    return true;
}

// A plain sampled texture: no flags, so it can be neither a render target nor a depth buffer and
// may live in the pool's heaps. The depth or slice count and the mip count are narrowed to 16
// bits.
D3D12_RESOURCE_DESC TextureDesc(D3D12_RESOURCE_DIMENSION dimension, int32_t width, int32_t height,
                                int32_t depthOrSlices, int32_t mipCount, DXGI_FORMAT format)
{
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = dimension;
    desc.Width = UINT64(width);
    desc.Height = UINT(height);
    desc.DepthOrArraySize = UINT16(depthOrSlices);
    desc.MipLevels = UINT16(mipCount);
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    return desc;
}

} // namespace

// The record pool -------------------------------------------------------------

D3D12TextureRecordPool::~D3D12TextureRecordPool()
{
    // Frees the memory without running the destructors of records still in use, so those must be
    // freed first; the manager does it with DeleteAll.
    while (Block* block = m_First)
    {
        m_First = block->next;
        FreeTagged(block, kD3D12DeviceCategory);
    }
}

// Compares addresses only: a pointer between the first byte of the block's first record and the
// end of its last belongs to the block.
bool D3D12TextureRecordPool::Holds(const Block* block, const D3D12TextureRecord* record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    return bytes >= block->records[0] && bytes < block->records[0] + sizeof block->records;
}

// A free record stores the index of the next free one in its first byte, so the list needs no
// memory of its own. The block must have a free record.
D3D12TextureRecord* D3D12TextureRecordPool::TakeFrom(Block* block)
{
    // The link is read before the new record is constructed, because construction may overwrite
    // the byte that holds it.
    const uint8_t index = block->firstFree;
    block->firstFree = block->records[index][0];
    --block->freeCount;
    m_LastAllocated = block;
    return new (block->records[index]) D3D12TextureRecord();
}

D3D12TextureRecord* D3D12TextureRecordPool::Allocate()
{
    // The block that served the last request is tried first, which spares the walk through the
    // list while it has room.
    if (m_LastAllocated && m_LastAllocated->freeCount)
        return TakeFrom(m_LastAllocated);
    // Remembers the tail, so that a new block is appended rather than put in front.
    Block* last = nullptr;
    for (Block* block = m_First; block; block = block->next)
    {
        if (block->freeCount)
            return TakeFrom(block);
        last = block;
    }
    auto* block = static_cast<Block*>(AllocateTaggedWithFlags(uint32_t(sizeof(Block)), 16, kD3D12DeviceCategory, 0,
                                                              __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // Record 0 links to 1, 1 to 2 and so on. The last link points past the end but is not
    // followed, because freeCount reaches zero first.
    for (int i = 0; i < kBlockRecords; ++i)
        block->records[i][0] = uint8_t(i + 1);
    block->next = nullptr;
    block->firstFree = 0;
    block->freeCount = kBlockRecords;
    (last ? last->next : m_First) = block;
    return TakeFrom(block);
}

// Puts the record at the head of its block's free list. A pointer that lies in no block is
// ignored, and an emptied block is kept for later records until the pool is destroyed.
void D3D12TextureRecordPool::Free(D3D12TextureRecord* record)
{
    if (!record)
        return;
    // Records are often freed in groups from one block, so the block of the last free is tested
    // before all others.
    Block* block = m_LastFreed && Holds(m_LastFreed, record) ? m_LastFreed : nullptr;
    for (Block* scan = m_First; !block && scan; scan = scan->next)
        if (Holds(scan, record))
            block = scan;
    if (!block)
        return;
    // The destructor runs before the link is written, since both use the same bytes.
    record->~D3D12TextureRecord();
    auto* bytes = reinterpret_cast<unsigned char*>(record);
    const auto index = uint8_t((bytes - block->records[0]) / sizeof(D3D12TextureRecord));
    // With firstFree at 9, freeing record 5 stores 9 in its first byte and sets firstFree to 5;
    // the next allocation from this block takes 5 and restores 9.
    bytes[0] = block->firstFree;
    block->firstFree = index;
    ++block->freeCount;
    m_LastFreed = block;
}

size_t D3D12TextureRecordPool::GetBlockCount() const
{
    size_t count = 0;
    for (const Block* block = m_First; block; block = block->next)
        ++count;
    return count;
}

// The texture-resource manager -------------------------------------------------

D3D12TextureManager* GetD3D12TextureManager()
{
    return s_Manager;
}

void SetD3D12TextureManager(D3D12TextureManager* manager)
{
    s_Manager = manager;
    // Installed and removed together with the manager, so lookups stop when it goes.
    SetD3D12TextureLookup(manager ? &LookUpViews : nullptr);
}

D3D12TextureManager::D3D12TextureManager(D3D12DeviceCore& core) : m_Core(core), m_Residency(core), m_Sparse(core)
{
}

D3D12TextureManager::~D3D12TextureManager()
{
    // Must run while the pool, the heaps and the other members still exist, as deleting a texture
    // uses them.
    DeleteAll();
    // Another manager may have been set meanwhile; that one stays.
    if (s_Manager == this)
        SetD3D12TextureManager(nullptr);
}

D3D12TextureRecord* D3D12TextureManager::Find(int32_t textureId) const
{
    const auto found = m_Records.find(textureId);
    return found == m_Records.end() ? nullptr : found->second;
}

// Ties the id to its resource and descriptors. The map entry is overwritten, so the id must not
// have a record: EnsureResource gets here only for an unknown id, and CreateSparseTexture deletes
// the old texture first.
D3D12TextureRecord* D3D12TextureManager::RegisterTextureRecord(int32_t textureId, ID3D12Resource* resource,
                                                               DescriptorHandle view, DescriptorHandle secondView,
                                                               uint8_t allocationKind)
{
    D3D12TextureRecord* record = m_Pool.Allocate();
    // Nothing has been taken over yet; the caller still owns the resource and the views and must
    // free them.
    if (!record)
        return nullptr;
    record->resource = resource;
    record->view = view;
    record->secondView = secondView;
    record->owner = this;
    record->allocationKind = allocationKind;
    record->depth = false;
    // A record may exist without a resource; it then counts as not being a depth texture.
    if (resource)
    {
        D3D12_RESOURCE_DESC desc;
        resource->GetDesc(&desc);
        record->depth = (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) != 0;
    }
    record->sampler.Init();
    m_Records[textureId] = record;
    RegisterNativeTexture({textureId, record});
    return record;
}

// Drops only the record and its sampler. The resource, its memory and its view descriptors are
// released beforehand by DeleteTexture, which still needs the record for that.
void D3D12TextureManager::UnregisterTexture(int32_t textureId)
{
    const auto found = m_Records.find(textureId);
    if (found == m_Records.end())
        return;
    D3D12TextureRecord* record = found->second;
    record->sampler.Release();
    m_Records.erase(found);
    // The native table may already hold another record under this id, which must not be removed.
    if (FindNativeTexture(textureId) == record)
        RemoveNativeTexture(textureId);
    // Comes last, because the pool reuses the record's bytes for its free list.
    m_Pool.Free(record);
}

// Fills the view description from the resource's own; an unknown kind answers false, and the
// description must then not be used.
bool DescribeD3D12TextureView(const D3D12_RESOURCE_DESC& desc, int viewKind, D3D12_SHADER_RESOURCE_VIEW_DESC& srv)
{
    srv = {};
    // YUY2 packs two pixels into four bytes, so the view reads each pair as one integer RGBA
    // texel.
    srv.Format = desc.Format == DXGI_FORMAT_YUY2 ? DXGI_FORMAT_R8G8B8A8_UINT : desc.Format;
    srv.Shader4ComponentMapping = kDefaultComponentMapping;
    switch (viewKind)
    {
    case kD3D12View2D:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        // -1 stands for every mip from the most detailed one down.
        srv.Texture2D.MipLevels = UINT(-1);
        break;
    case kD3D12View2DArray:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
        srv.Texture2DArray.MipLevels = UINT(-1);
        srv.Texture2DArray.ArraySize = desc.DepthOrArraySize;
        break;
    case kD3D12View3D:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        srv.Texture3D.MipLevels = UINT(-1);
        break;
    case kD3D12ViewCube:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
        srv.TextureCube.MipLevels = UINT(-1);
        break;
    case kD3D12ViewCubeArray:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
        srv.TextureCubeArray.MipLevels = UINT(-1);
        // The array size counts faces, the view counts cubes: 12 faces make 2 cubes.
        srv.TextureCubeArray.NumCubes = desc.DepthOrArraySize / 6u;
        break;
    default:
        return false;
    }
    return true;
}

// Picks the memory by size: up to the limit a slot of the heap pool, above it the residency
// manager if it accepts the description. When the chosen way fails or is not offered, a committed
// resource is made instead. On success the record exists and the caller gets the same pointer as
// the record, without a reference of its own.
HRESULT D3D12TextureManager::CreateTextureResource(ID3D12Resource** out, int32_t textureId,
                                                   const D3D12_RESOURCE_DESC& desc, int viewKind)
{
    *out = nullptr;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return kD3D12Fail;
    // For a description D3D12 cannot accept, the size comes back as the largest 64-bit value, so
    // it takes the large branch and not a slot.
    const D3D12_RESOURCE_ALLOCATION_INFO info = device->GetResourceAllocationInfo(0, 1, &desc);
    ID3D12Resource* resource = nullptr;
    uint8_t kind = kD3D12AllocationCommitted;
    HRESULT result = kD3D12Fail;
    if (info.SizeInBytes > kD3D12SmallTextureLimit || info.SizeInBytes > 0xFFFFFFFFull)
    {
        // Without tiled resources (tier 0, as on lavapipe) nothing is
        // accepted and large textures are committed.
        if (m_Residency.Accepts(desc))
        {
            result = m_Residency.CreateTexture(desc, textureId, &resource);
            kind = kD3D12AllocationResidency;
        }
    }
    else
    {
        // Slots the GPU has finished with are returned first, so that they are reused before
        // another heap is made.
        FreeRetiredSlots();
        result = m_Heaps.CreatePlacedTexture(desc, &resource);
        kind = kD3D12AllocationPlaced;
    }
    if (!D3D12Succeeded(result) || !resource)
    {
        D3D12_HEAP_PROPERTIES heap = {};
        heap.Type = D3D12_HEAP_TYPE_DEFAULT;
        heap.CreationNodeMask = 1;
        heap.VisibleNodeMask = 1;
        // A failed attempt may have left something here; the pointer must be null for the check
        // after the call to mean anything.
        resource = nullptr;
        result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                 nullptr, __uuidof(ID3D12Resource),
                                                 reinterpret_cast<void**>(&resource));
        // Corrects the kind set by the failed attempt, or deletion would look for a slot or a
        // residency entry that does not exist.
        kind = kD3D12AllocationCommitted;
        if (!D3D12Succeeded(result) || !resource)
            return D3D12Succeeded(result) ? kD3D12Fail : result;
    }

    // The view may come back empty if no descriptor is left; the texture is registered all the
    // same.
    DescriptorHandle view = CreateView(resource, desc, viewKind);
    D3D12TextureRecord* record = RegisterTextureRecord(textureId, resource, view, DescriptorHandle(), kind);
    if (!record)
    {
        m_Core.GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).Free(view);
        // Before the release, because the pool finds the slot by the resource's address. No GPU
        // work uses the texture yet, so the slot can be freed at once.
        ReleaseAllocation(resource, kind, textureId);
        resource->Release();
        return kD3D12OutOfMemory;
    }
    record->dxgiFormat = uint32_t(desc.Format);
    *out = resource;
    return kD3D12Ok;
}

// Answers an empty handle for an unknown view kind or when the allocator has no descriptor;
// nothing is written in either case.
DescriptorHandle D3D12TextureManager::CreateView(ID3D12Resource* resource, const D3D12_RESOURCE_DESC& desc,
                                                int viewKind)
{
    DescriptorHandle view;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv;
    if (DescribeD3D12TextureView(desc, viewKind, srv))
    {
        view = m_Core.GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).Allocate();
        if (view.block)
            GetD3D12Device()->CreateShaderResourceView(resource, &srv, view.cpu);
    }
    return view;
}

// Gives back the memory behind a resource, but not the reference to the resource itself. The
// placed case frees the slot immediately, which is why DeleteTexture retires the slot instead of
// coming here.
void D3D12TextureManager::ReleaseAllocation(ID3D12Resource* resource, uint8_t kind, int32_t textureId)
{
    switch (kind)
    {
    case kD3D12AllocationPlaced:
        m_Heaps.FreePlacedTexture(resource);
        break;
    case kD3D12AllocationResidency:
        m_Residency.RemoveTexture(textureId);
        break;
    case kD3D12AllocationSparse:
        m_Sparse.Destroy(textureId);
        break;
    // A committed resource owns its memory, which goes with its last reference.
    default:
        break;
    }
}

SparseTileSize D3D12TextureManager::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height,
                                                        TextureFormat format, int32_t mipCount, int32_t colorSpace)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device || GetGraphicsCaps().sparseTextureTier <= 0 || width <= 0 || height <= 0 || mipCount <= 0)
        return {};
    // Made again under its id: the old texture and its tiles go first, so
    // that the tiles of the new one are mapped into the new resource.
    if (Find(textureId))
        DeleteTexture(textureId);
    // Tiles hold the texture's own bytes: nothing is decompressed.
    const D3D12FormatRow& row = GetD3D12FormatTable().Get(format);
    D3D12_RESOURCE_DESC desc = TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, mipCount,
                                           DXGI_FORMAT(colorSpace == 1 ? row.dxgiSrgbFormat : row.dxgiFormat));
    // Reserved resources, whose tiles are mapped separately, must have this layout in D3D12.
    desc.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
    ID3D12Resource* resource = nullptr;
    const SparseTileSize tile = m_Sparse.Create(textureId, format, desc, &resource);
    // Without a resource nothing is registered, and the id stays unknown.
    if (!resource)
        return tile;
    DescriptorHandle view = CreateView(resource, desc, kD3D12View2D);
    D3D12TextureRecord* record =
        RegisterTextureRecord(textureId, resource, view, DescriptorHandle(), kD3D12AllocationSparse);
    if (!record)
    {
        m_Core.GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).Free(view);
        m_Sparse.Destroy(textureId);
        resource->Release();
        return {};
    }
    // Set by hand, since this path bypasses EnsureResource and CreateTextureResource, which fill
    // these fields for the other textures.
    record->format = format;
    record->dxgiFormat = uint32_t(desc.Format);
    m_Core.SetResourceState(resource, D3D12_RESOURCE_STATE_COPY_DEST);
    return tile;
}

// Takes a texture apart in a fixed order: resource, descriptors, memory, record. Unknown ids are
// ignored, so deleting twice does no harm.
void D3D12TextureManager::DeleteTexture(int32_t textureId)
{
    D3D12TextureRecord* record = Find(textureId);
    if (!record)
        return;
    // Kept because the record's pointer is cleared below, while the heap pool still needs the
    // address to find the slot.
    ID3D12Resource* const resource = record->resource;
    if (record->resource)
    {
        // The GPU may still read it in a frame in flight, and lists recorded
        // before still have its state put right when they are submitted: its
        // state is forgotten when it is released. The id is free now.
        ReleaseWhenGpuDone(record->resource);
        record->resource = nullptr;
    }
    D3D12DescriptorAllocator& allocator = m_Core.GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    allocator.Free(record->view);
    allocator.Free(record->secondView);
    // Another texture placed in this slot now would overwrite memory that a frame in flight may
    // still read, so the slot waits for the fence.
    if (record->allocationKind == kD3D12AllocationPlaced)
        RetirePlacedSlot(resource);
    else
        ReleaseAllocation(resource, record->allocationKind, textureId);
    // Last, as the steps above read the record.
    UnregisterTexture(textureId);
}

void D3D12TextureManager::RetirePlacedSlot(ID3D12Resource* resource)
{
    const int32_t slot = m_Heaps.ForgetPlacedTexture(resource);
    // The frame being recorded has not been signalled, so the slot waits for the next fence value:
    // with 41 as the last value it is tagged 42 and stays taken while the GPU has completed only
    // 41.
    if (slot != TextureHeapPool::kNoSlot)
        m_RetiredSlots.push_back({slot, m_Core.GetFrameFence().LastValue() + 1});
}

// Frees the slots whose fence value has passed and closes the gaps in place. With tags 40, 42, 41
// and 41 completed, the first and third are freed and 42 moves to the front. Called when the next
// small texture is created, so slots can stay retired for longer than the GPU needs them.
void D3D12TextureManager::FreeRetiredSlots()
{
    if (m_RetiredSlots.empty())
        return;
    const uint64_t completed = m_Core.GetFrameFence().CompletedValue();
    size_t kept = 0;
    for (const auto& retired : m_RetiredSlots)
        if (retired.second <= completed)
            m_Heaps.FreeSlot(retired.first);
        else
            m_RetiredSlots[kept++] = retired;
    m_RetiredSlots.resize(kept);
}

void D3D12TextureManager::DeleteAll()
{
    // The ids are copied first, because DeleteTexture erases from m_Records and would invalidate
    // the iterator.
    std::vector<int32_t> ids;
    ids.reserve(m_Records.size());
    for (const auto& entry : m_Records)
        ids.push_back(entry.first);
    for (int32_t id : ids)
        DeleteTexture(id);
}

// Separates the format the source bytes are in from the one the GPU gets. They differ when the
// format must be decompressed; the DXGI format is then taken from the row of the decompressed one.
D3D12TextureManager::UploadFormat D3D12TextureManager::ChooseUploadFormat(TextureFormat format, int32_t colorSpace,
                                                                          int32_t uploadMode) const
{
    UploadFormat chosen = {};
    chosen.sourceFormat = format;
    chosen.uploadMode = uploadMode;
    // Only there because the call needs somewhere to put it; the answer is not used here.
    bool rawBlocks = false;
    DecideTextureDecompression(format, chosen.uploadMode, rawBlocks, chosen.mustDecompress);
    chosen.uploadFormat = chosen.mustDecompress ? GetDecompressedUploadFormat(format) : format;
    const D3D12FormatRow& row = GetD3D12FormatTable().Get(chosen.uploadFormat);
    // Color space 1 selects the sRGB variant, any other value the plain one.
    chosen.dxgiFormat = DXGI_FORMAT(colorSpace == 1 ? row.dxgiSrgbFormat : row.dxgiFormat);
    return chosen;
}

// Finds the texture's resource or makes one. An existing texture keeps its resource: the size, mip
// count and format arguments matter only on creation, so a texture that changes shape has to be
// deleted first.
ID3D12Resource* D3D12TextureManager::EnsureResource(int32_t textureId, D3D12_RESOURCE_DIMENSION dimension,
                                                    int32_t width, int32_t height, int32_t depthOrSlices,
                                                    int32_t mipCount, const UploadFormat& format, int viewKind)
{
    if (D3D12TextureRecord* record = Find(textureId))
        return record->resource;
    const D3D12_RESOURCE_DESC desc = TextureDesc(dimension, width, height, depthOrSlices, mipCount, format.dxgiFormat);
    ID3D12Resource* resource = nullptr;
    const HRESULT result = CreateTextureResource(&resource, textureId, desc, viewKind);
    if (!D3D12Succeeded(result) || !resource)
    {
        LogFormat("Direct3D 12: texture %d (%dx%dx%d, %d mips, format %d) cannot be made (0x%08x)\n", textureId, width,
                  height, depthOrSlices, mipCount, int(format.dxgiFormat), unsigned(result));
        return nullptr;
    }
    // Agrees with the state in which the placed and committed resources are created, so the first
    // copy needs no transition.
    m_Core.SetResourceState(resource, D3D12_RESOURCE_STATE_COPY_DEST);
    // The source format, not the uploaded one: region updates receive their pixels in it and
    // convert from it.
    if (D3D12TextureRecord* record = Find(textureId))
        record->format = format.sourceFormat;
    char name[64];
    std::snprintf(name, sizeof name, "Texture %d %dx%d", textureId, width, height);
    WCHAR wide[64];
    // The name is plain ASCII, so each byte widens to one character, the terminator included.
    for (size_t i = 0; i < sizeof name; ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(name[i]));
    resource->SetName(wide);
    return resource;
}

// Fills one mip level of one slice. The layout comes from the resource itself, the pixels are
// written to staging memory by one of three ways (decompressed, copied or converted), and a copy
// into the texture is recorded.
void D3D12TextureManager::UploadSubresource(UploadScope& scope, ID3D12Resource* resource, UINT subresource,
                                            const uint8_t* data, int32_t width, int32_t height,
                                            const UploadFormat& format)
{
    ID3D12Device* device = GetD3D12Device();
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rows = 0;
    UINT64 rowSize = 0;
    UINT64 total = 0;
    // Asked with offset 0; the real place in the staging buffer is filled in before the copy. For
    // block formats the rows are rows of blocks: a 64x64 BC1 level has 16 rows of 128 bytes.
    device->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint, &rows, &rowSize, &total);
    const uint32_t pitch = AlignUp(footprint.Footprint.RowPitch, kRowPitchAlignment);
    footprint.Footprint.RowPitch = pitch;
    // A 100x100 level of four-byte pixels has rows of 400 bytes, a pitch of 512 and so takes 51200
    // bytes.
    const uint32_t size = pitch * rows * footprint.Footprint.Depth;
    const UploadAllocation staging = scope.Allocate(size, kStagingAlignment);
    // Without staging memory this level is skipped, and the caller goes on with the next one.
    if (!staging.cpu)
        return;
    uint8_t* target = staging.cpu;

    if (format.mustDecompress)
    {
        // Keeps the size given to the decompressor at one pixel or more.
        const int32_t levelWidth = std::max(width, 1);
        const int32_t levelHeight = std::max(height, 1);
        int32_t rowBytes = 0;
        const size_t blockBytes = size_t(CalculateImageByteSize(levelWidth, levelHeight, format.sourceFormat));
        const uint8_t* pixels = DecompressForUpload(levelWidth, levelHeight, format.sourceFormat, data, blockBytes,
                                                    format.uploadMode, m_Scratch, rowBytes);
        if (!pixels)
            return;
        // The decompressed row and the row of the resource can differ in length; the shorter one
        // keeps both the read and the write in bounds.
        const size_t copy = std::min<size_t>(size_t(rowBytes), size_t(rowSize));
        for (int32_t y = 0; y < levelHeight && UINT(y) < rows; ++y)
            std::memcpy(target + size_t(y) * pitch, pixels + size_t(y) * size_t(rowBytes), copy);
    }
    else if (IsCopiedAsIs(format.sourceFormat))
    {
        // Whole rows (of blocks, for the block formats), tightly packed in
        // the source.
        if (rowSize == pitch)
            std::memcpy(target, data, size_t(rowSize) * rows);
        else
            for (UINT y = 0; y < rows; ++y)
                std::memcpy(target + size_t(y) * pitch, data + size_t(y) * size_t(rowSize), size_t(rowSize));
    }
    else
    {
        const ImageRef source(width, height, GetTextureRowBytes(width, format.sourceFormat), format.sourceFormat,
                              const_cast<uint8_t*>(data));
        const TextureFormat layout = ConversionTarget(format.dxgiFormat);
        // Points straight into staging memory with the aligned pitch, so the converted rows land
        // where the copy expects them.
        const ImageRef destination(width, height, int32_t(pitch), layout, target);
        int32_t rowBytes = 0;
        // If this conversion declines, the plain blit does the work, from the same source into the
        // same target.
        if (!ConvertViaRGBA32(destination, source, 0, format.sourceFormat, format.uploadMode, width, height,
                              m_Scratch, rowBytes))
            BlitImageAt(source, destination, 0, 0);
    }

    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = resource;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.SubresourceIndex = subresource;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = staging.resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint = footprint;
    // The staging block is a part of a larger buffer, so the footprint is moved to where it
    // begins.
    from.PlacedFootprint.Offset = staging.offset;
    scope.CopyTextureRegion(to, 0, 0, 0, from, nullptr);
}

void D3D12TextureManager::UploadTexture2D(int32_t textureId, int32_t dimension, const uint8_t* data, int32_t width,
                                          int32_t height, TextureFormat format, int32_t mipCount, int32_t uploadMode,
                                          int32_t colorSpace)
{
    if (dimension != 2)
    {
        LogFormat("Direct3D 12: a 2D upload of a texture of dimension %d\n", dimension);
        return;
    }
    // One slice, so the stride of 0 is never multiplied by anything but 0.
    UploadTexture2DArray(textureId, data, 0, width, height, 1, format, mipCount, uploadMode, colorSpace,
                         kD3D12View2D);
}

void D3D12TextureManager::UploadCubemap(int32_t textureId, const uint8_t* data, int32_t faceStride, int32_t width,
                                        TextureFormat format, int32_t mipCount, int32_t uploadMode,
                                        int32_t colorSpace)
{
    // The faces are the slices of an array of six, and both sides of a face have the same length.
    UploadTexture2DArray(textureId, data, faceStride, width, width, 6, format, mipCount, uploadMode, colorSpace,
                         kD3D12ViewCube);
}

// Uploads every mip of every slice. The source holds the slices sliceStride bytes apart, each with
// its mip levels packed one after another from the largest down.
void D3D12TextureManager::UploadTexture2DArray(int32_t textureId, const uint8_t* data, int32_t sliceStride,
                                               int32_t width, int32_t height, int32_t slices, TextureFormat format,
                                               int32_t mipCount, int32_t uploadMode, int32_t colorSpace, int viewKind)
{
    // Checked before anything is created, so a bad call leaves no empty texture behind.
    if (width <= 0 || height <= 0 || slices <= 0 || !data)
        return;
    mipCount = std::max(mipCount, 1);
    const UploadFormat chosen = ChooseUploadFormat(format, colorSpace, uploadMode);
    // A texture uploaded again may be in any state: only a command list
    // of the device can move it to COPY_DEST.
    UploadScope scope(m_Core, Find(textureId) == nullptr);
    // Must follow the scope, whose flag records whether the id was still unknown; from here on the
    // id has a record.
    ID3D12Resource* resource = EnsureResource(textureId, D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, slices,
                                              mipCount, chosen, viewKind);
    if (!resource)
        return;
    const bool blocks = IsBlockFormat(format);
    for (int32_t slice = 0; slice < slices; ++slice)
    {
        const uint8_t* level = data + size_t(sliceStride) * size_t(slice);
        int32_t w = width;
        int32_t h = height;
        for (int32_t mip = 0; mip < mipCount; ++mip)
        {
            // Block formats go up in whole 4x4 blocks.
            const int32_t uploadWidth = blocks ? std::max(w, 4) : w;
            const int32_t uploadHeight = blocks ? std::max(h, 4) : h;
            // D3D12 numbers the mips of a slice consecutively: with 3 mips, mip 1 of slice 2 is
            // subresource 2 * 3 + 1 = 7.
            UploadSubresource(scope, resource, UINT(slice * mipCount + mip), level, uploadWidth, uploadHeight,
                              chosen);
            // Advances by the size in the source format, from the real level size and not the one
            // rounded up to a block.
            level += CalculateImageByteSize(w, h, format);
            // Each side halves on its own and stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
    }
    scope.End();
}

// Like the array upload, except that the depth shrinks with each mip and all slices of a level
// belong to one subresource, so a level is staged and copied as a whole.
void D3D12TextureManager::UploadTexture3D(int32_t textureId, const uint8_t* data, int32_t width, int32_t height,
                                          int32_t depth, TextureFormat format, int32_t mipCount, int32_t colorSpace)
{
    if (width <= 0 || height <= 0 || depth <= 0 || !data)
        return;
    mipCount = std::max(mipCount, 1);
    UploadFormat chosen = ChooseUploadFormat(format, colorSpace, 0);
    // Volumes are not decompressed: their formats are uncompressed ones.
    chosen.mustDecompress = false;
    UploadScope scope(m_Core, Find(textureId) == nullptr);
    ID3D12Resource* resource =
        EnsureResource(textureId, D3D12_RESOURCE_DIMENSION_TEXTURE3D, width, height, depth, mipCount, chosen,
                       kD3D12View3D);
    if (!resource)
        return;
    const uint8_t* level = data;
    int32_t w = width;
    int32_t h = height;
    int32_t d = depth;
    for (int32_t mip = 0; mip < mipCount; ++mip)
    {
        const int32_t sliceBytes = CalculateImageByteSize(w, h, format);
        // One slice after another, each converted or copied row by row.
        D3D12_RESOURCE_DESC desc;
        resource->GetDesc(&desc);
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
        UINT rows = 0;
        UINT64 rowSize = 0;
        UINT64 total = 0;
        GetD3D12Device()->GetCopyableFootprints(&desc, UINT(mip), 1, 0, &footprint, &rows, &rowSize, &total);
        const uint32_t pitch = AlignUp(footprint.Footprint.RowPitch, kRowPitchAlignment);
        footprint.Footprint.RowPitch = pitch;
        // Room for all slices of the level; d follows the same halving as the resource, so it
        // matches the depth in the footprint.
        const UploadAllocation staging = scope.Allocate(pitch * rows * UINT(d), kStagingAlignment);
        if (!staging.cpu)
            return;
        for (int32_t z = 0; z < d; ++z)
        {
            const uint8_t* slice = level + size_t(sliceBytes) * size_t(z);
            // Slices of a placed footprint lie pitch * rows bytes apart, so each one starts there,
            // whatever its size in the source.
            uint8_t* target = staging.cpu + size_t(pitch) * rows * size_t(z);
            if (IsCopiedAsIs(format))
                for (UINT y = 0; y < rows; ++y)
                    std::memcpy(target + size_t(y) * pitch, slice + size_t(y) * size_t(rowSize), size_t(rowSize));
            else
                BlitImageAt(ImageRef(w, h, GetTextureRowBytes(w, format), format, const_cast<uint8_t*>(slice)),
                            ImageRef(w, h, int32_t(pitch), ConversionTarget(chosen.dxgiFormat), target), 0, 0);
        }
        D3D12_TEXTURE_COPY_LOCATION to = {};
        to.pResource = resource;
        to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // A volume has a single array slice, so the mip number is the subresource index.
        to.SubresourceIndex = UINT(mip);
        D3D12_TEXTURE_COPY_LOCATION from = {};
        from.pResource = staging.resource;
        from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        from.PlacedFootprint = footprint;
        from.PlacedFootprint.Offset = staging.offset;
        scope.CopyTextureRegion(to, 0, 0, 0, from, nullptr);
        // Skips all slices of this level in the source; d still holds this level's depth and is
        // halved only afterwards.
        level += size_t(sliceBytes) * size_t(d);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        d = std::max(d / 2, 1);
    }
    scope.End();
}

// Replaces a rectangle of mip 0 of an existing texture with pixels in the format the texture was
// uploaded in. Answers false, with nothing recorded, when the texture is unknown, the rectangle
// does not fit, the data is too short or no staging memory is left.
bool D3D12TextureManager::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    D3D12TextureRecord* record = Find(update.textureId);
    if (!record || !record->resource || !data)
        return false;
    D3D12_RESOURCE_DESC desc;
    record->resource->GetDesc(&desc);
    // A rectangle outside the level would be written outside its subresource.
    if (update.x < 0 || update.y < 0 || update.width <= 0 || update.height <= 0 ||
        uint64_t(update.x) + uint64_t(update.width) > desc.Width ||
        uint64_t(update.y) + uint64_t(update.height) > uint64_t(desc.Height) || IsBlockFormat(record->format))
    {
        LogFormat("Direct3D 12: the region %d,%d %dx%d lies outside texture %d (%llux%u)\n", update.x, update.y,
                  update.width, update.height, update.textureId, static_cast<unsigned long long>(desc.Width),
                  desc.Height);
        return false;
    }
    const TextureFormat format = record->format;
    const DXGI_FORMAT dxgi = DXGI_FORMAT(record->dxgiFormat);
    const bool convert = !IsCopiedAsIs(format);
    const int32_t sourceRow = GetTextureRowBytes(update.width, format);
    // Converted pixels can be wider than the source ones: R5G6B5 takes two bytes each, its target
    // layout four.
    const int32_t targetRow = convert ? GetTextureRowBytes(update.width, ConversionTarget(dxgi)) : sourceRow;
    // A dataSize of 0 means the caller did not state it, and the check is skipped. Otherwise 10x10
    // pixels of four bytes need 400 bytes, and 300 are refused.
    if (uint64_t(sourceRow) * uint64_t(update.height) > update.dataSize && update.dataSize)
        return false;
    const uint32_t pitch = AlignUp(uint32_t(targetRow), kRowPitchAlignment);
    D3D12CommandContext& context = m_Core.GetContext();
    // Taken from the device's own context and not from an UploadScope: the texture has been in
    // use, so its transition and copy belong in order with the other commands.
    const UploadAllocation staging = context.AllocateUpload(pitch * uint32_t(update.height), kStagingAlignment);
    if (!staging.cpu)
        return false;
    if (convert)
        BlitImageAt(ImageRef(update.width, update.height, sourceRow, format, const_cast<uint8_t*>(data)),
                    ImageRef(update.width, update.height, int32_t(pitch), ConversionTarget(dxgi), staging.cpu), 0, 0);
    else
        for (int32_t y = 0; y < update.height; ++y)
            std::memcpy(staging.cpu + size_t(y) * pitch, data + size_t(y) * size_t(sourceRow), size_t(sourceRow));
    // Has to come before the copy, which needs its target in COPY_DEST.
    context.SetResourceState(record->resource, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = record->resource;
    // The subresource index stays 0 from the initialization, which selects the largest mip of the
    // first slice.
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = staging.resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Offset = staging.offset;
    // Describes only the rectangle, not the texture; with no source box the copy takes all of it
    // and puts it at x, y.
    from.PlacedFootprint.Footprint = {dxgi, UINT(update.width), UINT(update.height), 1, pitch};
    context.GetCommandList()->CopyTextureRegion(&to, UINT(update.x), UINT(update.y), 0, &from, nullptr);
    return true;
}

// Changes only the sampler in the record, not the resource. Anisotropy is limited to 16, the most
// D3D12 allows; unknown ids are ignored.
void D3D12TextureManager::SetTextureSamplerParameters(int32_t textureId, int32_t filter, int32_t wrap,
                                                      int32_t anisotropy, float mipBias)
{
    if (D3D12TextureRecord* record = Find(textureId))
        record->sampler.Update(uint8_t(filter), uint8_t(wrap), uint8_t(std::clamp(anisotropy, 0, 16)), mipBias,
                               false, 0);
}

// The device's texture operations -----------------------------------------------

#include "gfx/d3d12/D3D12GraphicsDevice.h"

void D3D12GraphicsDevice::UploadTexture2D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    // The texture leaves its binding slots before its contents and state change; the other
    // functions that upload, replace or delete do the same.
    m_Binding.UnbindTexture(textureId);
    m_Textures->UploadTexture2D(textureId, 2, pixels, p.width, p.height, p.format, p.mipCount,
                                int32_t(p.uploadFlags), p.colorSpace);
}

void D3D12GraphicsDevice::UploadTexture3D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    m_Binding.UnbindTexture(textureId);
    // The upload flags are not passed on: the volume path uses mode 0 and does not decompress.
    m_Textures->UploadTexture3D(textureId, pixels, p.width, p.height, p.depth, p.format, p.mipCount, p.colorSpace);
}

void D3D12GraphicsDevice::UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& p,
                                               const uint8_t* pixels)
{
    m_Binding.UnbindTexture(textureId);
    // Slices follow each other with their whole mip chains.
    const int32_t stride = CalculateMipLevelsByteSize(p.width, p.height, p.format, std::max(p.mipCount, 1));
    // p.depth is the number of slices here. The stride must cover one whole mip chain, as the
    // upload walks through a slice level by level: 4x4 with four-byte pixels and 3 mips is 64 + 16
    // + 4 = 84 bytes.
    m_Textures->UploadTexture2DArray(textureId, pixels, stride, p.width, p.height, p.depth, p.format, p.mipCount,
                                     int32_t(p.uploadFlags), p.colorSpace);
}

void D3D12GraphicsDevice::UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t, int32_t faceBytes,
                                        int32_t width, int32_t format, int32_t mipCount, uint32_t flags,
                                        int32_t colorSpace)
{
    m_Binding.UnbindTexture(textureId);
    // faceBytes is the distance from one face to the next, so it includes all mips of a face.
    m_Textures->UploadCubemap(textureId, pixels, faceBytes, width, format, mipCount, int32_t(flags), colorSpace);
}

void D3D12GraphicsDevice::UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes,
                                             int32_t faceSize, int32_t cubeCount, int32_t format, int32_t mipCount,
                                             int32_t, int32_t colorSpace)
{
    m_Binding.UnbindTexture(textureId);
    // The array holds six slices per cube, and the view divides by six again to get the number of
    // cubes.
    m_Textures->UploadTexture2DArray(textureId, pixels, faceBytes, faceSize, faceSize, cubeCount * 6, format,
                                     mipCount, 0, colorSpace, kD3D12ViewCubeArray);
}

void D3D12GraphicsDevice::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    m_Binding.UnbindTexture(update.textureId);
    // The result is dropped; when the update is refused, the texture keeps its old pixels.
    m_Textures->UpdateTextureRegion(update, data);
}

// Replaces pixels from the top left corner of the largest mip, as a region update at 0,0; other
// mips keep their contents.
void D3D12GraphicsDevice::UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& p,
                                                  const uint8_t* pixels)
{
    const D3D12TextureRecord* record = m_Textures->Find(textureId);
    if (!record || !record->resource || !pixels)
        return;
    // The record keeps the format its pixels were uploaded in: the region
    // update converts from that one only.
    if (p.format != record->format)
    {
        LogFormat("Direct3D 12: new pixels of format %d cannot replace texture %d of format %d\n", p.format,
                  textureId, record->format);
        return;
    }
    // The size is 0 for an empty rectangle. That would switch off the length check in the region
    // update, but the update refuses such a rectangle before it gets there.
    const int32_t bytes = p.width > 0 && p.height > 0 ? CalculateImageByteSize(p.width, p.height, p.format) : 0;
    m_Binding.UnbindTexture(textureId);
    m_Textures->UpdateTextureRegion(TextureRegionUpdate{textureId, 0, 0, p.width, p.height, uint32_t(bytes)}, pixels);
}

void* D3D12GraphicsDevice::GetNativeTexturePointer(int32_t textureId)
{
    const D3D12TextureRecord* record = m_Textures->Find(textureId);
    // No reference is added: the pointer is good only as long as the texture is not deleted or
    // made again.
    return record ? record->resource : nullptr;
}

void D3D12GraphicsDevice::SetTextureName(int32_t textureId, const char* name)
{
    if (const D3D12TextureRecord* record = m_Textures->Find(textureId))
        SetD3D12DebugName(record->resource, name);
}

// The unnamed parameters have no effect here; the remaining ones go into the texture's sampler.
void D3D12GraphicsDevice::SetTextureSampler(int32_t textureId, int32_t, int32_t filter, int32_t wrap,
                                            int32_t anisotropy, float mipBias, bool, int32_t, int32_t)
{
    m_Textures->SetTextureSamplerParameters(textureId, filter, wrap, anisotropy, mipBias);
}

void D3D12GraphicsDevice::DeleteTexture(int32_t textureId)
{
    // Comes before the deletion, which frees the descriptors the binding slots may refer to.
    m_Binding.UnbindTexture(textureId);
    m_Textures->DeleteTexture(textureId);
}

void D3D12GraphicsDevice::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format,
                                              int32_t mipCount, int32_t colorSpace, int32_t* tileWidth,
                                              int32_t* tileHeight)
{
    m_Binding.UnbindTexture(textureId);
    // An empty tile size tells the caller that the device or the arguments do not allow a sparse
    // texture. Either output pointer may be null.
    const SparseTileSize tile =
        m_Textures->CreateSparseTexture(textureId, width, height, TextureFormat(format), mipCount, colorSpace);
    if (tileWidth)
        *tileWidth = tile.width;
    if (tileHeight)
        *tileHeight = tile.height;
}

void D3D12GraphicsDevice::UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                           const uint8_t* data, int32_t byteSize, int32_t rowPitch)
{
    m_Textures->UpdateSparseTile(textureId, tileX, tileY, mip, data, byteSize, rowPitch);
}
