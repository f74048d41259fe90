#pragma once

#include "core/memory/Allocation.h"
#include "platform/speech/PlatformRuntime.h"

#include <atomic>
#include <cstdint>

class PlatformStringVectorIterator;

// The vector of strings handed to the platform. It stores its own duplicate
// of every string and deletes it when the item goes; the object is reference
// counted (starting at 1) and frees itself in its memory category.
class PlatformStringVector
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(90);

    // Null when memory runs out.
    static PlatformStringVector* Create(MemoryCategory category = kCategory);
    // A vector of references to the texts (each zero-terminated UTF-16).
    static PlatformStringVector* FromTexts(const uint16_t* const* texts, uint32_t count);

    uint32_t AddRef();
    uint32_t Release();

    HResult GetAt(uint32_t index, PlatformString* item) const;
    uint32_t GetSize() const { return m_Size; }
    // Compares handles, not text.
    HResult IndexOf(PlatformString item, uint32_t* index, bool* found) const;
    HResult SetAt(uint32_t index, PlatformString item);
    HResult InsertAt(uint32_t index, PlatformString item);
    HResult RemoveAt(uint32_t index);
    HResult Append(PlatformString item);
    HResult RemoveAtEnd();
    HResult Clear();
    HResult GetMany(uint32_t start, uint32_t capacity, PlatformString* items, uint32_t* count) const;
    HResult ReplaceAll(uint32_t count, const PlatformString* items);
    HResult First(PlatformStringVectorIterator** iterator);

    bool Reserve(uint32_t capacity);

private:
    explicit PlatformStringVector(MemoryCategory category) : m_Category(category) {}
    ~PlatformStringVector() { Clear(); }
    bool Grow(uint32_t capacity);

    std::atomic<uint32_t> m_References{1};
    MemoryCategory m_Category;
    PlatformString* m_Items = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

class PlatformStringVectorIterator
{
public:
    uint32_t AddRef();
    uint32_t Release();

    HResult GetCurrent(PlatformString* item) const;
    bool HasCurrent() const { return m_Index < m_Vector->GetSize(); }
    bool MoveNext();
    HResult GetMany(uint32_t capacity, PlatformString* items, uint32_t* count) const
    {
        return m_Vector->GetMany(0, capacity, items, count);
    }

private:
    friend class PlatformStringVector;
    PlatformStringVectorIterator(PlatformStringVector* vector, MemoryCategory category)
        : m_Vector(vector), m_Category(category)
    {
        m_Vector->AddRef();
    }
    ~PlatformStringVectorIterator() { m_Vector->Release(); }

    std::atomic<uint32_t> m_References{1};
    PlatformStringVector* m_Vector;
    MemoryCategory m_Category;
    uint32_t m_Index = 0;
};
