#pragma once

#include "core/containers/HashFunctions.h"
#include "core/memory/Allocation.h"

#include <sparsehash/dense_hash_map>

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Tables of at least this many buckets keep a tag per bucket (below, the
// buckets fit in the nearer caches and the tags would only cost).
constexpr size_t kHashMapTaggedBuckets = 1024;

// The program's unordered map: sparsehash's dense map (open addressing over a
// power-of-two bucket array, one pair per bucket) with the program's hashers,
// buckets in a memory category, and its reserved empty and deleted keys set at
// construction, before any insert. Neither reserved key may be inserted.
// Beyond the library, it keeps at least 32 buckets also after clear and copy.
//
// A large table also keeps one byte per bucket: 0 for an empty bucket, else
// 7 bits of the stored key's hash with the top bit set (or kDeletedTag). A
// lookup walks the library's probe sequence over these bytes and reads a
// bucket only where the bits match, so most misses never touch the bucket
// array. Every inserting path of the library is wrapped here to keep them:
// a tag is set on insert, and the tags are rebuilt whenever the bucket array
// is replaced or refilled. Erasing needs nothing: a deleted bucket keeps its
// tag, and a probe goes on past it as the library's does. The first tags are
// kept twice, again past the last bucket, so a 16-byte window of tags can be
// read from any bucket.
template <typename Key, typename Value, typename Hash = JenkinsHasher, typename Equal = std::equal_to<Key>,
          MemoryCategory Category = kHashMapCategory>
class HashMap : public google::dense_hash_map<Key, Value, Hash, Equal,
                                              HashMapAllocator<std::pair<const Key, Value>, Category>>
{
    using Base = google::dense_hash_map<Key, Value, Hash, Equal,
                                        HashMapAllocator<std::pair<const Key, Value>, Category>>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;
    using typename Base::value_type;

    HashMap(const Key& emptyKey, const Key& deletedKey, size_type expectedCount = 0)
        : Base(BucketRequest(expectedCount))
    {
        Base::set_empty_key(emptyKey);
        set_deleted_key(deletedKey);
    }

    HashMap(const HashMap& other) : Base(BucketRequest(other.size()), other.hash_funct(), other.key_eq())
    {
        Base::set_empty_key(other.empty_key());
        set_deleted_key(other.deleted_key());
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

    ~HashMap() { FreeTags(); }

    // Empties the map back to the smallest table.
    void clear()
    {
        if (this->bucket_count() == kHashMapMinimumBuckets)
        {
            clear_no_resize();
            return;
        }
        HashMap fresh(this->empty_key(), this->deleted_key());
        this->swap(fresh);
    }

    void clear_no_resize()
    {
        Base::clear_no_resize();
        RebuildTags();
    }

    void swap(HashMap& other)
    {
        Base::swap(other);
        std::swap(tags_, other.tags_);
        std::swap(table_, other.table_);
        std::swap(tagBuckets_, other.tagBuckets_);
        std::swap(hasDeletedKey_, other.hasDeletedKey_);
    }

    iterator find(const Key& key)
    {
        if (tags_ == nullptr)
            return Base::find(key);
        const size_t bucket = FindTaggedBucket(key);
        iterator found = this->end();
        if (bucket != kNoBucket)
            found.pos = table_ + bucket;
        return found;
    }

    const_iterator find(const Key& key) const
    {
        if (tags_ == nullptr)
            return Base::find(key);
        const size_t bucket = FindTaggedBucket(key);
        const_iterator found = this->end();
        if (bucket != kNoBucket)
            found.pos = table_ + bucket;
        return found;
    }

    size_type count(const Key& key) const { return find(key) == this->end() ? 0 : 1; }

    std::pair<iterator, bool> insert(const value_type& entry)
    {
        std::pair<iterator, bool> result = Base::insert(entry);
        if (result.second)
            NoteInserted(result.first);
        return result;
    }

    iterator insert(iterator, const value_type& entry) { return insert(entry).first; }

    template <typename InputIterator> void insert(InputIterator first, InputIterator last)
    {
        Base::insert(first, last);
        RebuildTags();
    }

    Value& operator[](const Key& key)
    {
        iterator found = find(key);
        if (found != this->end())
            return found->second;
        return insert(value_type(key, Value())).first->second;
    }

    void resize(size_type hint)
    {
        Base::resize(hint);
        SyncTags();
    }
    void rehash(size_type hint) { resize(hint); }

    void set_empty_key(const Key& key)
    {
        Base::set_empty_key(key);
        RebuildTags();
    }
    void set_deleted_key(const Key& key)
    {
        Base::set_deleted_key(key);
        hasDeletedKey_ = true;
        RebuildTags();
    }
    // Without a deleted key the map keeps no tags (they test for it).
    void clear_deleted_key()
    {
        Base::clear_deleted_key();
        hasDeletedKey_ = false;
        RebuildTags();
    }

    template <typename Serializer, typename Input> bool unserialize(Serializer serializer, Input* input)
    {
        const bool read = Base::unserialize(serializer, input);
        RebuildTags();
        return read;
    }

private:
    static constexpr size_t kNoBucket = SIZE_MAX;
    static constexpr uint8_t kDeletedTag = 1;
    // Tags of the first buckets are copied past the last one, so a probe
    // window that starts near the end reads on into them.
    static constexpr size_t kTagCopy = 15;
    // Tables of more buckets than this (256 KiB of them) are read mostly from
    // the farther caches or from memory.
    static constexpr size_t kNearTableBuckets = (size_t(256) << 10) / sizeof(value_type);
    // Beyond this (4 MiB of buckets) fetching the home bucket of every lookup
    // costs the misses more than it gains the hits: the hits' bucket line is
    // far either way, and each miss's unread line pushes tags out of the
    // nearer cache (an 8 MiB table's misses took 1.4 times as long with it,
    // its hits no less).
    static constexpr size_t kCachedTableBuckets = (size_t(4) << 20) / sizeof(value_type);

    // The low bits of a pointer key's hash, which the library divides off
    // before it takes the bucket (they are always zero in a plain address).
    static constexpr int kDroppedHashBits = std::is_pointer_v<Key> ? std::countr_zero(sizeof(void*)) : 0;

    // Hash bits the bucket index does not use, from the hasher's own hash: the
    // top of a 32-bit hash (or of both halves of a wider one folded together),
    // and for a pointer key first the low bits the library drops, so that its
    // tag still has seven bits the bucket leaves out.
    static uint8_t TagOf(size_t keyHash)
    {
        uint32_t folded = uint32_t(keyHash) ^ uint32_t(uint64_t(keyHash) >> 32);
        if constexpr (kDroppedHashBits != 0)
            folded = (folded >> kDroppedHashBits) | (folded << (32 - kDroppedHashBits));
        return uint8_t(0x80u | (folded >> 25));
    }
    uint8_t TagOfKey(const Key& key) const { return TagOf(this->hash_funct()(key)); }

    // The hash the library takes its bucket from.
    static size_t BucketHash(size_t keyHash) { return keyHash >> kDroppedHashBits; }

    // The library sizes small expected counts below 32 buckets; those get the default table.
    static size_type BucketRequest(size_type expectedCount)
    {
        return expectedCount < kHashMapMinimumBuckets / 2 ? 0 : expectedCount;
    }

    bool HoldsKey(size_t bucket, const Key& key) const
    {
        // A deleted bucket keeps its old tag but holds the deleted key.
        return this->key_eq()(key, table_[bucket].first) && !this->key_eq()(key, this->deleted_key());
    }

#if defined(__SSE2__)
    // The first six probes (offsets 0, 1, 3, 6, 10 and 15) lie in one 16-byte
    // window (the copy of the first tags past the end keeps it whole at the end
    // of the table): matches and empty buckets are found there at once, without
    // a branch per probe. Bit n of each mask stands for the bucket n past bucket.
    static constexpr uint32_t kFirstProbes = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 6 | 1u << 10 | 1u << 15;

    __m128i TagWindow(size_t bucket) const
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags_ + bucket));
    }
    static uint32_t TagMatches(__m128i window, uint8_t tag)
    {
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_set1_epi8(char(tag)), window))) & kFirstProbes;
    }
    static uint32_t EmptyTags(__m128i window)
    {
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_setzero_si128()))) & kFirstProbes;
    }
#endif

    // The library's own probe sequence: triangular steps from the hash's bucket.
    size_t FindTaggedBucket(const Key& key) const
    {
        const size_t keyHash = this->hash_funct()(key);
        const size_t hash = BucketHash(keyHash);
        const uint8_t tag = TagOf(keyHash);
        const size_t mask = tagBuckets_ - 1;
        size_t bucket = hash & mask;
        size_t probes = 1;
#if defined(__SSE2__)
        // Most stored keys sit in their home bucket, but whether a given one
        // does is a coin the branch predictor cannot learn. A table beyond the
        // nearer caches but within the last one has its home bucket fetched
        // alongside the tags (its address comes from the hash alone), and its
        // matches are walked in probe order from the first: there a wrong
        // guess would throw away the loads of the lookups behind it, and a tag
        // match is nearly always the key (another key's tag matches 1 time in
        // 128). In a small table a wrong guess costs little, and in one of
        // more than a few MiB a fetch per lookup costs its misses more than its
        // hits gain; there the home bucket is tested first.
        const bool farTable = tagBuckets_ > kNearTableBuckets && tagBuckets_ <= kCachedTableBuckets;
        uint32_t match, empty;
        if (farTable)
        {
            __builtin_prefetch(table_ + bucket);
            const __m128i window = TagWindow(bucket);
            match = TagMatches(window, tag);
            empty = EmptyTags(window);
            // Only buckets before the first empty one in probe order count
            // (with no empty one the mask is all ones).
            match &= (empty & (0u - empty)) - 1;
        }
        else
        {
            const __m128i window = TagWindow(bucket);
            match = TagMatches(window, tag);
            if (match == 0)
            {
                // The common miss: no tag of the key's among the first probes,
                // and an empty bucket that ends them. It is decided on two
                // branches that nearly always go the same way, before anything
                // else is read.
                empty = EmptyTags(window);
                if (empty != 0)
                    return kNoBucket;
            }
            else
            {
                // Where the home test is predicted to match, the bucket is read
                // alongside the tags instead of after them.
                if ((match & 1u) != 0)
                {
                    if (HoldsKey(bucket, key))
                        return bucket;
                    match &= ~1u;
                }
                empty = EmptyTags(window);
                match &= (empty & (0u - empty)) - 1;
            }
        }
        for (; match != 0; match &= match - 1)
        {
            const size_t at = (bucket + size_t(__builtin_ctz(match))) & mask;
            if (HoldsKey(at, key))
                return at;
        }
        if (empty != 0)
            return kNoBucket;
        bucket = (bucket + 21) & mask;
        probes = 7;
#endif
        for (;; ++probes)
        {
            const uint8_t seen = tags_[bucket];
            if (seen == 0)
                return kNoBucket;
            if (seen == tag && HoldsKey(bucket, key))
                return bucket;
            bucket = (bucket + probes) & mask;
        }
    }

    void NoteInserted(iterator at)
    {
        if (TableMoved())
            RebuildTags();
        else if (tags_ != nullptr)
            SetTag(size_t(at.pos - table_), TagOfKey(at.pos->first));
    }

    void SetTag(size_t bucket, uint8_t tag)
    {
        tags_[bucket] = tag;
        if (bucket < kTagCopy)
            tags_[tagBuckets_ + bucket] = tag;
    }

    bool TableMoved()
    {
        return Base::begin(size_type(0)).pos != table_ || this->bucket_count() != tagBuckets_;
    }

    void SyncTags()
    {
        if (TableMoved())
            RebuildTags();
    }

    void RebuildTags()
    {
        value_type* table = Base::begin(size_type(0)).pos;
        const size_t buckets = this->bucket_count();
        const bool tagged = buckets >= kHashMapTaggedBuckets && table != nullptr && hasDeletedKey_;
        if (buckets != tagBuckets_ || !tagged)
            FreeTags();
        table_ = table;
        tagBuckets_ = buckets;
        if (!tagged)
            return;
        if (tags_ == nullptr)
            tags_ = static_cast<uint8_t*>(AllocateTaggedWithFlags(
                uint32_t(buckets + kTagCopy + 1), kHashMapAlignment, Category, 0, __FILE__, __LINE__));
        // With no entry, no probe needs to pass a deleted bucket: each one may
        // read as empty, and a later insert still lands before it.
        if (this->size() == 0)
        {
            std::memset(tags_, 0, buckets + kTagCopy);
            return;
        }
        const Key emptyKey = this->empty_key();
        const Key deletedKey = this->deleted_key();
        for (size_t bucket = 0; bucket < buckets; ++bucket)
        {
            const Key& key = table[bucket].first;
            if (this->key_eq()(key, emptyKey))
                tags_[bucket] = 0;
            else if (this->key_eq()(key, deletedKey))
                tags_[bucket] = kDeletedTag;
            else
                tags_[bucket] = TagOfKey(key);
        }
        std::memcpy(tags_ + buckets, tags_, kTagCopy);
    }

    void FreeTags()
    {
        if (tags_ != nullptr)
            FreeTagged(tags_, Category);
        tags_ = nullptr;
    }

    uint8_t* tags_ = nullptr;
    value_type* table_ = nullptr;
    size_t tagBuckets_ = 0;
    bool hasDeletedKey_ = false;
};

template <typename Key, typename Value, typename Hash, typename Equal, MemoryCategory Category>
void swap(HashMap<Key, Value, Hash, Equal, Category>& a, HashMap<Key, Value, Hash, Equal, Category>& b)
{
    a.swap(b);
}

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
