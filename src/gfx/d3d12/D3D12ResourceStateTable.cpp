/*
 * Maps resource pointers to 16-bit states in an open-addressed table. A bucket is free (null),
 * erased (a marker) or live. Set and Erase both go through Find first, then resize through Rehash
 * when the table gets too full or too empty. Resources are neither retained nor released here.
 */
#include "gfx/d3d12/D3D12ResourceStateTable.h"

#include "core/containers/HashMap.h"
#include "core/memory/Allocation.h"

#include <cstring>

namespace
{

void* AllocateBuckets(size_t bytes)
{
    // The allocator takes a 32-bit size; a larger request would be truncated by the cast.
    if (bytes > UINT32_MAX)
        return nullptr;
    void* block = AllocateTaggedWithFlags(uint32_t(bytes), kHashMapAlignment, kHashMapCategory, 0, __FILE__, __LINE__);
    if (block)
        std::memset(block, 0, bytes);
    return block;
}

} // namespace

D3D12ResourceStateTable::D3D12ResourceStateTable()
{
    Rehash(kHashMapMinimumBuckets);
}

D3D12ResourceStateTable::~D3D12ResourceStateTable()
{
    if (m_Buckets)
        FreeTagged(m_Buckets, kHashMapCategory);
}

// `buckets` must be a power of two, for the mask. Failure leaves the old table intact; success
// drops erased markers and invalidates pointers from Find.
bool D3D12ResourceStateTable::Rehash(size_t buckets)
{
    auto* fresh = static_cast<Bucket*>(AllocateBuckets(buckets * sizeof(Bucket)));
    if (!fresh)
        return false;
    Bucket* old = m_Buckets;
    const size_t oldCount = old ? m_Mask + 1 : 0;
    m_Buckets = fresh;
    m_Mask = buckets - 1;
    m_Deleted = 0;
    for (size_t i = 0; i < oldCount; ++i)
    {
        if (!IsKey(old[i].resource))
            continue;
        size_t index = Hash(old[i].resource) & m_Mask;
        for (size_t step = 1; m_Buckets[index].resource; ++step)
            index = (index + step) & m_Mask;
        m_Buckets[index] = old[i];
    }
    if (old)
        FreeTagged(old, kHashMapCategory);
    return true;
}

bool D3D12ResourceStateTable::Set(ID3D12Resource* resource, uint16_t state)
{
    if (!IsKey(resource))
        return false;
    if (uint16_t* existing = Find(resource))
    {
        *existing = state;
        return true;
    }
    // Live and erased buckets together stay below half of the table.
    if ((m_Count + m_Deleted + 1) * 2 > m_Mask + 1)
    {
        size_t buckets = HashTableBucketCount(m_Count + 1);
        if (!Rehash(buckets))
            return false;
    }
    size_t index = Hash(resource) & m_Mask;
    for (size_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        // Find has already ruled the key out, so reusing an erased bucket cannot create a
        // duplicate.
        if (!IsKey(bucket.resource))
        {
            if (bucket.resource)
                --m_Deleted;
            bucket.resource = resource;
            bucket.state = state;
            ++m_Count;
            return true;
        }
        index = (index + step) & m_Mask;
    }
}

void D3D12ResourceStateTable::Erase(ID3D12Resource* resource)
{
    uint16_t* state = Find(resource);
    if (!state)
        return;
    Bucket* bucket = reinterpret_cast<Bucket*>(reinterpret_cast<uint8_t*>(state) - offsetof(Bucket, state));
    // A marker, not null, because null would end probe chains that pass through this bucket.
    bucket->resource = DeletedKey();
    --m_Count;
    ++m_Deleted;
    // Mostly empty after erasures: the table shrinks to what it holds.
    if (m_Mask + 1 > kHashMapMinimumBuckets && m_Count * 8 < m_Mask + 1)
        Rehash(HashTableBucketCount(m_Count));
}
