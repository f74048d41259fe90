#pragma once

#include "math/AABB.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector4.h"

#include <cstdint>

class GraphicsDevice;
class RigidMeshRenderer;
class SceneObject;
class Terrain;
class Texture;

// On-screen views of the precomputed lighting: a lighting texture in a
// framed corner of the screen and the bounds of a lighting system as a wire
// box, drawn with the device's immediate-mode primitives and three small
// materials made from built-in debug shaders.

// The built-in debug shaders, found by name.
constexpr const char* kLightingPreviewShaderName = "Hidden/Lighting Texture Preview";
constexpr const char* kLightingSolidColourShaderName = "Hidden/Lighting Solid Colour";
constexpr const char* kLightingChartOverlayShaderName = "Hidden/Lighting Chart Overlay";
// The player's own copies of the three in its built-in resources.
constexpr const char* kLightingPreviewResourceName = "Internal-LightingPreview.shader";
constexpr const char* kLightingSolidColourResourceName = "Internal-LightingSolidColour.shader";
constexpr const char* kLightingChartOverlayResourceName = "Internal-LightingChartOverlay.shader";
// Their properties.
constexpr const char* kLightingPreviewTextureProperty = "_MainTex";
constexpr const char* kLightingPreviewDecodeProperty = "_Decode";
constexpr const char* kLightingPreviewExposureProperty = "_Exposure";
constexpr const char* kLightingPreviewGammaProperty = "_ToGamma";
constexpr const char* kLightingDebugColourProperty = "_Color";
// Made materials are seen by nothing but their user.
constexpr int32_t kLightingDebugMaterialVisibility = 61;

// The preview's margin and border, in pixels.
constexpr int32_t kPreviewMargin = 1;
constexpr int32_t kPreviewBorder = 4;
// The exposures of the texture kinds that store more than [0, 1].
constexpr float kPreviewExposureHdr = 1.0f;
constexpr float kPreviewExposureDirectional = 0.5f;
constexpr float kPreviewNoExposure = -1.0f;
// The bounds box is drawn this much larger on each axis, relative to its extent.
constexpr float kBoundsBoxGrowth = 0.01f;
// The device's two built-in lightmap scale-offset vectors.
constexpr int32_t kDebugLightmapScaleOffsetProperty = 0x4000003d;
constexpr int32_t kDebugDynamicLightmapScaleOffsetProperty = 0x4000003e;

extern const Color kLightingGizmoColour;
// The frame of a preview at the texture's own size, and of a scaled one.
extern const Color kPreviewFrameColourUnscaled;
extern const Color kPreviewFrameColourScaled;

// The debug materials are made once and kept; a run that starts its object
// system again forgets them first.
void ForgetLightingDebugMaterials();

struct PreviewRects
{
    RectInt inner;
    RectInt outer;
};

// Where a preview of the texture sits on the screen: at the texture's own
// size for a scale that is not positive (NaN included), else the screen's
// share that keeps the texture's aspect. False for a texture without area.
bool ComputePreviewRects(const RectInt& screen, int32_t margin, float scale, int32_t border,
                         int32_t textureWidth, int32_t textureHeight, PreviewRects& out);

// What the preview material is given for a texture kind.
struct PreviewPassValues
{
    float decode;
    Vector4 exposure;
    float gamma;
};
PreviewPassValues ComputePreviewPassValues(int32_t textureKind, int32_t colorSpace);

// The device's viewport and matrices, put back in the order viewport,
// projection, view, world.
struct DeviceViewState
{
    GraphicsDevice* device = nullptr;
    RectInt viewport{};
    Matrix4x4 view;
    Matrix4x4 world;
    Matrix4x4 projection;

    void Save(GraphicsDevice& from);
    void Restore() const;
};

// Pass bindings of the debug materials, null when a material is missing.
const uint32_t* SetupTexturePreviewPass(Texture* texture, const PreviewPassValues& values,
                                        const Vector4& scaleOffset);
const uint32_t* SetupLightingTexturePreviewPass(Texture* texture, int32_t textureKind,
                                                const Vector4& scaleOffset);
const uint32_t* SetupSolidColorPass(const Color& colour);
// Null for kind -1.
const uint32_t* SetupChartOverlayPass(const Color& colour, const Vector4& scaleOffset, int32_t kind);
void SetLightmapScaleOffsetBuiltins(const Vector4& scaleOffset);

// The unit square as one quads batch, texture coordinates matching its corners.
void DrawUnitQuad(GraphicsDevice& device, const uint32_t* binding);
// The box, grown slightly, as six line batches.
void DrawWireBox(GraphicsDevice& device, const AABB& box);
// In world space, in the gizmo colour; the device's world matrix is put back.
void DrawBoundsGizmo(const AABB& box);

// The frame quad and then the texture quad; the viewport stays on the
// texture's rectangle. False when either material is missing.
bool DrawLightingTexturePreview(GraphicsDevice& device, Texture* texture, float scale,
                                const Color& frameColour, int32_t textureKind);
// The object's lightmap charts (kind 0 baked, 1 realtime, -1 none) in
// wireframe over the preview just drawn, in the preview's viewport: a
// renderer once per material slot, a terrain through its lighting mesh.
Vector4 RendererChartScaleOffset(RigidMeshRenderer& renderer, int32_t kind);
Vector4 TerrainChartScaleOffset(Terrain& terrain, int32_t kind);
void DrawRendererChartOverlay(RigidMeshRenderer& renderer, int32_t kind);
void DrawTerrainChartOverlay(Terrain& terrain, int32_t kind);

// The texture previewed in its frame and, for a positive scale, the charts of
// the object (a rigid mesh renderer or a terrain) over it; the device's view
// state is left as it was.
void DrawLightingDebugView(Texture* texture, int32_t chartKind, SceneObject* object, int32_t textureKind,
                           float scale);

// The selected object's bounds (a rigid mesh renderer's world bounds, a
// terrain's as its module reports them), then the texture's preview with the
// object's realtime charts over it when scaled; nothing without an object or
// a texture.
void DrawDebugView(SceneObject* object, Texture* texture, int32_t mode, float scale);
