#pragma once

#include "math/Color.h"

#include <cstdint>

// Flags of a rich-text tag: what it changes, and whether it closes.
constexpr uint32_t kRichTextBold = 1;
constexpr uint32_t kRichTextItalic = 2;
constexpr uint32_t kRichTextColor = 4;
constexpr uint32_t kRichTextSize = 8;
constexpr uint32_t kRichTextMaterial = 0x10;
constexpr uint32_t kRichTextQuad = 0x20;
constexpr uint32_t kRichTextClosing = 0x8000;

// One markup tag of a text: where it lies and what it sets. The font's
// character requests read the runs as the layout does.
struct RichTextTag
{
    int32_t start = 0;
    int32_t length = 0;
    PackedColor color{255, 255, 255, 255};
    int32_t size = 0;
    int32_t material = 0;
    float quadX = 0.0f;
    float quadY = 0.0f;
    float quadWidth = 1.0f;
    float quadHeight = 1.0f;
    uint32_t flags = 0;
};
