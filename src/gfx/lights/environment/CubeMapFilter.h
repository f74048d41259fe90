#pragma once

#include "gfx/shaders/ParameterSheet.h"
#include "math/Vector3.h"

#include <cstdint>

class GraphicsDevice;
class Material;
class RenderTexture;
class Texture;

// Stored names of the cube filters' shaders (16 and 15 characters).
extern const char kCubeBlendShaderName[];
extern const char kCubeMipFilterShaderName[];
extern const char kCubeCopyShaderName[];
// The blend material's factor property.
extern const char kCubeBlendFactorName[];

// Memory category of the filters' own materials.
constexpr MemoryCategory kCubeFilterMaterialCategory = MemoryCategory(61);

// Per face, the sampling directions at the quad corners (0, 0), (1, 0), (1, 1)
// and (0, 1) of the face, in the back ends' face order.
extern const Vector3 kCubeFaceCornerDirections[6][4];

// What one filter call draws with: the current material's pass binding and the
// per-draw properties (source, level and filter values) handed to the device
// before each face.
struct CubeFaceDrawState
{
    CubeFaceDrawState();

    void SetMaterial(Material* material);
    void SetSourceTexture(const ShaderPropertyName& id, Texture* texture);

    Material* material = nullptr;
    int32_t pass = 0;
    const uint32_t* binding = nullptr;
    ParameterSheet sheet;
    GraphicsDevice* device = nullptr;
};

// Draws one face of one level of the cube with the state's material, at depth z.
void DrawCubeFace(GraphicsDevice& device, CubeFaceDrawState& state, RenderTexture& cube, int32_t level,
                  int32_t face, float z);
// Every level of the masked faces of the cube drawn with the material.
bool RenderMaterialIntoCubeFaces(Material* material, uint32_t faceMask, RenderTexture* cube);
// target = first blended towards second by the factor (clamped to 0..1), on all
// six faces; false when the blend shader is missing.
bool BlendCubeTextures(Texture* first, Texture* second, float blendFactor, RenderTexture* target);
// Builds levels [firstLevel, lastLevel] (-1: to the end) of the cube's mip chain
// for the masked faces, through the scratch cube of the same size (whose odd
// levels are already filled when scratchReady is set). With finish set and the
// chain complete, the chain is made glossy. -1 for a missing argument or shader;
// 1 when the call completed the chain for face 5; else 0.
int32_t FilterCubeMipChain(RenderTexture* cube, RenderTexture* scratch, bool scratchReady, uint32_t faceMask,
                           int32_t firstLevel, int32_t lastLevel, bool finish);

// The level of detail the glossy pass samples the chain at for a filter radius
// r (in texels of the top level); the 1 x 1 level always samples level 7.
float CubeFilterLevelOfDetail(float radius, bool smallestLevel);

float Clamp01(float value);

// The blend shader's material, made on first use; null without the shader.
Material* GetCubeBlendMaterial();
// Forgets the filters' materials (their objects belong to the object system).
void ResetCubeFilterMaterials();
