#include "gfx/camera/CameraRenderLoopHooks.h"

#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/camera/ShadowMapCache.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/camera/shadows/ShadowCullingVolumes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/lighting/TextureSlotBinding.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/lights/LightCulling.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cstring>

namespace
{

// Every view the render loop draws in the player is a camera component.
Camera& AsCamera(CameraView& view)
{
    return static_cast<Camera&>(view);
}
const Camera& AsCamera(const CameraView& view)
{
    return static_cast<const Camera&>(view);
}

Texture* ResolveTexture(InstanceId id)
{
    return id != 0 ? dynamic_cast<Texture*>(ObjectRef::Get(id)) : nullptr;
}

// The scene render options' cookie for spot lights that have none.
Texture* SceneSpotCookie()
{
    const SceneRenderOptions* options = GetSceneRenderOptions();
    return options ? ResolveTexture(options->GetFirstTexture()) : nullptr;
}

// Asked on the main thread as each pass is prepared, read by that pass's draw
// jobs: the record is rewritten only when the texture is another one (a new
// start-up, another scene), never under a running pass.
const TextureSlotBinding* KeepBinding(TextureSlotBinding& binding, Texture* texture)
{
    TextureSlotBinding current;
    TextureSlotBinding::Fill(current, texture, false);
    if (std::memcmp(&current, &binding, sizeof(binding)) != 0)
        binding = current;
    return &binding;
}

ImageEffectChain* ChainOf(const Camera& camera)
{
    const CameraRenderLoopState* state = camera.GetRenderLoopState();
    return state ? state->effects : nullptr;
}

ImageEffectChain* ChainOf(const CameraRenderContext& context)
{
    return static_cast<ImageEffectChain*>(context.imageEffects);
}

bool ChainListEmpty(const CameraRenderContext& context, bool opaqueOnly)
{
    const ImageEffectChain* chain = ChainOf(context);
    if (!chain)
        return true;
    return opaqueOnly ? chain->opaqueEffects.empty() : chain->finalEffects.empty();
}

bool ChainHasEffects(const ImageEffectChain* chain)
{
    return chain && (!chain->opaqueEffects.empty() || !chain->finalEffects.empty());
}

// The camera drew its scene into one of the chain's own textures (a deferred
// camera always does, a forward one for its effects): the chain then hands
// that picture on to the camera's real target at the end, with or without
// effects, and nothing needs to be copied out of the target first.
bool RendersIntoIntermediate(const Camera& camera)
{
    const ImageEffectChain* chain = ChainOf(camera);
    const RenderTexture* current = camera.GetCurrentTarget();
    return chain && current && (current == chain->firstTarget || current == chain->secondTarget);
}

// What camera-sized pool requests measure: the viewport, in pixels of its
// target, of the camera that is rendering (an intermediate target it draws
// into has that size too).
bool CurrentCameraPixelRect(RectInt& out)
{
    const CameraView* camera = GetCameraManager().GetCurrentCamera();
    if (!camera)
        return false;
    RoundRectToPixels(camera->GetViewportPixels(-1), out);
    return true;
}

// ---- the camera's shadow-map cache ------------------------------------------------------------------------

const Camera* CameraOf(const CameraView* view)
{
    // The cache lives on the camera component; a bare view keeps nothing.
    return dynamic_cast<const Camera*>(view);
}

InstanceId LightIdOf(const ActiveLight& light)
{
    return light.settings ? light.settings->owner : 0;
}

void* FindCachedShadow(const CameraView* view, const ActiveLight& light)
{
    const Camera* camera = CameraOf(view);
    const InstanceId id = LightIdOf(light);
    return camera && camera->shadowMapCache && id != 0 ? camera->shadowMapCache->Find(id) : nullptr;
}

void StoreCachedShadow(const CameraView* view, const ShadowMapResult& result, const ActiveLight& light)
{
    const Camera* camera = CameraOf(view);
    if (!camera)
        return;
    const InstanceId id = LightIdOf(light);
    if (camera->shadowMapCache && id != 0)
        camera->shadowMapCache->Insert(id, result);
    else if (DynamicArray<CameraTemporaryTexture>* temporaries = camera->GetTemporaryTextures();
             temporaries && result.shadowMap)
        // A light without an instance id cannot be found again; its map still goes back with the
        // camera's other temporaries at the clean-up.
        temporaries->PushBack(CameraTemporaryTexture{0, result.shadowMap});
}

// ---- camera steps -----------------------------------------------------------------------------------------

void RunCameraEvent(CameraView& view, int32_t event)
{
    Camera& camera = AsCamera(view);
    if (CommandListArray* lists = camera.GetEventCommandLists())
        ExecuteEventCommandLists(lists, event, camera.GetInstanceId());
}

// The camera's viewport and matrices again after a pass drew elsewhere.
void ApplyCameraRenderState(CameraView& view, ShaderGlobalState*, uint32_t)
{
    Camera& camera = AsCamera(view);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    RectInt viewport;
    RoundRectToPixels(camera.GetRenderViewportPixels(), viewport);
    device->SetViewport(viewport);
    device->SetProjectionMatrix(camera.GetProjectionMatrix());
    device->SetViewMatrix(camera.GetWorldToViewMatrix());
}

void BindDepthTarget(CameraView& view, RenderTexture& texture, bool alone)
{
    Camera& camera = AsCamera(view);
    if (!texture.IsCreated() && !texture.Create())
        return;
    RenderSurface* color = texture.GetColorSurface();
    RenderSurface* depth = alone ? texture.GetDepthSurface() : camera.GetOutputDepthSurface();
    SetRenderTargets(1, &color, depth, &texture, 0, 0, 0, 0);
}

// The player's own shaders, for the kinds a project's settings may leave
// without one: the deferred paths then light their scenes, and the camera
// draws its depth-normals texture, as they do with a project's own.
Shader* PlayerBuiltinShader(int32_t kind)
{
    const char* name = kind == kBuiltinShaderDeferredLight  ? kDeferredLightShaderName
                       : kind == kBuiltinShaderPrePassLight ? kPrePassLightShaderName
                       : kind == kBuiltinShaderDepthNormals ? kDepthNormalsBuiltinName
                                                            : nullptr;
    return name ? FindBuiltinShader(name) : nullptr;
}

} // namespace

Shader* BuiltinShaderOfKind(int32_t kind)
{
    ShaderSettings* settings = GetShaderSettings();
    if (!settings)
        return nullptr;
    const InstanceId own = settings->GetBuiltinShader(kind).shader;
    return own != 0 ? dynamic_cast<Shader*>(FindLiveObject(own)) : PlayerBuiltinShader(kind);
}

namespace
{

// ---- shadow values
// ------------------------------------------------------------------------------------------

// The near and far planes and the shadow distance; the fade is computed over the shadow distance.
void CameraShadowProjection(const CameraView& view, Vector4& vector, float& a, float& b)
{
    const Camera& camera = AsCamera(view);
    const float distance = camera.GetShadowDistance();
    vector = Vector4(camera.GetNearClip(), camera.GetFarClip(), distance, 0.0f);
    a = distance;
    b = distance;
}

void CameraShadowFade(const CameraView& view, float strength, float a, float b, Vector4& out)
{
    ComputeShadowFadeParameters(AsCamera(view).GetFarClip(), strength, a, b, out);
}

void SaveStereo(const CameraView& view, SavedStereoMatrices& out)
{
    const Camera& camera = AsCamera(view);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        out.view[eye] = camera.GetStereoViewMatrix(eye);
        out.projection[eye] = camera.GetStereoProjection(eye);
    }
}

void SetStereo(CameraView& view, const SavedStereoMatrices& matrices)
{
    Camera& camera = AsCamera(view);
    for (int32_t eye = 0; eye < 2; ++eye)
        camera.SetStereoMatrices(eye, matrices.view[eye], matrices.projection[eye]);
}

void ReleasePooled(RenderTexture* texture)
{
    if (RenderTexturePool* pool = GetRenderTexturePool(); pool && texture)
        pool->Release(texture);
}

} // namespace

void InstallCameraRenderLoopHooks()
{
    RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    hooks.isOrthographic = [](const CameraView& view) { return AsCamera(view).GetOrthographic(); };
    hooks.transparencySortMode = [](const CameraView& view) { return AsCamera(view).transparencySortMode; };
    hooks.keepsMainProjection = [](const CameraView& view) { return AsCamera(view).keepMainProjection != 0; };
    hooks.viewMatrix = [](const CameraView& view) { return AsCamera(view).GetWorldToViewMatrix(); };
    hooks.drawSky = [](CameraView& view) { AsCamera(view).DrawSkyIfNeeded(); };
    hooks.clear = [](CameraView& view, bool colourOnly) { AsCamera(view).Clear(colourOnly); };
    hooks.applyRenderState = &ApplyCameraRenderState;
    hooks.runCommandBuffers = &RunCameraEvent;
    hooks.usesImageEffects = [](const CameraView& view) { return ChainHasEffects(ChainOf(AsCamera(view))); };
    // The effects' source must be copied out of what the camera drew only when
    // the camera drew somewhere else than the chain's texture (straight into
    // the window).
    hooks.needsIntermediateTarget = [](const CameraView& view, bool)
    {
        const Camera& camera = AsCamera(view);
        return ChainHasEffects(ChainOf(camera)) && !RendersIntoIntermediate(camera);
    };
    hooks.imageEffectSource = [](CameraRenderContext& context, bool opaqueOnly,
                                 bool usesEffects) -> RenderTexture*
    {
        // Without effects the camera keeps drawing into its own current target.
        if (const ImageEffectChain* chain = ChainOf(context); ChainHasEffects(chain))
            return chain->GetRenderTarget(usesEffects, opaqueOnly);
        return context.loop && context.loop->camera ? AsCamera(*context.loop->camera).GetCurrentTarget()
                                                    : nullptr;
    };
    // The chain is told whether the scene lies in its texture, whatever the
    // render loop copied: so a deferred camera without effects still gets its
    // picture blitted into its target.
    hooks.runImageEffects = [](CameraRenderContext& context, RenderTexture* target, bool usesEffects,
                               bool opaqueOnly, bool, bool highDynamicRange)
    {
        ImageEffectChain* chain = ChainOf(context);
        ShaderGlobalState* state = GetShaderGlobalState();
        const bool intermediate =
            context.loop && context.loop->camera && RendersIntoIntermediate(AsCamera(*context.loop->camera));
        if (chain && state)
            chain->Run(*state, target, intermediate, opaqueOnly, usesEffects, highDynamicRange);
    };
    hooks.currentTarget = [](const CameraView& view) { return AsCamera(view).GetCurrentTarget(); };
    hooks.setCurrentTarget = [](CameraView& view, RenderTexture* target)
    { AsCamera(view).SetCurrentTarget(target); };
    hooks.boundColorTarget = [] { return GetBoundRenderTexture(0); };
    hooks.applySceneOptions = []
    {
        if (SceneRenderOptions* options = GetSceneRenderOptions())
        {
            options->UploadAmbientToDevice();
            options->ApplyFog();
        }
    };
    hooks.getFogEnabled = []
    {
        const SceneRenderOptions* options = GetSceneRenderOptions();
        return options && options->GetFogEnabled();
    };
    hooks.setFogEnabled = [](bool enabled)
    {
        if (SceneRenderOptions* options = GetSceneRenderOptions())
            options->SetFogEnabled(enabled);
    };
    hooks.bindDepthTarget = &BindDepthTarget;
    hooks.supportsDepthTextures = [] { return GetGraphicsCaps().nativeDepthRenderTexture; };
    hooks.builtinShader = &BuiltinShaderOfKind;
    hooks.drawDepthPass = &DrawItemsDepthPass;
    hooks.drawWithReplacementShader = &DrawItemsWithReplacementShader;
    hooks.alternateProjection = [](const CameraView& view) { return AsCamera(view).GetMotionProjection(); };
    hooks.copyFromTarget = [](RenderTexture& texture, const RectInt& region)
    { texture.GrabFromCurrentTarget(region.x, region.y, region.width, region.height); };
    hooks.setFlipped = [](RenderTexture& texture, bool flipped) { texture.SetTexelHeightSign(!flipped); };
    // applyTargetState stays empty: every device in the build keeps the bound
    // target's contents until it is cleared, so there is no load action to
    // set before drawing on. getPoolEyeMode/setPoolEyeMode stay empty: the
    // render-texture pool makes no per-eye textures (no stereo output back end
    // exists), so there is no eye mode to switch.
    // The camera's grab textures go back to the pool for the next frame;
    // forgetting them would leave the pool counting them as taken for good.
    hooks.releaseGrabTextures = &ReleaseGrabTextures;
    hooks.frameRenderState = &GetShaderGlobalState;
    SetCurrentCameraRectQuery(&CurrentCameraPixelRect);

    ForwardShadowHooks& shadows = GetForwardShadowHooks();
    shadows.findCachedShadowData = &FindCachedShadow;
    shadows.cachedShadowMap = [](void* cached) -> void*
    { return static_cast<ShadowMapResult*>(cached)->shadowMap; };
    shadows.cachedViewMatrix = [](void* cached)
    { return static_cast<ShadowMapResult*>(cached)->worldToShadow[0]; };

    ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    maps.storeCachedShadowData = &StoreCachedShadow;
    maps.shadowProjectionParameters = &CameraShadowProjection;
    maps.shadowFadeParameters = &CameraShadowFade;
    maps.saveStereoMatrices = &SaveStereo;
    maps.setStereoMatrices = &SetStereo;
    maps.releaseTemporary = &ReleasePooled;
    // The point and spot lights' falloff over squared distance, for both paths.
    maps.attenuationTexture = []() -> const TextureSlotBinding*
    {
        static TextureSlotBinding binding;
        return KeepBinding(binding, GetBuiltinAttenuationTexture());
    };
    // The scene's default spot cookie, for spot lights without their own. No
    // scene cookie: none.
    maps.defaultSpotCookie = []() -> const TextureSlotBinding*
    {
        static TextureSlotBinding binding;
        Texture* cookie = SceneSpotCookie();
        return cookie ? KeepBinding(binding, cookie) : nullptr;
    };

    // What the deferred paths ask of the camera. The shadow entries are the
    // shadow-map code's (InstallShadowMapHooks). Left empty, and skipped by the
    // paths: the tier's screen-space shadows option (no graphics-tier
    // settings: off).
    DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    deferred.attenuationTexture = []() -> SceneObject* { return GetBuiltinAttenuationTexture(); };
    // The light volumes and reflection boxes: the built-in meshes drawn at
    // once with the pass the light pass prepared (its first word is the
    // vertex channels the pass reads).
    deferred.drawMeshWithPass = [](const uint32_t* pass, SceneObject* object, const Matrix4x4& matrix, int32_t subset)
    {
        Mesh* mesh = dynamic_cast<Mesh*>(object);
        if (pass && mesh)
            DrawMeshImmediate(*pass, *mesh, matrix, subset, 0);
    };
    deferred.resolveCookie = [](const LightSettings& light) -> SceneObject* { return ResolveTexture(light.cookie); };
    deferred.defaultSpotCookie = []() -> SceneObject* { return SceneSpotCookie(); };
    // With no light drawn the final pass reads "no light": black in linear
    // light, white in the LDR buffer's exponential encoding.
    deferred.defaultLightBuffer = [](bool highDynamicRange) -> SceneObject*
    { return highDynamicRange ? GetBuiltinBlackTexture() : GetBuiltinDefaultTexture(); };
    deferred.clearCamera = [](CameraView& view, bool) { AsCamera(view).Clear(false); };
    deferred.clearMode = [](const CameraView& view) { return int32_t(AsCamera(view).GetClearMode()); };
    // Every clear mode but "nothing" (4) clears depth and stencil.
    deferred.clearsStencil = [](const CameraView& view) { return AsCamera(view).GetClearMode() != 4; };
    deferred.storeCachedShadow = [](const void* target, const ActiveLight& light, const LightShadowResult& result)
    {
        ShadowMapResult full;
        full.shadowMap = result.shadowMap;
        for (int32_t i = 0; i < 4; ++i)
            full.worldToShadow[i] = result.worldToShadow[i];
        StoreCachedShadow(static_cast<const CameraView*>(target), full, light);
    };
    deferred.viewportToWorldPoint = [](const CameraView& view, const Vector3& point)
    { return AsCamera(view).ViewportToWorldPoint(point); };
    deferred.shadowFadeParameters = [](const CameraView& view, float opacity)
    {
        Vector4 projection;
        float a = 0.0f;
        float b = 0.0f;
        CameraShadowProjection(view, projection, a, b);
        Vector4 out;
        CameraShadowFade(view, opacity, a, b, out);
        return out;
    };
    deferred.shadowProjection = [](const CameraView& view)
    {
        Vector4 projection;
        float a = 0.0f;
        float b = 0.0f;
        CameraShadowProjection(view, projection, a, b);
        return projection;
    };
    deferred.qualityShadows = []
    {
        const QualityLevels* levels = GetQualityLevels();
        return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().shadowMode : 0;
    };
    deferred.qualityShadowSetting = []
    {
        const QualityLevels* levels = GetQualityLevels();
        return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().shadowProjectionMode : 0;
    };
    deferred.opaqueSortMode = [](const CameraView& view) { return AsCamera(view).opaqueSortMode; };
    deferred.previousViewProjection = [](const CameraView& view) { return AsCamera(view).GetPreviousViewProjection(); };

    DeferredPathHooks& paths = GetDeferredPathHooks();
    paths.drawDepthPass = [](RenderLoop& loop, const DynamicArray<RenderItem>& items, int32_t,
                             ShaderGlobalState& passContext)
    { DrawItemsDepthPass(loop, items, loop.noReplacement, &passContext); };
    paths.ambientColor = []
    {
        const SceneRenderOptions* options = GetSceneRenderOptions();
        return options ? options->GetAmbientSkyColor() : Color(0, 0, 0, 0);
    };
    paths.workerCount = &GetWorkerThreadCount;
    paths.blitWithMaterial = [](RenderTexture* source, RenderTexture* target, Material& material)
    {
        if (ShaderGlobalState* state = GetShaderGlobalState())
            Blit(*state, source, target, &material, 0, kBlitBindDestination | kBlitBindSourceAsMainTexture, -1,
                 Vector2(1, 1), Vector2(0, 0));
    };
    // Direct3D 9 copies the bound depth only where the current tier draws
    // screen-space shadows (which read the copy) and the device makes and
    // samples depth textures of its own.
    paths.tierCopiesDepth = []
    {
        const ShaderSettings* settings = GetShaderSettings();
        const GraphicsCaps& caps = GetGraphicsCaps();
        const int32_t tier = std::clamp(caps.graphicsTier, 0, kGraphicsTierCount - 1);
        return settings && settings->GetTierDefaults(tier).cascadedShadows && caps.nativeDepthRenderTexture &&
               caps.supportsReadableDepth;
    };
    paths.leftoverDepthBias = [] { return GetGraphicsCaps().biasesLeftoverDepth; };
    paths.findShader = [](const char* name) -> Shader*
    {
        const GraphicsOptions* options = GetGraphicsOptions();
        return options && name ? options->FindShader(name) : nullptr;
    };

    // The flare pass reads the scene's fog through the view's own table. The
    // screen blit stays empty: the passes then draw their full-screen
    // rectangle themselves.
    CameraViewHooks& view = GetCameraViewHooks();
    view.getSceneFog = [](float& density)
    {
        const SceneRenderOptions* options = GetSceneRenderOptions();
        if (!options || !options->GetFogEnabled())
            return false;
        density = options->GetFogDensity();
        return true;
    };
}

void UninstallCameraRenderLoopHooks()
{
    GetRenderLoopCameraHooks() = RenderLoopCameraHooks();
    GetCameraViewHooks() = CameraViewHooks();
    if (GetCurrentCameraRectQuery() == &CurrentCameraPixelRect)
        SetCurrentCameraRectQuery(nullptr);
    DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    deferred.clearCamera = nullptr;
    deferred.clearMode = nullptr;
    deferred.clearsStencil = nullptr;
    deferred.storeCachedShadow = nullptr;
    deferred.viewportToWorldPoint = nullptr;
    deferred.shadowFadeParameters = nullptr;
    deferred.shadowProjection = nullptr;
    deferred.qualityShadows = nullptr;
    deferred.qualityShadowSetting = nullptr;
    deferred.opaqueSortMode = nullptr;
    deferred.previousViewProjection = nullptr;
    GetDeferredPathHooks().drawDepthPass = nullptr;
    GetDeferredPathHooks().findShader = nullptr;
    GetDeferredPathHooks().ambientColor = nullptr;
    GetDeferredPathHooks().workerCount = nullptr;
    GetDeferredPathHooks().blitWithMaterial = nullptr;
    GetDeferredPathHooks().tierCopiesDepth = nullptr;
    GetDeferredPathHooks().leftoverDepthBias = nullptr;
    ForwardShadowHooks& shadows = GetForwardShadowHooks();
    shadows.findCachedShadowData = nullptr;
    shadows.cachedShadowMap = nullptr;
    shadows.cachedViewMatrix = nullptr;
    ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    maps.storeCachedShadowData = nullptr;
    maps.shadowProjectionParameters = nullptr;
    maps.shadowFadeParameters = nullptr;
    maps.saveStereoMatrices = nullptr;
    maps.setStereoMatrices = nullptr;
    maps.releaseTemporary = nullptr;
    maps.attenuationTexture = nullptr;
    maps.defaultSpotCookie = nullptr;
    deferred.attenuationTexture = nullptr;
    deferred.drawMeshWithPass = nullptr;
    deferred.resolveCookie = nullptr;
    deferred.defaultSpotCookie = nullptr;
    deferred.defaultLightBuffer = nullptr;
}

void BindCameraRenderContext(Camera& camera, CameraRenderContext& context)
{
    context.imageEffects = ChainOf(camera);
    context.imageEffectsEmpty = &ChainListEmpty;
}
