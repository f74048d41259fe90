/*
 * Renders a camera for a headset or a stereo display: it decides whether the camera is stereo,
 * supplies each eye's view and projection, and runs the culls and draws. RenderStereo drives this:
 * it saves the camera's state, overwrites aspect and matrices for the eyes, culls once for both or
 * once per eye, draws, and puts the state back. While m_RenderingToEyeTarget is set, the rest of
 * the camera measures against the eye target. BeginStereoPass and EndStereoPass bracket a
 * single-pass draw and must get the same flags. The per-eye getters are const, yet refresh the
 * stored matrices from the VR module while the automatic flags are set.
 */
#include "gfx/camera/CameraStereo.h"

#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/ShadowMapCache.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/DisplayManager.h"
#include "object/ManagerTable.h"

#include <cmath>

namespace
{

int32_t RoundToPixel(float value)
{
    // Halves round up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return int32_t(std::floor(value + 0.5f));
}

// The draw callback RenderStereo falls back on when the caller passes none; it needs no user data.
bool RenderThroughCamera(Camera& camera, CameraRenderScope& scope, ShaderGlobalState& state,
                         const CameraMatrices* matrices, uint32_t flags, void*)
{
    return camera.Render(scope, state, matrices, flags);
}

} // namespace

// Mask 3 gives [0, 2), mask 1 gives [0, 1) and mask 2 gives [1, 2). Mask 0 gives the empty range
// [1, 1), unless the camera is single-eye, which gives [0, 1) whatever the mask.
void GetStereoEyeRange(const Camera& camera, int32_t& first, int32_t& end)
{
    first = (camera.singleEyeStereo || (camera.stereoEyeMask & 1)) ? 0 : 1;
    end = (!camera.singleEyeStereo && (camera.stereoEyeMask & 2)) ? 2 : 1;
}

void InstallCameraStereoPassHooks()
{
    CameraPassHooks& hooks = GetCameraPassHooks();
    hooks.rendersStereo = [](const Camera& camera) { return camera.RendersStereo(); };
    hooks.renderStereo = [](Camera& camera, int32_t flags)
    { camera.RenderStereo(uint32_t(flags), 0, &RenderThroughCamera, nullptr); };
}

void UninstallCameraStereoPassHooks()
{
    CameraPassHooks& hooks = GetCameraPassHooks();
    hooks.rendersStereo = nullptr;
    hooks.renderStereo = nullptr;
}

// ---- decisions ---------------------------------------------------------------------------------------------

bool Camera::RendersStereo() const
{
    VrModuleInterface* vr = GetVrModule();
    const bool headset = vr && vr->IsActive() && stereoEyeMask != 0;
    // A camera drawing into a texture stays mono unless the headset handed it
    // an eye target for this render.
    if (cameraKind != kCameraKindHeadsetView && GetTargetTexture() && !m_RenderingToEyeTarget)
        return false;
    // A stereo display is enough by itself, with no VR module and whatever the eye mask.
    DisplayManager* display = GetDisplayManager();
    return (display && display->IsStereoDisplay()) || headset;
}

int32_t Camera::GetStereoMode() const
{
    if (!RendersStereo())
        return 0;
    // One pass for both eyes needs view and projection from the headset. A matrix set by hand
    // clears its automatic flag, which takes an ordinary two-eyed camera back to a pass per eye.
    const bool bothEyesFollowHeadset =
        m_Automatic[kAutoStereoViews] && m_Automatic[kAutoStereoProjections] && stereoEyeMask == 3;
    if (!bothEyesFollowHeadset && !singleEyeStereo)
        return 0;
    const ApplicationSettings* settings = GetApplicationSettings();
    const GraphicsCaps& caps = GetGraphicsCaps();
    switch (settings ? settings->stereoMode : 0)
    {
    case 1:
        // The caps value is itself the mode; where it is 0, RenderStereo draws the eyes one after
        // the other.
        return caps.stereoMode1Support;
    case 2:
        return caps.supportsStereoMode2 ? kStereoModeSlices : 0;
    default:
        return 0;
    }
}

// ---- per-eye matrices --------------------------------------------------------------------------------------

const Matrix4x4& Camera::GetStereoViewMatrix(int32_t eye) const
{
    // Keeps the index to 0 or 1: 2 becomes 0 and 3 becomes 1.
    eye &= 1;
    // With a matrix set by hand, or without a module, the stored one is returned as it stands. The
    // result refers to that store, so a later call for the same eye may change what the caller
    // sees through it.
    if (m_Automatic[kAutoStereoViews] && RendersStereo())
        if (VrModuleInterface* vr = GetVrModule())
            m_StereoView[eye] = vr->GetEyeViewMatrix(*this, eye);
    return m_StereoView[eye];
}

const Matrix4x4& Camera::GetStereoProjectionMatrix(int32_t eye) const
{
    eye &= 1;
    if (m_Automatic[kAutoStereoProjections] && RendersStereo())
        if (VrModuleInterface* vr = GetVrModule())
            m_StereoProjection[eye] = vr->GetEyeProjectionMatrix(*this, eye);
    return m_StereoProjection[eye];
}

const Matrix4x4& Camera::GetStereoViewProjectionMatrix(int32_t eye) const
{
    eye &= 1;
    const Matrix4x4& view = GetStereoViewMatrix(eye);
    const Matrix4x4& projection = GetStereoProjectionMatrix(eye);
    // Multiplied anew on each call, since either factor may just have been refreshed by its
    // getter.
    Matrix4x4::MultiplySimd(projection, view, m_StereoViewProjection[eye]);
    return m_StereoViewProjection[eye];
}

void Camera::GetStereoSkyProjection(int32_t eye, float nearDistance, Matrix4x4& out) const
{
    // The depth range is changed on a copy, so the stored eye projection keeps its own.
    out = GetStereoProjectionMatrix(eye);
    out.AdjustDepthRange(nearClip, nearDistance, farClip);
}

void Camera::SetStereoViewMatrix(int32_t eye, const Matrix4x4& m)
{
    m_StereoView[eye & 1] = m;
    // The flag covers both eyes: setting one eye also ends the refresh of the other, which keeps
    // its last stored matrix.
    m_Automatic[kAutoStereoViews] = 0;
}

void Camera::SetStereoProjectionMatrix(int32_t eye, const Matrix4x4& m)
{
    m_StereoProjection[eye & 1] = m;
    m_Automatic[kAutoStereoProjections] = 0;
}

float Camera::GetVerticalFov() const
{
    VrModuleInterface* vr = GetVrModule();
    if (!m_FieldOfViewFromVr || !vr)
        return m_FieldOfView;
    const bool followsHeadset =
        (IsWorldRunning() && cameraKind == kCameraKindOrdinary) || cameraKind == kCameraKindHeadsetView;
    // The headset's value overwrites the stored field of view, so it remains the answer after the
    // headset stops providing one.
    if (vr->ProvidesFieldOfView() && followsHeadset && RendersStereo())
        m_FieldOfView = vr->GetFieldOfView();
    return m_FieldOfView;
}

float Camera::GetStereoSeparation() const
{
    if (m_Automatic[kAutoStereoViews])
        if (VrModuleInterface* vr = GetVrModule(); vr && vr->ProvidesSeparation())
            return vr->GetSeparation();
    return m_StereoSeparation;
}

// ---- single-pass set-up ------------------------------------------------------------------------------------

void Camera::BeginStereoPass(GraphicsDevice& device, ShaderGlobalState& state, uint32_t flags)
{
    // The side-by-side flag wins when both are set; with neither, device and keywords stay
    // untouched.
    if (flags & kRenderStereoSinglePass)
    {
        device.SetStereoRenderingMode(GetGraphicsCaps().stereoMode1Support);
        SetFirstKeywordBit(state, kSinglePassStereoKeywordBit, true);
    }
    else if (flags & kRenderStereoMode2)
    {
        device.SetStereoRenderingMode(kStereoModeSlices);
        SetFirstKeywordBit(state, kStereoSlicesKeywordBit, true);
    }
    else
        return;

    int32_t first = 0;
    int32_t end = 0;
    GetStereoEyeRange(*this, first, end);
    VrModuleInterface* vr = GetVrModule();
    const int32_t width = device.GetCurrentTargetWidth();
    const int32_t height = device.GetCurrentTargetHeight();
    const RectInt pixels = GetViewportPixelsRounded();
    const bool fullTarget = pixels.width == width && pixels.height == height;
    for (int32_t eye = first; eye < end; ++eye)
    {
        // Held by value, because the getters return references into the camera's store, which a
        // later call may refresh.
        const Matrix4x4 projection = GetStereoProjectionMatrix(eye);
        const Matrix4x4 view = GetStereoViewMatrix(eye);
        Matrix4x4 inverseProjection;
        projection.Invert(inverseProjection);
        Matrix4x4 cameraView;
        // The view with its z axis negated; the inverse of this product becomes the
        // camera-to-world matrix.
        cameraView.SetScale(Vector3(1.0f, 1.0f, -1.0f));
        cameraView.MultiplyInPlace(view);
        Matrix4x4 cameraToWorld;
        // The affine inverse is tried first; a matrix it refuses goes through the general one.
        if (!cameraView.InvertAffine(cameraToWorld))
            cameraView.Invert(cameraToWorld);
        device.SetStereoMatrix(eye, kStereoProjection, projection);
        device.SetStereoMatrix(eye, kStereoView, view);
        device.SetStereoMatrix(eye, 16, projection);
        device.SetStereoMatrix(eye, kStereoInverseProjection, inverseProjection);
        device.SetStereoMatrix(eye, kStereoCameraView, cameraView);
        device.SetStereoMatrix(eye, kStereoCameraToWorld, cameraToWorld);

        Rect fraction;
        // The eye's matrices are already set here; only its viewport is left alone when the module
        // gives none.
        if (!vr || !vr->GetEyeViewport(eye, normalizedViewport, fraction))
            continue;
        // In a 2000 by 1000 target, a camera over the whole of it gets x 0 and x 1000, each 1000
        // wide. Otherwise the module's fraction is scaled: x 0.5 and width 0.25 give x 1000 and
        // width 500.
        RectInt rect;
        if (fullTarget)
            // A camera over the whole target gives each eye its half.
            rect = {RoundToPixel(float(eye) * float(width) * 0.5f), 0, RoundToPixel(float(width) * 0.5f), height};
        else
            rect = {RoundToPixel(fraction.x * float(width)), RoundToPixel(fraction.y * float(height)),
                    RoundToPixel(fraction.width * float(width)), RoundToPixel(fraction.height * float(height))};
        device.SetStereoViewport(eye, rect);
    }
}

void Camera::EndStereoPass(GraphicsDevice& device, ShaderGlobalState& state, uint32_t flags)
{
    // The flags are tested in the same order as in BeginStereoPass, so the keyword bit cleared is
    // the one that was set. The eye matrices and viewports stay in the device.
    if (flags & kRenderStereoSinglePass)
    {
        device.SetStereoRenderingMode(0);
        SetFirstKeywordBit(state, kSinglePassStereoKeywordBit, false);
    }
    else if (flags & kRenderStereoMode2)
    {
        device.SetStereoRenderingMode(0);
        SetFirstKeywordBit(state, kStereoSlicesKeywordBit, false);
    }
}

// ---- the stereo render -------------------------------------------------------------------------------------

void Camera::RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderFunction render, void* userData)
{
    VrModuleInterface* vr = GetVrModule();
    ShaderGlobalState* state = GetShaderGlobalState();
    // Leaves before anything is changed, so there is nothing to restore.
    if (!vr || !state)
        return;
    if (!render)
        render = &RenderThroughCamera;

    // Set before the mode is asked for: RendersStereo would otherwise call an ordinary camera with
    // a target texture mono.
    m_RenderingToEyeTarget = 1;
    const Rect savedViewport = normalizedViewport;
    CameraMatrixState savedMatrices;
    SaveMatrixState(savedMatrices);

    int32_t first = 0;
    int32_t end = 0;
    GetStereoEyeRange(*this, first, end);
    const int32_t mode = GetStereoMode();
    // The aspect comes from the headset. Following is switched off below so that
    // SetViewportFraction, called between the eyes, does not work it out from the viewport again.
    m_Aspect = vr->GetAspectForViewport(normalizedViewport, first, mode);
    MakeProjectionDirty();
    m_AspectFollowsViewport = 0;

    // When this holds, one cull serves every eye drawn, even if mode is 0 and the eyes then get
    // separate passes.
    const bool single = (RendersStereo() && m_Automatic[kAutoStereoViews] && m_Automatic[kAutoStereoProjections] &&
                         stereoEyeMask == 3) ||
                        singleEyeStereo;
    vr->BeginStereoCamera(*this, single);

    // One cull result per eye; a shared cull fills only the first.
    CameraRenderScope scopes[2];
    CameraRenderScope::Begin(scopes[0]);
    CameraRenderScope::Begin(scopes[1]);
    const uint32_t occlusion = occlusionCulling ? kCullUseOcclusion : 0u;
    auto useEye = [this](int32_t eye)
    {
        SetWorldToViewMatrix(GetStereoViewMatrix(eye));
        // An oblique eye projection leaves the sky on the camera's own one.
        SetProjectionMatrix(GetStereoProjectionMatrix(eye));
    };
    if (single)
    {
        // The module's combined matrices replace the camera's for the cull alone; an eye's own are
        // set again before drawing.
        Matrix4x4 view, projection, extra;
        vr->GetCombinedCullMatrices(*this, view, projection, extra);
        SetWorldToViewMatrix(view);
        SetProjectionMatrix(projection);
        CullRequest request;
        request.camera = this;
        request.flags = cullFlags | kCullBothEyes | kCullBuildLightData | occlusion;
        Cull(request, scopes[0]);
    }
    else
    {
        m_RenderingToEyeTarget = 0;
        for (int32_t eye = first; eye < end; ++eye)
        {
            useEye(eye);
            CullRequest request;
            request.camera = this;
            request.flags = cullFlags | kCullBuildLightData | occlusion;
            Cull(request, scopes[eye]);
        }
    }
    UpdateVelocity();

    // A single pass needs both eyes in range, a shared cull and a mode. A single-eye camera has
    // end 1 and so takes the loop below.
    if (first == 0 && end == 2 && single && mode != 0)
    {
        // Both eyes in one pass.
        vr->BeginEye(*this, 0, mode);
        // The camera itself carries eye 0's matrices during the shared pass, and the flag added to
        // renderFlags names the technique that BeginStereoPass sets up.
        SetWorldToViewMatrix(GetStereoViewMatrix(0));
        SetProjectionMatrix(GetStereoProjectionMatrix(0));
        CameraMatrices matrices;
        GetMatrices(matrices);
        Render(scopes[0], *state, &matrices,
               renderFlags | (mode == kStereoModeSlices ? kRenderStereoMode2 : kRenderStereoSinglePass));
        vr->EndEye(*this, 0);
    }
    else
    {
        for (int32_t eye = first; eye < end; ++eye)
        {
            vr->BeginEye(*this, eye, 0);
            useEye(eye);
            CameraMatrices matrices;
            matrices.worldToView = GetWorldToViewMatrix();
            matrices.projection = GetProjectionMatrix();
            // The eye's position is the translation of its inverted view, elements 12 to 14.
            Matrix4x4 inverse;
            if (!matrices.worldToView.InvertAffine(inverse))
                matrices.worldToView.Invert(inverse);
            matrices.position = Vector3(inverse[12], inverse[13], inverse[14]);
            render(*this, single ? scopes[0] : scopes[eye], *state, &matrices, renderFlags, userData);
            vr->EndEye(*this, eye);
            // The headset may have moved the viewport to its eye.
            SetViewportFraction(savedViewport);
        }
    }

    // Cleared before viewport and aspect are restored, so that they are measured against the
    // camera's own target and not the eye's.
    m_RenderingToEyeTarget = 0;
    ClearTransientRenderList(0);
    BindOutputSurfaces(nullptr);
    vr->EndStereoCamera(*this);

    m_CurrentTarget = GetTargetTexture();
    BindRenderTargets();
    // Stereo renders keep their temporaries to the end of both eyes.
    if (m_TemporaryTextures)
    {
        RenderTexturePool* pool = GetRenderTexturePool();
        for (CameraTemporaryTexture& entry : *m_TemporaryTextures)
            if (pool && entry.texture)
                pool->Release(entry.texture);
        // Emptied so that the next render does not release the same textures again.
        m_TemporaryTextures->ResizeUninitialized(0);
    }
    if (shadowMapCache)
        shadowMapCache->ReleaseAll();

    // The viewport goes back first because ResetAspect measures it. Raising all dirty flags keeps
    // anything derived from an eye's matrices from being reused, and ResetAspect ties the aspect
    // to the viewport again.
    SetViewportFraction(savedViewport);
    RestoreMatrixState(savedMatrices);
    for (uint8_t& dirty : m_Dirty)
        dirty = 1;
    ResetAspect();

    CameraRenderScope::End(scopes[1]);
    CameraRenderScope::End(scopes[0]);
}
