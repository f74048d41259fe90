/*
 * Checks how a control style becomes draw calls by reading recorded rects, tints, textures and
 * clips instead of pixels. The fixture installs an observer that appends to one static list while
 * a draw runs, and the tests read that list by position or by record kind. Draw order therefore
 * matters, and the list is cleared before a further draw whose records are indexed. The clip stack
 * event stays open from SetUp to TearDown, so the draws have a visible area to be culled and
 * clipped against.
 */
#include "ui/imgui/GuiStyleDrawing.h"

#include "GuiStyleTestSupport.h"
#include "ui/imgui/GuiClipStack.h"

#include <vector>

namespace
{

// The clip is stored at the moment of the draw, because a clipped draw puts the visible clip back
// afterwards and a later read would miss it.
struct Drawn
{
    GuiDrawRecord record;
    GuiRect clip;
};
// The observer captures nothing and reaches the list through this function. The list outlives a
// single test, hence the clear in SetUp.
std::vector<Drawn>& Records()
{
    static std::vector<Drawn> records;
    return records;
}

// Draws on display 0 during a repaint inside a 100 x 100 clip at the origin,
// every textured rect and text seen with the clip rect it is drawn under.
class GuiStyleDrawingTest : public GuiStyleTest
{
protected:
    void SetUp() override
    {
        GuiStyleTest::SetUp();
        Records().clear();
        SetGuiDrawObserver([](const GuiDrawRecord& r) { Records().push_back({r, GetLastGuiClipRect()}); });
        // The type is set before the clip stack receives the event, so the stack opens and the
        // draws run under a repaint.
        state->event->type = kGuiRepaint;
        state->clipStack.BeginEvent(*state->event);
        state->clipStack.Push(*state->event, {0, 0, 100, 100}, {}, {}, false);
        background = MakeTexture(16, 16)->GetInstanceId();
        style.states[kStyleNormal].background = background;
        // A second texture lets a test tell by id which look was drawn.
        style.states[kStyleHover].background = MakeTexture(16, 16)->GetInstanceId();
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the clip is popped before its event ends, and both happen before
        // the base class tears down.
        SetGuiDrawObserver(nullptr);
        state->clipStack.Pop(*state->event);
        state->clipStack.EndEvent(*state->event);
        GuiStyleTest::TearDown();
    }
    std::vector<GuiDrawRecord> Of(GuiDrawRecord::Kind kind)
    {
        std::vector<GuiDrawRecord> out;
        for (const Drawn& d : Records())
            if (d.record.kind == kind)
                out.push_back(d.record);
        return out;
    }
    // A content clip left behind by a draw would show up here, for example as 12 and 26 instead of
    // 0 and 100.
    void ExpectVisibleClip()
    {
        const GuiRect& last = GetLastGuiClipRect();
        EXPECT_EQ(last.x, 0.0f);
        EXPECT_EQ(last.width, 100.0f);
    }
    // The rects of a text-state draw with keyboard focus, backgrounds excluded.
    std::vector<GuiRect> Decorations(const ControlContent& content, const GuiRect& rect, GuiTextStateDraw text)
    {
        Records().clear();
        GuiStyleDrawFlags flags;
        flags.keyboard = true;
        DrawGuiStyleWithTextState(&style, *state, rect, content, flags, text);
        std::vector<GuiRect> out;
        // Both backgrounds are ruled out because keyboard focus takes the hover look when the
        // focused state has no background, even with the hover flag off.
        for (const GuiDrawRecord& r : Of(GuiDrawRecord::kTexture))
            if (r.texture != background && r.texture != style.states[kStyleHover].background)
                out.push_back(r.rect);
        return out;
    }

    ControlStyle style;
    InstanceId background = 0;
};

TEST_F(GuiStyleDrawingTest, CullingIsVerticalAndTheDrawRectIsRounded)
{
    struct Case
    {
        const char* what;
        GuiRect rect;
        size_t drawn;
    };
    // The visible area is 0 to 100 on both axes. "above" ends at y -30 and "below" starts at y
    // 150, so neither draws, while "left" ends at x -40 and "right" starts at x 180 and both still
    // issue their background.
    const Case cases[] = {
        {"above", {0, -50, 40, 20}, 0},
        {"below", {0, 150, 40, 20}, 0},
        {"left", {-80, 10, 40, 20}, 1},
        {"right", {180, 10, 40, 20}, 1},
    };
    for (const Case& c : cases)
    {
        Records().clear();
        DrawGuiStyle(&style, *state, c.rect, ControlContent{}, {});
        EXPECT_EQ(Records().size(), c.drawn) << c.what;
        ExpectVisibleClip();
    }
    Records().clear();
    // Edges are rounded, not sizes: x 10.4 gives 10 and the right edge 30.7 gives 31, so the width
    // is 21. Vertically 10.6 gives 11 and 30.8 gives 31, which leaves 20.
    DrawGuiStyle(&style, *state, {10.4f, 10.6f, 20.3f, 20.2f}, ControlContent{}, {});
    ASSERT_EQ(Records().size(), 1u);
    const GuiRect r = Records()[0].record.rect;
    EXPECT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.y, 11.0f);
    EXPECT_EQ(r.width, 21.0f) << "round(x + w) - round(x)";
    EXPECT_EQ(r.height, 20.0f);
    Records().clear();
    style.fixedWidth = 50.0f;
    DrawGuiStyleWithTextState(&style, *state, {10.4f, 10.6f, 20.3f, 20.2f}, ControlContent{}, {}, {});
    EXPECT_EQ(Records()[0].record.rect.width, 50.0f);
    EXPECT_EQ(Records()[0].record.rect.height, 20.0f) << "the text-state form rounds sizes on their own";
}

TEST_F(GuiStyleDrawingTest, BackgroundGrowsByOverflowKeepsBordersAndTakesTheTints)
{
    // Members run left, right, top, bottom: x is 10 - 1, y is 10 - 3, the width 40 + 1 + 2 and the
    // height 20 + 3 + 4.
    style.overflow = {1, 2, 3, 4};
    style.border = {5, 6, 7, 8};
    state->colour[0] = 0.5f;
    state->backgroundColour[1] = 0.0f;
    DrawGuiStyle(&style, *state, {10, 10, 40, 20}, ControlContent{}, {});
    ASSERT_EQ(Records().size(), 1u);
    const GuiDrawRecord& r = Records()[0].record;
    EXPECT_EQ(r.rect.x, 9.0f);
    EXPECT_EQ(r.rect.y, 7.0f);
    EXPECT_EQ(r.rect.width, 43.0f);
    EXPECT_EQ(r.rect.height, 27.0f);
    EXPECT_EQ(r.borders[0], 5);
    EXPECT_EQ(r.borders[3], 8);
    // Red is the low byte, 0.5 rounded to 128. Green is zeroed by the background colour, so it has
    // no term here.
    EXPECT_EQ(r.tint, 128u | 0xffu << 16 | 0xffu << 24) << "colour x background colour";
    Records().clear();
    state->enabled = 0;
    DrawGuiStyle(&style, *state, {10, 10, 40, 20}, ControlContent{}, {});
    EXPECT_EQ(Records()[0].record.tint >> 24, 128u) << "disabled halves alpha";
}

TEST_F(GuiStyleDrawingTest, HoverLooksNeedHoverAllowed)
{
    GuiStyleDrawFlags hover;
    hover.hover = true;
    DrawGuiStyle(&style, *state, {10, 10, 40, 20}, ControlContent{}, hover);
    EXPECT_EQ(Records()[0].record.texture, style.states[kStyleHover].background);
    Records().clear();
    // The caller still passes the hover flag; this switch alone overrules it. It is reached
    // through a pointer, so the test sets it back to 1 at the end.
    state->shared->hoverAllowed = 0;
    DrawGuiStyle(&style, *state, {10, 10, 40, 20}, ControlContent{}, hover);
    EXPECT_EQ(Records()[0].record.texture, background) << "covered by a window";
    state->shared->hoverAllowed = 1;
}

TEST_F(GuiStyleDrawingTest, ClippingCutsContentAtTheContentRectAndSkipsItOutsideTheVisibleArea)
{
    style.clipping = 1;
    style.padding = {2, 2, 2, 2};
    // Ten letters of 6 need 60, but the content rect starts at 10 + 2 and is 30 - 4 = 26 wide, so
    // the text has to be cut.
    const ControlContent wide = Text("AAAAAAAAAA");
    DrawGuiStyle(&style, *state, {10, 10, 30, 20}, wide, {});
    const std::vector<GuiDrawRecord> texts = Of(GuiDrawRecord::kText);
    ASSERT_EQ(texts.size(), 1u);
    const GuiRect clip = Records().back().clip;
    EXPECT_EQ(clip.x, 12.0f);
    EXPECT_EQ(clip.width, 26.0f);
    ExpectVisibleClip();
    // Text that fits is drawn under the visible rect.
    Records().clear();
    DrawGuiStyle(&style, *state, {10, 10, 90, 20}, Text("AB"), {});
    ASSERT_EQ(Of(GuiDrawRecord::kText).size(), 1u);
    EXPECT_EQ(Records().back().clip.width, 100.0f);
    // Beside the visible area: the background draws, the clipped content not.
    Records().clear();
    DrawGuiStyle(&style, *state, {150, 10, 30, 20}, wide, {});
    EXPECT_EQ(Of(GuiDrawRecord::kText).size(), 0u);
    EXPECT_EQ(Of(GuiDrawRecord::kTexture).size(), 1u);
    ExpectVisibleClip();
}

TEST_F(GuiStyleDrawingTest, SelectionsCursorsAndUnderlines)
{
    style.wordWrap = 1;
    // Each word is 24 wide and two with their space need 54, so a width of 30 gives one word per
    // line. Index 14 is the position after the last letter.
    const ControlContent lines = Text("AAAA AAAA AAAA");
    GuiTextStateDraw text;
    text.firstIndex = 0;
    text.lastIndex = 14;
    // Three lines: first from the start to the right edge, a middle block, the last line's part.
    EXPECT_EQ(Decorations(lines, {0, 0, 30, 60}, text).size(), 3u);
    // One line: one rect one unit wider than the span.
    style.wordWrap = 0;
    text.firstIndex = 1;
    text.lastIndex = 3;
    const std::vector<GuiRect> one = Decorations(Text("ABCD"), {0, 0, 90, 20}, text);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].width, 2.0f * kGridAdvance + kGuiUnit);
    EXPECT_FLOAT_EQ(one[0].height, kGridLineSpacing);
    // A cursor after the last character of a full rect is drawn one unit inside.
    text.firstIndex = text.lastIndex = 5;
    // Five letters of 6 fill the width of 30, so an unadjusted cursor would sit at x 30, on the
    // outer edge.
    const std::vector<GuiRect> cursor = Decorations(Text("AAAAA"), {0, 0, 30, 20}, text);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_FLOAT_EQ(cursor[0].x, 29.0f);
    EXPECT_FLOAT_EQ(cursor[0].width, kGuiUnit);
    // The underline comes first, one rect per line, and the selection then starts at the last index.
    style.wordWrap = 1;
    text.drawUnderline = true;
    text.firstIndex = 0;
    text.lastIndex = 9;
    // Index 9 ends the second word, so the third line gets no underline. The remaining rect is a
    // cursor, although firstIndex is still 0.
    const std::vector<GuiRect> underline = Decorations(lines, {0, 0, 30, 60}, text);
    ASSERT_EQ(underline.size(), 3u) << "two underline rects and a cursor";
    EXPECT_FLOAT_EQ(underline[0].height, kGuiUnit) << "at least one unit thick";
    EXPECT_FLOAT_EQ(underline[1].y - underline[0].y, kGridLineSpacing);
    EXPECT_FLOAT_EQ(underline[2].width, kGuiUnit);
    // Disabled: none of them.
    state->enabled = 0;
    EXPECT_TRUE(Decorations(lines, {0, 0, 30, 60}, text).empty());
}

} // namespace
