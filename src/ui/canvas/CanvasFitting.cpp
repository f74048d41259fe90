// Screen fitting, camera following and the overlay projection, in their least
// form: a root stays where its transform puts it, and overlay geometry in the
// root's space is projected through the root's placement onto the display's
// pixels.

#include "gfx/device/MatrixStateScope.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasDrawing.h"

namespace
{
Rect g_OverlayScreen(0.0f, 0.0f, 0.0f, 0.0f);
} // namespace

void SetCanvasOverlayScreen(const Rect& rect)
{
    g_OverlayScreen = rect;
}

const Rect& GetCanvasOverlayScreen()
{
    return g_OverlayScreen;
}

void Canvas::FitToScreen(Canvas*, bool)
{
}

void Canvas::UpdateFollowCamera()
{
}

bool Canvas::GetOverlayMatrix(Matrix4x4& out)
{
    if (g_OverlayScreen.width <= 0.0f || g_OverlayScreen.height <= 0.0f)
        return false;
    Matrix4x4 projection;
    BuildRectOrthoProjection(g_OverlayScreen, projection);
    Transform* transform = GetRootCanvas()->GetCanvasTransform();
    out = transform ? projection * transform->GetWorldMatrix() : projection;
    return true;
}
