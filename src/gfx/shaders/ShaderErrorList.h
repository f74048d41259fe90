#pragma once

#include "core/containers/String.h"
#include "gfx/shaders/StoredProgramVariant.h"

#include <cstdint>

// One message about a shader's programs.
struct ShaderError
{
    String message;
    String secondText;
    String thirdText;
    int32_t line = -1;
    int32_t value = 0;
    uint8_t order = 0;
    uint8_t secondByte = 0;
};

// The errors of one shader, distinct and kept sorted by ordering byte, third
// text, integer, line and message; records equal in those five are one.
class ShaderErrorList
{
public:
    // Inserts {message, "", "", -1, value, order, 0}; false when an equal record is present.
    bool Add(const char* message, int32_t value, uint8_t order);
    bool Insert(const ShaderError& error);

    uint32_t size() const { return uint32_t(m_Errors.size()); }
    bool empty() const { return m_Errors.empty(); }
    const ShaderError& operator[](uint32_t index) const { return m_Errors[index]; }
    const ShaderError* begin() const { return m_Errors.data(); }
    const ShaderError* end() const { return m_Errors.data() + m_Errors.size(); }
    void Clear() { m_Errors.clear(); }

private:
    ShaderArrayVector<ShaderError> m_Errors;
};

// Negative, zero or positive as a sorts before, with or after b.
int CompareShaderErrors(const ShaderError& a, const ShaderError& b);
