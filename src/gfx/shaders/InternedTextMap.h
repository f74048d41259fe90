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
// text to its id, guarded by one spin reader-writer lock. Look-ups share the
// lock; a new text is copied outside the lock and entered under the write lock
// after a second search, so one text never gets two ids.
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

    // Under the read lock: true and the id when the text is present.
    bool Find(const char* text, int32_t& id) const
    {
        m_Lock.LockShared();
        const Map::const_iterator found = m_Map.find(text);
        const bool present = found != m_Map.end();
        if (present)
            id = found->second;
        m_Lock.UnlockShared();
        return present;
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
    mutable SpinReadWriteLock m_Lock;
    Map m_Map;
};
