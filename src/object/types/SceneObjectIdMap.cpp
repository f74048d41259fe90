#include "object/types/SceneObjectIdMap.h"

#include <algorithm>

#include "core/sync/TaggedPointer.h"

#include <new>

namespace
{
constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint32_t kMinimumCapacity = 16;
} // namespace

SceneObjectIdMap::SceneObjectIdMap(uint32_t expectedEntries, MemoryCategory category) : m_Category(category)
{
    // At most half full.
    uint32_t capacity = kMinimumCapacity;
    while (capacity < expectedEntries * 2ull && capacity < 0x40000000u)
        capacity *= 2;
    m_Table.store(MakeTable(capacity), std::memory_order_release);
}

SceneObjectIdMap::~SceneObjectIdMap()
{
    Table* table = m_Table.load(std::memory_order_relaxed);
    while (table)
    {
        Table* retired = table->retired;
        FreeTagged(table, m_Category);
        table = retired;
    }
}

SceneObjectIdMap::Table* SceneObjectIdMap::MakeTable(uint32_t capacity)
{
    const uint64_t bytes = sizeof(Table) + uint64_t(capacity) * sizeof(Bucket);
    if (bytes > 0xFFFF0000ull)
        return nullptr;
    void* memory = AllocateTaggedWithFlags(uint32_t(bytes), 64, m_Category, kAllocateNullOnFailure, __FILE__,
                                           __LINE__);
    if (!memory)
        return nullptr;
    Table* table = static_cast<Table*>(memory);
    table->mask = capacity - 1;
    table->retired = nullptr;
    for (uint32_t i = 0; i < capacity; ++i)
    {
        new (&table->Buckets()[i].key) std::atomic<int32_t>(kEmptyKey);
        new (&table->Buckets()[i].value) std::atomic<SceneObject*>(nullptr);
    }
    return table;
}

SceneObject* SceneObjectIdMap::Find(int32_t id) const
{
    for (;;)
    {
        const uint32_t before = m_Sequence.load(std::memory_order_acquire);
        if (before & 1u)
        {
            SpinPause();
            continue;
        }
        const Table* table = m_Table.load(std::memory_order_acquire);
        SceneObject* found = nullptr;
        if (table)
        {
            // Acquiring loads: the sequence check below cannot move above them,
            // and a change they saw part of has moved the sequence already.
            uint32_t index = Home(table, id);
            for (uint32_t probes = 0; probes <= table->mask; ++probes, index = (index + 1) & table->mask)
            {
                const int32_t key = table->Buckets()[index].key.load(std::memory_order_acquire);
                if (key == id)
                {
                    found = table->Buckets()[index].value.load(std::memory_order_acquire);
                    break;
                }
                if (key == kEmptyKey)
                    break;
            }
        }
        if (m_Sequence.load(std::memory_order_acquire) == before)
            return found;
    }
}

uint32_t SceneObjectIdMap::FindIndex(const Table* table, int32_t id) const
{
    uint32_t index = Home(table, id);
    for (uint32_t probes = 0; probes <= table->mask; ++probes, index = (index + 1) & table->mask)
    {
        const int32_t key = table->Buckets()[index].key.load(std::memory_order_relaxed);
        if (key == id)
            return index;
        if (key == kEmptyKey)
            return kNotFound;
    }
    return kNotFound;
}

bool SceneObjectIdMap::Contains(int32_t id) const
{
    const Table* table = m_Table.load(std::memory_order_relaxed);
    return table && id != kEmptyKey && FindIndex(table, id) != kNotFound;
}

uint32_t SceneObjectIdMap::Place(Table* table, int32_t id, SceneObject* object)
{
    const uint32_t home = Home(table, id);
    uint32_t index = home;
    while (table->Buckets()[index].key.load(std::memory_order_relaxed) != kEmptyKey)
        index = (index + 1) & table->mask;
    // The value first: a reader that sees the key sees its object.
    table->Buckets()[index].value.store(object, std::memory_order_release);
    table->Buckets()[index].key.store(id, std::memory_order_release);
    return (index - home) & table->mask;
}

bool SceneObjectIdMap::Grow()
{
    Table* old = m_Table.load(std::memory_order_relaxed);
    if (old->mask >= 0x3FFFFFFFu)
        return false;
    // Filled while no reader can see it, so readers only wait for the swap.
    Table* table = MakeTable((old->mask + 1) * 2);
    if (!table)
        return false;
    uint32_t longest = 0;
    for (uint32_t i = 0; i <= old->mask; ++i)
    {
        const int32_t key = old->Buckets()[i].key.load(std::memory_order_relaxed);
        if (key != kEmptyKey)
            longest = std::max(longest, Place(table, key, old->Buckets()[i].value.load(std::memory_order_relaxed)));
    }
    m_LongestDisplacement = longest;
    table->retired = old;
    BeginChange();
    m_Table.store(table, std::memory_order_release);
    EndChange();
    return true;
}

bool SceneObjectIdMap::Insert(int32_t id, SceneObject* object)
{
    Table* table = m_Table.load(std::memory_order_relaxed);
    if (!table || id == kEmptyKey || FindIndex(table, id) != kNotFound)
        return false;
    if ((m_Size + 1) * 2ull > table->mask + 1ull)
    {
        if (!Grow())
            return false;
        table = m_Table.load(std::memory_order_relaxed);
    }
    BeginChange();
    m_LongestDisplacement = std::max(m_LongestDisplacement, Place(table, id, object));
    EndChange();
    ++m_Size;
    return true;
}

bool SceneObjectIdMap::Erase(int32_t id, const SceneObject* object)
{
    Table* table = m_Table.load(std::memory_order_relaxed);
    if (!table || id == kEmptyKey)
        return false;
    uint32_t hole = FindIndex(table, id);
    if (hole == kNotFound ||
        (object && table->Buckets()[hole].value.load(std::memory_order_relaxed) != object))
        return false;
    BeginChange();
    // Shift back every following entry whose home does not lie between the
    // hole and its own place, so that no probe meets an empty bucket too early.
    // No entry sits farther from its home than the longest displacement, so one
    // farther than that from the hole has its home past the hole and stays, as
    // do all after it: the scan ends there instead of running to the end of the
    // cluster (consecutive ids make one cluster as long as the live set, and
    // readers wait while a change runs).
    for (uint32_t next = (hole + 1) & table->mask;; next = (next + 1) & table->mask)
    {
        if (((next - hole) & table->mask) > m_LongestDisplacement)
            break;
        const int32_t key = table->Buckets()[next].key.load(std::memory_order_relaxed);
        if (key == kEmptyKey)
            break;
        const uint32_t home = Home(table, key);
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (stays)
            continue;
        table->Buckets()[hole].value.store(table->Buckets()[next].value.load(std::memory_order_relaxed),
                                         std::memory_order_release);
        table->Buckets()[hole].key.store(key, std::memory_order_release);
        hole = next;
    }
    table->Buckets()[hole].key.store(kEmptyKey, std::memory_order_release);
    table->Buckets()[hole].value.store(nullptr, std::memory_order_release);
    EndChange();
    --m_Size;
    return true;
}

uint32_t SceneObjectIdMap::GetCapacity() const
{
    const Table* table = m_Table.load(std::memory_order_relaxed);
    return table ? table->mask + 1 : 0;
}

uint32_t SceneObjectIdMap::GetRetiredTableCount() const
{
    uint32_t count = 0;
    const Table* table = m_Table.load(std::memory_order_relaxed);
    for (const Table* retired = table ? table->retired : nullptr; retired; retired = retired->retired)
        ++count;
    return count;
}
