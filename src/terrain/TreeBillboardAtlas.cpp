/*
 * Draws the tree prototypes that have billboard materials side by side into one texture, as seen
 * from the view camera's direction. The constructor lays out one cell per prototype and creates
 * the texture and a disabled capture camera. Update compares the view's pitch and yaw with those
 * of the last capture and, when they have moved far enough, redraws the cells through
 * RenderPrototype. The capture can go to the atlas's own texture or to a second target, and
 * GetCurrentTexture decides which. The view terms are derived from the pitch of the last capture.
 */
#include "terrain/TreeBillboardAtlas.h"

#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/PassSelection.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "math/MathTolerances.h"
#include "math/Quaternion.h"
#include "math/ScalarOps.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainTreeData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Marks the last pitch and yaw as never captured, which makes the first Update render.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kAtlasVisibility = 61;
constexpr uint32_t kClearSolidColour = 2;
constexpr uint32_t kClearNothing = 4;
// Updates without a re-render after which the atlas goes back to its own texture.
constexpr int32_t kFramesBeforeOwnTarget = 15;
// The fade value's shape over |pitch| in degrees: none in the dead zone, then a
// smooth step from the start over the range, from the minimum up to 1.
constexpr float kFadeDeadZone = 2.0f;
constexpr float kFadeStart = 2.0f;
constexpr float kFadeRange = 40.0f;
constexpr float kFadeMinimum = 0.25f;
constexpr float kFadeThreshold = 0.001f;
constexpr float kFadeFallback = 0.001f;
constexpr float kRadiansToDegrees = 180.0f / kPi;
// The capture camera looks along its z axis.
const Vector3 kCaptureViewAxis(0.0f, 0.0f, 1.0f);

Transform* TransformOf(const Camera* camera)
{
    Entity* entity = camera ? camera->GetEntity() : nullptr;
    return entity ? entity->GetComponent<Transform>() : nullptr;
}

} // namespace

// Values of 1 or less give 1, and a tie goes to the larger power: 5 gives 4, while 6 lies midway
// between 4 and 8 and gives 8.
int32_t NearestPowerOfTwo(int32_t value)
{
    if (value <= 1)
        return 1;
    const int32_t upper = int32_t(NextPowerOfTwo(uint32_t(value)));
    if (upper == value)
        return value;
    const int32_t lower = upper / 2;
    return value - lower >= upper - value ? upper : lower;
}

// Fills one rectangle per prototype, in the same order, as x, y, width and height in fractions of
// the texture, and returns the texture width in texels. For illustration, a height of 256 and
// aspects 1 and 0.5 give a total of 257 + 129 = 386, which rounds to a width of 512 if the maximum
// allows it; the shares are 256 / 386 and 128 / 386.
int32_t ComputeTreeAtlasLayout(const std::vector<TreePrototypeData>& prototypes, DynamicArray<Vector4>& rects)
{
    rects.ResizeUninitialized(0);
    float total = 0.0f;
    for (const TreePrototypeData& p : prototypes)
        total += float(kTreeAtlasHeight) * std::min(p.aspect, 1.0f) + 1.0f;
    // No prototypes, no atlas: the layout below would divide by nothing.
    if (prototypes.empty() || !(total > 0.0f))
        return 0;
    // The shares are fractions of the total, not of this width, so the cells stretch or shrink
    // with the rounding and still fit.
    const int32_t width = std::min(NearestPowerOfTwo(int32_t(total + 0.5f)), kTreeAtlasMaxWidth);
    const float texel = 1.0f / float(width);
    float at = 0.0f;
    for (const TreePrototypeData& p : prototypes)
    {
        const float share = float(kTreeAtlasHeight) * std::min(p.aspect, 1.0f) / total;
        // One texel is left free on each side of the cell, which keeps neighbouring trees apart
        // when the texture is filtered.
        rects.PushBack(Vector4(at + texel, 0.0f, share - 2.0f * texel, 1.0f));
        at += share;
    }
    return width;
}

// Returns null when the object cannot be created. Otherwise the caller holds the texture and must
// see to its destruction, as the atlas destructor does by id.
RenderTexture* CreateAtlasRenderTexture(int32_t width, int32_t height, bool mipMaps)
{
    auto* texture = static_cast<RenderTexture*>(
        CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, kTreeAtlasTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->Reset();
    texture->SetVisibilityFlags(kAtlasVisibility);
    texture->SetName(kTreeAtlasTextureName);
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(0);
    texture->SetDepthFormat(1);
    // Mipmaps need both the caller's wish and support by the device.
    texture->SetUseMipMap(mipMaps && GetGraphicsCaps().supportsRenderTextureMipMaps);
    // A negative bias selects more detailed mip levels, so the billboards look sharper.
    texture->GetSamplerSettings().mipBias = -1.0f;
    texture->SetSRGB(false);
    texture->WakeAfterLoad(0);
    return texture;
}

TreeBillboardAtlas::TreeBillboardAtlas(TerrainTreeData& data)
    : m_Data(&data), m_PrototypeRects(kTreeAtlasTextureCategory), m_LastPitch(kInfinity), m_LastYaw(kInfinity)
{
    m_CaptureViewMatrix.SetIdentity();
    m_Width = ComputeTreeAtlasLayout(data.GetPrototypeData(), m_PrototypeRects);
    // Without prototypes neither a texture nor a capture camera is created, and Update relies on
    // its check for both.
    if (m_Width == 0)
        return;
    m_RenderTexture = CreateAtlasRenderTexture(m_Width, m_Height, true);
    m_RenderTextureId = m_RenderTexture ? m_RenderTexture->GetInstanceId() : 0;
    const char* const further[] = {"Camera", nullptr};
    Entity* entity =
        CreateEntityWithComponentsEx(kTreeAtlasCameraName, true, kAtlasVisibility, "Transform", further);
    m_CaptureEntityId = entity ? entity->GetInstanceId() : 0;
    m_CaptureCamera = entity ? entity->GetComponent<Camera>() : nullptr;
    if (!m_CaptureCamera)
        return;
    m_CaptureCamera->BindOutputSurfaces(GetCurrentTexture());
    m_CaptureCamera->SetClearMode(kClearSolidColour);
    // Alpha is 0, so texels that no tree covers stay transparent.
    m_CaptureCamera->SetClearColor(
        Color(kTreeAtlasClearGrey, kTreeAtlasClearGrey, kTreeAtlasClearGrey, 0.0f));
    m_CaptureCamera->SetOrthographic(true);
    // No layer is visible because the camera never draws scene objects; RenderPrototype issues the
    // mesh draws itself.
    m_CaptureCamera->SetVisibleLayers(0);
    // It draws only when the atlas asks, never with the scene's cameras.
    m_CaptureCamera->SetEnabled(false);
}

// The objects are looked up by id, so one that was destroyed elsewhere is skipped instead of being
// reached through a stale pointer. The camera's entity goes before the textures it may be bound
// to.
TreeBillboardAtlas::~TreeBillboardAtlas()
{
    if (SceneObject* entity = m_CaptureEntityId ? FindLiveObject(m_CaptureEntityId) : nullptr)
        DestroyObjectWithChecks(entity, true);
    for (InstanceId id : {m_SecondTargetId, m_RenderTextureId})
        if (SceneObject* texture = id ? FindLiveObject(id) : nullptr)
            DestroySceneObject(texture);
    m_PrototypeRects.Free();
}

RenderTexture* TreeBillboardAtlas::GetCurrentTexture() const
{
    // The own texture is used when the flag asks for it and also whenever there is no second
    // target.
    return m_UseRenderTexture || !m_SecondTarget ? m_RenderTexture : m_SecondTarget;
}

// The texture set last is destroyed with the atlas, so the caller must not count on keeping it.
// Null switches back to the own texture. The camera is bound again because its output would
// otherwise stay on the previous target.
void TreeBillboardAtlas::UseSecondTarget(RenderTexture* texture)
{
    m_SecondTarget = texture;
    m_SecondTargetId = texture ? texture->GetInstanceId() : 0;
    m_UseRenderTexture = texture ? 0 : 1;
    if (m_CaptureCamera)
        m_CaptureCamera->BindOutputSurfaces(GetCurrentTexture());
}

// Returns true only when this call switched back to the own texture, not when it merely redrew the
// atlas, so callers cannot use the result to detect a new capture.
bool TreeBillboardAtlas::Update(Camera& viewCamera)
{
    if (!m_CaptureCamera || !m_RenderTexture)
        return false;
    bool changed = false;
    // Each skipped update adds one to the counter. Sixteen in a row bring it to 16, and the next
    // call passes this test and switches.
    if (m_FramesWithoutRender > kFramesBeforeOwnTarget && !m_UseRenderTexture)
    {
        m_UseRenderTexture = 1;
        m_CaptureCamera->BindOutputSurfaces(m_RenderTexture);
        changed = true;
    }
    const Transform* viewTransform = TransformOf(&viewCamera);
    const Vector3 euler = viewTransform ? QuaternionToEuler(viewTransform->GetWorldRotation(), kRotationZXY)
                                        : Vector3(0.0f, 0.0f, 0.0f);
    const float pitch = euler.x, yaw = euler.y;
    RenderTexture* current = GetCurrentTexture();
    // A switch of texture forces a redraw, since the own texture may hold an older view or none.
    // Otherwise only the view's rotation matters: a camera that moves without turning reuses the
    // picture.
    if (!changed && current && current->IsCreated() && m_LastPitch != kInfinity &&
        std::fabs(WrapAngleDifference(m_LastPitch, pitch)) < kTreeAtlasAngleThreshold &&
        m_LastYaw != kInfinity && std::fabs(WrapAngleDifference(m_LastYaw, yaw)) < kTreeAtlasAngleThreshold)
    {
        ++m_FramesWithoutRender;
        return false;
    }

    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    Transform* transform = TransformOf(m_CaptureCamera);
    if (!device || !state || !transform)
        return changed;
    DeviceFrameScope frame;
    frame.Begin(*device);
    if (!frame.IsReady())
        return changed;
    // Recorded only once the device frame is ready, so an attempt that failed above is tried again
    // at the next update.
    m_FramesWithoutRender = 0;
    m_LastYaw = yaw;
    m_LastPitch = pitch;
    if (current && !current->IsCreated())
        current->Create();
    // Pitch and yaw are in radians until here. Roll is left out, so trees stay upright in the
    // atlas when the view camera tilts sideways.
    transform->SetLocalEulerAngles(Vector3(pitch, yaw, 0.0f) * kRadiansToDegrees, kRotationZXY);
    // The camera moves several times within one call: its matrices follow the
    // transform now, not when the change messages are delivered.
    m_CaptureCamera->ResetWorldToViewMatrix();
    m_CaptureCamera->GetViewToWorldMatrix(m_CaptureViewMatrix);

    CameraManager& cameras = GetCameraManager();
    const int32_t previous = cameras.GetCurrentCameraId();
    // RenderPrototype leaves the camera with a cell's viewport and with clearing off, so both are
    // set again here for the Clear below to wipe the whole atlas.
    m_CaptureCamera->SetViewportFraction(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    m_CaptureCamera->SetClearMode(kClearSolidColour);
    cameras.SetCurrentCamera(m_CaptureCamera);
    m_CaptureCamera->SetupRenderWithMatrices(*state, kRenderSetupTargets);
    m_CaptureCamera->Clear(false);
    if (SceneRenderOptions* options = GetSceneRenderOptions())
        options->UploadAmbientToDevice();
    const std::vector<TreePrototypeData>& prototypes = m_Data->GetPrototypeData();
    // The rectangles date from the constructor while the prototype data may have been refreshed
    // since, so the loop stops at the shorter list.
    for (uint32_t i = 0; i < m_PrototypeRects.size() && i < prototypes.size(); ++i)
        RenderPrototype(m_PrototypeRects[i], prototypes[i]);

    cameras.SetCurrentCameraId(previous);
    // The capture replaced the device's targets and matrices, so the camera that was current
    // before is set up again for the drawing that follows.
    if (CameraView* view = cameras.GetCurrentCamera())
        if (auto* camera = static_cast<Camera*>(view->GetCameraComponent()))
            camera->SetupRenderWithMatrices(*state, kRenderEvenWhenDisabled | kRenderSetupTargets);
    frame.End();
    return changed;
}

// Draws one prototype into its cell. It keeps the camera rotation that Update has set and changes
// only the position and the projection. A prototype without materials or with an unresolved mesh
// leaves its cell in the clear colour.
void TreeBillboardAtlas::RenderPrototype(const Vector4& rect, const TreePrototypeData& prototype)
{
    if (prototype.billboardMaterials.empty())
        return;
    SceneObject* object = prototype.mesh != 0 ? ObjectRef::Get(prototype.mesh) : nullptr;
    Mesh* mesh =
        object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
    ShaderGlobalState* state = GetShaderGlobalState();
    Transform* transform = TransformOf(m_CaptureCamera);
    if (!mesh || !state || !transform)
        return;
    // The middle of the tree's vertical extent: a top at 10 and a height of 12 give 4. The camera
    // then backs off by twice the sum of width and height, 36 for a width of 6. As the projection
    // is orthographic, that distance does not alter the size in the picture.
    const Vector3 centre(0.0f, prototype.treeTop - prototype.treeHeight * 0.5f, 0.0f);
    const Vector3 back = RotateVectorByQuaternion(transform->GetWorldRotation(), kCaptureViewAxis) *
                         (-2.0f * (prototype.treeWidth + prototype.treeHeight));
    transform->SetWorldPosition(centre + back);
    m_CaptureCamera->ResetWorldToViewMatrix();
    // Clearing stays off for the single cells, since Update has already cleared the atlas once.
    m_CaptureCamera->SetClearMode(kClearNothing);
    m_CaptureCamera->SetViewportFraction(Rect(rect.x, rect.y, rect.z, rect.w));
    m_CaptureCamera->SetAspect(std::min(prototype.aspect, 1.0f));
    // Half of the larger dimension, because the capped aspect makes the view at most as wide as it
    // is high. A tree 12 wide and 6 high gets 6, so its width fits too.
    m_CaptureCamera->SetOrthographicSize(std::max(prototype.treeWidth, prototype.treeHeight) * 0.5f);
    m_CaptureCamera->SetupRenderWithMatrices(*state, kRenderSetupTargets);

    Matrix4x4 identity;
    identity.SetIdentity();
    for (uint32_t slot = 0; slot < prototype.billboardMaterials.size(); ++slot)
    {
        // The slot number also selects the part of the mesh to draw, so a missing material is
        // skipped without shifting the others.
        Material* material = prototype.billboardMaterials[slot];
        if (!material)
            continue;
        const int32_t passes = material->GetPassCount();
        for (int32_t pass = 0; pass < passes; ++pass)
        {
            if (!IsPassAllowedByQuality(pass, *material))
                continue;
            if (const uint32_t* channels = material->ApplyPass(pass, *state, 0, true))
                DrawMeshImmediate(*channels, *mesh, identity, int32_t(slot), 0);
        }
    }
}

// Uses the pitch of the last capture, not the current view, so the terms agree with the picture in
// the atlas.
void TreeBillboardAtlas::ComputeViewTerms(float& angleTerm, float& fade) const
{
    ComputeAtlasViewTerms(m_LastPitch, angleTerm, fade);
}

void ComputeAtlasViewTerms(float pitch, float& angleTerm, float& fade)
{
    float d = pitch * kRadiansToDegrees;
    // Brings angles just below a full turn to small negative ones: 350 degrees become -10. The
    // sign affects neither result, as the cosine is even and the fade uses the absolute value.
    if (d > 90.0f)
        d -= 360.0f;
    angleTerm = 1.0f - std::cos(d / kRadiansToDegrees);
    const float a = std::fabs(d);
    float f = 0.0f;
    if (a >= kFadeDeadZone)
    {
        // At 22 degrees t is 0.5 and g is 0.5, so f is 0.5 x 0.25 + 0.5 = 0.625. At exactly 2
        // degrees f starts at 0.25, and from 42 degrees on it is 1.
        const float t = ClampFloat((a - kFadeStart) / kFadeRange, 0.0f, 1.0f);
        const float g = 3.0f * t * t - 2.0f * t * t * t;
        f = (1.0f - g) * kFadeMinimum + g;
    }
    // Inside the dead zone f is 0 and the fallback is returned, so the fade is never zero.
    fade = f > kFadeThreshold ? f : kFadeFallback;
}
