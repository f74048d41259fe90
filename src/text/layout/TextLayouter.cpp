/*
 * Lays one text out in a single pass, with y growing downward and one quad of four vertices per
 * character. Prepare resolves the tags, requests the glyphs and sizes the arrays, and LayOut then
 * walks the characters, with ApplyTags consuming tags before each one is placed. Characters are
 * written on the baseline of the line before. When a newline or the wrap width ends a line,
 * AlignLine shifts it sideways and FinishLine moves it down by an offset that depends on its
 * largest size. These steps share the cursor, the line and word indices and raw pointers into the
 * caller's vertex array, so that array must not be resized until the results are read.
 */
#include "text/layout/TextLayouter.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/textures/Texture.h"
#include "object/types/SceneObject.h"
#include "text/fonts/Font.h"
#include "text/layout/RichTextTags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 512;

float Floor(float v)
{
    return std::floor(v);
}

// Sizes made from script values (scale factors, size ratios): one no int
// holds is 0 rather than an undefined conversion.
int32_t TruncateSize(float v)
{
    // The bound is 1073741824 in either direction. The cast cuts toward zero, so 12.9 gives 12 and
    // -12.9 gives -12.
    if (!std::isfinite(v) || std::fabs(v) > float(1 << 30))
        return 0;
    return int32_t(v);
}

const KerningPair* FindKerningPair(const FontVector<KerningPair>& pairs, uint16_t first, uint16_t second)
{
    // The binary search needs the pairs sorted by first and then by second character; in any other
    // order existing pairs would be missed.
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<uint16_t, uint16_t>(first, second),
                               [](const KerningPair& p, const std::pair<uint16_t, uint16_t>& key)
                               { return p.first != key.first ? p.first < key.first : p.second < key.second; });
    return it != pairs.end() && it->first == first && it->second == second ? &*it : nullptr;
}
} // namespace

// The layout writes position, uv0 and, for drawn quads, the colour. Normal, uv1 and tangent
// therefore keep what is set here, as does the colour of blanks.
UiMeshVertex MakeDefaultTextVertex()
{
    UiMeshVertex v{};
    v.normal = Vector3(0.0f, 0.0f, kTextNegativeUnit);
    v.color = PackedColor(255, 255, 255, 255);
    v.tangent[0] = kTextUnit;
    v.tangent[3] = kTextNegativeUnit;
    return v;
}

// Finished lines already lie around x 0 according to their alignment, so the x and width of the
// rectangle are not read. Extents of 100 x 50, a rectangle with y 0 and height 20, anchor 4 and
// pivot (0.5, 0.5) give x = 50 - 50 = 0 and y = 15 - 25 = -10, which centres the text on the
// pivot.
Vector3 ComputeAnchorOffset(const Vector2& extents, const float rect[4], int32_t anchor, const Vector2& pivot,
                            bool round)
{
    const float w = extents.x, h = extents.y;
    const float ry = rect[1], rh = rect[3];
    float x = 0.0f, y = 0.0f;
    // An anchor outside 0..8 adds nothing, and the pivot alone then decides the offset.
    if (anchor >= 0 && anchor <= 8)
    {
        const int32_t column = anchor % 3, row = anchor / 3;
        x = column == 1 ? w * kTextRounding : column == 2 ? w : 0.0f;
        y = row == 0 ? -ry : row == 1 ? (h - rh) * kTextRounding - ry : h - (rh + ry);
    }
    x -= w * pivot.x;
    y -= (kTextUnit - pivot.y) * h;
    if (round)
    {
        x = Floor(x + kTextRounding);
        y = Floor(y + kTextRounding);
    }
    return Vector3(x, y, 0.0f);
}

// Leaves the font data and the vertex array null, and Prepare dereferences both, so an object
// built this way can hold tags but not lay out.
TextLayouter::TextLayouter()
    : m_Text(kTextUtf16Category), m_Tags(kTextLayoutCategory), m_Indices{TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory),
                                                                          TextIndexList(kTextLayoutCategory)},
      m_Formats(PackedColor(255, 255, 255, 255), 0, 0), m_Positions(kTextLayoutCategory),
      m_Advances(kTextLayoutCategory), m_Sizes(kTextLayoutCategory), m_Lines(kTextLayoutCategory)
{
}

// Copies the text and replaces settings that the arithmetic cannot work with. Font data may be
// null here, but not from Prepare on.
TextLayouter::TextLayouter(const TextLayoutSettings& settings)
    : m_Settings(settings), m_Text(kTextUtf16Category), m_Tags(kTextLayoutCategory),
      m_Indices{TextIndexList(kTextLayoutCategory), TextIndexList(kTextLayoutCategory),
                TextIndexList(kTextLayoutCategory), TextIndexList(kTextLayoutCategory),
                TextIndexList(kTextLayoutCategory), TextIndexList(kTextLayoutCategory),
                TextIndexList(kTextLayoutCategory), TextIndexList(kTextLayoutCategory)},
      m_Formats(settings.color, 0, settings.style), m_Positions(kTextLayoutCategory),
      m_Advances(kTextLayoutCategory), m_Sizes(kTextLayoutCategory), m_Lines(kTextLayoutCategory)
{
    const int32_t length = std::max(settings.length, 0);
    // A null text, a length of 0 or less and a failed allocation all end as an empty text.
    if (length > 0 && settings.text != nullptr && m_Text.ResizeUninitialized(uint32_t(length)))
        std::memcpy(m_Text.data(), settings.text, size_t(length) * sizeof(uint16_t));
    else
        m_Text.ResizeUninitialized(0);
    // From here on the layouter reads its own copy, so the caller's pointer is dropped and the
    // length is what was really copied.
    m_Settings.text = nullptr;
    m_Settings.length = int32_t(m_Text.size());
    // Snapping divides by the scale: one that is not finite and positive would
    // put every vertex at infinity or NaN, so it is taken as neutral.
    if (!(std::isfinite(m_Settings.pixelScale) && m_Settings.pixelScale > 0.0f))
    {
        LogMessage("A text's pixel scale must be finite and above 0; it is laid out at scale 1.", 0, __FILE__,
                   __LINE__, kLogWarning, settings.fontData != nullptr ? settings.fontData->GetOwner() : nullptr);
        m_Settings.pixelScale = kTextUnit;
    }
    // Scripts set the line spacing too: one no float holds would put every
    // line after the first at NaN.
    if (!std::isfinite(m_Settings.lineSpacing))
    {
        LogMessage("A text's line spacing must be finite; its lines are spaced at 1.", 0, __FILE__, __LINE__,
                   kLogWarning, settings.fontData != nullptr ? settings.fontData->GetOwner() : nullptr);
        m_Settings.lineSpacing = kTextUnit;
    }
    int32_t requested = settings.fontSize;
    if (requested == 0 && settings.fontData != nullptr)
        requested = GetFontSize();
    // The base size is rounded to the nearest integer: 13 at a ratio of 1.5 is 19.5 and becomes
    // 20. The format stack is rebuilt afterwards because its base entry needs this size, which the
    // initialiser list did not have yet.
    m_PixelSize = TruncateSize(Floor(float(requested) * m_Settings.sizeRatio + kTextRounding));
    m_Formats = TextFormatStack(settings.color, m_PixelSize, settings.style);
}

TextLayouter::~TextLayouter() = default;

int32_t TextLayouter::GetFontSize() const
{
    return m_Settings.fontData->GetOwner()->fontSize;
}

// Rounds to the pixel grid in layout units. At a pixel scale of 2, 3.3 becomes floor(6.6 + 0.5) /
// 2 = 3.5. The constructor guarantees the positive scale this division needs.
float TextLayouter::Snap(float v) const
{
    if (!m_Settings.pixelCorrect)
        return v;
    return Floor(v * m_Settings.pixelScale + kTextRounding) / m_Settings.pixelScale;
}

// Font metrics are given at the font's own size: an ascent of 12 at size 16 is 24 at size 32. A
// size of 0 on either side returns the metric unscaled, which also avoids dividing by 0. Sizes
// above kMaxFontSize scale as that maximum.
float TextLayouter::ScaledMetric(float metric, float size) const
{
    const int32_t fontSize = GetFontSize();
    if (size == 0.0f || fontSize == 0)
        return metric;
    return metric * std::min(size, float(kMaxFontSize)) / float(fontSize);
}

// Unlike ScaledMetric, this ratio is not capped at kMaxFontSize.
float TextLayouter::SizeRatioOf(float size) const
{
    const int32_t fontSize = GetFontSize();
    return size != 0.0f && fontSize != 0 ? size / float(fontSize) : kTextUnit;
}

PackedColor TextLayouter::VertexColor(PackedColor color) const
{
    if (m_Settings.deviceColorOrder && GetGraphicsCaps().vertexColorsBlueFirst)
        return PackedColor(color.b, color.g, color.r, color.a);
    return color;
}

// Sets positions and steps one quad on. Each character index must pass through here or
// WriteEmptyQuad exactly once, because TranslateCharacters, AlignLine and AppendIndices find the
// quad of character c at vertex 4 * c.
void TextLayouter::WriteQuad(const Vector3 corners[4])
{
    for (int i = 0; i < 4; ++i)
        m_VertexCursor[i].position = corners[i];
    m_VertexCursor += 4;
}

// The corners lie on two points, so the quad has no area. It gets no indices either and merely
// keeps the vertex numbering in step.
void TextLayouter::WriteEmptyQuad(const Vector3& a, const Vector3& b)
{
    // Corners 0 and 3 at a, 1 and 2 at b.
    m_VertexCursor[0].position = a;
    m_VertexCursor[1].position = b;
    m_VertexCursor[2].position = b;
    m_VertexCursor[3].position = a;
    m_VertexCursor += 4;
}

// Two triangles per quad: index 2 gives 9, 10, 8 and 10, 11, 8. With at most 16382 characters the
// highest vertex used is 4 * 16381 + 3 = 65527, which fits 16 bits. The material must already be
// limited to the eight lists, which Prepare does for the tags.
void TextLayouter::AppendIndices(int32_t material, int32_t index)
{
    const uint16_t b = uint16_t(4 * index);
    TextIndexList& list = m_Indices[material];
    const uint16_t six[6] = {uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3), b};
    for (uint16_t i : six)
        list.PushBack(i);
}

// Must run once before LayOut, with font data and a vertex array set. Tags are parsed and their
// sizes resolved first, because the glyph request below is handed the tags.
bool TextLayouter::Prepare()
{
    FontData& font = *m_Settings.fontData;
    if (m_Settings.richText)
        ParseRichTextTags(m_Text.data(), int32_t(m_Text.size()), *this);
    m_MaterialCount = 1;
    for (RichTextTag& tag : m_Tags)
    {
        // Tag sizes are truncated, not rounded like the base size: 15 at a scale factor of 1.5
        // gives 22. A size of 0 stands for the base size, which already contains the size ratio
        // and so takes just the scale factor.
        if (tag.flags & kRichTextSize)
        {
            if (tag.size != 0)
                tag.size = TruncateSize(m_Settings.scaleFactor * float(tag.size) * m_Settings.sizeRatio);
            else
                tag.size = TruncateSize(float(m_PixelSize) * m_Settings.scaleFactor);
        }
        if (tag.flags & (kRichTextMaterial | kRichTextQuad))
        {
            // An image's closing twin carries its index: one warning per tag.
            if ((tag.material < 0 || tag.material >= kTextMaterialSlots) && (tag.flags & kRichTextClosing) != 0)
                tag.material = 0;
            // The number later selects an entry of m_Indices, so one outside 0..7 would reach past
            // the array.
            if (tag.material < 0 || tag.material >= kTextMaterialSlots)
            {
                char line[160];
                std::snprintf(line, sizeof(line),
                              "Material index %d of a text is not below the limit of %d materials: the text uses "
                              "material 0 there.",
                              tag.material, kTextMaterialSlots);
                LogMessage(line, 0, __FILE__, __LINE__, kLogWarning, font.GetOwner());
                tag.material = 0;
            }
            // This is the highest material index plus one, not the number of materials used: a
            // single tag with material 3 gives 4.
            m_MaterialCount = std::max(m_MaterialCount, tag.material + 1);
        }
    }

    // The mode is changed just for the two requests and then put back; a return between the two
    // exchanges would leave it changed.
    const int32_t previousMode = ExchangeActivationMode(1);
    // The blank is requested on its own because the tab width needs its advance even if the text
    // contains none.
    const uint16_t blank = 32;
    font.RequestCharacters(&blank, 1, m_PixelSize, m_Settings.pixelScale, m_Settings.style, nullptr, 0);
    font.RequestCharacters(m_Text.data(), int32_t(m_Text.size()), m_PixelSize, m_Settings.pixelScale,
                           m_Settings.style, m_Tags.data(), int32_t(m_Tags.size()));
    ExchangeActivationMode(previousMode);

    float blankAdvance = font.GetCharacterAdvance(32, m_PixelSize, m_Settings.style, m_Settings.pixelScale);
    if (blankAdvance == 0.0f)
        blankAdvance = kTabFallbackAdvance;
    // Tab stops lie at whole units: 4 blanks of 3.3 give 13.2, cut to 13. A tab size of 0 gives no
    // stops, which PlaceTab handles.
    m_TabWidth = float(int32_t(float(m_Settings.tabSize) * blankAdvance));

    m_Cursor = Vector3(0.0f, 0.0f, 0.0f);
    m_LargestY = 0.0f;
    m_PreviousDescent = 0.0f;
    m_SmallestY = kUnboundedTextExtent;

    TextVertexArray& vertices = *m_Settings.vertices;
    // The implicit line end always writes a quad.
    if (vertices.size() < 4)
    {
        const uint32_t old = vertices.size();
        vertices.ResizeUninitialized(4);
        for (uint32_t i = old; i < 4; ++i)
            vertices[i] = MakeDefaultTextVertex();
    }
    // Four vertices are held back for the line end that LayOut adds. An array of 40 vertices
    // therefore takes (40 - 4) / 4 = 9 characters, and a longer text is cut there.
    int64_t count = std::min<int64_t>((int64_t(vertices.size()) - 4) / 4, int64_t(m_Text.size()));
    if (4 * count + 4 > 65535)
    {
        LogMessage("A text is longer than 16382 characters: the rest is not laid out.", 0, __FILE__, __LINE__,
                   kLogError, font.GetOwner());
        count = kMaxLaidOutCharacters;
    }
    m_CharacterCount = int32_t(count);
    // The extra entry belongs to the added line end at index m_CharacterCount.
    m_Positions.ResizeUninitialized(uint32_t(count + 1));
    m_Advances.ResizeUninitialized(uint32_t(count + 1));
    m_Sizes.ResizeUninitialized(uint32_t(count + 1));
    m_VertexStart = m_VertexCursor = vertices.data();
    m_AllFitted = true;
    return true;
}

// Besides a stop at the height limit, a word broken in the middle or a line below the limit also
// gives false, even when every character was placed.
bool TextLayouter::LayOut(int32_t* status)
{
    int32_t flags = 0;
    bool stopped = false;
    const FontData& font = *m_Settings.fontData;
    // Most texts use one material: its list takes six indices per character
    // without growing (a buffer the caller lent keeps its own size).
    if (!m_Indices[0].IsBorrowed())
        m_Indices[0].Reserve(uint32_t(6 * m_CharacterCount));
    // The round at m_CharacterCount acts as a newline and closes the last line. An empty text thus
    // still gives one line, and "a" followed by a newline gives two.
    for (m_Index = 0; m_Index <= m_CharacterCount && !stopped; ++m_Index)
    {
        // This can move m_Index past the characters of a tag, so the character is read afterwards.
        if (!ApplyTags())
        {
            stopped = true;
            break;
        }
        const uint16_t ch = m_Index < m_CharacterCount ? m_Text[uint32_t(m_Index)] : uint16_t(10);
        const float a = Snap(ScaledMetric(font.ascent, float(m_Formats.Top().size)));
        // The cursor still stands on the previous baseline. FinishLine or WrapLine later moves
        // this position together with the quad.
        m_Positions[uint32_t(m_Index)] = Vector2(m_Cursor.x, m_Cursor.y - a);
        bool ok;
        if (ch == 9)
            ok = PlaceTab();
        else if (ch == 10)
            ok = BreakLineAtNewline();
        else if (ch == 32)
            ok = PlaceSpace();
        else
            ok = PlaceGlyph(ch, flags);
        stopped = !ok;
    }
    if (status)
        *status = flags;
    return !stopped && m_AllFitted;
}

// Writes the quad before testing the width, because WrapLine moves the characters from the break
// up to and including this one. The advance is added last, so it applies to the cursor as the wrap
// left it.
bool TextLayouter::PlaceGlyph(uint16_t ch, int32_t& flags)
{
    FontData& font = *m_Settings.fontData;
    const TextFormat format = m_Formats.Top();
    const uint32_t index = uint32_t(m_Index);
    // One look-up gives what the rectangles and the advance queries give.
    Rect vertexRect, textureRect;
    uint8_t flipped = 0;
    float rawAdvance = 0.0f;
    if (const GlyphRecord* record = font.FindCharacterRecord(ch, format.size, format.style, m_Settings.pixelScale,
                                                             &flags))
    {
        vertexRect = record->vertexRect;
        textureRect = record->textureRect;
        flipped = record->flipped;
        rawAdvance = record->advance * font.advanceScale;
    }
    const float advance = Snap(rawAdvance);
    m_Advances[index] = advance;
    // A character the font lacks still takes its advance.
    if (vertexRect.width == 0.0f)
    {
        vertexRect.width = advance;
        vertexRect.height = 0.0f;
    }
    // The glyph rectangle has y up and the layout y down, hence the signs. A y of 10 with a height
    // of -12 gives a top of -10 and a bottom of 2, that is, 10 above the baseline and 2 below it.
    float top = Snap(-vertexRect.y), bottom = Snap(-(vertexRect.y + vertexRect.height));
    float left = Snap(vertexRect.x), right = Snap(vertexRect.x + vertexRect.width);

    // Kerning moves the cursor before the corners are computed, so it shifts this character and
    // everything after it. The previous character is -1 until a first one has been placed.
    if (!font.kerningPairs.empty() && m_PreviousCharacter != -1)
    {
        if (const KerningPair* pair = FindKerningPair(font.kerningPairs, uint16_t(m_PreviousCharacter), ch))
        {
            float k = pair->offset;
            if (m_PixelSize != 0)
                k *= SizeRatioOf(float(format.size));
            k = Snap(k);
            m_Cursor.x += k;
            m_LineWidth += k;
            m_WordWidth += k;
        }
    }

    // Without padding in the texture the quad takes half a texel more on
    // every side, so that bilinear filtering does not cut the glyph's edge.
    if (font.padding == 0)
    {
        const InstanceId textureId = m_Settings.fontData->GetOwner()->GetTexture();
        if (auto* texture = textureId != 0 ? dynamic_cast<Texture*>(ObjectRef::Get(textureId)) : nullptr)
        {
            // Half an output pixel in layout units: 0.25 at a pixel scale of 2. The texture
            // rectangle grows by half a texel per side to match.
            const float grow = kTextRounding / m_Settings.pixelScale;
            left -= grow;
            top -= grow;
            right += grow;
            bottom += grow;
            const float width = float(texture->GetDataWidth()), height = float(texture->GetDataHeight());
            if (width > 0.0f && height > 0.0f)
            {
                // The step takes the sign of the rectangle's width, so a mirrored rectangle also
                // grows outward. With a texture 256 wide, x moves by 0.5 / 256 and the width grows
                // by 1 / 256.
                const float du = (textureRect.width < 0.0f ? kTextNegativeUnit : kTextUnit) / width;
                const float dv = (textureRect.height < 0.0f ? kTextNegativeUnit : kTextUnit) / height;
                textureRect.x -= du * kTextRounding;
                textureRect.width += du;
                textureRect.y -= dv * kTextRounding;
                textureRect.height += dv;
            }
        }
    }

    const Vector3 c = m_Cursor;
    UiMeshVertex* v = m_VertexCursor;
    const Vector3 corners[4] = {Vector3(c.x + left, c.y + top, c.z), Vector3(c.x + right, c.y + top, c.z),
                                Vector3(c.x + right, c.y + bottom, c.z), Vector3(c.x + left, c.y + bottom, c.z)};
    const float tx = textureRect.x, ty = textureRect.y, tw = textureRect.width, th = textureRect.height;
    // For a flipped glyph corners 0 and 2 exchange their coordinates while 1 and 3 keep theirs,
    // which mirrors the image across the diagonal through 1 and 3.
    v[0].uv0 = flipped ? Vector2(tx + tw, ty) : Vector2(tx, ty + th);
    v[1].uv0 = Vector2(tx + tw, ty + th);
    v[2].uv0 = flipped ? Vector2(tx, ty + th) : Vector2(tx + tw, ty);
    v[3].uv0 = Vector2(tx, ty);
    const PackedColor color = VertexColor(format.color);
    for (int i = 0; i < 4; ++i)
        v[i].color = color;
    WriteQuad(corners);
    AppendIndices(format.materialIndex, m_Index);

    // The first glyph after blanks starts a word, and this is where the line can be broken if the
    // word does not fit.
    if (m_BlankRun > 0)
    {
        m_WordStartX = m_Cursor.x;
        m_BlankRun = 0;
        m_BreakIndex = m_Index;
    }
    // A character that ends exactly at the width still fits: at width 100, a cursor at 95 wraps
    // with an advance of 8 but not with 5.
    if (m_Settings.extents.x > 0.0f && m_Cursor.x + advance > m_Settings.extents.x)
    {
        if (!WrapLine())
            return false;
    }
    m_WordWidth += advance;
    m_Cursor.x += advance;
    m_LineWidth += advance;
    m_PreviousCharacter = ch;
    return true;
}

// Blanks never wrap, so a run of them may extend past the width; the next glyph causes the break.
bool TextLayouter::PlaceSpace()
{
    const TextFormat& format = m_Formats.Top();
    if (format.size != m_BlankSize || format.style != m_BlankStyle)
    {
        m_BlankSize = format.size;
        m_BlankStyle = format.style;
        m_BlankAdvance = Snap(m_Settings.fontData->GetCharacterAdvance(32, format.size, format.style,
                                                                       m_Settings.pixelScale));
    }
    const float w = m_BlankAdvance;
    WriteEmptyQuad(m_Cursor, Vector3(m_Cursor.x + w, m_Cursor.y, m_Cursor.z));
    m_Advances[uint32_t(m_Index)] = w;
    // Remembers the last character before the run, so that AlignLine leaves the trailing blanks of
    // a wrapped line out of its width.
    if (m_BlankRun == 0)
        m_LastBeforeBreak = m_Index - 1;
    ++m_BlankRun;
    m_LineWidth += w;
    m_WordWidth = 0.0f;
    m_Cursor.x += w;
    return true;
}

bool TextLayouter::PlaceTab()
{
    if (m_BlankRun == 0)
        m_LastBeforeBreak = m_Index;
    ++m_BlankRun;
    if (!(m_TabWidth > 0.0f))
    {
        // No tab stops: the tab is a blank of no width.
        m_Advances[uint32_t(m_Index)] = 0.0f;
        WriteEmptyQuad(m_Cursor, m_Cursor);
        m_WordWidth = 0.0f;
        return true;
    }
    // The next stop lies beyond the cursor even when the cursor is on one: with a tab width of 32,
    // both 32 and 40 lead to 64.
    const float k = Floor(m_Cursor.x / m_TabWidth);
    const float unsnapped = m_TabWidth * (k + 1.0f);
    const float stop = Snap(unsnapped);
    m_Advances[uint32_t(m_Index)] = stop - m_Cursor.x;
    m_Cursor.x = stop;
    m_LineWidth = stop;
    WriteEmptyQuad(m_Cursor, m_Cursor);
    m_WordWidth = 0.0f;
    if (m_Settings.extents.x > 0.0f && unsnapped > m_Settings.extents.x)
        return WrapLine();
    return true;
}

// Applies the tags that start at or before m_Index and gives their characters empty quads, so
// indices keep matching the source text. The tags must be in order of their start, as m_TagIndex
// only moves forward. False means that an image's wrap hit the height limit.
bool TextLayouter::ApplyTags()
{
    const FontData& font = *m_Settings.fontData;
    // Past the last laid-out character only closing tags still apply (an
    // image's closing twin when the image is the last character).
    while (m_TagIndex < int32_t(m_Tags.size()) && m_Tags[uint32_t(m_TagIndex)].start <= m_Index &&
           (m_Index < m_CharacterCount || (m_Tags[uint32_t(m_TagIndex)].flags & kRichTextClosing) != 0))
    {
        const RichTextTag& tag = m_Tags[uint32_t(m_TagIndex)];
        const int32_t end = std::min(m_Index + tag.length, m_CharacterCount);
        m_Formats.PushTag(tag);
        if ((tag.flags & kRichTextQuad) != 0 && (tag.flags & kRichTextClosing) == 0)
        {
            const TextFormat& format = m_Formats.Top();
            float q = Snap(float(format.size));
            // An image needs a height, so a size of 0 falls back to the font's own size, and to
            // the ascent if that is 0 too.
            if (q == 0.0f)
                q = GetFontSize() != 0 ? float(GetFontSize()) : Snap(font.ascent);
            // A quad tag of height 0 has no shape: it is drawn with no width.
            const float ratio = tag.quadWidth / tag.quadHeight;
            // The width keeps the shape of the texture rectangle: one twice as wide as high, at a
            // height of 20, is 40 wide.
            const float u = std::isfinite(ratio) ? Snap(ratio * q) : 0.0f;
            const Vector3 c = m_Cursor;
            // The image stands on the baseline and reaches its full height above it.
            const Vector3 corners[4] = {Vector3(c.x, c.y - q, c.z), Vector3(c.x + u, c.y - q, c.z),
                                        Vector3(c.x + u, c.y, c.z), Vector3(c.x, c.y, c.z)};
            const float x = tag.quadX, y = tag.quadY, w = tag.quadWidth, h = tag.quadHeight;
            UiMeshVertex* v = m_VertexCursor;
            v[0].uv0 = Vector2(x, y + h);
            v[1].uv0 = Vector2(x + w, y + h);
            v[2].uv0 = Vector2(x + w, y);
            v[3].uv0 = Vector2(x, y);
            const PackedColor color = VertexColor(format.color);
            for (int i = 0; i < 4; ++i)
                v[i].color = color;
            WriteQuad(corners);
            AppendIndices(format.materialIndex, m_Index);
            m_Positions[uint32_t(m_Index)] = Vector2(c.x, c.y);
            m_Advances[uint32_t(m_Index)] = u;
            m_Sizes[uint32_t(m_Index)] = q;
            if (m_BlankRun > 0)
            {
                m_WordStartX = m_Cursor.x;
                m_BlankRun = 0;
                m_BreakIndex = m_Index;
            }
            if (m_Settings.extents.x > 0.0f && c.x + u > m_Settings.extents.x)
            {
                if (!WrapLine())
                    return false;
            }
            m_WordWidth += u;
            m_Cursor.x += u;
            m_LineWidth += u;
            // The image itself takes the first character of its tag; the loop below covers the
            // rest.
            ++m_Index;
            m_PreviousCharacter = 0;
        }
        for (; m_Index < end; ++m_Index)
        {
            WriteEmptyQuad(m_Cursor, m_Cursor);
            m_Positions[uint32_t(m_Index)] = Vector2(m_Cursor.x, m_Cursor.y);
            m_Advances[uint32_t(m_Index)] = 0.0f;
            // A size of 0 keeps the characters of a tag from raising the line height in
            // FinishLine.
            m_Sizes[uint32_t(m_Index)] = 0.0f;
        }
        ++m_TagIndex;
    }
    // Records the size for the character LayOut places next. Newlines get one too, which gives an
    // empty line the height of the current format.
    m_Sizes[uint32_t(m_Index)] = float(m_Formats.Top().size);
    return true;
}

bool TextLayouter::BreakLineAtNewline()
{
    const int32_t i = m_Index;
    WriteEmptyQuad(m_Cursor, m_Cursor);
    m_Advances[uint32_t(i)] = 0.0f;
    // The newline is moved with the line but not measured. Blanks before it do count here, unlike
    // at a wrap.
    AlignLine(m_LineStart, i - 1, i);
    m_WidestLine = std::max(m_WidestLine, m_LineWidth);
    float offset = 0.0f;
    if (!FinishLine(m_LineStart, i + 1, offset))
        return false;
    // A break index equal to the line start tells WrapLine that the line has no place to break
    // yet.
    m_LineStart = m_BreakIndex = m_LastBeforeBreak = i + 1;
    m_Cursor.x = 0.0f;
    m_LineWidth = 0.0f;
    m_BlankRun = 0;
    return true;
}

// Ends the line before the current word and carries that word over. With "aa bb", 10 units per
// character and a width of 45, the second b at x 40 does not fit. Characters 0 to 2 form the line,
// both b move left by 30, and the cursor goes from 40 to 10, to which the caller adds the advance.
bool TextLayouter::WrapLine()
{
    const int32_t i = m_Index;
    if (m_BreakIndex == m_LineStart)
    {
        // One word fills the line: it is broken before this character.
        m_WordStartX = m_Cursor.x;
        m_BreakIndex = i;
        m_WordWidth = 0.0f;
        m_LastBeforeBreak = i - 1;
        m_AllFitted = false;
    }
    AlignLine(m_LineStart, m_LastBeforeBreak, m_BreakIndex - 1);
    m_WidestLine = std::max(m_WidestLine, m_WordStartX);
    float offset = 0.0f;
    if (!FinishLine(m_LineStart, m_BreakIndex, offset))
        return false;
    // The carried characters were written on the old baseline, so they need the same downward
    // offset as the finished line to match the cursor. The next FinishLine then adds the offset of
    // their own line.
    TranslateCharacters(m_BreakIndex, i - m_BreakIndex + 1, -m_WordStartX, offset);
    m_LineWidth = m_WordWidth;
    m_Cursor.x -= m_WordStartX;
    m_LineStart = m_LastBeforeBreak = m_BreakIndex;
    m_WordStartX = 0.0f;
    return true;
}

// Computes the baseline from the largest size among characters first to end - 1, moves them there
// and records the line. After a false return the character arrays are shorter than m_Index, so
// callers must return at once.
bool TextLayouter::FinishLine(int32_t first, int32_t end, float& offset)
{
    const FontData& font = *m_Settings.fontData;
    float largest = 0.0f;
    for (int32_t c = first; c < end; ++c)
        largest = std::max(largest, m_Sizes[uint32_t(c)]);
    const float s = float(std::min(int32_t(largest), kMaxFontSize));
    const float ascent = Snap(ScaledMetric(font.ascent, s));
    const float descent = Snap(ScaledMetric(font.descent, s));
    const float unsnappedLineHeight = ScaledMetric(m_Settings.fontData->GetOwner()->lineSpacing, s);
    const float lineHeight = Snap(unsnappedLineHeight);
    if (m_Lines.empty())
        offset = Snap(ascent);
    else
        offset = Snap(((ascent - m_PreviousDescent) + (lineHeight - (ascent - descent))) * m_Settings.lineSpacing);
    TranslateCharacters(first, end - first, 0.0f, offset);
    m_Cursor.y += offset;
    // Compares the bottom of the line: a baseline at 48 with a descent of -4 reaches 52 and
    // exceeds a height of 50.
    if (m_Settings.extents.y < m_Cursor.y - descent)
    {
        m_AllFitted = false;
        if (!m_Settings.keepGoingOnOverflow)
        {
            // The line's first character keeps its quad counted (it is the
            // one the caller's count of kept characters ends before).
            m_Positions.ResizeUninitialized(uint32_t(first));
            m_Advances.ResizeUninitialized(uint32_t(first));
            m_Sizes.ResizeUninitialized(uint32_t(first));
            // The cursor stands after the quad of m_Index. With first 5 and m_Index 8 it goes from
            // vertex 36 back to 24, which leaves quads 0 to 5.
            m_VertexCursor -= 4 * (m_Index - first);
            return false;
        }
    }
    if (!m_Settings.alignByGeometry)
    {
        m_SmallestY = std::min(m_SmallestY, m_Cursor.y - ascent);
        m_LargestY = std::max(m_LargestY, m_Cursor.y - descent);
    }
    else
    {
        // Measures the real quads instead of the font metrics. Empty quads are included and count
        // with the height of the baseline.
        for (int32_t c = 4 * first; c < 4 * end; ++c)
        {
            const float y = m_VertexStart[c].position.y;
            m_SmallestY = std::min(m_SmallestY, y);
            m_LargestY = std::max(m_LargestY, y);
        }
    }
    m_PreviousDescent = descent;
    m_Lines.PushBack(TextLineInfo{first, int32_t(unsnappedLineHeight), m_Cursor.y - ascent});
    return true;
}

// Measures from first to last but moves up to lastMoved, so trailing blanks travel along.
// Afterwards the left edge, the middle or the right edge of the line is at x 0, as
// ComputeAnchorOffset and GetTextRect expect.
void TextLayouter::AlignLine(int32_t first, int32_t last, int32_t lastMoved)
{
    if (first > last)
        return;
    float left, right;
    if (!m_Settings.alignByGeometry)
    {
        left = m_Positions[uint32_t(first)].x;
        right = m_Positions[uint32_t(last)].x + m_Advances[uint32_t(last)];
    }
    else
    {
        // Corner 0 is on the left side of a quad and corner 1 on the right.
        left = m_VertexStart[4 * first].position.x;
        right = m_VertexStart[4 * last + 1].position.x;
    }
    float shift;
    switch (m_Settings.alignment)
    {
    case 0:
        shift = left;
        break;
    case 1:
        shift = (left + right) * kTextRounding;
        break;
    case 2:
        shift = right;
        break;
    default:
        return;
    }
    TranslateCharacters(first, lastMoved - first + 1, -Snap(shift), 0.0f);
}

// Quads and recorded positions must move together, or the positions would no longer match the
// drawn text. A count of 0 or less does nothing.
void TextLayouter::TranslateCharacters(int32_t first, int32_t count, float dx, float dy)
{
    for (int32_t c = first; c < first + count; ++c)
    {
        UiMeshVertex* v = m_VertexStart + 4 * c;
        for (int i = 0; i < 4; ++i)
        {
            v[i].position.x += dx;
            v[i].position.y += dy;
        }
        m_Positions[uint32_t(c)].x += dx;
        m_Positions[uint32_t(c)].y += dy;
    }
}

// To be read once a line has been finished, since m_SmallestY holds its start value of 1.0e7 until
// then. The x follows from the alignment: with snapping at scale 1, a widest line of 61 gives -31
// when centred and -61 when right-aligned, with a width of 61 in both cases.
void TextLayouter::GetTextRect(float out[4]) const
{
    const float y = Snap(m_SmallestY);
    out[1] = y;
    out[3] = Snap(m_LargestY) - y;
    switch (m_Settings.alignment)
    {
    case 0:
        out[0] = 0.0f;
        out[2] = Snap(m_WidestLine);
        break;
    case 1:
        out[0] = -Snap(m_WidestLine * kTextRounding);
        out[2] = Snap(m_WidestLine);
        break;
    case 2:
        out[0] = -Snap(m_WidestLine);
        out[2] = std::fabs(out[0]);
        break;
    default:
        out[0] = out[2] = 0.0f;
        break;
    }
}
