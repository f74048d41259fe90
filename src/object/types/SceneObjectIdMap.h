#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

class SceneObject;

// Instance id to object. Writers hold the object lock; readers take no lock and
// write nothing shared. Every change is bracketed by a sequence counter (odd
// while it runs), and a reader that saw it odd, or changed, probes again.
//
// Open addressing with linear probing; erasing shifts the following entries
// back, so there are no tombstones and a table is only replaced when it grows.
// A replaced table stays allocated until the map is destroyed: a reader that
// raced the replacement reads stale but valid memory and retries. Tables only
// double, so the kept ones together are smaller than the live one.
class SceneObjectIdMap
{
public:
    // The id no object can have: marks an empty bucket.
    static constexpr int32_t kEmptyKey = -1;

    SceneObjectIdMap(uint32_t expectedEntries, MemoryCategory category);
    ~SceneObjectIdMap();
    SceneObjectIdMap(const SceneObjectIdMap&) = delete;
    SceneObjectIdMap& operator=(const SceneObjectIdMap&) = delete;

    // No lock needed. Null when the id has no entry.
    SceneObject* Find(int32_t id) const;

    // The rest under the object lock.
    // Keeps an entry that is there already; false then, or when memory runs out.
    bool Insert(int32_t id, SceneObject* object);
    bool Contains(int32_t id) const;
    // Erases the id's entry when it maps to object (any object when null).
    bool Erase(int32_t id, const SceneObject* object);
    // Calls visit(id, object) for every entry.
    template <class Visit> void ForEach(Visit visit) const
    {
        const Table* table = m_Table.load(std::memory_order_relaxed);
        for (uint32_t i = 0; table && i <= table->mask; ++i)
        {
            const int32_t key = table->Buckets()[i].key.load(std::memory_order_relaxed);
            if (key != kEmptyKey)
                visit(key, table->Buckets()[i].value.load(std::memory_order_relaxed));
        }
    }

    uint32_t GetSize() const { return m_Size; }
    uint32_t GetCapacity() const;
    uint32_t GetRetiredTableCount() const;

private:
    struct Bucket
    {
        std::atomic<int32_t> key;
        std::atomic<SceneObject*> value;
    };
    // A table's buckets follow its header.
    struct Table
    {
        uint32_t mask;
        Table* retired; // the table this one replaced

        Bucket* Buckets() { return reinterpret_cast<Bucket*>(this + 1); }
        const Bucket* Buckets() const { return reinterpret_cast<const Bucket*>(this + 1); }
    };

    static uint32_t Home(const Table* table, int32_t id)
    {
        // Both id counters step by two (run-time ids down from -2, stored ids up
        // from 2), so consecutive ids take consecutive buckets: no collisions
        // among them, and the live ids share cache lines and pages rather than
        // being spread over the whole table.
        return (uint32_t(id) >> 1) & table->mask;
    }
    Table* MakeTable(uint32_t capacity);
    // Answers how far from its home bucket the entry landed.
    static uint32_t Place(Table* table, int32_t id, SceneObject* object);
    uint32_t FindIndex(const Table* table, int32_t id) const;
    bool Grow();
    void BeginChange() { m_Sequence.fetch_add(1, std::memory_order_acq_rel); }
    void EndChange() { m_Sequence.fetch_add(1, std::memory_order_release); }

    // Read by every reader, written only by changes.
    alignas(64) std::atomic<uint32_t> m_Sequence{0};
    std::atomic<Table*> m_Table{nullptr};
    alignas(64) uint32_t m_Size = 0;
    // No entry of the current table lies farther from its home (writers only).
    uint32_t m_LongestDisplacement = 0;
    MemoryCategory m_Category;
};
