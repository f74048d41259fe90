/*
 * Keeps one private copy of each text with an integer id, in an ordered map and in a hash table
 * over the same copies. A new entry goes into the map and then through IndexInsert, which grows
 * the table by way of NewIndex when needed and fills a slot with PlaceInIndex. Writers hold the
 * map's exclusive lock while readers probe the table without it, so a table and its slots must be
 * complete before the release store that shows them.
 */
#include "gfx/shaders/InternedTextMap.h"

#include <new>

char* CopyInternedText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy =
        static_cast<char*>(AllocateTaggedWithFlags(uint32_t(length + 1), 16, kShaderDataCategory, 0, __FILE__, __LINE__));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeInternedText(char* text)
{
    FreeTagged(text, kShaderDataCategory);
}

InternedTextMap::~InternedTextMap()
{
    // No other thread may still read the map here: the index slots point at the same copies that
    // this loop frees.
    for (const auto& entry : m_Map)
        FreeInternedText(const_cast<char*>(entry.first));
    Index* index = m_Index.exchange(nullptr, std::memory_order_acq_rel);
    while (index)
    {
        // Read before the free, because the link lies inside the block that goes.
        Index* previous = index->previous;
        for (uint32_t i = 0; i <= index->mask; ++i)
            index->slots[i].~IndexSlot();
        FreeTagged(index, kShaderDataCategory);
        index = previous;
    }
}

InternedTextMap::Index* InternedTextMap::NewIndex(uint32_t capacity, Index* previous)
{
    const uint32_t bytes = uint32_t(sizeof(Index) + sizeof(IndexSlot) * capacity);
    void* block = AllocateTagged(bytes, kShaderDataCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* index = static_cast<Index*>(block);
    // The capacity must be a power of two for the mask to wrap slot numbers: 64 gives mask 63.
    index->mask = capacity - 1;
    index->count = 0;
    index->previous = previous;
    index->slots = reinterpret_cast<IndexSlot*>(static_cast<uint8_t*>(block) + sizeof(Index));
    for (uint32_t i = 0; i < capacity; ++i)
        new (&index->slots[i]) IndexSlot();
    return index;
}

void InternedTextMap::PlaceInIndex(Index& index, uint32_t hash, uint32_t length, int32_t id, const char* text)
{
    // Hash 127 with mask 63 starts at slot 63 and, if that is taken, goes on at (63 + 1) & 63 = 0.
    // The loop needs a free slot and a non-zero hash, and does not look for duplicates.
    uint32_t slot = hash & index.mask;
    while (index.slots[slot].hash.load(std::memory_order_relaxed) != 0)
        slot = (slot + 1) & index.mask;
    IndexSlot& entry = index.slots[slot];
    entry.length = length;
    entry.id = id;
    entry.text = text;
    entry.hash.store(hash, std::memory_order_release);
    ++index.count;
}

void InternedTextMap::IndexInsert(const char* copy, int32_t id)
{
    Index* index = m_Index.load(std::memory_order_relaxed);
    const uint32_t capacity = index ? index->mask + 1 : 0;
    // With 64 slots the 33rd entry grows the table to 128, since 33 * 2 exceeds 64.
    if (!index || (index->count + 1) * 2 > capacity)
    {
        // The new table gets every entry before readers see it; the old one
        // stays readable as it was. Without memory the index simply stays as
        // it is: the ordered map still answers.
        Index* grown = NewIndex(capacity ? capacity * 2 : 64, index);
        if (!grown)
            return;
        if (index)
            for (uint32_t i = 0; i <= index->mask; ++i)
            {
                const IndexSlot& entry = index->slots[i];
                const uint32_t hash = entry.hash.load(std::memory_order_relaxed);
                if (hash != 0)
                    PlaceInIndex(*grown, hash, entry.length, entry.id, entry.text);
            }
        m_Index.store(grown, std::memory_order_release);
        index = grown;
    }
    uint32_t length = 0;
    const uint32_t hash = HashText(copy, length);
    PlaceInIndex(*index, hash, length, id, copy);
}

const char* InternedTextMap::FindTextOfId(int32_t id) const
{
    const char* text = nullptr;
    m_Lock.LockShared();
    for (const auto& entry : m_Map)
    {
        if (entry.second == id)
        {
            // The pointer outlives the lock because entries are not removed before the map is
            // destroyed.
            text = entry.first;
            break;
        }
    }
    m_Lock.UnlockShared();
    return text;
}

bool CreateInternedTextMap(std::atomic<InternedTextMap*>& global)
{
    if (global.load(std::memory_order_acquire))
        return false;
    void* block = AllocateTagged(sizeof(InternedTextMap), kShaderDataCategory, 16, __FILE__, __LINE__);
    global.store(new (block) InternedTextMap(), std::memory_order_release);
    return true;
}

void DestroyInternedTextMap(std::atomic<InternedTextMap*>& global)
{
    if (InternedTextMap* map = global.exchange(nullptr, std::memory_order_acq_rel))
    {
        map->~InternedTextMap();
        FreeTagged(map, kShaderDataCategory);
    }
}
