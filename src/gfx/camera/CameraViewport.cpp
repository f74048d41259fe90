/*
 * Works out which pixels a camera covers, holds the surfaces it draws into, and converts points
 * and rays between world, screen, viewport and view space. GetTargetRect picks the target's size,
 * GetViewportPixels scales the stored fraction by it and clips, and the aspect and most
 * conversions start from that result. Changes of output go through SetOutputTargets, which
 * refreshes the aspect and registers the camera again; BindRenderTargets later hands the chosen
 * surfaces to the device. The conversions that use cached inverse matrices call RefreshInverses
 * first. Screen depth here means distance along the camera's forward axis, not a depth buffer
 * value.
 */
#include "gfx/camera/Camera.h"

#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "platform/windows/MonitorTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// value within [low, high]; not a number gives low.
float ClampToRange(float value, float low, float high)
{
    // Comparisons with a NaN are false, so the negated test catches it where value < low would let
    // it through.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

Rect ScreenRect()
{
    if (DisplayManager* display = GetDisplayManager())
    {
        const Resolution size = display->GetScreenSize();
        return Rect(0.0f, 0.0f, float(size.width), float(size.height));
    }
    return Rect();
}

// The device layer sits below the display manager: its window-pixel
// projection (cursor, splash) asks through this for the size of the window
// the player shows, and falls back to the back buffer's surface without one.
struct WindowSizeAtStartup
{
    // Runs during static initialisation. The query looks the display manager up when it is asked,
    // so the manager need not exist yet when this registers it.
    WindowSizeAtStartup()
    {
        SetWindowSizeQuery(
            [](int32_t& width, int32_t& height)
            {
                const DisplayManager* display = GetDisplayManager();
                if (!display)
                    return false;
                width = display->GetWidth();
                height = display->GetHeight();
                return true;
            });
    }
} s_WindowSizeAtStartup;

// The calling thread's device: through a threaded device these are its
// client-side surface records, which are all that may be bound from here.
RenderSurface* BackBufferColor()
{
    RenderSurface* surface = nullptr;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->GetBackBufferColorSurface(surface);
    return surface;
}

RenderSurface* BackBufferDepth()
{
    RenderSurface* surface = nullptr;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->GetBackBufferDepthSurface(surface);
    return surface;
}

bool IsBackBuffer(const RenderSurface* surface)
{
    // Null is not the back buffer here; callers treat a missing surface separately.
    return surface && surface->backBuffer != 0;
}

Vector4 Row(const Matrix4x4& m, int r)
{
    return m.GetRow(r);
}

float Dot4(const Vector4& row, const Vector3& p)
{
    // The point is taken with a fourth coordinate of 1, so row.w is added as it is.
    return row.x * p.x + row.y * p.y + row.z * p.z + row.w;
}

// The camera's forward axis and position from its camera-to-world matrix.
void CameraFrame(const Matrix4x4& cameraToWorld, Vector3& forward, Vector3& position)
{
    // The camera looks down its negative z axis, hence the sign. Elements 8 to 10 hold that axis
    // and 12 to 14 the translation.
    forward = -Vector3(cameraToWorld[8], cameraToWorld[9], cameraToWorld[10]);
    position = Vector3(cameraToWorld[12], cameraToWorld[13], cameraToWorld[14]);
}
} // namespace

// Projects a world point to pixels. A point behind a perspective camera still succeeds; its
// negative out.z is what tells the caller.
bool WorldToScreen(const Vector3& p, const Matrix4x4& cameraToWorld, const Matrix4x4& viewProjection,
                   const RectInt& viewport, Vector3& out)
{
    // The divisor of the perspective division. The negated test below refuses values near zero and
    // NaN alike, and the result is then the zero point.
    const float w = Dot4(Row(viewProjection, 3), p);
    if (!(std::fabs(w) > kProjectionEpsilon))
    {
        out = Vector3();
        return false;
    }
    // Maps -1..1 onto the viewport: with x 100 and width 800, a projected 0.5 gives 1.5 * 800 *
    // 0.5 + 100 = 700.
    out.x = (Dot4(Row(viewProjection, 0), p) / w + 1.0f) * float(viewport.width) * 0.5f + float(viewport.x);
    out.y = (Dot4(Row(viewProjection, 1), p) / w + 1.0f) * float(viewport.height) * 0.5f + float(viewport.y);
    Vector3 forward, position;
    CameraFrame(cameraToWorld, forward, position);
    out.z = Dot(forward, p - position);
    return true;
}

// The reverse of WorldToScreen: s.z is the wanted distance along the forward axis. The pixel is
// unprojected at one fixed depth to find a point on its line of sight, which is then moved to that
// distance. On failure out is the zero point.
bool ScreenToWorld(const Vector3& s, const Matrix4x4& cameraToWorld, const Matrix4x4& inverseViewProjection,
                   const RectInt& viewport, Vector3& out)
{
    out = Vector3();
    // An empty viewport would divide by zero below.
    if (viewport.width == 0 || viewport.height == 0)
        return false;
    const Vector4 ndc((s.x - float(viewport.x)) * 2.0f / float(viewport.width) - 1.0f,
                      (s.y - float(viewport.y)) * 2.0f / float(viewport.height) - 1.0f, kUnprojectionDepth, 1.0f);
    const Vector4 q = inverseViewProjection.Multiply(ndc);
    if (!(std::fabs(q.w) > kProjectionEpsilon))
        return false;
    const Vector3 point(q.x / q.w, q.y / q.w, q.z / q.w);
    Vector3 forward, position;
    CameraFrame(cameraToWorld, forward, position);
    const float distance = Dot(forward, point - position);
    // A point level with the camera gives no usable scale for the division by distance.
    if (!(std::fabs(distance) >= kDistanceEpsilon))
        return false;
    const Matrix4x4& n = inverseViewProjection;
    // The inverse of an orthographic view-projection is affine, with a last row of 0, 0, 0, 1;
    // anything else there means perspective.
    const bool perspective = n[3] != 0.0f || n[7] != 0.0f || n[11] != 0.0f || n[15] != 1.0f;
    // Perspective stretches the line from the camera: a point at distance 2 with s.z 10 moves to 5
    // times its offset. Orthographic lines are parallel, so the same point slides 8 units along
    // forward instead.
    out = perspective ? position + (point - position) * (s.z / distance) : point - forward * (distance - s.z);
    return true;
}

// The first match wins: the target texture, the first output surface if it is not the back buffer,
// another display, the eye target if asked for, then the screen. A display without a monitor
// record falls through to the later choices.
Rect Camera::GetTargetRect(bool useEyeTarget) const
{
    if (RenderTexture* texture = GetTargetTexture())
        return Rect(0.0f, 0.0f, float(texture->GetWidth()), float(texture->GetHeight()));
    if (RenderSurface* surface = m_OutputColors[0]; surface && !IsBackBuffer(surface))
        return Rect(0.0f, 0.0f, float(uint32_t(surface->width)), float(uint32_t(surface->height)));
    if (m_TargetDisplay != 0)
    {
        if (MonitorRecord* record = GetMonitorInfo(m_TargetDisplay))
            return Rect(0.0f, 0.0f, float(record->renderWidth), float(record->renderHeight));
    }
    if (useEyeTarget)
    {
        int32_t width = 0;
        int32_t height = 0;
        VrModuleInterface* vr = GetVrModule();
        if (vr && vr->IsActive() && vr->GetEyeTargetSize(width, height))
            return Rect(0.0f, 0.0f, float(width), float(height));
    }
    return ScreenRect();
}

// Any eye from 0 up only selects the eye target's size, the same for both eyes; a negative value
// asks for the camera's ordinary target, unless an eye is being rendered.
Rect Camera::GetViewportPixels(int32_t eye) const
{
    const Rect t = GetTargetRect(eye >= 0 || m_RenderingToEyeTarget != 0);
    const Rect& v = normalizedViewport;
    const float left = t.x + v.x * t.width;
    const float bottom = t.y + v.y * t.height;
    const float right = left + v.width * t.width;
    const float top = bottom + v.height * t.height;
    // Every edge is kept inside the target, from both sides: a stored viewport
    // far outside it (or not a number) must still give pixels that round to
    // whole integers.
    const float targetRight = t.x + t.width, targetTop = t.y + t.height;
    // Edges are clipped before the size is taken, so an overhang shortens the viewport and does
    // not shift it. In a target 1000 wide, x -0.1 and width 0.5 give edges -100 and 400, clipped
    // to 0 and 400.
    const float clippedLeft = ClampToRange(left, t.x, targetRight);
    const float clippedBottom = ClampToRange(bottom, t.y, targetTop);
    const float clippedRight = ClampToRange(right, t.x, targetRight);
    const float clippedTop = ClampToRange(top, t.y, targetTop);
    // A negative stored width or height puts the edges in reverse order; the size is then 0.
    return Rect(clippedLeft, clippedBottom, std::max(clippedRight - clippedLeft, 0.0f),
                std::max(clippedTop - clippedBottom, 0.0f));
}

Rect Camera::GetViewportPixels() const
{
    return GetViewportPixels(m_RenderingToEyeTarget ? 0 : -1);
}

RectInt Camera::GetViewportPixelsRounded() const
{
    RectInt out;
    RoundRectToPixels(GetViewportPixels(), out);
    return out;
}

Rect Camera::GetRenderViewportPixels() const
{
    // A current target that is neither the camera's first output texture nor its target texture is
    // covered whole; the viewport fraction applies to the camera's own output only.
    RenderTexture* current = m_CurrentTarget;
    if (current && current != m_OutputTextures[0] && current->GetInstanceId() != m_TargetTexture)
        return Rect(0.0f, 0.0f, float(current->GetWidth()), float(current->GetHeight()));
    return GetViewportPixels();
}

void Camera::SetViewportFraction(const Rect& viewport)
{
    normalizedViewport = viewport;
    // Changes the aspect only while it follows the viewport; an aspect fixed by other code stays.
    RefreshAspect();
}

void Camera::SetViewportPixels(const Rect& pixels)
{
    const Rect t = GetTargetRect(m_RenderingToEyeTarget != 0);
    // In an 800 by 600 target, x 200 and width 400 become 0.25 and 0.5. Pixels outside the target
    // are stored unclipped, as GetViewportPixels clips on reading. An empty target gives an empty
    // viewport and avoids dividing by zero.
    if (t.width > 0.0f && t.height > 0.0f)
        normalizedViewport = Rect((pixels.x - t.x) / t.width, (pixels.y - t.y) / t.height, pixels.width / t.width,
                                  pixels.height / t.height);
    else
        normalizedViewport = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    RefreshAspect();
}

void Camera::ResetAspect()
{
    // Also switches following back on, so a fixed aspect is dropped by this call.
    m_AspectFollowsViewport = 1;
    const Rect v = GetViewportPixels();
    // Taken from pixels, not fractions: the left half of a 1920 by 1080 target gives 960 / 1080,
    // about 0.89. A viewport without height gives 1.
    m_Aspect = v.height != 0.0f ? v.width / v.height : 1.0f;
    MakeProjectionDirty();
}

void Camera::RefreshAspect()
{
    if (m_AspectFollowsViewport)
        ResetAspect();
}

Rect Camera::GetCameraOrScreenRect(const Camera* camera)
{
    return camera ? camera->GetViewportPixels() : ScreenRect();
}

// ---- output targets -------------------------------------------------------------------------------------

void Camera::BindOutputSurfaces(RenderTexture* texture)
{
    RenderSurface* color = texture ? texture->GetColorSurface() : BackBufferColor();
    RenderSurface* depth = texture ? texture->GetDepthSurface() : BackBufferDepth();
    RenderTexture* owners[1] = {texture};
    SetOutputTargets(texture, 1, &color, depth, owners);
}

// The one place where outputs change. A texture means the camera's target texture; null means the
// display or loose buffers, with the buffers' owners in textures.
void Camera::SetOutputTargets(RenderTexture* texture, int32_t count, RenderSurface* const* colors,
                              RenderSurface* depth, RenderTexture* const* textures)
{
    // A count of 0 becomes 1, so colors must hold at least one entry, which may be null.
    count = std::clamp(count, 1, kMaxOutputColorSurfaces);
    const InstanceId id = texture ? texture->GetInstanceId() : 0;
    // The same texture again changes nothing. Id 0 stands for the display as well as for loose
    // buffers, so there the surfaces themselves are compared.
    if (id == m_TargetTexture)
    {
        if (texture)
            return;
        bool same = count == m_OutputColorCount && depth == m_OutputDepth;
        for (int32_t i = 0; same && i < count; ++i)
            same = colors[i] == m_OutputColors[i];
        if (same)
            return;
    }
    CameraManager& manager = GetCameraManager();
    // Both facts are read now because the assignments below and RemoveCamera would change them.
    const bool wasCurrent = manager.GetCurrentCamera() == static_cast<CameraView*>(this);
    const bool drewIntoTexture = m_TargetTexture != 0 || m_OutputTextures[0] != nullptr;
    m_TargetTexture = id;
    // Slots past count are cleared so that no surface of an earlier, longer set stays behind.
    for (int32_t i = 0; i < kMaxOutputColorSurfaces; ++i)
    {
        m_OutputColors[i] = i < count ? colors[i] : nullptr;
        m_OutputTextures[i] = i < count && textures ? textures[i] : nullptr;
    }
    m_OutputColorCount = count;
    m_OutputDepth = depth;
    targetTexture = texture;
    // Comes after the new outputs are stored, since the aspect is measured against them.
    RefreshAspect();
    if (IsAttached())
    {
        // Removed and added again so that the manager takes the camera in with its new output. It
        // becomes current again only if it was before and both the old and the new output are
        // textures.
        manager.RemoveCamera(this);
        manager.AddCamera(this);
        if (wasCurrent && drewIntoTexture && (texture || m_OutputTextures[0]))
            manager.SetCurrentCamera(this);
    }
}

// Checks everything before SetOutputTargets, so a refused call logs, returns false and leaves the
// present outputs as they were.
bool Camera::SetTargetBuffers(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth)
{
    auto refuse = [this](const char* text)
    {
        LogMessage(text, 0, __FILE__, kCameraTargetBuffersLine, 1, this, GetInstanceId());
        return false;
    };
    if (count < 1 || count > kMaxOutputColorSurfaces || !colors)
        return refuse("A camera's target buffers need 1 to 8 colour buffers");
    RenderSurface* surfaces[kMaxOutputColorSurfaces] = {};
    RenderTexture* owners[kMaxOutputColorSurfaces] = {};
    bool anyTexture = false, anyBackBuffer = false;
    for (int32_t i = 0; i < count; ++i)
    {
        surfaces[i] = colors[i].surface;
        // An owner that is no longer alive, or is not a render texture, makes the buffer count as
        // one of the display's.
        SceneObject* owner = colors[i].owner ? FindLiveObject(colors[i].owner) : nullptr;
        owners[i] = owner && owner->IsDerivedFrom(RenderTexture::GetClassTypeInfo())
                        ? static_cast<RenderTexture*>(owner)
                        : nullptr;
        (owners[i] ? anyTexture : anyBackBuffer) = true;
    }
    if (anyTexture && anyBackBuffer)
        return refuse("A camera's colour buffers must all belong to render textures or all to the display");
    // The depth buffer's kind goes by its owner id alone, so the test applies even when its
    // surface is null.
    const bool depthIsTexture = depth.owner != 0;
    if (depthIsTexture != anyTexture)
        return refuse("A camera's depth buffer must be of the same kind as its colour buffers");
    for (int32_t i = 0; i < count; ++i)
    {
        // The first round proves surfaces[0] present before the size tests here and below read it.
        if (!surfaces[i])
            return refuse("A camera's colour buffer has no surface");
        if (surfaces[i]->width != surfaces[0]->width || surfaces[i]->height != surfaces[0]->height)
            return refuse("A camera's colour buffers must all have the same size");
    }
    if (depth.surface &&
        (depth.surface->width != surfaces[0]->width || depth.surface->height != surfaces[0]->height))
        return refuse("A camera's depth buffer must have the size of its colour buffers");
    // The null texture makes the target id 0: the camera then has buffers, not a target texture,
    // and the owners are kept beside them.
    SetOutputTargets(nullptr, count, surfaces, depth.surface, owners);
    return true;
}

void Camera::ForgetSurface(RenderSurface* surface, RenderTexture* texture)
{
    // Without the null check, a null surface would match an output that has no depth surface.
    bool outputSurface = surface && surface == m_OutputDepth;
    for (int32_t i = 0; !outputSurface && i < m_OutputColorCount; ++i)
        outputSurface = surface && m_OutputColors[i] == surface;
    const bool ownTarget = texture && texture->GetInstanceId() == m_TargetTexture;
    if (!ownTarget && !outputSurface)
        return;
    // Null entries make BindRenderTargets fall back to the back buffer, and a count of 1 keeps it
    // from reading the other slots.
    m_OutputColors[0] = nullptr;
    m_OutputDepth = nullptr;
    m_OutputColorCount = 1;
    // Logged only for loose buffers; a camera with a target texture lets go of its surfaces
    // silently.
    if (m_TargetTexture == 0 && outputSurface)
        LogMessage("A camera was drawing into the surfaces of a render texture that is going away", 0, __FILE__,
                   kCameraForgottenSurfaceLine, 1, this, GetInstanceId());
}

void Camera::OnTargetTextureDestroyed(RenderTexture* texture)
{
    // Compared by instance id, so textures the camera uses in other ways do not redirect it.
    if (!texture || texture->GetInstanceId() != m_TargetTexture)
        return;
    RenderSurface* color = BackBufferColor();
    RenderTexture* none[1] = {nullptr};
    SetOutputTargets(nullptr, 1, &color, BackBufferDepth(), none);
    LogMessage("A camera's target texture was destroyed: the camera draws to the display", 0, __FILE__,
               kCameraTargetDestroyedLine, 1, this, GetInstanceId());
}

// Binds the current target if there is one, else the camera's outputs, with the back buffer in
// place of a missing first colour or depth surface. Returns whether the first colour surface is
// the back buffer's.
bool Camera::BindRenderTargets()
{
    GraphicsDevice* device = GetGraphicsDevice();
    RenderSurface* colors[kMaxOutputColorSurfaces] = {};
    RenderSurface* depth = nullptr;
    int32_t count = 1;
    if (m_CurrentTarget)
    {
        colors[0] = m_CurrentTarget->GetColorSurface();
        depth = m_CurrentTarget->GetDepthSurface();
    }
    else
    {
        for (int32_t i = 0; i < m_OutputColorCount; ++i)
            colors[i] = m_OutputColors[i];
        if (!colors[0])
            colors[0] = BackBufferColor();
        depth = m_OutputDepth ? m_OutputDepth : BackBufferDepth();
        count = m_OutputColorCount;
        // Null for the display. For loose buffers the first owner becomes current, which
        // GetRenderViewportPixels recognises as the camera's own output and so keeps the viewport.
        m_CurrentTarget = m_OutputTextures[0];
    }
    // No stereo mode runs in this player: depth slice 0, every cube face.
    if (device)
        SetRenderTargets(count, colors, depth, m_CurrentTarget, 0, -1, 0, 0);
    return IsBackBuffer(colors[0]);
}

// ---- conversions ----------------------------------------------------------------------------------------

Vector3 Camera::ScreenToViewportPoint(const Vector3& p) const
{
    const Rect v = GetViewportPixels();
    // With a viewport at x 100 and 400 wide, pixel 300 becomes 0.5. Depth passes through unchanged
    // here and in the reverse conversion.
    return Vector3((p.x - v.x) / v.width, (p.y - v.y) / v.height, p.z);
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& p) const
{
    const Rect v = GetViewportPixels();
    return Vector3(p.x * v.width + v.x, p.y * v.height + v.y, p.z);
}

// The result is the zero point on failure; ok, which may be null, is the way to tell that from a
// real one.
Vector3 Camera::WorldToScreenPoint(const Vector3& p, bool* ok) const
{
    RefreshInverses();
    Vector3 out;
    const bool done = WorldToScreen(p, m_CameraToWorld, m_ViewProjection, GetViewportPixelsRounded(), out);
    if (ok)
        *ok = done;
    return out;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& p, bool* ok) const
{
    RefreshInverses();
    Vector3 out;
    const bool done = ScreenToWorld(p, m_CameraToWorld, m_InverseViewProjection, GetViewportPixelsRounded(), out);
    if (ok)
        *ok = done;
    return out;
}

Vector3 Camera::WorldToViewportPoint(const Vector3& p) const
{
    return ScreenToViewportPoint(WorldToScreenPoint(p));
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& p) const
{
    // p.z stays a distance along the forward axis through both steps.
    return ScreenToWorldPoint(ViewportToScreenPoint(p));
}

// The ray starts on the near plane, not at the camera. If unprojection fails, it starts at the
// camera's position and points along world +z, so callers get a unit direction there too.
CameraRay Camera::RayThroughScreenPoint(float x, float y) const
{
    RefreshInverses();
    const Matrix4x4& cameraToWorld = m_CameraToWorld;
    const Matrix4x4& inverse = m_InverseViewProjection;
    const RectInt viewport = GetViewportPixelsRounded();
    Vector3 first;
    if (ScreenToWorld(Vector3(x, y, nearClip), cameraToWorld, inverse, viewport, first))
    {
        // Orthographic rays are parallel, so the forward axis serves for every pixel.
        if (m_Orthographic)
        {
            const Vector3 forward = -Vector3(cameraToWorld[8], cameraToWorld[9], cameraToWorld[10]);
            return {first, Normalize(forward)};
        }
        // A second point on the same pixel, a little deeper, gives the direction of a perspective
        // ray.
        Vector3 second;
        if (ScreenToWorld(Vector3(x, y, nearClip + kRayStep), cameraToWorld, inverse, viewport, second))
            return {first, Normalize(second - first)};
    }
    return {GetWorldPosition(), Vector3(0.0f, 0.0f, 1.0f)};
}

CameraRay Camera::ViewportPointToRay(float x, float y) const
{
    // The depth of 0 has no effect, as only x and y are used.
    const Vector3 screen = ViewportToScreenPoint(Vector3(x, y, 0.0f));
    return RayThroughScreenPoint(screen.x, screen.y);
}

// Only x and y come from the unprojection; p.z is handed back as given. If the division is not
// possible, x and y are 0.
Vector3 Camera::ViewportToViewPoint(const Vector3& p) const
{
    Matrix4x4 inverse;
    GetProjectionMatrix().Invert(inverse);
    const Vector4 q = inverse.Multiply(Vector4(2.0f * p.x - 1.0f, 2.0f * p.y - 1.0f,
                                               2.0f * (p.z - nearClip) / farClip - 1.0f, 1.0f));
    if (std::fabs(q.w) > kProjectionEpsilon)
        return Vector3(q.x / q.w, q.y / q.w, p.z);
    return Vector3(0.0f, 0.0f, p.z);
}

void Camera::CalculateFrustumCorners(const Rect& r, float distance, int32_t eye, Vector3 out[4]) const
{
    // Eye 2 means the camera's own projection; other values ask for that eye's.
    const Matrix4x4& m = eye == 2 ? GetProjectionMatrix() : GetStereoProjection(eye);
    Matrix4x4 inverse;
    m.Invert(inverse);
    // The order is (x, y), then up in y, across in x, and back down.
    const float points[4][2] = {
        {r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    for (int i = 0; i < 4; ++i)
    {
        const Vector4 q = inverse.Multiply(
            Vector4(2.0f * points[i][0] - 1.0f, 2.0f * points[i][1] - 1.0f, kUnprojectionDepth, 1.0f));
        Vector3 corner;
        // View space has the scene at negative z, so the sign is turned and corners ahead of the
        // camera get a positive depth.
        if (std::fabs(q.w) > kProjectionEpsilon)
            corner = Vector3(q.x / q.w, q.y / q.w, -(q.z / q.w));
        // A corner that did not unproject stays at zero rather than divide by its zero depth.
        if (corner.z != 0.0f)
            corner = corner * (distance / corner.z);
        out[i] = corner;
    }
}

// Measured in world space between the two ends of the viewport's lower edge, both unprojected at
// the far distance.
float Camera::GetFarPlaneWidth() const
{
    const Rect v = GetViewportPixels();
    const Vector3 a = ScreenToWorldPoint(Vector3(v.x, v.y, farClip));
    const Vector3 b = ScreenToWorldPoint(Vector3(v.x + v.width, v.y, farClip));
    return (b - a).Magnitude();
}

void Camera::OnTextureDestroyed(Texture* texture)
{
    if (texture && texture->IsDerivedFrom(RenderTexture::GetClassTypeInfo()))
        OnTargetTextureDestroyed(static_cast<RenderTexture*>(texture));
    // SetOutputTargets has already replaced the pointer if the ids matched; this covers a pointer
    // that still names the texture otherwise, so that it does not dangle.
    if (targetTexture == texture)
        targetTexture = nullptr;
}

void Camera::OnSurfaceReleased(RenderSurface* surface, Texture* texture)
{
    // For another kind of texture the owner is null, and only a match with one of the output
    // surfaces counts.
    RenderTexture* owner = texture && texture->IsDerivedFrom(RenderTexture::GetClassTypeInfo())
                               ? static_cast<RenderTexture*>(texture)
                               : nullptr;
    ForgetSurface(surface, owner);
}
