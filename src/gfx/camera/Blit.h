#pragma once

#include "core/memory/Allocation.h"
#include "math/Vector2.h"

#include <cstdint>

class GraphicsDevice;
class Material;
class MaterialState;
class RenderTexture;
class Shader;
class Texture;
struct RenderSurface;
struct ShaderGlobalState;

// Blit flags: bind the destination as the target; bind the source as the main
// texture with a scale and offset.
constexpr uint32_t kBlitBindDestination = 0x1;
constexpr uint32_t kBlitBindSourceAsMainTexture = 0x2;
// Memory category of the built-in blit materials.
constexpr MemoryCategory kBlitMaterialCategory = MemoryCategory(61);
// The horizontal scale of one eye inside a side-by-side two-eye texture.
constexpr float kBlitEyeScale = 0.5f;
// The two built-in blit shaders (15 and 20 characters) and the main texture.
extern const char kBlitShaderName[];
extern const char kBlitArrayShaderName[];
extern const char kMainTextureName[];
// The built-in resources file's copy shader (named kBlitShaderName), taken
// when the project's shader table has no blit shader of its own.
extern const char kBlitBuiltinResourceName[];

// A shader of the built-in resources file by its table name; null when the
// file or the entry is missing.
Shader* FindBuiltinShader(const char* resourceName);

// Draws a source texture into a destination render texture (null: the window)
// through a full-screen quad with the material's passes; pass -1 draws every
// pass of the active sub-shader in order.
void Blit(ShaderGlobalState& state, Texture* source, RenderTexture* destination, Material* material, int32_t pass,
          uint32_t flags, int32_t cubeFace, Vector2 scale, Vector2 offset);
void BlitWithMaterialState(ShaderGlobalState& state, Texture* source, RenderTexture* destination,
                           MaterialState* materialState, const char* materialName, Shader* shader, int32_t pass,
                           uint32_t flags, int32_t cubeFace, Vector2 scale, Vector2 offset);
// A plain copy through the built-in material; without a source, the current
// target's pixels (the current camera's rectangle) into the destination.
void BlitDefault(ShaderGlobalState& state, Texture* source, RenderTexture* destination);
// One pass over the material's passes feeding tapCount texture-coordinate sets,
// each the corner's coordinate offset by tap i in source texels.
void BlitWithTapOffsets(ShaderGlobalState& state, Texture* source, RenderTexture* destination, Material* material,
                        int32_t tapCount, const Vector2* taps, int32_t cubeFace);

// The first built-in blit material, made on first use when start-up did not.
Material* GetDefaultBlitMaterial();
Material* GetSecondBlitMaterial();
// Made when the core is initialised; a missing shader logs and leaves its material null.
void CreateBlitMaterials();
void RegisterBlitMaterialCreation();
void ResetBlitMaterials();

// The texture's colour and depth surfaces for drawing into it (null: the
// window's). Inside a running image-effect chain the chain's final destination
// borrows the chain source's depth surface when their sizes match.
bool GetTargetSurfaces(RenderTexture* texture, RenderSurface*& color, RenderSurface*& depth);
// Binds the destination at mip 0, the cube face and slice 0; mode goes in as flags.
void BindBlitDestination(RenderTexture* destination, int32_t mode, int32_t cubeFace);

// Whether render textures can be drawn into at all.
bool SupportsRenderTextures();
