/*
 * Pins down the numbers a control style produces: sizes, image and text placement, the chosen look
 * and font, text settings and cursor positions. The tests on defaults and placement work on plain
 * values, while the others use the fixture's GUI state and grid font, whose fixed advance of 6 per
 * letter lets widths be worked out by hand. Tints, the enabled flag and the pixel scale come from
 * the state, and the rest from the style and the content. Tests that take away the default font or
 * the text module do so after the checks that need them.
 */
#include "ui/imgui/GuiStyle.h"

#include "GuiStyleTestSupport.h"

namespace
{

// The label goes on all four checks so that a failing table row can be told from its neighbours.
void ExpectRect(const GuiRect& r, float x, float y, float w, float h, const char* what)
{
    EXPECT_FLOAT_EQ(r.x, x) << what;
    EXPECT_FLOAT_EQ(r.y, y) << what;
    EXPECT_FLOAT_EQ(r.width, w) << what;
    EXPECT_FLOAT_EQ(r.height, h) << what;
}

TEST(ControlStyleTest, DefaultsAndACopyTakeEveryMember)
{
    ControlStyle style;
    for (const StyleState& s : style.states)
    {
        EXPECT_EQ(s.background, 0);
        EXPECT_EQ(s.textColour[0], 0.0f);
        EXPECT_EQ(s.textColour[3], kGuiUnit);
    }
    EXPECT_EQ(style.richText, 1);
    EXPECT_EQ(style.wordWrap, 0);
    EXPECT_EQ(style.stretchWidth, 1);
    EXPECT_EQ(style.stretchHeight, 0);
    EXPECT_EQ(style.padding.left, 0);
    EXPECT_EQ(style.imagePosition, kImageLeft);

    // These values differ from the defaults checked above, so a member skipped by the copy
    // constructor would show its default. They cover a string, nested states, edges, an array and
    // a plain number.
    style.name = "box";
    style.states[kStyleOnFocused].background = 7;
    style.overflow.bottom = 3;
    style.clipOffset[1] = 2.5f;
    style.fontStyle = 2;
    ControlStyle copy(style);
    EXPECT_STREQ(copy.name.c_str(), "box");
    EXPECT_EQ(copy.states[kStyleOnFocused].background, 7);
    EXPECT_EQ(copy.overflow.bottom, 3);
    EXPECT_EQ(copy.clipOffset[1], 2.5f);
    EXPECT_EQ(copy.fontStyle, 2);
}

TEST(GuiStyleLayoutTest, ContentPlacementByImagePositionAndAlignment)
{
    struct Case
    {
        const char* what;
        GuiRect rect;
        GuiPoint image, text;
        int32_t position, alignment;
        GuiPoint offset;
        GuiRect imageRect, textRect;
    };
    // In "left, too tall" the image scales by 20 / 40 to 20 x 20, and the text starts at 20 + 1
    // and is centred beside it at (20 - 10) / 2 = 5. In "above" the image halves to 20 x 10 and
    // the text follows at y 10 without a gap. "lower right, offset" gives x 10 + 100 - 20 + 1 = 91
    // and y 20 + 50 - 10 + 2 = 62.
    const Case cases[] = {
        // Taller than the rect: halved to its height, the text one unit after it.
        {"left, too tall", {0, 0, 100, 20}, {40, 40}, {30, 10}, kImageLeft, 0, {}, {0, 0, 20, 20}, {21, 5, 30, 10}},
        // Room to spare: never scaled up.
        {"left, small", {0, 0, 100, 100}, {10, 10}, {0, 0}, kImageLeft, 0, {}, {0, 0, 10, 10}, {}},
        {"above", {0, 0, 20, 100}, {40, 20}, {10, 10}, kImageAbove, 0, {}, {0, 0, 20, 10}, {5, 10, 10, 10}},
        {"image only", {0, 0, 10, 10}, {40, 20}, {8, 8}, kImageOnly, 0, {}, {0, 0, 10, 5}, {}},
        // Half-pixel origins round up.
        {"centred", {0, 0, 11, 11}, {}, {4, 4}, kTextOnly, 4, {}, {}, {4, 4, 4, 4}},
        {"lower right, offset", {10, 20, 100, 50}, {}, {20, 10}, kTextOnly, 8, {1, 2}, {}, {91, 62, 20, 10}},
        {"unknown alignment", {10, 20, 100, 50}, {}, {20, 10}, kTextOnly, 12, {}, {}, {10, 20, 20, 10}},
        {"unknown position", {0, 0, 100, 100}, {10, 10}, {20, 10}, 7, 4, {}, {}, {}},
    };
    // Values out of range must not fail: an unknown alignment falls back to the upper left corner,
    // and an unknown image position leaves both rects empty.
    for (const Case& c : cases)
    {
        const StyleContentLayout out = LayoutStyleContent(c.rect, c.image, c.text, c.position, c.alignment, c.offset);
        ExpectRect(out.image, c.imageRect.x, c.imageRect.y, c.imageRect.width, c.imageRect.height, c.what);
        ExpectRect(out.text, c.textRect.x, c.textRect.y, c.textRect.width, c.textRect.height, c.what);
    }
    // The centred block's origin for a half-pixel gap on both axes.
    const StyleContentLayout centred = LayoutStyleContent({0, 0, 11, 11}, {}, {4, 4}, kTextOnly, 4, {});
    // The gap is (11 - 4) / 2 = 3.5, so the block itself is rounded up, not just the text rect
    // inside it.
    EXPECT_FLOAT_EQ(centred.block.x, 4.0f);
}

TEST_F(GuiStyleTest, SelectedStateFollowsFlagsAndFallsBackToNormal)
{
    const InstanceId tex = MakeTexture(4, 4)->GetInstanceId();
    struct Case
    {
        const char* what;
        uint32_t usable; // bit per state index
        bool on, hover, active, keyboard, enabled;
        int32_t expected;
    };
    const uint32_t all = 0xff;
    // Neighbouring rows differ in few inputs to show the precedence: active counts only together
    // with hover and then beats keyboard focus. Disabled ignores hover, active and keyboard but
    // still keeps on and off apart.
    const Case cases[] = {
        {"nothing set", all, false, false, false, false, true, kStyleNormal},
        {"hover", all, false, true, false, false, true, kStyleHover},
        {"hover without background", all & ~(1u << kStyleHover), false, true, false, false, true, kStyleNormal},
        {"keyboard prefers focused", all, false, true, false, true, true, kStyleFocused},
        {"keyboard takes hover even without hover", all & ~(1u << kStyleFocused), false, false, false, true, true,
         kStyleHover},
        {"active needs hover", all, false, false, true, false, true, kStyleNormal},
        {"active and hover", all, false, true, true, true, true, kStyleActive},
        {"disabled draws normal", all, false, true, true, true, false, kStyleNormal},
        {"on", all, true, false, false, false, true, kStyleOnNormal},
        {"on hover", all, true, true, false, false, true, kStyleOnHover},
        {"on keyboard", all, true, false, false, true, true, kStyleOnFocused},
        {"on active", all, true, true, true, false, true, kStyleOnActive},
        {"on disabled", all, true, true, true, true, false, kStyleOnNormal},
        {"on normal unusable", all & ~(1u << kStyleOnNormal), true, false, false, false, true, kStyleNormal},
    };
    for (const Case& c : cases)
    {
        ControlStyle style;
        for (int32_t i = 0; i < kStyleStateCount; ++i)
        {
            // A state without a background counts as unusable. Clearing one bit shows where the
            // choice goes next: focused falls to hover, while hover and on normal fall to normal.
            style.states[i].background = (c.usable >> i) & 1 ? tex : 0;
            style.states[i].textColour[0] = float(i);
        }
        state->enabled = c.enabled ? 1 : 0;
        const StyleState& got = SelectStyleState(style, *state, c.hover, c.active, c.on, c.keyboard);
        // The returned reference points into the style's own array, so subtracting the array's
        // start gives the state index.
        EXPECT_EQ(&got - style.states, c.expected) << c.what;
    }
    // Without any background nothing changes the text colour.
    ControlStyle bare;
    bare.states[kStyleHover].textColour[0] = 0.5f;
    state->enabled = 1;
    EXPECT_EQ(&SelectStyleState(bare, *state, true, false, false, false), &bare.states[kStyleNormal]);
}

TEST_F(GuiStyleTest, FontFallsBackToSkinThenDefaultAndAMissingDefaultLogsEveryTime)
{
    ControlStyle style;
    Font* own = MakeGridFont();
    Font* skin = MakeGridFont();
    // Three different fonts make each step visible: the grid font as the default, then the skin's
    // font over it, then the style's own over both.
    EXPECT_EQ(GetStyleFont(style), grid);
    SetGuiSkinFont(skin->GetInstanceId());
    EXPECT_EQ(GetStyleFont(style), skin);
    style.font = own->GetInstanceId();
    EXPECT_EQ(GetStyleFont(style), own);

    // Takes away all three sources. The remembered screen text default has to be forgotten as
    // well, so that the next request really searches and fails.
    style.font = 0;
    SetGuiSkinFont(0);
    s_Default = nullptr;
    ForgetScreenTextDefaultFont();
    // Cleared here so that the count below covers just the two requests that follow.
    log.Records().clear();
    ControlStyle padded;
    padded.padding = {2, 3, 4, 5};
    const GuiPoint size = CalcStyleSize(padded, Text("AB"));
    EXPECT_FLOAT_EQ(size.x, 5.0f) << "no text without a font";
    EXPECT_FLOAT_EQ(size.y, 9.0f);
    EXPECT_EQ(GetGuiDefaultFont(), nullptr);
    size_t missing = 0;
    for (const LogCapture::Record& r : log.Records())
        missing += (r.mode & 4) != 0;
    // One request comes from measuring the text and one from the direct call, so two records show
    // that the first failure does not silence the next.
    EXPECT_GE(missing, 2u) << "every request logs";
}

TEST_F(GuiStyleTest, SizesOfTextEmptyAndFixedStyles)
{
    ControlStyle style;
    // Left and right add 5 to the width, top and bottom add 9 to the height.
    style.padding = {2, 3, 4, 5};
    const GuiPoint text = CalcStyleSize(style, Text("AB"));
    ASSERT_GT(text.x, 5.0f);
    EXPECT_FLOAT_EQ(text.y, kLineText + 9.0f);
    // An empty text-only style is one line high.
    style.imagePosition = kTextOnly;
    const GuiPoint empty = CalcStyleSize(style, ControlContent{});
    EXPECT_FLOAT_EQ(empty.x, 5.0f);
    // An empty style takes the font's line spacing, whereas measured text takes kLineText.
    EXPECT_FLOAT_EQ(empty.y, kGridLineSpacing + 9.0f);
    // A fixed width replaces the measured one.
    style.fixedWidth = 70.0f;
    // The fixed width is the whole width: 70, with no padding of 5 added.
    EXPECT_FLOAT_EQ(CalcStyleSize(style, Text("AB")).x, 70.0f);
    // Both fixed: nothing is laid out.
    ClearCachedTextMeshes();
    // The mesh cache was emptied just before, so a count of zero afterwards proves that no text
    // was laid out.
    style.fixedHeight = 30.0f;
    const GuiPoint fixed = CalcStyleSize(style, Text("ABCD"));
    EXPECT_FLOAT_EQ(fixed.x, 70.0f);
    EXPECT_FLOAT_EQ(fixed.y, 30.0f);
    EXPECT_EQ(GetCachedTextMeshCount(), 0u);
}

TEST_F(GuiStyleTest, AConstrainedWideImageShrinksToTheLimit)
{
    ControlStyle style;
    ControlContent content = Text("AB");
    content.image = MakeTexture(100, 20)->GetInstanceId();
    // The style has no padding, so this is the bare text width, from which the room left for the
    // image is worked out.
    const float tw = CalcStyleSize(style, Text("AB")).x;
    // Image left: the width left beside the text.
    const GuiPoint left = CalcStyleSizeWithConstraints(style, content, {60, 0});
    EXPECT_FLOAT_EQ(left.x, 60.0f);
    EXPECT_FLOAT_EQ(left.y, std::max((60.0f - tw) / 100.0f * 20.0f, kLineText));
    // Image above: the limit minus the small margin.
    style.imagePosition = kImageAbove;
    // Stacked parts add their heights, and the text no longer takes width away from the image.
    const GuiPoint above = CalcStyleSizeWithConstraints(style, content, {60, 0});
    EXPECT_FLOAT_EQ(above.x, 60.0f - kGuiConstrainedMargin);
    EXPECT_FLOAT_EQ(above.y, kLineText + (60.0f - kGuiConstrainedMargin) / 100.0f * 20.0f);
    // Limited by height on the left.
    style.imagePosition = kImageLeft;
    // The height limit minus the margin becomes the image height, and five times that its width.
    const GuiPoint low = CalcStyleSizeWithConstraints(style, content, {0, 10});
    EXPECT_FLOAT_EQ(low.x, tw + (10.0f - kGuiConstrainedMargin) * 5.0f);
    // Unconstrained: the raw image.
    EXPECT_FLOAT_EQ(CalcStyleSize(style, content).x, tw + 100.0f);
}

TEST_F(GuiStyleTest, LineHeightHeightAndMinMaxWidth)
{
    ControlStyle style;
    EXPECT_FLOAT_EQ(GetStyleLineHeight(style), kGridLineSpacing);
    // Size 20 doubles the spacing, so the font's own size is 10. The cap of 500 then gives 500 /
    // 10 = 50 times the spacing for a request of 1000.
    style.fontSize = 20;
    EXPECT_FLOAT_EQ(GetStyleLineHeight(style), 2.0f * kGridLineSpacing);
    style.fontSize = 1000;
    EXPECT_FLOAT_EQ(GetStyleLineHeight(style), 50.0f * kGridLineSpacing) << "sizes above 500 count as 500";
    style.fontSize = 0;

    // Three words of 24 wrapped into 30 take three lines; the raw image height adds above.
    style.wordWrap = 1;
    ControlContent words = Text("AAAA AAAA AAAA");
    const float one = CalcStyleHeight(style, words, 1000.0f);
    const float wrapped = CalcStyleHeight(style, words, 30.0f);
    EXPECT_FLOAT_EQ(one, kLineText);
    // The two upper lines count with the line spacing and the last one with its text height.
    EXPECT_FLOAT_EQ(wrapped, 2.0f * kGridLineSpacing + kLineText);
    words.image = MakeTexture(10, 40)->GetInstanceId();
    style.imagePosition = kImageAbove;
    style.padding = {0, 0, 1, 2};
    EXPECT_FLOAT_EQ(CalcStyleHeight(style, words, 1000.0f), 40.0f + kLineText + 3.0f);
    // The fixed height replaces the sum of image, text and padding.
    style.fixedHeight = 17.0f;
    EXPECT_FLOAT_EQ(CalcStyleHeight(style, words, 1000.0f), 17.0f);

    ControlStyle widths;
    widths.padding = {1, 2, 0, 0};
    ControlContent long_ = Text("AAAAAAAAAA");
    const GuiPoint plain = CalcStyleMinMaxWidth(widths, long_);
    EXPECT_FLOAT_EQ(plain.x, plain.y);
    const float w = plain.y - 3.0f;
    // Needed for the next check to mean anything: wrapping can lower the minimum width only if the
    // unwrapped text is wider than kGuiWordWrapMinimum.
    EXPECT_GT(w, kGuiWordWrapMinimum);
    widths.wordWrap = 1;
    EXPECT_FLOAT_EQ(CalcStyleMinMaxWidth(widths, long_).x, kGuiWordWrapMinimum + 3.0f);
    long_.image = MakeTexture(100, 4)->GetInstanceId();
    EXPECT_FLOAT_EQ(CalcStyleMinMaxWidth(widths, long_).y, w + 100.0f + 3.0f) << "image left adds";
    widths.imagePosition = kImageAbove;
    // The image is 100 wide, more than the wrap minimum, so the minimum becomes 100 plus the
    // padding of 3.
    EXPECT_FLOAT_EQ(CalcStyleMinMaxWidth(widths, long_).x, 103.0f) << "image above takes the larger";
    widths.imagePosition = kImageOnly;
    EXPECT_FLOAT_EQ(CalcStyleMinMaxWidth(widths, long_).y, 103.0f);
    // A fixed width sets both ends to 44, again without padding.
    widths.fixedWidth = 44.0f;
    const GuiPoint fixed = CalcStyleMinMaxWidth(widths, long_);
    EXPECT_FLOAT_EQ(fixed.x, 44.0f);
    EXPECT_FLOAT_EQ(fixed.y, 44.0f);
}

TEST_F(GuiStyleTest, TextLayoutSettingsAndColourComeFromStyleAndState)
{
    ControlStyle style;
    style.alignment = 5;
    style.states[kStyleNormal].textColour[0] = 1.0f;
    style.states[kStyleNormal].textColour[1] = 0.5f;
    // Style and state colours multiply: green is 0.5 x 0.5 = 0.25, or 63.75 of 255, which rounds
    // to 64. Disabling then halves the alpha from 255 to 128.
    state->colour[1] = 0.5f;
    state->contentColour[2] = 0.0f;
    state->pixelsPerPoint = 2.0f;
    const GuiRect rect{0, 0, 200, 40};
    CachedTextMesh* mesh = GetStyleTextMesh(style, rect, Text("AB"));
    ASSERT_NE(mesh, nullptr);
    const CachedTextSettings& s = mesh->GetSettings();
    EXPECT_EQ(s.anchor, 5);
    // Anchors count row by row in threes, so the column of anchor 5 is 5 % 3 = 2.
    EXPECT_EQ(s.alignment, 2) << "taken from the anchor: the right column";
    EXPECT_TRUE(s.pixelCorrect);
    EXPECT_EQ(s.pixelScale, 2.0f);
    EXPECT_EQ(s.wrapWidth, 0.0f);
    EXPECT_EQ(s.color, PackedColor(255, 64, 0, 255));
    state->enabled = 0;
    EXPECT_EQ(GetStyleTextMesh(style, rect, Text("AB"))->GetSettings().color, PackedColor(255, 64, 0, 128));
    state->enabled = 1;

    // Word wrap: the content rect's width, minus a fitted left image.
    style.wordWrap = 1;
    style.padding = {5, 5, 0, 0};
    // 200 minus the paddings of 5 on either side.
    EXPECT_EQ(GetStyleTextMesh(style, rect, Text("AB"))->GetSettings().wrapWidth, 190.0f);
    ControlContent withImage = Text("AB");
    withImage.image = MakeTexture(80, 80)->GetInstanceId();
    // The 80 x 80 image is first fitted to the content height of 40, so it takes 40 of the 190.
    // The one-unit gap used when placing the text is not taken off here.
    EXPECT_EQ(GetStyleTextMesh(style, rect, withImage)->GetSettings().wrapWidth, 150.0f);
    style.imagePosition = kImageOnly;
    // An image-only style has no text to lay out, so callers have to expect null.
    EXPECT_EQ(GetStyleTextMesh(style, rect, withImage), nullptr);
}

TEST_F(GuiStyleTest, CursorAndCharacterCountsWithAndWithoutTheTextModule)
{
    ControlStyle style;
    style.padding = {3, 3, 2, 0};
    const GuiRect rect{10, 10, 200, 30};
    ControlContent content = Text("ABC");
    const GuiPoint start = GetStyleCursorPixelPosition(style, rect, content, 0);
    const GuiPoint second = GetStyleCursorPixelPosition(style, rect, content, 1);
    // The rect's x of 10 plus the left padding of 3.
    EXPECT_FLOAT_EQ(start.x, 13.0f);
    EXPECT_FLOAT_EQ(second.x - start.x, kGridAdvance);
    style.contentOffset[0] = 4.0f;
    style.clipOffset[0] = 1.0f;
    // The content offset of 4 and the clip offset of 1 both move the cursor: 13 + 4 + 1 = 18.
    EXPECT_FLOAT_EQ(GetStyleCursorPixelPosition(style, rect, content, 0).x, 18.0f);
    // The point lies 6.1 right of the text start, just past the first letter of 6, so it maps back
    // to index 1.
    EXPECT_EQ(GetStyleCursorStringIndex(style, rect, content, {18.0f + 6.1f, 14.0f}), 1);
    // Width 20 minus both paddings holds two letters of 6.
    EXPECT_EQ(CountStyleCharactersInWidth(style, content.text, 20.0f), 2);

    // Comes last because the checks above need the module. Without it the calls return fixed
    // answers: a count of 0, the no-cursor position and index 0.
    DestroyTextModule();
    EXPECT_EQ(CountStyleCharactersInWidth(style, content.text, 20.0f), 0);
    const GuiPoint none = GetStyleCursorPixelPosition(style, rect, content, 1);
    EXPECT_EQ(none.x, kGuiNoCursorPosition.x);
    EXPECT_EQ(none.y, kGuiNoCursorPosition.y);
    EXPECT_EQ(GetStyleCursorStringIndex(style, rect, content, {30, 12}), 0);
}

TEST_F(GuiStyleTest, OnlyTheFirstBuiltinSkinSlotIsLoaded)
{
    // Static so that the lookup lambda can read it without a capture. The font's id serves here
    // simply as a nonzero id to be handed back.
    static InstanceId skin = 0;
    skin = grid->GetInstanceId();
    SetGuiBuiltinSkinLookup([] { return skin; });
    EXPECT_EQ(GetGuiDefaultSkin(), skin);
    // The lookup is still installed and would return an id, so the zeros show that these indices
    // never use its result.
    for (int32_t i : {1, 2, 3, -1})
        EXPECT_EQ(GetGuiBuiltinSkin(i), 0) << i;
    // The lookup is global, so it is removed again; the default skin then reads as 0.
    SetGuiBuiltinSkinLookup(nullptr);
    EXPECT_EQ(GetGuiDefaultSkin(), 0);
}

} // namespace
