#pragma once

#include "core/containers/HashFunctions.h"
#include "core/memory/Allocation.h"

#include <sparsehash/dense_hash_map>

#include <cstddef>
#include <functional>
#include <utility>

// Buckets of a map whose owner names no other category.
constexpr MemoryCategory kHashMapCategory = MemoryCategory(65);
constexpr uint32_t kHashMapAlignment = 16;
constexpr size_t kHashMapMinimumBuckets = 32;

// Buckets for a table that will hold wanted entries: the smallest power of two,
// at least kHashMapMinimumBuckets, that keeps the entries below half of it.
constexpr size_t HashTableBucketCount(size_t wanted)
{
    size_t buckets = kHashMapMinimumBuckets;
    while (buckets / 2 <= wanted && buckets <= (SIZE_MAX >> 1))
        buckets *= 2;
    return buckets;
}

// Bucket arrays through the memory manager, in the category that is part of the
// map's type.
template <typename T, MemoryCategory Category = kHashMapCategory> class HashMapAllocator
{
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;

    template <typename U> struct rebind
    {
        using other = HashMapAllocator<U, Category>;
    };

    HashMapAllocator() = default;
    template <typename U> HashMapAllocator(const HashMapAllocator<U, Category>&) {}

    pointer allocate(size_type n, const_pointer = nullptr)
    {
        size_t bytes = n * sizeof(T);
        // The memory manager takes 32-bit sizes; a wider one cannot be had.
        if (n > UINT32_MAX / sizeof(T))
            bytes = UINT32_MAX;
        return static_cast<pointer>(
            AllocateTaggedWithFlags(uint32_t(bytes), kHashMapAlignment, Category, 0, __FILE__, __LINE__));
    }
    void deallocate(pointer p, size_type) { FreeTagged(p, Category); }

    size_type max_size() const { return UINT32_MAX / sizeof(T); }
    pointer address(reference r) const { return &r; }
    const_pointer address(const_reference r) const { return &r; }
    void construct(pointer p, const value_type& value) { new (p) value_type(value); }
    void destroy(pointer p) { p->~value_type(); }

    friend bool operator==(const HashMapAllocator&, const HashMapAllocator&) { return true; }
    friend bool operator!=(const HashMapAllocator&, const HashMapAllocator&) { return false; }
};

// The program's unordered map: sparsehash's dense map (open addressing over a
// power-of-two bucket array, one pair per bucket) with the program's hashers,
// buckets in a memory category, and its reserved empty and deleted keys set at
// construction, before any insert. Neither reserved key may be inserted.
// Beyond the library, it keeps at least 32 buckets also after clear and copy.
template <typename Key, typename Value, typename Hash = JenkinsHasher, typename Equal = std::equal_to<Key>,
          MemoryCategory Category = kHashMapCategory>
class HashMap : public google::dense_hash_map<Key, Value, Hash, Equal,
                                              HashMapAllocator<std::pair<const Key, Value>, Category>>
{
    using Base = google::dense_hash_map<Key, Value, Hash, Equal,
                                        HashMapAllocator<std::pair<const Key, Value>, Category>>;

public:
    using typename Base::size_type;

    HashMap(const Key& emptyKey, const Key& deletedKey, size_type expectedCount = 0)
        : Base(BucketRequest(expectedCount))
    {
        this->set_empty_key(emptyKey);
        this->set_deleted_key(deletedKey);
    }

    HashMap(const HashMap& other) : Base(BucketRequest(other.size()), other.hash_funct(), other.key_eq())
    {
        this->set_empty_key(other.empty_key());
        this->set_deleted_key(other.deleted_key());
        this->insert(other.begin(), other.end());
    }

    HashMap& operator=(const HashMap& other)
    {
        if (this != &other)
        {
            HashMap copy(other);
            this->swap(copy);
        }
        return *this;
    }

    // Empties the map back to the smallest table.
    void clear()
    {
        if (this->bucket_count() == kHashMapMinimumBuckets)
        {
            this->clear_no_resize();
            return;
        }
        HashMap fresh(this->empty_key(), this->deleted_key());
        this->swap(fresh);
    }

private:
    // The library sizes small expected counts below 32 buckets; those get the default table.
    static size_type BucketRequest(size_type expectedCount)
    {
        return expectedCount < kHashMapMinimumBuckets / 2 ? 0 : expectedCount;
    }
};

// Zero-terminated names as keys, compared by pointer or text; the empty key is
// null. The deleted key must be a text that never occurs as a key.
template <typename Value, MemoryCategory Category = kHashMapCategory>
using NameHashMap = HashMap<const char*, Value, NameHasher, NameEqual, Category>;

// Moves a map iterator past empty and deleted buckets: one left on a bucket
// that holds an entry, or at the end, stays where it is.
struct HashMapIterator
{
    template <typename Iterator> static void SkipFreeSlots(Iterator& iterator)
    {
        iterator.advance_past_empty_and_deleted();
    }
};
