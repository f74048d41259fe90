/*
 * Keeps a shader's error records sorted and distinct: Add builds a record, Insert finds its place
 * by binary search, and both the search and the duplicate test rest on CompareShaderErrors.
 */
#include "gfx/shaders/ShaderErrorList.h"

#include <algorithm>

int CompareShaderErrors(const ShaderError& a, const ShaderError& b)
{
    if (a.order != b.order)
        return a.order < b.order ? -1 : 1;
    if (const int texts = a.thirdText.compare(b.thirdText))
        return texts;
    if (a.value != b.value)
        return a.value < b.value ? -1 : 1;
    if (a.line != b.line)
        return a.line < b.line ? -1 : 1;
    return a.message.compare(b.message);
}

bool ShaderErrorList::Insert(const ShaderError& error)
{
    auto position = std::lower_bound(m_Errors.begin(), m_Errors.end(), error,
                                     [](const ShaderError& a, const ShaderError& b)
                                     { return CompareShaderErrors(a, b) < 0; });
    // The search stops at the first record not below the new one, so an equal one can only be
    // here. Records differing only in secondText or secondByte count as equal, and the earlier one
    // stays.
    if (position != m_Errors.end() && CompareShaderErrors(*position, error) == 0)
        return false;
    m_Errors.insert(position, error);
    return true;
}

bool ShaderErrorList::Add(const char* message, int32_t value, uint8_t order)
{
    ShaderError error;
    error.message.assign(message);
    error.value = value;
    error.order = order;
    return Insert(error);
}
