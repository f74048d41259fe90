#pragma once

#include "core/hash/SpookyHash.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Records keyed by their first 16 bytes, a Hash128.
struct LightEntry
{
    Hash128 key; // the light's state hash
    int32_t instanceId;
    uint32_t padding;
};
static_assert(sizeof(LightEntry) == 24);

struct SystemEntry
{
    Hash128 key; // data-set key
    Hash128 systemId;
};
static_assert(sizeof(SystemEntry) == 32);

struct ProbeSetEntry
{
    Hash128 key; // data-set key
    Hash128 probeSetId;
};
static_assert(sizeof(ProbeSetEntry) == 32);

constexpr MemoryCategory kSortedIdSetCategory = MemoryCategory(5);

inline const Hash128& IdKeyOf(const Hash128& key)
{
    return key;
}
template <class T>
const Hash128& IdKeyOf(const T& record)
{
    return record.key;
}

// The identifier order on records by their leading key.
struct IdKeyOrder
{
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        return Hash128::Less(IdKeyOf(a), IdKeyOf(b));
    }
};

// On a range sorted by key, keeps the first record of every run of equal keys
// (whole records are copied) and returns the new end.
template <class T, class Order = IdKeyOrder>
T* RemoveAdjacentDuplicates(T* first, T* last, Order less = Order())
{
    if (first == last)
        return first;
    T* p = first;
    while (p + 1 != last && less(*p, *(p + 1)))
        ++p;
    if (p + 1 == last)
        return last;
    T* out = p + 1;
    for (T* e = p + 1; e != last; ++e)
    {
        // Compared with its predecessor in the input, not with the last record kept.
        if (less(*(e - 1), *e))
        {
            if (out != e)
                std::memcpy(static_cast<void*>(out), e, sizeof(T));
            ++out;
        }
    }
    return out;
}

template <class T, class Order>
class SortedIdSet;

// What a reconciliation must add (bare keys or whole records, as the wanted
// set holds them) and which current entries it must remove.
template <class Added, class Removed>
struct IdSetChangeList
{
    DynamicArray<Added> toAdd{MemoryCategory::Temporary};
    DynamicArray<Removed> toRemove{MemoryCategory::Temporary};
};

// A flat array of records that is sorted only when a search, walk or hash
// needs it, with a cached hash over its keys.
template <class T, class Order = IdKeyOrder>
class SortedIdSet
{
public:
    explicit SortedIdSet(MemoryCategory category = kSortedIdSetCategory) : elements(category) {}

    DynamicArray<T> elements;
    bool unsorted = false;
    Hash128 contentHash{};
    bool hashStale = false;

    uint32_t Size() const { return elements.size(); }
    T* Begin() { return elements.begin(); }
    T* End() { return elements.end(); }

    void Append(const T& record)
    {
        if (elements.capacity() == elements.size())
            elements.Reserve(elements.capacity() ? elements.capacity() * 2 : 1);
        elements.PushBack(record);
        MarkChanged();
    }

    void MarkChanged()
    {
        unsorted = true;
        hashStale = true;
    }

    void Clear()
    {
        elements.ResizeUninitialized(0);
        MarkChanged();
    }

    void Normalize()
    {
        if (unsorted && elements.size() >= 2)
        {
            std::sort(elements.begin(), elements.end(), Order());
            T* last = RemoveAdjacentDuplicates(elements.begin(), elements.end(), Order());
            elements.ResizeUninitialized(uint32_t(last - elements.begin()));
        }
        unsorted = false;
    }

    // The keys chained through the 128-bit SpookyHash from zero seeds; zero
    // for an empty set. Unchanged sets answer from the cache.
    Hash128 ContentHash()
    {
        if (!hashStale)
            return contentHash;
        Normalize();
        uint64_t h1 = 0, h2 = 0;
        for (const T& record : elements)
            SpookyHash128(&IdKeyOf(record), sizeof(Hash128), &h1, &h2);
        for (int i = 0; i < 8; ++i)
        {
            contentHash.m_Bytes[i] = uint8_t(h1 >> (8 * i));
            contentHash.m_Bytes[8 + i] = uint8_t(h2 >> (8 * i));
        }
        hashStale = false;
        return contentHash;
    }

    // The record whose key equals key in all 16 bytes, or End().
    T* Find(const Hash128& key)
    {
        Normalize();
        T* found = std::lower_bound(elements.begin(), elements.end(), key, Order());
        return found != elements.end() && !Hash128::NotEqual(IdKeyOf(*found), key) ? found : elements.end();
    }

    // Swap-removes the record of key; false when absent.
    bool Remove(const Hash128& key)
    {
        T* found = Find(key);
        if (found == elements.end())
            return false;
        SwapRemoveAt(uint32_t(found - elements.begin()));
        MarkChanged();
        return true;
    }

    void RemoveMany(const Hash128* keys, uint32_t count)
    {
        constexpr uint32_t kStackIndices = 1996 / sizeof(uint32_t);
        uint32_t stackIndices[kStackIndices];
        uint32_t* indices = stackIndices;
        if (count > kStackIndices)
        {
            indices = static_cast<uint32_t*>(
                AllocateTagged(count * uint32_t(sizeof(uint32_t)), MemoryCategory::Temporary, 4, __FILE__, __LINE__));
            if (!indices)
                return;
        }
        uint32_t found = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            T* record = Find(keys[i]);
            if (record != elements.end())
                indices[found++] = uint32_t(record - elements.begin());
        }
        std::sort(indices, indices + found);
        // A key given twice must not remove a second record that was swapped
        // into its slot.
        const uint32_t unique = uint32_t(std::unique(indices, indices + found) - indices);
        for (uint32_t i = unique; i-- > 0;)
            SwapRemoveAt(indices[i]);
        if (found > 0)
            MarkChanged();
        if (indices != stackIndices)
            FreeTagged(indices, MemoryCategory::Temporary);
    }

private:
    void SwapRemoveAt(uint32_t index)
    {
        const uint32_t last = elements.size() - 1;
        if (index != last)
            std::memcpy(static_cast<void*>(elements.begin() + index), elements.begin() + last, sizeof(T));
        elements.ResizeUninitialized(last);
    }
};

// Reconciles current against wanted: 0 when their content hashes agree;
// otherwise the merge walk's additions and removals, in key order, and their
// total.
template <class Current, class Wanted, class Order>
uint32_t Diff(SortedIdSet<Current, Order>& current, SortedIdSet<Wanted, Order>& wanted,
              IdSetChangeList<Wanted, Current>& changes)
{
    if (!Hash128::NotEqual(current.ContentHash(), wanted.ContentHash()))
        return 0;
    current.Normalize();
    wanted.Normalize();
    const Order less;
    const Current* p = current.elements.begin();
    const Current* pEnd = current.elements.end();
    const Wanted* q = wanted.elements.begin();
    const Wanted* qEnd = wanted.elements.end();
    while (p != pEnd || q != qEnd)
    {
        if (p == pEnd)
            changes.toAdd.PushBack(*q++);
        else if (q == qEnd)
            changes.toRemove.PushBack(*p++);
        else if (!Hash128::NotEqual(IdKeyOf(*p), IdKeyOf(*q)))
        {
            ++p;
            ++q;
        }
        else if (less(*q, *p))
        {
            do
                changes.toAdd.PushBack(*q++);
            while (q != qEnd && less(*q, *p));
        }
        else
        {
            do
                changes.toRemove.PushBack(*p++);
            while (p != pEnd && less(*p, *q));
        }
    }
    return changes.toAdd.size() + changes.toRemove.size();
}

// Contiguous Hash128s kept ascending and free of duplicates: the manager's
// work queues.
struct SortedHashVector
{
    Hash128* begin = nullptr;
    Hash128* end = nullptr;
    Hash128* capacityEnd = nullptr;
    MemoryCategory category = MemoryCategory(79);

    uint32_t Size() const { return uint32_t(end - begin); }
    uint32_t Capacity() const { return uint32_t(capacityEnd - begin); }
    void Clear() { end = begin; }
    void Free()
    {
        if (begin)
            FreeTagged(begin, category);
        begin = end = capacityEnd = nullptr;
    }
};

struct SortedInsertResult
{
    Hash128* position;
    bool inserted;
};

// The position of key, inserting it at its lower bound when absent. Grows by
// half the capacity, or to the needed size when that is larger; position is
// null when the storage could not grow.
inline SortedInsertResult InsertSortedUnique(SortedHashVector& vector, const Hash128& key)
{
    Hash128* at = std::lower_bound(vector.begin, vector.end, key, IdKeyOrder());
    if (at != vector.end && !Hash128::NotEqual(*at, key))
        return {at, false};
    uint32_t index = uint32_t(at - vector.begin);
    const uint32_t size = vector.Size();
    if (vector.end == vector.capacityEnd)
    {
        const uint32_t capacity = vector.Capacity();
        const uint32_t grown = std::max(capacity + capacity / 2, size + 1);
        auto* block = static_cast<Hash128*>(
            AllocateTagged(grown * uint32_t(sizeof(Hash128)), vector.category, alignof(Hash128), __FILE__, __LINE__));
        if (!block)
            return {nullptr, false};
        if (size)
            std::memcpy(static_cast<void*>(block), vector.begin, size * sizeof(Hash128));
        if (vector.begin)
            FreeTagged(vector.begin, vector.category);
        vector.begin = block;
        vector.end = block + size;
        vector.capacityEnd = block + grown;
    }
    Hash128* slot = vector.begin + index;
    std::memmove(static_cast<void*>(slot + 1), slot, (size - index) * sizeof(Hash128));
    *slot = key;
    ++vector.end;
    return {slot, true};
}
