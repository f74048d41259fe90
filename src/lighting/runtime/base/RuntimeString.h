#pragma once

#include "lighting/runtime/base/LightingObjectId.h"

#include <cstdint>

// The runtime's own text: its buffer (capacity + 1 bytes) comes from the
// installed allocator with no alignment and goes back with the aligned flag
// clear. No buffer until the string first holds characters.
class RuntimeString
{
public:
    RuntimeString() = default;
    RuntimeString(const char* text);
    RuntimeString(const RuntimeString& other);
    RuntimeString& operator=(const RuntimeString& other);
    ~RuntimeString();

    // A static empty text when there is no buffer.
    const char* CStr() const;
    int32_t Length() const { return m_Length; }
    int32_t Capacity() const { return m_Capacity; }
    bool HasBuffer() const { return m_Buffer != nullptr; }

    // False below the length or when the buffer cannot be had (the string is
    // then unchanged); may also shrink the buffer down to the length.
    bool Reserve(int32_t capacity);

    // The whole formatted text, however long; empty when formatting fails.
    static RuntimeString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    void ReleaseBuffer();

    int32_t m_Length = 0;
    int32_t m_Capacity = 0;
    char* m_Buffer = nullptr;
};

// The text of an id, formatted with the high and low word of the first half,
// then the high and low word of the second half.
RuntimeString FormatIdentifier128(const LightingObjectId& id);
