#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "text/fonts/RichTextTag.h"
#include "text/layout/TextFormatStack.h"

#include <cstdint>

class FontData;

// Text layout arrays and the rich-text format stack.
constexpr MemoryCategory kTextLayoutCategory = MemoryCategory(68);
// Temporary UTF-16 texts.
constexpr MemoryCategory kTextUtf16Category = MemoryCategory(69);

// The shared constants of the text code: rounding is floor(v + R) and R is
// also the midpoint factor and the half-texel padding; U the neutral scale;
// N the negative unit; F turns layout y (down) into output y (up).
constexpr float kTextRounding = 0.5f;
constexpr float kTextUnit = 1.0f;
constexpr float kTextNegativeUnit = -1.0f;
constexpr float kTextFlipY = -1.0f;
// An extent without limit (and the start of the smallest y of a layout).
constexpr float kUnboundedTextExtent = 1.0e7f;
// The advance a tab width is made of when the font has no blank.
constexpr float kTabFallbackAdvance = 8.0f;
// 4 x 16382 + 4 vertices still fit 16-bit indices.
constexpr int32_t kMaxLaidOutCharacters = 16382;
constexpr int32_t kTextMaterialSlots = 8;

// The vertex record of UI and text geometry, copied byte for byte to and from
// scripts.
struct UiMeshVertex
{
    Vector3 position;
    Vector3 normal;
    PackedColor color;
    Vector2 uv0;
    Vector2 uv1;
    float tangent[4];
};
static_assert(sizeof(UiMeshVertex) == 60);

struct TextLineInfo
{
    int32_t firstIndex;
    int32_t height;
    float topY;
};
static_assert(sizeof(TextLineInfo) == 12);

// What slots a vertex array gains are filled with: normal (0, 0, N), white,
// tangent (U, 0, 0, N).
UiMeshVertex MakeDefaultTextVertex();

using RichTextTagList = DynamicArray<RichTextTag>;
using TextVertexArray = DynamicArray<UiMeshVertex>;
using TextIndexList = DynamicArray<uint16_t>;

// One layout run's input, in the order the layouter takes it.
struct TextLayoutSettings
{
    const uint16_t* text = nullptr;
    int32_t length = 0;
    FontData* fontData = nullptr;
    PackedColor color{255, 255, 255, 255};
    // 0: the font's own size.
    int32_t fontSize = 0;
    float scaleFactor = kTextUnit;
    // Wrap width (0 or less: none) and maximum height.
    Vector2 extents{0.0f, kUnboundedTextExtent};
    bool richText = false;
    int32_t style = 0;
    float lineSpacing = kTextUnit;
    // 0 left, 1 centre, 2 right, anything else unaligned.
    int32_t alignment = 0;
    int32_t tabSize = 4;
    bool pixelCorrect = false;
    float pixelScale = kTextUnit;
    float sizeRatio = kTextUnit;
    bool deviceColorOrder = false;
    bool keepGoingOnOverflow = false;
    bool alignByGeometry = false;
    // Sized by the caller (four per character and four more).
    TextVertexArray* vertices = nullptr;
};

// Where the rectangle (x, y, width, height) of a layout goes inside
// generation extents for an anchor (0..8, row by row) and a pivot.
Vector3 ComputeAnchorOffset(const Vector2& extents, const float rect[4], int32_t anchor, const Vector2& pivot,
                            bool round);

// The one layout engine of screen text, world text and the GUI: one text, one
// font and settings in; four vertices per character, six indices per drawn
// character in one of eight material lists, per-character positions and
// advances, and one record per line out. Lives for one run on the stack:
// construct, Prepare, LayOut, read, destroy.
class TextLayouter
{
public:
    // Collects tags only (the parser's tests).
    TextLayouter();
    explicit TextLayouter(const TextLayoutSettings& settings);
    ~TextLayouter();
    TextLayouter(const TextLayouter&) = delete;
    TextLayouter& operator=(const TextLayouter&) = delete;

    void AddTag(const RichTextTag& tag) { m_Tags.PushBack(tag); }
    RichTextTagList& GetTags() { return m_Tags; }
    const RichTextTagList& GetTags() const { return m_Tags; }

    bool Prepare();
    // True when all text fitted; status collects the font's look-up flags.
    bool LayOut(int32_t* status = nullptr);

    int32_t GetVertexCount() const { return int32_t(m_VertexCursor - m_VertexStart); }
    int32_t GetCharacterCount() const { return m_CharacterCount; }
    int32_t GetMaterialCount() const { return m_MaterialCount; }
    int32_t GetPixelSize() const { return m_PixelSize; }
    TextIndexList& GetIndexList(int32_t material) { return m_Indices[material]; }
    const DynamicArray<Vector2>& GetPositions() const { return m_Positions; }
    const DynamicArray<float>& GetAdvances() const { return m_Advances; }
    const DynamicArray<float>& GetSizes() const { return m_Sizes; }
    const DynamicArray<TextLineInfo>& GetLines() const { return m_Lines; }
    // x, y, width, height.
    void GetTextRect(float out[4]) const;

private:
    float Snap(float v) const;
    float ScaledMetric(float metric, float size) const;
    float SizeRatioOf(float size) const;
    // The size of the font object the font data belongs to.
    int32_t GetFontSize() const;
    PackedColor VertexColor(PackedColor color) const;
    void WriteQuad(const Vector3 corners[4]);
    void WriteEmptyQuad(const Vector3& a, const Vector3& b);
    void AppendIndices(int32_t material, int32_t index);

    bool ApplyTags();
    bool PlaceGlyph(uint16_t ch, int32_t& flags);
    bool PlaceSpace();
    bool PlaceTab();
    bool BreakLineAtNewline();
    bool WrapLine();
    bool FinishLine(int32_t first, int32_t end, float& offset);
    void AlignLine(int32_t first, int32_t last, int32_t lastMoved);
    void TranslateCharacters(int32_t first, int32_t count, float dx, float dy);

    TextLayoutSettings m_Settings;
    DynamicArray<uint16_t> m_Text;
    RichTextTagList m_Tags;
    TextIndexList m_Indices[kTextMaterialSlots];
    int32_t m_PixelSize = 0;
    float m_TabWidth = 0.0f;
    // The blank's advance at the last size and style a blank had.
    int32_t m_BlankSize = -1;
    int32_t m_BlankStyle = -1;
    float m_BlankAdvance = 0.0f;

    int32_t m_TagIndex = 0;
    int32_t m_Index = 0;
    int32_t m_PreviousCharacter = -1;
    int32_t m_LineStart = 0;
    int32_t m_BreakIndex = 0;
    int32_t m_LastBeforeBreak = -1;
    int32_t m_CharacterCount = 0;
    int32_t m_MaterialCount = 1;
    float m_SmallestY = kUnboundedTextExtent;
    float m_LargestY = 0.0f;
    float m_PreviousDescent = 0.0f;
    float m_LineWidth = 0.0f;
    float m_WordWidth = 0.0f;
    float m_WordStartX = 0.0f;
    float m_WidestLine = 0.0f;
    int32_t m_BlankRun = 0;
    Vector3 m_Cursor;
    TextFormatStack m_Formats;
    bool m_AllFitted = true;
    bool m_FirstLine = true;

    DynamicArray<Vector2> m_Positions;
    DynamicArray<float> m_Advances;
    DynamicArray<float> m_Sizes;
    DynamicArray<TextLineInfo> m_Lines;
    UiMeshVertex* m_VertexCursor = nullptr;
    UiMeshVertex* m_VertexStart = nullptr;
};
