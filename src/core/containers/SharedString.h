#pragma once

#include "core/containers/CommonStrings.h"
#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// Immutable, reference-counted text held as one pointer to its characters.
// Texts of the common-string block are used in place and never counted; texts
// made at run time live in a counted block: {count (i32), category (i32),
// characters, NUL}, the pointer addressing the characters. Copies share the
// characters; the count changes atomically, the variable itself is not synchronised.
class SharedString
{
public:
    // Bytes in front of the characters of a counted block.
    static constexpr uint32_t kHeaderSize = 8;

    SharedString() = default;
    SharedString(const SharedString& other) : m_Text(other.m_Text) { AddReference(m_Text); }
    SharedString(SharedString&& other) noexcept : m_Text(other.m_Text) { other.m_Text = nullptr; }
    ~SharedString() { Release(); }

    SharedString& operator=(const SharedString& other)
    {
        Assign(other);
        return *this;
    }
    SharedString& operator=(SharedString&& other) noexcept;

    // The text must not be null; it may be this string's own characters.
    void SetText(const char* text, MemoryCategory category);
    void Assign(const SharedString& other)
    {
        // The new reference is taken first, so assigning a string to itself (or to
        // a copy of its own text) never frees the block in between.
        const char* text = other.m_Text;
        AddReference(text);
        Release();
        m_Text = text;
    }
    void Release()
    {
        DropReference(m_Text);
        m_Text = nullptr;
    }
    void SetEmpty()
    {
        Release();
        // The common-string block starts with the empty string.
        m_Text = CommonStringsBegin();
    }

    // Null only until the string is first set.
    const char* CStr() const { return m_Text; }
    bool IsNull() const { return m_Text == nullptr; }
    bool IsStatic() const { return m_Text && IsCommonString(m_Text); }

    // Counted blocks only (0 otherwise): the current count and the category the block is freed with.
    int32_t ReferenceCount() const;
    MemoryCategory BlockCategory() const;

private:
    static bool IsCounted(const char* text) { return text && !IsCommonString(text); }
    static std::atomic_ref<int32_t> CountOf(const char* text)
    {
        return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(const_cast<char*>(text) - kHeaderSize));
    }
    static void AddReference(const char* text)
    {
        if (IsCounted(text))
            CountOf(text).fetch_add(1, std::memory_order_relaxed);
    }
    static void DropReference(const char* text)
    {
        if (IsCounted(text) && CountOf(text).fetch_sub(1, std::memory_order_acq_rel) == 1)
            FreeBlock(text);
    }
    static void FreeBlock(const char* text);

    const char* m_Text = nullptr;
};

// Equal pointers are equal texts; two static texts are equal only by pointer.
bool operator==(const SharedString& a, const SharedString& b);
