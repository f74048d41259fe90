#include "gfx/view/CameraView.h"

#include "app/SharedOperations.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"

#include <algorithm>

Rect CameraView::GetTargetRect(bool useEyeTarget) const
{
    (void)useEyeTarget; // eye targets come with the VR rendering path
    if (targetTexture)
        return Rect(0.0f, 0.0f, static_cast<float>(targetTexture->GetDeviceWidth()),
                    static_cast<float>(targetTexture->GetDeviceHeight()));
    if (DisplayManager* display = GetDisplayManager())
    {
        const Resolution size = display->GetScreenSize();
        return Rect(0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height));
    }
    return Rect();
}

Rect CameraView::GetViewportPixels(int32_t eye) const
{
    const Rect target = GetTargetRect(eye >= 0);
    const Rect& v = normalizedViewport;
    // Clamp the normalised viewport to the unit square before scaling, so a
    // viewport hanging off the target never yields pixels outside it.
    const float x0 = std::clamp(v.x, 0.0f, 1.0f);
    const float y0 = std::clamp(v.y, 0.0f, 1.0f);
    const float x1 = std::clamp(v.x + v.width, 0.0f, 1.0f);
    const float y1 = std::clamp(v.y + v.height, 0.0f, 1.0f);
    return Rect(target.x + x0 * target.width, target.y + y0 * target.height, (x1 - x0) * target.width,
                (y1 - y0) * target.height);
}

Rect CameraView::GetPixelRect() const
{
    return GetViewportPixels(-1);
}

Vector3 CameraView::WorldToViewportPoint(const Vector3& world) const
{
    const Vector3 view = worldToCameraMatrix.MultiplyPoint3(world);
    const Vector4 clip = projectionMatrix.Multiply(Vector4(view.x, view.y, view.z, 1.0f));
    // A point in the camera's own plane projects nowhere: outside the view.
    if (clip.w == 0.0f)
        return Vector3(-1.0f, -1.0f, -view.z);
    return Vector3((clip.x / clip.w + 1.0f) * 0.5f, (clip.y / clip.w + 1.0f) * 0.5f, -view.z);
}
