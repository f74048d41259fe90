#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstddef>
#include <cstdint>

// The 64-bit MurmurHash3 finaliser over the pointer sign-extended to 64 bits;
// the low 32 bits.
struct ResourcePointerHasher
{
    size_t operator()(const void* pointer) const
    {
        uint64_t k = uint64_t(int64_t(intptr_t(pointer)));
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ull;
        k ^= k >> 33;
        return size_t(uint32_t(k));
    }
};

// The submission worker's table from resource to its 16-bit state: open
// addressing over a power-of-two bucket array (memory category 65,
// alignment 16), hashed by the 64-bit MurmurHash3 finaliser of the
// sign-extended pointer and probed by triangular steps. Empty buckets hold
// null, erased ones all ones; the table grows at half full and shrinks when
// erasures leave it mostly empty. Not locked: its owner locks.
class D3D12ResourceStateTable
{
public:
    D3D12ResourceStateTable();
    ~D3D12ResourceStateTable();
    D3D12ResourceStateTable(const D3D12ResourceStateTable&) = delete;
    D3D12ResourceStateTable& operator=(const D3D12ResourceStateTable&) = delete;

    // The resource's state in place, or null when it is not tracked.
    uint16_t* Find(ID3D12Resource* resource)
    {
        if (!IsKey(resource))
            return nullptr;
        size_t index = Hash(resource) & m_Mask;
        for (size_t step = 1;; ++step)
        {
            Bucket& bucket = m_Buckets[index];
            if (bucket.resource == resource)
                return &bucket.state;
            if (!bucket.resource)
                return nullptr;
            index = (index + step) & m_Mask;
        }
    }
    // Inserts or overwrites; false when memory for growing ran out.
    bool Set(ID3D12Resource* resource, uint16_t state);
    void Erase(ID3D12Resource* resource);
    size_t Size() const { return m_Count; }
    size_t BucketCount() const { return m_Mask + 1; }

    static ID3D12Resource* DeletedKey() { return reinterpret_cast<ID3D12Resource*>(~uintptr_t(0)); }
    static bool IsKey(ID3D12Resource* resource) { return resource && resource != DeletedKey(); }
    static size_t Hash(const void* pointer) { return ResourcePointerHasher()(pointer); }

private:
    struct alignas(16) Bucket
    {
        ID3D12Resource* resource;
        uint16_t state;
    };
    bool Rehash(size_t buckets);

    Bucket* m_Buckets = nullptr;
    size_t m_Mask = 0;
    size_t m_Count = 0;
    size_t m_Deleted = 0;
};
