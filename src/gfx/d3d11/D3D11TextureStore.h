#pragma once

#include "gfx/d3d11/D3D11SparseTextures.h"
#include "images/TextureFormat.h"
#include "platform/d3d/D3D11Resources.h"

#include <cstdint>
#include <cstring>
#include <map>

// A texture's sampler settings, compared as their 8 raw bytes.
struct D3D11SamplerKey
{
    float mipBias = 0.0f;
    // 0 point, 1 bilinear, 2 trilinear.
    uint8_t filter = 0;
    // 0 repeat, 1 clamp.
    uint8_t wrap = 0;
    uint8_t anisotropy = 0;
    uint8_t flags = 0;
};
static_assert(sizeof(D3D11SamplerKey) == 8);
// Key flags: the texture has mips (it only tells sampler objects apart),
// comparison sampling requested, comparison switched off again.
constexpr uint8_t kD3D11SamplerHasMips = 1;
constexpr uint8_t kD3D11SamplerComparison = 2;
constexpr uint8_t kD3D11SamplerComparisonOff = 4;

struct D3D11SamplerKeyLess
{
    bool operator()(const D3D11SamplerKey& a, const D3D11SamplerKey& b) const
    {
        return std::memcmp(&a, &b, sizeof a) < 0;
    }
};

// The native record of a texture id: the API resource and its views with
// the texture's sampler settings.
struct D3D11TextureRecord
{
    ID3D11Resource* resource;
    ID3D11ShaderResourceView* shaderView;
    ID3D11UnorderedAccessView* randomWriteView;
    D3D11SamplerKey sampler;
    // The DXGI format recorded for copies and resolves.
    uint32_t format;
    // False for objects that belong to a caller (an outside view): deleting
    // such a record only forgets it.
    bool ownsReferences;
    // The engine format of an uploaded texture, in which region updates
    // bring their bytes; -1 for targets and outside views.
    int32_t engineFormat = -1;
};

// Fixed-block storage of texture records: a chain of blocks of 255 records,
// each with its own free list threaded through the free records' first byte.
class D3D11TextureRecordPool
{
public:
    static constexpr int kRecordsPerBlock = 255;

    D3D11TextureRecordPool() = default;
    ~D3D11TextureRecordPool();
    D3D11TextureRecordPool(const D3D11TextureRecordPool&) = delete;
    D3D11TextureRecordPool& operator=(const D3D11TextureRecordPool&) = delete;

    // Null when no new block can be had.
    D3D11TextureRecord* Allocate();
    void Free(D3D11TextureRecord* record);
    int CountBlocks() const;
    // Where a record sits: block number in the chain and index in it; -1, -1
    // for a pointer that is not one of ours.
    void Locate(const D3D11TextureRecord* record, int& block, int& index) const;

private:
    struct Block
    {
        D3D11TextureRecord records[kRecordsPerBlock];
        Block* next;
        uint8_t head;
        uint8_t freeCount;
    };
    Block* NewBlock();
    static bool Contains(const Block* block, const D3D11TextureRecord* record);

    Block* m_First = nullptr;
    Block* m_AllocateFrom = nullptr;
    Block* m_FreedTo = nullptr;
};

// The program's record pool. Its blocks live until the process ends.
D3D11TextureRecordPool& GetD3D11TextureRecordPool();

// Takes a pool record for the objects (which it then owns), with a zero
// sampler key (comparison requested when the flag is set), and registers it
// under the id; false when no record could be had or the id cannot be kept.
bool RegisterD3D11Texture(int32_t textureId, ID3D11Resource* resource, ID3D11ShaderResourceView* shaderView,
                          ID3D11UnorderedAccessView* randomWriteView, uint32_t format, bool comparison);
// An unregistered record for an outside view; it holds no references.
D3D11TextureRecord* WrapD3D11ShaderView(ID3D11ShaderResourceView* view);
// The record registered under the id, or null.
D3D11TextureRecord* FindD3D11Texture(int32_t textureId);
// The description of a resource that is a two-dimensional texture; false
// (the description left as it was) for any other or none.
bool GetD3D11Texture2DDesc(ID3D11Resource* resource, D3D11_TEXTURE2D_DESC& desc);

// A compute buffer as the store keeps it under its buffer id: the buffer
// and its two views (null when not made).
struct D3D11ComputeBufferRecord
{
    ID3D11Buffer* buffer;
    ID3D11ShaderResourceView* shaderView;
    ID3D11UnorderedAccessView* randomWriteView;
    uint32_t flags;
};

// The device's samplers, which texture of which id is bound to which stage
// slot, and the compute-resource and sparse-texture maps.
class D3D11TextureStore
{
public:
    static constexpr int kStages = 6;
    static constexpr int kSamplerSlots = 32;

    D3D11TextureStore();
    ~D3D11TextureStore();

    // Stage 1 vertex, 2 pixel, 3 geometry, 4 hull, 5 domain; sampler slot -1
    // binds no sampler. True when the texture's view was bound.
    bool SetTexture(int stage, int resourceSlot, int samplerSlot, int32_t textureId);
    // Stores the sampler settings of a texture id (mode 1 switches comparison
    // off); the record, or null for an unknown id.
    D3D11TextureRecord* SetSamplerParams(int32_t textureId, int dimension, int filter, int wrap, int anisotropy,
                                         float mipBias, bool hasMips, int colorSpace, int mode);
    // The cached sampler of the key, made on first use (null when it could
    // not be made, which binds the API's default).
    ID3D11SamplerState* GetSampler(const D3D11SamplerKey& key);
    // 0 point clamp, 1 bilinear clamp, 2 point repeat, 3 bilinear repeat;
    // any other value the all-zero key.
    ID3D11SamplerState* GetBuiltinSampler(int which);
    // Releases the record's objects (when it owns them) and unregisters it.
    void DeleteTexture(int32_t textureId);
    // Points an id at a view made outside the back end; the record holds no
    // references of its own.
    void SetExternalTexture(int32_t textureId, ID3D11ShaderResourceView* view);
    // Frees the id's record without releasing its objects and unregisters it.
    void ForgetTexture(int32_t textureId);
    // Forgets the bound samplers, so that the next binding sends.
    void ResetBindingCaches();
    // Releases every sampler, and empties the sparse-texture map.
    void Clear();

    // Uploads (D3D11TextureUpload.cpp). The first upload of an id makes its
    // texture and view; later ones overwrite the mips of the texture it has.
    // Source data: the mips of the first face or slice, largest first, then
    // the next face or slice `stride` bytes on. Colour space 1 is sRGB.
    void UploadTexture2D(int32_t textureId, int dimension, const uint8_t* data, int32_t width, int32_t height,
                         TextureFormat format, int32_t mipCount, int32_t unused, int32_t uploadMode,
                         int32_t colorSpace);
    // Writes a rectangle of one mip of an existing 2D texture; a rectangle
    // outside the mip is refused with an error.
    void UpdateTexture2DRegion(int32_t textureId, const uint8_t* data, int32_t mip, int32_t x, int32_t y,
                               int32_t width, int32_t height, TextureFormat format, int32_t unused);
    void UploadTextureCube(int32_t textureId, const uint8_t* data, int32_t faceStride, int32_t edge,
                           TextureFormat format, int32_t mipCount, int32_t unused, int32_t colorSpace);
    void UploadTexture3D(int32_t textureId, const uint8_t* data, int32_t width, int32_t height, int32_t depth,
                         TextureFormat format, int32_t mipCount, int32_t unused);
    void UploadTexture2DArray(int32_t textureId, const uint8_t* data, int32_t sliceStride, int32_t width,
                              int32_t height, int32_t sliceCount, TextureFormat format, int32_t mipCount,
                              int32_t unused, int32_t colorSpace);
    void UploadTextureCubeArray(int32_t textureId, const uint8_t* data, int32_t faceStride, int32_t edge,
                                int32_t cubeCount, TextureFormat format, int32_t mipCount, int32_t unused,
                                int32_t colorSpace);

    // Sparse textures (D3D11SparseTextures.cpp): the creation answers the
    // tile's size in texels ({1, 1} without a tiled resource); a page update
    // with null data unmaps the page.
    D3D11TileSize CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, TextureFormat format,
                                      int32_t mipCount, int32_t colorSpace);
    void UpdateSparseTexturePage(int32_t textureId, int32_t x, int32_t y, int32_t mip, const uint8_t* data,
                                 int32_t dataSize, int32_t rowPitch);
    const D3D11SparseTexture* FindSparseTexture(int32_t textureId) const
    {
        return FindD3D11SparseTexture(m_SparseTextures, textureId);
    }

    // The resource of the first colour target of the last target bind: a
    // texture being drawn into is not sampled at the same time.
    void SetActiveColorResource(ID3D11Resource* resource) { m_ActiveColorResource = resource; }
    ID3D11SamplerState* GetBoundSampler(int stage, int slot) const { return m_BoundSamplers[stage * kSamplerSlots + slot]; }
    size_t CountSamplers() const { return m_Samplers.size(); }
    uint32_t GetBindingGeneration() const { return m_BindingGeneration; }

    std::map<int32_t, void*>& GetComputeResources() { return m_ComputeResources; }
    // The compute buffer of the id, or null (id 0 is none).
    const D3D11ComputeBufferRecord* FindComputeBuffer(int32_t id) const
    {
        if (id == 0)
            return nullptr;
        const auto found = m_ComputeResources.find(id);
        return found != m_ComputeResources.end() ? static_cast<const D3D11ComputeBufferRecord*>(found->second)
                                                 : nullptr;
    }
    std::map<int32_t, void*>& GetSparseTextures() { return m_SparseTextures; }

private:
    std::map<D3D11SamplerKey, ID3D11SamplerState*, D3D11SamplerKeyLess> m_Samplers;
    uint32_t m_BindingWords[48];
    ID3D11SamplerState* m_BoundSamplers[kStages * kSamplerSlots];
    std::map<int32_t, void*> m_ComputeResources;
    std::map<int32_t, void*> m_SparseTextures;
    ID3D11Resource* m_ActiveColorResource = nullptr;
    uint32_t m_BindingGeneration = 0;
    D3D11SamplerKey m_LastKey;
    ID3D11SamplerState* m_LastSampler = nullptr;
    bool m_HasLastSampler = false;
};
