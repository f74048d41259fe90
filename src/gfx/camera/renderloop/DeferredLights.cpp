/*
 * Draws the lights of a deferred camera, either into a separate light buffer that a later pass
 * samples (RenderLights) or onto the camera's target (RenderDeferredLights). Both entry points
 * load the shared meshes and a cached material, begin a light pass, fire the before-lights event
 * and send every list entry, the main light last, through DrawLight. DrawLight prepares the
 * light's constants and its shadow, then draws its shape once or twice with stencil, raster and
 * depth states chosen by the small decision functions. A LightDrawState lives for one pass and
 * carries the light buffer, the material and a cache of the last states sent. Work that belongs to
 * other systems goes through hooks, which are tested for null before each call.
 */
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/DeferredPaths.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraView.h"
#include "resources/BuiltinResources.h"
#include "gfx/lights/LightCulling.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Filled by LoadLightMeshes in the order of kLightMeshNames: 0 large sphere, 1 small sphere, 2
// cone, 3 reflection box. DrawLightShape indexes the first three by number, so the two arrays have
// to keep the same order.
SceneObject* s_LightMeshes[4] = {};
// Slot 0 holds the material of the deferred lights, slot 1 that of the pre-pass lights.
// GetLightMaterial fills them on demand.
Material* s_LightMaterials[2] = {};
const char* const kLightMeshNames[4] = {kLightMeshLargeSphereName, kLightMeshSmallSphereName, kLightMeshConeName,
                                        kReflectionBoxMeshName};

// The pool's default and default HDR colour formats.
constexpr int32_t kDefaultColorFormat = 7;
constexpr int32_t kDefaultHdrColorFormat = 9;

const Matrix4x4 kIdentity = [] {
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}();

Vector3 ColumnOf(const Matrix4x4& m, int32_t column)
{
    return Vector3(m.Get(0, column), m.Get(1, column), m.Get(2, column));
}

void SetDeviceVector(GraphicsDevice& device, int32_t index, const Vector4& value)
{
    device.GetBuiltinValues().vectors[index] = value;
}

void RunEvent(CameraView& camera, int32_t event)
{
    if (auto run = GetRenderLoopCameraHooks().runCommandBuffers)
        run(camera, event);
}

RenderTexture* AcquireTexture(int32_t width, int32_t height, int32_t depth, int32_t format, const char* name)
{
    // Null when there is no pool or the pool hands out nothing, so callers check the result. A
    // texture that is returned stays the caller's until it goes to GiveBack or is passed on.
    RenderTexturePool* pool = GetRenderTexturePool();
    RenderTexture* texture = pool ? pool->Acquire(width, height, depth, format, 0, 0, 0, 1) : nullptr;
    if (!texture)
        return nullptr;
    texture->SetName(name);
    texture->SetFilterMode(0);
    texture->Create();
    return texture;
}

void GiveBack(RenderTexture* texture)
{
    // Accepts null, so DrawLight can call it for a light that borrowed no texture.
    if (RenderTexturePool* pool = GetRenderTexturePool(); pool && texture)
        pool->Release(texture);
}

const StencilStateDescription kStencilOff = {0, 0xFF, 0xFF, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};

} // namespace

DeferredCameraHooks& GetDeferredCameraHooks()
{
    // One instance for the whole program, built on first use. An unset hook makes its step drop
    // out or take a default, for example quality level 0 when qualityShadows is missing, which
    // turns the shadows off.
    static DeferredCameraHooks hooks;
    return hooks;
}

bool CoarseFrontToBack(const CameraView& camera)
{
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    const int32_t mode = hooks.opaqueSortMode ? hooks.opaqueSortMode(camera) : 0;
    // Mode 1 forces the sort and mode 0 leaves it to the device: front to back unless the device
    // reports that it sorts coarsely itself. Any other mode answers false. With neither hook set
    // the mode is 0 and the answer is true.
    return mode == 1 || (mode == 0 && !(hooks.deviceSortsCoarsely && hooks.deviceSortsCoarsely()));
}

// ---- decisions ----------------------------------------------------------------------------------------------

int32_t LightStencilMode(const LightSettings& light)
{
    // The area type is tested first, so an area light gets mode 2 even when it has no baked id.
    // For the other types a negative id means mode 0, and bakeMode then separates 1 from 2.
    if (light.type == kLightArea)
        return 2;
    if (light.bakedLightId < 0)
        return 0;
    return light.bakeMode == 1 ? 1 : 2;
}

LightPassPlan PlanLightPasses(int32_t stencilMode)
{
    // The offsets are added to the stencil reference by LightPassStencil. Mode 0 draws once with
    // reference 128, mode 1 once with 128 + 64 = 192, and mode 2 draws twice, with offset 64 first
    // and 0 second. DrawLight also relies on this order for its fade vectors.
    if (stencilMode == 0)
        return {1, {0, 0}};
    if (stencilMode == 1)
        return {1, {64, 0}};
    return {2, {64, 0}};
}

uint8_t ExcludedChannelBits(uint32_t affectedLayers, const LightChannelMap& channels)
{
    // Collects the channels of the layers that the light does not affect. With layer 8 on channel
    // 1, layer 9 on channel 2 and a mask holding only layer 8, the result is 1 << 2 = 4. Layers
    // with a negative channel add nothing. The result has eight bits, so only channels 0 to 7 can
    // be represented.
    uint8_t bits = 0;
    for (int32_t layer = 0; layer < 32; ++layer)
    {
        const int32_t channel = channels.channels[layer];
        if (channel >= 0 && (affectedLayers & (1u << layer)) == 0)
            bits |= uint8_t(1u << channel);
    }
    return bits;
}

StencilStateDescription LightPassStencil(int32_t stencilMode, uint8_t channelMask, bool markVolume, int32_t offset,
                                         int32_t& reference)
{
    StencilStateDescription s{};
    s.enabled = 1;
    // The channel bits are added to the read mask but not to the reference, so they take part in
    // the comparison without being asked for. In mode 1 with no channels both the mask and the
    // reference are 192, so bit 64 counts as well as bit 128; in mode 0 both are 128.
    s.readMask = uint8_t((stencilMode == 1 ? 192 : 128) | channelMask);
    s.writeMask = 0xFF;
    s.front = {3, 0, 0, 0};
    s.back = s.front;
    reference = offset + 128;
    if (markVolume)
    {
        // The mark bit joins the read mask and the reference, and becomes the only bit the draw
        // may write, so the surface bits of the pixel survive. Marks occur only in mode 0, where
        // the reference is 128 + 16 = 144 and the read mask is 0x90 plus the channel bits.
        s.readMask |= 0x10;
        s.writeMask = 0x10;
        s.front = {3, 1, 1, 1};
        s.back = s.front;
        reference |= 0x10;
    }
    return s;
}

void LightShapeCulling(const ActiveLight& light, int32_t& cullMode, uint8_t& depthFunction)
{
    const bool local = light.type == kLightSpot || light.type == kLightPoint;
    // A light with both plane flags is drawn as a screen quad (see LightUsesScreenQuad), so it
    // keeps the default pair below, as do directional lights and shapes that have neither flag.
    // Cull mode and depth function belong together: changing one without the other alters which
    // pixels the shape covers.
    if (local && light.nearPlane && !light.farPlane)
    {
        cullMode = 1;
        depthFunction = 5;
    }
    else
    {
        cullMode = 2;
        depthFunction = 4;
    }
}

bool LightUsesScreenQuad(const ActiveLight& light)
{
    // DrawLight asks this once and uses the answer for the projection, the shader's quad flag and
    // the shape, which therefore agree.
    return light.type == kLightDirectional || (light.nearPlane && light.farPlane);
}

bool LightMarksVolume(const ActiveLight& light, int32_t stencilMode)
{
    // The conditions rule out every light that LightUsesScreenQuad accepts, so a mark is always
    // drawn with a sphere or cone mesh. Mode 0 also means a single light pass, so one mark serves
    // exactly one draw.
    return !light.nearPlane && !light.farPlane && stencilMode == 0 &&
           (light.type == kLightSpot || light.type == kLightPoint);
}

bool ComputeDeferredLightMatrix(const LightSettings& light, Matrix4x4& out)
{
    const Matrix4x4& worldToLight = light.inverseWorldPose;
    switch (light.type)
    {
    case kLightSpot:
    {
        Matrix4x4 t, p, sc;
        t.SetTranslate(Vector3(kSpotMatrixTranslation, kSpotMatrixTranslation, 0));
        p.SetPerspectiveCotan(light.spotCotangent, 0.0f, light.range);
        sc.SetScale(Vector3(kSpotMatrixScale, kSpotMatrixScale, 1));
        // The factors apply from right to left: into light space, scaled, projected with the
        // spot's cotangent and range, and last moved by the translation.
        out = t * p * sc * worldToLight;
        return true;
    }
    case kLightDirectional:
    {
        Matrix4x4 t, sc;
        t.SetTranslate(Vector3(kSpotMatrixTranslation, kSpotMatrixTranslation, 0));
        // An extent of 0 gives a scale of 0 instead of a division by zero. The z scale is 0 too,
        // so the distance along the light's direction has no influence on the lookup: an extent of
        // 20 maps 10 units sideways to 0.5 before the translation.
        const float inverse = light.cookieExtent != 0.0f ? 1.0f / light.cookieExtent : 0.0f;
        sc.SetScale(Vector3(inverse, inverse, 0));
        out = t * sc * worldToLight;
        return true;
    }
    case kLightPoint:
        out = worldToLight;
        return true;
    default:
        // For other types out is left untouched, and DrawLight then keeps the device's current
        // light matrix.
        return false;
    }
}

// ---- states ---------------------------------------------------------------------------------------------------

void SendStencilState(GraphicsDevice& device, LightPassStateCache& cache, const StencilStateDescription& stencil,
                      int32_t reference)
{
    // Compares the whole description byte by byte along with the reference; a mismatch only costs
    // another send. The cache is right only while stencil changes pass through here, so code that
    // sets the device's state by another route has to call Forget, as DrawLight does after the
    // volume mark.
    if (cache.valid && cache.reference == reference && std::memcmp(&cache.stencil, &stencil, sizeof(stencil)) == 0)
        return;
    cache.valid = true;
    cache.stencil = stencil;
    cache.reference = reference;
    device.SetStencilState(device.CreateStencilState(stencil), reference);
}

void SendRasterState(GraphicsDevice& device, LightPassStateCache& cache, int32_t cullMode)
{
    // Comparing the cull mode alone is enough because the other raster fields are always written
    // with the same values. If one of them becomes variable, it has to join this test.
    if (cache.rasterValid && cache.raster.cullMode == cullMode)
        return;
    cache.rasterValid = true;
    cache.raster = {cullMode, 0, 0.0f};
    device.SetRasterState(device.CreateRasterState(cache.raster));
}

void SendDepthState(GraphicsDevice& device, LightPassStateCache& cache, uint8_t function)
{
    // As with the raster state, only the function varies; the remaining fields are constant.
    if (cache.depthValid && cache.depth.depthFunction == function)
        return;
    cache.depthValid = true;
    cache.depth = {0, function, {0, 0}};
    device.SetDepthState(device.CreateDepthState(cache.depth));
}

// ---- shapes ---------------------------------------------------------------------------------------------------

void DrawScreenQuad(GraphicsDevice& device, const CameraView& camera, const uint32_t*, const Rect& rect, float depth,
                    int32_t eye)
{
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    // Eye 0 or 1 draws for that eye alone. DrawFullScreenQuad and DrawLightShape pass 2 when the
    // device is not in stereo, and then no eye matrix is touched.
    const bool stereoEye = eye == 0 || eye == 1;
    Matrix4x4 savedProjection, savedView;
    if (stereoEye)
    {
        // The eye draws in its own unit orthographic space: the corners are its viewport points.
        device.SelectStereoEye(eye);
        // Both matrices are saved before they are replaced and put back after the quad, because
        // the same eye goes on to draw meshes with its real view and projection.
        device.GetStereoMatrix(eye, kStereoProjection, savedProjection);
        device.GetStereoMatrix(eye, kStereoView, savedView);
        Matrix4x4 ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, camera.nearClip, camera.farClip);
        device.SetStereoMatrix(eye, kStereoProjection, ortho);
        device.SetStereoMatrix(eye, kStereoView, kIdentity);
    }
    // The corners run around the rectangle. For x 0.25, y 0.5, width 0.5 and height 0.25 they are
    // (0.25, 0.5), (0.25, 0.75), (0.75, 0.75) and (0.75, 0.5).
    const float corners[4][2] = {{rect.x, rect.y},
                                 {rect.x, rect.y + rect.height},
                                 {rect.x + rect.width, rect.y + rect.height},
                                 {rect.x + rect.width, rect.y}};
    device.ImmediateBegin(kPrimitiveQuads, nullptr);
    for (const auto& c : corners)
    {
        const Vector3 viewportPoint(c[0], c[1], depth);
        // Used as it is by a stereo eye, whose view is the identity, and as the fallback when no
        // viewportToWorldPoint hook is set. The depth is negated because the view looks down
        // negative z, while the hook takes it as a positive distance.
        Vector3 point(c[0], c[1], -depth);
        if (!stereoEye && hooks.viewportToWorldPoint)
            point = hooks.viewportToWorldPoint(camera, viewportPoint);
        device.ImmediateTexCoord(c[0], c[1], 0.0f);
        device.ImmediateVertex(point.x, point.y, point.z);
    }
    device.ImmediateEnd();
    if (stereoEye)
    {
        device.SetStereoMatrix(eye, kStereoProjection, savedProjection);
        device.SetStereoMatrix(eye, kStereoView, savedView);
        device.SelectStereoEye(2);
    }
}

void DrawFullScreenQuad(GraphicsDevice& device, const CameraView& camera, const uint32_t* pass, const Rect& rect,
                        float depth)
{
    if (device.GetStereoMode() != 0)
    {
        DrawScreenQuad(device, camera, pass, rect, depth, 0);
        DrawScreenQuad(device, camera, pass, rect, depth, 1);
    }
    else
        DrawScreenQuad(device, camera, pass, rect, depth, 2);
}

bool LoadLightMeshes()
{
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    const TypeInfo* meshType = FindTypeById(kMeshClassId);
    bool all = true;
    for (int32_t i = 0; i < 4; ++i)
    {
        // Only empty slots are looked up, so calling this before each pass is cheap and a mesh
        // that was missing earlier gets another try.
        if (!s_LightMeshes[i] && table && meshType)
            s_LightMeshes[i] = table->GetResource(meshType, kLightMeshNames[i]);
        // The reflection box (index 3) does not count towards the result, since no light shape
        // uses it.
        all = all && (i == 3 || s_LightMeshes[i]);
    }
    // Without it the volume marks draw nothing, and the small lights that
    // test for their mark light no pixel.
    if (!GetLightStencilMaterial() && table)
    {
        auto* shader = dynamic_cast<Shader*>(table->GetResource(Shader::GetClassTypeInfo(), kLightStencilShaderName));
        if (shader)
            SetLightStencilMaterial(CreateMaterialForShader(shader, kPooledTextureVisibility));
    }
    return all;
}

SceneObject* GetLightMesh(int32_t which)
{
    return which >= 0 && which < 4 ? s_LightMeshes[which] : nullptr;
}

void ForgetLightPassResources()
{
    // The cached pointers are dropped together so that nothing keeps using resources that went
    // away. The meshes and light materials are only forgotten here, not destroyed; the next
    // RenderLights or RenderDeferredLights looks them up again.
    for (SceneObject*& mesh : s_LightMeshes)
        mesh = nullptr;
    for (Material*& material : s_LightMaterials)
        material = nullptr;
    SetLightStencilMaterial(nullptr);
    ForgetReflectionMaterial();
    ForgetDepthNormalsMaterial();
    SetMotionVectorMaterial(nullptr);
    SetDeferredPassMaterials(nullptr, nullptr);
}

Material* GetLightMaterial(bool prePass)
{
    // A reference to the slot, so the assignment below fills the cache. A failed creation leaves
    // it null and the next call tries again; until then the pass functions return without drawing.
    Material*& cached = s_LightMaterials[prePass ? 1 : 0];
    if (cached)
        return cached;
    auto builtin = GetRenderLoopCameraHooks().builtinShader;
    Shader* shader = builtin ? builtin(prePass ? kBuiltinShaderPrePassLight : kBuiltinShaderDeferredLight) : nullptr;
    if (shader)
        cached = CreateMaterialForShader(shader, kPooledTextureVisibility);
    return cached;
}

void DrawLightShape(GraphicsDevice& device, const CameraView& camera, const ActiveLight& light,
                    const Vector3& position, const Matrix4x4& pose, bool useScreenQuad, const uint32_t* pass)
{
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    const LightSettings* settings = light.settings;
    // The range from the settings takes precedence; the value in the active light serves only when
    // there are no settings.
    const float r = settings ? settings->GetRange() : light.range;
    const float depth = camera.nearClip * kLightNearDepthFactor;
    if (!useScreenQuad && light.type == kLightPoint)
    {
        Matrix4x4 m;
        m.SetTranslate(position);
        Matrix4x4 s;
        s.SetScale(Vector3(r, r, r));
        // The light's height in the first scissor rectangle picks the mesh: above the threshold
        // the large sphere, else the small one. In stereo the first eye's rectangle decides for
        // both.
        SceneObject* mesh = s_LightMeshes[light.scissor[0].height > kLightSphereScissorThreshold ? 0 : 1];
        if (hooks.drawMeshWithPass)
            hooks.drawMeshWithPass(pass, mesh, m * s, -1);
        return;
    }
    if (!useScreenQuad && light.type == kLightSpot)
    {
        // The cone is widened by range over cotangent and stretched by the range: range 10 with
        // cotangent 2 gives a scale of (5, 5, 10). A cotangent of 0 is replaced by 1 to avoid
        // dividing by zero.
        const float c = settings && settings->spotCotangent != 0.0f ? settings->spotCotangent : 1.0f;
        Matrix4x4 s;
        s.SetScale(Vector3(r / c, r / c, r));
        if (hooks.drawMeshWithPass)
            hooks.drawMeshWithPass(pass, s_LightMeshes[2], pose * s, -1);
        return;
    }
    // Reached by screen quad lights and by types that have no mesh. Each eye gets its own scissor
    // rectangle, since the light covers a different part of each view.
    if (device.GetStereoMode() != 0)
    {
        DrawScreenQuad(device, camera, pass, light.scissor[0], depth, 0);
        DrawScreenQuad(device, camera, pass, light.scissor[1], depth, 1);
    }
    else
        DrawScreenQuad(device, camera, pass, light.scissor[0], depth, 2);
}

// ---- one light ------------------------------------------------------------------------------------------------

namespace
{

void BindLightTarget(GraphicsDevice& device, const LightPassInputs& inputs, const LightDrawState& state)
{
    // The pre-pass draws into its light buffer, the deferred pass into the camera's target.
    // Without a colour texture the depth surface is still bound.
    RenderTexture* colour = state.prePass ? state.lightBuffer : inputs.target;
    device.SetRenderTargets(colour ? colour->GetColorSurface() : nullptr, inputs.depthSurface);
}

void SetTexelOffsets(GraphicsDevice& device, const RenderTexture* map)
{
    // A missing or empty map counts as one texel wide and high, which avoids a division by zero.
    // For a 1024 by 512 map the offsets are the constant divided by 1024 across and by 512 down,
    // one vector for each sign combination.
    const double w = map && map->GetWidth() > 0 ? double(map->GetWidth()) : 1.0;
    const double h = map && map->GetHeight() > 0 ? double(map->GetHeight()) : 1.0;
    const float a = float(kShadowTexelOffset / w);
    const float b = float(kShadowTexelOffset / h);
    SetDeviceVector(device, kDeviceVectorShadowOffset0 + 0, Vector4(-a, -b, 0, 0));
    SetDeviceVector(device, kDeviceVectorShadowOffset0 + 1, Vector4(a, -b, 0, 0));
    SetDeviceVector(device, kDeviceVectorShadowOffset0 + 2, Vector4(-a, b, 0, 0));
    SetDeviceVector(device, kDeviceVectorShadowOffset0 + 3, Vector4(a, b, 0, 0));
}

// The light's shadow: its keywords, map and vectors. Answers the shadow
// texture that goes back to the pool after the light, or null.
RenderTexture* SetupLightShadow(const LightPassInputs& inputs, LightDrawState& state, const LightPassEntry& entry,
                                const LightSettings& light, const Vector3& position, int32_t qualityShadows,
                                int32_t qualityShadowSetting)
{
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    ShaderGlobalState& passContext = *inputs.passContext;
    // The keyword functions change the flags through this reference, so the change is at once
    // visible to everything that receives passContext.
    uint32_t& flagWord = reinterpret_cast<uint32_t&>(passContext.value);
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *inputs.loop;
    CameraView& camera = *loop.camera;
    const bool stereo = camera.rendersStereo != 0;

    int32_t kind = light.shadows.shadowKind;
    // Quality level 1 limits every shadow to kind 1, while a light of kind 0 stays at 0. Level 0
    // does not get this far, because DrawLight checks it first.
    if (qualityShadows == 1 && kind != 0)
        kind = 1;
    SetShadowKeywords(flagWord, light.type, kind, qualityShadowSetting, false, true);
    device.SetViewMatrix(loop.worldToView);
    // The stencil test of the previous light would otherwise still apply to the draws below.
    // Sending it through the cache makes sure that the light's own state is sent again afterwards.
    SendStencilState(device, state.states, kStencilOff, 0);

    LightShadowResult result;
    const bool cached = entry.cachedShadowData != nullptr;
    bool have = false;
    if (cached)
    {
        // A cached shadow was rendered earlier and is only read back. It stays with the cache:
        // this path never returns it for release.
        have = hooks.readCachedShadow && hooks.readCachedShadow(entry.cachedShadowData, result);
        if (light.type == kLightPoint)
            SetDeviceVector(device, kDeviceVectorPointShadow,
                            Vector4(position.x, position.y, position.z, 1.0f / std::max(light.range, 1e-6f)));
    }
    else
    {
        if (auto apply = GetRenderLoopCameraHooks().applyTargetState)
            apply();
        StereoCasterEyes eyes(*inputs.loop);
        have = hooks.renderShadowCasters && hooks.renderShadowCasters(entry.createdShadowData, passContext, result);
    }
    RenderTexture* temporary = nullptr;
    if (!have || !result.shadowMap)
    {
        // The keywords were set before it was known whether a map exists, so they are taken back
        // here. The has-shadows value is still the 0 that DrawLight wrote, and the restoring steps
        // at the end run in this case too.
        ClearShadowKeywords(flagWord);
    }
    else
    {
        SetDeviceVector(device, kDeviceVectorLightShadow, Vector4(1.0f - light.shadows.shadowOpacity, 0, 0, 0));
        RenderTexture* map = result.shadowMap;
        if (light.type == kLightDirectional)
        {
            device.GetBuiltinValues().matrices[kDeviceMatrixShadow] = result.worldToShadow[0];
            if (hooks.setCascadeParameters)
                hooks.setCascadeParameters(result, passContext);
            if ((stereo || !cached) && hooks.renderScreenSpaceShadows)
            {
                RenderTexture* collected =
                    hooks.renderScreenSpaceShadows(camera, light, map, kind, qualityShadowSetting, passContext);
                if (collected)
                {
                    // In stereo the collected texture is returned for release after the light, and
                    // result keeps the original map. Otherwise the collected texture takes the
                    // map's place in result, so it is the one that is stored or handed back.
                    if (stereo)
                        temporary = collected;
                    else
                        result.shadowMap = collected;
                    map = collected;
                }
            }
        }
        else if (light.type == kLightSpot)
            device.GetBuiltinValues().matrices[kDeviceMatrixShadow] = result.worldToShadow[0];
        // Comes after the screen-space step because map may have been replaced, and the offsets
        // have to fit the texture that is sampled.
        SetTexelOffsets(device, map);
        if (state.material)
            state.material->SetTexture(ShaderPropertyName(kLightShadowMapProperty).index, map);
        passContext.sheet.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), 1.0f);
        if (!cached)
        {
            const bool screenSpace = hooks.screenSpaceShadows && hooks.screenSpaceShadows();
            // A new map is kept for later when rendering in stereo or when there are receivers,
            // except for a directional light without screen-space shadows. A map that is not kept
            // becomes the temporary, unless that already holds a collected texture.
            const bool store =
                stereo || (inputs.hasReceivers && !(light.type == kLightDirectional && !screenSpace));
            if (store && hooks.storeCachedShadow)
                hooks.storeCachedShadow(loop.target, *entry.light, result);
            else if (!store && !temporary)
                temporary = result.shadowMap;
        }
    }
    // Rendering casters and collecting shadows can leave other targets and matrices behind, so the
    // light's target, the identity world matrix and the camera's view are set again before the
    // light is drawn.
    BindLightTarget(device, inputs, state);
    device.SetWorldMatrix(kIdentity);
    device.SetViewMatrix(loop.worldToView);
    device.SetDeviceValueC(0);
    return temporary;
}

} // namespace

void DrawLight(const LightPassInputs& inputs, LightDrawState& state, const LightPassEntry& entry)
{
    if (!entry.light || !entry.light->settings || !inputs.loop || !inputs.passContext)
        return;
    const ActiveLight& active = *entry.light;
    const LightSettings& light = *active.settings;
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *inputs.loop;
    CameraView& camera = *loop.camera;
    ShaderGlobalState& passContext = *inputs.passContext;
    uint32_t& flagWord = reinterpret_cast<uint32_t&>(passContext.value);
    const bool hdr = camera.highDynamicRange != 0;

    const int32_t S = LightStencilMode(light);
    const Vector3 position = ColumnOf(light.worldPose, 3);

    // The buffer is created by the first light that really draws, at the camera's pixel size, and
    // later lights add to it. If no light gets here it stays null, and RenderLights supplies a
    // small one.
    if (state.prePass && !state.lightBuffer)
    {
        const Rect pixels = camera.GetPixelRect();
        state.lightBuffer = AcquireTexture(int32_t(pixels.width), int32_t(pixels.height), 0,
                                           hdr ? kDefaultHdrColorFormat : kDefaultColorFormat, "LightBuffer");
        if (state.lightBuffer)
        {
            device.SetRenderTargets(state.lightBuffer->GetColorSurface(), inputs.depthSurface);
            // The HDR flag chooses the format, this clear colour and, further down, the material
            // pass together. Changing only one of them would break how the lights combine in the
            // buffer.
            device.Clear(kClearColor, hdr ? Color(0, 0, 0, 0) : Color(1, 1, 1, 1), 1.0f, 0);
        }
    }

    SetLightTypeKeywords(light, passContext);
    Matrix4x4 lightMatrix;
    if (ComputeDeferredLightMatrix(light, lightMatrix))
        device.GetBuiltinValues().matrices[kDeviceMatrixLight] = lightMatrix;

    Material* material = state.material;
    SceneObject* cookie = hooks.resolveCookie ? hooks.resolveCookie(light) : nullptr;
    if (!cookie && hooks.defaultSpotCookie)
        cookie = hooks.defaultSpotCookie();
    if (material)
        material->SetTexture(ShaderPropertyName(kLightCookieProperty).index, cookie);
    const bool useScreenQuad = LightUsesScreenQuad(active);
    const float range = light.GetRange();
    passContext.sheet.SetFloat(ShaderPropertyName(kLightAsQuadProperty), useScreenQuad ? 1.0f : 0.0f);
    // The w component is one over the squared range, 0.01 for a range of 10; the lower bound keeps
    // a range of 0 from dividing by zero.
    passContext.sheet.SetVector(ShaderPropertyName(kLightPositionRangeProperty),
                                Vector4(position.x, position.y, position.z, 1.0f / std::max(range * range, 1e-12f)));
    const Vector3 forward = ColumnOf(light.worldPose, 2);
    passContext.sheet.SetVector(ShaderPropertyName(kLightDirectionProperty),
                                Vector4(forward.x, forward.y, forward.z, 0));
    passContext.sheet.SetVector(ShaderPropertyName(kLightColorProperty), light.lightInfo.color);
    if (material)
        material->SetTexture(ShaderPropertyName(kLightAttenuationProperty).index,
                             hooks.attenuationTexture ? hooks.attenuationTexture() : nullptr);

    const int32_t qualityShadows = hooks.qualityShadows ? hooks.qualityShadows() : 0;
    const int32_t qualityShadowSetting = hooks.qualityShadowSetting ? hooks.qualityShadowSetting() : 0;
    RenderTexture* temporary = nullptr;
    // The light shaders sample the shadow map only where one is bound.
    passContext.sheet.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), 0.0f);
    if ((entry.createdShadowData || entry.cachedShadowData) && qualityShadows != 0)
        temporary = SetupLightShadow(inputs, state, entry, light, position, qualityShadows, qualityShadowSetting);
    else
        ClearShadowKeywords(flagWord);

    const LightPassPlan plan = PlanLightPasses(S);
    static const LightChannelMap kNoChannels = [] {
        LightChannelMap map{};
        LightMaskToChannels(map, 0);
        return map;
    }();
    // Channel 0 is a real channel to ExcludedChannelBits, so a zero-filled map would not mean "no
    // channels". That is why the substitute map is filled by LightMaskToChannels, once for the
    // program.
    const uint8_t channelMask = ExcludedChannelBits(active.cullingMask, inputs.channels ? *inputs.channels : kNoChannels);
    const bool markVolume = LightMarksVolume(active, S);

    MatrixStateScope matrices(device);
    if (useScreenQuad)
        SetUnitOrthoProjection(camera.nearClip, camera.farClip, device);
    if (markVolume)
    {
        // The mark has to be drawn before the light, whose stencil test looks for the mark bit.
        // The mark's pass sets states behind the cache's back, so the cache is forgotten and the
        // light sends all of its states again.
        const uint32_t* mark = SetupLightStencilPass(passContext, channelMask, 0xC0);
        state.states.Forget();
        DrawLightShape(device, camera, active, position, light.worldPose, useScreenQuad, mark);
        ResetBlendState(device);
    }
    const Vector4& fade = inputs.fadeValues;
    for (int32_t i = 0; i < plan.count; ++i)
    {
        // The z and w fade terms go to just one of the two vectors: in the first pass to the light
        // shadow vector, in the second to the shadow fade vector. A light with a single pass
        // always uses the first form. This also replaces the light shadow vector that
        // SetupLightShadow wrote.
        Vector4 shadowFade = fade;
        Vector4 lightShadow(1.0f - light.shadows.shadowOpacity, fade.y, fade.z, fade.w);
        if (i == 0)
            shadowFade.z = shadowFade.w = 0.0f;
        else
            lightShadow.z = lightShadow.w = 0.0f;
        SetDeviceVector(device, kDeviceVectorShadowFade, shadowFade);
        SetDeviceVector(device, kDeviceVectorLightShadow, lightShadow);

        const uint32_t* pass = nullptr;
        if (material)
        {
            if (!state.prePass)
            {
                // Set before ApplyPass so that this draw already uses the blend values. The
                // pre-pass leaves them alone and selects a pass by HDR instead.
                material->SetFloat(ShaderPropertyName(kLightSourceBlendProperty).index, hdr ? 1.0f : 2.0f);
                material->SetFloat(ShaderPropertyName(kLightDestinationBlendProperty).index, hdr ? 1.0f : 0.0f);
            }
            pass = material->ApplyPass(state.prePass && hdr ? 1 : 0, passContext, 0, true);
        }
        int32_t reference = 0;
        const StencilStateDescription stencil = LightPassStencil(S, channelMask, markVolume, plan.offsets[i], reference);
        SendStencilState(device, state.states, stencil, reference);
        int32_t cull = 2;
        uint8_t depthFunction = 4;
        LightShapeCulling(active, cull, depthFunction);
        SendRasterState(device, state.states, cull);
        SendDepthState(device, state.states, depthFunction);
        DrawLightShape(device, camera, active, position, light.worldPose, useScreenQuad, pass);
    }
    // Only after the last pass, since each of them samples the shadow texture.
    GiveBack(temporary);
}

// ---- the passes -----------------------------------------------------------------------------------------------

namespace
{

void DrawAllLights(const LightPassInputs& inputs, LightDrawState& state, const LightPassList& lights)
{
    for (const LightPassEntry& entry : lights.entries)
        DrawLight(inputs, state, entry);
    if (lights.hasMain)
        DrawLight(inputs, state, lights.main);
}

// Starts a light pass: the device's override mode off (what it was is
// returned, to put back after), its value C cleared, the state's material and
// a stencil state that tests nothing.
bool BeginLightPass(GraphicsDevice& device, LightDrawState& state, Material* material, bool prePass)
{
    const bool overrideMode = device.GetDeviceFlagD();
    device.SetDeviceFlagD(false);
    device.SetDeviceValueC(0);
    state.prePass = prePass;
    state.material = material;
    state.stencilOff = device.CreateStencilState(kStencilOff);
    return overrideMode;
}

// Every light at the identity world matrix after the camera's before-lights
// event, then the shadow keywords cleared.
void DrawLightsAfterEvent(GraphicsDevice& device, CameraView& camera, const LightPassInputs& inputs,
                          LightDrawState& state, const LightPassList& lights, uint32_t& flagWord)
{
    device.SetWorldMatrix(kIdentity);
    RunEvent(camera, kCameraEventBeforeLights);
    DrawAllLights(inputs, state, lights);
    // The last light's shadow keywords would otherwise carry over into whatever is drawn next.
    ClearShadowKeywords(flagWord);
}

} // namespace

void BindSurfaceTexture(ParameterSheet& sheet, const char* name, const RenderSurface* surface)
{
    // A missing surface is described as one by one, so the texel sizes stay finite. A 1920 by 1080
    // surface gives 1/1920 and 1/1080.
    const int32_t width = surface ? std::max(surface->width, 1) : 1;
    const int32_t height = surface ? std::max(surface->height, 1) : 1;
    sheet.SetTextureFromSurface(ShaderPropertyName(name), surface, width, height, 1.0f / float(width),
                                1.0f / float(height));
}

RenderTexture* RenderLights(const LightPassInputs& inputs, const LightPassList& lights, RenderTexture* normalsBuffer)
{
    Material* material = GetLightMaterial(true);
    // Leaves before any device state is changed, so a null result needs no restoring by the
    // caller.
    if (!material || !inputs.loop || !inputs.passContext)
        return nullptr;
    LoadLightMeshes();
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *inputs.loop;
    CameraView& camera = *loop.camera;
    ShaderGlobalState& passContext = *inputs.passContext;
    uint32_t& flagWord = reinterpret_cast<uint32_t&>(passContext.value);

    passContext.sheet.SetTextureFromObject(ShaderPropertyName(kLightInputProperties[0]), normalsBuffer);
    passContext.sheet.SetTextureFromObject(ShaderPropertyName(kLightInputProperties[1]), normalsBuffer);
    // Devices that sample render surfaces directly read the depth and the normals that way too.
    const DeferredPathHooks& paths = GetDeferredPathHooks();
    if (paths.sampleSurfaces && paths.sampleSurfaces())
    {
        BindSurfaceTexture(passContext.sheet, kLightInputProperties[2], inputs.depthSurface);
        BindSurfaceTexture(passContext.sheet, kLightInputProperties[3],
                           normalsBuffer ? normalsBuffer->GetColorSurface() : nullptr);
    }

    LightDrawState state;
    const bool overrideMode = BeginLightPass(device, state, material, true);
    {
        MatrixStateScope matrices(device);
        DrawLightsAfterEvent(device, camera, inputs, state, lights, flagWord);
        SetDeviceVector(device, kDeviceVectorShadowFade, Vector4(inputs.fadeValues.x, inputs.fadeValues.y, 1, 1));
        // Set on the device directly rather than through the cache, which is no longer used after
        // the lights. It comes before the after-lights event so that its command buffers do not
        // inherit the last light's stencil test.
        device.SetStencilState(state.stencilOff, 0);
        if (!state.lightBuffer)
        {
            // No light drew: the final pass still samples a cleared buffer.
            const bool hdr = camera.highDynamicRange != 0;
            state.lightBuffer = AcquireTexture(16, 16, 0, kDefaultColorFormat, "LightBuffer");
            if (state.lightBuffer)
            {
                device.SetRenderTargets(state.lightBuffer->GetColorSurface(), nullptr);
                device.Clear(kClearColor, hdr ? Color(0, 0, 0, 0) : Color(1, 1, 1, 1), 1.0f, 0);
            }
            // The small buffer was cleared without a depth surface, so the camera's depth is bound
            // again for the event that follows.
            device.BindDepthSurface(inputs.depthSurface);
        }
        CameraRenderContext::SetTexture(*loop.context, kCameraTextureLightBuffer, state.lightBuffer);
        RunEvent(camera, kCameraEventAfterLights);
    }
    device.SetDeviceFlagD(overrideMode);
    // The buffer is not given back to the pool here, because it is still sampled after this pass.
    // It is null only when no texture could be acquired.
    return state.lightBuffer;
}

void RenderDeferredLights(const LightPassInputs& inputs, const LightPassList& lights,
                          RenderTexture* const gbuffers[4], RenderTexture* reflections)
{
    Material* material = GetLightMaterial(false);
    if (!material || !inputs.loop || !inputs.passContext)
        return;
    LoadLightMeshes();
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *inputs.loop;
    CameraView& camera = *loop.camera;
    ShaderGlobalState& passContext = *inputs.passContext;
    uint32_t& flagWord = reinterpret_cast<uint32_t&>(passContext.value);
    (void)gbuffers;
    // Without a reflections texture neither value is written, so both keep what the sheet already
    // holds.
    if (reflections)
    {
        passContext.sheet.SetTextureFromObject(ShaderPropertyName(kReflectionsBufferProperty), reflections);
        passContext.sheet.SetFloat(ShaderPropertyName(kReflectionsGlobal), 1.0f);
    }
    LightDrawState state;
    const bool overrideMode = BeginLightPass(device, state, material, false);
    {
        MatrixStateScope matrices(device);
        // No target is bound before the first light: inputs.target is bound only after a light's
        // shadow setup. The caller should therefore have it bound with its depth surface on entry,
        // or lights without shadows go to whatever target is current.
        DrawLightsAfterEvent(device, camera, inputs, state, lights, flagWord);
        device.SetStencilState(state.stencilOff, 0);
        RunEvent(camera, kCameraEventAfterLights);
    }
    // Put back after the matrix scope has closed, so the device leaves the pass with the override
    // mode it came with.
    device.SetDeviceFlagD(overrideMode);
}
