/*
 * Turns a UTF-8 string into vertices, character records and line records for a text rectangle.
 * GenerateText scales the sizes and limits, converts the text to UTF-16 and runs a fresh
 * TextLayouter for each trial size; the last one supplies the output. The layouter is given
 * output.vertices to work on, so that array is sized before each trial. Vertices, characters and
 * lines all get the same anchor offset and vertical flip, which keeps them aligned with each
 * other.
 */
#include "text/layout/TextGenerator.h"

#include "core/text/UnicodeConversion.h"
#include "text/fonts/Font.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// floor(size x scale), in 0..500: a negative or non-finite product (sizes and
// scale factors come from scripts) would start the search outside any size a
// font can have.
int32_t ScaledGenerationSize(int32_t size, float scaleFactor)
{
    const float product = std::floor(float(size) * scaleFactor);
    // Tested before the clamp, which would let NaN through to the integer conversion.
    if (!std::isfinite(product))
        return 0;
    return int32_t(std::clamp(product, 0.0f, float(kMaxFontSize)));
}
// A limit no float holds (from a non-finite scale factor or extent) would
// place every vertex at NaN: it is taken as no limit.
float FiniteLimit(float limit)
{
    return std::isfinite(limit) ? limit : kUnboundedTextExtent;
}
} // namespace

void GeneratedText::ResizeCharactersAndLines(uint32_t lineCount, uint32_t characterCount)
{
    lines.ResizeUninitialized(lineCount);
    characters.ResizeUninitialized(characterCount);
}

// Reserves four vertices per character and four more: 10 characters need 44. Only newly added
// vertices get the default value; existing ones keep theirs.
void ResizeTextVertices(TextVertexArray& vertices, uint32_t characterCount)
{
    const uint32_t old = vertices.size();
    const uint32_t wanted = 4 * characterCount + 4;
    vertices.ResizeUninitialized(wanted);
    if (wanted > old)
    {
        const UiMeshVertex vertex = MakeDefaultTextVertex();
        for (uint32_t i = old; i < wanted; ++i)
            vertices[i] = vertex;
    }
}

// Anchors run in rows of three, so the column is the alignment: 5 gives 2. Values outside 0 to 8
// give 0.
int32_t AlignmentOfAnchor(int32_t anchor)
{
    return anchor >= 0 && anchor <= 8 ? anchor % 3 : 0;
}

void GenerateText(GeneratedText& output, const char* text, uint32_t textBytes,
                  const TextGenerationSettings& settings, int32_t* status)
{
    if (status)
        *status = 0;
    // Stays false until the last step, so a return without a font leaves the output marked
    // invalid.
    output.valid = false;
    if (settings.fontData == nullptr)
    {
        if (status)
            *status = kGenerationNoFont;
        return;
    }
    FontData& fontData = *settings.fontData;
    // A maximum below the minimum is raised to it, which keeps the search range from starting
    // reversed.
    const int32_t maximumSize = std::max(settings.maximumSize, settings.minimumSize);
    const int32_t alignment = AlignmentOfAnchor(settings.anchor);
    const float widthLimit = FiniteLimit(settings.extents.x * settings.scaleFactor + kGenerationWidthTolerance);
    const float heightLimit = FiniteLimit(settings.extents.y * settings.scaleFactor + kGenerationHeightTolerance);
    const bool freeHeight = settings.verticalOverflow == 1, freeWidth = settings.horizontalOverflow == 1;
    const Vector2 layoutExtents(freeWidth ? kUnboundedTextExtent : widthLimit,
                                freeHeight ? kUnboundedTextExtent : heightLimit);
    // With both directions free there is no limit to fit into, so no search is made.
    const bool bestFit = settings.bestFit && !(freeHeight && freeWidth);

    int32_t fontSize = settings.fontSize;
    if (fontSize == 0 && fontData.IsDynamic())
        fontSize = fontData.GetOwner()->fontSize;
    const int32_t k = ScaledGenerationSize(fontSize, settings.scaleFactor);
    int32_t lo = ScaledGenerationSize(settings.minimumSize, settings.scaleFactor);
    int32_t hi = ScaledGenerationSize(maximumSize, settings.scaleFactor);
    int32_t r0 = k;
    // Only the starting size: if it fits, the search may still grow up to hi.
    if (bestFit)
        r0 = k < lo ? lo : std::min(k, hi);
    int32_t current = r0;

    Utf16Array units(kTextUtf16Category);
    if (text != nullptr && textBytes != 0)
        Utf8ToUtf16Array(text, textBytes, units);

    TextLayoutSettings layout;
    // Points into units, which must therefore outlive the layouter.
    layout.text = units.data();
    layout.length = int32_t(units.size());
    layout.fontData = &fontData;
    layout.color = settings.color;
    layout.fontSize = r0;
    layout.scaleFactor = settings.scaleFactor;
    layout.extents = layoutExtents;
    layout.richText = settings.richText;
    layout.style = settings.style;
    layout.lineSpacing = settings.lineSpacing;
    layout.alignment = alignment;
    layout.tabSize = 4;
    layout.pixelCorrect = true;
    layout.pixelScale = kTextUnit;
    layout.deviceColorOrder = settings.deviceColorOrder;
    layout.keepGoingOnOverflow = settings.keepGoingOnOverflow;
    layout.alignByGeometry = settings.alignByGeometry;
    layout.vertices = &output.vertices;

    // The layouter of the last trial stays for the output.
    std::optional<TextLayouter> layouter;
    // Binary search for the largest fitting size. From 10 to 20, starting at 20, with 16 the
    // largest that fits, it tries 20, 15, 17, 16 and lays out 16 once more before leaving. If
    // nothing fits, the minimum is used.
    for (;;)
    {
        // The byte count suffices, since UTF-8 never has fewer bytes than UTF-16 has units.
        ResizeTextVertices(output.vertices, textBytes);
        layout.sizeRatio = r0 != 0 ? float(current) / float(r0) : kTextUnit;
        layouter.emplace(layout);
        const bool fits = layouter->Prepare() && layouter->LayOut(status);
        if (!bestFit || hi <= lo)
            break;
        if (fits)
            lo = current;
        else
            hi = current - 1;
        // Rounds up: with lo 15 and hi 16, rounding down would try 15 forever.
        current = (lo + hi + 1) / 2;
    }
    output.fontSizeUsed = current;

    float rect[4];
    layouter->GetTextRect(rect);
    // Overflowing text is still anchored in the limited rectangle unless the settings ask for the
    // unbounded one.
    const Vector2 placement(freeWidth && settings.placeOverflowInUnboundedExtents ? kUnboundedTextExtent : widthLimit,
                            freeHeight && settings.placeOverflowInUnboundedExtents ? kUnboundedTextExtent
                                                                                   : heightLimit);
    output.extents = placement;
    const Vector3 o = ComputeAnchorOffset(placement, rect, settings.anchor, settings.pivot, true);

    const int32_t vertexCount = layouter->GetVertexCount();
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        Vector3& p = output.vertices[uint32_t(i)].position;
        p.x += o.x;
        // The offset is in layout direction, so it is added before the flip.
        p.y = kTextFlipY * (p.y + o.y);
        p.z += o.z;
    }
    const DynamicArray<Vector2>& positions = layouter->GetPositions();
    const DynamicArray<float>& advances = layouter->GetAdvances();
    const DynamicArray<TextLineInfo>& lines = layouter->GetLines();
    output.ResizeCharactersAndLines(lines.size(), positions.size());
    for (uint32_t i = 0; i < positions.size(); ++i)
        output.characters[i] =
            TextCharacterInfo{positions[i].x + o.x, kTextFlipY * (positions[i].y + o.y), advances[i]};
    for (uint32_t j = 0; j < lines.size(); ++j)
        output.lines[j] = TextLineInfo{lines[j].firstIndex, lines[j].height, kTextFlipY * (lines[j].topY + o.y)};
    output.vertexCount = vertexCount;
    if (uint32_t(vertexCount) > output.vertices.size())
        ResizeTextVertices(output.vertices, uint32_t(vertexCount - 4) / 4);
    else
        output.vertices.ResizeUninitialized(uint32_t(vertexCount));
    output.valid = true;
}
