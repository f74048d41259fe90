#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

// A mutable byte string that carries the memory category of its heap block.
// Three modes: up to 15 characters inline (m_Data null), an owned heap block
// (m_Data set, capacity > 0) or borrowed text owned elsewhere (m_Data set,
// capacity 0) that is copied into own storage the first time it changes.
// Inline and owned characters are always followed by a NUL.
class LabeledString
{
public:
    static constexpr uint32_t kInlineCapacity = 15;

    explicit LabeledString(MemoryCategory category = MemoryCategory::String);
    LabeledString(const char* text, MemoryCategory category = MemoryCategory::String);
    LabeledString(const LabeledString& other);
    LabeledString(LabeledString&& other) noexcept;
    ~LabeledString();

    LabeledString& operator=(const LabeledString& other);
    LabeledString& operator=(LabeledString&& other) noexcept;
    LabeledString& operator=(const char* text);

    void Assign(const char* text, uint32_t length);
    void Assign(const LabeledString& other);
    // Borrows text that outlives the string: no copy until the string is changed.
    // The text must be followed by a NUL, like every text handed out by CStr.
    void AssignExternal(const char* text, uint32_t length);

    void Reserve(uint32_t length);
    char* MutableData();
    void Resize(uint32_t length, char fill = '\0');
    void Replace(uint32_t position, uint32_t count, const char* source, uint32_t sourceLength);

    const char* CStr() const { return m_Data ? m_Data : m_Inline; }
    const char* Data() const { return CStr(); }
    uint32_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    MemoryCategory Category() const { return m_Category; }
    // Characters the current storage holds without reallocating: 15 inline, 0 borrowed.
    uint32_t Capacity() const { return m_Data ? m_Capacity : kInlineCapacity; }
    bool IsInline() const { return m_Data == nullptr; }
    bool IsBorrowed() const { return m_Data != nullptr && m_Capacity == 0; }

    char operator[](uint32_t index) const { return CStr()[index]; }

private:
    bool IsOwned() const { return m_Data != nullptr && m_Capacity != 0; }
    char* Storage() { return m_Data ? m_Data : m_Inline; }
    void FreeOwnedBlock();
    void Terminate();

    char* m_Data = nullptr;
    union
    {
        char m_Inline[kInlineCapacity + 1];
        uint32_t m_Capacity;
    };
    uint32_t m_Size = 0;
    MemoryCategory m_Category;
};

// Byte-wise, unsigned, and a text sorts before every longer text that starts with it.
int CompareLabeledStrings(const LabeledString& a, const LabeledString& b);

bool operator==(const LabeledString& a, const LabeledString& b);
bool operator<(const LabeledString& a, const LabeledString& b);

// Concatenations are short-lived results: category 1.
LabeledString operator+(const LabeledString& a, const char* b);
LabeledString operator+(const char* a, const LabeledString& b);
