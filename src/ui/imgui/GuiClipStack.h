#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "ui/imgui/GuiConstants.h"

#include <cstdint>

struct InputEvent;

// One nested area: its visible rect in GUI space (already cut to the parent),
// the rect as given, its scroll, the scroll of every area above added up, and
// the render offset.
struct ClipRecord
{
    GuiRect rect;
    GuiRect givenRect;
    GuiPoint scroll;
    GuiPoint accumulatedScroll;
    GuiPoint renderOffset;
};

// The constants of the stack: the root area is far larger than any screen.
constexpr float kClipRootOrigin = -10000.0f;
constexpr float kClipRootExtent = 40000.0f;
constexpr float kClipRootScroll = -kClipRootOrigin;
// The unit of the projective divide, and the |w| at or below which a point
// projects to the origin.
constexpr double kClipProjectUnit = 1.0;
constexpr double kClipProjectEpsilon = 1.0e-5;
// Added to the matrix scale before the compensated push divides by it.
constexpr float kClipScaleAddend = 0.0f;
// Near and far planes of the GUI projection.
constexpr float kClipNearPlane = -1.0f;
constexpr float kClipFarPlane = 100.0f;
// The clip matrix maps the visible rect onto the clip texture's opaque inner
// texels (1/16 to 15/16), so that a shader sampling the point-filtered,
// clamped texture sees 0 alpha just outside the rect.
constexpr float kClipMatrixScale = 14.0f / 16.0f;
constexpr float kClipMatrixOffset = 1.0f / 16.0f;
constexpr float kClipMatrixDefaultScale = 1.0f;
// The clip texture: 16 x 16 alpha, transparent on its one-texel border.
constexpr int32_t kClipTextureSize = 16;
constexpr const char* kClipTexturePropertyName = "_GuiClipTexture";

// Error lines of the stack.
constexpr int kClipPushEmptyLine = 0x2e0;
constexpr int kClipPopRootLine = 0x2e1;
constexpr int kClipUnbalancedLine = 0x2e2;
constexpr int kClipSingularMatrixLine = 0x2e3;

// p projected through m: (m0 x + m4 y + m12, m1 x + m5 y + m13) * V / w, in
// double precision; (0, 0) when |w| is at or below the epsilon.
GuiPoint ProjectGuiPoint(const Matrix4x4& m, GuiPoint p);

// The nested areas of one display's GUI and its GUI matrix. Converts the event
// mouse into the innermost area's coordinates and, on repaint, programs the
// device so that drawing in local coordinates lands in place and is cut at the
// area's edges.
class ClipStack
{
public:
    ClipStack();

    void BeginEvent(InputEvent& event);
    void EndEvent(InputEvent& event);
    void Push(InputEvent& event, const GuiRect& rect, GuiPoint scroll, GuiPoint renderOffset, bool scaleCompensated);
    void Pop(InputEvent& event);
    void Reapply(InputEvent& event);
    void Clear() { m_Records.ResizeUninitialized(0); }

    void SetMatrix(InputEvent& event, const Matrix4x4& matrix);
    const Matrix4x4& GetMatrix() const { return m_Matrix; }
    const Matrix4x4& GetInverseMatrix() const { return m_Inverse; }

    GuiPoint UnclipPoint(GuiPoint p) const;
    GuiPoint ClipPoint(GuiPoint p) const;
    GuiRect UnclipRect(const GuiRect& r) const;
    GuiRect ClipRect(const GuiRect& r) const;
    GuiRect GetTopRect() const;
    GuiRect GetVisibleAbsoluteRect() const;
    const GuiRect& GetVisibleRect() const { return m_VisibleRect; }
    // The event's mouse before any area or matrix (screen GUI space).
    GuiPoint GetAbsoluteMouse() const { return m_AbsoluteMouse; }
    bool IsMouseInside() const { return m_MouseInside != 0; }
    uint32_t GetDepth() const { return m_Records.size(); }
    const ClipRecord* Top() const { return m_Records.empty() ? nullptr : &m_Records[m_Records.size() - 1]; }

private:
    void Apply(InputEvent& event);
    void UpdateMouse(InputEvent& event, const ClipRecord& top);

    DynamicArray<ClipRecord> m_Records{kImmediateGuiCategory};
    Matrix4x4 m_Matrix;
    Matrix4x4 m_Inverse;
    GuiPoint m_AbsoluteMouse;
    GuiPoint m_PreviousAbsoluteMouse;
    GuiRect m_VisibleRect;
    int32_t m_MouseInside = 0;
};

// Programs the device's GUI clip matrix from the visible rect: element 0 =
// Kc / w, element 5 = Kc / h (the default scale for a size at or below 0),
// 12 and 13 = Lc - x e0 and Lc - y e5, 10 = 0, 14 and 15 = U.
Matrix4x4 BuildGuiClipMatrix(const GuiRect& rect);
void SetGuiClipMatrix(const GuiRect& rect);
// The shader property id of a name, kept in slot between calls (main thread).
int32_t CachedGuiPropertyId(int32_t& slot, const char* name);
// The rect the clip matrix was last built from.
const GuiRect& GetLastGuiClipRect();
// The clip texture, made and bound as a global shader texture on first use;
// null without a device.
class Texture2D;
Texture2D* GetClipTexture();
// The alpha of texel (i, j) of a w x h clip texture.
uint8_t ClipTextureAlpha(int32_t i, int32_t j, int32_t w, int32_t h);
// Between tests: forgets the texture (the object system owns it).
void ForgetClipTexture();
