#pragma once

#include "object/serialize/BlobAllocator.h"

#include <cstdint>
#include <new>

// Stops the process with a log line: a link between two blocks of one blob
// farther apart than a signed 32-bit distance reaches. Storing the truncated
// distance would link to other memory.
[[noreturn]] void ReportRelativeLinkOutOfReach(const void* field, const void* target);

// The distance from field to target, 0 for a null target. A target out of
// reach (or the field itself) is fatal.
inline int32_t RelativeDistance(const void* field, const void* target)
{
    if (!target)
        return 0;
    const intptr_t distance = intptr_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(field));
    if (distance == 0 || distance < INT32_MIN || distance > INT32_MAX) [[unlikely]]
        ReportRelativeLinkOutOfReach(field, target);
    return int32_t(distance);
}

// A link inside a relocatable blob: the signed distance in bytes from this word
// to the target, 0 for null. A blob whose parts move together (one memcpy of the
// whole) stays valid. A copy of the word alone would point elsewhere, so the
// word is not copyable; records holding links are built in place.
template <class T> struct RelativePointer
{
    int32_t offset = 0;

    RelativePointer() = default;
    RelativePointer(const RelativePointer&) = delete;
    RelativePointer& operator=(const RelativePointer&) = delete;

    // Through an integer: the target lies outside this word, which the compiler
    // would otherwise take for the object the result points into.
    T* Get() const
    {
        return offset == 0 ? nullptr : reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + intptr_t(offset));
    }
    void Set(const T* target) { offset = RelativeDistance(this, target); }
    bool IsNull() const { return offset == 0; }
    T* operator->() const { return Get(); }
    T& operator[](uint32_t i) const { return Get()[i]; }
};

// A count and the link to the first of count elements; empty is {0, null}.
template <class T> struct RelativeArray
{
    uint32_t count = 0;
    RelativePointer<T> data;

    T* begin() const { return data.Get(); }
    T* end() const { return data.Get() + (data.IsNull() ? 0 : count); }
    T& operator[](uint32_t i) const { return data[i]; }
};

// How a resize fills new elements: every element type's default constructor,
// alignment 16 for records that hold vectors, 4 for everything else (bytes too).
template <class T> struct RelativeElementTraits
{
    static constexpr uint32_t kAlignment = alignof(T) >= 16 ? 16 : 4;
    static void Initialize(T* elements, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            new (elements + i) T();
    }
};

// The resizer of a relative array while a blob is built or read: the link, its
// count word (two arrays of a record may share one) and the blob's allocator.
template <class T> struct RelativeArrayRef
{
    RelativePointer<T>* pointer;
    uint32_t* count;
    BlobAllocator* allocator;

    RelativeArrayRef(RelativePointer<T>& p, uint32_t& c, BlobAllocator* a) : pointer(&p), count(&c), allocator(a) {}
    RelativeArrayRef(RelativeArray<T>& array, BlobAllocator* a) : pointer(&array.data), count(&array.count), allocator(a)
    {
    }

    T* Elements() const { return pointer->Get(); }

    // Count 0 stores null and allocates nothing. Otherwise count elements with
    // their defaults; the old elements are not freed (the blob is fresh). When
    // there is no allocator or no memory: false, with count 0 and null, so that
    // nobody walks elements that are not there.
    bool Resize(uint32_t n)
    {
        *count = 0;
        pointer->offset = 0;
        if (n == 0)
            return true;
        if (!allocator || uint64_t(n) * sizeof(T) > UINT32_MAX)
            return false;
        T* elements = static_cast<T*>(allocator->Allocate(uint32_t(n * sizeof(T)), RelativeElementTraits<T>::kAlignment));
        if (!elements)
            return false;
        // Linked before it is filled: a block out of reach stops here.
        pointer->Set(elements);
        RelativeElementTraits<T>::Initialize(elements, n);
        *count = n;
        return true;
    }
};
