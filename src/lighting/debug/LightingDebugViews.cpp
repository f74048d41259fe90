/*
 * Draws the lighting debug overlay: a wire box around the selected object, its lighting texture in
 * a framed rectangle, and its charts as wireframe over that picture. DrawDebugView draws the box
 * with the current view and projection, then DrawLightingDebugView saves the device's viewport and
 * matrices, draws texture and charts, and restores them. The Setup functions fill cached materials
 * and apply their pass; a null result means there is nothing to draw with. The charts rely on the
 * viewport and matrices that the texture preview leaves behind, so the order matters.
 */
#include "lighting/debug/LightingDebugViews.h"

#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Blit.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/DrawNode.h"
#include "lighting/integration/LightingContentHashes.h"
#include "object/ManagerTable.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>

const Color kLightingGizmoColour(1.0f, 0.9f, 0.2f, 1.0f);
// The darker grey frames a texture shown at its own size, the lighter one a texture fitted to the
// screen by a scale.
const Color kPreviewFrameColourUnscaled(0.2f, 0.2f, 0.2f, 1.0f);
const Color kPreviewFrameColourScaled(0.6f, 0.6f, 0.6f, 1.0f);

namespace lighting_debug_detail
{
// A product's truncation, kept inside the 32-bit range so that any scale
// converts soundly.
int32_t TruncateClamped(double value)
{
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // is caught first.
    if (std::isnan(value))
        return 0;
    constexpr double low = double(std::numeric_limits<int32_t>::min());
    constexpr double high = double(std::numeric_limits<int32_t>::max());
    // Both limits are exact as doubles, so the conversion cannot overflow: 3e9 becomes 2147483647.
    return int32_t(std::clamp(value, low, high));
}

// The order must match kNames and kResources in DebugMaterial, which are indexed by these values.
enum MaterialSlot
{
    kPreviewMaterial,
    kSolidColourMaterial,
    kChartOverlayMaterial,
    kMaterialSlots
};

// Filled one slot at a time by DebugMaterial and emptied by ForgetLightingDebugMaterials. A null
// slot means not made yet, or that no shader was found.
Material* s_DebugMaterials[kMaterialSlots] = {};

Material* DebugMaterial(MaterialSlot slot)
{
    Material*(&s_Materials)[kMaterialSlots] = s_DebugMaterials;
    static const char* const kNames[kMaterialSlots] = {
        kLightingPreviewShaderName, kLightingSolidColourShaderName, kLightingChartOverlayShaderName};
    if (s_Materials[slot])
        return s_Materials[slot];
    static const char* const kResources[kMaterialSlots] = {
        kLightingPreviewResourceName, kLightingSolidColourResourceName, kLightingChartOverlayResourceName};
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(kNames[slot]) : nullptr;
    // A project without them uses the player's own.
    if (!shader && kResources[slot])
        shader = FindBuiltinShader(kResources[slot]);
    // Only success is remembered: while the shader is missing the slot stays null and each call
    // looks again.
    if (shader)
        s_Materials[slot] = CreateMaterialForShader(shader, kLightingDebugMaterialVisibility);
    return s_Materials[slot];
}

enum PropertySlot
{
    // The order must match kNames in DebugProperty.
    kTextureId,
    kDecodeId,
    kExposureId,
    kGammaId,
    kColourId,
    kPropertySlots
};

// Each interned once, on first use.
int32_t DebugProperty(PropertySlot slot)
{
    static int32_t s_Ids[kPropertySlots] = {};
    static uint32_t s_Interned = 0;
    static const char* const kNames[kPropertySlots] = {
        kLightingPreviewTextureProperty, kLightingPreviewDecodeProperty, kLightingPreviewExposureProperty,
        kLightingPreviewGammaProperty, kLightingDebugColourProperty};
    // One bit per slot records what has been interned, so no index value has to stand for
    // "unknown"; slot 3 uses bit value 8. The 32-bit mask limits the enum to 32 slots.
    if (!(s_Interned & (1u << slot)))
    {
        ShaderPropertyName name;
        name.SetFromName(kNames[slot]);
        s_Ids[slot] = name.index;
        s_Interned |= 1u << slot;
    }
    return s_Ids[slot];
}

const uint32_t* ApplyDebugPass(Material& material)
{
    // Applies pass 0 of the material. Without the global shader state the result is null, which
    // callers take as "do not draw".
    ShaderGlobalState* global = GetShaderGlobalState();
    return global ? material.ApplyPass(0, *global, 0, true) : nullptr;
}

Vector4 ColourVector(const Color& colour)
{
    return Vector4(colour.r, colour.g, colour.b, colour.a);
}

// The object's record in the baked lighting settings' per-object data.
const PrecomputedLightingRendererRecord* FindChartRecord(InstanceId object)
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? settings->GetPrecomputedLightingMap().Find(object) : nullptr;
}
} // namespace lighting_debug_detail

// Drops the pointers without destroying the materials, for use when the materials themselves go
// away. The next Setup call makes new ones; the interned property ids are kept.
void ForgetLightingDebugMaterials()
{
    for (Material*& material : lighting_debug_detail::s_DebugMaterials)
        material = nullptr;
}

bool ComputePreviewRects(const RectInt& screen, int32_t margin, float scale, int32_t border,
                         int32_t textureWidth, int32_t textureHeight, PreviewRects& out)
{
    using lighting_debug_detail::TruncateClamped;
    if (textureWidth <= 0 || textureHeight <= 0)
        return false;
    const int32_t g = border + margin;
    int32_t width = textureWidth;
    int32_t height = textureHeight;
    // Written as "not above 0", so that a NaN scale draws at the texture's size.
    if (scale > 0.0f)
    {
        // Leaving the bias aside, an 800 by 600 screen with g = 10 and scale 0.5 gives limits of
        // 390 wide and 290 high. A 512 by 256 texture has aspect 0.5, so its height is min(195,
        // 290) = 195 and its width 390. A 256 by 512 texture is held by the height instead: 290
        // high, 145 wide.
        const int32_t heightLimit =
            TruncateClamped((double(screen.height) - 2.0 * g + kLightingQuantBias) * scale);
        const double aspect = double(textureHeight) / double(textureWidth);
        const int32_t widthLimit =
            TruncateClamped((double(screen.width) - 2.0 * g + kLightingQuantBias) * scale);
        height = std::min(TruncateClamped(double(widthLimit) * aspect), heightLimit);
        width = TruncateClamped(double(height) / aspect);
    }
    // A huge scale clamps the sizes to the 32-bit range; the frame around them
    // stays within it too.
    const auto framed = [margin](int32_t size) {
        return int32_t(std::clamp<int64_t>(int64_t(size) + 2 * int64_t(margin), INT32_MIN, INT32_MAX));
    };
    // The outer rectangle is the inner one grown by margin on each side, since g - margin is
    // border. With border 8 and margin 2, an inner size of 390 by 195 at 10 gets a frame of 394 by
    // 199 at 8.
    out.inner = RectInt{screen.x + g, g, width, height};
    out.outer = RectInt{screen.x + border, border, framed(width), framed(height)};
    return true;
}

// Chooses the preview shader's inputs from the texture kind. Kind 5 gets decoding and the HDR
// exposure; kind 6 gets decoding alone; kind 2 gets the directional exposure, plus gamma when
// colorSpace is 0. Kinds outside 2, 3, 5 and 6 are shown with decode and gamma off and no exposure
// chosen.
PreviewPassValues ComputePreviewPassValues(int32_t textureKind, int32_t colorSpace)
{
    PreviewPassValues values;
    values.decode = textureKind == 5 || textureKind == 6 ? 1.0f : 0.0f;
    float exposure = kPreviewNoExposure;
    if (textureKind == 3 || textureKind == 5)
        exposure = kPreviewExposureHdr;
    else if (textureKind == 2)
        exposure = kPreviewExposureDirectional;
    // The last component is a switch, 1 only for an exposure above 0.
    values.exposure = Vector4(exposure, 1.0f, 0.0f, exposure > 0.0f ? 1.0f : 0.0f);
    values.gamma = (textureKind == 2 || textureKind == 3) && colorSpace == 0 ? 1.0f : 0.0f;
    return values;
}

// Remembers the device by pointer along with its viewport and three matrices, so the device has to
// outlive the Restore call. Other device state, such as wireframe mode, is not covered.
void DeviceViewState::Save(GraphicsDevice& from)
{
    device = &from;
    from.GetViewport(viewport);
    view = from.GetViewMatrix();
    world = from.GetWorldMatrix();
    projection = from.GetProjectionMatrix();
}

// Does nothing when Save was never called, because device is then null.
void DeviceViewState::Restore() const
{
    if (!device)
        return;
    device->SetViewport(viewport);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
}

void SetLightmapScaleOffsetBuiltins(const Vector4& scaleOffset)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // The static and the dynamic lightmap slot get the same value, so a shader reading either one
    // places its charts alike. Masking the property id leaves its index into the vector table.
    BuiltinShaderValues& values = device->GetBuiltinValues();
    values.vectors[kDebugLightmapScaleOffsetProperty & ShaderPropertyName::kBuiltinIndexMask] = scaleOffset;
    values.vectors[kDebugDynamicLightmapScaleOffsetProperty & ShaderPropertyName::kBuiltinIndexMask] =
        scaleOffset;
}

const uint32_t* SetupTexturePreviewPass(Texture* texture, const PreviewPassValues& values,
                                        const Vector4& scaleOffset)
{
    using namespace lighting_debug_detail;
    Material* material = DebugMaterial(kPreviewMaterial);
    if (!material)
        return nullptr;
    // The material is shared by all previews and keeps its values between calls, so each input is
    // written every time, before the pass is applied.
    material->SetTexture(DebugProperty(kTextureId), texture);
    material->SetFloat(DebugProperty(kDecodeId), values.decode);
    material->SetVector(DebugProperty(kExposureId), values.exposure);
    material->SetFloat(DebugProperty(kGammaId), values.gamma);
    SetLightmapScaleOffsetBuiltins(scaleOffset);
    return ApplyDebugPass(*material);
}

const uint32_t* SetupLightingTexturePreviewPass(Texture* texture, int32_t textureKind,
                                                const Vector4& scaleOffset)
{
    return SetupTexturePreviewPass(texture, ComputePreviewPassValues(textureKind, GetColorSpace()),
                                   scaleOffset);
}

const uint32_t* SetupSolidColorPass(const Color& colour)
{
    using namespace lighting_debug_detail;
    Material* material = DebugMaterial(kSolidColourMaterial);
    if (!material)
        return nullptr;
    material->SetVector(DebugProperty(kColourId), ColourVector(colour));
    return ApplyDebugPass(*material);
}

const uint32_t* SetupChartOverlayPass(const Color& colour, const Vector4& scaleOffset, int32_t kind)
{
    using namespace lighting_debug_detail;
    // Kind -1 means no charts are wanted; the null result makes the overlay functions return
    // before they draw.
    if (kind == -1)
        return nullptr;
    Material* material = DebugMaterial(kChartOverlayMaterial);
    if (!material)
        return nullptr;
    material->SetVector(DebugProperty(kColourId), ColourVector(colour));
    // The overlay shader shares the preview's decode property; here it is 1 for kind 0 and 0 for
    // other kinds.
    material->SetFloat(DebugProperty(kDecodeId), kind == 0 ? 1.0f : 0.0f);
    SetLightmapScaleOffsetBuiltins(scaleOffset);
    return ApplyDebugPass(*material);
}

void DrawUnitQuad(GraphicsDevice& device, const uint32_t* binding)
{
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The quad spans 0 to 1 in x and y, with texture coordinates equal to the position. Under the
    // preview's projection it fills the whole viewport, so the viewport alone decides where it
    // lands.
    device.ImmediateBegin(kPrimitiveQuads, binding);
    for (const auto& corner : kCorners)
    {
        device.ImmediateTexCoord(corner[0], corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
}

void DrawWireBox(GraphicsDevice& device, const AABB& box)
{
    // Slightly larger than the bounds, so that the lines do not coincide with the object's own
    // faces.
    const Vector3 extent = box.m_Extent * (1.0f + kBoundsBoxGrowth);
    const Vector3 lo = box.m_Center - extent;
    const Vector3 hi = box.m_Center + extent;
    const auto loop = [&](float y)
    {
        // No binding is passed, so the caller has to apply a pass first, as DrawBoundsGizmo does.
        device.ImmediateBegin(kPrimitiveLines, nullptr);
        // The fifth corner repeats the first, so four segments close the loop. Two loops of 4 and
        // the 4 verticals make the box's 12 edges.
        const float corners[5][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}, {lo.x, lo.z}};
        for (int i = 0; i < 4; ++i)
        {
            device.ImmediateVertex(corners[i][0], y, corners[i][1]);
            device.ImmediateVertex(corners[i + 1][0], y, corners[i + 1][1]);
        }
        device.ImmediateEnd();
    };
    loop(lo.y);
    loop(hi.y);
    const float verticals[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}};
    for (const auto& edge : verticals)
    {
        device.ImmediateBegin(kPrimitiveLines, nullptr);
        device.ImmediateVertex(edge[0], lo.y, edge[1]);
        device.ImmediateVertex(edge[0], hi.y, edge[1]);
        device.ImmediateEnd();
    }
}

void DrawBoundsGizmo(const AABB& box)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    const Matrix4x4 saved = device->GetWorldMatrix();
    Matrix4x4 identity;
    identity.SetIdentity();
    // The box is already in world space, so the world matrix must not move it again. The view and
    // projection stay as they are, which places the box in the scene.
    device->SetWorldMatrix(identity);
    if (SetupSolidColorPass(kLightingGizmoColour))
        DrawWireBox(*device, box);
    // Reached whether or not the pass could be set up, so the caller's matrix comes back either
    // way.
    device->SetWorldMatrix(saved);
}

bool DrawLightingTexturePreview(GraphicsDevice& device, Texture* texture, float scale,
                                const Color& frameColour, int32_t textureKind)
{
    if (!texture)
        return false;
    DisplayManager* display = GetDisplayManager();
    const RectInt screen{0, 0, display ? display->GetWidth() : 0, display ? display->GetHeight() : 0};
    PreviewRects rects;
    if (!ComputePreviewRects(screen, kPreviewMargin, scale, kPreviewBorder, texture->GetDataWidth(),
                             texture->GetDataHeight(), rects))
        return false;
    // y grows downward.
    Matrix4x4 projection;
    projection.SetOrtho(0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    Matrix4x4 identity;
    identity.SetIdentity();
    // These stay changed on every return from here on; DrawLightingDebugView brings the old ones
    // back.
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);

    // The frame is a filled quad drawn first. The picture then covers its middle and leaves a
    // strip of margin width visible on each side.
    const uint32_t* frame = SetupSolidColorPass(frameColour);
    if (!frame)
        return false;
    device.SetViewport(rects.outer);
    DrawUnitQuad(device, frame);

    const uint32_t* picture =
        SetupLightingTexturePreviewPass(texture, textureKind, Vector4(1.0f, 1.0f, 0.0f, 0.0f));
    if (!picture)
        return false;
    // The viewport is left on the picture's rectangle after this, which is what puts the chart
    // overlay on top of it.
    device.SetViewport(rects.inner);
    DrawUnitQuad(device, picture);
    return true;
}

Vector4 RendererChartScaleOffset(RigidMeshRenderer& renderer, int32_t kind)
{
    // Scale 1 and offset 0, used whenever no better placement is known: a batched renderer of kind
    // 0, kind 1 without a lighting record, or any other kind.
    Vector4 scaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
    if (kind == 0)
    {
        // A statically batched renderer's own scale-offset does not place its charts.
        if (renderer.GetStaticBatchRange().submeshCount == 0)
            scaleOffset = renderer.GetLightmapUvTransform(0);
    }
    else if (kind == 1)
    {
        if (const PrecomputedLightingRendererRecord* record =
                lighting_debug_detail::FindChartRecord(renderer.GetInstanceId()))
            GetObjectLightmapScaleOffset(scaleOffset, nullptr, *record);
    }
    return scaleOffset;
}

Vector4 TerrainChartScaleOffset(Terrain& terrain, int32_t kind)
{
    if (kind != 1)
        return terrain.lightmapScaleOffset;
    // The terrain's stored value is the starting point and stands when the settings have no record
    // for it.
    Vector4 scaleOffset = terrain.dynamicLightmapScaleOffset;
    if (const PrecomputedLightingRendererRecord* record =
            lighting_debug_detail::FindChartRecord(terrain.GetInstanceId()))
        GetObjectLightmapScaleOffset(scaleOffset, nullptr, *record);
    return scaleOffset;
}

void DrawRendererChartOverlay(RigidMeshRenderer& renderer, int32_t kind)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // Set up before wireframe is turned on, so the early return cannot leave the device in
    // wireframe.
    const uint32_t* binding =
        SetupChartOverlayPass(kLightingGizmoColour, RendererChartScaleOffset(renderer, kind), kind);
    if (!binding)
        return;
    device->SetWireframe(true);
    DrawNodeQueue queue;
    // The renderer's own draw callback draws its geometry, but with the overlay's binding instead
    // of its materials. A negative index means the renderer gave no node, and nothing is drawn.
    const int32_t index = renderer.AddDrawNode(queue, 1.0f);
    if (index >= 0)
    {
        const DrawNode& node = queue.GetNode(uint32_t(index));
        const StaticBatchRange& range = renderer.GetStaticBatchRange();
        for (int32_t slot = 0; node.drawCallback && slot < renderer.GetMaterialCount(); ++slot)
        {
            // A batched renderer's submeshes lie in the combined mesh from firstSubmesh on: with
            // firstSubmesh 12, slot 2 draws submesh 14. Unbatched, slot 2 is submesh 2.
            const int32_t subset = range.submeshCount != 0 ? int32_t(range.firstSubmesh) + slot : slot;
            node.drawCallback(queue.nodes.data(), uint32_t(index), binding, uint32_t(subset));
        }
    }
    device->SetWireframe(false);
}

void DrawTerrainChartOverlay(Terrain& terrain, int32_t kind)
{
    GraphicsDevice* device = GetGraphicsDevice();
    TerrainModuleInterface* terrains = GetTerrainModule();
    if (!device || !terrains)
        return;
    const uint32_t* binding =
        SetupChartOverlayPass(kLightingGizmoColour, TerrainChartScaleOffset(terrain, kind), kind);
    if (!binding)
        return;
    // Turned off again below even when the terrain has no mesh.
    device->SetWireframe(true);
    // The terrain's lighting mesh: what the meta pass draws it with.
    if (Mesh* mesh = terrains->GetQuadMesh(&terrain))
        DrawMeshSubsetWithPass(binding, *mesh, 0, terrain.GetInstanceId(), nullptr);
    device->SetWireframe(false);
}

void DrawLightingDebugView(Texture* texture, int32_t chartKind, SceneObject* object, int32_t textureKind,
                           float scale)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!texture || !device)
        return;
    DeviceViewState state;
    state.Save(*device);
    const bool drawn =
        DrawLightingTexturePreview(*device, texture, scale,
                                   scale > 0.0f ? kPreviewFrameColourScaled : kPreviewFrameColourUnscaled,
                                   textureKind);
    // Charts need a fitted picture, so none are drawn when the texture is shown at its own size or
    // the preview failed.
    if (drawn && scale > 0.0f && object)
    {
        if (object->IsDerivedFrom(RigidMeshRenderer::GetClassTypeInfo()))
            DrawRendererChartOverlay(*static_cast<RigidMeshRenderer*>(object), chartKind);
        else if (object->IsDerivedFrom(Terrain::GetClassTypeInfo()))
            DrawTerrainChartOverlay(*static_cast<Terrain*>(object), chartKind);
    }
    // Runs also after a failed preview, which may have changed the matrices and the viewport
    // already.
    state.Restore();
}

void DrawDebugView(SceneObject* object, Texture* texture, int32_t mode, float scale)
{
    if (!object || !texture)
        return;
    // Renderers and terrains get a bounds box; an object of another type gets the texture preview
    // alone.
    if (object->IsDerivedFrom(RigidMeshRenderer::GetClassTypeInfo()))
        DrawBoundsGizmo(static_cast<RigidMeshRenderer*>(object)->GetWorldAABB());
    else if (object->IsDerivedFrom(Terrain::GetClassTypeInfo()))
    {
        if (TerrainModuleInterface* terrains = GetTerrainModule())
        {
            AABB bounds;
            terrains->GetWorldBounds(bounds, static_cast<Terrain*>(object));
            DrawBoundsGizmo(bounds);
        }
    }
    // The chart kind is fixed at 1, so placement comes from the object's precomputed lighting
    // record where there is one. The mode is passed on as the texture kind.
    DrawLightingDebugView(texture, 1, object, mode, scale);
}
