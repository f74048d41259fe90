#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

class FontData;

// Added to the scaled generation extents, so that a text exactly as wide or
// tall as its box still fits it.
constexpr float kGenerationWidthTolerance = 0.0001f;
constexpr float kGenerationHeightTolerance = 0.0001f;
// The status bit of a generation without font.
constexpr int32_t kGenerationNoFont = 4;

// A character of generated text: its top-left corner in output space and its
// advance.
struct TextCharacterInfo
{
    float x;
    float y;
    float advance;
};
static_assert(sizeof(TextCharacterInfo) == 12);

// The output of GenerateText, owned by the caller and reused between calls.
struct GeneratedText
{
    GeneratedText() : vertices(kTextLayoutCategory), characters(kTextLayoutCategory), lines(kTextLayoutCategory) {}

    TextVertexArray vertices;
    DynamicArray<TextCharacterInfo> characters;
    DynamicArray<TextLineInfo> lines;
    bool valid = false;
    Vector2 extents;
    int32_t vertexCount = 0;
    int32_t fontSizeUsed = 0;

    void ResizeCharactersAndLines(uint32_t lineCount, uint32_t characterCount);
};

// The settings of GenerateText, in its order.
struct TextGenerationSettings
{
    FontData* fontData = nullptr;
    PackedColor color{255, 255, 255, 255};
    int32_t fontSize = 0;
    float scaleFactor = kTextUnit;
    float lineSpacing = kTextUnit;
    int32_t style = 0;
    bool richText = false;
    bool bestFit = false;
    int32_t minimumSize = 0;
    int32_t maximumSize = 0;
    // 1: the direction is not limited (no height limit, no wrapping).
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    bool placeOverflowInUnboundedExtents = false;
    int32_t anchor = 0;
    Vector2 extents;
    Vector2 pivot;
    bool deviceColorOrder = false;
    bool keepGoingOnOverflow = false;
    bool alignByGeometry = false;
};

// Sizes the array to 4n + 4 and fills only the slots it gains with the
// default vertex.
void ResizeTextVertices(TextVertexArray& vertices, uint32_t characterCount);
// The alignment an anchor's column gives (0 for anything outside 0..8).
int32_t AlignmentOfAnchor(int32_t anchor);

// Lays the UTF-8 text out in output space (y up) around the pivot inside the
// extents, at the largest size between the minimum and maximum that fits with
// best fit on. status gets 0, 4 without font, or the font's look-up flags.
void GenerateText(GeneratedText& output, const char* text, uint32_t textBytes,
                  const TextGenerationSettings& settings, int32_t* status);
