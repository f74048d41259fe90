#pragma once

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

// Capacity bit 31: the block belongs to someone else and is never freed or
// reallocated by the array; bits 0..30 are the element count it can hold.
constexpr uint32_t kDynamicArrayBorrowed = 0x80000000u;
constexpr uint32_t kDynamicArrayCapacityMask = 0x7FFFFFFFu;

// The capacity an append grows a full array to: double, 1 from empty, and never
// so far that the count reaches the borrowed mark.
inline uint32_t DynamicArrayGrowCapacity(uint32_t capacity)
{
    if (capacity == 0)
        return 1;
    // Doubling from 2^30 would set the borrowed mark.
    if (capacity > kDynamicArrayCapacityMask / 2)
        return kDynamicArrayCapacityMask;
    return capacity * 2;
}

// Bytes for count elements of elementSize. False, after logging, when the count
// does not fit the capacity field or the product does not fit the 32-bit size
// the allocator takes: a wrapped product would hand out a short block.
inline bool DynamicArrayByteSize(uint32_t count, uint32_t elementSize, uint32_t& bytes)
{
    uint64_t wide = static_cast<uint64_t>(count) * elementSize;
    if (count > kDynamicArrayCapacityMask || wide > UINT32_MAX)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "DynamicArray: %u elements of %u bytes exceed the largest array; the array is unchanged",
                      count, elementSize);
        LogMessage(message, 0, "", __LINE__, 0x11);
        return false;
    }
    bytes = static_cast<uint32_t>(wide);
    return true;
}

// Logs that the allocator gave no block for count elements; the array keeps its
// old block and contents.
inline void ReportDynamicArrayGrowFailure(uint32_t count, uint32_t elementSize)
{
    char message[160];
    std::snprintf(message, sizeof(message),
                  "DynamicArray: no block for %u elements of %u bytes; the array keeps its old contents", count,
                  elementSize);
    LogMessage(message, 0, "", __LINE__, 0x11);
}

// Growable array of plain-data elements. The header is four words so it can be
// embedded by value; the memory category of the block lives in the array, growth
// goes through realloc and elements are moved and copied as bytes. It can point
// at storage it does not own and copies that out only when it must grow.
template <typename T, uint32_t Alignment = alignof(T)>
class DynamicArray
{
    static_assert(std::is_trivially_copyable_v<T>, "DynamicArray moves its elements as bytes");
    static_assert(Alignment != 0 && (Alignment & (Alignment - 1)) == 0, "alignment must be a power of two");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    explicit DynamicArray(MemoryCategory label) : m_Label(label) {}
    DynamicArray(const DynamicArray& other) { CopyConstruct(other); }
    DynamicArray& operator=(const DynamicArray& other)
    {
        Assign(other);
        return *this;
    }
    ~DynamicArray() { ReleaseStorage(); }

    // Room for at least n elements. A borrowed block that is large enough stays
    // borrowed; a smaller one is copied into an owned block of exactly n. False
    // (logged) when the block cannot be had; the array is then unchanged.
    bool Reserve(uint32_t n)
    {
        if (capacity() >= n)
            return true;
        uint32_t bytes = 0;
        if (!DynamicArrayByteSize(n, sizeof(T), bytes))
            return false;
        void* block;
        if (IsBorrowed())
        {
            block = AllocateTaggedWithFlags(bytes, Alignment, m_Label, 0, __FILE__, __LINE__);
            if (block && m_Size != 0)
                std::memcpy(block, m_Data, static_cast<size_t>(m_Size) * sizeof(T));
        }
        else
        {
            block = ReallocateTagged(m_Data, bytes, Alignment, m_Label, 0, __FILE__, __LINE__);
        }
        // A failed reallocation leaves the old block valid, so keep it.
        if (!block)
        {
            ReportDynamicArrayGrowFailure(n, sizeof(T));
            return false;
        }
        m_Data = static_cast<T*>(block);
        m_Capacity = n;
        return true;
    }

    // Appends a copy of value. When the array cannot grow it stays unchanged and
    // the reference is to a per-thread scratch element, so the caller's writes
    // through it land nowhere that matters.
    T& PushBack(const T& value)
    {
        uint32_t size = m_Size;
        if (capacity() <= size) [[unlikely]]
        {
            // The header goes to the growth by value: the array's address
            // does not escape the append loop, so a local array's fields
            // stay in registers there.
            const GrownBlock grown = GrowBlockForAppend(m_Data, size, m_Capacity, m_Label);
            if (!grown.data)
                return DiscardedElement(value);
            m_Data = grown.data;
            m_Capacity = grown.capacityField;
        }
        // The size is stored after the element: an element store may alias the
        // 32-bit header fields, and this order lets the next append reuse it.
        T* slot = m_Data + size;
        std::memcpy(static_cast<void*>(slot), &value, sizeof(T));
        m_Size = size + 1;
        return *slot;
    }

    // Inserts a copy of value before index (at most size()); the later elements
    // move up. A full array grows as an append does: to twice its capacity, 1
    // when empty, or the size needed when that is more. False (logged, the array
    // unchanged) when it cannot grow.
    bool Insert(uint32_t index, const T& value)
    {
        // The value may lie in the block that grows or moves.
        const T copy = value;
        if (capacity() <= m_Size && !GrowForAppend()) [[unlikely]]
            return false;
        T* slot = m_Data + index;
        std::memmove(static_cast<void*>(slot + 1), slot, static_cast<size_t>(m_Size - index) * sizeof(T));
        std::memcpy(static_cast<void*>(slot), &copy, sizeof(T));
        ++m_Size;
        return true;
    }

    // Shrinking keeps the block; growing reserves exactly n. False when the room
    // could not be had (size unchanged).
    bool ResizeUninitialized(uint32_t n)
    {
        if (capacity() < n && !Reserve(n))
            return false;
        m_Size = n;
        return true;
    }

    bool ResizeInitialized(uint32_t n)
    {
        uint32_t oldSize = m_Size;
        if (!ResizeUninitialized(n))
            return false;
        if (n > oldSize)
            std::memset(static_cast<void*>(m_Data + oldSize), 0, static_cast<size_t>(n - oldSize) * sizeof(T));
        return true;
    }

    void AssignExternal(T* pointer, uint32_t externalCapacity)
    {
        FreeOwnedBlock();
        m_Data = pointer;
        m_Size = 0;
        m_Capacity = externalCapacity | kDynamicArrayBorrowed;
    }

    // The copy constructor's body, run on a header that owns nothing: the copy
    // takes the other's category and owns an exact-size block (none when empty).
    void CopyConstruct(const DynamicArray& other)
    {
        m_Data = nullptr;
        m_Label = other.m_Label;
        m_Size = 0;
        m_Capacity = 0;
        if (other.m_Size != 0 && Reserve(other.m_Size))
        {
            std::memcpy(static_cast<void*>(m_Data), other.m_Data, static_cast<size_t>(other.m_Size) * sizeof(T));
            m_Size = other.m_Size;
        }
    }

    // Copies the other's elements into this array's own category; a borrowed
    // block that is large enough receives them in place.
    void Assign(const DynamicArray& other)
    {
        if (&other == this)
            return;
        if (capacity() < other.m_Size && !Reserve(other.m_Size))
            return;
        m_Size = other.m_Size;
        if (m_Size != 0)
            std::memmove(static_cast<void*>(m_Data), other.m_Data, static_cast<size_t>(m_Size) * sizeof(T));
    }

    // Clear and release: frees an owned block and forgets a borrowed one.
    void Free()
    {
        FreeOwnedBlock();
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }

    // The destructor's step; size and capacity are left as they are.
    void ReleaseStorage()
    {
        FreeOwnedBlock();
        m_Data = nullptr;
    }

    // Removes [first, last) keeping the order of the rest and the storage.
    void Erase(T* first, T* last)
    {
        // An empty range (an empty array has no block at all) moves nothing.
        if (first == last)
            return;
        T* end = m_Data + m_Size;
        std::memmove(static_cast<void*>(first), last, static_cast<size_t>(end - last) * sizeof(T));
        m_Size -= static_cast<uint32_t>(last - first);
    }

    MemoryCategory GetLabel() const { return m_Label; }
    void SetLabel(MemoryCategory label) { m_Label = label; }
    bool IsBorrowed() const { return (m_Capacity & kDynamicArrayBorrowed) != 0; }

    uint32_t size() const { return m_Size; }
    uint32_t capacity() const { return m_Capacity & kDynamicArrayCapacityMask; }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](uint32_t index) { return m_Data[index]; }
    const T& operator[](uint32_t index) const { return m_Data[index]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }

private:
    // Kept out of line so the append loop stays small.
    [[gnu::noinline]] bool GrowForAppend()
    {
        const GrownBlock grown = GrowBlockForAppend(m_Data, m_Size, m_Capacity, m_Label);
        if (!grown.data)
            return false;
        m_Data = grown.data;
        m_Capacity = grown.capacityField;
        return true;
    }

    // A header after growth: the block and the capacity field (with the
    // borrowed mark); a null block when the room could not be had.
    struct GrownBlock
    {
        T* data;
        uint32_t capacityField;
    };

    // Reserve of a full array's next capacity (twice its capacity, 1 when
    // empty, at least size + 1), on a copy of the header.
    [[gnu::noinline]] static GrownBlock GrowBlockForAppend(T* data, uint32_t size, uint32_t capacityField,
                                                           MemoryCategory label)
    {
        DynamicArray copy(label);
        copy.m_Data = data;
        copy.m_Size = size;
        copy.m_Capacity = capacityField;
        uint32_t grown = DynamicArrayGrowCapacity(copy.capacity());
        if (grown <= size)
            grown = size + 1;
        GrownBlock result{nullptr, capacityField};
        if (copy.Reserve(grown))
            result = GrownBlock{copy.m_Data, copy.m_Capacity};
        // The block belongs to the caller's header.
        copy.m_Data = nullptr;
        return result;
    }

    void FreeOwnedBlock()
    {
        if (m_Data && !IsBorrowed())
            FreeTagged(m_Data, m_Label);
    }

    static T& DiscardedElement(const T& value)
    {
        alignas(T) static thread_local unsigned char slot[sizeof(T)];
        std::memcpy(slot, &value, sizeof(T));
        return *std::launder(reinterpret_cast<T*>(slot));
    }

    T* m_Data = nullptr;
    MemoryCategory m_Label = MemoryCategory::Default;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

// Reserve for an array that may borrow its storage: a borrowed array's
// elements first move into an owned block of at least n elements (its size
// at least). False, the array unchanged, when no block can be had.
template <typename T, uint32_t Alignment> bool ReserveOwned(DynamicArray<T, Alignment>& array, uint32_t n)
{
    if (!array.IsBorrowed())
        return array.Reserve(n);
    T* borrowed = array.data();
    const uint32_t size = array.size();
    const uint32_t capacity = array.capacity();
    array.Free();
    if (!array.Reserve(n > size ? n : size))
    {
        array.AssignExternal(borrowed, capacity);
        array.ResizeUninitialized(size);
        return false;
    }
    array.ResizeUninitialized(size);
    if (size != 0)
        std::memcpy(static_cast<void*>(array.data()), borrowed, static_cast<size_t>(size) * sizeof(T));
    return true;
}

// Releases the storage of every array header in [first, last), as the owning
// container does when it is destroyed.
template <typename T, uint32_t Alignment>
void DestroyDynamicArrayRange(DynamicArray<T, Alignment>* first, DynamicArray<T, Alignment>* last)
{
    for (; first != last; ++first)
        first->ReleaseStorage();
}
