#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/Allocation.h"
#include "core/threads/SpinReadWriteLock.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>

// Shader data and registries; the arrays of the shader layer.
constexpr MemoryCategory kShaderDataCategory = MemoryCategory(20);
constexpr MemoryCategory kShaderArrayCategory = MemoryCategory(68);

// Byte-wise order of zero-terminated texts, bytes taken as unsigned (as strcmp).
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Copies a zero-terminated text into a block of its own (length + 1 bytes,
// alignment 16, shader data), which the owner frees with FreeInternedText.
char* CopyInternedText(const char* text);
void FreeInternedText(char* text);

class InternedTextMap;
// A registry's map in shader data, published through its global pointer; a
// second create keeps the first, destroy frees and forgets it.
bool CreateInternedTextMap(std::atomic<InternedTextMap*>& global);
void DestroyInternedTextMap(std::atomic<InternedTextMap*>& global);

// The process-wide registries that turn texts into small integers (property
// names, keywords, tags) share this: an ordered map from a private copy of each
// text to its id, guarded by one spin reader-writer lock. A new text is copied
// outside the lock and entered under the write lock after a second search, so
// one text never gets two ids.
//
// Look-ups go first through a hash index of the same entries that readers
// walk without the lock: an open-addressed table whose slots are written once,
// the hash word last (release), and that grows into a new table while the old
// ones stay until the map goes. A reader on an older table, or one that finds
// nothing, asks the ordered map under the read lock.
class InternedTextMap
{
public:
    using Map = std::map<const char*, int32_t, CStringLess,
                         StandardAllocator<std::pair<const char* const, int32_t>, kShaderDataCategory>>;

    // What chooseId answers to leave the text out.
    static constexpr int32_t kRefuse = INT32_MIN;

    InternedTextMap() = default;
    // Frees every key copy.
    ~InternedTextMap();
    InternedTextMap(const InternedTextMap&) = delete;
    InternedTextMap& operator=(const InternedTextMap&) = delete;

    // True and the id when the text is present.
    bool Find(const char* text, int32_t& id) const
    {
        if (FindIndexed(text, id))
            return true;
        m_Lock.LockShared();
        const Map::const_iterator found = m_Map.find(text);
        const bool present = found != m_Map.end();
        if (present)
            id = found->second;
        m_Lock.UnlockShared();
        return present;
    }

    // The index's hash of a text (never 0) and its length. Whole words are
    // read only inside the text: the tail as a word that overlaps the one
    // before, short texts as two halves or single bytes.
    static uint32_t HashText(const char* text, uint32_t& length)
    {
        const size_t size = std::strlen(text);
        length = uint32_t(size);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ uint64_t(size);
        if (size >= 8)
        {
            size_t i = 0;
            for (; i + 8 < size; i += 8)
                hash = Mix(hash, LoadWord(bytes + i));
            hash = Mix(hash, LoadWord(bytes + size - 8));
        }
        else if (size >= 4)
        {
            uint32_t low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            hash = Mix(hash, uint64_t(low) | (uint64_t(high) << 32));
        }
        else if (size > 0)
            hash = Mix(hash, uint64_t(bytes[0]) | (uint64_t(bytes[size / 2]) << 8) | (uint64_t(bytes[size - 1]) << 16));
        hash ^= hash >> 29;
        hash *= 0x9E3779B97F4A7C15ull;
        const uint32_t folded = uint32_t(hash >> 32);
        return folded ? folded : 1u;
    }

    // Enters a copy of a text not found before. Under the write lock, when
    // another thread entered it meanwhile, its id is answered and the copy
    // freed; otherwise chooseId(current entry count) gives the id, and
    // onInsert(copy, id) runs before the lock is released. A chooseId that
    // answers kRefuse enters nothing, and kRefuse is answered.
    template <class ChooseId, class OnInsert> int32_t Insert(const char* text, ChooseId chooseId, OnInsert onInsert)
    {
        char* copy = CopyInternedText(text);
        m_Lock.LockExclusive();
        const Map::const_iterator found = m_Map.find(copy);
        int32_t id;
        if (found != m_Map.end())
        {
            id = found->second;
            m_Lock.UnlockExclusive();
            FreeInternedText(copy);
            return id;
        }
        id = chooseId(int32_t(m_Map.size()));
        if (id == kRefuse)
        {
            m_Lock.UnlockExclusive();
            FreeInternedText(copy);
            return id;
        }
        m_Map.emplace(copy, id);
        onInsert(copy, id);
        // Last: a reader that finds the id in the index sees what onInsert did.
        IndexInsert(copy, id);
        m_Lock.UnlockExclusive();
        return id;
    }
    template <class ChooseId> int32_t Insert(const char* text, ChooseId chooseId)
    {
        return Insert(text, chooseId, [](const char*, int32_t) {});
    }

    // Under the read lock: the number of entries.
    int32_t Size() const
    {
        m_Lock.LockShared();
        const int32_t size = int32_t(m_Map.size());
        m_Lock.UnlockShared();
        return size;
    }

    // Under the read lock: the first text in key order that carries the id, or null.
    const char* FindTextOfId(int32_t id) const;

    // Callers that need more than one step under the lock take it themselves.
    SpinReadWriteLock& GetLock() const { return m_Lock; }
    const Map& GetMap() const { return m_Map; }

private:
    struct IndexSlot
    {
        std::atomic<uint32_t> hash{0};
        uint32_t length = 0;
        int32_t id = 0;
        const char* text = nullptr;
    };
    struct Index
    {
        uint32_t mask;
        uint32_t count;
        // The table this one replaced, freed with the map.
        Index* previous;
        IndexSlot* slots;
    };

    static uint64_t LoadWord(const unsigned char* bytes)
    {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        return word;
    }
    static uint64_t Mix(uint64_t hash, uint64_t word)
    {
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        return hash ^ (hash >> 32);
    }
    // Equal bytes, in words where the length allows (both texts hold at least
    // length bytes).
    static bool SameBytes(const char* a, const char* b, uint32_t length)
    {
        if (length < 8)
            return std::memcmp(a, b, length) == 0;
        const auto* x = reinterpret_cast<const unsigned char*>(a);
        const auto* y = reinterpret_cast<const unsigned char*>(b);
        for (uint32_t i = 0; i + 8 < length; i += 8)
            if (LoadWord(x + i) != LoadWord(y + i))
                return false;
        return LoadWord(x + length - 8) == LoadWord(y + length - 8);
    }

    bool FindIndexed(const char* text, int32_t& id) const
    {
        const Index* index = m_Index.load(std::memory_order_acquire);
        if (!index)
            return false;
        uint32_t length = 0;
        const uint32_t hash = HashText(text, length);
        // At most half the slots are taken, so an empty one ends the probe.
        for (uint32_t slot = hash & index->mask;; slot = (slot + 1) & index->mask)
        {
            const IndexSlot& entry = index->slots[slot];
            const uint32_t stored = entry.hash.load(std::memory_order_acquire);
            if (stored == 0)
                return false;
            if (stored == hash && entry.length == length && SameBytes(entry.text, text, length))
            {
                id = entry.id;
                return true;
            }
        }
    }
    // Under the write lock.
    void IndexInsert(const char* copy, int32_t id);
    static Index* NewIndex(uint32_t capacity, Index* previous);
    static void PlaceInIndex(Index& index, uint32_t hash, uint32_t length, int32_t id, const char* text);

    mutable SpinReadWriteLock m_Lock;
    Map m_Map;
    std::atomic<Index*> m_Index{nullptr};
};
