/*
 * Keeps the nested clip areas of a GUI pass and converts points, rects and the event's mouse
 * between screen space and the innermost area. BeginEvent saves the absolute mouse and pushes a
 * root record; areas and the GUI matrix then change on top of it, and EndEvent drops the root and
 * gives the event its absolute mouse back. After a change, Apply rewrites the event's mouse and,
 * on repaint, the device's projection and clip matrix. The clip matrix and clip texture reach the
 * shaders through global values and cut drawing at the visible rect.
 */
#include "ui/imgui/GuiClipStack.h"

#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture2D.h"
#include "input/InputEvent.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

Matrix4x4 Identity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

GuiRect s_LastClipRect;
Texture2D* s_ClipTexture = nullptr;

constexpr int32_t kClipTextureFilterMode = 0;
constexpr int32_t kClipTextureWrapMode = 1;

void FillClipTexel(Texture2D& texture, uint8_t* pixel, int32_t x, int32_t y, int32_t width, int32_t height)
{
    (void)texture;
    *pixel = ClipTextureAlpha(x, y, width, height);
}

} // namespace

GuiPoint ProjectGuiPoint(const Matrix4x4& m, GuiPoint p)
{
    const double x = p.x;
    const double y = p.y;
    const double w = double(m[3]) * x + double(m[7]) * y + double(m[15]);
    // A w this close to zero would make the divide blow up, so the point falls back to the origin.
    if (std::fabs(w) <= kClipProjectEpsilon)
        return {};
    const double scale = kClipProjectUnit / w;
    const float px = float(double(m[0]) * x + double(m[4]) * y + double(m[12]));
    const float py = float(double(m[1]) * x + double(m[5]) * y + double(m[13]));
    return {float(double(px) * scale), float(double(py) * scale)};
}

ClipStack::ClipStack() : m_Matrix(Identity()), m_Inverse(Identity()) {}

void ClipStack::BeginEvent(InputEvent& event)
{
    // Both positions are saved before Apply overwrites the event's mouse with local coordinates;
    // every later conversion starts from them.
    m_AbsoluteMouse = {event.mouseX, event.mouseY};
    m_PreviousAbsoluteMouse = {event.mouseX - event.deltaX, event.mouseY - event.deltaY};
    m_Matrix = Identity();
    m_Inverse = Identity();
    Clear();
    ClipRecord root;
    root.rect = {kClipRootOrigin, kClipRootOrigin, kClipRootExtent, kClipRootExtent};
    root.givenRect = root.rect;
    // The root's scroll cancels its origin, so root coordinates equal GUI space: a mouse at 50
    // becomes 50 - 10000 + 10000 = 50.
    root.scroll = {kClipRootScroll, kClipRootScroll};
    m_Records.PushBack(root);
    Apply(event);
}

void ClipStack::EndEvent(InputEvent& event)
{
    // Only the root may be left here. Ignored and used events may end unbalanced without a
    // message.
    if (m_Records.size() != 1 && event.type != kGuiIgnore && event.type != kGuiUsed)
    {
        LogMessage("GUI error: the clip areas are not balanced at the end of the GUI call (a push without its pop, "
                   "or a pop too many).",
                   0, __FILE__, kClipUnbalancedLine, kGuiErrorMode);
        if (m_Records.empty())
            return;
    }
    // Takes off one record only; others left open by an unbalanced call stay until the next
    // BeginEvent clears them.
    if (!m_Records.empty())
        m_Records.ResizeUninitialized(m_Records.size() - 1);
    // The previous position was the mouse less the delta, so this difference restores the delta
    // the event arrived with.
    event.deltaX = m_AbsoluteMouse.x - m_PreviousAbsoluteMouse.x;
    event.deltaY = m_AbsoluteMouse.y - m_PreviousAbsoluteMouse.y;
    event.mouseX = m_AbsoluteMouse.x;
    event.mouseY = m_AbsoluteMouse.y;
}

void ClipStack::Push(InputEvent& event, const GuiRect& r, GuiPoint scroll, GuiPoint renderOffset,
                     bool scaleCompensated)
{
    if (m_Records.empty())
    {
        LogMessage("GUI error: a clip area was pushed outside of a GUI call.", 0, __FILE__, kClipPushEmptyLine,
                   kGuiErrorMode);
        return;
    }
    const ClipRecord parent = m_Records[m_Records.size() - 1];
    float a = scroll.x;
    float b = scroll.y;
    // The given rect is in the parent's local coordinates; adding the parent's rect and scroll
    // brings its edges into GUI space, where they can be cut.
    float left = r.x + parent.rect.x + parent.scroll.x;
    float right = (r.width + r.x) + parent.rect.x + parent.scroll.x;
    float top = r.y + parent.rect.y + parent.scroll.y;
    float bottom = (r.height + r.y) + parent.rect.y + parent.scroll.y;
    if (parent.rect.x > left)
    {
        // What is cut off on the left or top moves into the scroll, so local coordinates still
        // count from the uncut edge. With the parent at 100 and left at 90, the scroll gets -10,
        // and a mouse at 100 reads as local 10.
        a += left - parent.rect.x;
        left = parent.rect.x;
    }
    if (parent.rect.y > top)
    {
        b += top - parent.rect.y;
        top = parent.rect.y;
    }
    right = std::min(right, parent.rect.x + parent.rect.width);
    bottom = std::min(bottom, parent.rect.y + parent.rect.height);
    // An area wholly outside its parent shrinks to zero size, which contains no point. It is still
    // pushed, so its Pop stays matched.
    if (left >= right)
        right = left;
    if (top >= bottom)
        bottom = top;

    ClipRecord record;
    record.givenRect = r;
    if (!scaleCompensated)
    {
        record.rect = {left, top, right - left, bottom - top};
        record.scroll = {a, b};
        record.accumulatedScroll = {parent.accumulatedScroll.x + a, parent.accumulatedScroll.y + b};
        record.renderOffset = {parent.renderOffset.x + renderOffset.x, parent.renderOffset.y + renderOffset.y};
    }
    else
    {
        // Cancels the GUI matrix's scale inside the area, centred on it.
        const float unit = float(kClipProjectUnit);
        // A matrix scale of 2 gives a factor of 0.5, so an area 100 wide is recorded as 50 wide.
        const float jx = unit / (m_Matrix[0] + kClipScaleAddend);
        const float jy = unit / (m_Matrix[5] + kClipScaleAddend);
        const float width = (right - left) * jx;
        const float height = (bottom - top) * jy;
        const float newLeft = (unit - jx) * (right - left) * kGuiRounding + left;
        const float newTop = (unit - jy) * (bottom - top) * kGuiRounding + top;
        const float tx = m_Matrix[12] * jx;
        const float ty = m_Matrix[13] * jy;
        record.rect = {newLeft, newTop, width, height};
        record.scroll = {tx, ty};
        record.accumulatedScroll = {parent.accumulatedScroll.x + tx, parent.accumulatedScroll.y + ty};
        // Unlike the plain push, this does not add to the parent's offset. Apply subtracts it from
        // the rect, so the area's own position drops out and only the negated scroll and given
        // offset remain.
        record.renderOffset = {newLeft + tx + renderOffset.x, newTop + ty + renderOffset.y};
    }
    m_Records.PushBack(record);
    Apply(event);
}

void ClipStack::Pop(InputEvent& event)
{
    // The root must survive until EndEvent, since Apply reads the last record without checking for
    // an empty stack.
    if (m_Records.size() < 2)
    {
        LogMessage("GUI error: a clip area was popped that was never pushed.", 0, __FILE__, kClipPopRootLine,
                   kGuiErrorMode);
        return;
    }
    m_Records.ResizeUninitialized(m_Records.size() - 1);
    Apply(event);
}

void ClipStack::Reapply(InputEvent& event)
{
    // Outside an event there is no record for Apply to read, so nothing is done.
    if (!m_Records.empty())
        Apply(event);
}

void ClipStack::SetMatrix(InputEvent& event, const Matrix4x4& matrix)
{
    m_Matrix = matrix;
    Matrix4x4 inverse;
    if (!matrix.Invert(inverse))
    {
        LogMessage("GUI error: the GUI matrix cannot be inverted.", 0, __FILE__, kClipSingularMatrixLine,
                   kGuiErrorMode);
        return;
    }
    // The mouse is mapped through the inverse, so it has to be worked out again as soon as the
    // inverse changes.
    m_Inverse = inverse;
    Reapply(event);
}

void ClipStack::UpdateMouse(InputEvent& event, const ClipRecord& top)
{
    // Starts from the saved absolute mouse, not the event's current one, so repeated calls do not
    // pile up shifts.
    const GuiPoint g = ProjectGuiPoint(m_Inverse, m_AbsoluteMouse);
    event.mouseX = g.x - top.scroll.x - top.rect.x;
    event.mouseY = g.y - top.scroll.y - top.rect.y;
    // The test uses the point in GUI space because the record's rect is kept there, not in local
    // coordinates.
    m_MouseInside = top.rect.Contains(g.x, g.y) ? -1 : 0;
    // A scroll wheel event keeps its delta as it came; for other types the delta is the distance
    // between two local positions, so it follows the matrix scale.
    if (event.type != kGuiScrollWheel)
    {
        const GuiPoint previous = ProjectGuiPoint(m_Inverse, m_PreviousAbsoluteMouse);
        event.deltaX = event.mouseX - (previous.x - top.scroll.x - top.rect.x);
        event.deltaY = event.mouseY - (previous.y - top.scroll.y - top.rect.y);
    }
}

void ClipStack::Apply(InputEvent& event)
{
    const ClipRecord& top = m_Records[m_Records.size() - 1];
    UpdateMouse(event, top);
    // The visible rect in local coordinates: a scroll of -10 makes it start at 10.
    m_VisibleRect = {-top.scroll.x, -top.scroll.y, top.rect.width, top.rect.height};
    // Other events need only the mouse and the visible rect; the device is touched on repaint
    // alone.
    if (event.type != kGuiRepaint)
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (device == nullptr)
        return;
    float x = top.rect.x - top.renderOffset.x;
    float y = top.rect.y - top.renderOffset.y;
    const float w = std::max(top.rect.width, 0.0f);
    const float h = std::max(top.rect.height, 0.0f);
    // The bound render texture's size, else the screen's.
    int32_t targetWidth = device->GetCurrentTargetWidth();
    int32_t targetHeight = device->GetCurrentTargetHeight();
    if (targetWidth <= 0 || targetHeight <= 0)
    {
        const DisplayManager* screen = GetDisplayManager();
        targetWidth = screen ? screen->GetWidth() : 0;
        targetHeight = screen ? screen->GetHeight() : 0;
    }
    if (targetWidth <= 0 || targetHeight <= 0)
        return;
    // The share of the target the area covers. The placement scales by it and the projection spans
    // the area's width, so the two cancel. For an area 400 wide at x 200 on a target of 800, with
    // no scroll or offset, an identity matrix and one pixel per point, the factor is 0.5, the
    // shift 100 and the projected range 0 to 400: the left edge lands a quarter across, which is
    // 200 of 800.
    const float sx = w / float(targetWidth);
    const float sy = h / float(targetHeight);
    const GuiPoint p = ProjectGuiPoint(m_Matrix, {x, y});
    Matrix4x4 placement;
    placement.SetTRS({sx * p.x, sy * p.y, 0.0f}, Quaternion::Identity(), {sx, sy, 1.0f});
    // The viewport is the whole target because the placement already moves the area to its spot.
    device->SetViewport(RectInt{0, 0, targetWidth, targetHeight});
    const GuiPoint q = ProjectGuiPoint(m_Matrix, {-top.scroll.x, -top.scroll.y});
    const float ox = q.x * sx;
    const float oy = q.y * sy;
    const GuiState* state = CurrentGuiState();
    const float pixelsPerPoint = state && state->pixelsPerPoint > 0.0f ? state->pixelsPerPoint : kGuiUnit;
    Matrix4x4 projection;
    // Bottom gets the larger y, which makes y grow downwards as GUI rects expect.
    projection.SetOrtho(ox, ox + w / pixelsPerPoint, oy + h / pixelsPerPoint, oy, kClipNearPlane, kClipFarPlane);
    device->SetProjectionMatrix(projection * (placement * m_Matrix));
    device->SetViewMatrix(Identity());
    SetGuiClipMatrix(m_VisibleRect);
}

GuiPoint ClipStack::UnclipPoint(GuiPoint p) const
{
    const ClipRecord* top = Top();
    if (top == nullptr)
        return {};
    const GuiPoint g = ProjectGuiPoint(m_Matrix, p);
    return {g.x + top->scroll.x + top->rect.x, g.y + top->scroll.y + top->rect.y};
}

GuiPoint ClipStack::ClipPoint(GuiPoint p) const
{
    const ClipRecord* top = Top();
    if (top == nullptr)
        return {};
    const GuiPoint g = ProjectGuiPoint(m_Inverse, p);
    return {g.x - top->scroll.x - top->rect.x, g.y - top->scroll.y - top->rect.y};
}

GuiRect ClipStack::UnclipRect(const GuiRect& r) const
{
    const ClipRecord* top = Top();
    if (top == nullptr)
        return {};
    // Only the area's shift is added, not the GUI matrix, so the result is in GUI space and keeps
    // its size.
    return {r.x + top->scroll.x + top->rect.x, r.y + top->scroll.y + top->rect.y, r.width, r.height};
}

GuiRect ClipStack::ClipRect(const GuiRect& r) const
{
    const ClipRecord* top = Top();
    if (top == nullptr)
        return {};
    return {r.x - top->accumulatedScroll.x - top->rect.x, r.y - top->accumulatedScroll.y - top->rect.y, r.width,
            r.height};
}

GuiRect ClipStack::GetTopRect() const
{
    const ClipRecord* top = Top();
    // The rect as the caller passed it to Push, before any cutting; GetVisibleAbsoluteRect gives
    // the cut one.
    return top ? top->givenRect : GuiRect{};
}

GuiRect ClipStack::GetVisibleAbsoluteRect() const
{
    const ClipRecord* top = Top();
    return top ? top->rect : GuiRect{};
}

Matrix4x4 BuildGuiClipMatrix(const GuiRect& rect)
{
    Matrix4x4 m = Identity();
    // For x 100 and width 200 the scale is 0.875 / 200 = 0.004375 and the offset 0.0625 - 0.4375 =
    // -0.375, so 100 maps to 1/16 and 300 to 15/16.
    m[0] = rect.width > 0.0f ? kClipMatrixScale / rect.width : kClipMatrixDefaultScale;
    m[5] = rect.height > 0.0f ? kClipMatrixScale / rect.height : kClipMatrixDefaultScale;
    m[12] = kClipMatrixOffset - rect.x * m[0];
    m[13] = kClipMatrixOffset - rect.y * m[5];
    // With a zero scale and a constant offset, a vertex's depth has no effect on the result.
    m[10] = 0.0f;
    m[14] = kGuiUnit;
    m[15] = kGuiUnit;
    return m;
}

int32_t CachedGuiPropertyId(int32_t& slot, const char* name)
{
    // Names interned again after a clean-up get new ids: the cached one is
    // checked against its text, which costs less than interning.
    if (slot == ShaderPropertyName::kNone || std::strcmp(ShaderPropertyName::GetName(slot), name) != 0)
        slot = GetShaderPropertyId(name);
    return slot;
}

void SetGuiClipMatrix(const GuiRect& rect)
{
    s_LastClipRect = rect;
    const Matrix4x4 matrix = BuildGuiClipMatrix(rect);
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetGuiClipMatrix(matrix);
    // The GUI shaders read it as a global value.
    if (ShaderGlobalState* globals = GetShaderGlobalState())
    {
        static int32_t s_ClipMatrixId = ShaderPropertyName::kNone;
        globals->sheet.SetMatrix(ShaderPropertyName(CachedGuiPropertyId(s_ClipMatrixId, kGuiClipMatrixProperty)),
                                 matrix);
    }
}

const GuiRect& GetLastGuiClipRect()
{
    return s_LastClipRect;
}

uint8_t ClipTextureAlpha(int32_t i, int32_t j, int32_t w, int32_t h)
{
    // In a 16 x 16 texture, texels 1 to 14 on both axes are opaque; 0 and 15 on either axis are
    // transparent.
    return i != 0 && j != 0 && i != w - 1 && j != h - 1 ? 255 : 0;
}

Texture2D* GetClipTexture()
{
    if (s_ClipTexture != nullptr)
        return s_ClipTexture;
    // A failure is not remembered, so a later call tries again once a device exists.
    if (GetGraphicsDevice() == nullptr)
        return nullptr;
    s_ClipTexture = CreateFilledTexture2D("GuiClipTexture", kClipTextureSize, kClipTextureSize, kTexFormatA8,
                                          &FillClipTexel, 0, false);
    if (s_ClipTexture == nullptr)
        return nullptr;
    // Point filtering keeps the step from opaque to transparent sharp, and clamping keeps
    // coordinates far outside the rect on the transparent border instead of wrapping back inside.
    s_ClipTexture->SetFilterMode(kClipTextureFilterMode);
    s_ClipTexture->SetWrapMode(kClipTextureWrapMode);
    if (ShaderGlobalState* globals = GetShaderGlobalState())
        globals->sheet.SetTextureFromObject(ShaderPropertyName(kClipTexturePropertyName), s_ClipTexture);
    return s_ClipTexture;
}

void ForgetClipTexture()
{
    // Only the pointer is dropped; the next GetClipTexture call makes a new texture and binds it
    // again.
    s_ClipTexture = nullptr;
}
