/*
 * Renders a camera into the chosen faces of a cube map or a cube render texture. Each face is
 * drawn into one shared square temporary and then copied to its place, by reading pixels back for
 * a cube map and by a blit for a render texture. The camera's own target, projection and render
 * path are changed for this and put back afterwards, as is the device state. The checks that can
 * refuse come before those changes, so no return between the changes and the restoring code may be
 * added.
 */
#include "gfx/camera/CameraCubeMap.h"

#include "core/log/LogMessage.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/view/CameraManager.h"
#include "gfx/renderers/base/Renderer.h"

// One row per face, holding the right, up and back axes. The view looks against the back axis, so
// face 0 with back (-1, 0, 0) looks along +x, face 1 along -x, and the others follow as +y, -y, +z
// and -z.
const CubeFaceAxes kCubeFaceAxes[6] = {
    {Vector3(0, 0, -1), Vector3(0, -1, 0), Vector3(-1, 0, 0)},
    {Vector3(0, 0, 1), Vector3(0, -1, 0), Vector3(1, 0, 0)},
    {Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0)},
    {Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)},
    {Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1)},
    {Vector3(-1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, 1)},
};

namespace
{

// Depth bits of the square target each face is drawn into first.
constexpr int32_t kCubeFaceDepthBits = 2;

// Moves the eye to the origin first and then rotates, with the axes as matrix rows. For face 0
// with the eye at (5, 0, 0), the point (7, 0, 0) becomes (2, 0, 0) and then (0, 0, -2), which is
// straight ahead.
Matrix4x4 FaceWorldToView(const CubeFaceAxes& axes, const Vector3& position)
{
    Matrix4x4 rotation;
    const Vector3* rows[3] = {&axes.right, &axes.up, &axes.back};
    for (int32_t r = 0; r < 3; ++r)
    {
        rotation.Get(r, 0) = rows[r]->x;
        rotation.Get(r, 1) = rows[r]->y;
        rotation.Get(r, 2) = rows[r]->z;
        rotation.Get(r, 3) = 0.0f;
    }
    rotation.Get(3, 0) = rotation.Get(3, 1) = rotation.Get(3, 2) = 0.0f;
    rotation.Get(3, 3) = 1.0f;
    Matrix4x4 translation;
    translation.SetTranslate(-position);
    Matrix4x4 out;
    Matrix4x4::MultiplySimd(rotation, translation, out);
    return out;
}

bool IsCubeMapTextureFormat(TextureFormat format)
{
    return format == kTexFormatR8G8B8 || format == kTexFormatR8G8B8A8 || format == kTexFormatA8R8G8B8;
}

} // namespace

bool Camera::RenderToCubeMap(Texture* target, uint32_t faceMask)
{
    return RenderToCubeFaces(target, faceMask, nullptr, nullptr);
}

// Faces are picked by bit: a mask of 33 draws faces 0 and 5. A mask of 0 draws none and still
// returns true. Unsuitable targets and a missing temporary are logged, while missing device
// support returns false without a message.
bool Camera::RenderToCubeFaces(Texture* target, uint32_t faceMask, CustomCullCallback cullHook, void* hookData)
{
    auto refuse = [this](const char* text, int line)
    {
        LogMessage(text, 0, __FILE__, line, 1, this, GetInstanceId());
        return false;
    };
    CubeMapTexture* cubeMap = dynamic_cast<CubeMapTexture*>(target);
    // Once the checks below have passed, exactly one of the two pointers is set, so the rest of
    // the method branches on cubeMap alone.
    RenderTexture* cubeTexture = cubeMap ? nullptr : dynamic_cast<RenderTexture*>(target);
    if (cubeMap)
    {
        if (!cubeMap->IsReadable())
            return refuse("RenderToCubeMap needs a cube map whose pixels are kept readable", kCubeMapTargetLine);
        if (!IsCubeMapTextureFormat(cubeMap->GetTextureFormat()))
            return refuse("RenderToCubeMap needs a cube map of an RGB24, RGBA32 or ARGB32 format",
                          kCubeMapTargetLine);
    }
    else if (!cubeTexture)
        return refuse("RenderToCubeMap needs a cube map or a cube render texture", kCubeMapTargetLine);
    else if (cubeTexture->GetDimension() != kTexDimCube)
        return refuse("RenderToCubeMap needs a render texture whose dimension is a cube", kCubeMapTargetLine);

    if (!GetGraphicsCaps().supportsCubeRenderTextures)
        return false;
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!device || !state)
        return false;
    DeviceFrameScope frame;
    frame.Begin(*device);
    if (!frame.IsReady())
        return false;

    PrepareRenderFrame();
    const int32_t size = target->GetDataWidth();
    // For a render texture the temporary takes over its format and sample count; a cube map gets
    // the device's default format and one sample.
    const int32_t colorFormat = cubeMap ? device->GetDefaultRenderTextureFormat() : cubeTexture->GetColorFormat();
    const int32_t antiAliasing = cubeMap ? 1 : cubeTexture->GetAntiAliasing();
    RenderTexturePool* pool = GetRenderTexturePool();
    RenderTexture* temporary =
        pool ? pool->Acquire(size, size, kCubeFaceDepthBits, colorFormat, 0, 0, 0, antiAliasing) : nullptr;
    if (!temporary)
        return refuse("RenderToCubeMap could not get a temporary render texture for the faces",
                      kCubeMapTemporaryLine);

    // Captured before the camera and the device are changed, so that Restore brings back the state
    // the caller had.
    DeviceStateSnapshot snapshot;
    DeviceStateSnapshot::Init(snapshot);
    DeviceStateSnapshot::Capture(snapshot, *state);
    GetCameraManager().SetCurrentCamera(this);

    // The target is remembered by id, not by pointer, because it could be destroyed while the
    // faces render, for instance by the cull callback.
    const InstanceId savedTarget = m_TargetTexture;
    const CameraProjectionSettings saved = GetProjectionSettings();
    SetTargetTexture(temporary);
    m_FieldOfView = kCubeFaceFieldOfView;
    // The headset's field of view would not tile the cube.
    m_FieldOfViewFromVr = 0;
    m_Aspect = 1.0f;
    m_AspectFollowsViewport = 0;
    MakeProjectionDirty();
    // The faces are drawn forward: the deferred paths need targets a cube face cannot give.
    if (GetRenderPath() > 1)
        m_RenderPath = 1;

    // Read once, so all faces share the same eye point.
    const Vector3 position = GetWorldPosition();
    const bool wasCubeFaceMode = device->GetCubeFaceMode();
    device->SetCubeFaceMode(true);
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
    {
        if (!(faceMask & (1u << face)))
            continue;
        // The temporary is reused for each face, so a face must be copied out before the next pass
        // draws over it.
        RenderTexture::BindAsTarget(temporary, 0, -1, 0, 0);
        SetWorldToViewMatrix(FaceWorldToView(kCubeFaceAxes[face], position));

        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        CullRequest request;
        request.camera = this;
        // The flags let a disabled camera render here; occlusion culling still follows the
        // camera's own setting.
        request.flags = kCullEvenWhenDisabled | kCullBuildLightData | (occlusionCulling ? kCullUseOcclusion : 0u);
        request.customCull = cullHook;
        request.customCullData = hookData;
        Cull(request, scope);
        UpdateVelocity();
        Render(scope, *state, nullptr, kRenderEvenWhenDisabled | kRenderSetupTargets);
        ClearTransientRenderList(0);

        if (cubeMap)
            cubeMap->ReadPixels(face, 0, 0, size, size, 0, 0, device->IsInvertProjectionMatrix(), false);
        else
        {
            RenderTexture::BindAsTarget(cubeTexture, 0, face, 0, 0);
            device->FlushCommands();
            Blit(*state, temporary, cubeTexture, GetDefaultBlitMaterial(), -1, 0, face, Vector2(1.0f, 1.0f),
                 Vector2(0.0f, 0.0f));
        }
        CameraRenderScope::End(scope);
    }

    m_RenderPath = saved.renderPath;
    m_FieldOfViewFromVr = saved.fieldOfViewFromVr;
    m_AspectFollowsViewport = saved.aspectFollowsViewport;
    m_FieldOfView = saved.fieldOfView;
    m_Aspect = saved.aspect;
    // Gives null if the saved target no longer exists, and the camera is then left without a
    // target texture.
    SetTargetTexture(dynamic_cast<RenderTexture*>(FindLiveObject(savedTarget)));
    // The loop left the last face's view matrix on the camera. The resets and the dirty flags make
    // the matrices get rebuilt from the settings restored above.
    ResetWorldToViewMatrix();
    ResetProjectionMatrix();
    for (uint8_t& dirty : m_Dirty)
        dirty = 1;
    DeviceStateSnapshot::Restore(snapshot, *state);
    device->SetCubeFaceMode(wasCubeFaceMode);
    if (pool)
        pool->Release(temporary);

    // One Apply after the loop covers all the faces that were read back, instead of one per face.
    if (cubeMap)
        cubeMap->Apply(false, false);
    frame.End();
    return true;
}
