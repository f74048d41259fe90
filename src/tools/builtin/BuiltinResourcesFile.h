#pragma once

#include <cstdint>
#include <string>

// The player's built-in resources file ("gannet default resources" in the
// data folder), written at build time through the engine's own serialized-file
// writer and read back by the same reader as any scene file. It holds the
// default font (the installed DejaVu Sans embedded in a dynamic font, with its
// texture and material) and the text shader dynamic fonts draw with, under
// the local ids the built-in resource table names them by, the table's plain
// textures and the user interface's sprite (tools/builtin/BuiltinTextures.h), the terrain's
// three built-in shader sets (see kTerrainBuiltinShaderFirstLocalId), and the
// tree billboard and grass shaders (see kVegetationBuiltinShaderFirstLocalId),
// the GUI's shaders and its built-in skin (see ui/imgui/GuiShaders.h and
// ui/imgui/GuiBuiltinSkin.h), the light passes' stencil-mark shader and
// light shaders, the depth-normals shader, the blit copy shader, the default
// shader, the unlit texture shader, the lighting debug view's two shaders,
// and the cube, spheres, cone and quad of
// tools/builtin/BuiltinMeshes.h.

// The installed file the default font embeds, found when the build was set up.
const char* BuiltinFontSourceFile();
// The default font's family name and size.
inline constexpr const char* kBuiltinFontFamily = "DejaVu Sans";
constexpr int32_t kBuiltinFontSize = 16;
// The local ids of the built-in resource table.
constexpr int64_t kBuiltinFontMaterialLocalId = 10100;
constexpr int64_t kBuiltinTextShaderLocalId = 10101;
constexpr int64_t kBuiltinFontLocalId = 10102;
constexpr int64_t kBuiltinFontTextureLocalId = 10103;
// The mid-grey texture the scene's render options fall back to (its name in
// the table is kEarlyBuiltinTextureName).
constexpr int64_t kBuiltinGrayTextureLocalId = 10001;
// The engine's logo on the splash screen: its texture and its sprite, which
// share the splash screen's name for it.
constexpr int64_t kBuiltinEngineLogoTextureLocalId = 10415;
constexpr int64_t kBuiltinEngineLogoSpriteLocalId = 10416;
constexpr int32_t kBuiltinEngineLogoWidth = 256;
constexpr int32_t kBuiltinEngineLogoHeight = 128;
// The light passes' stencil-mark shader (kLightStencilShaderName in the table).
constexpr int64_t kBuiltinStencilShaderLocalId = 70;
inline constexpr const char* kBuiltinStencilShaderName = "Hidden/Internal-StencilWrite";
// The deferred paths' light shaders (the shader settings' deferred and
// pre-pass light kinds take them when a project names none) and the shader
// that resolves the deferred lighting of LDR cameras (see
// tools/builtin/BuiltinLightShaders.h).
constexpr int64_t kBuiltinDeferredLightShaderLocalId = 71;
constexpr int64_t kBuiltinPrePassLightShaderLocalId = 72;
constexpr int64_t kBuiltinLightingResolveShaderLocalId = 73;
inline constexpr const char* kBuiltinDeferredLightShaderName = "Hidden/Internal-DeferredShading";
inline constexpr const char* kBuiltinPrePassLightShaderName = "Hidden/Internal-PrePassLighting";
inline constexpr const char* kBuiltinLightingResolveShaderName = "Hidden/Internal-LightingResolve";
// The camera's depth-normals replacement shader, when the project's settings
// name none (see tools/builtin/BuiltinDepthNormalsShader.h).
constexpr int64_t kBuiltinDepthNormalsShaderLocalId = 68;
inline constexpr const char* kBuiltinDepthNormalsShaderName = "Hidden/Internal-DepthNormals";
// The blits' plain copy (the blit code's first built-in shader, taken when a
// project's shader table has none).
constexpr int64_t kBuiltinBlitShaderLocalId = 74;
inline constexpr const char* kBuiltinBlitShaderName = "Hidden/BlitCopy";
// The default shader, drawn in place of any shader that cannot be: plain
// magenta (its name in the table is kDefaultShaderName).
constexpr int64_t kBuiltinDefaultShaderLocalId = 17;
inline constexpr const char* kBuiltinDefaultShaderShaderName = "Hidden/InternalErrorShader";
// The unlit texture shader: the main texture ("_MainTex") as it is, opaque;
// the VR splash draws its quad with it.
constexpr int64_t kBuiltinUnlitTextureShaderLocalId = 75;
inline constexpr const char* kBuiltinUnlitTextureShaderName = "Gannet/Unlit Texture";
inline constexpr const char* kBuiltinUnlitTextureResourceName = "Unlit-Texture.shader";
// The lighting debug view's texture preview and its one-colour frames (their
// names and table names are the debug view's, lighting/debug/LightingDebugViews.h).
constexpr int64_t kBuiltinLightingPreviewShaderLocalId = 76;
constexpr int64_t kBuiltinLightingSolidColourShaderLocalId = 77;
// Its chart overlay: a mesh placed by its lightmap coordinates in one colour.
constexpr int64_t kBuiltinLightingChartOverlayShaderLocalId = 78;
// The clear material and its eight-pass shader, with which devices that
// cannot clear part of a target draw the clear.
constexpr int64_t kBuiltinClearShaderLocalId = 79;
constexpr int64_t kBuiltinClearMaterialLocalId = 80;
inline constexpr const char* kBuiltinClearShaderName = "Hidden/Internal-Clear";
// The text shader's own name.
inline constexpr const char* kBuiltinTextShaderName = "Gannet/Text";

// The object system must be up with every class registered. Writes the file
// at path, embedding the font file at fontFile. False with the reason in error.
bool WriteBuiltinResourcesFile(const std::string& path, std::string& error,
                               const std::string& fontFile = BuiltinFontSourceFile());
