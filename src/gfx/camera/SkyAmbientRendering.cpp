/*
 * Draws a sky material into six square cube faces and adds what is read back to a set of spherical
 * harmonics. One render target and one image serve all the faces in turn, so each face is read and
 * projected before the next one is drawn. The device state is captured before the target is bound
 * and restored after the last face. The ambient probe reaches the renderer through a hook, which
 * the last two functions set and clear.
 */
#include "gfx/camera/SkyAmbientRendering.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "gfx/lights/Light.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "images/Image.h"
#include "images/ImageFill.h"
#include "images/TextureFormat.h"
#include "math/Matrix4x4.h"
#include "math/SphericalHarmonics9.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

namespace
{

constexpr int32_t kHalfFloatColorFormat = 2;
constexpr int32_t kDefaultColorFormat = 0;
constexpr int32_t kFaceDepthBits = 2;
constexpr uint32_t kClearAll = 7;
constexpr int32_t kSkyColorVector = 35;
// The sky sits at any distance: only the planes' ratio matters.
constexpr float kFaceNear = 0.1f;
constexpr float kFaceFar = 10.0f;
constexpr float kFaceFieldOfView = 90.0f;

// The view of a face from the origin: its rows the face's a, b and c.
Matrix4x4 FaceView(const SkyCubeFace& face)
{
    Matrix4x4 view;
    // With unit axes at right angles, the direction -c becomes (0, 0, -1), which is straight ahead
    // in view space. The face therefore looks along -c.
    view.SetRows(face.a, face.b, face.c);
    return view;
}

Vector3 SunDirection()
{
    const Vector3 forward(0.0f, 0.0f, -1.0f);
    SceneRenderOptions* options = GetSceneRenderOptions();
    Light* sun = options ? options->GetSun() : nullptr;
    Entity* entity = sun ? sun->GetEntity() : nullptr;
    Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr;
    // A missing options object, sun, entity or transform ends the chain in null, and the sky is
    // then lit from the unrotated direction (0, 0, -1).
    return transform ? transform->RotateToWorld(forward) : forward;
}

} // namespace

bool RenderSkyToSphericalHarmonics(SceneObject* object, int32_t n, SphericalHarmonics9& sh, bool& usedFloat)
{
    // Set before the first check, so that every early return reports false.
    usedFloat = false;
    Material* material = object && object->IsDerivedFrom(Material::GetClassTypeInfo())
                             ? static_cast<Material*>(object)
                             : nullptr;
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!material || !device || !state || !pool || n < 2)
        return false;
    DeviceFrameScope frame;
    frame.Begin(*device);
    if (!frame.IsReady())
        return false;

    const GraphicsCaps& caps = GetGraphicsCaps();
    RenderTexture* target = nullptr;
    TextureFormat readFormat = kTexFormatA8R8G8B8;
    // Half-float faces are preferred because they keep sky values above 1, which 8-bit channels
    // would cut off. They are read back as full floats.
    if (caps.renderTextureFormatSupported[kHalfFloatColorFormat])
    {
        target = pool->Acquire(n, n, kFaceDepthBits, kHalfFloatColorFormat, 0, 0, 0, 1);
        readFormat = kTexFormatA32R32G32B32F;
    }
    // Reached when half-float is unsupported and also when the pool had no such target. In the
    // second case readFormat already says float, so it has to be set back along with the target.
    if (!target)
    {
        target = pool->Acquire(n, n, kFaceDepthBits, kDefaultColorFormat, 0, 0, 0, 1);
        readFormat = kTexFormatA8R8G8B8;
    }
    if (!target)
        return false;
    usedFloat = readFormat == kTexFormatA32R32G32B32F;

    DeviceStateSnapshot snapshot;
    DeviceStateSnapshot::Init(snapshot);
    // Must come before the target, viewport and matrices change, or the restore at the end would
    // bring back the sky's own settings.
    DeviceStateSnapshot::Capture(snapshot, *state);
    Image image(n, n, readFormat);
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    device->SetRenderTextureOrientation(true);

    device->SetViewport(RectInt{0, 0, n, n});
    // The sky is drawn around the origin.
    Matrix4x4 world;
    world.SetIdentity();
    device->SetWorldMatrix(world);
    Matrix4x4 projection;
    // At 90 degrees and aspect 1 a face reaches tan(45) = 1 unit sideways for each unit of depth.
    // Six such faces meet at their edges and cover the whole sphere without gap or overlap.
    projection.SetPerspective(kFaceFieldOfView, 1.0f, kFaceNear, kFaceFar);
    device->SetProjectionMatrix(projection);
    BuiltinShaderValues& values = device->GetBuiltinValues();
    const Vector3 sun = SunDirection();
    // The w of 0 marks a direction, not a position.
    values.vectors[kBuiltinMainLightDirectionVector] = Vector4(sun.x, sun.y, sun.z, 0.0f);
    values.vectors[kSkyColorVector] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Gamma-space colours are made linear before they are summed.
    const bool convertToLinear = target->GetSRGB() || GetColorSpace() == 0;
    const bool sixSided = material->GetPassCount() == kSkyboxPassCount;
    // Brings both formats to the same range: a byte of 255 becomes 255 / 255 = 1.0, while floats
    // are taken as they are.
    const float scale = readFormat == kTexFormatA32R32G32B32F ? 1.0f : 1.0f / 255.0f;

    bool readAll = true;
    for (int32_t face = 0; face < 6; ++face)
    {
        const SkyCubeFace& axes = GetSkyCubeFace(face);
        device->SetViewMatrix(FaceView(axes));
        device->Clear(kClearAll, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        // A six-sided material has one pass per face, so the face picks its pass. Other materials
        // draw the whole sphere each time and the view selects the part that is seen.
        if (sixSided)
            DrawSkyboxFace(*material, SkyboxPassOfFace(face));
        else
            DrawSkySphere(*material);
        // A face that cannot be read back would add whatever the image held.
        if (!device->ReadPixels(intptr_t(static_cast<const ImageRef*>(&image)), 0, 0, n, n))
        {
            readAll = false;
            // The sum now lacks this face. The remaining faces are still added, and the false
            // result tells the caller to drop the whole sum.
            continue;
        }
        // Gives the rows the same vertical order on both kinds of device before they are matched
        // with the face's axes.
        if (!caps.usesOpenGLConventions)
            FlipImageVertically(image);
        // The third axis is negated because the view looks along -c. The faces add to sh, which is
        // not cleared here, so whatever it held on entry stays in the sum.
        ProjectFaceToSphericalHarmonics(image, axes.a, axes.b, axes.c * -1.0f, scale, convertToLinear, sh);
    }

    // A failed read also comes through here, so the state is restored and the target returned
    // either way.
    device->SetRenderTextureOrientation(false);
    DeviceStateSnapshot::Restore(snapshot, *state);
    pool->Release(target);
    image.FreeData();
    frame.End();
    return readAll;
}

void InstallSkyAmbientRendering()
{
    GetSkyAmbientProbeHooks().renderSky = &RenderSkyToSphericalHarmonics;
}

void UninstallSkyAmbientRendering()
{
    // A different renderer installed in the meantime keeps its hook.
    if (GetSkyAmbientProbeHooks().renderSky == &RenderSkyToSphericalHarmonics)
        GetSkyAmbientProbeHooks().renderSky = nullptr;
}
