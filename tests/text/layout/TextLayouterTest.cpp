// The layouter on the grid font, whose every position can be worked out by
// hand (ascent 8, descent -2, line spacing 12, letters 6 wide with a 5 x 7
// quad, blank 3), and on DejaVu Sans for what only a real font shows.

#include "LayoutTestSupport.h"

#include <cmath>

namespace
{
struct XY
{
    float x, y;
};

void ExpectCorner(const UiMeshVertex& v, XY expected, const char* what)
{
    EXPECT_FLOAT_EQ(v.position.x, expected.x) << what;
    EXPECT_FLOAT_EQ(v.position.y, expected.y) << what;
}

class TextLayouterTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        grid = MakeGridFont();
    }
    FontData& Grid() { return grid->GetFontData(); }
    Font* grid = nullptr;
};

TEST_F(TextLayouterTest, AnEmptyTextIsOneLineEnd)
{
    LayoutRun run(u"", Grid(), PixelCorrect());
    EXPECT_TRUE(run.fitted);
    EXPECT_EQ(run.layouter->GetVertexCount(), 4);
    ASSERT_EQ(run.layouter->GetPositions().size(), 1u);
    ASSERT_EQ(run.layouter->GetLines().size(), 1u);
    const TextLineInfo line = run.layouter->GetLines()[0];
    EXPECT_EQ(line.firstIndex, 0);
    EXPECT_EQ(line.height, 12);
    EXPECT_FLOAT_EQ(line.topY, 0.0f);
    EXPECT_EQ(run.Rect4(), (std::vector<float>{0, 0, 0, 10}));
}

// Glyphs write position, colour and UV; the blank and the line end positions
// only, and every character owns its four vertices.
TEST_F(TextLayouterTest, GlyphsWriteQuadsAndBlanksOnlyPositions)
{
    TextLayoutSettings s = PixelCorrect();
    s.color = PackedColor(10, 20, 30, 255);
    LayoutRun run(u"ab c", Grid(), s);
    ASSERT_TRUE(run.fitted);
    EXPECT_EQ(run.layouter->GetVertexCount(), 20);
    const XY a[4] = {{0, 1}, {5, 1}, {5, 8}, {0, 8}};
    for (int i = 0; i < 4; ++i)
        ExpectCorner(run.Corner(0, i), a[i], "a");
    ExpectCorner(run.Corner(1, 0), {6, 1}, "b");
    ExpectCorner(run.Corner(3, 0), {15, 1}, "c after the blank");
    const Rect t = GridTextureRect('a');
    const XY uv[4] = {{t.x, t.y + t.height}, {t.x + t.width, t.y + t.height}, {t.x + t.width, t.y}, {t.x, t.y}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(run.Corner(0, i).uv0.x, uv[i].x);
        EXPECT_FLOAT_EQ(run.Corner(0, i).uv0.y, uv[i].y);
        EXPECT_EQ(run.Corner(0, i).color, PackedColor(10, 20, 30, 255));
    }
    // The blank: corners 0 and 3 at the cursor, 1 and 2 one blank on.
    const XY blank[4] = {{12, 8}, {15, 8}, {15, 8}, {12, 8}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectCorner(run.Corner(2, i), blank[i], "blank");
        EXPECT_EQ(run.Corner(2, i).color, LayoutRun::Marker().color);
        EXPECT_FLOAT_EQ(run.Corner(2, i).uv0.x, LayoutRun::Marker().uv0.x);
        ExpectCorner(run.Corner(4, i), {21, 8}, "line end");
        EXPECT_EQ(run.Corner(4, i).color, LayoutRun::Marker().color);
    }
    const TextIndexList& indices = run.layouter->GetIndexList(0);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()),
              (std::vector<uint16_t>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4, 13, 14, 12, 14, 15, 12}));
    for (int m = 1; m < kTextMaterialSlots; ++m)
        EXPECT_TRUE(run.layouter->GetIndexList(m).empty());
    EXPECT_EQ(run.layouter->GetMaterialCount(), 1);
    const float advances[5] = {6, 6, 3, 6, 0};
    const float xs[5] = {0, 6, 12, 15, 21};
    ASSERT_EQ(run.layouter->GetPositions().size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(run.layouter->GetAdvances()[i], advances[i]) << i;
        EXPECT_FLOAT_EQ(run.layouter->GetPositions()[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(run.layouter->GetPositions()[i].y, 0.0f) << i;
    }
}

// Kerning pairs reach over blanks and line breaks (neither changes the
// previous character); a turned glyph swaps the UVs of corners 0 and 2; a
// character the font lacks is a flat quad of its advance, 0 here.
TEST_F(TextLayouterTest, KerningTurnedAndMissingGlyphs)
{
    struct Case
    {
        const char16_t* text;
        int32_t character;
        XY corner0;
    } cases[] = {
        {u"AV", 1, {4, 1}},
        {u"A V", 2, {7, 1}},
        {u"A\nV", 2, {-2, 13}},
        {u"VA", 1, {6, 1}},
    };
    for (const Case& c : cases)
    {
        LayoutRun run(c.text, Grid(), PixelCorrect());
        ExpectCorner(run.Corner(c.character, 0), c.corner0, "kerning");
    }

    LayoutRun turned(u"f", Grid(), PixelCorrect());
    const Rect t = GridTextureRect('f');
    EXPECT_FLOAT_EQ(turned.Corner(0, 0).uv0.x, t.x + t.width);
    EXPECT_FLOAT_EQ(turned.Corner(0, 0).uv0.y, t.y);
    EXPECT_FLOAT_EQ(turned.Corner(0, 2).uv0.x, t.x);
    EXPECT_FLOAT_EQ(turned.Corner(0, 2).uv0.y, t.y + t.height);
    EXPECT_FLOAT_EQ(turned.Corner(0, 1).uv0.x, t.x + t.width);
    EXPECT_FLOAT_EQ(turned.Corner(0, 1).uv0.y, t.y + t.height);
    EXPECT_FLOAT_EQ(turned.Corner(0, 3).uv0.y, t.y);

    LayoutRun missing(u"a\u00e9b", Grid(), PixelCorrect());
    for (int i = 0; i < 4; ++i)
        ExpectCorner(missing.Corner(1, i), {6, 8}, "missing");
    EXPECT_FLOAT_EQ(missing.layouter->GetAdvances()[1], 0.0f);
    ExpectCorner(missing.Corner(2, 0), {6, 1}, "after the missing one");
}

TEST_F(TextLayouterTest, LinesAlignAroundZero)
{
    struct Case
    {
        int32_t alignment;
        bool byGeometry;
        float ax;
        std::vector<float> rect;
    } cases[] = {
        {0, false, 0, {0, 0, 12, 10}},
        {1, false, -6, {-6, 0, 12, 10}},
        {2, false, -12, {-12, 0, 12, 10}},
        {7, false, 0, {0, 0, 0, 10}},
        {-1, false, 0, {0, 0, 0, 10}},
        // From corner 0 of 'a' to corner 1 of 'b', bounds from the vertices.
        {2, true, -11, {-12, 1, 12, 7}},
        {1, true, -6, {-6, 1, 12, 7}},
    };
    for (const Case& c : cases)
    {
        TextLayoutSettings s = PixelCorrect(c.alignment);
        s.alignByGeometry = c.byGeometry;
        LayoutRun run(u"ab", Grid(), s);
        EXPECT_FLOAT_EQ(run.Corner(0, 0).position.x, c.ax) << c.alignment << " " << c.byGeometry;
        EXPECT_EQ(run.Rect4(), c.rect) << c.alignment << " " << c.byGeometry;
    }
}

// "ab cd" at width 20: "cd" moves to the second line, the blank stays behind;
// it counts for the text's width but not for the first line's alignment
// before a wrap, and it does count before a newline.
TEST_F(TextLayouterTest, WrappingMovesTheWordAndAlignsWithoutTrailingBlanks)
{
    LayoutRun left(u"ab cd", Grid(), PixelCorrect(0, 20));
    EXPECT_TRUE(left.fitted);
    ExpectCorner(left.Corner(3, 0), {0, 13}, "c");
    ExpectCorner(left.Corner(4, 0), {6, 13}, "d");
    ASSERT_EQ(left.layouter->GetLines().size(), 2u);
    EXPECT_EQ(left.layouter->GetLines()[1].firstIndex, 3);
    EXPECT_EQ(left.layouter->GetLines()[1].height, 12);
    EXPECT_FLOAT_EQ(left.layouter->GetLines()[1].topY, 12.0f);
    EXPECT_FLOAT_EQ(left.layouter->GetPositions()[3].x, 0.0f);
    EXPECT_FLOAT_EQ(left.layouter->GetPositions()[3].y, 12.0f);
    EXPECT_EQ(left.Rect4(), (std::vector<float>{0, 0, 15, 22}));

    LayoutRun right(u"ab cd", Grid(), PixelCorrect(2, 20));
    ExpectCorner(right.Corner(0, 0), {-12, 1}, "a, wrapped");
    ExpectCorner(right.Corner(2, 1), {3, 8}, "the blank moves with its line");
    ExpectCorner(right.Corner(3, 0), {-12, 13}, "c");
    LayoutRun newline(u"ab \ncd", Grid(), PixelCorrect(2, 20));
    ExpectCorner(newline.Corner(0, 0), {-15, 1}, "a, before a newline");
}

TEST_F(TextLayouterTest, AWordWiderThanTheLineIsSplit)
{
    LayoutRun run(u"abcdefgh", Grid(), PixelCorrect(0, 20));
    EXPECT_FALSE(run.fitted);
    const DynamicArray<TextLineInfo>& lines = run.layouter->GetLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].firstIndex, 0);
    EXPECT_EQ(lines[1].firstIndex, 3);
    EXPECT_EQ(lines[2].firstIndex, 6);
    ExpectCorner(run.Corner(3, 0), {0, 13}, "d");
    ExpectCorner(run.Corner(5, 0), {12, 13}, "f");
    ExpectCorner(run.Corner(6, 0), {0, 25}, "g");
    ExpectCorner(run.Corner(7, 0), {6, 25}, "h");
    EXPECT_EQ(run.Rect4(), (std::vector<float>{0, 0, 18, 34}));
}

// A maximum height of one line: the second is dropped (its characters gone,
// the vertex cursor just past the dropped line's first quad), or kept with
// keep going; both report that the text did not fit.
TEST_F(TextLayouterTest, LinesPastTheMaximumHeight)
{
    LayoutRun cut(u"ab\ncd", Grid(), PixelCorrect(0, 0, 15));
    EXPECT_FALSE(cut.fitted);
    EXPECT_EQ(cut.layouter->GetLines().size(), 1u);
    EXPECT_EQ(cut.layouter->GetPositions().size(), 3u);
    EXPECT_EQ(cut.layouter->GetAdvances().size(), 3u);
    EXPECT_EQ(cut.layouter->GetVertexCount(), 16);

    TextLayoutSettings s = PixelCorrect(0, 0, 15);
    s.keepGoingOnOverflow = true;
    LayoutRun kept(u"ab\ncd", Grid(), s);
    EXPECT_FALSE(kept.fitted);
    EXPECT_EQ(kept.layouter->GetLines().size(), 2u);
    EXPECT_EQ(kept.layouter->GetPositions().size(), 6u);
    EXPECT_EQ(kept.layouter->GetVertexCount(), 24);
}

// A line is placed by its largest size; an empty line by its newline's; tag
// characters have no advance or size and sit on the baseline. The static
// font ignores the size and says so in the status word.
TEST_F(TextLayouterTest, LinesArePlacedByTheirLargestSize)
{
    TextLayoutSettings s = PixelCorrect();
    s.richText = true;
    LayoutRun mixed(u"a<size=20>b</size>", Grid(), s);
    ASSERT_EQ(mixed.layouter->GetLines().size(), 1u);
    EXPECT_EQ(mixed.layouter->GetLines()[0].height, 24);
    ExpectCorner(mixed.Corner(0, 3), {0, 16}, "a on the size-20 baseline");
    EXPECT_FLOAT_EQ(mixed.layouter->GetPositions()[1].y, 16.0f);
    EXPECT_FLOAT_EQ(mixed.layouter->GetAdvances()[1], 0.0f);
    EXPECT_FLOAT_EQ(mixed.layouter->GetSizes()[1], 0.0f);
    EXPECT_EQ(mixed.status, kCharacterSizeNotSupported);

    LayoutRun empty(u"a\n<size=20>\n</size>b", Grid(), s);
    const DynamicArray<TextLineInfo>& lines = empty.layouter->GetLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].firstIndex, 2);
    EXPECT_EQ(lines[1].height, 24);
    EXPECT_FLOAT_EQ(lines[1].topY, 14.0f);
    EXPECT_EQ(lines[2].firstIndex, 12);
    EXPECT_FLOAT_EQ(lines[2].topY, 36.0f);
    EXPECT_EQ(empty.status, 0);
}

TEST_F(TextLayouterTest, TabsStopAtWholeTabWidths)
{
    struct Case
    {
        const char16_t* text;
        int32_t tabSize;
        float wrap;
        int32_t character;
        XY corner0;
        bool fitted;
    } cases[] = {
        {u"a\tb", 4, 0, 2, {12, 1}, true},
        {u"\t\tb", 4, 0, 2, {24, 1}, true},
        {u"a\t\tb", 4, 0, 3, {24, 1}, true},
        // No tab stops: a tab is a blank of no width.
        {u"a\tb", 0, 0, 2, {6, 1}, true},
        {u"a\tb", -2, 0, 2, {6, 1}, true},
        // The stop at 24 passes 20: the tab starts the next line, where it
        // keeps its advance.
        {u"ab\tc", 4, 20, 3, {12, 13}, false},
    };
    for (const Case& c : cases)
    {
        TextLayoutSettings s = PixelCorrect(0, c.wrap);
        s.tabSize = c.tabSize;
        LayoutRun run(c.text, Grid(), s);
        ExpectCorner(run.Corner(c.character, 0), c.corner0, "tab");
        EXPECT_EQ(run.fitted, c.fitted);
    }
}

TEST_F(TextLayouterTest, QuadTagsDrawInlineImages)
{
    TextLayoutSettings s = PixelCorrect();
    s.richText = true;
    LayoutRun run(u"a<quad size=20 x=0.25 y=0.5 width=0.5 height=0.25>b", Grid(), s);
    // 20 high, twice as wide, on the size-20 baseline (16).
    const XY corners[4] = {{6, -4}, {46, -4}, {46, 16}, {6, 16}};
    const XY uvs[4] = {{0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.5f}, {0.25f, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectCorner(run.Corner(1, i), corners[i], "quad");
        EXPECT_FLOAT_EQ(run.Corner(1, i).uv0.x, uvs[i].x);
        EXPECT_FLOAT_EQ(run.Corner(1, i).uv0.y, uvs[i].y);
    }
    EXPECT_FLOAT_EQ(run.layouter->GetAdvances()[1], 40.0f);
    EXPECT_FLOAT_EQ(run.layouter->GetSizes()[1], 20.0f);
    EXPECT_FLOAT_EQ(run.layouter->GetAdvances()[2], 0.0f);
    const int32_t b = int32_t(run.units.size()) - 1;
    ExpectCorner(run.Corner(b, 0), {46, 9}, "b after the image");
    EXPECT_EQ(run.layouter->GetIndexList(0).size(), 18u);

    // A material index past the eight lists: warned, list 0.
    {
        LogCapture log;
        LayoutRun bad(u"<quad material=9>", Grid(), s);
        EXPECT_EQ(bad.layouter->GetMaterialCount(), 1);
        EXPECT_EQ(bad.layouter->GetIndexList(0).size(), 6u);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
        EXPECT_NE(LogCapture::Records()[0].message.find('8'), std::string::npos);
    }
    LayoutRun material(u"<material=3>a</material>", Grid(), s);
    EXPECT_EQ(material.layouter->GetMaterialCount(), 4);
    EXPECT_EQ(material.layouter->GetIndexList(3).size(), 6u);
    EXPECT_TRUE(material.layouter->GetIndexList(0).empty());

    // Without any size the image takes the ascent.
    grid->fontSize = 0;
    LayoutRun ascent(u"<quad>", Grid(), s);
    EXPECT_FLOAT_EQ(ascent.layouter->GetAdvances()[0], kGridAscent);
    EXPECT_FLOAT_EQ(ascent.layouter->GetSizes()[0], kGridAscent);
}

TEST_F(TextLayouterTest, TheCharacterCountIsLimited)
{
    std::u16string longest(kMaxLaidOutCharacters, u'a');
    {
        LogCapture log;
        LayoutRun whole(longest, Grid(), PixelCorrect());
        EXPECT_EQ(whole.layouter->GetCharacterCount(), kMaxLaidOutCharacters);
        EXPECT_EQ(whole.layouter->GetVertexCount(), 4 * kMaxLaidOutCharacters + 4);
        EXPECT_EQ(Errors(), 0u);
        LayoutRun more(longest + u"a", Grid(), PixelCorrect());
        EXPECT_EQ(more.layouter->GetCharacterCount(), kMaxLaidOutCharacters);
        EXPECT_EQ(more.layouter->GetVertexCount(), 4 * kMaxLaidOutCharacters + 4);
        EXPECT_EQ(Errors(), 1u);
    }
    // The caller's vertex array limits the count too.
    LayoutRun short4(u"abcde", Grid(), PixelCorrect(), 16);
    EXPECT_EQ(short4.layouter->GetCharacterCount(), 3);
    EXPECT_EQ(short4.layouter->GetVertexCount(), 16);
    EXPECT_EQ(short4.layouter->GetPositions().size(), 4u);
}

TEST_F(TextLayouterTest, SizesAndScales)
{
    struct Case
    {
        int32_t fontSize;
        float ratio;
        int32_t pixelSize;
    } cases[] = {{0, 1.0f, 10}, {13, 1.0f, 13}, {10, 1.26f, 13}, {10, 1.24f, 12}, {0, 2.0f, 20}};
    for (const Case& c : cases)
    {
        TextLayoutSettings s = PixelCorrect();
        s.fontSize = c.fontSize;
        s.sizeRatio = c.ratio;
        LayoutRun run(u"a", Grid(), s);
        EXPECT_EQ(run.layouter->GetPixelSize(), c.pixelSize) << c.fontSize << " x " << c.ratio;
    }

    // Size tags scale by the scale factor and the size ratio; size 0 takes
    // the pixel size.
    TextLayoutSettings s = PixelCorrect();
    s.richText = true;
    s.scaleFactor = 1.5f;
    s.sizeRatio = 2.0f;
    LayoutRun tags(u"<size=7>a</size><size=0>b</size>", Grid(), s);
    ASSERT_EQ(tags.layouter->GetTags().size(), 4u);
    EXPECT_EQ(tags.layouter->GetTags()[0].size, 21);
    EXPECT_EQ(tags.layouter->GetTags()[2].size, 30);

    // A pixel scale that is not finite and above 0 lays out at scale 1, warned.
    LayoutRun reference(u"ab c", Grid(), PixelCorrect());
    for (float scale : {0.0f, -2.0f, NAN, INFINITY})
    {
        LogCapture log;
        TextLayoutSettings bad = PixelCorrect();
        bad.pixelScale = scale;
        LayoutRun run(u"ab c", Grid(), bad);
        EXPECT_EQ(LogCapture::Records().size(), 1u) << scale;
        for (int v = 0; v < 20; ++v)
            EXPECT_EQ(run.vertices[uint32_t(v)].position.x, reference.vertices[uint32_t(v)].position.x) << scale;
    }
    // So is a line spacing no float holds: spaced at 1.
    for (float spacing : {NAN, INFINITY})
    {
        LogCapture log;
        TextLayoutSettings bad = PixelCorrect();
        bad.lineSpacing = spacing;
        LayoutRun run(u"a\nb", Grid(), bad);
        EXPECT_EQ(LogCapture::Records().size(), 1u) << spacing;
        ASSERT_EQ(run.layouter->GetLines().size(), 2u);
        EXPECT_FLOAT_EQ(run.layouter->GetLines()[1].topY, 12.0f) << spacing;
    }
}

TEST_F(TextLayouterTest, ColoursFollowTheDeviceByteOrderWhenAsked)
{
    struct Case
    {
        bool deviceBlueFirst, askForDeviceOrder;
        PackedColor stored;
    } cases[] = {
        {true, true, PackedColor(30, 20, 10, 255)},
        {true, false, PackedColor(10, 20, 30, 255)},
        {false, true, PackedColor(10, 20, 30, 255)},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().vertexColorsBlueFirst = c.deviceBlueFirst;
        TextLayoutSettings s = PixelCorrect();
        s.richText = true;
        s.color = PackedColor(10, 20, 30, 255);
        s.deviceColorOrder = c.askForDeviceOrder;
        LayoutRun run(u"a<quad>", Grid(), s);
        EXPECT_EQ(run.Corner(0, 0).color, c.stored);
        EXPECT_EQ(run.Corner(1, 2).color, c.stored) << "the inline image";
    }
}

TEST_F(TextLayouterTest, AnchorOffsetsPlaceTheRectangle)
{
    const float rect[4] = {-10, 2, 30, 20};
    const Vector2 extents(100, 50), pivot(0.25f, 0.5f);
    const float xs[3] = {-25, 25, 75}, ys[3] = {-27, -12, 3};
    for (int32_t anchor = 0; anchor < 9; ++anchor)
    {
        const Vector3 o = ComputeAnchorOffset(extents, rect, anchor, pivot, false);
        EXPECT_FLOAT_EQ(o.x, xs[anchor % 3]) << anchor;
        EXPECT_FLOAT_EQ(o.y, ys[anchor / 3]) << anchor;
        EXPECT_FLOAT_EQ(o.z, 0.0f);
    }
    for (int32_t anchor : {-1, 9, 100})
    {
        const Vector3 o = ComputeAnchorOffset(extents, rect, anchor, pivot, false);
        EXPECT_FLOAT_EQ(o.x, -25.0f);
        EXPECT_FLOAT_EQ(o.y, -25.0f);
    }
    // Anchor 4 with the pivot in the middle centres, rounded to whole units.
    const float odd[4] = {0, 0, 31, 21};
    const Vector3 o = ComputeAnchorOffset(Vector2(101, 50), odd, 4, Vector2(0.5f, 0.5f), true);
    EXPECT_FLOAT_EQ(o.x, 0.0f);
    EXPECT_FLOAT_EQ(o.y, std::floor(14.5f - 25.0f + 0.5f));
}

// DejaVu: "Hello, <b>world</b>" requested and laid out; every drawn quad's
// UVs are its glyph's rectangle in the font texture, bold for "world".
TEST_F(TextLayouterTest, DynamicFontQuadsPointAtTheirGlyphs)
{
    Font* font = MakeDejaVu(16);
    ASSERT_NE(font, nullptr);
    TextLayoutSettings s = PixelCorrect();
    s.richText = true;
    const std::u16string text = u"Hello, <b>world</b>";
    LayoutRun run(text, font->GetFontData(), s);
    EXPECT_TRUE(run.fitted);
    int drawn = 0;
    for (int32_t i = 0; i < int32_t(text.size()); ++i)
    {
        const char16_t ch = text[size_t(i)];
        const bool inTag = (i >= 7 && i < 10) || i >= 15;
        if (inTag || ch == u' ')
            continue;
        const int32_t style = i >= 10 ? 1 : 0;
        Rect vertexRect, textureRect;
        uint8_t flipped = 0;
        font->GetFontData().GetCharacterRects(ch, 16, style, 1.0f, vertexRect, textureRect, flipped);
        ASSERT_GT(textureRect.width * textureRect.height, -1.0f) << char(ch);
        ASSERT_NE(vertexRect.width, 0.0f) << char(ch);
        const UiMeshVertex& c3 = run.Corner(i, 3);
        EXPECT_FLOAT_EQ(c3.uv0.x, flipped ? textureRect.x : textureRect.x) << char(ch);
        EXPECT_FLOAT_EQ(c3.uv0.y, textureRect.y) << char(ch);
        EXPECT_FLOAT_EQ(run.Corner(i, 1).uv0.y, textureRect.y + textureRect.height) << char(ch);
        EXPECT_GT(run.Corner(i, 1).position.x, run.Corner(i, 0).position.x) << char(ch);
        ++drawn;
    }
    EXPECT_EQ(drawn, 11);
    EXPECT_EQ(run.layouter->GetIndexList(0).size(), 6u * 11u);
}

// Without padding in the texture a quad grows by half a pixel on every side
// and its UVs by one texel, half of it on the low side.
TEST_F(TextLayouterTest, UnpaddedGlyphsGrowByHalfATexel)
{
    Font* font = MakeDejaVu(16);
    ASSERT_NE(font, nullptr);
    font->GetFontData().padding = 0;
    font->GetFontData().RebuildTexture();
    LayoutRun bare(u"H", font->GetFontData(), TextLayoutSettings{});
    Rect vertexRect, t;
    uint8_t flipped = 0;
    font->GetFontData().GetCharacterRects('H', 16, 0, 1.0f, vertexRect, t, flipped);
    const float du = 1.0f / float(font->GetFontData().textureWidth);
    const float dv = -1.0f / float(font->GetFontData().textureHeight);
    EXPECT_FLOAT_EQ(bare.Corner(0, 1).position.x - bare.Corner(0, 0).position.x, vertexRect.width + 1.0f);
    EXPECT_FLOAT_EQ(bare.Corner(0, 0).position.x, vertexRect.x - 0.5f);
    EXPECT_FLOAT_EQ(bare.Corner(0, 3).position.y - bare.Corner(0, 0).position.y, -vertexRect.height + 1.0f);
    EXPECT_FLOAT_EQ(bare.Corner(0, 3).uv0.x, t.x - 0.5f * du);
    EXPECT_FLOAT_EQ(bare.Corner(0, 1).uv0.x, t.x + t.width + 0.5f * du);
    EXPECT_FLOAT_EQ(bare.Corner(0, 3).uv0.y, t.y - 0.5f * dv);
    EXPECT_FLOAT_EQ(bare.Corner(0, 1).uv0.y, t.y + t.height + 0.5f * dv);
}
} // namespace
