/*
 * Keeps a length-counted string in a buffer taken from the installed allocator. Reserve is the one
 * place that allocates; the constructors, assignment and Format go through it, then write the
 * characters and set m_Length. When it fails they leave an empty string and report nothing.
 */
#include "lighting/runtime/base/RuntimeString.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* kRuntimeStringLabel = "RuntimeString";

} // namespace

RuntimeString::RuntimeString(const char* text)
{
    if (!text || !text[0])
        return;
    const size_t length = std::strlen(text);
    // The limit keeps both the length and the length plus its terminator within int32_t.
    if (length > 0x7FFFFFFEu || !Reserve(int32_t(length)))
        return;
    std::memcpy(m_Buffer, text, length + 1);
    m_Length = int32_t(length);
}

RuntimeString::RuntimeString(const RuntimeString& other)
{
    *this = other;
}

RuntimeString& RuntimeString::operator=(const RuntimeString& other)
{
    if (this == &other)
        return *this;
    // Releasing first sets the length to 0, so the Reserve below has no old characters to carry
    // over.
    ReleaseBuffer();
    if (other.m_Capacity > 0 && other.m_Buffer && Reserve(other.m_Capacity))
    {
        std::memcpy(m_Buffer, other.m_Buffer, size_t(other.m_Capacity) + 1);
        m_Length = other.m_Length;
    }
    return *this;
}

RuntimeString::~RuntimeString()
{
    ReleaseBuffer();
}

const char* RuntimeString::CStr() const
{
    return m_Buffer ? m_Buffer : "";
}

bool RuntimeString::Reserve(int32_t capacity)
{
    if (capacity < m_Length)
        return false;
    // Asking for 0 on a string that has no buffer succeeds without allocating one.
    if (capacity == m_Capacity && (m_Buffer || capacity == 0))
        return true;
    // The string calls the allocator itself: its blocks are unaligned.
    LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator();
    if (!allocator)
        return false;
    auto* buffer = static_cast<char*>(
        allocator->Allocate(uint32_t(capacity) + 1, 0, __FILE__, __LINE__, kRuntimeStringLabel));
    if (!buffer)
        return false;
    if (m_Buffer)
        std::memcpy(buffer, m_Buffer, size_t(m_Length));
    // The copy above leaves out the terminator, and a first buffer has no characters yet, so the
    // terminator is written in both cases.
    buffer[m_Length] = '\0';
    if (m_Buffer)
        allocator->Free(m_Buffer, false, __FILE__, __LINE__, kRuntimeStringLabel);
    m_Buffer = buffer;
    m_Capacity = capacity;
    return true;
}

RuntimeString RuntimeString::Format(const char* format, ...)
{
    RuntimeString result;
    va_list arguments;
    va_start(arguments, format);
    // Measuring uses up an argument list, so it works on a copy and the original stays fresh for
    // the second vsnprintf.
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0)
    {
        RuntimeString temporary;
        if (temporary.Reserve(length))
        {
            std::vsnprintf(temporary.m_Buffer, size_t(length) + 1, format, arguments);
            temporary.m_Length = length;
            result = temporary;
        }
    }
    va_end(arguments);
    return result;
}

void RuntimeString::ReleaseBuffer()
{
    if (m_Buffer)
    {
        if (LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator())
            allocator->Free(m_Buffer, false, __FILE__, __LINE__, kRuntimeStringLabel);
    }
    m_Buffer = nullptr;
    m_Length = 0;
    m_Capacity = 0;
}

RuntimeString FormatIdentifier128(const LightingObjectId& id)
{
    // Words 0 to 3 holding 1, 2, 3 and 4 give "0000000200000001-0000000400000003".
    return RuntimeString::Format("%08x%08x-%08x%08x", id.Word(1), id.Word(0), id.Word(3), id.Word(2));
}
