/*
 * Indexes the common-string block so that equal text from elsewhere can be mapped to the block's
 * own copy. CreateStaticStringTable walks the block twice, first to count per bucket and then to
 * fill, and publishes the table last; Find hashes a text and searches one bucket. Found pointers
 * lead into the block, not the table, so they outlive DestroyStaticStringTable.
 */
#include "core/containers/StaticStringTable.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

StaticStringTable* g_StaticStringTable = nullptr;

} // namespace

uint32_t ElfHash(const char* text)
{
    uint32_t h = 0;
    for (const signed char* c = reinterpret_cast<const signed char*>(text); *c; ++c)
    {
        // Sign extension makes byte 0xFF subtract 1 instead of adding 255.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*c));
        // The top four bits are cleared and folded into bits 4 to 7, so the hash stays below 2^28.
        // "ab" gives 0x61, then 0x610 + 0x62 = 0x672, which is bucket 1650 % 20 = 10.
        uint32_t g = h & 0xF0000000u;
        h ^= g | (g >> 24);
    }
    return h;
}

namespace {

template <size_t... Index>
std::array<DynamicArray<StaticStringEntry>, sizeof...(Index)> MakeBuckets(std::index_sequence<Index...>)
{
    // Builds each bucket with the String category; the index only drives the expansion.
    return {((void)Index, DynamicArray<StaticStringEntry>(MemoryCategory::String))...};
}

} // namespace

StaticStringTable::StaticStringTable() : m_Buckets(MakeBuckets(std::make_index_sequence<kBucketCount>()))
{
}

const char* StaticStringTable::Find(const char* text) const
{
    if (!text)
        return nullptr;
    if (IsCommonString(text))
        return text;
    uint32_t hash = ElfHash(text);
    for (const StaticStringEntry& entry : m_Buckets[hash % kBucketCount])
    {
        if (entry.hash == hash && std::strcmp(entry.text, text) == 0)
            return entry.text;
    }
    return nullptr;
}

void CreateStaticStringTable()
{
    if (g_StaticStringTable)
        return;
    void* storage = AllocateTagged(sizeof(StaticStringTable), MemoryCategory::String, 16, __FILE__, __LINE__);
    if (!storage)
        return;
    StaticStringTable* table = new (storage) StaticStringTable();

    // Counting first lets every bucket get its exact size in one allocation, so
    // capacity equals size without a shrinking pass.
    uint32_t counts[StaticStringTable::kBucketCount] = {};
    for (const char* text = CommonStringsBegin(); text < CommonStringsEnd(); text += std::strlen(text) + 1)
        ++counts[ElfHash(text) % StaticStringTable::kBucketCount];
    for (uint32_t i = 0; i < StaticStringTable::kBucketCount; ++i)
        table->m_Buckets[i].Reserve(counts[i]);
    for (const char* text = CommonStringsBegin(); text < CommonStringsEnd(); text += std::strlen(text) + 1)
    {
        uint32_t hash = ElfHash(text);
        table->m_Buckets[hash % StaticStringTable::kBucketCount].PushBack({hash, text});
    }
    // Set last, so GetStaticStringTable does not hand out a table that is still being filled.
    g_StaticStringTable = table;
}

void DestroyStaticStringTable()
{
    StaticStringTable* table = g_StaticStringTable;
    if (!table)
        return;
    g_StaticStringTable = nullptr;
    table->~StaticStringTable();
    FreeTagged(table, MemoryCategory::String);
}

StaticStringTable* GetStaticStringTable()
{
    return g_StaticStringTable;
}
