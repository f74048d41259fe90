#pragma once

#include "core/memory/Allocation.h"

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
    SharedString(const SharedString& other);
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
    void Assign(const SharedString& other);
    void Release();
    void SetEmpty();

    // Null only before the first SetText, SetEmpty or Assign of a non-null text.
    const char* CStr() const { return m_Text; }
    bool IsNull() const { return m_Text == nullptr; }
    bool IsStatic() const;

    // Counted blocks only: their current count and the category they are freed with.
    int32_t ReferenceCount() const;
    MemoryCategory BlockCategory() const;

private:
    const char* m_Text = nullptr;
};

// Equal pointers are equal texts; two static texts are equal only by pointer.
bool operator==(const SharedString& a, const SharedString& b);
