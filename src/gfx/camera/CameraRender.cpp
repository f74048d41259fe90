/*
 * Renders one camera from an already culled scope: notifications, depth textures, target and
 * shader constant set-up, the render loop's scene passes, image effects, overlays and the release
 * of everything borrowed for the frame. Render fixes that order, and RenderWithReplacement wraps
 * it with a cull, a device frame and a snapshot of the device state. The render-path rules decide
 * between the back buffer and an intermediate texture, and SetupRender records the choice in
 * m_CurrentTarget for the later steps. Steps that belong to other modules are reached through hook
 * tables, where an empty entry is skipped or replaced by a default.
 */
#include "gfx/camera/CameraRender.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/ShadowMapCache.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraSupport.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/camera/DrawLists.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/shadows/ShadowSettings.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/TargetClearing.h"
#include "app/quality/QualityLevels.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPropertyLookup.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowRegistry.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/effects/FlareDrawing.h"
#include "gfx/renderers/base/Renderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

MessageDescriptor kCameraPreRenderMessage = {"OnPreRender", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kCameraPostRenderMessage = {"OnPostRender", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

CameraRenderHooks& GetCameraRenderHooks()
{
    // Constructed on first use, so code that installs hooks during static initialization already
    // finds the table built.
    static CameraRenderHooks hooks;
    return hooks;
}

namespace
{

struct CameraRenderAtStartup
{
    // Runs during static initialization. The descriptors are defined earlier in the same unit, so
    // they are initialized before their addresses are registered.
    CameraRenderAtStartup()
    {
        AddMessageDescriptor(&kCameraPreRenderMessage);
        AddMessageDescriptor(&kCameraPostRenderMessage);
    }
} s_CameraRenderAtStartup;

// Device capabilities as camera rendering reads them.
bool RendersMultisampledTextures()
{
    return GetGraphicsCaps().supportsMultisampling;
}
bool ResolvesBackBufferItself()
{
    return GetGraphicsCaps().supportsMultisampledBackBufferUse;
}
bool ResolvesTexturesForEffects()
{
    return GetGraphicsCaps().supportsTargetResolve;
}
bool ProvidesSceneDepth()
{
    return GetGraphicsCaps().nativeDepthSampling;
}
bool RendersDepthTextures()
{
    return GetGraphicsCaps().nativeDepthRenderTexture;
}
bool SupportsPath(int32_t path)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Meaningful for the two deferred paths only: anything other than the light pre-pass gets the
    // answer for path 3.
    return path == kRenderPathLightPrePass ? caps.renderingPath2Allowed : caps.renderingPath3Allowed;
}
bool SupportsDefaultHdrFormat()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    const int32_t format = device->GetDefaultHDRRenderTextureFormat();
    // The device's answer is checked against the table's range before it is used as an index, so
    // an out-of-range format counts as unsupported.
    return format >= 0 && format < kRenderTextureFormatCount && GetGraphicsCaps().renderTextureFormatSupported[format];
}

int32_t QualityAntiAliasing()
{
    const QualityLevels* levels = GetQualityLevels();
    // No levels at all reads as 0 samples, the same as anti-aliasing turned off.
    return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().backBufferSamples : 0;
}
bool QualitySoftDepth()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() && levels->GetCurrentLevel().softDepthFlag != 0;
}
bool QualityImpostorFacing()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() && levels->GetCurrentLevel().impostorFacingFlag != 0;
}

// The pass-mode entry of shadow-caster passes.
constexpr int32_t kShadowCasterModeEntry = 6;

// A shader's depth flag: it can draw the depth pass itself when a sub-shader
// has a shadow-caster pass. Any sub-shader counts, since a replacement shader
// draws each node with the sub-shader its tag picks.
bool ShaderDrawsDepth(const Shader* shader)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return false;
    for (const SubShader* sub : runtime->GetSubShaders())
        if (sub && sub->FindPassWithMode(kShadowCasterModeEntry) >= 0)
            return true;
    return false;
}

const TierDefaults* CurrentTier()
{
    ShaderSettings* settings = GetShaderSettings();
    if (!settings)
        return nullptr;
    // Clamped to the three tiers from 0 to 2: -1 reads tier 0 and 5 reads tier 2.
    int32_t tier = GetGraphicsCaps().graphicsTier;
    if (tier < 0)
        tier = 0;
    if (tier > 2)
        tier = 2;
    return &settings->GetTierDefaults(tier);
}

bool IsDeferred(int32_t path)
{
    return path == kRenderPathLightPrePass || path == kRenderPathDeferredShading;
}

uint32_t& KeywordWord(ShaderGlobalState& state)
{
    // The high dynamic range and soft depth bits both live in the first word. The state is shared
    // by all cameras, so whoever sets a bit for one camera must also clear it for the next.
    return state.keywords.words[0];
}

ImageEffectChain* ChainOf(const Camera& camera)
{
    const CameraRenderLoopState* state = camera.GetRenderLoopState();
    return state ? state->effects : nullptr;
}

bool IsOrthographicProjection(const Matrix4x4& m)
{
    // A bottom row of 0, 0, 0, 1 leaves w at 1, so there is no perspective divide. The comparison
    // is exact, so a matrix that is off by rounding counts as perspective.
    return m.Get(3, 0) == 0.0f && m.Get(3, 1) == 0.0f && m.Get(3, 2) == 0.0f && m.Get(3, 3) == 1.0f;
}

float ClampToFinite(double value)
{
    // NaN goes first because it fails both range comparisons and would reach the cast. The range
    // checks are needed because converting a double beyond float's range is undefined.
    if (std::isnan(value))
        return 0.0f;
    if (value > double(FLT_MAX))
        return FLT_MAX;
    if (value < -double(FLT_MAX))
        return -FLT_MAX;
    return float(value);
}

void RunCameraEvent(Camera& camera, int32_t event)
{
    if (CommandListArray* lists = camera.GetEventCommandLists())
    {
        // The lists are prepared and executed with the same event and camera id. A camera without
        // command lists skips both.
        PrepareEventCommandLists(lists, event, camera.GetInstanceId());
        ExecuteEventCommandLists(lists, event, camera.GetInstanceId());
    }
}

void EndDevicePass(GraphicsDevice& device)
{
    if (auto endPass = GetCameraRenderHooks().endPass)
        endPass(device);
}

ShaderPropertyName GlobalName(const char* name)
{
    return ShaderPropertyName(name);
}

// Releases a pooled texture and forgets it.
void ReturnToPool(RenderTexture*& texture)
{
    if (!texture)
        return;
    if (RenderTexturePool* pool = GetRenderTexturePool())
        pool->Release(texture);
    // Forgotten even when there is no pool, so calling this twice on the same member releases the
    // texture only once.
    texture = nullptr;
}

RenderTexture* AcquireFromPool(const int32_t* d)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!pool)
        return nullptr;
    // The eight numbers are passed in the order of the pool's parameters, so a description table
    // has to keep that order.
    return pool->Acquire(d[0], d[1], d[2], d[3], uint32_t(d[4]), d[5], d[6], d[7]);
}

// A headset draws its eye textures over the part of the screen the camera covers.
void HandViewportToVr(const Camera& camera)
{
    if (VrModuleInterface* vr = GetVrModule())
        vr->SetCameraViewport(camera.GetViewportFraction());
}

} // namespace

// ---- constants ---------------------------------------------------------------------------------------------

Vector4 ComputeDepthBufferParameters(float n, float f, bool reversed)
{
    // An orthographic camera may keep a near plane of 0: the smallest positive
    // near keeps the ratio, and so every constant, finite.
    const double nearPlane = n > 0.0f ? double(n) : double(FLT_MIN);
    // With near 0 and far 1000 the quotient exceeds the largest float and is held there instead of
    // becoming infinite later.
    const double ratio = double(ClampToFinite(double(f) / nearPlane));
    // A shader gets linear depth, as a fraction of far, from 1 / (x * d + y). For near 1 and far 4
    // this gives x -3, y 4, z -0.75 and w 1: d = 0 yields 0.25 and d = 1 yields 1. Dividing z and
    // w by far gives the same formula in world units.
    double x = 1.0 - ratio;
    double y = ratio;
    double z = f != 0.0f ? x / double(f) : 0.0;
    double w = f != 0.0f ? y / double(f) : 0.0;
    if (reversed)
    {
        // Reversed depth replaces d by 1 - d. The example becomes x 3, y 1, z 0.75 and w 0.25, so
        // d = 1 now yields 0.25, the near plane. All four values are computed before any is
        // assigned because ry and rw need the old x and z.
        const double rx = -x, ry = x + y, rz = -z, rw = z + w;
        x = rx;
        y = ry;
        z = rz;
        w = rw;
    }
    return Vector4(ClampToFinite(x), ClampToFinite(y), ClampToFinite(z), ClampToFinite(w));
}

void Camera::SetShaderConstants(ShaderGlobalState& state, const CameraMatrices& m)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    UpdateTimeParameters(-1.0f);
    Vector4* vectors = device->GetBuiltinValues().vectors;
    vectors[kCameraPositionVector] = Vector4(m.position.x, m.position.y, m.position.z, 0.0f);

    // The view matrix already holds one z flip, so flipping again cancels it. For an automatic
    // view this leaves the transform's inverse pose, with positive z pointing forward, and its
    // inverse leads from there to world space.
    Matrix4x4 flipZ;
    flipZ.SetScale(Vector3(1.0f, 1.0f, -1.0f));
    const Matrix4x4 cameraView = flipZ * m.worldToView;
    Matrix4x4 cameraToWorld;
    if (!cameraView.InvertAffine(cameraToWorld))
        cameraToWorld.SetIdentity();

    Matrix4x4 flipY;
    flipY.SetScale(Vector3(1.0f, -1.0f, 1.0f));
    // The y flip stands on the right, so it mirrors world y before the view is applied.
    state.sheet.SetMatrix(GlobalName(kCameraViewFlippedGlobal), cameraView * flipY);
    UpdateDeviceFrustumPlanes(*device);

    // Both distances come from the projection, so a matrix set by hand gives the shaders its own
    // planes where they can be read from it, and the clip settings otherwise.
    const float n = GetNearFromProjection();
    const float fa = GetFarFromProjection();
    const float inverseFar = fa != 0.0f ? 1.0f / fa : 1.0f;
    vectors[kProjectionParamsVector] =
        Vector4(device->IsInvertProjectionMatrix() ? -1.0f : 1.0f, n, fa, ClampToFinite(double(inverseFar)));

    const Rect v = GetViewportPixels(m_RenderingToEyeTarget ? 1 : 0);
    // The guards only protect the divisions; the true size still goes out in x and y. A 1920 by
    // 1080 viewport gives 1920, 1080, about 1.00052 and about 1.00093.
    const float width = v.width > 0.0f ? v.width : 1.0f;
    const float height = v.height > 0.0f ? v.height : 1.0f;
    vectors[kScreenParamsVector] = Vector4(v.width, v.height, 1.0f + 1.0f / width, 1.0f + 1.0f / height);

    vectors[kDepthParamsVector] = ComputeDepthBufferParameters(n, fa, GetGraphicsCaps().usesReversedDepth);
    // Half the width, half the height, then 1 in w for an orthographic matrix. Size 5 with aspect
    // 1.6 gives 8, 5, 0, 1. The flag is taken from the matrix in use and not from the camera's
    // setting, since the two can differ after a projection is set by hand.
    vectors[kOrthoParamsVector] = Vector4(m_OrthographicSize * m_Aspect, m_OrthographicSize, 0.0f,
                                          IsOrthographicProjection(m.projection) ? 1.0f : 0.0f);

    Matrix4x4 inverseProjection;
    if (!m.projection.Invert(inverseProjection))
        inverseProjection.SetIdentity();
    device->GetBuiltinValues().matrices[kInverseProjectionMatrix] = inverseProjection;
    // Both eyes receive the same matrices, so neither keeps those of a camera drawn earlier.
    device->SetStereoMatrix(kBothEyes, kStereoCameraView, cameraView);
    device->SetStereoMatrix(kBothEyes, kStereoCameraToWorld, cameraToWorld);
    device->SetStereoMatrix(kBothEyes, kStereoInverseProjection, inverseProjection);
}

// ---- render-path rules ------------------------------------------------------------------------------------

int32_t Camera::GetRenderPath() const
{
    // A setting of -1 means the graphics tier decides. A deferred path, chosen or inherited, falls
    // back to forward when the device lacks it, the camera is orthographic or the near plane is
    // oblique; other paths are returned unchecked.
    int32_t path = m_RenderPath;
    if (path == -1)
    {
        const TierDefaults* tier = CurrentTier();
        path = tier ? tier->defaultRenderPath : kRenderPathForward;
    }
    if (!IsDeferred(path))
        return path;
    const Matrix4x4& projection = GetProjectionMatrix();
    // Elements 2 and 6 (column-major) are the oblique near-plane terms.
    if (SupportsPath(path) && !m_Orthographic && projection.Get(2, 0) == 0.0f && projection.Get(2, 1) == 0.0f)
        return path;
    return kRenderPathForward;
}

// Decides whether the scene is drawn into a texture first. Without multisampling, or when the back
// buffer can be used while multisampled, only effects that run after the opaque objects force
// this. Otherwise an effect in either list does, provided the device can resolve textures. With 4
// samples, such a device and final effects alone the answer is true; with 0 samples it is false.
bool Camera::NeedsIntermediateTarget() const
{
    if (IsDeferred(GetRenderPath()))
        return true;
    const ImageEffectChain* chain = ChainOf(*this);
    const bool firstList = chain && !chain->opaqueEffects.empty();
    const bool eitherList = chain && (!chain->opaqueEffects.empty() || !chain->finalEffects.empty());
    if (!RendersMultisampledTextures() || QualityAntiAliasing() < 2 || ResolvesBackBufferItself())
        return firstList;
    if (!ResolvesTexturesForEffects())
        return false;
    return eitherList;
}

// A target texture's own sample count wins over the quality level. The level counts only when
// textures can be resolved and the back buffer cannot be used directly, and a level of 0 comes out
// as 1 sample.
int32_t Camera::GetAntiAliasing() const
{
    if (!RendersMultisampledTextures() || IsDeferred(GetRenderPath()))
        return 1;
    if (const RenderTexture* target = GetTargetTexture())
        return target->GetAntiAliasing();
    if (!ResolvesTexturesForEffects())
        return 1;
    const int32_t aa = QualityAntiAliasing();
    if (aa > 1 && !ResolvesBackBufferItself())
        return aa;
    return 1;
}

bool Camera::UsesHighDynamicRange() const
{
    if (!allowHighDynamicRange || !SupportsDefaultHdrFormat())
        return false;
    const int32_t path = GetRenderPath();
    // Forward rendering with any samples in the quality level gives up high dynamic range, even
    // when the camera draws into a texture of its own. The deferred paths ignore the sample count
    // here.
    if (!(QualityAntiAliasing() == 0 || IsDeferred(path)))
        return false;
    return path != kRenderPathDeferredShading || GetGraphicsCaps().supportsHDRWithPath3;
}

// A false answer only makes SetupRender look for a texture. When the quality level asks for
// multisampling that the back buffer cannot hand on, the camera stays on the back buffer whatever
// its clear mode; in the other cases clear modes 1 and 2 leave it.
bool Camera::RendersStraightToBackBuffer(bool needsIntermediate) const
{
    if (needsIntermediate || GetTargetTexture())
        return false;
    if (m_OutputColors[0] && !m_OutputColors[0]->backBuffer)
        return false;
    if (QualityAntiAliasing() > 1 && RendersMultisampledTextures() && !ResolvesBackBufferItself())
        return true;
    return m_ClearMode != 1 && m_ClearMode != 2;
}

void Camera::GetRenderWarnings(StringArray& out) const
{
    out.clear();
    const int32_t path = GetRenderPath();
    if (QualityAntiAliasing() > 0 && path == kRenderPathForward)
        out.push_back(String("Anti-aliasing of the quality level does not apply to this camera's forward path"));
    if (!SupportsDefaultHdrFormat())
        out.push_back(String("The device cannot render into the default high dynamic range format"));
    if (path == kRenderPathDeferredShading && !GetGraphicsCaps().supportsHDRWithPath3)
        out.push_back(String("The device does not support high dynamic range with deferred shading"));
}

// ---- set-up ------------------------------------------------------------------------------------------------

CameraRenderContext& Camera::GetRenderContext()
{
    if (!m_RenderContext)
        m_RenderContext = NewTagged<CameraRenderContext>(GetMemoryCategory());
    return *m_RenderContext;
}

void Camera::DestroyRenderContext()
{
    if (!m_RenderContext)
        return;
    // The loop is reached through the context, so it has to go before the context is deleted.
    if (m_RenderContext->loop)
        RenderLoop::ReleaseForCamera(*m_RenderContext);
    DeleteTagged(m_RenderContext, GetMemoryCategory());
    m_RenderContext = nullptr;
}

void Camera::CopyKeptContents(ShaderGlobalState& state, RenderTexture& targetTexture, RenderTexture& intermediate)
{
    const RectInt viewport = GetViewportPixelsRounded();
    // Only when the camera covers its whole target can the texture be copied in one blit. A camera
    // on the right half of a 200 by 100 target has viewport 100, 0, 100, 100 and takes the route
    // below.
    if (viewport.x == 0 && viewport.y == 0 && viewport.width == targetTexture.GetWidth() &&
        viewport.height == targetTexture.GetHeight())
    {
        BlitDefault(state, &targetTexture, &intermediate);
        return;
    }
    // The intermediate target has the camera's size: it keeps only what lies
    // under the camera's part of its target, pixel for pixel.
    RenderTexture::BindAsTarget(&targetTexture, 0, -1, 0, 0);
    // Reads from the bound target, which is why the source is bound just before and the
    // intermediate target just after.
    intermediate.GrabFromCurrentTarget(viewport.x, viewport.y, viewport.width, viewport.height);
    RenderTexture::BindAsTarget(&intermediate, 0, -1, 0, 0);
}

// Chooses the target and hands the matrices and constants to the device. Returns the result of the
// impostor set-up, or 0 without a device. The depth passes call it as well, through
// SetupRenderWithMatrices with no flags, so each step that only the main pass may take is guarded
// by a flag.
float Camera::SetupRender(ShaderGlobalState& state, const CameraMatrices& m, uint32_t flags)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return 0.0f;
    // The pool keeps no stereo byte of its own: the render loop's eye mode hook carries it.
    if (auto setEyeMode = GetRenderLoopCameraHooks().setPoolEyeMode)
        setEyeMode((flags & kRenderStereoSinglePass) ? kPoolEyeModeSideBySide : kPoolEyeModeNone);

    const bool hdr = UsesHighDynamicRange();
    m_HighDynamicRangeActive = hdr ? 1 : 0;
    // Set or cleared on every call, because the keyword would otherwise carry over from the camera
    // drawn before.
    if (hdr)
        KeywordWord(state) |= kKeywordHighDynamicRange;
    else
        KeywordWord(state) &= ~kKeywordHighDynamicRange;

    const bool needs = NeedsIntermediateTarget();
    const int32_t aa = GetAntiAliasing();
    ImageEffectChain* chain = ChainOf(*this);
    // Has to come before the target is chosen below, which reads the textures the chain holds.
    if ((flags & kRenderPrepareEffectTargets) && chain)
        chain->PrepareTargets(needs, hdr, aa);

    // Stays null when the camera draws straight to the back buffer, or when neither the effect
    // chain nor the camera's target texture supplies one.
    m_CurrentTarget = nullptr;
    if (!RendersStraightToBackBuffer(needs))
    {
        if ((flags & kRenderAlternateTarget) && chain)
            m_CurrentTarget = chain->secondTarget;
        else if (chain)
        {
            m_CurrentTarget = chain->GetFirstTarget();
            const bool noEffects = chain->opaqueEffects.empty() && chain->finalEffects.empty();
            if (needs && m_CurrentTarget && ResolvesTexturesForEffects() && noEffects)
                PrepareMultisampledSurfaces(m_CurrentTarget);
            // Clear modes 3 and 4 keep colour that is already in the camera's target. Drawing goes
            // to another texture here, so that colour is brought over first unless the caller's
            // flag forbids it.
            RenderTexture* targetTexture = GetTargetTexture();
            if (targetTexture && m_CurrentTarget && (m_ClearMode == 3 || m_ClearMode == 4) &&
                !(flags & kRenderNoTargetCopy))
                CopyKeptContents(state, *targetTexture, *m_CurrentTarget);
        }
        if (!m_CurrentTarget)
            m_CurrentTarget = GetTargetTexture();
    }

    if (flags & kRenderSetupTargets)
    {
        // The texture needs its device surfaces before it can be bound.
        if (m_CurrentTarget && !m_CurrentTarget->IsCreated())
            m_CurrentTarget->Create();
        const bool toBackBuffer = BindRenderTargets();
        RectInt viewport;
        // The viewport must match what was actually bound: the camera's rectangle on the screen
        // for the back buffer, its render rectangle for a texture. It is therefore worked out
        // after binding.
        RoundRectToPixels(toBackBuffer ? GetViewportPixels() : GetRenderViewportPixels(), viewport);
        device->SetViewport(viewport);
    }

    // Comes before SetShaderConstants, which updates the frustum planes from the device alone and
    // so depends on the matrices the device holds.
    device->SetProjectionMatrix(m.projection);
    device->SetViewMatrix(m.worldToView);
    SetShaderConstants(state, m);
    // An installed hook replaces the built-in function and must take the same arguments and return
    // the same kind of value.
    auto impostors = GetCameraRenderHooks().setImpostorCameraVectors;
    return (impostors ? impostors : &SetImpostorCameraVectors)(state.keywords, device->GetBuiltinValues(),
                                                               QualityImpostorFacing(), m.worldToView, m.position);
}

float Camera::SetupRenderWithMatrices(ShaderGlobalState& state, uint32_t flags)
{
    CameraMatrices m;
    GetMatrices(m);
    return SetupRender(state, m, flags);
}

float Camera::SetupRenderAsCurrent(ShaderGlobalState& state)
{
    GetCameraManager().SetCurrentCamera(this);
    return SetupRenderWithMatrices(state, kRenderEvenWhenDisabled | kRenderSetupTargets);
}

// ---- depth passes ------------------------------------------------------------------------------------------

std::array<int32_t, 8> DepthNormalsTextureDescription(const ApplicationSettings* settings)
{
    std::array<int32_t, 8> description;
    // Works on a copy, so the shared table keeps its value when the setting asks for a shallow
    // depth buffer.
    std::copy(std::begin(kDepthNormalsTextureDescription), std::end(kDepthNormalsTextureDescription),
              description.begin());
    if (settings && settings->shallowDepthBuffers)
        description[2] = 1;
    return description;
}

// Works out which depth textures this frame needs and draws them. The camera's own request is the
// start; shadows can add the depth texture on the forward side, and the deferred paths drop what
// they do not need.
void Camera::RenderDepthTextures(CameraRenderScope& scope, PreparedRenderData& prepared, uint32_t flags)
{
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!state)
        return;
    // Cleared first because the keyword is global. It comes back only for a perspective camera
    // with soft depth in its quality level, on a deferred path or when a depth texture is
    // requested.
    KeywordWord(*state) &= ~kKeywordSoftDepth;
    const bool soft = !m_Orthographic && QualitySoftDepth();
    uint32_t modes = m_DepthTextureMode;
    const int32_t path = GetRenderPath();
    const bool deferred = IsDeferred(path);
    if (soft && deferred)
        KeywordWord(*state) |= kKeywordSoftDepth;
    // A deferred path needs scene depth. If the device cannot offer its own depth buffer for
    // reading, a separate depth pass has to supply it.
    if (deferred && !ProvidesSceneDepth())
        modes |= kDepthTextureModeDepth;
    if (!deferred)
    {
        const TierDefaults* tier = CurrentTier();
        const bool screenShadows = tier && tier->cascadedShadows;
        ShaderSettings* settings = GetShaderSettings();
        // A replacement shader without a shadow-caster pass could not draw the depth pass, so
        // shadows do not request one in that case.
        const bool replacementAllows =
            scope.replacementShader == nullptr || ShaderDrawsDepth(scope.replacementShader);
        const bool haveShader = settings && FindLiveObject(settings->GetBuiltinShader(3).shader);
        // The collected shadows read this depth: only worth it when shadows are drawn at all.
        if (screenShadows && replacementAllows && haveShader && scope.visibleLights.anyDirectionalShadows &&
            AreShadowsEnabled(true))
            modes |= kDepthTextureModeDepth;
    }
    // After this a deferred path is left with the depth texture at most, and only on devices that
    // do not provide scene depth themselves.
    if (deferred)
    {
        if (ProvidesSceneDepth())
            modes &= ~kDepthTextureModeDepth;
        modes &= ~kDepthTextureModeDepthNormals;
    }
    if (modes == 0 || !RendersDepthTextures() || !IsValidForRendering())
        return;
    if (soft && (modes & kDepthTextureModeDepth))
        KeywordWord(*state) |= kKeywordSoftDepth;
    bool ran = false;
    if (modes & kDepthTextureModeDepth)
    {
        RenderDepthTexture(scope, prepared, *state, flags);
        ran = true;
    }
    if (modes & kDepthTextureModeDepthNormals)
    {
        RenderDepthNormalsTexture(scope, prepared, *state, flags);
        ran = true;
    }
    // The passes leave one of their own textures bound. On the OpenGL devices the camera's target,
    // which SetupRender recorded during those passes, is bound again here.
    GraphicsDevice* device = GetGraphicsDevice();
    const int32_t type = device ? device->GetDeviceType() : 0;
    if (ran && (type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore))
        RenderTexture::BindAsTarget(m_CurrentTarget, 0, -1, 0, 0);
}

void Camera::RenderDepthTexture(CameraRenderScope& scope, PreparedRenderData& prepared, ShaderGlobalState& state,
                                uint32_t flags)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // The last frame's texture goes back before a new one is requested, so the pool can hand out
    // the same one again.
    ReturnToPool(m_DepthTexture);
    m_DepthTexture = AcquireFromPool(kDepthTextureDescription);
    if (!m_DepthTexture || !device)
        return;
    m_DepthTexture->SetName(kDepthTextureName);
    m_DepthTexture->SetFilterMode(0);
    RenderTexture::BindAsTarget(m_DepthTexture, 0, -1, 0, 0);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ClearCurrentTarget(7, white, 1.0f, 0, state);
    // No flags are passed, so the set-up does not bind the camera's targets or change the viewport
    // through its target step, and only matrices and constants are meant to change.
    SetupRenderWithMatrices(state, 0);
    BeginStereoPass(*device, state, flags);
    HandViewportToVr(*this);
    RunCameraEvent(*this, kCameraEventBeforeDepth);
    // The depth pass uses the scene's replacement shader and tag, so the depth belongs to the same
    // geometry the scene passes will draw.
    OverrideShaderContext context;
    context.shader = scope.replacementShader;
    context.tagId = scope.replacementTag;
    DrawPreparedNodesBatched(prepared, context, false, state);
    EndStereoPass(*device, state, flags);
    EndDevicePass(*device);
    // Published under both names before the event below runs, so command lists attached to it can
    // already sample the texture.
    m_DepthTexture->SetAsGlobalTexture(GlobalName(kDepthTextureGlobal), state);
    m_DepthTexture->SetAsGlobalTexture(GlobalName(kLastDepthTextureGlobal), state);
    RunCameraEvent(*this, kCameraEventAfterDepth);
}

void Camera::RenderDepthNormalsTexture(CameraRenderScope&, PreparedRenderData& prepared, ShaderGlobalState& state,
                                       uint32_t flags)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // Looked up before anything is released: without the shader the method leaves the previous
    // texture where it is.
    Shader* shader = BuiltinShaderOfKind(kBuiltinShaderDepthNormals);
    if (!shader || !device)
        return;
    ReturnToPool(m_DepthNormalsTexture);
    m_DepthNormalsTexture = AcquireFromPool(DepthNormalsTextureDescription(GetApplicationSettings()).data());
    if (!m_DepthNormalsTexture)
        return;
    m_DepthNormalsTexture->SetName(kDepthNormalsTextureName);
    m_DepthNormalsTexture->SetFilterMode(0);
    RenderTexture::BindAsTarget(m_DepthNormalsTexture, 0, -1, 0, 0);
    const float color[4] = {kDepthNormalsClearValue, kDepthNormalsClearValue, 1.0f, 1.0f};
    ClearCurrentTarget(7, color, 1.0f, 0, state);
    SetupRenderWithMatrices(state, 0);
    BeginStereoPass(*device, state, flags);
    HandViewportToVr(*this);
    RunCameraEvent(*this, kCameraEventBeforeDepthNormals);
    // Every node is drawn with the built-in shader, which picks its sub-shader by the tag. A
    // replacement shader in the scope has no influence, which is why that parameter has no name.
    DrawPreparedNodesWithOverrideShader(prepared, shader, kDepthNormalsReplacementTag, state);
    EndStereoPass(*device, state, flags);
    EndDevicePass(*device);
    m_DepthNormalsTexture->SetAsGlobalTexture(GlobalName(kDepthNormalsTextureGlobal), state);
    m_DepthNormalsTexture->SetAsGlobalTexture(GlobalName(kLastDepthNormalsTextureGlobal), state);
    RunCameraEvent(*this, kCameraEventAfterDepthNormals);
}

// ---- the render --------------------------------------------------------------------------------------------

bool Camera::Render(CameraRenderScope& scope, ShaderGlobalState& state, const CameraMatrices* matrices,
                    uint32_t flags)
{
    // The scope must have been culled already; this method never culls.
    if (!IsValidForRendering() || scope.culled == 0)
        return false;
    if (m_Rendering)
    {
        LogMessage("A camera's render started again while the camera was rendering", 0, __FILE__,
                   kCameraReentrantRenderLine, 0x200, this, GetInstanceId());
        return false;
    }
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    // RenderWithReplacement opens the frame before calling, so that it knows whether it has to end
    // it. With a frame already open this does nothing.
    if (!device->IsInsideFrame())
        device->BeginFrame();

    // From here on each early return has to clear the flag again, or the camera would refuse all
    // later renders.
    m_Rendering = 1;
    GetCameraManager().SetCurrentCamera(this);
    GetEventCallbackLists().lists[kCameraAboutToRenderList].Invoke1(this);

    if (!(flags & kRenderNoNotifications))
    {
        RendererRegistry& registry = GetRendererRegistry();
        // Raised while scripts run and lowered right after them. The two calls have to stay
        // balanced.
        registry.AdjustIterationDepth(true);
        const uint32_t visibility = GetVisibilityFlags();
        SetVisibilityFlags(visibility | 0x40);
        MessageData message;
        SendMessageToEntity(kCameraPreRenderMessage, message);
        if (auto script = GetCameraRenderHooks().preRenderScript)
            script(*this);
        // Bit 0x40 is removed only if it was not set before the notifications. The flags are read
        // afresh, so other bits changed by a script survive.
        if (!(visibility & 0x40))
            SetVisibilityFlags(GetVisibilityFlags() & ~0x40u);
        registry.AdjustIterationDepth(false);
    }
    // Checked a second time because the notifications may have changed the camera.
    if (!IsValidForRendering())
    {
        LogMessage("A camera became unable to render in its own pre-render notification", 0, __FILE__,
                   kCameraInvalidatedByNotificationLine, 0x200, this, GetInstanceId());
        m_Rendering = 0;
        return false;
    }

    PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
    if (!prepared)
    {
        m_Rendering = 0;
        return false;
    }
    CameraMatrices local;
    if (!matrices)
    {
        // Read after the pre-render notifications, so a matrix changed by a script takes effect in
        // the same frame.
        GetMatrices(local);
        matrices = &local;
    }
    // The scene passes sample these textures, so they are drawn first. The full set-up follows
    // because the depth passes bind other targets and change the device state.
    RenderDepthTextures(scope, *prepared, flags);
    SetupRender(state, *matrices, flags | kRenderPrepareEffectTargets);
    RenderScenePasses(scope, *prepared, flags);

    // A disabled camera still draws its scene passes but gets no overlays, image effects or final
    // event, unless the flag insists.
    const bool drawsAll = (flags & kRenderEvenWhenDisabled) || IsActiveAndEnabled();
    if (drawsAll)
    {
        BeginStereoPass(*device, state, flags);
        if (!scope.replacementShader)
            DrawOverlays(scope, state, flags);
        // Runs after the overlays, so glows and flares go through the image effects as well. It
        // needs the render loop, which ReleaseFrameResources gives up at the end.
        if (m_RenderContext && m_RenderContext->loop)
            RenderLoop::RunImageEffects(*m_RenderContext, GetTargetTexture(), false);
        EndStereoPass(*device, state, flags);
    }
    // The intermediate texture has served its purpose here, so what follows is drawn over the
    // camera's real target.
    m_CurrentTarget = GetTargetTexture();
    // Cleared ahead of the screen overlay and the last event, so a render of this camera started
    // from there is not refused as nested.
    m_Rendering = 0;
    if (drawsAll)
    {
        if (!(flags & kRenderNoNotifications))
        {
            BeginStereoPass(*device, state, flags);
            DrawScreenOverlay(state, flags);
            EndStereoPass(*device, state, flags);
        }
        RunCameraEvent(*this, kCameraEventAfterEverything);
    }
    // The scope's jobs must be finished before the resources of the frame are given back.
    CameraRenderScope::WaitForJobs(scope);
    return ReleaseFrameResources(&scope);
}

void Camera::RenderScenePasses(CameraRenderScope& scope, PreparedRenderData& prepared, uint32_t flags,
                               ScenePassFunction pass, void* argument)
{
    if (!IsValidForRendering())
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!device || !state)
        return;
    CameraRenderContext& context = GetRenderContext();
    // A loop left in the context is released first, since the context is about to be bound and
    // filled again.
    if (context.loop)
        RenderLoop::ReleaseForCamera(context);
    BindCameraRenderContext(*this, context);
    RenderLoop::Create(*this, prepared.nodes, &prepared, context);
    BeginStereoPass(*device, *state, flags);
    // A caller's pass takes the place of the whole loop execution. It receives the prepared data
    // unless it brought an argument of its own, and it can count on a context that is already
    // bound.
    if (pass)
        pass(*this, context, argument ? argument : &prepared);
    else if (context.loop)
    {
        // The results keep a pointer to these inputs, so both have to stay alive until the loop
        // has run.
        CameraCullInputs inputs;
        BuildCameraCullInputs(scope.culling, scope, inputs);
        RenderLoopCullResults results;
        results.renderPath = GetRenderPath();
        results.cullInputs = &inputs;
        results.replacement.shader = scope.replacementShader;
        results.replacement.tag = scope.replacementTag;
        results.lights = &prepared.lights;
        results.renderScope = &scope;
        // The prepared data scheduled the nodes' light lists; the loop reads them now.
        WaitForJobGroup(prepared.lightLists.jobGroup);
        results.lightCandidates = NodeLightCandidates::Of(prepared.lightLists, prepared.nodes.GetNodeCount());
        RenderLoop::Execute(context, results, m_CurrentTarget, SkipsExtraNodeCallbacks());
    }
    // Also closes the stereo pass opened above, so it has to run whether or not anything was
    // drawn.
    FinishRendering(flags);
}

void Camera::FinishRendering(uint32_t flags)
{
    if (!(flags & kRenderNoNotifications))
    {
        // Walks the camera's own list, so a callback must not add or remove entries while it runs.
        for (const CameraCallback& callback : m_PostRenderCallbacks)
            callback.function(*this, callback.userData);
        MessageData message;
        SendMessageToEntity(kCameraPostRenderMessage, message);
        if (auto script = GetCameraRenderHooks().postRenderScript)
            script(*this);
    }
    if ((flags & kRenderEvenWhenDisabled) || IsActiveAndEnabled())
    {
        LightingModuleInterface* lighting = GetLightingModule();
        if (lighting && lighting->IsRunning())
            lighting->UpdateForCamera(this);
    }
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    // The counterpart of BeginStereoPass in RenderScenePasses. The device pass ends after it, in
    // the same order as in the depth passes.
    if (device && state)
        EndStereoPass(*device, *state, flags);
    if (device)
        EndDevicePass(*device);
    // Comes last, when the device pass has ended and nothing of this camera's scene is still being
    // drawn.
    if (auto housekeeping = GetCameraRenderHooks().shaderHousekeeping)
        housekeeping();
}

bool Camera::ReleaseFrameResources(CameraRenderScope* scope)
{
    // The scope is optional: without one only the camera's own resources are released.
    if (scope)
        ReleaseLightCommandListsAfterRender(scope->visibleLights);
    ReleaseCommandListsAfterRender(m_EventLists);
    if (m_RenderContext && m_RenderContext->loop)
        RenderLoop::ReleaseForCamera(*m_RenderContext);
    ReturnToPool(m_DepthTexture);
    ReturnToPool(m_DepthNormalsTexture);
    // A stereo camera keeps its temporary textures, since this runs after one eye and the other
    // may still need them. For other cameras each texture goes back to the pool before the list is
    // emptied, because emptying it alone would lose them.
    if (m_TemporaryTextures && !RendersStereo())
    {
        for (CameraTemporaryTexture& entry : *m_TemporaryTextures)
            ReturnToPool(entry.texture);
        m_TemporaryTextures->ResizeUninitialized(0);
    }
    // A stereo camera's second eye draws with the maps of the first.
    if (shadowMapCache && !RendersStereo())
        shadowMapCache->ReleaseAll();
    return true;
}

// ---- overlays ----------------------------------------------------------------------------------------------

void Camera::DrawOverlays(CameraRenderScope& scope, ShaderGlobalState& state, uint32_t flags)
{
    const CameraRenderHooks& hooks = GetCameraRenderHooks();
    GraphicsDevice* device = GetGraphicsDevice();
    // Draws both overlay kinds for one view, so single-pass stereo can repeat them per eye. Glows
    // are left out under a replacement shader, while the flare layer has no such test of its own.
    auto drawWith = [&](const Matrix4x4& view)
    {
        if (hooks.spriteOverlay && !scope.replacementShader)
            hooks.spriteOverlay(*this, scope, state, view);
        if (hooks.overlayLayer)
            hooks.overlayLayer(*this, view);
    };
    if ((flags & kRenderStereoSinglePass) && device)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            // The mask has one bit per eye: 1 for eye 0 and 2 for eye 1. The value 3 after the
            // loop turns both on again for whatever is drawn next.
            device->SetStereoEyeMask(uint32_t(eye + 1));
            drawWith(GetStereoViewMatrix(eye));
        }
        device->SetStereoEyeMask(3);
    }
    else
        drawWith(GetWorldToViewMatrix());
    // Outside the eye loop, so the manager hears of the camera once and not once per eye.
    GetCameraManager().NotifyAfterCameraRender();
}

void Camera::DrawScreenOverlay(ShaderGlobalState&, uint32_t flags)
{
    auto overlay = GetCameraRenderHooks().screenOverlay;
    if (!overlay)
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if ((flags & kRenderStereoSinglePass) && device)
    {
        // In single-pass stereo the camera's own rectangle does not describe an eye, so the
        // overlay is laid out in the viewport of eye 0.
        const RectInt& eye = device->GetStereoViewport(0);
        overlay(*this, Rect(float(eye.x), float(eye.y), float(eye.width), float(eye.height)), GetCullingMask());
    }
    else
        overlay(*this, GetViewportPixels(), GetCullingMask());
}

// ---- on request --------------------------------------------------------------------------------------------

void Camera::RenderWithReplacement(uint32_t flags, Shader* shader, const String& tag)
{
    // An explicit request renders the camera even when its component is disabled.
    flags |= kRenderEvenWhenDisabled;
    PrepareRenderFrame();
    // Cameras of kind 4 render without telling the global hooks or the list of on-request
    // callbacks.
    if (cameraKind != 4)
    {
        for (auto hook : GetCameraRenderHooks().globalRenderHooks)
            if (hook)
                hook();
        GetEventCallbackLists().lists[kCameraRenderedOnRequestList].Invoke1(this);
    }
    ShaderGlobalState* state = GetShaderGlobalState();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!state || !device)
        return;
    DeviceStateSnapshot snapshot;
    DeviceStateSnapshot::Init(snapshot);
    // The same flag guards the restore below. Restoring a snapshot that was only initialized would
    // overwrite the device state with defaults.
    if (!(flags & kRenderSkipSnapshot))
        DeviceStateSnapshot::Capture(snapshot, *state);
    GetCameraManager().SetCurrentCamera(this);
    RefreshAspect();

    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    // The cull fills the scope that Render checks, so it has to come first.
    CullWithReplacement(shader, tag, scope);
    bool beganFrame = false;
    bool ready = true;
    // Readiness is asked only for a frame opened here; inside a frame that is already open the
    // device is taken as ready.
    if (!device->IsInsideFrame())
    {
        device->BeginFrame();
        beganFrame = true;
        ready = device->IsReadyToRender();
    }
    if (ready)
    {
        // A replacement render is silent: no pre-render or post-render messages, no post-render
        // callbacks and, since Render ties it to the same flag, no screen overlay.
        if (shader)
            flags |= kRenderNoNotifications;
        UpdateVelocity();
        Render(scope, *state, nullptr, flags);
        ClearTransientRenderList(0);
        if (!(flags & kRenderSkipSnapshot))
            DeviceStateSnapshot::Restore(snapshot, *state);
    }
    // Ends only a frame that was opened here, so a request made in the middle of another frame
    // leaves that frame open.
    if (beganFrame)
        device->EndFrame();
    // There is no return between Begin and this call, so the scope is closed even when the device
    // was not ready.
    CameraRenderScope::End(scope);
}

// ---- the device state snapshot -----------------------------------------------------------------------------

namespace
{

// The two names RenderDepthTexture publishes its texture under. Without saving them, a render in
// the middle of another camera's frame would leave that camera with the wrong depth.
const char* const kSnapshotDepthGlobals[2] = {kDepthTextureGlobal, kLastDepthTextureGlobal};

} // namespace

void DeviceStateSnapshot::Init(DeviceStateSnapshot& snapshot)
{
    snapshot = DeviceStateSnapshot();
}

void DeviceStateSnapshot::Capture(DeviceStateSnapshot& snapshot, ShaderGlobalState& state)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    device->GetViewport(snapshot.viewport);
    device->GetScissorRect(snapshot.scissor);
    snapshot.scissorEnabled = device->IsScissorEnabled() ? 1 : 0;
    snapshot.deviceFlag = device->GetDeviceFlagD() ? 1 : 0;
    RenderTexture* bound = GetBoundRenderTexture(0);
    // Objects are remembered by instance id and not by pointer. One destroyed during the render is
    // then simply not found when the state is restored. An id of 0 stands for none.
    snapshot.renderTexture = bound ? bound->GetInstanceId() : 0;
    CameraView* current = GetCameraManager().GetCurrentCamera();
    const Camera* camera = dynamic_cast<const Camera*>(current);
    snapshot.camera = camera ? camera->GetInstanceId() : 0;
    snapshot.world = device->GetWorldMatrix();
    snapshot.view = device->GetViewMatrix();
    snapshot.projection = device->GetProjectionMatrix();
    for (int32_t i = 0; i < 2; ++i)
    {
        const int32_t position =
            state.sheet.FindPosition(kPropertyTexture, ShaderPropertyName(kSnapshotDepthGlobals[i]).index);
        // Records whether the global existed at all, so Restore does not write an empty entry for
        // one that was never set.
        snapshot.hasDepthTexture[i] = position >= 0 ? 1 : 0;
        if (position >= 0)
            snapshot.depthTextures[i] = state.sheet.GetTextureEntry(position).slot;
    }
}

void DeviceStateSnapshot::Restore(const DeviceStateSnapshot& snapshot, ShaderGlobalState& state)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    GetCameraManager().SetCurrentCamera(dynamic_cast<Camera*>(FindLiveObject(snapshot.camera)));
    // Bound before the viewport and scissor are set, so that the saved rectangles have the last
    // word whatever binding does to them.
    RenderTexture::BindAsTarget(dynamic_cast<RenderTexture*>(FindLiveObject(snapshot.renderTexture)), 0, -1, 0, 0);
    device->SetDeviceFlagD(snapshot.deviceFlag != 0);
    device->SetViewport(snapshot.viewport);
    if (snapshot.scissorEnabled)
        device->SetScissorRect(snapshot.scissor);
    else
        device->DisableScissor();
    device->SetProjectionMatrix(snapshot.projection);
    device->SetViewMatrix(snapshot.view);
    device->SetWorldMatrix(snapshot.world);
    // Follows the matrices, because the planes are derived from what the device now holds.
    UpdateDeviceFrustumPlanes(*device);
    // A name that had no texture at capture time is skipped and keeps what the render gave it.
    for (int32_t i = 0; i < 2; ++i)
        if (snapshot.hasDepthTexture[i])
            state.sheet.SetTexture(ShaderPropertyName(kSnapshotDepthGlobals[i]), snapshot.depthTextures[i].texture,
                                   snapshot.depthTextures[i].dimension, snapshot.depthTextures[i].extra);
}

// ---- the overlay passes and the end of a pass --------------------------------------------------------------

namespace
{

template <class T> T* ActiveComponentOf(const Camera& camera)
{
    Entity* entity = camera.GetEntity();
    T* component = entity ? entity->GetComponent<T>() : nullptr;
    // An absent entity, a missing component and a disabled one all give null, so callers need a
    // single test.
    return component && component->IsActiveAndEnabled() ? component : nullptr;
}

void DrawGlows(Camera&, CameraRenderScope& scope, ShaderGlobalState& state, const Matrix4x4& view)
{
    if (GlowRegistry* glows = GetGlowRegistry())
        glows->Render(scope.replacementShader, &state, view);
}

void DrawFlares(Camera& camera, const Matrix4x4& view)
{
    // The component serves only as a switch: a camera without an active one shows no flares,
    // though the registry is what draws them.
    if (!ActiveComponentOf<FlareViewer>(camera))
        return;
    if (FlareRegistry* flares = GetFlareRegistry())
        flares->Render(view);
}

void DrawScreenElements(Camera& camera, const Rect& viewport, uint32_t cullingMask)
{
    if (ScreenElementLayer* layer = ActiveComponentOf<ScreenElementLayer>(camera))
        layer->Render(viewport, cullingMask, nullptr);
}

void FinishDevicePass(GraphicsDevice& device)
{
    device.FinishRendering();
}

} // namespace

void InstallCameraOverlayHooks()
{
    // Until this has run, Render finds these entries empty and skips the steps. Installing again
    // just writes the same pointers.
    CameraRenderHooks& hooks = GetCameraRenderHooks();
    hooks.spriteOverlay = &DrawGlows;
    hooks.overlayLayer = &DrawFlares;
    hooks.screenOverlay = &DrawScreenElements;
    hooks.endPass = &FinishDevicePass;
    // A camera's passes can queue shaders for a refresh or a reset; the next
    // camera draws with them settled.
    hooks.shaderHousekeeping = &ProcessShaderQueues;
}

// ---- the pass hook -----------------------------------------------------------------------------------------

void InstallCameraRenderPassHook()
{
    // The lambda captures nothing, so it converts to the plain function pointer the table holds.
    // The flags cross the hook as signed and are turned back into the same bits. Without a global
    // shader state the call does nothing.
    GetCameraPassHooks().render = [](Camera& camera, CameraRenderScope& scope, int32_t flags)
    {
        if (ShaderGlobalState* state = GetShaderGlobalState())
            camera.RenderWithDefaults(scope, *state, uint32_t(flags));
    };
}
