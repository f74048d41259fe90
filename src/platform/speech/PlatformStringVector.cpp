/*
 * Implements a growable array of platform string handles and an iterator over it, both reference
 * counted and freed in the memory category they were made with. Each item is a duplicate made on
 * the way in by InsertAt or SetAt and deleted when it is replaced, removed or cleared; reads hand
 * out further duplicates that the receiver must delete. Append goes through InsertAt, and
 * RemoveAtEnd through RemoveAt, so shifting and ownership are handled in one place. Nothing here
 * locks the items; only the reference counts are atomic.
 */
#include "platform/speech/PlatformStringVector.h"

#include <cstring>
#include <new>

PlatformStringVector* PlatformStringVector::Create(MemoryCategory category)
{
    void* block =
        AllocateTaggedWithFlags(sizeof(PlatformStringVector), 16, category, kAllocateNullOnFailure, "", __LINE__);
    return block ? new (block) PlatformStringVector(category) : nullptr;
}

PlatformStringVector* PlatformStringVector::FromTexts(const uint16_t* const* texts, uint32_t count)
{
    PlatformStringVector* vector = Create(kCategory);
    if (!vector)
        return nullptr;
    // Room for the whole count is made first, so the appends below do not reallocate. A count of 0
    // passes and gives an empty vector.
    if (!vector->Reserve(count))
    {
        vector->Release();
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // The vector keeps duplicates, so the reference may end here.
        PlatformStringRef text(texts[i]);
        if (text.GetStatus() < 0 || vector->Append(text.Get()) < 0)
        {
            vector->Release();
            return nullptr;
        }
    }
    return vector;
}

uint32_t PlatformStringVector::AddRef()
{
    return m_References.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t PlatformStringVector::Release()
{
    uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        // The category is read before the destructor runs, because the free needs it after the
        // object has ended.
        MemoryCategory category = m_Category;
        this->~PlatformStringVector();
        FreeTagged(this, category);
    }
    return left;
}

bool PlatformStringVector::Grow(uint32_t capacity)
{
    if (capacity <= m_Capacity)
        return true;
    void* grown = ReallocateTagged(m_Items, capacity * sizeof(PlatformString), 16, m_Category,
                                   kAllocateNullOnFailure, "", __LINE__);
    if (!grown)
        return false;
    // The array and capacity change only after success, so a failed growth leaves the vector's
    // fields as they were.
    m_Items = static_cast<PlatformString*>(grown);
    m_Capacity = capacity;
    return true;
}

bool PlatformStringVector::Reserve(uint32_t capacity)
{
    return Grow(capacity);
}

HResult PlatformStringVector::GetAt(uint32_t index, PlatformString* item) const
{
    if (index >= m_Size)
        return kE_BOUNDS;
    return WinRt::DuplicateString(m_Items[index], item);
}

HResult PlatformStringVector::IndexOf(PlatformString item, uint32_t* index, bool* found) const
{
    *found = false;
    // With the built-in strings, duplicating an owned string gives the same handle, which is found
    // here. Duplicating a reference makes a new handle, so looking for that reference finds
    // nothing. The index is written only on a match.
    for (uint32_t i = 0; i < m_Size; ++i)
        if (m_Items[i] == item)
        {
            *index = i;
            *found = true;
            break;
        }
    return kS_OK;
}

HResult PlatformStringVector::SetAt(uint32_t index, PlatformString item)
{
    if (index >= m_Size)
        return kE_BOUNDS;
    PlatformString copy = nullptr;
    // The duplicate is made before the old item is deleted: a failure keeps the old item, and
    // setting an item to its own handle does not free it first.
    HResult status = WinRt::DuplicateString(item, &copy);
    if (status < 0)
        return status;
    WinRt::DeleteString(m_Items[index]);
    m_Items[index] = copy;
    return kS_OK;
}

HResult PlatformStringVector::InsertAt(uint32_t index, PlatformString item)
{
    if (index > m_Size)
        return kE_BOUNDS;
    // Capacity doubles from 1 (1, 2, 4, 8), so repeated appends seldom reallocate. An index equal
    // to the size is allowed and appends.
    if (m_Size == m_Capacity && !Grow(m_Capacity ? m_Capacity * 2 : 1))
        return kE_OUTOFMEMORY;
    PlatformString copy = nullptr;
    HResult status = WinRt::DuplicateString(item, &copy);
    if (status < 0)
        return status;
    // The tail moves up only once the duplicate exists, so a failure leaves no gap. Inserting at 1
    // in a vector of 4 moves 3 handles.
    std::memmove(m_Items + index + 1, m_Items + index, (m_Size - index) * sizeof(PlatformString));
    m_Items[index] = copy;
    ++m_Size;
    return kS_OK;
}

HResult PlatformStringVector::RemoveAt(uint32_t index)
{
    if (index >= m_Size)
        return kE_FAIL;
    WinRt::DeleteString(m_Items[index]);
    std::memmove(m_Items + index, m_Items + index + 1, (m_Size - index - 1) * sizeof(PlatformString));
    --m_Size;
    return kS_OK;
}

HResult PlatformStringVector::Append(PlatformString item)
{
    return InsertAt(m_Size, item);
}

HResult PlatformStringVector::RemoveAtEnd()
{
    if (m_Size == 0)
        return kE_FAIL;
    return RemoveAt(m_Size - 1);
}

HResult PlatformStringVector::Clear()
{
    for (uint32_t i = 0; i < m_Size; ++i)
        WinRt::DeleteString(m_Items[i]);
    FreeTagged(m_Items, m_Category);
    m_Items = nullptr;
    m_Size = 0;
    m_Capacity = 0;
    return kS_OK;
}

HResult PlatformStringVector::GetMany(uint32_t start, uint32_t capacity, PlatformString* items,
                                      uint32_t* count) const
{
    *count = 0;
    // All output slots are nulled before the bounds check, so slots that get no string are null on
    // every return.
    for (uint32_t i = 0; i < capacity; ++i)
        items[i] = nullptr;
    if (start > m_Size)
        return kE_BOUNDS;
    // With 5 items, a start of 3 and room for 4, two are taken. A start equal to the size takes
    // none and succeeds. After a failed duplicate the count tells how many strings the caller
    // already owns.
    uint32_t taken = m_Size - start < capacity ? m_Size - start : capacity;
    for (uint32_t i = 0; i < taken; ++i)
    {
        HResult status = WinRt::DuplicateString(m_Items[start + i], &items[i]);
        if (status < 0)
            return status;
        *count = i + 1;
    }
    return kS_OK;
}

HResult PlatformStringVector::ReplaceAll(uint32_t count, const PlatformString* items)
{
    // The old items go first, so a failure part way leaves only the new items appended so far.
    Clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        HResult status = Append(items[i]);
        if (status < 0)
            return status;
    }
    return kS_OK;
}

HResult PlatformStringVector::First(PlatformStringVectorIterator** iterator)
{
    void* block = AllocateTaggedWithFlags(sizeof(PlatformStringVectorIterator), 16, m_Category,
                                          kAllocateNullOnFailure, "", 268);
    if (!block)
        return kE_OUTOFMEMORY;
    *iterator = new (block) PlatformStringVectorIterator(this, m_Category);
    return kS_OK;
}

uint32_t PlatformStringVectorIterator::AddRef()
{
    return m_References.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t PlatformStringVectorIterator::Release()
{
    uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        MemoryCategory category = m_Category;
        this->~PlatformStringVectorIterator();
        FreeTagged(this, category);
    }
    return left;
}

HResult PlatformStringVectorIterator::GetCurrent(PlatformString* item) const
{
    return m_Vector->GetAt(m_Index, item);
}

bool PlatformStringVectorIterator::MoveNext()
{
    // The index may step one past the last item, where HasCurrent is false, and then stays there
    // however often this is called.
    if (m_Index >= m_Vector->GetSize())
        return false;
    ++m_Index;
    return HasCurrent();
}
