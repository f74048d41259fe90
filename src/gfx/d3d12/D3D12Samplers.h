#pragma once

#include "core/containers/HashMap.h"
#include "gfx/d3d12/D3D12Descriptors.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <cstring>

// Sampling parameters as the sampler cache's key, compared and hashed as its
// 8 raw bytes.
struct SamplerKey
{
    float mipBias;
    // 0 point, 1 bilinear, 2 trilinear.
    uint8_t filter;
    // 0 repeat, 1 clamp.
    uint8_t addressMode;
    // Above 1 selects anisotropic filtering.
    uint8_t anisotropy;
    // Bit 0 an option kept with the key, bit 1 a comparison sampler, bit 2
    // suppresses the comparison filter, bit 3 a texture whose format takes
    // no filtering (sampled with points, whatever the filter asked).
    uint8_t flags;

    bool operator==(const SamplerKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
static_assert(sizeof(SamplerKey) == 8, "the key is hashed as 8 bytes");

constexpr uint8_t kSamplerFlagOption = 0x1;
constexpr uint8_t kSamplerFlagComparison = 0x2;
constexpr uint8_t kSamplerFlagNoComparisonFilter = 0x4;
constexpr uint8_t kSamplerFlagPointsOnly = 0x8;

// A texture's sampler: its key and the cache's descriptor for it; a binding
// with no block holds no reference.
struct SamplerBinding
{
    SamplerKey key;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu;
    DescriptorBlock* block;

    // Clears the record and takes the default key.
    void Init();
    // Lets the old key go (when one is held) and takes the new one.
    void Set(const SamplerKey& newKey);
    // The current key with filter, address mode, anisotropy and bias
    // replaced, the option in bit 0 and bit 2 set for mode 1 (bit 1 kept).
    // True, with the new descriptor in place, when the key changed; equal
    // parameters cost an 8-byte comparison and nothing else.
    bool Update(uint8_t filter, uint8_t addressMode, uint8_t anisotropy, float mipBias, bool option, int mode);
    // Lets the key go and clears the descriptor.
    void Release();
};

struct SamplerKeyHasher
{
    size_t operator()(const SamplerKey& key) const;
};

// Every distinct sampler of the process as one CPU descriptor, shared by
// all the textures that sample alike, with the count of its users. Entries
// stay while the cache exists; a key whose users fall to 0 keeps its
// descriptor for the next. Used on the thread that owns the device.
class SamplerCache
{
public:
    // At device construction and destruction; the cache is process-wide.
    static SamplerCache* Create();
    static void Destroy();

    DescriptorHandle Acquire(const SamplerKey& key);
    void Release(SamplerBinding& binding);
    // Built-in samplers 0 to 3: point clamp, bilinear clamp, point repeat,
    // bilinear repeat.
    const SamplerBinding& GetBuiltIn(int index) const { return m_BuiltIns[index & 3]; }
    // The all-zero key's descriptor (point, repeat, no bias).
    D3D12_CPU_DESCRIPTOR_HANDLE GetDefault() const { return m_Default.cpu; }

    // Distinct keys (each with one descriptor) and a key's users; -1 for a
    // key the cache has never seen.
    size_t GetKeyCount() const { return m_Entries.size(); }
    int GetUserCount(const SamplerKey& key) const;

private:
    struct Entry
    {
        D3D12_CPU_DESCRIPTOR_HANDLE cpu;
        DescriptorBlock* block;
        int users;
    };

    SamplerCache();
    ~SamplerCache();

    HashMap<SamplerKey, Entry, SamplerKeyHasher> m_Entries;
    D3D12DescriptorAllocator m_Allocator;
    DescriptorHandle m_Default;
    SamplerBinding m_BuiltIns[4];
};

// The process's cache while a Direct3D 12 device exists, else null.
SamplerCache* GetSamplerCache();

D3D12_SAMPLER_DESC BuildSamplerDesc(const SamplerKey& key);
