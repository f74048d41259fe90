/*
 * Shares one CPU sampler descriptor among all bindings whose keys have the same bytes. A binding's
 * new parameters become a key; when it differs, the binding gives up its old reference and
 * acquires the new one, and a key seen for the first time is translated into a sampler
 * description. Bindings reach the cache through a process-wide pointer, so the cache must be
 * created before they can hold a descriptor. Releasing lowers a count and leaves the entry in
 * place.
 */
#include "gfx/d3d12/D3D12Samplers.h"

#include "core/hash/MurmurHash.h"
#include "core/memory/Allocation.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/device/StateObjectCache.h"

#include <cstring>
#include <new>

namespace
{

// Set between Create and Destroy, null otherwise; no lock guards it.
SamplerCache* s_Cache = nullptr;

// Builds the marker keys with which the map tells empty and deleted slots, so neither may be
// stored as a real key.
SamplerKey FilledKey(uint8_t byte)
{
    SamplerKey key;
    std::memset(&key, byte, sizeof key);
    return key;
}

// By the engine's filter: point, bilinear, trilinear.
constexpr D3D12_FILTER kFilters[3] = {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                                      D3D12_FILTER_MIN_MAG_MIP_LINEAR};
// Uses the same index as kFilters, so the two tables must stay in step.
constexpr D3D12_FILTER kComparisonFilters[3] = {D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
                                                D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
                                                D3D12_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR};
// By the engine's address mode: repeat, clamp.
constexpr D3D12_TEXTURE_ADDRESS_MODE kAddressModes[2] = {D3D12_TEXTURE_ADDRESS_MODE_WRAP,
                                                         D3D12_TEXTURE_ADDRESS_MODE_CLAMP};

// Bit 0 of the index picks the filter and bit 1 the address mode, reversed: index 1 gives filter 1
// with clamp, index 2 gives filter 0 with repeat.
SamplerKey BuiltInKey(int index)
{
    SamplerKey key = {};
    key.filter = uint8_t(index & 1);
    key.addressMode = index < 2 ? 1 : 0;
    return key;
}

} // namespace

// Hashes the same bytes that operator== compares, so biases of 0.0 and -0.0 are two keys.
size_t SamplerKeyHasher::operator()(const SamplerKey& key) const
{
    uint32_t hash = 0;
    MurmurHash3_x86_32(&key, uint32_t(sizeof key), kStateObjectHashSeed, &hash);
    return hash;
}

// The filter tests run in order of precedence. Flags 0x2 with filter 1 give the linear comparison
// filter; flags 0x6 skip that branch and fall to the ordinary ones. Points-only beats anisotropy,
// and an anisotropy of 8 beats whatever filter was asked.
D3D12_SAMPLER_DESC BuildSamplerDesc(const SamplerKey& key)
{
    // Out-of-range parameters take the last entry of their table.
    const int filter = key.filter < 3 ? key.filter : 2;
    const int address = key.addressMode < 2 ? key.addressMode : 1;
    D3D12_SAMPLER_DESC desc = {};
    if ((key.flags & kSamplerFlagComparison) && !(key.flags & kSamplerFlagNoComparisonFilter))
        desc.Filter = kComparisonFilters[filter];
    else if (key.flags & kSamplerFlagPointsOnly)
        desc.Filter = kFilters[0];
    else if (key.anisotropy > 1)
        desc.Filter = D3D12_FILTER_ANISOTROPIC;
    else
        desc.Filter = kFilters[filter];
    desc.AddressU = desc.AddressV = desc.AddressW = kAddressModes[address];
    desc.MipLODBias = key.mipBias;
    desc.MaxAnisotropy = key.anisotropy;
    // Read by the comparison filters only.
    desc.ComparisonFunc = D3D12_COMPARISON_FUNC_GREATER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = D3D12_FLOAT32_MAX;
    return desc;
}

SamplerCache::SamplerCache()
    : m_Entries(FilledKey(kStateObjectEmptyByte), FilledKey(kStateObjectDeletedByte)),
      m_Allocator(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 0)
{
}

SamplerCache::~SamplerCache() = default;

SamplerCache* SamplerCache::Create()
{
    if (s_Cache)
        return s_Cache;
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(SamplerCache)), alignof(SamplerCache), kD3D12DeviceCategory,
                                          0, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    // The pointer is set before the bindings below are filled, because they find the cache through
    // GetSamplerCache and would stay empty without it.
    s_Cache = new (block) SamplerCache;
    SamplerCache& cache = *s_Cache;
    cache.m_Default = cache.Acquire(SamplerKey{});
    for (int index = 0; index < 4; ++index)
    {
        // Init clears the binding's raw memory first; Set would otherwise read an indeterminate
        // block and might release it.
        cache.m_BuiltIns[index].Init();
        cache.m_BuiltIns[index].Set(BuiltInKey(index));
    }
    return s_Cache;
}

void SamplerCache::Destroy()
{
    if (!s_Cache)
        return;
    // The built-ins let go while s_Cache is still set, since their Release looks the cache up. The
    // pointer is cleared before the destructor runs, so a binding released later just clears
    // itself.
    SamplerCache& cache = *s_Cache;
    for (SamplerBinding& binding : cache.m_BuiltIns)
        binding.Release();
    // Release takes a binding, so the default handle is wrapped in one with the all-zero key it
    // was acquired under.
    SamplerBinding defaultBinding = {SamplerKey{}, cache.m_Default.cpu, cache.m_Default.block};
    cache.Release(defaultBinding);
    cache.m_Default = {};
    s_Cache = nullptr;
    cache.~SamplerCache();
    FreeTagged(&cache, kD3D12DeviceCategory);
}

SamplerCache* GetSamplerCache()
{
    return s_Cache;
}

DescriptorHandle SamplerCache::Acquire(const SamplerKey& key)
{
    auto found = m_Entries.find(key);
    if (found != m_Entries.end())
    {
        ++found->second.users;
        return {found->second.cpu, found->second.block};
    }
    // The reserved byte patterns are no sampler anyone asks for (a NaN bias).
    if (key == FilledKey(kStateObjectEmptyByte) || key == FilledKey(kStateObjectDeletedByte))
        return m_Default;
    DescriptorHandle handle = m_Allocator.Allocate();
    if (handle.cpu.ptr)
    {
        const D3D12_SAMPLER_DESC desc = BuildSamplerDesc(key);
        GetD3D12Device()->CreateSampler(&desc, handle.cpu);
    }
    m_Entries.insert({key, Entry{handle.cpu, handle.block, 1}});
    return handle;
}

// The descriptor is not freed at zero users, so a later Acquire of the key finds it again.
// Clearing block makes a second Release of the same binding do nothing.
void SamplerCache::Release(SamplerBinding& binding)
{
    if (binding.block)
    {
        auto found = m_Entries.find(binding.key);
        if (found != m_Entries.end() && found->second.users > 0)
            --found->second.users;
    }
    binding.cpu = {};
    binding.block = nullptr;
}

int SamplerCache::GetUserCount(const SamplerKey& key) const
{
    auto found = m_Entries.find(key);
    return found == m_Entries.end() ? -1 : found->second.users;
}

// Not for a binding that still holds a reference: the memset would forget it without lowering the
// user count.
void SamplerBinding::Init()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    if (SamplerCache* cache = GetSamplerCache())
    {
        const DescriptorHandle handle = cache->Acquire(key);
        cpu = handle.cpu;
        block = handle.block;
    }
}

void SamplerBinding::Set(const SamplerKey& newKey)
{
    SamplerCache* cache = GetSamplerCache();
    if (!cache)
        return;
    // Release finds the entry by the old key, so key may be overwritten only afterwards.
    if (block)
        cache->Release(*this);
    const DescriptorHandle handle = cache->Acquire(newKey);
    key = newKey;
    cpu = handle.cpu;
    block = handle.block;
}

bool SamplerBinding::Update(uint8_t filter, uint8_t addressMode, uint8_t anisotropy, float mipBias, bool option,
                            int mode)
{
    SamplerKey next = key;
    next.filter = filter;
    next.addressMode = addressMode;
    next.anisotropy = anisotropy;
    next.mipBias = mipBias;
    // Comparison and points-only survive from the old key; the other two bits are rebuilt. Old
    // flags 0x2 with the option on and mode 1 give 0x7; with the option off and mode 0 they stay
    // 0x2.
    next.flags = uint8_t((next.flags & (kSamplerFlagComparison | kSamplerFlagPointsOnly)) | (option ? kSamplerFlagOption : 0) |
                         (mode == 1 ? kSamplerFlagNoComparisonFilter : 0));
    if (next == key)
        return false;
    Set(next);
    return true;
}

void SamplerBinding::Release()
{
    if (SamplerCache* cache = GetSamplerCache())
        cache->Release(*this);
    else
    {
        cpu = {};
        block = nullptr;
    }
}
