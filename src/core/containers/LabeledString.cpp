#include "core/containers/LabeledString.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kBlockAlignment = 16;
// Replacement sources that lie inside the string are staged here when short.
constexpr uint32_t kStackStagingBytes = 2000;

char* AllocateBlock(uint32_t characters, MemoryCategory category)
{
    return static_cast<char*>(AllocateTagged(characters + 1, category, kBlockAlignment, __FILE__, __LINE__));
}

bool LiesWithin(const char* pointer, const char* begin, uint32_t size)
{
    auto p = reinterpret_cast<uintptr_t>(pointer);
    auto b = reinterpret_cast<uintptr_t>(begin);
    return p >= b && p < b + size;
}

void CopyBytes(char* destination, const char* source, uint32_t length)
{
    if (length)
        std::memmove(destination, source, length);
}

} // namespace

LabeledString::LabeledString(MemoryCategory category) : m_Category(category)
{
    m_Inline[0] = '\0';
}

LabeledString::LabeledString(const char* text, MemoryCategory category) : LabeledString(category)
{
    Assign(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

LabeledString::LabeledString(const LabeledString& other) : LabeledString(other.m_Category)
{
    Assign(other);
}

LabeledString::LabeledString(LabeledString&& other) noexcept
    : m_Data(other.m_Data), m_Size(other.m_Size), m_Category(other.m_Category)
{
    std::memcpy(m_Inline, other.m_Inline, sizeof(m_Inline));
    other.m_Data = nullptr;
    other.m_Size = 0;
    other.m_Inline[0] = '\0';
}

LabeledString::~LabeledString()
{
    FreeOwnedBlock();
}

LabeledString& LabeledString::operator=(const LabeledString& other)
{
    Assign(other);
    return *this;
}

LabeledString& LabeledString::operator=(LabeledString&& other) noexcept
{
    if (this != &other)
    {
        // The block belongs to its category, so only a block of our own category can be taken over.
        if (other.m_Category != m_Category && other.IsOwned())
        {
            Assign(other);
            return *this;
        }
        FreeOwnedBlock();
        m_Data = other.m_Data;
        m_Size = other.m_Size;
        std::memcpy(m_Inline, other.m_Inline, sizeof(m_Inline));
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Inline[0] = '\0';
    }
    return *this;
}

LabeledString& LabeledString::operator=(const char* text)
{
    Assign(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
    return *this;
}

void LabeledString::FreeOwnedBlock()
{
    if (IsOwned())
        FreeTagged(m_Data, m_Category);
    m_Data = nullptr;
}

void LabeledString::Terminate()
{
    Storage()[m_Size] = '\0';
}

void LabeledString::Assign(const char* text, uint32_t length)
{
    if (!text)
        length = 0;
    char* current = Storage();
    // A source inside our own text moves to the front; borrowed text is never written, it is copied below.
    if (!IsBorrowed() && text && LiesWithin(text, current, m_Size))
    {
        length = std::min<uint32_t>(length, static_cast<uint32_t>(current + m_Size - text));
        if (text != current)
            CopyBytes(current, text, length);
        m_Size = length;
        Terminate();
        return;
    }

    uint32_t room = IsInline() ? kInlineCapacity : m_Capacity;
    if (length > room || IsBorrowed())
    {
        FreeOwnedBlock();
        if (length > kInlineCapacity)
        {
            m_Data = AllocateBlock(length, m_Category);
            m_Capacity = length;
        }
    }
    CopyBytes(Storage(), text, length);
    m_Size = length;
    Terminate();
}

void LabeledString::Assign(const LabeledString& other)
{
    if (this == &other)
        return;
    if (other.IsBorrowed())
    {
        AssignExternal(other.m_Data, other.m_Size);
        return;
    }
    Assign(other.CStr(), other.m_Size);
}

void LabeledString::AssignExternal(const char* text, uint32_t length)
{
    if (!text)
    {
        Assign(nullptr, 0);
        return;
    }
    FreeOwnedBlock();
    m_Data = const_cast<char*>(text);
    m_Capacity = 0;
    m_Size = length;
}

void LabeledString::Reserve(uint32_t length)
{
    // Never below the current size: the characters must still fit.
    length = std::max(length, m_Size);
    if (IsInline())
    {
        if (length <= kInlineCapacity)
            return;
        char* block = AllocateBlock(length, m_Category);
        std::memcpy(block, m_Inline, m_Size + 1);
        m_Data = block;
        m_Capacity = length;
    }
    else if (IsOwned())
    {
        if (length > kInlineCapacity)
        {
            m_Data = static_cast<char*>(
                ReallocateTagged(m_Data, length + 1, kBlockAlignment, m_Category, 0, __FILE__, __LINE__));
            m_Capacity = length;
        }
        else
        {
            char* block = m_Data;
            m_Data = nullptr;
            std::memcpy(m_Inline, block, m_Size + 1);
            FreeTagged(block, m_Category);
        }
    }
    else
    {
        const char* borrowed = m_Data;
        if (length <= kInlineCapacity)
        {
            m_Data = nullptr;
            CopyBytes(m_Inline, borrowed, m_Size);
        }
        else
        {
            m_Data = AllocateBlock(length, m_Category);
            CopyBytes(m_Data, borrowed, m_Size);
            m_Capacity = length;
        }
        Terminate();
    }
}

char* LabeledString::MutableData()
{
    if (IsBorrowed())
        Reserve(m_Size);
    return Storage();
}

void LabeledString::Resize(uint32_t length, char fill)
{
    if (IsBorrowed())
    {
        // Shrinking borrowed text must not write its NUL into text we do not own.
        if (length <= m_Size)
        {
            Assign(m_Data, length);
            return;
        }
        Reserve(length);
    }
    else if (Capacity() < length)
    {
        Reserve(length);
    }
    char* characters = Storage();
    if (length > m_Size)
        std::memset(characters + m_Size, fill, length - m_Size);
    m_Size = length;
    Terminate();
}

void LabeledString::Replace(uint32_t position, uint32_t count, const char* source, uint32_t sourceLength)
{
    position = std::min(position, m_Size);
    count = std::min(count, m_Size - position);
    if (!source)
        sourceLength = 0;

    // Stage a source that lies inside our own storage before anything moves or reallocates it.
    char stackStaging[kStackStagingBytes];
    char* heapStaging = nullptr;
    if (!IsBorrowed() && source && LiesWithin(source, Storage(), m_Size))
    {
        sourceLength = std::min<uint32_t>(sourceLength, static_cast<uint32_t>(Storage() + m_Size - source));
        char* staging = stackStaging;
        if (sourceLength >= kStackStagingBytes)
            staging = heapStaging = static_cast<char*>(
                AllocateTagged(sourceLength, MemoryCategory::Temporary, kBlockAlignment, __FILE__, __LINE__));
        CopyBytes(staging, source, sourceLength);
        source = staging;
    }

    uint32_t newSize = m_Size + sourceLength - count;
    // Borrowed text is copied into own storage first so it is never written.
    if (IsBorrowed())
        Reserve(std::max(m_Size, newSize));
    uint32_t room = Capacity();
    if (newSize > room)
        Reserve(std::max(room * 2, newSize));

    char* characters = Storage();
    CopyBytes(characters + position + sourceLength, characters + position + count, m_Size - position - count);
    m_Size = newSize;
    Terminate();
    CopyBytes(characters + position, source, sourceLength);

    if (heapStaging)
        FreeTagged(heapStaging, MemoryCategory::Temporary);
}

int CompareLabeledStrings(const LabeledString& a, const LabeledString& b)
{
    uint32_t common = std::min(a.Size(), b.Size());
    if (common)
    {
        // memcmp compares as unsigned bytes.
        int order = std::memcmp(a.Data(), b.Data(), common);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (a.Size() == b.Size())
        return 0;
    return a.Size() < b.Size() ? -1 : 1;
}

bool operator==(const LabeledString& a, const LabeledString& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}

bool operator<(const LabeledString& a, const LabeledString& b)
{
    return CompareLabeledStrings(a, b) < 0;
}

namespace {

LabeledString Concatenate(const char* a, uint32_t aLength, const char* b, uint32_t bLength)
{
    LabeledString result(MemoryCategory::Temporary);
    result.Resize(aLength + bLength);
    char* characters = result.MutableData();
    CopyBytes(characters, a, aLength);
    CopyBytes(characters + aLength, b, bLength);
    return result;
}

} // namespace

LabeledString operator+(const LabeledString& a, const char* b)
{
    return Concatenate(a.Data(), a.Size(), b, b ? static_cast<uint32_t>(std::strlen(b)) : 0);
}

LabeledString operator+(const char* a, const LabeledString& b)
{
    return Concatenate(a, a ? static_cast<uint32_t>(std::strlen(a)) : 0, b.Data(), b.Size());
}
