// Screen fitting of overlay and camera roots, camera following, the overlay
// projection, pixel snapping and the screen-point test on a rectangle.

#include "app/SharedOperations.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/textures/DisplayManager.h"
#include "math/Quaternion.h"
#include "math/Ray.h"
#include "object/Entity.h"
#include "platform/windows/MonitorTable.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"
#include "ui/canvas/Canvas.h"

#include <cmath>
#include <limits>

namespace
{
// The anchored transform's own default pivot: the centre of its rectangle.
constexpr Vector2 kCentrePivot(0.5f, 0.5f);
// Camera::GetVerticalFov is multiplied by this before std::tan, which works in radians.
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// Gives null both for a null transform and for one of another kind, so callers need only test the
// result.
AnchoredTransform* AnchoredOf(Transform* transform)
{
    return dynamic_cast<AnchoredTransform*>(transform);
}

Transform* TransformOfComponent(const Component* component)
{
    Entity* entity = component ? component->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// x, y, z of m x (p, 1) divided by w; the origin when w is too close to 0.
Vector3 ProjectPoint(const Matrix4x4& m, const Vector3& p)
{
    const Vector4 q = m.Multiply(Vector4(p, 1.0f));
    // The caller gets no sign of this case: the origin it receives looks like any other point.
    if (std::fabs(q.w) <= kCanvasDivideTolerance)
        return Vector3(0.0f, 0.0f, 0.0f);
    return Vector3(q.x / q.w, q.y / q.w, q.z / q.w);
}

// What a point of the element needs to land on the snap canvas's pixel grid.
struct PixelGrid
{
    // Takes the element's local points into the snap canvas's local space; fromSnap is its
    // inverse. Both are filled only when FindPixelGrid returns true.
    Matrix4x4 toSnap;
    Matrix4x4 fromSnap;
    // The grid is counted from the corner of the snap canvas's rectangle, not from its pivot.
    float originX;
    float originY;
    // Grid steps per canvas unit. FindPixelGrid refuses 0, which Snap would divide by.
    float scale;

    Vector2 Snap(const Vector2& point) const
    {
        const Vector3 p = ProjectPoint(toSnap, Vector3(point.x, point.y, 0.0f));
        // Rounds to the nearest grid line, the lines being 1 / scale apart. With origin 10, scale
        // 2 and a rounding term of 0.5, x = 13.3 gives 3.3 * 2 + 0.5 = 7.1, floored to 7, so 7 / 2
        // + 10 = 13.5.
        const float x = std::floor((p.x - originX) * scale + kCanvasRounding) / scale + originX;
        const float y = std::floor((p.y - originY) * scale + kCanvasRounding) / scale + originY;
        // The depth found on the way in goes back unchanged, so a tilted element returns from the
        // same plane it was projected to; only x and y are snapped.
        const Vector3 q = ProjectPoint(fromSnap, Vector3(x, y, p.z));
        return Vector2(q.x, q.y);
    }
};

// False when nothing snaps: no canvas or element, a world canvas, a root
// scale of 0, pixel perfection off, a snap canvas without an anchored
// transform, or an element matrix without an inverse (an element scaled to
// 0 has no point to snap back to).
bool FindPixelGrid(Transform* element, Canvas* canvas, PixelGrid& grid)
{
    if (!canvas || !element || canvas->GetRenderMode() == kCanvasWorld)
        return false;
    const float scale = canvas->GetScaleFactor();
    if (scale == 0.0f || !canvas->GetPixelPerfect())
        return false;
    Canvas* snap = canvas;
    // Climbs while pixel perfection stays on, so snap ends as the topmost canvas of an unbroken
    // run. With the parent off and the grandparent on, the climb stops at the starting canvas.
    for (Canvas* c = canvas; c && c->GetPixelPerfect(); c = c->GetParentCanvas())
        snap = c;
    AnchoredTransform* snapTransform = AnchoredOf(snap->GetCanvasTransform());
    if (!snapTransform)
        return false;
    // The rightmost matrix applies first: element to world, then world to snap canvas.
    grid.toSnap = snapTransform->GetInverseWorldMatrix() * element->GetWorldMatrix();
    if (!grid.toSnap.Invert(grid.fromSnap))
        return false;
    const Rect& rect = snapTransform->GetRect();
    grid.originX = rect.x;
    grid.originY = rect.y;
    grid.scale = scale;
    return true;
}

// Projects p onto the line through a and b and clamps to the ends. For a = (0, 0), b = (10, 0), p
// = (13, 4), t is 1.3, so b is nearest and the distance is 5. When a equals b, t stays 0 and the
// distance to a results.
float DistanceToSegment(const Vector2& p, const Vector2& a, const Vector2& b)
{
    const Vector2 ab(b.x - a.x, b.y - a.y);
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    const float t = lengthSquared > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared : 0.0f;
    Vector2 nearest = a;
    if (t > 1.0f)
        nearest = b;
    else if (t > 0.0f)
        nearest = Vector2(a.x + ab.x * t, a.y + ab.y * t);
    return std::hypot(p.x - nearest.x, p.y - nearest.y);
}
} // namespace

// Display 0, an index out of range and a monitor without a record all take the display manager's
// screen size. Without a manager the size is 0 by 0, so callers that divide by it must check.
Vector2 GetDisplaySize(int32_t display)
{
    if (display > 0 && display < GetMonitorCount())
        if (const MonitorRecord* monitor = GetMonitorInfo(display))
            return Vector2(float(monitor->renderWidth), float(monitor->renderHeight));
    if (DisplayManager* manager = GetDisplayManager())
    {
        const Resolution size = manager->GetScreenSize();
        return Vector2(float(size.width), float(size.height));
    }
    return Vector2(0.0f, 0.0f);
}

Camera* Canvas::ResolveCamera()
{
    const InstanceId id = GetCamera();
    // An id that resolves to an object of another class counts as no camera, just like id 0.
    return id == 0 ? nullptr : dynamic_cast<Camera*>(ResolveObjectRef(id, false));
}

// In camera mode a nested canvas passes the question up to its topmost parent. A camera canvas
// whose camera does not resolve falls through to the whole display, as the other modes do.
Rect Canvas::GetPixelRect()
{
    if (GetRenderMode() == kCanvasScreenCamera)
    {
        if (m_ParentCanvas)
            return m_ParentCanvas->GetPixelRect();
        if (Camera* camera = ResolveCamera())
            return camera->GetViewportPixels();
    }
    const Vector2 size = GetDisplaySize(m_TargetDisplay);
    return Rect(0.0f, 0.0f, size.x, size.y);
}

// Changes a canvas only when it is a root stored as overlay or camera mode, but walks on to the
// children either way. Moves made through the NoNotify setters and the hierarchy collect in bits,
// so that they are announced once at the end.
void Canvas::FitToScreen(Canvas* canvas, bool followCamera)
{
    if (!canvas)
        return;
    AnchoredTransform* transform = AnchoredOf(canvas->GetCanvasTransform());
    // The stored mode decides whether the canvas is fitted at all; the mode worked out below
    // decides how.
    const int32_t stored = canvas->m_RenderMode;
    if (transform && canvas->IsRoot() && (stored == kCanvasScreenOverlay || stored == kCanvasScreenCamera))
    {
        uint32_t bits = 0;
        if (stored == kCanvasScreenOverlay)
        {
            const Vector3 local = transform->GetLocalPosition();
            if (std::fabs(local.z) > kCanvasDepthTolerance)
            {
                transform->SetLocalPositionNoNotify(Vector3(local.x, local.y, 0.0f));
                bits |= kTransformPositionChanged;
            }
        }
        // With both anchors on one point the rectangle does not stretch with a parent, so the size
        // delta set below is its full size. The centre pivot makes the position set below the
        // middle of the screen.
        const Vector2 zero(0.0f, 0.0f);
        if (!AnchoredTransform::NearlyEqual(transform->GetAnchorMin(), zero))
            transform->SetAnchorMin(zero);
        if (!AnchoredTransform::NearlyEqual(transform->GetAnchorMax(), zero))
            transform->SetAnchorMax(zero);
        if (!AnchoredTransform::NearlyEqual(transform->GetPivot(), kCentrePivot))
            transform->SetPivot(kCentrePivot);

        Camera* camera = canvas->ResolveCamera();
        // A camera canvas without a usable camera is fitted as an overlay.
        const int32_t mode = canvas->GetRenderMode() == kCanvasScreenCamera && camera ? kCanvasScreenCamera
                                                                                      : kCanvasScreenOverlay;
        const float scaleFactor = canvas->m_ScaleFactor;
        Vector2 size;
        float s = scaleFactor;
        if (mode == kCanvasScreenCamera)
        {
            const Rect viewport = camera->GetViewportPixels();
            size = Vector2(viewport.width, viewport.height);
            // World height visible at the plane distance. In perspective it is 2 * distance *
            // tan(fov / 2): distance 100 and 90 degrees give 200.
            const float worldHeight =
                camera->GetOrthographic()
                    ? camera->GetOrthographicSize() * kCanvasFullHeightFactor
                    : (canvas->m_PlaneDistance + canvas->m_PlaneDistance) *
                          std::tan(camera->GetVerticalFov() * kCanvasRounding * kDegreesToRadians);
            // A viewport of height 0 would otherwise divide by zero.
            const float unitsPerPixel = std::fabs(size.y) > 0.0f ? worldHeight / size.y : kCanvasUnit;
            s = scaleFactor * unitsPerPixel;
        }
        else
            size = GetDisplaySize(canvas->m_TargetDisplay);

        // Size in canvas units, which the scale s undoes. A 1920 by 1000 viewport at scale factor
        // 2 gives 960 by 500; with 10 world units of visible height, s is 2 * 10 / 1000 = 0.02,
        // and 500 * 0.02 fills the 10 units.
        const Vector2 sizeDelta(size.x / scaleFactor, size.y / scaleFactor);
        // Fitting runs from frame hooks, so differences within the tolerance are left alone rather
        // than set again each time.
        if (sizeDelta != transform->GetSizeDelta() &&
            !AnchoredTransform::NearlyEqual(sizeDelta, transform->GetSizeDelta()))
            transform->SetSizeDelta(sizeDelta);

        const Vector3 scale(s, s, s);
        if (mode == kCanvasScreenCamera)
        {
            if (transform->GetLocalScale() != scale)
            {
                transform->SetLocalScaleNoNotify(scale);
                bits |= kTransformScaleChanged;
            }
            // FitAll passes false for the roots, whose following has its own hook in
            // FollowCamerasHook.
            if (followCamera)
                canvas->FollowCamera(bits);
        }
        else
        {
            // An overlay root uses one world unit per pixel with the screen's corner at the
            // origin, so a 1920 by 1080 display puts it at (960, 540, 0).
            const Vector2 centre(size.x * kCanvasRounding, size.y * kCanvasRounding);
            if (!AnchoredTransform::NearlyEqual(transform->GetAnchoredPosition(), centre))
                transform->SetAnchoredPosition(centre);
            const Vector3 position(centre.x, centre.y, 0.0f);
            const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
            uint32_t placed = 0;
            if (transform->GetWorldPosition() != position)
                placed |= kTransformPositionChanged;
            if (transform->GetWorldRotation() != identity)
                placed |= kTransformRotationChanged;
            if (transform->GetLocalScale() != scale)
                placed |= kTransformScaleChanged;
            // One difference is enough to rewrite position, rotation and scale together, but only
            // the parts that differed are reported as changed.
            if (placed)
            {
                Matrix3x3 worldScale;
                worldScale.SetIdentity().Scale(scale);
                const TransformHandle handle = transform->GetHierarchyHandle();
                handle.tree->SetWorldPoseAndScaleMatrix(handle.slot, position, identity, worldScale);
                bits |= placed;
            }
        }
        if (bits)
            transform->MarkChanged(bits);
    }
    for (Canvas* child : canvas->m_ChildCanvases)
        FitToScreen(child, true);
}

// Adds to bits and never clears it, so a caller can pass in changes it has already gathered. Each
// early exit leaves the transform and bits as they were; the return value is the effective render
// mode in every case.
int32_t Canvas::FollowCamera(uint32_t& bits)
{
    const int32_t mode = GetRenderMode();
    if (!IsRoot() || m_RenderMode != kCanvasScreenCamera)
        return mode;
    Camera* camera = ResolveCamera();
    Transform* transform = GetCanvasTransform();
    Transform* cameraTransform = TransformOfComponent(camera);
    if (!camera || !transform || !cameraTransform)
        return mode;
    // A camera inside the canvas would chase itself.
    for (Transform* up = cameraTransform->GetParent(); up; up = up->GetParent())
        if (up == transform)
            return mode;
    Vector3 cameraPosition;
    Quaternion cameraRotation;
    cameraTransform->GetWorldPose(cameraPosition, cameraRotation);
    // Places the canvas along the camera's own z axis. An unrotated camera at (0, 1, -10) with
    // plane distance 100 gives (0, 1, 90).
    const Vector3 target =
        cameraPosition + RotateVectorByQuaternion(cameraRotation, Vector3(0.0f, 0.0f, m_PlaneDistance));
    // The caller marks the transform changed once with everything that moved.
    if (transform->GetWorldPosition() != target)
    {
        transform->SetWorldPositionNoNotify(target);
        bits |= kTransformPositionChanged;
    }
    if (transform->GetWorldRotation() != cameraRotation)
    {
        transform->SetWorldRotationNoNotify(cameraRotation);
        bits |= kTransformRotationChanged;
    }
    return mode;
}

// Follows the camera without fitting, and so has to announce the movement itself, which
// FitToScreen otherwise does.
void Canvas::UpdateFollowCamera()
{
    uint32_t bits = 0;
    FollowCamera(bits);
    if (bits)
        if (Transform* transform = GetCanvasTransform())
            transform->MarkChanged(bits);
}

// The display and transform come from the root canvas, but the result is cached on the canvas
// asked. On false, both out and the cached matrix keep their old values.
bool Canvas::GetOverlayMatrix(Matrix4x4& out)
{
    Canvas* root = GetRootCanvas();
    const Vector2 size = GetDisplaySize(root->m_TargetDisplay);
    // An empty display would put infinities into the projection.
    if (size.x <= 0.0f || size.y <= 0.0f)
        return false;
    Matrix4x4 projection;
    BuildRectOrthoProjection(Rect(0.0f, 0.0f, size.x, size.y), projection);
    Transform* transform = root->GetCanvasTransform();
    // The root's local points go to world first, where overlay units are pixels, and then through
    // the projection.
    m_OverlayMatrix = transform ? projection * transform->GetWorldMatrix() : projection;
    out = m_OverlayMatrix;
    return true;
}

Vector2 Canvas::PixelAdjustPoint(const Vector2& point, Transform* element, Canvas* canvas)
{
    PixelGrid grid;
    return FindPixelGrid(element, canvas, grid) ? grid.Snap(point) : point;
}

// Snaps the middle of each edge, so the size comes from two snapped positions and is not rounded
// by itself. On an aligned grid of step 1, x = 0.3 and width 10.4 give edges at 0 and 11, hence
// width 11.
Rect Canvas::PixelAdjustRect(AnchoredTransform* element, Canvas* canvas)
{
    if (!element)
        return Rect(0.0f, 0.0f, 0.0f, 0.0f);
    const Rect rect = element->GetRect();
    PixelGrid grid;
    if (!FindPixelGrid(element, canvas, grid))
        return rect;
    const float midX = rect.x + rect.width * kCanvasRounding;
    const float midY = rect.y + rect.height * kCanvasRounding;
    const Vector2 left = grid.Snap(Vector2(rect.x, midY));
    const Vector2 bottom = grid.Snap(Vector2(midX, rect.y));
    const Vector2 right = grid.Snap(Vector2(rect.x + rect.width, midY));
    const Vector2 top = grid.Snap(Vector2(midX, rect.y + rect.height));
    return Rect(left.x, bottom.y, right.x - left.x, top.y - bottom.y);
}

bool RectangleContainsScreenPoint(const Vector2& point, AnchoredTransform* transform, Camera* camera)
{
    if (!transform)
        return false;
    const Rect rect = transform->GetRect();
    // The corners go round the rectangle in order; the triangles and the edge loop below both
    // depend on that.
    const Vector3 corners[4] = {
        transform->LocalPointToWorld(Vector3(rect.x, rect.y, 0.0f)),
        transform->LocalPointToWorld(Vector3(rect.x, rect.y + rect.height, 0.0f)),
        transform->LocalPointToWorld(Vector3(rect.x + rect.width, rect.y + rect.height, 0.0f)),
        transform->LocalPointToWorld(Vector3(rect.x + rect.width, rect.y, 0.0f)),
    };
    // With a camera the rectangle is tested in world space as two triangles sharing the diagonal
    // from corner 0 to corner 2. Without one, world x and y are compared with the screen point
    // directly.
    if (camera)
    {
        const CameraRay through = camera->RayThroughScreenPoint(point.x, point.y);
        const Ray ray(through.origin, through.direction);
        return IntersectRayTriangle(ray, corners[0], corners[1], corners[2]) ||
               IntersectRayTriangle(ray, corners[0], corners[2], corners[3]);
    }
    // Even-odd crossings of a horizontal line through the point; a point
    // outside still counts when it lies on an edge.
    bool inside = false;
    float distance = std::numeric_limits<float>::max();
    for (int i = 0; i < 4; ++i)
    {
        const Vector2 a(corners[i].x, corners[i].y);
        const Vector2 b(corners[(i + 1) % 4].x, corners[(i + 1) % 4].y);
        // An edge counts only when its ends lie on different sides of the line, so a horizontal
        // edge never reaches the division and a corner shared by two edges is not counted twice.
        // For a square from 0 to 10 and the point (5, 5), only the right edge is crossed, so the
        // point is inside.
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
        distance = std::min(distance, DistanceToSegment(point, a, b));
    }
    return inside || distance == 0.0f;
}
