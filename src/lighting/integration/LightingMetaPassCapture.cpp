/*
 * Captures a lightmap-sized image of surface albedo or emission by drawing objects with their
 * materials' meta pass on the GPU and reading the result back. Both public map functions go
 * through CaptureMap, which checks the device and arguments, has RenderMetaPassImage fill a
 * temporary image and passes that to ProcessCapturedImage. RenderMetaPassImage sets up target,
 * matrices and sRGB state, then draws the same items twice, filled and as wireframe.
 * DrawMetaPassItems relies on that setup: called alone, it draws into whatever target and matrices
 * the device has at that moment.
 */
#include "lighting/integration/LightingMetaPassCapture.h"

#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "images/Image.h"
#include "lighting/integration/IntegrationTexts.h"
#include "lighting/integration/LightingImageDilation.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/ManagerTable.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <string_view>

namespace meta_capture_detail
{
// The pass mode of a meta pass.
constexpr int32_t kMetaPassMode = 8;
// Ties the number to the engine's pass mode table: if the table is reordered, the build stops here
// instead of FindMetaPass silently matching another kind of pass.
static_assert(std::string_view(kPassModeNames[kMetaPassMode]) == "Meta");

constexpr int32_t kCaptureTargetDepth = 0;
constexpr int32_t kCaptureTargetFormat = 0;
constexpr int32_t kCaptureAntiAliasing = 1;
constexpr uint32_t kCaptureClearAll = 7;
constexpr int32_t kLinearColorSpaceValue = 1;
constexpr const char* kMissingName = "<none>";

// One material slot to draw and its mesh subset.
struct MetaDrawEntry
{
    // Null when the slot's reference did not resolve; the draw loop then falls back to the default
    // material, so the slot is still drawn.
    Material* material;
    int32_t subset;
};

void SetGlobalVector(ParameterSheet& sheet, const char* name, const Vector4& value)
{
    ShaderPropertyName property;
    property.SetFromName(name);
    sheet.SetVector(property, value);
}

void SetGlobalFloat(ParameterSheet& sheet, const char* name, float value)
{
    ShaderPropertyName property;
    property.SetFromName(name);
    sheet.SetFloat(property, value);
}

// A null object, a null name and an empty name all give the placeholder, so the log format below
// receives a printable string in each case.
const char* NameOrPlaceholder(const SceneObject* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name && *name ? name : kMissingName;
}

// Prefers the object already in memory and loads the stored one only when there is none. The type
// check comes before the cast because an id can name any kind of object.
Material* ResolveMaterial(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    if (!object)
        object = LoadStoredObject(id);
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object)
                                                                         : nullptr;
}

// Never answers zero, because DrawMetaPassItems divides by the result. With no settings, or a
// stored factor of 0, the scale is neutral; a factor of 2 makes the shader's output scale 0.5.
float OutputScaleFactor()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    const float factor = settings ? settings->GetLightingParameters().factor3 : 1.0f;
    return factor != 0.0f ? factor : 1.0f;
}

bool CaptureMap(int32_t mode, int32_t width, int32_t height, const DynamicArray<MetaPassItem>& items,
                uint8_t* output, int32_t reductions, int32_t dilationPasses, uint32_t itemFlags,
                bool postProcess, const uint32_t* chartIds)
{
    // The device is tested before the arguments, so a missing device is logged even when the size
    // or the output pointer is unusable as well; bad arguments alone fail without a log line.
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDevice() : nullptr;
    if (!device || device->GetDeviceType() == kDeviceTypeNull)
    {
        LogMessage(integration_texts::kCaptureNeedsDevice, 0, __FILE__, kMetaCaptureNoDeviceLine, 1);
        return false;
    }
    if (!output || width <= 0 || height <= 0)
        return false;
    Image image;
    image.Reformat(width, height, kTexFormatA8R8G8B8, true);
    // The output buffer is first handed on after this test, so a failed capture leaves the
    // caller's bytes as they were.
    if (!image.HasData() || !RenderMetaPassImage(mode, items, itemFlags, image))
    {
        image.FreeData();
        return false;
    }
    ProcessCapturedImage(image, output, reductions, dilationPasses, postProcess, chartIds);
    image.FreeData();
    return true;
}
} // namespace meta_capture_detail

ShaderPass* FindMetaPass(const Material& material, int32_t& index)
{
    // Set before the early returns, so the caller reads -1 on each path that finds nothing.
    index = -1;
    Shader* shader = material.GetShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return nullptr;
    // A negative active index counts as the first sub-shader; one past the end is rejected below.
    const int32_t active = std::max(shader->GetActiveSubShaderIndex(), 0);
    if (active >= int32_t(runtime->GetSubShaders().size()))
        return nullptr;
    const SubShader* sub = runtime->GetSubShaders()[size_t(active)];
    if (!sub)
        return nullptr;
    // Searching from the back makes the last match win: with meta passes at 1 and 4, the index is
    // 4.
    for (int32_t i = int32_t(sub->passes.size()) - 1; i >= 0; --i)
    {
        ShaderPass* pass = sub->passes[uint32_t(i)];
        if (pass && pass->GetModeIndex() == meta_capture_detail::kMetaPassMode)
        {
            index = i;
            return pass;
        }
    }
    return nullptr;
}

// A null material answers -1 just like one without a meta pass.
int32_t GetMetaPassIndex(const Material* material)
{
    int32_t index = -1;
    if (material)
        FindMetaPass(*material, index);
    return index;
}

// Rotates each texel left by one byte, in place: (255, 10, 20, 30) becomes (10, 20, 30, 255). It
// must run once per read-back, since a second run would rotate the bytes again.
void ConvertArgbToRgba(uint8_t* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Widened before multiplying, so the product is not computed in 32-bit int.
    const size_t texels = size_t(width) * size_t(height);
    for (size_t i = 0; i < texels; ++i, pixels += 4)
    {
        const uint8_t first = pixels[0];
        pixels[0] = pixels[1];
        pixels[1] = pixels[2];
        pixels[2] = pixels[3];
        pixels[3] = first;
    }
}

void DrawMetaPassItems(uint32_t itemFlags, const DynamicArray<MetaPassItem>& items, int32_t mode)
{
    using namespace meta_capture_detail;
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!device || !state)
        return;
    // Looked up once for all items; the pass stays -1 when there is no default material or it has
    // no meta pass, and the fallback below then logs and skips.
    Material* defaultMaterial = GetDefaultMaterial();
    const int32_t defaultPass = GetMetaPassIndex(defaultMaterial);

    ParameterSheet& sheet = state->sheet;
    // Exactly one of x and y is 1: x when the first-UV flag is set, y otherwise.
    SetGlobalVector(sheet, kMetaUvControlProperty,
                    (itemFlags & kMetaItemFirstUv) ? Vector4(1.0f, 0.0f, 0.0f, 0.0f)
                                                   : Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    // An albedo capture outputs albedo whatever the flags say, while emission depends on the flags
    // alone. Both outputs can be on at once.
    const bool albedo = (itemFlags & kMetaItemAlbedo) != 0 || mode == kMetaCaptureAlbedo;
    const bool emission = (itemFlags & (kMetaItemRealtimeEmission | kMetaItemBakedEmission)) != 0;
    SetGlobalVector(sheet, kMetaOutputControlProperty,
                    Vector4(albedo ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, 0.0f, 0.0f));
    SetGlobalFloat(sheet, kMetaOutputScaleProperty, 1.0f / OutputScaleFactor());
    SetGlobalFloat(sheet, kMetaOutputLimitProperty, kMetaOutputLimit);
    SetGlobalFloat(sheet, kMetaLinearSpaceProperty, GetColorSpace() == kLinearColorSpaceValue ? 1.0f : 0.0f);

    TerrainModuleInterface* terrainModule = GetTerrainModule();
    DynamicArray<MetaDrawEntry> entries(MemoryCategory::Temporary);
    for (const MetaPassItem& item : items)
    {
        // Empties the list left by the previous item, whose slots would otherwise be drawn with
        // this item's mesh.
        entries.ResizeUninitialized(0);
        Mesh* mesh = nullptr;
        Mesh* additional = nullptr;
        const ParameterSheet* block = nullptr;
        SceneObject* owner = nullptr;
        Material* terrainMaterial = nullptr;
        int32_t terrainProperty = -1;
        // The id is tried as a renderer first and as a terrain second. One that names neither
        // leaves the list empty and draws nothing.
        if (RigidMeshRenderer* renderer = FindRigidMeshRendererById(item.id))
        {
            const StaticBatchRange& range = renderer->GetStaticBatchRange();
            for (int32_t i = 0; i < renderer->GetMaterialCount(); ++i)
            {
                // In a static batch the slots map to consecutive submeshes from the batch's first
                // one: with firstSubmesh 4, slot 2 draws subset 6. Without a batch, slot 2 draws
                // subset 2.
                const int32_t subset = range.submeshCount != 0 ? int32_t(range.firstSubmesh) + i : i;
                entries.PushBack({ResolveMaterial(renderer->GetMaterialRef(i)), subset});
            }
            mesh = renderer->GetCachedMesh();
            additional = renderer->GetCachedAdditionalMesh();
            block = renderer->GetPropertySheet();
            owner = renderer;
        }
        else if (Terrain* terrain = FindTerrainById(item.id))
        {
            terrainMaterial = terrainModule ? terrainModule->GetBaseMapMaterial(terrain) : nullptr;
            if (terrainMaterial)
            {
                const int32_t* property = terrainModule->GetBaseMapPropertyId();
                terrainProperty = property ? *property : -1;
                // This changes the material itself, not a per-draw copy, which is why the end of
                // the loop body resets it. Without a property id neither step runs.
                if (terrainProperty >= 0)
                    terrainMaterial->SetTextureScaleOffset(terrainProperty, item.textureScale,
                                                           item.textureOffset);
                entries.PushBack({terrainMaterial, 0});
                mesh = terrainModule->GetQuadMesh(terrain);
                owner = terrain;
            }
        }

        if (!entries.empty() && mesh)
        {
            BuiltinShaderValues& values = device->GetBuiltinValues();
            // Both lightmap vectors get the same placement, so a pass that reads either one lands
            // on the same part of the target. They are set per item, before its first draw.
            values.vectors[kMetaLightmapScaleOffsetProperty & ShaderPropertyName::kBuiltinIndexMask] =
                item.lightmapScaleOffset;
            values.vectors[kMetaDynamicLightmapScaleOffsetProperty & ShaderPropertyName::kBuiltinIndexMask] =
                item.lightmapScaleOffset;
            for (const MetaDrawEntry& entry : entries)
            {
                Material* material = entry.material;
                int32_t pass = GetMetaPassIndex(material);
                // Covers both an unresolved slot and a material whose shader has no meta pass.
                if (!material || pass < 0)
                {
                    material = defaultMaterial;
                    pass = defaultPass;
                }
                if (!material || pass < 0)
                {
                    // Names the slot's own material, not the default one that replaced it just
                    // above.
                    LogFormat(integration_texts::kCaptureNoMetaPass, NameOrPlaceholder(entry.material),
                              NameOrPlaceholder(owner));
                    continue;
                }
                // Applies to the material really drawn, so after the fallback the default
                // material's emission settings decide. With only the baked flag set, a material
                // that uses just realtime emission is skipped and its texels keep the clear
                // colour.
                if (mode == kMetaCaptureEmission &&
                    !(((itemFlags & kMetaItemRealtimeEmission) && material->UsesRealtimeEmission()) ||
                      ((itemFlags & kMetaItemBakedEmission) && material->UsesBakedEmission())))
                    continue;
                // The order matters: applying the pass yields the binding the draw needs, and the
                // renderer's property block, if it has one, is sent between the two.
                const uint32_t* binding = material->ApplyPass(pass, *state, 0, true);
                if (block)
                    SendBlockForDraw(*device, *block);
                DrawMeshSubsetWithPass(binding, *mesh, entry.subset, item.id, additional);
            }
        }
        // Back to unit scale and zero offset, so this cell's placement does not carry over to the
        // material's next use.
        if (terrainMaterial && terrainProperty >= 0)
            terrainMaterial->SetTextureScaleOffset(terrainProperty, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
    }
}

bool RenderMetaPassImage(int32_t mode, const DynamicArray<MetaPassItem>& items, uint32_t itemFlags,
                         Image& image)
{
    using namespace meta_capture_detail;
    GraphicsDevice* device = GetGraphicsDevice();
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!device || !pool || !image.HasData())
        return false;
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    // Emission asks the pool for a linear target, albedo for the default read-write mode. A failed
    // acquire returns before any device state has changed.
    RenderTexture* target =
        pool->Acquire(width, height, kCaptureTargetDepth, kCaptureTargetFormat, 0,
                      mode == kMetaCaptureEmission ? kPoolReadWriteLinear : 0, 0, kCaptureAntiAliasing);
    if (!target)
        return false;
    // Only a frame begun here is ended here; a caller already inside a frame keeps its own.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    const bool srgbWrite = device->GetSRGBWrite();
    // Follows the target actually acquired, and the old value is put back at the end.
    device->SetSRGBWrite(target->GetSRGB());
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    device->Clear(kCaptureClearAll, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);

    const Matrix4x4 savedView = device->GetViewMatrix();
    const Matrix4x4 savedWorld = device->GetWorldMatrix();
    const Matrix4x4 savedProjection = device->GetProjectionMatrix();
    Matrix4x4 projection;
    // Maps the unit square onto the whole target. With identity view and world matrices, a
    // position of 0.5 across a 256-texel target falls at texel 128.
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device->SetProjectionMatrix(projection);
    device->SetInvertProjectionMatrix(false);
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);

    DrawMetaPassItems(itemFlags, items, mode);
    // Thin triangles that cover no texel centre still reach the texels they
    // touch through their edges.
    const bool wireframe = device->GetWireframe();
    // The filled pass comes first and the lines are drawn over it. The previous wireframe state is
    // restored straight after, before the read-back.
    device->SetWireframe(true);
    DrawMetaPassItems(itemFlags, items, mode);
    device->SetWireframe(wireframe);

    // Must happen while the target is bound and before it goes back to the pool.
    const bool read = device->ReadPixels(intptr_t(static_cast<ImageRef*>(&image)), 0, 0, width, height);

    device->SetProjectionMatrix(savedProjection);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    pool->Release(target);
    if (beganFrame)
        device->EndFrame();
    // Runs whatever the read-back answered, so the image's contents count only when the function
    // returns true; CaptureMap discards them otherwise.
    ConvertArgbToRgba(image.GetImageData(), width, height);
    device->SetSRGBWrite(srgbWrite);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    return read;
}

bool RenderAlbedoMap(int32_t width, int32_t height, const DynamicArray<MetaPassItem>& items, uint8_t* output,
                     int32_t reductions, int32_t dilationPasses, uint32_t itemFlags, bool postProcess,
                     const uint32_t* chartIds)
{
    return meta_capture_detail::CaptureMap(kMetaCaptureAlbedo, width, height, items, output, reductions,
                                           dilationPasses, itemFlags, postProcess, chartIds);
}

// The item flags must include realtime or baked emission. With neither, each entry is skipped and
// the map holds only the clear colour.
bool RenderEmissionMap(int32_t width, int32_t height, const DynamicArray<MetaPassItem>& items,
                       uint8_t* output, int32_t reductions, int32_t dilationPasses, uint32_t itemFlags,
                       bool postProcess, const uint32_t* chartIds)
{
    return meta_capture_detail::CaptureMap(kMetaCaptureEmission, width, height, items, output, reductions,
                                           dilationPasses, itemFlags, postProcess, chartIds);
}
