#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "text/fonts/RichTextTag.h"

#include <cstdint>

// The format in force at a character of a rich text.
struct TextFormat
{
    int32_t style;
    PackedColor color;
    int32_t size;
    int32_t materialIndex;
};

// The nesting of a text's tags: the top entry is the current format, the
// base entry the text's own and never removed.
class TextFormatStack
{
public:
    TextFormatStack(PackedColor color, int32_t size, int32_t style);

    void PushTag(const RichTextTag& tag);
    const TextFormat& Top() const { return m_Formats[m_Formats.size() - 1]; }
    uint32_t Depth() const { return m_Formats.size(); }

private:
    DynamicArray<TextFormat> m_Formats;
};
