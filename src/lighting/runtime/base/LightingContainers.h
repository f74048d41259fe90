#pragma once

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Capacities above this many elements are refused.
constexpr int32_t kLightingVectorCapacityLimit = 100000000;
// The largest block one runtime allocation can ask for.
constexpr uint64_t kLightingAllocationLimit = 0xFFFFFFFFu;

// The runtime's failed-allocation report: the byte size and the element count.
void ReportLightingAllocationFailure(uint64_t bytes, int64_t count, const char* label);

// The growable array of the runtime, over plain-data elements that are copied
// bytewise when the storage moves. Its storage is aligned to the element's
// alignment and comes from the runtime allocator.
template <class T>
class LightingVector
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied bytewise");

public:
    LightingVector() = default;
    LightingVector(const LightingVector& other)
    {
        if (Allocate(other.Count()) && other.Count() > 0)
        {
            std::memcpy(static_cast<void*>(m_Begin), other.m_Begin, size_t(other.Count()) * sizeof(T));
            m_End = m_Begin + other.Count();
        }
    }
    LightingVector(LightingVector&& other) noexcept { Swap(other); }
    LightingVector& operator=(const LightingVector&) = delete;
    ~LightingVector() { Destroy(); }

    T* Begin() const { return m_Begin; }
    T* End() const { return m_End; }
    int32_t Count() const { return int32_t(m_End - m_Begin); }
    int32_t Capacity() const { return int32_t(m_CapacityEnd - m_Begin); }
    bool IsEmpty() const { return m_End == m_Begin; }
    T& operator[](int32_t index) const { return m_Begin[index]; }

    // Storage for exactly n elements in a vector without storage; n below 1
    // leaves it without storage and succeeds.
    bool Allocate(int32_t n)
    {
        Destroy();
        if (n < 1)
            return true;
        const uint64_t bytes = uint64_t(n) * sizeof(T);
        void* block = bytes <= kLightingAllocationLimit
                          ? LightingRuntimeAllocate(uint32_t(bytes), uint32_t(alignof(T)), __FILE__, __LINE__,
                                                    kLightingVectorLabel)
                          : nullptr;
        if (!block)
        {
            ReportLightingAllocationFailure(bytes, n, kLightingVectorLabel);
            return false;
        }
        m_Begin = m_End = static_cast<T*>(block);
        m_CapacityEnd = m_Begin + n;
        return true;
    }

    bool Reserve(int32_t n)
    {
        if (n < Count() || n > kLightingVectorCapacityLimit)
            return false;
        if (n == Capacity())
            return true;
        return Reallocate(n);
    }

    bool PushBack(const T& element)
    {
        if (m_End == m_CapacityEnd && !Grow())
            return false;
        std::memcpy(static_cast<void*>(m_End), &element, sizeof(T));
        ++m_End;
        return true;
    }

    bool InsertAt(int32_t index, const T& element)
    {
        if (m_End == m_CapacityEnd && !Grow())
            return false;
        std::memmove(static_cast<void*>(m_Begin + index + 1), m_Begin + index, size_t(Count() - index) * sizeof(T));
        std::memcpy(static_cast<void*>(m_Begin + index), &element, sizeof(T));
        ++m_End;
        return true;
    }

    void EraseAt(int32_t index)
    {
        std::memmove(static_cast<void*>(m_Begin + index), m_Begin + index + 1,
                     size_t(Count() - index - 1) * sizeof(T));
        --m_End;
    }

    bool Resize(int32_t n, const T& fill)
    {
        if (n < 0)
            return false;
        if (n < Count())
        {
            m_End = m_Begin + n;
            return true;
        }
        const int32_t capacity = Capacity();
        if (n > capacity)
        {
            int32_t grown = kLightingVectorCapacityLimit - capacity / 2 < capacity ? 0 : capacity + capacity / 2;
            if (grown < n)
                grown = n;
            if (grown > kLightingVectorCapacityLimit || !Reallocate(grown))
                return false;
        }
        while (m_End < m_Begin + n)
        {
            std::memcpy(static_cast<void*>(m_End), &fill, sizeof(T));
            ++m_End;
        }
        return true;
    }

    void Clear() { m_End = m_Begin; }

    void Destroy()
    {
        Clear();
        LightingRuntimeFree(m_Begin, __FILE__, __LINE__, kLightingVectorLabel);
        m_Begin = m_End = m_CapacityEnd = nullptr;
    }

    void Swap(LightingVector& other)
    {
        std::swap(m_Begin, other.m_Begin);
        std::swap(m_CapacityEnd, other.m_CapacityEnd);
        std::swap(m_End, other.m_End);
    }

private:
    static constexpr const char* kLightingVectorLabel = "LightingVector";

    bool Grow()
    {
        const int32_t capacity = Capacity();
        return Reserve(capacity > 1 ? (capacity > kLightingVectorCapacityLimit / 2 ? kLightingVectorCapacityLimit + 1
                                                                                    : capacity * 2)
                                    : 4);
    }

    bool Reallocate(int32_t n)
    {
        LightingVector grown;
        if (!grown.Allocate(n) || grown.Capacity() != n)
            return false;
        if (Count() > 0)
            std::memcpy(static_cast<void*>(grown.m_Begin), m_Begin, size_t(Count()) * sizeof(T));
        grown.m_End = grown.m_Begin + Count();
        Swap(grown);
        return true;
    }

    T* m_Begin = nullptr;
    T* m_CapacityEnd = nullptr;
    T* m_End = nullptr;
};

// A block that describes itself in the 16 bytes before its elements; its owner
// keeps the element pointer and frees the element pointer minus 16.
struct LightingCountedArrayHeader
{
    uint32_t magic;
    uint32_t count;
    uint32_t alignment;
    uint32_t elementSize;
};

constexpr uint32_t kLightingCountedArrayMagic = 0x14159265;

// A record of three 32-bit words, made as 0, 0, -1.
struct LightingCountedRecord
{
    uint32_t a;
    uint32_t b;
    int32_t c;
};

struct alignas(16) LightingFloat4
{
    float v[4];
};

// A volume cell, made with its words and pointers zero, valid 1, record
// capacity 16, no records, four coefficients, none in channel 3 and the last
// flag byte 1.
struct LightingVolumeCell
{
    uint32_t words[4];
    float* channels[4];
    LightingCountedRecord* records;
    uint32_t valid;
    uint8_t recordCapacity;
    uint8_t recordCount;
    uint8_t coefficientCount;
    uint8_t channel3Count;
    uint8_t flag;
};

// The raw form: count elements of elementSize bytes; null when the block
// cannot be had (a size past 32 bits is reported and refused).
void* AllocateCountedArrayBlock(uint32_t count, uint32_t elementSize, uint32_t alignment, const char* file,
                                int32_t line, const char* tag);
void FreeCountedArray(void* elements, const char* file, int32_t line, const char* tag);
const LightingCountedArrayHeader* CountedArrayHeader(const void* elements);

inline void InitCountedElements(void*, uint32_t)
{
}
void InitCountedElements(LightingCountedRecord* records, uint32_t count);
void InitCountedElements(LightingVolumeCell* cells, uint32_t count);

template <class T>
T* AllocateCountedArray(uint32_t count, uint32_t alignment, const char* file, int32_t line, const char* tag)
{
    T* elements = static_cast<T*>(AllocateCountedArrayBlock(count, uint32_t(sizeof(T)), alignment, file, line, tag));
    if (elements)
        InitCountedElements(elements, count);
    return elements;
}

// A reusable work block: kept while big enough, replaced (contents lost) otherwise.
struct LightingScratchBuffer
{
    void* block = nullptr;
    uint32_t capacity = 0;

    // False when the block could not be had; the next call tries again.
    bool Ensure(uint32_t bytes);
    void Release();
};

// The root of the runtime's object model: slot 0 Release, slot 1 the
// destructor. Objects come from CreateLightingObject and go only through Release.
class LightingObject
{
public:
    // Runs the destructor and returns the memory through the class's own source
    // location; each class family that allocates differently has its own.
    virtual void Release();
    virtual ~LightingObject() = default;

    // Nothing for null.
    static void Release(LightingObject* object)
    {
        if (object)
            object->Release();
    }

protected:
    // The common body of every Release: destructor, then free with the caller's location.
    template <class T>
    static void DestroyAndFree(T* object, const char* file, int32_t line, const char* tag)
    {
        object->~T();
        LightingRuntimeFree(object, file, line, tag);
    }
};

// Null when the allocation fails; the constructor runs only on success.
template <class T, class... Arguments>
T* CreateLightingObject(const char* file, int32_t line, const char* tag, Arguments&&... arguments)
{
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(T)), uint32_t(alignof(T)), file, line, tag);
    if (!block)
        return nullptr;
    return new (block) T(std::forward<Arguments>(arguments)...);
}
