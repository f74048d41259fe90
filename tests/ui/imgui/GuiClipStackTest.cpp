/*
 * Feeds synthetic mouse events through a ClipStack and checks the records, the event's coordinates
 * and the conversions that result. BeginEvent puts the root record on the stack, Push cuts an area
 * to its parent and rewrites the event's mouse position into local coordinates, Pop takes the area
 * off, and EndEvent checks the balance and restores the screen values. Pushes and pops therefore
 * belong between BeginEvent and EndEvent, and the misuse test breaks that order on purpose. The
 * last tests cover the projection, clip matrix and clip texture functions, and what a repaint
 * sends to the graphics device.
 */
#include "ui/imgui/GuiClipStack.h"

#include "gfx/device/NullGraphicsDevice.h"
#include "input/InputEvent.h"
#include "support/LogCapture.h"
#include "ui/imgui/GuiState.h"

#include <gtest/gtest.h>

namespace
{

InputEvent MouseEvent(int32_t type, float x, float y, float dx = 0.0f, float dy = 0.0f)
{
    InputEvent event(0);
    event.type = type;
    event.mouseX = x;
    event.mouseY = y;
    event.deltaX = dx;
    event.deltaY = dy;
    return event;
}

// The matrix is indexed column by column: 0 and 5 hold the x and y scale, 12 and 13 the
// translation.
Matrix4x4 ScaleTranslate(float scale, float tx, float ty)
{
    Matrix4x4 m;
    m.SetIdentity();
    m[0] = scale;
    m[5] = scale;
    m[12] = tx;
    m[13] = ty;
    return m;
}

// Reads the static record list and not the capture passed in. The records add up over a test, so a
// later check of the same line expects the running total.
int ErrorLines(const LogCapture&, int line)
{
    int count = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        count += record.line == line && record.mode == kGuiErrorMode;
    return count;
}

TEST(GuiClipStackTest, APushCutsToTheParentAndMovesTheLeftAndTopCutIntoTheScroll)
{
    InputEvent event = MouseEvent(kGuiMouseDown, 0, 0);
    ClipStack stack;
    stack.BeginEvent(event);
    // The parent spans x 100 to 300 and y 50 to 150. The rects given in the cases are relative to
    // its corner, the expected ones are absolute.
    stack.Push(event, {100, 50, 200, 100}, {}, {}, false);
    struct Case
    {
        const char* what;
        GuiRect given;
        GuiRect rect;
        GuiPoint scroll;
    };
    // Right edge: 100 + 150 = 250, which leaves 50 of the width up to 300. Left edge: 100 - 20 =
    // 80, so 20 are cut off, the width drops from 50 to 30 and the scroll takes the -20, which
    // keeps the content in place. Entirely left: the width stops at 0 and does not go negative,
    // while the scroll still holds the full -300.
    const Case cases[] = {
        {"inside", {10, 20, 30, 40}, {110, 70, 30, 40}, {0, 0}},
        {"over the right and bottom edges", {150, 60, 100, 100}, {250, 110, 50, 40}, {0, 0}},
        {"over the left and top edges", {-20, -10, 50, 30}, {100, 50, 30, 20}, {-20, -10}},
        {"entirely left of the parent", {-300, 0, 50, 10}, {100, 50, 0, 10}, {-300, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        stack.Push(event, c.given, {}, {}, false);
        // Fetched anew in each pass, as the Pop below ends the record it refers to.
        const ClipRecord& top = *stack.Top();
        EXPECT_FLOAT_EQ(top.rect.x, c.rect.x);
        EXPECT_FLOAT_EQ(top.rect.y, c.rect.y);
        EXPECT_FLOAT_EQ(top.rect.width, c.rect.width);
        EXPECT_FLOAT_EQ(top.rect.height, c.rect.height);
        EXPECT_FLOAT_EQ(top.scroll.x, c.scroll.x);
        EXPECT_FLOAT_EQ(top.scroll.y, c.scroll.y);
        // The top rect is the one the caller gave, before the cut: -20 in the third case, although
        // the record starts at the parent's edge.
        EXPECT_FLOAT_EQ(stack.GetTopRect().x, c.given.x);
        stack.Pop(event);
    }
}

TEST(GuiClipStackTest, TheMouseIsLocalToTheTopAreaAndItsRightAndBottomEdgesAreOutside)
{
    ClipStack stack;
    // The area covers 100 <= x < 300 and 50 <= y < 150, so 299.5 is inside and 300 is not.
    const struct
    {
        float x, y;
        bool inside;
    } cases[] = {{100, 50, true}, {299.5f, 149.5f, true}, {300, 60, false}, {120, 150, false}, {99, 60, false}};
    for (const auto& c : cases)
    {
        InputEvent event = MouseEvent(kGuiMouseDown, c.x, c.y);
        stack.BeginEvent(event);
        stack.Push(event, {100, 50, 200, 100}, {}, {}, false);
        EXPECT_EQ(stack.IsMouseInside(), c.inside) << c.x << ", " << c.y;
        // The position becomes local even when the mouse is outside: x = 99 gives -1.
        EXPECT_FLOAT_EQ(event.mouseX, c.x - 100);
        EXPECT_FLOAT_EQ(event.mouseY, c.y - 50);
        stack.Pop(event);
        stack.EndEvent(event);
    }
}

TEST(GuiClipStackTest, TheWheelKeepsItsDeltaWhileOtherDeltasAreRecomputedLocally)
{
    ClipStack stack;
    InputEvent wheel = MouseEvent(kGuiScrollWheel, 50, 50, 0, 3);
    stack.BeginEvent(wheel);
    // The matrix doubles sizes, so screen values are halved on the way into GUI space. The wheel's
    // delta is exempt, or 3 would turn into 1.5.
    stack.SetMatrix(wheel, ScaleTranslate(2, 0, 0));
    EXPECT_FLOAT_EQ(wheel.deltaY, 3) << "the scroll amount";
    InputEvent drag = MouseEvent(kGuiMouseDrag, 50, 50, 0, 4);
    stack.BeginEvent(drag);
    stack.SetMatrix(drag, ScaleTranslate(2, 0, 0));
    // 50 / 2 for the position and 4 / 2 for the movement.
    EXPECT_FLOAT_EQ(drag.mouseY, 25);
    EXPECT_FLOAT_EQ(drag.deltaY, 2) << "the movement in GUI space";
    // The call's end gives the event its screen values back.
    stack.EndEvent(drag);
    EXPECT_FLOAT_EQ(drag.mouseY, 50);
    EXPECT_FLOAT_EQ(drag.deltaY, 4);
}

TEST(GuiClipStackTest, PointConversionsRoundTripAndRectConversionsDifferInTheScrollTheyUse)
{
    InputEvent event = MouseEvent(kGuiRepaint, 0, 0);
    ClipStack stack;
    stack.BeginEvent(event);
    stack.Push(event, {100, 100, 400, 400}, {-10, -20}, {}, false);
    // Pushed inside the scrolled area above, so the accumulated scroll is the sum of both: -10 - 3
    // = -13 and -20 - 4 = -24.
    stack.Push(event, {15, 25, 100, 100}, {-3, -4}, {}, false);
    const GuiPoint p{17.5f, -3.25f};
    // The two point conversions are inverses of each other, even in nested scrolled areas.
    const GuiPoint back = stack.ClipPoint(stack.UnclipPoint(p));
    EXPECT_FLOAT_EQ(back.x, p.x);
    EXPECT_FLOAT_EQ(back.y, p.y);
    const ClipRecord& top = *stack.Top();
    EXPECT_FLOAT_EQ(top.accumulatedScroll.x, -13);
    EXPECT_FLOAT_EQ(top.accumulatedScroll.y, -24);
    const GuiRect r{1, 2, 3, 4};
    const GuiRect unclipped = stack.UnclipRect(r);
    const GuiRect clipped = stack.ClipRect(r);
    // The two rect conversions are not inverses here. UnclipRect turns x = 1 into top.rect.x - 2,
    // and ClipRect would turn that into 11, not 1, as it takes off a scroll of -13 where
    // UnclipRect added -3.
    EXPECT_FLOAT_EQ(unclipped.x, 1 - 3 + top.rect.x) << "the record's own scroll";
    EXPECT_FLOAT_EQ(clipped.x, 1 + 13 - top.rect.x) << "the accumulated scroll";
    EXPECT_FLOAT_EQ(clipped.y, 2 + 24 - top.rect.y);
    EXPECT_FLOAT_EQ(unclipped.width, 3);
    // UnclipRect ignores the matrix, UnclipPoint does not.
    stack.SetMatrix(event, ScaleTranslate(2, 0, 0));
    EXPECT_FLOAT_EQ(stack.UnclipRect(r).x, unclipped.x);
    EXPECT_NE(stack.UnclipPoint({1, 2}).x, unclipped.x);

    // Without BeginEvent there is no record at all, not even the root, and the conversions answer
    // zeros.
    ClipStack empty;
    EXPECT_FLOAT_EQ(empty.UnclipPoint(p).x, 0);
    EXPECT_FLOAT_EQ(empty.ClipRect(r).width, 0);
}

TEST(GuiClipStackTest, AScaleCompensatedPushUndoesTheMatrixScaleCentredInTheArea)
{
    InputEvent event = MouseEvent(kGuiLayout, 0, 0);
    ClipStack stack;
    stack.BeginEvent(event);
    // A scale of 2 with a translation of (8, 6), which the push below has to cancel.
    stack.SetMatrix(event, ScaleTranslate(2, 8, 6));
    stack.Push(event, {0, 0, 100, 50}, {}, {}, true);
    const ClipRecord& top = *stack.Top();
    // The parent (the root) starts far to the left: the rect keeps its size.
    const float left = 0 + kClipRootOrigin - kClipRootOrigin;
    // 100 x 50 divided by the scale of 2.
    EXPECT_FLOAT_EQ(top.rect.width, 50);
    EXPECT_FLOAT_EQ(top.rect.height, 25);
    // Centring puts half of the freed width on the left, (100 - 50) / 2 = 25, and half of the
    // freed height on top, (50 - 25) / 2 = 12.5.
    EXPECT_FLOAT_EQ(top.rect.x, left + 0.5f * 100 * 0.5f);
    EXPECT_FLOAT_EQ(top.rect.y, 0.5f * 50 * 0.5f);
    // The translation in unscaled units: 8 / 2 and 6 / 2.
    EXPECT_FLOAT_EQ(top.scroll.x, 4);
    EXPECT_FLOAT_EQ(top.scroll.y, 3);
    EXPECT_FLOAT_EQ(top.renderOffset.x, top.rect.x + 4);
}

TEST(GuiClipStackTest, MisuseIsLoggedAndLeavesTheStack)
{
    LogCapture log;
    InputEvent event = MouseEvent(kGuiMouseDown, 7, 9);
    ClipStack stack;
    // A push before BeginEvent has no parent to cut to; it is refused and leaves the depth at 0.
    stack.Push(event, {0, 0, 10, 10}, {}, {}, false);
    EXPECT_EQ(stack.GetDepth(), 0u);
    EXPECT_EQ(ErrorLines(log, kClipPushEmptyLine), 1);

    stack.BeginEvent(event);
    stack.Pop(event);
    EXPECT_EQ(stack.GetDepth(), 1u) << "the root stays";
    EXPECT_EQ(ErrorLines(log, kClipPopRootLine), 1);

    // A singular matrix is kept while the inverse keeps its old value.
    Matrix4x4 singular = ScaleTranslate(0, 0, 0);
    // With a scale of 0 no inverse exists. The matrix is taken over all the same, and the inverse
    // still holds the identity's 1.
    stack.SetMatrix(event, singular);
    EXPECT_FLOAT_EQ(stack.GetMatrix()[0], 0);
    EXPECT_FLOAT_EQ(stack.GetInverseMatrix()[0], 1);
    EXPECT_EQ(ErrorLines(log, kClipSingularMatrixLine), 1);

    // A push left over at the end is an error, yet the mouse comes back.
    stack.Push(event, {2, 3, 10, 10}, {}, {}, false);
    // The push has made the mouse local, so the restored 7 and 9 below can only come from the
    // values saved at the start.
    EXPECT_NE(event.mouseX, 7);
    stack.EndEvent(event);
    EXPECT_EQ(ErrorLines(log, kClipUnbalancedLine), 1);
    EXPECT_FLOAT_EQ(event.mouseX, 7);
    EXPECT_FLOAT_EQ(event.mouseY, 9);

    // Ignored and used events are exempt from the balance check.
    for (int32_t type : {kGuiIgnore, kGuiUsed})
    {
        // The event begins as a press and changes its type before the end, as when a control uses
        // it. The type that EndEvent finds decides whether the leftover push is reported.
        event.type = kGuiMouseDown;
        stack.BeginEvent(event);
        stack.Push(event, {2, 3, 10, 10}, {}, {}, false);
        event.type = type;
        stack.EndEvent(event);
    }
    // Still the one error of the earlier leftover push; the two passes above added none.
    EXPECT_EQ(ErrorLines(log, kClipUnbalancedLine), 1);
}

TEST(GuiClipStackTest, TheProjectiveDivideAnswersTheOriginForATinyW)
{
    Matrix4x4 m;
    m.SetIdentity();
    // Element 15 alone makes up w here. Dividing by 1.0e-6 would throw the point millions of units
    // away, so the answer is the origin.
    m[15] = 1.0e-6f;
    const GuiPoint p = ProjectGuiPoint(m, {3, 4});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    m[15] = 2;
    // 3 / 2 = 1.5, the ordinary divide.
    EXPECT_FLOAT_EQ(ProjectGuiPoint(m, {3, 4}).x, 1.5f);
}

TEST(GuiClipStackTest, TheClipMatrixMapsTheVisibleRectAndDefaultsForEmptySizes)
{
    const Matrix4x4 m = BuildGuiClipMatrix({-10, 20, 200, 50});
    EXPECT_FLOAT_EQ(m[0], kClipMatrixScale / 200);
    EXPECT_FLOAT_EQ(m[5], kClipMatrixScale / 50);
    // The translation subtracts the rect's corner in scaled units: x = -10 adds 10 * m[0], and y =
    // 20 takes off 20 * m[5].
    EXPECT_FLOAT_EQ(m[12], kClipMatrixOffset + 10 * m[0]);
    EXPECT_FLOAT_EQ(m[13], kClipMatrixOffset - 20 * m[5]);
    EXPECT_FLOAT_EQ(m[10], 0);
    EXPECT_FLOAT_EQ(m[14], kGuiUnit);
    EXPECT_FLOAT_EQ(m[15], kGuiUnit);
    // A width of 0 and a height of -5 both fall back to the default scale, which avoids a division
    // by zero and a mirrored axis.
    const Matrix4x4 empty = BuildGuiClipMatrix({0, 0, 0, -5});
    EXPECT_FLOAT_EQ(empty[0], kClipMatrixDefaultScale);
    EXPECT_FLOAT_EQ(empty[5], kClipMatrixDefaultScale);
}

TEST(GuiClipStackTest, TheClipTextureIsOpaqueInsideItsOneTexelBorder)
{
    int opaque = 0;
    for (int32_t j = 0; j < kClipTextureSize; ++j)
        for (int32_t i = 0; i < kClipTextureSize; ++i)
            opaque += ClipTextureAlpha(i, j, kClipTextureSize, kClipTextureSize) == 255;
    // 16 texels a side less one at either edge leave 14.
    EXPECT_EQ(opaque, 14 * 14);
    EXPECT_EQ(ClipTextureAlpha(0, 5, 16, 16), 0);
    EXPECT_EQ(ClipTextureAlpha(15, 5, 16, 16), 0);
    EXPECT_EQ(ClipTextureAlpha(5, 15, 16, 16), 0);
    // 1 and 14 are the first and the last texel inside the border.
    EXPECT_EQ(ClipTextureAlpha(1, 14, 16, 16), 255);
}

// Remembers what the repaint apply programs.
class ViewportDevice : public NullGraphicsDevice
{
public:
    void SetViewport(const RectInt& rect) override
    {
        // Keeps the last rect and counts the calls, so a test can check both.
        viewport = rect;
        ++viewports;
    }
    void SetProjectionMatrix(const Matrix4x4& matrix) override { projection = matrix; }
    // A bound 320 x 200 target.
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override
    {
        // Index 0 has a target; any other index answers null.
        out = index == 0 ? &surface : nullptr;
    }
    RenderSurface surface{0, 320, 200, 1, 1, 0, 2, 0, 0, 0, 0};
    RectInt viewport{};
    int viewports = 0;
    Matrix4x4 projection{};
};

TEST(GuiClipStackTest, OnlyRepaintProgramsTheDeviceAndTheClipMatrixReachesItsBuiltInBlock)
{
    ViewportDevice device;
    SetGraphicsDevice(&device);
    InputEvent press = MouseEvent(kGuiMouseDown, 0, 0);
    ClipStack stack;
    stack.BeginEvent(press);
    stack.Push(press, {10, 10, 100, 100}, {}, {}, false);
    // Neither the root nor the push of a mouse press sets a viewport.
    EXPECT_EQ(device.viewports, 0);
    InputEvent repaint = MouseEvent(kGuiRepaint, 0, 0);
    stack.BeginEvent(repaint);
    stack.Push(repaint, {10, 20, 100, 50}, {}, {}, false);
    // The global pointer refers to a local device, so it is cleared before the first ASSERT, which
    // could leave the test early.
    SetGraphicsDevice(nullptr);
    ASSERT_EQ(device.viewports, 2) << "the root and the push";
    EXPECT_EQ(device.viewport.x, 0);
    EXPECT_EQ(device.viewport.y, 0);
    // The viewport covers the whole target and not the pushed 100 x 50 area; the area reaches the
    // device through the clip matrix.
    EXPECT_EQ(device.viewport.width, 320);
    EXPECT_EQ(device.viewport.height, 200);
    const Matrix4x4 expected = BuildGuiClipMatrix(stack.GetVisibleRect());
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(device.GetGuiClipMatrix()[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(GetLastGuiClipRect().width, 100);
}

} // namespace
