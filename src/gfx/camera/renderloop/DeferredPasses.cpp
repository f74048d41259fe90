/*
 * Draws two full-screen steps of the deferred path with the current camera: resolving a lighting
 * buffer into a target, and compositing a reflections buffer onto one. Both take their material
 * from file-level pointers that SetDeferredPassMaterials replaces, and both return before changing
 * any device state when the material, camera or global shader state is absent. Each then binds its
 * target, fills in material and global shader values, and draws; the shared fallback is a unit
 * square under a 0..1 orthographic projection.
 */
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/runtimeshaders/Shader.h"
#include "resources/BuiltinResources.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/CameraView.h"

namespace
{

// Filled by the setter or, while null, by the first resolve that finds the built-in shader.
Material* s_LightingResolveMaterial = nullptr;
// Filled by the setter alone; while it is null, CompositeReflections does nothing.
Material* s_ReflectionsCompositeMaterial = nullptr;

// The unit square at depth z, with texture coordinates that follow it.
void DrawUnitRectangle(GraphicsDevice& device, float z)
{
    device.ImmediateBegin(kPrimitiveQuads, nullptr);
    // The corners run around the perimeter, as a quad needs; swapping two neighbours would fold it
    // into a bow tie.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners)
    {
        device.ImmediateTexCoord(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], z);
    }
    device.ImmediateEnd();
}

// Pass passIndex of the material over the unit square of an orthographic 0..1 view.
void DrawFullScreen(GraphicsDevice& device, Material& material, int32_t passIndex, const CameraView& camera)
{
    MatrixStateScope scope(device);
    SetUnitOrthoProjection(camera.nearClip, camera.farClip, device);
    // Nothing is drawn if the pass can't be applied. The square goes to z = -nearClip because the
    // view looks down negative z: a near clip of 0.3 puts it at -0.3.
    if (material.ApplyPass(passIndex, *GetShaderGlobalState(), 0, true))
        DrawUnitRectangle(device, -camera.nearClip);
}

} // namespace

// Both pointers are overwritten on each call, nulls included. A null lightingResolve makes the
// next resolve build the built-in material again.
void SetDeferredPassMaterials(Material* lightingResolve, Material* reflectionsComposite)
{
    s_LightingResolveMaterial = lightingResolve;
    s_ReflectionsCompositeMaterial = reflectionsComposite;
}

// The resolve's material: the one set, else one of the built-in resolve
// shader, made on first use.
Material* LightingResolveMaterial()
{
    if (s_LightingResolveMaterial)
        return s_LightingResolveMaterial;
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    const InstanceId id = table ? table->FindId(Shader::GetClassTypeInfo(), kLightingResolveShaderName) : 0;
    // Id 0 stands for "not found". An object already live is preferred, and storage is read only
    // when there is none.
    SceneObject* object = id != 0 ? FindLiveObject(id) : nullptr;
    if (!object && id != 0)
        object = LoadStoredObject(id);
    // The cast gives null for a missing object or one that isn't a shader; the cache then stays
    // null and the next call repeats the lookup.
    if (auto* shader = dynamic_cast<Shader*>(object))
        s_LightingResolveMaterial = CreateMaterialForShader(shader, kPooledTextureVisibility);
    return s_LightingResolveMaterial;
}

void ResolveLdrLighting(RenderTexture* target, Texture* sourceTexture)
{
    Material* material = LightingResolveMaterial();
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!material || !camera || !global)
        return;
    GraphicsDevice& device = *GetGraphicsDevice();
    const CameraViewHooks& hooks = GetCameraViewHooks();
    const RenderLoopCameraHooks& loop = GetRenderLoopCameraHooks();
    device.SetDeviceValueC(0);
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    // Saved here and put back after the last command buffers, so they too run with sRGB writing
    // off. A return added in between must restore it.
    const bool savedFlag = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    global->sheet.SetFloat(ShaderPropertyName(kLightingResolveGlobal), kLightingResolveGlobalValue);
    // The camera's viewport and matrices for drawing its lighting into the bound target.
    if (loop.applyRenderState)
        loop.applyRenderState(*camera, global, 0);
    const ShaderPropertyName texture(kLightBufferProperty);
    // Without a lighting buffer the property's default texture is drawn, unscaled.
    material->SetTexture(texture.index, sourceTexture);
    if (!sourceTexture)
        material->SetTextureScaleOffset(texture.index, Vector2(1, 1), Vector2(0, 0));
    // Runs once the target, camera state and material are set, directly before the draw; its
    // counterpart follows directly after.
    if (loop.runCommandBuffers)
        loop.runCommandBuffers(*camera, kCameraEventBeforeLightingResolve);
    if (hooks.blitMaterial)
        hooks.blitMaterial(*camera, *material, target);
    else
        DrawFullScreen(device, *material, 0, *camera);
    if (loop.runCommandBuffers)
        loop.runCommandBuffers(*camera, kCameraEventAfterLightingResolve);
    device.SetSRGBWrite(savedFlag);
}

void CompositeReflections(Texture* sourceTexture, RenderTexture* target)
{
    Material* material = s_ReflectionsCompositeMaterial;
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    ShaderGlobalState* global = GetShaderGlobalState();
    // The composite draws pass 1, so the material needs at least two passes.
    if (!material || material->GetPassCount() <= 1 || !camera || !global)
        return;
    GraphicsDevice& device = *GetGraphicsDevice();
    const bool hdr = camera->highDynamicRange != 0;
    // The material outlives the call, so both blend floats are written each time: 1 and 1 for an
    // HDR camera, kCompositeLdrSourceBlend and 0 otherwise.
    material->SetFloat(ShaderPropertyName(kCompositeSourceBlendProperty).index,
                       hdr ? 1.0f : kCompositeLdrSourceBlend);
    material->SetFloat(ShaderPropertyName(kCompositeDestinationBlendProperty).index, hdr ? 1.0f : 0.0f);
    material->SetTexture(ShaderPropertyName(kReflectionsBufferProperty).index, sourceTexture);
    global->sheet.SetFloat(ShaderPropertyName(kReflectionsGlobal), 1.0f);
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    DrawFullScreen(device, *material, 1, *camera);
}
