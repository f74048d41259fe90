/*
 * Builds the sample scene from engine objects in memory and saves it as one object file, with a
 * tone WAV beside it and the lighting data under the same folder. WriteSampleScene drives the
 * work: helpers make objects through its WrittenObjects, tie them by instance id or parent, and
 * put them into one shared list, stored. An object's place in that list becomes its id in the
 * file, so ids are given out after the last insertion. The two shaders differ: their bytes are
 * generated from the programs below and handed to the file builder beside the object.
 */
#include "tools/sample/SampleScene.h"

#include "animation/animator/Animator.h"
#include "app/FeatureSettingsManager.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/WrapTime.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipConstants.h"
#include "animation/controller/AnimationController.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/definitions/StateMachineRecords.h"
#include "audio/components/SoundEmitter.h"
#include "core/hash/Crc32.h"
#include "audio/components/SoundListener.h"
#include "audio/engine/SoundClip.h"
#include "core/compression/CompressionCodecs.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/Camera.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "images/TextureFormat.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "tools/builtin/BuiltinMeshes.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/mesh/BoneWeights.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "math/Matrix4x4.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderPlatforms.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/GeneratedTexture.h"
#include "gfx/textures/Texture2D.h"
#include "math/Color.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/Entity.h"
#include "gfx/lights/Light.h"
#include "scene/transform/Transform.h"
#include "scene/script/ScriptComponent.h"
#include "text/layout/ScreenText.h"
#include "text/layout/TextModule.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasConstants.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "script/manager/ScriptAsset.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "tools/builtin/GLSLShaderFile.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleLegacyParticles.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleSceneObjects.h"
#include "tools/sample/SampleProject.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationLink.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationObstacle.h"
#include "navigation/NavigationSceneData.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "resources/procedural/ProceduralPackage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

// The mesh asset class (its id lives with the deferred lights, a floor above).
constexpr int32_t kMeshClassId = 43;
// Channels the lit program reads: position, normal, both texture coordinates
// (the second places the realtime lightmap).
constexpr uint32_t kLitChannels = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4);
// Bit 0 is the position, as in kLitChannels: a pass that writes depth alone needs no normal and no
// texture coordinates.
constexpr uint32_t kCasterChannels = 1u << 0;
constexpr int32_t kClearSolidColor = 2;
constexpr int32_t kForwardRenderPath = 1;
constexpr int32_t kHardShadows = 1;
// The checker's side in texels. FillChecker paints squares two texels wide, so 8 gives four
// squares a side, and the RGBA storage comes to 8 * 8 * 4 = 256 bytes.
constexpr int32_t kCheckerSize = 8;

// The lit pass: the texture times the colour, lit by the main (directional)
// light where its shadow map does not hide it, with a constant ambient term,
// the ambient harmonics the draw set (the light probes' for a probe-lit
// renderer, else the scene's, which are zero) and, as much as the material's
// "_LightmapWeight" asks, the realtime lightmap the draw bound (at the node's
// scale-offset of the second texture coordinates). Lighting is worked out in
// view space: the model-view matrices are the ones the device sets for every
// draw; the harmonics are evaluated per vertex, in world space.
constexpr const char* kLitProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform mat4 _ProgramMVInvTrans;
uniform mat4 _ProgramMV;
uniform mat4 _InverseViewMatrix;
uniform mat4 _WorldToShadow0;
uniform vec4 _DynamicLightmapST;
uniform vec4 _AmbientSH0;
uniform vec4 _AmbientSH1;
uniform vec4 _AmbientSH2;
uniform vec4 _AmbientSH3;
uniform vec4 _AmbientSH4;
uniform vec4 _AmbientSH5;
uniform vec4 _AmbientSH6;
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec3 v_ViewNormal;
out vec2 v_TexCoord;
out vec4 v_ShadowCoord;
out vec2 v_LightmapCoord;
out vec3 v_Ambient;
// The nine harmonics at the world normal: constant and linear terms, the
// quadratic ones, and the last quadratic of all three channels.
vec3 AmbientHarmonics(vec3 n)
{
    vec4 n1 = vec4(n, 1.0);
    vec4 n2 = n.xyzz * n.yzzx;
    return vec3(dot(_AmbientSH0, n1), dot(_AmbientSH1, n1), dot(_AmbientSH2, n1)) +
           vec3(dot(_AmbientSH3, n2), dot(_AmbientSH4, n2), dot(_AmbientSH5, n2)) +
           _AmbientSH6.rgb * (n.x * n.x - n.y * n.y);
}
void main()
{
    v_ViewNormal = mat3(_ProgramMVInvTrans) * in_NORMAL0;
    v_Ambient = AmbientHarmonics(normalize(mat3(_InverseViewMatrix) * v_ViewNormal));
    v_TexCoord = in_TEXCOORD0;
    v_LightmapCoord = in_TEXCOORD1 * _DynamicLightmapST.xy + _DynamicLightmapST.zw;
    // World space through the camera: the device sets the view matrices as
    // built-in values, the object's own matrix only inside the program ones.
    vec4 worldPos = _InverseViewMatrix * (_ProgramMV * vec4(in_POSITION0.xyz, 1.0));
    v_ShadowCoord = _WorldToShadow0 * worldPos;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform mat4 _ViewMatrix;
uniform vec4 _MainLightPos;
uniform vec4 _MainLightTint;
uniform sampler2DShadow _ShadowMapTexture;
uniform sampler2D _DynamicLightmapTexture;
uniform float _LightmapWeight;
in vec3 v_ViewNormal;
in vec2 v_TexCoord;
in vec4 v_ShadowCoord;
in vec2 v_LightmapCoord;
in vec3 v_Ambient;
out vec4 fragColor;
// The realtime lightmap holds shared-exponent texels (nine bits of mantissa
// a channel and five of exponent in its four bytes), which no filter may mix:
// the texel nearest the point, decoded.
vec3 RealtimeLightmap(vec2 uv)
{
    ivec2 size = textureSize(_DynamicLightmapTexture, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    uvec4 b = uvec4(texelFetch(_DynamicLightmapTexture, texel, 0) * 255.0 + 0.5);
    uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
    vec3 mantissa = vec3(uvec3(word, word >> 9u, word >> 18u) & uvec3(0x1FFu));
    return mantissa * exp2(float(word >> 27u) - 24.0);
}
void main()
{
    vec3 toLight = mat3(_ViewMatrix) * _MainLightPos.xyz;
    float diffuse = max(dot(normalize(v_ViewNormal), normalize(toLight)), 0.0);
    // Lit unless the map holds something nearer the light; outside the map
    // (and with no map bound) everything is lit.
    vec3 shadowCoord = v_ShadowCoord.xyz / max(v_ShadowCoord.w, 1e-6);
    float lit = 1.0;
    if (all(greaterThan(shadowCoord, vec3(0.0))) && all(lessThan(shadowCoord, vec3(1.0))))
        lit = texture(_ShadowMapTexture, vec3(shadowCoord.xy, shadowCoord.z - 0.002));
    vec3 albedo = texture(_MainTex, v_TexCoord).rgb * _Color.rgb;
    vec3 indirect = vec3(0.2) + max(v_Ambient, vec3(0.0)) + _LightmapWeight * RealtimeLightmap(v_LightmapCoord);
    fragColor = vec4(albedo * (_MainLightTint.rgb * diffuse * lit + indirect), 1.0);
}
#endif
)";

// The meta pass the lighting capture draws: the surface laid out in its
// lightmap (its second texture coordinates through the scale-offset the UV
// control selects, in the capture's unit square), writing its albedo (the
// texture times the colour, kept below the output limit) or its emission
// scaled into the capture's range, as the output control asks. The sample's
// material emits nothing.
constexpr const char* kMetaProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform vec4 _LightmapST;
uniform vec4 _DynamicLightmapST;
uniform vec4 _MetaUVControl;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec2 v_TexCoord;
void main()
{
    vec2 lightmap = _MetaUVControl.x * (in_TEXCOORD1 * _LightmapST.xy + _LightmapST.zw) +
                    _MetaUVControl.y * (in_TEXCOORD1 * _DynamicLightmapST.xy + _DynamicLightmapST.zw);
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(lightmap, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _MetaOutputControl;
uniform float _MetaOutputScale;
uniform float _MetaOutputLimit;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    vec3 albedo = min(texture(_MainTex, v_TexCoord).rgb * _Color.rgb, vec3(_MetaOutputLimit));
    vec3 emission = vec3(0.0);
    fragColor = vec4(_MetaOutputControl.x * albedo + _MetaOutputControl.y * emission * _MetaOutputScale, 1.0);
}
#endif
)";
// Channels the meta program reads: position and both texture coordinates.
constexpr uint32_t kMetaChannels = (1u << 0) | (1u << 3) | (1u << 4);

// The shadow caster pass: depth only.
constexpr const char* kCasterProgram = kPositionOnlyGLSLProgram;

// The particles' pass: the vertex colours, unlit, faded by the soft disc's
// coverage, blended over what is behind. The quads are written in world
// space, so the program's matrix is the camera's view projection.
constexpr const char* kParticleProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 v_Color;
out vec2 v_TexCoord;
void main()
{
    v_Color = in_COLOR0;
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec4 v_Color;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    fragColor = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a);
}
#endif
)";
// Channels the particle program reads: position, colour and texture coordinates.
constexpr uint32_t kParticleChannels = (1u << 0) | (1u << 2) | (1u << 3);

// The same passes for the Vulkan device: SPIR-V the build compiled from the
// GLSL in shaders/, with the layout of its uniform buffers.
#include "caster.vert.inc"
#include "lit.frag.inc"
#include "lit.vert.inc"
#include "meta.frag.inc"
#include "meta.vert.inc"
#include "particle.frag.inc"
#include "particle.vert.inc"

// The table is a function-local static: the first call builds it and it keeps one address until
// the process ends. That matters because the pass lists and the Direct3D 12 constants below hold
// its address, and the constants call for it while the program's globals are still being set up.
const VulkanPassPrograms& LitVulkanPrograms()
{
    // The offsets follow the uniform block the SPIR-V was compiled with and must move with it. Six
    // matrices of 64 bytes take 0 to 384, then the vectors stand 16 bytes apart. _LightmapWeight
    // is a single float at 448, yet the next vector starts at 464, because a four-component vector
    // has to begin on a multiple of 16. The last one starts at 560 and ends at 576, the block size
    // given above the list.
    static const VulkanPassPrograms programs{kSpirvLitVert,
                                             sizeof(kSpirvLitVert),
                                             kSpirvLitFrag,
                                             sizeof(kSpirvLitFrag),
                                             "LitValues",
                                             576,
                                             {{"_ProgramMVP", 0, true},
                                              {"_ProgramMV", 64, true},
                                              {"_ProgramNormal", 128, true},
                                              {"_InverseViewMatrix", 192, true},
                                              {"_WorldToShadow0", 256, true},
                                              {"_ViewMatrix", 320, true},
                                              {"_Color", 384, false},
                                              {"_MainLightPos", 400, false},
                                              {"_MainLightTint", 416, false},
                                              {"_DynamicLightmapST", 432, false},
                                              {"_LightmapWeight", 448, false, 1},
                                              {"_AmbientSH0", 464, false},
                                              {"_AmbientSH1", 480, false},
                                              {"_AmbientSH2", 496, false},
                                              {"_AmbientSH3", 512, false},
                                              {"_AmbientSH4", 528, false},
                                              {"_AmbientSH5", 544, false},
                                              {"_AmbientSH6", 560, false}},
                                             {{"_MainTex", 1}, {"_ShadowMapTexture", 2}, {"_DynamicLightmapTexture", 3}},
                                             "LitDrawValues",
                                             192};
    return programs;
}

// Same lifetime rule as LitVulkanPrograms: one table, built on first use, whose address the meta
// pass and its Direct3D 12 constant keep.
const VulkanPassPrograms& MetaVulkanPrograms()
{
    // One matrix takes 0 to 64 and five vectors take 64 to 144. The two floats pack side by side
    // at 144 and 148, since a float needs an alignment of four bytes. They end at 152, which
    // rounds up to the next multiple of 16: the block size of 160.
    static const VulkanPassPrograms programs{kSpirvMetaVert,
                                             sizeof(kSpirvMetaVert),
                                             kSpirvMetaFrag,
                                             sizeof(kSpirvMetaFrag),
                                             "MetaValues",
                                             160,
                                             {{"_ProgramMVP", 0, true},
                                              {"_LightmapST", 64, false},
                                              {"_DynamicLightmapST", 80, false},
                                              {"_MetaUVControl", 96, false},
                                              {"_MetaOutputControl", 112, false},
                                              {"_Color", 128, false},
                                              {"_MetaOutputScale", 144, false, 1},
                                              {"_MetaOutputLimit", 148, false, 1}},
                                             {{"_MainTex", 1}}};
    return programs;
}

const VulkanPassPrograms& CasterVulkanPrograms()
{
    // The caster has no fragment program here, hence the null pointer and the zero size: depth
    // comes from the vertex position alone. The block is a single matrix of 64 bytes, and the
    // texture list is empty.
    static const VulkanPassPrograms programs{
        kSpirvCasterVert, sizeof(kSpirvCasterVert), nullptr, 0, "CasterValues", 64, {{"_ProgramMVP", 0, true}}, {}};
    return programs;
}

const VulkanPassPrograms& ParticleVulkanPrograms()
{
    // The colour arrives with the vertices, so the block holds just the matrix, 64 bytes, and the
    // soft disc is the one texture.
    static const VulkanPassPrograms programs{kSpirvParticleVert,   sizeof(kSpirvParticleVert), kSpirvParticleFrag,
                                             sizeof(kSpirvParticleFrag), "ParticleValues",        64,
                                             {{"_ProgramMVP", 0, true}},  {{"_MainTex", 1}}};
    return programs;
}

// The same passes for the Direct3D 12 device: DXBC the build assembled from
// programs/, reading their values where the Vulkan programs do.
#include "CasterPixel.inc"
#include "CasterVertex.inc"
#include "LitPixel.inc"
#include "LitVertex.inc"
#include "MetaPixel.inc"
#include "MetaVertex.inc"
#include "ParticlePixel.inc"
#include "ParticleVertex.inc"

// Each of these constants pairs the DXBC programs with the address of the matching Vulkan table,
// because the DXBC reads its values at the same offsets. A change to a table's layout therefore
// has to be made in the Direct3D 12 program of the same pass too.
const D3D12PassPrograms kLitD3D12Programs{kDxbcLitVertex, sizeof(kDxbcLitVertex), kDxbcLitPixel,
                                          sizeof(kDxbcLitPixel),  true,                   &LitVulkanPrograms()};
const D3D12PassPrograms kMetaD3D12Programs{kDxbcMetaVertex, sizeof(kDxbcMetaVertex), kDxbcMetaPixel,
                                           sizeof(kDxbcMetaPixel),  true,                    &MetaVulkanPrograms()};
// Here the caster does name a pixel program, where its Vulkan table passes null.
const D3D12PassPrograms kCasterD3D12Programs{kDxbcCasterVertex, sizeof(kDxbcCasterVertex), kDxbcCasterPixel,
                                             sizeof(kDxbcCasterPixel), false,                 &CasterVulkanPrograms()};
const D3D12PassPrograms kParticleD3D12Programs{kDxbcParticleVertex, sizeof(kDxbcParticleVertex), kDxbcParticlePixel,
                                               sizeof(kDxbcParticlePixel), false, &ParticleVulkanPrograms()};

// The lit shader (a forward base pass, a shadow caster pass and the lighting
// capture's meta pass).
bool LitShaderBytes(DynamicArray<uint8_t>& bytes, bool withPrograms, std::string& error)
{
    // Each entry joins a light mode tag to its GLSL text, the vertex channels that text reads and
    // its blend, then the same pass for the other two devices. The channel mask has to agree with
    // the program's inputs. The properties are the names under which the materials below save
    // their values; _Color starts as white, which leaves the texture unchanged. Interning a tag
    // needs the shader tag registry, which WriteSampleScene makes sure of before it calls here.
    // With withPrograms false the shader is asked for without its programs, for the
    // ShaderWithoutPrograms variant.
    return WriteGLSLShaderBytes(bytes, "Sample/LitTextured",
                                {{ShaderTagRegistry::Intern("ForwardBase"), kLitProgram, kLitChannels,
                                  GLSLBlend::Opaque, &LitVulkanPrograms(), &kLitD3D12Programs},
                                 {ShaderTagRegistry::kShadowCasterMode, kCasterProgram, kCasterChannels,
                                  GLSLBlend::Opaque, &CasterVulkanPrograms(), &kCasterD3D12Programs},
                                 {ShaderTagRegistry::Intern("Meta"), kMetaProgram, kMetaChannels, GLSLBlend::Opaque,
                                  &MetaVulkanPrograms(), &kMetaD3D12Programs}},
                                {MakeShaderProperty("_Color", 0, 1.0f, 1.0f, 1.0f, 1.0f),
                                 MakeShaderProperty("_MainTex", 4), MakeShaderProperty("_LightmapWeight", 2)},
                                withPrograms, error);
}

// The particles' shader: one forward base pass of vertex colours through the
// soft disc.
bool ParticleShaderBytes(DynamicArray<uint8_t>& bytes, bool withPrograms, std::string& error)
{
    // The pass blends, since the soft disc's alpha has to fade each quad into what is behind it.
    // There is no _Color property: the particle system writes its colours into the vertices, and
    // the texture adds coverage alone.
    return WriteGLSLShaderBytes(bytes, "Sample/ParticleColor",
                                {{ShaderTagRegistry::Intern("ForwardBase"), kParticleProgram, kParticleChannels,
                                  GLSLBlend::AlphaBlended, &ParticleVulkanPrograms(), &kParticleD3D12Programs}},
                                {MakeShaderProperty("_MainTex", 4)},
                                withPrograms, error);
}

// A square of the given side in the xz plane, facing up.
void FillPlane(Mesh& mesh, float side)
{
    // The square is centred on the origin, so its corners lie half a side out along x and z.
    const float h = side * 0.5f;
    const Vector3 positions[4] = {Vector3(-h, 0, -h), Vector3(h, 0, -h), Vector3(h, 0, h), Vector3(-h, 0, h)};
    const Vector3 normals[4] = {Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(0, 1, 0)};
    // These coordinates run from 0 to side, not to 1, so a repeating texture shows once per unit
    // of ground whatever the size. A ground of 8 units carries the checker 8 times along each
    // edge.
    const float uv[8] = {0, 0, side, 0, side, side, 0, side};
    // Both triangles wind the same way: with a, b and c as corners in this order, the cross
    // product of b - a and c - a points up, like the normals. Turning the order round would make
    // the ground face down. The column's top uses the same six numbers.
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    mesh.SetName("Ground");
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetTexCoords(0, uv, 2, 4);
    // The lightmap's coordinates: the whole lightmap over the square.
    const float lightmapUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // The first set leaves the 0 to 1 range as soon as the side is longer than one unit, so a
    // lightmap cannot use it. The lit and meta programs take this second set and apply the
    // lightmap's scale and offset to it, which needs the square to fill the unit range exactly
    // once.
    mesh.SetTexCoords(1, lightmapUv, 2, 4);
    mesh.SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
}

// An 8 x 8 checker of white and a light grey.
bool FillChecker(Texture2D& texture, bool undecodable)
{
    // With undecodable set, the texture gets an unknown format but the storage size of an RGBA
    // one, and the function returns before any pixel is written, because there is no way to encode
    // pixels for that format. Otherwise the pixels are built row by row and set on mip 0.
    texture.SetName("Checker");
    texture.SetReadable(true);
    // A format no reader knows stands for pixels that do not decode.
    const TextureFormat format = undecodable ? TextureFormat(0x7F) : kTexFormatR8G8B8A8;
    texture.InitStorage(kCheckerSize, kCheckerSize, format, kCheckerSize * kCheckerSize * 4, 0, 1, 1);
    if (undecodable)
        return true;
    std::vector<PackedColor> pixels;
    for (int32_t y = 0; y < kCheckerSize; ++y)
        for (int32_t x = 0; x < kCheckerSize; ++x)
        {
            // Integer halving groups the texels in pairs, and the parity of the sum picks the
            // shade. Texel (0, 0) gives 0 and is grey 200; texel (2, 0) gives 1 and is white;
            // texel (2, 2) gives 2 and is grey again.
            const uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 200;
            pixels.push_back(PackedColor(v, v, v, 255));
        }
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    return true;
}

// The particles' soft disc: white, its coverage falling smoothly from the
// middle to nothing at the edge of the inscribed circle.
void FillSoftDisc(Texture2D& texture)
{
    texture.SetName("SoftDisc");
    texture.InitStorage(kSampleSoftDiscSize, kSampleSoftDiscSize, kTexFormatR8G8B8A8,
                        kSampleSoftDiscSize * kSampleSoftDiscSize * 4, 0, 1, 1);
    std::vector<PackedColor> pixels;
    // Half the side in texels: it is both the disc's centre and the divisor that brings distances
    // to the range where the inscribed circle has radius 1.
    const float half = 0.5f * float(kSampleSoftDiscSize);
    for (int32_t y = 0; y < kSampleSoftDiscSize; ++y)
        for (int32_t x = 0; x < kSampleSoftDiscSize; ++x)
        {
            // The added half texel measures from the texel's middle, which keeps the disc
            // symmetric. With a side of 4 the four columns give -0.75, -0.25, 0.25 and 0.75.
            const float dx = (float(x) + 0.5f - half) / half;
            const float dy = (float(y) + 0.5f - half) / half;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Full in the inner half, then a smooth step down to the rim.
            const float t = std::clamp((1.0f - r) / 0.5f, 0.0f, 1.0f);
            // This cubic leaves 0 and reaches 1 with no slope at either end, so no ring shows
            // where the fade starts or stops. At r = 0.75, t is 0.5 and the coverage 0.25 * 2 =
            // 0.5, stored as 128. The clamp before it matters in the corners, where r is above 1:
            // a negative t would make the cubic grow again instead of staying at 0.
            const float coverage = t * t * (3.0f - 2.0f * t);
            pixels.push_back(PackedColor(255, 255, 255, uint8_t(std::lround(coverage * 255.0f))));
        }
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
}

// Adds a script to an entity in two objects: an asset that names the class, its namespace and its
// assembly, and a component on the entity that refers to the asset by instance id. The class is
// named by text alone, so a rename in the scripts assembly has to be repeated in the constants
// passed here. A null from either step returns false without a reason, and the callers supply the
// error text. Since each call makes an asset of its own, adding one class twice would store two.
bool AddScript(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& at, const char* className)
{
    ScriptAsset* asset = made.Make<ScriptAsset>(kScriptAssetClassId);
    if (!asset)
        return false;
    asset->Init(String(), String(className), String(kSampleScriptNamespace), String(kSampleScriptsAssemblyName), 0);
    stored.push_back(asset);
    ScriptComponent* script = AddSampleComponent<ScriptComponent>(made, stored, at, kScriptComponentClassId);
    if (!script)
        return false;
    script->SetScript(asset->GetInstanceId());
    return true;
}

// The screen text, its script on its parent "Overlay", and the camera's
// layer that draws screen elements. The text keeps no font of its own: it is
// stored inactive, and its script gives it the GUI skin's font and activates
// it in its first GUI call.
bool AddScreenText(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& camera, bool withScript,
                   Entity*& labelEntity, std::string& error)
{
    ScreenElementLayer* layer =
        AddSampleComponent<ScreenElementLayer>(made, stored, camera, kScreenElementLayerClassId);
    // The label hangs under "Overlay", which WriteSampleScene activates while it leaves the label
    // inactive. The script that wakes the label therefore has to sit on this parent.
    Transform* overlay = AddSampleEntity(made, stored, "Overlay", Vector3(0.0f, 0.0f, 0.0f));
    Transform* label = overlay ? AddSampleEntity(made, stored, kSampleLabelName,
                                                 Vector3(kSampleLabelPosition[0], kSampleLabelPosition[1], 0.0f))
                               : nullptr;
    ScreenText* text = label ? AddSampleComponent<ScreenText>(made, stored, *label, kScreenTextClassId) : nullptr;
    // Testing text is enough to cover the chain above: it is null if the label could not be made,
    // and the label is null if the overlay could not. The SetParent call on label is reached just
    // when text is there.
    if (!layer || !text || !label->SetParent(overlay, Transform::kLinksOnly))
    {
        error = "the screen text or screen element layer class is not registered";
        return false;
    }
    // Hands the label's entity back so that the activation loop in WriteSampleScene can pass over
    // it. It is set after the checks, so a failure before this point leaves the caller's null in
    // place.
    labelEntity = label->GetEntity();
    text->Reset();
    text->SetText(String("Frame 0"));
    text->SetColor(PackedColor(kSampleLabelColor[0], kSampleLabelColor[1], kSampleLabelColor[2], 255));
    if (withScript && !AddScript(made, stored, *overlay, kSampleShowFrameClassName))
    {
        error = "the screen text's script could not be added";
        return false;
    }
    return true;
}

// An entity laid out as a UI node: anchored to a point of its parent's
// rectangle, its pivot offset from there, its rectangle of the size.
AnchoredTransform* AddSampleUiNode(WrittenObjects& made, std::vector<SceneObject*>& stored, const char* name,
                                   const Vector2& anchor, const Vector2& pivot, const Vector2& offset,
                                   const Vector2& size)
{
    // Makes the entity with an AnchoredTransform instead of the plain Transform that
    // AddSampleEntity gives, and leaves the parent to the caller. Nothing goes into stored until
    // both objects exist, so a null result leaves the list as it was.
    Entity* entity = made.Make<Entity>(kEntityClassId);
    AnchoredTransform* transform = made.Make<AnchoredTransform>(kAnchoredTransformClassId);
    if (!entity || !transform)
        return nullptr;
    entity->SetName(name);
    entity->AddComponent(transform);
    // Reset comes before the setters, so the values set below are the ones that stay.
    transform->Reset();
    // Both anchors get the same point, so the rectangle does not stretch with its parent and the
    // size delta is its actual size. With anchor and pivot at the lower right corner, an offset of
    // (-10, 20) and a size of 100 x 50 give a rectangle from 110 to 10 units left of the parent's
    // right edge and from 20 to 70 above its lower edge.
    transform->SetAnchorMin(anchor);
    transform->SetAnchorMax(anchor);
    transform->SetPivot(pivot);
    transform->SetAnchoredPosition(offset);
    transform->SetSizeDelta(size);
    stored.push_back(entity);
    stored.push_back(transform);
    return transform;
}

// The overlay canvas with its image and text elements; the elements' meshes
// are made at run time by the canvas's script.
bool AddCanvas(WrittenObjects& made, std::vector<SceneObject*>& stored, bool withScript, std::string& error)
{
    // Used as anchor and as pivot for both elements: their offsets run from the canvas's lower
    // right corner to their own.
    const Vector2 lowerRight(1.0f, 0.0f);
    AnchoredTransform* root = AddSampleUiNode(made, stored, kSampleCanvasName, Vector2(0.5f, 0.5f),
                                              Vector2(0.5f, 0.5f), Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f));
    Canvas* canvas = root ? AddSampleComponent<Canvas>(made, stored, *root, kCanvasClassId) : nullptr;
    AnchoredTransform* image =
        canvas ? AddSampleUiNode(made, stored, "CanvasImage", lowerRight, lowerRight,
                                 Vector2(kSampleCanvasImageOffset[0], kSampleCanvasImageOffset[1]),
                                 Vector2(kSampleCanvasImageSize[0], kSampleCanvasImageSize[1]))
               : nullptr;
    AnchoredTransform* text =
        image ? AddSampleUiNode(made, stored, "CanvasText", lowerRight, lowerRight,
                                Vector2(kSampleCanvasTextOffset[0], kSampleCanvasTextOffset[1]),
                                Vector2(kSampleCanvasTextSize[0], kSampleCanvasTextSize[1]))
              : nullptr;
    // As with the screen text, the last pointer stands for the chain: text is non-null just when
    // the root, the canvas and the image were made too. The two elements are siblings under the
    // root, and are parented here because AddSampleUiNode does not do it.
    if (!text || !image->SetParent(root, Transform::kLinksOnly) || !text->SetParent(root, Transform::kLinksOnly))
    {
        error = "the canvas classes are not registered";
        return false;
    }
    canvas->Reset();
    canvas->SetRenderMode(kCanvasScreenOverlay);
    // Each element needs a renderer of its own to hold the mesh it will show. The renderers are
    // stored without one; the script added to the root below supplies it when the scene runs.
    for (AnchoredTransform* element : {image, text})
    {
        auto* renderer =
            AddSampleComponent<CanvasElementRenderer>(made, stored, *element, kCanvasElementRendererClassId);
        if (!renderer)
        {
            error = "the canvas element class is not registered";
            return false;
        }
        renderer->Reset();
    }
    if (withScript && !AddScript(made, stored, *root, kSampleFillCanvasClassName))
    {
        error = "the canvas's script could not be added";
        return false;
    }
    return true;
}

// A clip of constant local positions, one per path.
ClipAsset* MakePositionClip(WrittenObjects& made, const char* name,
                            std::initializer_list<std::pair<const char*, Vector3>> positions)
{
    // Builds the clip in two parts that must keep one order: a binding per path, and three
    // constants per path. Binding p owns the floats 3p to 3p + 2, so for the paths "Arm" and
    // "Arm/Cube" the first takes 0 to 2 and the second 3 to 5. Both loops walk the same list,
    // which keeps them in step. A null result means that the clip class could not be made.
    ClipAsset* clip = made.Make<ClipAsset>(kClipAssetClassId);
    if (!clip)
        return nullptr;
    clip->SetName(name);
    for (const auto& [path, at] : positions)
    {
        BindingKey key;
        key.classId = kTransformClassId;
        // The path is stored as a hash, so it has to match the names of the transforms below the
        // Animator letter for letter. WriteSampleScene names them "Arm" and "Cube"; renaming one
        // there without changing the clips' paths would leave the binding without a target.
        key.pathHash = CRC32OfString(path);
        key.attribute = 1;
        clip->bindingConstants.genericBindings.PushBack(key);
    }
    // The record, its curves and their arrays are allocated from the clip's own arena. They point
    // at one another by relative references and are released with the arena, so nothing here
    // deletes them.
    PagedBlobAllocator& arena = clip->GetArena();
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    RelativeArrayRef<float>(curves->constants, &arena).Resize(uint32_t(positions.size() * 3));
    // Each value's range at start and stop is the constant itself.
    RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(uint32_t(positions.size() * 3));
    uint32_t i = 0;
    for (const auto& entry : positions)
        for (float v : {entry.second.x, entry.second.y, entry.second.z})
        {
            // The index moves on in the next statement, so the range and the constant of one value
            // share the same slot. Swapping the two lines would write each range one slot too far.
            data->valueRange[i] = FloatPair{v, v};
            curves->constants[i++] = v;
        }
    data->curves.Set(curves);
    // The values do not change, but the clip still needs a length: the controller's transition
    // time is a fraction of it.
    data->stopTime = 1.0f;
    clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
    return clip;
}

// Constructs a zero-argument record in arena memory. The arena owns the bytes, so the result must
// not be deleted and must not be used after the arena is gone.
template <class T> T* NewRecord(BlobAllocator& allocator)
{
    return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
}

// Two states, each playing one clip; the trigger leads from the first to the
// second over a quarter of the first's length.
bool FillAnimatorController(AnimationController& controller)
{
    // Builds the controller from the inside out, since each record refers to ones already made:
    // the parameter with its default, the condition that tests it, the transition, the states, the
    // state machine, the layer and last the definition that holds them. They share the
    // controller's own arena. False means that an array could not be sized or the definition could
    // not be made.
    BlobAllocator& arena = controller.GetArena();
    const uint32_t trigger = HashParameterName(kSampleAnimatorTrigger);
    ValueArraySchema* schema = NewRecord<ValueArraySchema>(arena);
    if (!RelativeArrayRef<ValueSchemaEntry>(schema->entries, &arena).Resize(1))
        return false;
    // The schema's one entry has to be filled before CreateValueArray reads the schema to lay out
    // the default values.
    schema->entries[0] = {trigger, kValueTrigger, 0};
    ValueArray* values = CreateValueArray(*schema, arena);
    ConditionDef* condition = NewRecord<ConditionDef>(arena);
    condition->mode = kConditionIf;
    // The condition finds its parameter by the same hash that the schema entry carries, not by
    // name or position.
    condition->parameterId = trigger;
    TransitionDef* transition = NewRecord<TransitionDef>(arena);
    transition->targetStateIndex = 1;
    // A fraction of the first state's length, not seconds. MakePositionClip gives its clips a
    // length of 1, so here it comes to a quarter of a second.
    transition->duration = 0.25f;
    if (!RelativeArrayRef<RelativePointer<ConditionDef>>(transition->conditions, &arena).Resize(1))
        return false;
    transition->conditions[0].Set(condition);
    const StateDef* states[2];
    const char* const names[2] = {"Out", "Back"};
    for (uint32_t s = 0; s < 2; ++s)
    {
        const TransitionDef* transitions[] = {transition};
        // The state's number doubles as the clip's number: "Out" plays clip 0 and "Back" plays
        // clip 1. WriteSampleScene has to push the clip references in that order.
        const BlendTreeDef* trees[] = {BlendTree::CreateSingleClip(s, arena)};
        StateDescription description;
        // The transition goes to state 0 alone, and its target is state 1. State 1 gets no
        // transitions, so once the trigger has fired the machine stays in "Back".
        description.transitions = s == 0 ? transitions : nullptr;
        description.transitionCount = s == 0 ? 1 : 0;
        description.blendTrees = trees;
        description.trackSlotCount = 1;
        description.nameId = HashParameterName(names[s]);
        description.fullPathId = HashParameterName((std::string("Base Layer.") + names[s]).c_str());
        states[s] = CreateStateDefinition(description, arena);
        // The records keep hashes, so the table is what leads from an id back to readable text.
        // The trigger and the layer are added to it at the end, after the definition is known to
        // exist.
        controller.EditNameTable().emplace(description.nameId, names[s]);
    }
    const StateMachineDef* machines[] = {CreateStateMachineDefinition(states, 2, 0, nullptr, 0, nullptr, 0, 1, arena)};
    LayerDef* layer = LayerDef::Create(0, 0, arena);
    layer->nameId = HashParameterName("Base Layer");
    layer->initialWeight = 1.0f;
    const LayerDef* layers[] = {layer};
    ControllerDef* def = ControllerDef::Create(1, layers, 1, machines, schema, values, arena);
    if (!def)
        return false;
    controller.SetControllerDef(def, 4096);
    controller.EditNameTable().emplace(trigger, kSampleAnimatorTrigger);
    controller.EditNameTable().emplace(layer->nameId, "Base Layer");
    return true;
}

// The speaker's looping tone as a 16-bit mono WAV file.
std::vector<uint8_t> ToneWav()
{
    // Two bytes a frame, as the tone is mono with 16 bits a sample. The vector is sized to the
    // header's 44 bytes plus this amount, and the writes below fill it exactly without growing it,
    // so a field added to the header needs the 44 changed as well.
    const uint32_t data = uint32_t(kSampleToneFrames) * 2;
    std::vector<uint8_t> out(44 + size_t(data));
    size_t at = 0;
    // Writes the low byte first, as WAV requires, whatever the byte order of the machine. put32
    // builds on it and sends the low half first.
    auto put16 = [&](uint32_t v) {
        out[at++] = uint8_t(v);
        out[at++] = uint8_t(v >> 8);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out[at++] = uint8_t(t[i]);
    };
    text("RIFF");
    // The RIFF size counts what follows the field itself, which is the file less its first 8
    // bytes: 44 + data - 8. For 1000 frames data is 2000, the file 2044 bytes and this value 2036.
    put32(36 + data);
    text("WAVE");
    text("fmt ");
    // The format chunk: 16 bytes long, format 1 (plain PCM) and one channel, then the sample rate,
    // the bytes a second, the bytes a frame and the bits a sample. The byte rate and the frame
    // size follow from mono 16-bit samples; going to stereo would double both, along with data.
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(kSampleToneRate));
    put32(uint32_t(kSampleToneRate) * 2);
    put16(2);
    put16(16);
    text("data");
    put32(data);
    for (int k = 0; k < kSampleToneFrames; ++k)
        put16(uint16_t(SampleToneValue(k)));
    return out;
}

// Gives an entity the pair of components that draws a mesh: the holder names the mesh, the
// renderer the material. The renderer is added second and so is the last object in stored when
// this returns true. Two callers rely on that and take it from stored.back(), once for the scene's
// lighting and once for the probe-lit cube, so nothing may be stored after it here. On failure no
// reason is given; the callers write their own.
bool AddRenderer(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& at, Mesh& mesh,
                 Material& material, bool castShadows)
{
    MeshHolder* holder = AddSampleComponent<MeshHolder>(made, stored, at, kMeshHolderClassId);
    RigidMeshRenderer* renderer = AddSampleComponent<RigidMeshRenderer>(made, stored, at, kRigidMeshRendererClassId);
    if (!holder || !renderer)
        return false;
    holder->SetMeshRef(mesh.GetInstanceId());
    // The count makes the slot that the next line fills, so it has to come first.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);
    renderer->SetCastShadows(castShadows);
    renderer->SetReceiveShadows(true);
    // Lit by the constant ambient term; only the probe-lit cube asks for the
    // light probes' light.
    renderer->SetUseLightProbes(false);
    return true;
}

// The column: a box of 0.6 x 0.6 across and one unit a bone high, each side
// its own vertices with the side's normal; a ring at a bone's height is bound
// half to each bone it joins, the rest wholly to the bone of its segment.
void FillColumn(Mesh& mesh)
{
    constexpr float kHalf = 0.3f;
    constexpr int kRingsPerBone = 2;
    // Two rings a bone and one more to close the top. With three bones that is 7 rings, at heights
    // 0, 0.5, 1 and so on up to 3.
    constexpr int kRings = kSampleColumnBones * kRingsPerBone + 1;
    const Vector3 normals[4] = {Vector3(0, 0, -1), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(-1, 0, 0)};
    std::vector<Vector3> positions, faceNormals;
    std::vector<float> uv;
    std::vector<BoneWeights4> skin;
    std::vector<uint16_t> indices;
    // Called once for every vertex pushed, which keeps skin as long as positions.
    const auto bind = [&](float height) {
        const float at = height;
        // The cap matters at the very top: with three bones, height 3 would ask for a fourth one
        // and gets bone 2. It then lies a whole unit above that bone, so the test below leaves it
        // bound wholly to it. Height 0.5 goes to bone 0, and height 1 is split evenly between
        // bones 1 and 0, which rounds the bend. Height 0 has no bone beneath it to share with and
        // stays on bone 0.
        const int below = std::min(int(std::floor(at)), kSampleColumnBones - 1);
        BoneWeights4 weights{{1, 0, 0, 0}, {below, 0, 0, 0}};
        if (below > 0 && std::fabs(at - float(below)) < 1e-4f)
            weights = {{0.5f, 0.5f, 0, 0}, {below, below - 1, 0, 0}};
        skin.push_back(weights);
    };
    for (const Vector3& n : normals)
    {
        // Across the side, left to right seen from outside.
        const Vector3 across(-n.z, 0, n.x);
        // The index of this side's first vertex. The sides share no vertices, because a corner
        // needs a different normal on each side that meets there.
        const uint16_t first = uint16_t(positions.size());
        for (int ring = 0; ring < kRings; ++ring)
        {
            const float height = float(ring) / float(kRingsPerBone);
            for (float side : {-1.0f, 1.0f})
            {
                // A half width out along the normal, a half width left or right across the side,
                // then up to the ring. For the normal (0, 0, -1) across is (1, 0, 0), so the pair
                // at height 0 is (-0.3, 0, -0.3) and (0.3, 0, -0.3).
                positions.push_back(n * kHalf + across * (side * kHalf) + Vector3(0, height, 0));
                faceNormals.push_back(n);
                uv.push_back(side * 0.5f + 0.5f);
                uv.push_back(height / float(kSampleColumnBones));
                bind(height);
            }
        }
        for (int ring = 0; ring + 1 < kRings; ++ring)
        {
            // Each ring has a left and a right vertex, so a is this ring's left one, a + 1 its
            // right, and a + 2 and a + 3 the same two on the ring above. The triangles (a, a + 3,
            // a + 1) and (a, a + 2, a + 3) wind so that they face along the side's normal. The
            // loop stops one ring short, as the last has none above it.
            const uint16_t a = uint16_t(first + 2 * ring);
            for (uint16_t i : {a, uint16_t(a + 3), uint16_t(a + 1), a, uint16_t(a + 2), uint16_t(a + 3)})
                indices.push_back(i);
        }
    }
    // The top, on the last bone.
    const uint16_t top = uint16_t(positions.size());
    // The column is as high as it has bones. The top gets four vertices of its own instead of
    // reusing the highest ring, because its normal points up.
    const float h = float(kSampleColumnBones);
    for (const Vector3& corner : {Vector3(-kHalf, h, -kHalf), Vector3(kHalf, h, -kHalf), Vector3(kHalf, h, kHalf),
                                  Vector3(-kHalf, h, kHalf)})
    {
        positions.push_back(corner);
        faceNormals.push_back(Vector3(0, 1, 0));
        uv.push_back(corner.x > 0 ? 1.0f : 0.0f);
        uv.push_back(corner.z > 0 ? 1.0f : 0.0f);
        bind(h);
    }
    for (uint16_t i : {0, 2, 1, 0, 3, 2})
        indices.push_back(uint16_t(top + i));
    mesh.SetName("Column");
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetNormals(faceNormals.data(), uint32_t(faceNormals.size()));
    mesh.SetTexCoords(0, uv.data(), 2, uint32_t(positions.size()));
    mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
    // Bone i stands i units up the column: its bind pose takes it back to the base.
    Matrix4x4 poses[kSampleColumnBones];
    for (int i = 0; i < kSampleColumnBones; ++i)
    {
        poses[i].SetIdentity();
        poses[i].SetTranslate(Vector3(0, -float(i), 0));
    }
    mesh.SetBindPoses(poses, kSampleColumnBones);
    // The weights run parallel to the vertices, one entry each, and the bone numbers in them index
    // both the bind poses above and the bone list that AddSkinnedColumn gives the renderer.
    mesh.SetBoneWeights(skin.data(), uint32_t(skin.size()));
}

// The column with its bones, the clip player that bends it and its script.
bool AddSkinnedColumn(WrittenObjects& made, std::vector<SceneObject*>& stored, Material& material, bool withScript,
                      std::string& error)
{
    // Makes the mesh and the clip along with the entity, and checks them together before anything
    // is filled. The renderer and the clip player both go on the column's own entity: the player's
    // curve paths start below it, at "Bone0".
    Mesh* mesh = made.Make<Mesh>(kMeshClassId);
    ClipAsset* clip = made.Make<ClipAsset>(kClipAssetClassId);
    Transform* column = AddSampleEntity(made, stored, kSampleColumnName,
                                        Vector3(kSampleColumnPosition[0], kSampleColumnPosition[1],
                                                kSampleColumnPosition[2]));
    if (!mesh || !clip || !column)
    {
        error = "the skinned column's classes are not registered";
        return false;
    }
    FillColumn(*mesh);
    // With the other assets, before the entities.
    stored.insert(stored.begin(), mesh);
    // Filled in bone order, since a vertex's bone number is an index into this list.
    DynamicArray<InstanceId> bones(MemoryCategory::Temporary);
    Transform* root = nullptr;
    Transform* parent = column;
    for (int i = 0; i < kSampleColumnBones; ++i)
    {
        const std::string name = "Bone" + std::to_string(i);
        // The bones form a chain, each under the one before. The first stands at the column's base
        // and the others one unit above their parent, so bone i is at height i, which is what the
        // bind poses of FillColumn undo. The names matter as well: FillSampleColumnClip addresses
        // the bones by paths such as "Bone0/Bone1".
        Transform* bone = AddSampleEntity(made, stored, name.c_str(), Vector3(0.0f, i == 0 ? 0.0f : 1.0f, 0.0f));
        if (!bone || !bone->SetParent(parent, Transform::kLinksOnly))
        {
            error = "the column's bones could not be made";
            return false;
        }
        bones.PushBack(bone->GetInstanceId());
        // Keeps the first bone and ignores the later ones; parent moves on to the newest.
        root = root ? root : bone;
        parent = bone;
    }
    SkinnedRenderer* renderer = AddSampleComponent<SkinnedRenderer>(made, stored, *column, kSkinnedRendererClassId);
    ClipPlayer* player = AddSampleComponent<ClipPlayer>(made, stored, *column, kClipPlayerClassId);
    if (!renderer || !player)
    {
        error = "the skinned renderer or the clip player class is not registered";
        return false;
    }
    renderer->SetMesh(mesh);
    renderer->SetBones(bones);
    bones.Free();
    renderer->SetRootBone(root);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);
    renderer->SetCastShadows(false);
    renderer->SetReceiveShadows(true);
    // The constant ambient light of the other cubes, not the probes'.
    renderer->SetUseLightProbes(false);
    // Room for the column bent either way.
    renderer->SetLocalBounds(AABB(Vector3(0.0f, 1.5f, 0.0f), Vector3(3.5f, 2.0f, 1.0f)));
    FillSampleColumnClip(*clip);
    stored.push_back(clip);
    // Adding the clip under its name lets a script ask for it. Making it the default and playing
    // automatically starts the bend even when no script is stored.
    player->AddClip(clip, kSampleColumnClipName);
    player->SetDefaultClip(clip);
    player->SetPlayAutomatically(true);
    if (withScript && !AddScript(made, stored, *column, kSampleBendColumnClassName))
    {
        error = "the column's script could not be added";
        return false;
    }
    return true;
}

// A looping system at the emitter: a steady rate and one burst at the start
// of every cycle, the particles' colour from a start gradient over the cycle,
// drawn as billboards with the material.
bool AddParticles(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& at, Material& material)
{
    // Both components go on the emitter's entity. The modules playback and spawnValues are reached
    // through pointers, so they are checked along with the components before any value is set.
    ParticleSystem* system = AddSampleComponent<ParticleSystem>(made, stored, at, kParticleSystemClassId);
    ParticleBatchRenderer* renderer =
        AddSampleComponent<ParticleBatchRenderer>(made, stored, at, kParticleBatchRendererClassId);
    if (!system || !renderer || !system->playback || !system->spawnValues)
        return false;
    // A cycle of 2 seconds at 20 particles a second, plus the burst of 10 at its start, gives 50
    // births a cycle. With the lifetime of 1.5 seconds set below, the steady rate keeps about 30
    // alive, and the burst lifts that to about 40 while it lasts.
    system->playback->duration = 2.0f;
    system->playback->looping = true;
    system->spawnRate.rateOverTime.SetScalar(20.0f);
    system->spawnRate.burstCount = 1;
    system->spawnRate.burstTime[0] = 0.0f;
    // Equal limits take the chance out of the burst: it is 10 particles each time.
    system->spawnRate.burstMinCount[0] = system->spawnRate.burstMaxCount[0] = 10;
    // Every particle starts at the emitter itself, standing still: the
    // screenshots find them in one spot beside the clear colour.
    system->shape.SetEnabled(false);
    SpawnValuesModule& start = *system->spawnValues;
    start.startLifetime.SetScalar(1.5f);
    start.startSpeed.SetScalar(0.0f);
    start.startSizeX.SetScalar(kSampleParticleSize);
    ParticleGradient& color = start.startColor;
    // In this mode the colour is read from the gradient set in maxGradient below.
    color.mode = int16_t(ParticleGradientMode::OneGradient);
    const GradientColourStop stops[2] = {
        {Color(kSampleParticleColors[0][0], kSampleParticleColors[0][1], kSampleParticleColors[0][2], 1.0f), 0.0f},
        {Color(kSampleParticleColors[1][0], kSampleParticleColors[1][1], kSampleParticleColors[1][2], 1.0f), 1.0f}};
    // Full alpha from start to end, so what fades a particle is the soft disc and not its colour.
    const GradientAlphaStop alpha[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    color.maxGradient.SetKeys(stops, 2, alpha, 2);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);
    return true;
}

// The particles' own script, which drives the system from C# while its
// update jobs run.
bool AddParticleScript(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& emitter)
{
    return AddScript(made, stored, emitter, kSampleDriveParticlesClassName);
}

// The walled navigation floor of four tiles (see SampleScene.h), with one
// stored link north of the wall.
void FillNavigationMesh(NavigationMeshAsset& asset)
{
    // Makes the floor as a 2 x 2 block of tiles, each cut into square cells. A cell is marked
    // blocked or free by where its centre lies, and the marks go to the tile writer. The wall runs
    // across tile borders, so its position is worked out in floor coordinates and not tile by
    // tile.
    asset.SetName("NavigationFloor");
    asset.buildParams = {kSampleNavigationTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
    const int cells = kSampleNavigationTileCells;
    const float cell = kSampleNavigationTileSize / float(cells);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            std::vector<uint8_t> blocked(size_t(cells) * size_t(cells), 0);
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i)
                {
                    // The tile's number times the cells a tile, plus the cell's own number, counts
                    // cells from the floor's west edge; the half moves to the cell's centre. With
                    // 4 cells in a tile of 2 units, cell 0 of tile 1 has its centre at 4.5 * 0.5 =
                    // 2.25.
                    const float cx = (float(x * cells + i) + 0.5f) * cell;
                    const float cz = (float(y * cells + j) + 0.5f) * cell;
                    const bool wall = cz > kSampleNavigationWallZ[0] && cz < kSampleNavigationWallZ[1];
                    const bool door = cx > kSampleNavigationDoorX[0] && cx < kSampleNavigationDoorX[1];
                    // Rows run along z and columns along x. A cell is blocked when its centre is
                    // inside the wall's band and outside the doorway. Both tests are strict, so a
                    // centre exactly on an edge counts as outside.
                    blocked[size_t(j) * size_t(cells) + size_t(i)] = wall && !door ? 1 : 0;
                }
            NavMeshTileData tile;
            for (uint8_t b : dtWriteTile(dtMakeGridTile(x, y, kSampleNavigationTileSize, cells, 0.0f, 0, 1, true,
                                                        &blocked)))
                tile.data.PushBack(b);
            asset.tiles.push_back(tile);
        }
    // The braces zero the fields that are not set here. The ends are in floor coordinates, like
    // the cells, and the link may be walked in both directions.
    NavMeshLinkData link = {};
    link.start = Vector3(32.0f, 0.0f, 24.0f);
    link.end = Vector3(36.0f, 0.0f, 34.0f);
    link.radius = 0.5f;
    link.bidirectional = 1;
    asset.links.push_back(link);
}

// The navigation's lit materials: the agents' and the wall's, each the
// checker under its colour.
void FillNavigationMaterial(Material& material, const char* name, const Shader& shader, const Texture2D& checker,
                            const float (&tint)[3])
{
    // Saved values are keyed by a property's index, so the shader property names must be up before
    // this runs; WriteSampleScene sees to it. The texture is kept as the checker's instance id,
    // and the file builder needs that texture named to turn the id into a reference in the file.
    material.SetName(name);
    material.SetShaderReferenceId(shader.GetInstanceId());
    SavedProperties& saved = material.GetSavedProperties();
    saved.textures[ShaderPropertyName("_MainTex").index].texture = int32_t(checker.GetInstanceId());
    saved.colors[ShaderPropertyName("_Color").index] = Color(tint[0], tint[1], tint[2], 1.0f);
}

// The agents with their box bodies, their goals, the drawn wall pieces either
// side of the doorway, an obstacle and a link between two transforms, under
// one parent that carries the script sending the agents on their way.
bool AddNavigation(WrittenObjects& made, std::vector<SceneObject*>& stored, Mesh& cube, Material& agentMaterial,
                   Material& wallMaterial, bool withScript, std::string& error)
{
    // The places of everything under this root are given relative to their parent. Since the root
    // sits at the origin unturned, those of its direct children are also floor coordinates.
    Transform* root = AddSampleEntity(made, stored, "Navigation", Vector3(0.0f, 0.0f, 0.0f));
    if (!root)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    for (int i = 0; i < 3; ++i)
    {
        const std::string agentName = "Agent " + std::to_string(i);
        const std::string goalName = "Goal " + std::to_string(i);
        Transform* at = AddSampleEntity(made, stored, agentName.c_str(),
                                  Vector3(kSampleAgentStarts[i][0], kSampleAgentStarts[i][1], kSampleAgentStarts[i][2]));
        Transform* goal = AddSampleEntity(made, stored, goalName.c_str(),
                                    Vector3(kSampleAgentGoals[i][0], kSampleAgentGoals[i][1], kSampleAgentGoals[i][2]));
        NavigationAgent* agent = at ? AddSampleComponent<NavigationAgent>(made, stored, *at, kNavigationAgentClassId) : nullptr;
        // The test of agent covers at as well, because the component is not asked for when the
        // entity is null.
        if (!goal || !agent || !at->SetParent(root, Transform::kLinksOnly) ||
            !goal->SetParent(root, Transform::kLinksOnly))
        {
            error = "the navigation agent classes are not registered";
            return false;
        }
        agent->SetMaxSpeed(kSampleAgentSpeed);
        agent->SetMaxAcceleration(kSampleAgentAcceleration);
        agent->SetStoppingDistance(kSampleAgentStoppingDistance);
        // The body stands on the floor at the agent's place and walks with it.
        const std::string bodyName = "Body " + std::to_string(i);
        const float* size = kSampleAgentBodySize;
        // The body is a child of the agent, so its position is relative. Raising it by half its
        // height puts its foot at the agent's place: a body 2 units high is centred at 1 and
        // reaches from 0 to 2. The navigation moves the parent and the box follows.
        Transform* body = AddSampleEntity(made, stored, bodyName.c_str(), Vector3(0.0f, 0.5f * size[1], 0.0f),
                                          Vector3(0.0f, 0.0f, 0.0f), Vector3(size[0], size[1], size[2]));
        if (!body || !body->SetParent(at, Transform::kLinksOnly) ||
            !AddRenderer(made, stored, *body, cube, agentMaterial, false))
        {
            error = "agent " + std::to_string(i) + "'s body could not be made";
            return false;
        }
    }
    // The wall's blocked cells either side of the doorway, one box each: from
    // the floor's west edge to the doorway and from the doorway to its east edge.
    const float wallDepth = kSampleNavigationWallZ[1] - kSampleNavigationWallZ[0];
    // Two tiles a side, as in FillNavigationMesh; a floor with more tiles needs this changed too,
    // or the drawn wall would end before the blocked cells do.
    const float floorEnd = 2.0f * kSampleNavigationTileSize;
    const struct
    {
        const char* name;
        float from, to;
    } pieces[] = {{"Wall West", 0.0f, kSampleNavigationDoorX[0]}, {"Wall East", kSampleNavigationDoorX[1], floorEnd}};
    for (const auto& piece : pieces)
    {
        // Each piece is the cube scaled to the gap it fills and centred in it. From 0 to 10, the
        // centre is 5 and the length 10. Its base stands on the floor, because the centre is
        // raised by half the wall's height.
        Transform* wall = AddSampleEntity(
            made, stored, piece.name,
            Vector3(0.5f * (piece.from + piece.to), 0.5f * kSampleNavigationWallHeight,
                    0.5f * (kSampleNavigationWallZ[0] + kSampleNavigationWallZ[1])),
            Vector3(0.0f, 0.0f, 0.0f), Vector3(piece.to - piece.from, kSampleNavigationWallHeight, wallDepth));
        if (!wall || !wall->SetParent(root, Transform::kLinksOnly) ||
            !AddRenderer(made, stored, *wall, cube, wallMaterial, false))
        {
            error = std::string("the navigation floor's ") + piece.name + " could not be made";
            return false;
        }
    }
    Transform* block = AddSampleEntity(made, stored, "Obstacle", Vector3(34.0f, 0.5f, 8.0f));
    Transform* linkStart = AddSampleEntity(made, stored, "Link Start", Vector3(6.0f, 0.0f, 26.0f));
    Transform* linkEnd = AddSampleEntity(made, stored, "Link End", Vector3(6.0f, 0.0f, 34.0f));
    NavigationObstacle* obstacle =
        block ? AddSampleComponent<NavigationObstacle>(made, stored, *block, kNavigationObstacleClassId) : nullptr;
    NavigationLink* link = linkStart ? AddSampleComponent<NavigationLink>(made, stored, *linkStart, kNavigationLinkClassId)
                                     : nullptr;
    // The obstacle and link pointers stand for the entities they were added to; linkEnd has no
    // component and needs its own test.
    if (!obstacle || !link || !linkEnd)
    {
        error = "the navigation obstacle or link class is not registered";
        return false;
    }
    obstacle->SetShape(kObstacleShapeBox);
    for (Transform* child : {block, linkStart, linkEnd})
        if (!child->SetParent(root, Transform::kLinksOnly))
        {
            error = "the navigation entities could not be parented";
            return false;
        }
    // The link's component sits on its start entity, but both ends are given as transform ids, so
    // they are stored as references and can be moved on their own.
    link->SetStartTransform(linkStart->GetInstanceId());
    link->SetEndTransform(linkEnd->GetInstanceId());
    if (withScript && !AddScript(made, stored, *root, kSampleWalkAgentsClassName))
    {
        error = "the script classes are not registered";
        return false;
    }
    return true;
}

// The generated cube's assets: the package, the material's one output and
// the lit material that shows it; stored with the other assets.
GeneratedMaterial* AddGeneratedAssets(WrittenObjects& made, std::vector<SceneObject*>& stored, const Shader& shader)
{
    using namespace gannet_generator;
    // Makes the three objects first and puts them into stored at the very end, so a null result
    // adds nothing to the list. They refer to one another: the material to its package and its
    // output texture, and the texture back to the material that owns it. All of them have to be in
    // the file for those references to resolve.
    ProceduralPackage* package = made.Make<ProceduralPackage>(kProceduralPackageClassId);
    GeneratedTexture* output = made.Make<GeneratedTexture>(kGeneratedTextureClassId);
    GeneratedMaterial* material = made.Make<GeneratedMaterial>(kGeneratedMaterialClassId);
    if (!package || !output || !material || !package->GetPackageData())
        return nullptr;
    package->SetName(kSamplePackageName);
    const std::vector<uint8_t> bytes =
        WritePackage({MakeGradientNoiseGraph("Gradient", kSampleGeneratedSize, kSampleGeneratedSize)});
    // The package writer returns a standard vector, while the package keeps an engine array: it is
    // sized without clearing, then overwritten in full.
    DynamicArray<uint8_t>& packageBytes = package->GetPackageData()->bytes;
    packageBytes.ResizeUninitialized(uint32_t(bytes.size()));
    std::memcpy(packageBytes.data(), bytes.data(), bytes.size());

    // The graph's output 11 (the blend) as 8-bit RGBA.
    constexpr uint64_t kBlendOutput = 11;
    constexpr int32_t kRgbaFormatSetting = 1;
    output->SetName("GeneratedColor");
    // The graph's output number goes in the upper 32 bits and the lower half stays zero: 11 << 32
    // is 47244640256. The constant is 64 bits wide for this reason, as an int could not be shifted
    // that far.
    output->GetOutput().outputIdentifier = kBlendOutput << 32;
    output->GetOutput().formatSetting = kRgbaFormatSetting;
    output->SetOwnerReference(material->GetInstanceId());

    material->SetName(kSampleGeneratedMaterialName);
    material->SetPackage(package->GetInstanceId());
    material->GetOutputTextures() = {output->GetInstanceId()};
    material->GetData().loadBehaviour = kLoadAtLoad;
    // The graph's inputs by their place in it: the blend (0 keeps the
    // gradient) and the noise's seed.
    MaterialInput mix;
    // alteredOutputIds lists the graph outputs that change with the input. The blend touches
    // output 11 alone, the seed touches 11 and 12. An output that depends on an input but is not
    // listed there would give a wrong picture of what has to be made again.
    mix.identifier = "mix";
    mix.valueType = 0;
    mix.value.x = 0.0f;
    mix.inputIndex = 0;
    mix.alteredOutputIds = {11};
    MaterialInput seed;
    seed.identifier = "seed";
    seed.valueType = 4;
    seed.value.x = 7.0f;
    seed.inputIndex = 1;
    seed.alteredOutputIds = {11, 12};
    material->GetData().inputs = {mix, seed};
    material->SetShaderReferenceId(shader.GetInstanceId());
    // The generated texture takes the place the checker has in the other lit materials, under
    // white, so that its own colours show untinted.
    SavedProperties& saved = material->GetSavedProperties();
    saved.textures[ShaderPropertyName("_MainTex").index].texture = int32_t(output->GetInstanceId());
    saved.colors[ShaderPropertyName("_Color").index] = Color(1.0f, 1.0f, 1.0f, 1.0f);
    stored.push_back(package);
    stored.push_back(output);
    stored.push_back(material);
    return material;
}

} // namespace

// Assembles the whole scene and writes it to path. The order of the steps matters: assets go to
// the head of the list, AddRenderer's result is picked up straight after the call, entities are
// activated once their components are on, and ids are given out when the list no longer changes.
// The variants of the options differ in small ways along this path, such as a missing shader or a
// texture with an unknown format. Each false return comes with a reason in error, set here or by
// the helper that failed.
bool WriteSampleScene(const std::string& path, const SampleSceneOptions& options, std::string& error)
{
    // The two tables are global to the process and may be up already, so each is made just when
    // missing. ShaderPropertyName and ShaderTagRegistry::Intern are used further down and need
    // them.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
    WrittenObjects made;
    // The assets first, then the entities with their components, in the
    // order they are stored.
    std::vector<SceneObject*> stored;
    Shader* shader = made.Make<Shader>(kShaderClassId);
    Shader* particleShader = made.Make<Shader>(kShaderClassId);
    Material* particleMaterial = made.Make<Material>(kMaterialClassId);
    Texture2D* checker = made.Make<Texture2D>(kTexture2DClassId);
    Texture2D* softDisc = made.Make<Texture2D>(kTexture2DClassId);
    Material* cubeMaterial = made.Make<Material>(kMaterialClassId);
    Material* groundMaterial = made.Make<Material>(kMaterialClassId);
    Mesh* cube = made.Make<Mesh>(kMeshClassId);
    Mesh* plane = made.Make<Mesh>(kMeshClassId);
    // Make gives null for a class that is not registered, so one test after the whole group covers
    // it.
    if (!shader || !checker || !softDisc || !cubeMaterial || !groundMaterial || !cube || !plane || !particleShader ||
        !particleMaterial)
    {
        error = "the sample scene's asset classes are not registered";
        return false;
    }
    const bool noPrograms = options.variant == SampleSceneVariant::ShaderWithoutPrograms;
    // The order of these pushes is part of the logic below: the tone and the navigation assets are
    // later inserted at fixed distances from the head of the list. Moving or removing one of these
    // lines changes where they land.
    stored.push_back(shader);
    stored.push_back(checker);
    stored.push_back(softDisc);
    stored.push_back(cubeMaterial);
    stored.push_back(groundMaterial);
    stored.push_back(cube);
    stored.push_back(plane);
    stored.push_back(particleShader);
    stored.push_back(particleMaterial);
    // The animated cube's clips and controller.
    ClipAsset* outClip = MakePositionClip(
        made, "ArmOut",
        {{"Arm", Vector3(kSampleAnimatedArmPosition[0], kSampleAnimatedArmPosition[1], kSampleAnimatedArmPosition[2])},
         {"Arm/Cube",
          Vector3(kSampleAnimatedCubePosition[0], kSampleAnimatedCubePosition[1], kSampleAnimatedCubePosition[2])}});
    // The cube hangs under the arm, so its place is the sum of the two: (-3.3, 0.5, -3.3) once the
    // trigger has led to this clip.
    ClipAsset* backClip = MakePositionClip(made, "ArmBack", {{"Arm", Vector3(-3.3f, 0.0f, -3.3f)}, {"Arm/Cube", Vector3(0.0f, 0.5f, 0.0f)}});
    AnimationController* armController = made.Make<AnimationController>(kAnimationControllerClassId);
    if (!outClip || !backClip || !armController || !FillAnimatorController(*armController))
    {
        error = "the animation classes are not registered";
        return false;
    }
    armController->SetName("ArmController");
    // The order is the clip number that FillAnimatorController gives its states: 0 for "Out", 1
    // for "Back". Swapping the two lines would swap the poses.
    armController->EditClipRefs().PushBack(outClip->GetInstanceId());
    armController->EditClipRefs().PushBack(backClip->GetInstanceId());
    stored.push_back(outClip);
    stored.push_back(backClip);
    stored.push_back(armController);
    GeneratedMaterial* generatedMaterial = AddGeneratedAssets(made, stored, *shader);
    if (!generatedMaterial)
    {
        error = "the procedural classes are not registered";
        return false;
    }
    particleMaterial->SetName("ParticleMaterial");
    particleMaterial->SetShaderReferenceId(particleShader->GetInstanceId());
    FillChecker(*checker, options.variant == SampleSceneVariant::UndecodableTexture);
    FillSoftDisc(*softDisc);
    FillBuiltinCube(*cube);
    // The grid's layout. The ground covers it with a unit's border, so the
    // camera sees the ground whole, with the clear colour all round it.
    const int side = std::max(1, int(std::ceil(std::sqrt(double(std::max(options.cubeCount, 1))))));
    // The side is the square root of the count, rounded up, so the grid is a full square: 9 cubes
    // give 3 a side, 10 give 4 and thus 16 cubes, and a count of zero or less gives one. Grids of
    // more than 4 a side stand closer together to stay in view. A side of 3 makes a ground of 2 *
    // 3 + 2 = 8 units, a side of 5 one of 1.6 * 5 + 2 = 10.
    const float spacing = side > 4 ? 1.6f : 2.0f;
    FillPlane(*plane, spacing * float(side) + 2.0f);
    const ShaderPropertyName mainTexture("_MainTex");
    const ShaderPropertyName color("_Color");
    const struct
    {
        Material* material;
        const char* name;
        Color tint;
    } materials[] = {{cubeMaterial, "CubeMaterial", Color(0.95f, 0.55f, 0.25f, 1.0f)},
                     {groundMaterial, "GroundMaterial",
                      Color(options.groundTint[0], options.groundTint[1], options.groundTint[2], 1.0f)}};
    // Both materials share the shader and the checker and differ in name and tint, so one loop
    // fills them.
    for (const auto& m : materials)
    {
        m.material->SetName(m.name);
        m.material->SetShaderReferenceId(shader->GetInstanceId());
        SavedProperties& saved = m.material->GetSavedProperties();
        saved.textures[mainTexture.index].texture = int32_t(checker->GetInstanceId());
        saved.colors[color.index] = m.tint;
    }
    // The same property name as in the lit materials, but in the particle shader it stands for the
    // soft disc, whose alpha shapes the quads.
    particleMaterial->GetSavedProperties().textures[mainTexture.index].texture = int32_t(softDisc->GetInstanceId());
    // The ground shows its realtime lightmap on top of the constant ambient.
    groundMaterial->GetSavedProperties().floats[ShaderPropertyName("_LightmapWeight").index] = kSampleGroundLightmapWeight;

    // Tilted down by 36 degrees from a height of 7, the middle of the view meets the ground 7 /
    // tan(36) = 9.6 units ahead, at about z = 0.6, close to the middle of the grid. The speaker
    // below repeats this position.
    Transform* camera = AddSampleEntity(made, stored, "Camera", Vector3(0.0f, 7.0f, -9.0f), Vector3(36.0f, 0.0f, 0.0f));
    // The sun is a directional light, so its angles decide how the scene is lit and its position
    // does not.
    Transform* sun = AddSampleEntity(made, stored, "Sun", Vector3(0.0f, 10.0f, 0.0f), Vector3(55.0f, -35.0f, 0.0f));
    Transform* ground = AddSampleEntity(made, stored, "Ground", Vector3(0.0f, 0.0f, 0.0f));
    Transform* cubes = AddSampleEntity(made, stored, "Cubes", Vector3(0.0f, 0.5f, 0.0f));
    if (!camera || !sun || !ground || !cubes)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    Camera* view = AddSampleComponent<Camera>(made, stored, *camera, kCameraClassId);
    Light* light = AddSampleComponent<Light>(made, stored, *sun, kLightClassId);
    if (!view || !light)
    {
        error = "the camera or light class is not registered";
        return false;
    }
    view->SetClearMode(kClearSolidColor);
    view->SetClearColor(Color(kSampleClearColor[0], kSampleClearColor[1], kSampleClearColor[2], 1.0f));
    // Forward lighting, whatever the tier's default path is.
    view->SetRenderPath(kForwardRenderPath);
    view->SetFieldOfView(50.0f);
    view->SetNearClip(0.3f);
    view->SetFarClip(60.0f);
    light->SetType(kLightDirectional);
    light->SetColor(Color(1.0f, 0.96f, 0.88f, 1.0f));
    light->SetIntensity(1.0f);
    light->SetShadowKind(kHardShadows);
    // The camera hears; a speaker to its right plays a looping tone, so the
    // mix is louder on the right.
    const std::filesystem::path tonePath = std::filesystem::absolute(std::filesystem::path(path).parent_path() /
                                                                     kSampleToneFileName);
    {
        // The inner block ends the stream's life. Closing it writes out what is still buffered,
        // and file_size further down needs the complete file.
        const std::vector<uint8_t> wav = ToneWav();
        std::ofstream out(tonePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        if (!out)
        {
            error = "cannot write " + tonePath.string();
            return false;
        }
    }
    SoundClip* tone = made.Make<SoundClip>(kSoundClipClassId);
    // The camera's position with the offset added along x. The camera is turned about the x axis
    // alone, so x is still its right-hand side. Moving the camera means changing this position as
    // well.
    Transform* speaker =
        AddSampleEntity(made, stored, "Speaker", Vector3(kSampleSpeakerOffset, 0.0f, 0.0f) + Vector3(0.0f, 7.0f, -9.0f));
    SoundListener* ear = AddSampleComponent<SoundListener>(made, stored, *camera, kSoundListenerClassId);
    SoundEmitter* speakerSound = speaker ? AddSampleComponent<SoundEmitter>(made, stored, *speaker, kSoundEmitterClassId) : nullptr;
    if (!tone || !ear || !speakerSound)
    {
        error = "the sound classes are not registered";
        return false;
    }
    // With the other assets, before the entities.
    stored.insert(stored.begin() + 6, tone);
    // These fields describe the file that ToneWav wrote and must agree with it: one channel, 16
    // bits and the same rate. The length is in seconds, so 24000 frames at a rate of 48000 would
    // be 0.5.
    tone->SetName("Tone");
    tone->loadType = kSoundLoadDecompressed;
    tone->channels = 1;
    tone->frequency = kSampleToneRate;
    tone->bitsPerSample = 16;
    tone->length = float(kSampleToneFrames) / float(kSampleToneRate);
    tone->preloadAudioData = true;
    // The engine opens the file by this path as it stands; the generator
    // writes the project afresh for each build folder it serves.
    tone->resource.path = tonePath.string().c_str();
    // The resource is the whole WAV file, header included, hence offset 0 and the size asked of
    // the file system.
    tone->resource.offset = 0;
    tone->resource.size = uint64_t(std::filesystem::file_size(tonePath));
    speakerSound->SetClip(tone);
    speakerSound->SetLoop(true);
    speakerSound->SetStartOnWake(true);
    speakerSound->SetPanLevel(1.0f);
    // The ground casts no shadow of its own but receives the cubes'. Nothing may be stored between
    // this call and the lighting step, which takes the renderer from the end of the list.
    if (!AddRenderer(made, stored, *ground, *plane, *groundMaterial, false))
    {
        error = "the mesh renderer classes are not registered";
        return false;
    }
    // The ground's renderer (the last object stored) is lit by the scene's
    // precomputed lighting.
    if (!AddSampleLighting(made, stored, *stored.back(), options.probeColor, error))
        return false;
    if (options.withScript)
    {
        // One script on the parent serves the whole grid. The throwing script is an extra beside
        // it, and added keeps an earlier failure because the second call is skipped after one.
        bool added = AddScript(made, stored, *cubes, kSampleTurnCubesClassName);
        if (options.variant == SampleSceneVariant::ThrowingScript)
            added = added && AddScript(made, stored, *cubes, kSampleThrowingClassName);
        if (!added)
        {
            error = "the script classes are not registered";
            return false;
        }
    }

    // The particles in front of the camera, up and to the left of the cubes.
    Transform* emitter = !options.withParticles ? nullptr : AddSampleEntity(made, stored, "Particles",
                                   Vector3(kSampleParticlePosition[0], kSampleParticlePosition[1],
                                           kSampleParticlePosition[2]));
    // When particles are not asked for, emitter is null on purpose; the option is tested first so
    // that this null does not count as a failure.
    if (options.withParticles && (!emitter || !AddParticles(made, stored, *emitter, *particleMaterial)))
    {
        error = "the particle classes are not registered";
        return false;
    }
    if (options.withParticles && options.withScript && !AddParticleScript(made, stored, *emitter))
    {
        error = "the script classes are not registered";
        return false;
    }

    // Carries the floor's entity and its collider from the legacy particles' step to the end of
    // the activation loop, where the two are joined. Without those particles its entity stays
    // unset and the join is skipped.
    SampleLegacyFloorCollider legacyFloor;
    if (options.withLegacyParticles && !AddSampleLegacyParticles(made, stored, *particleMaterial, legacyFloor, error))
        return false;

    if (options.withNavigation)
    {
        NavigationMeshAsset* floor = made.Make<NavigationMeshAsset>(kNavigationMeshAssetClassId);
        NavigationSceneData* data = made.Make<NavigationSceneData>(kNavigationSceneDataClassId);
        Material* agentMaterial = made.Make<Material>(kMaterialClassId);
        Material* wallMaterial = made.Make<Material>(kMaterialClassId);
        if (!floor || !data || !agentMaterial || !wallMaterial)
        {
            error = "the navigation classes are not registered";
            return false;
        }
        FillNavigationMesh(*floor);
        data->SetSceneMeshAsset(floor->GetInstanceId());
        FillNavigationMaterial(*agentMaterial, "AgentMaterial", *shader, *checker, kSampleAgentColor);
        FillNavigationMaterial(*wallMaterial, "WallMaterial", *shader, *checker, kSampleNavigationWallColor);
        // With the other assets, before the entities.
        stored.insert(stored.begin() + 7, floor);
        // The offsets rise by one with each insertion, which keeps the four in the order floor,
        // scene data, agent material, wall material. Using the same offset each time would reverse
        // them.
        stored.insert(stored.begin() + 8, data);
        stored.insert(stored.begin() + 9, agentMaterial);
        stored.insert(stored.begin() + 10, wallMaterial);
        if (!AddNavigation(made, stored, *cube, *agentMaterial, *wallMaterial, options.withScript, error))
            return false;
    }

    // A square grid two units apart, centred on the parent.
    const float start = -0.5f * spacing * float(side - 1);
    // Counts across the rows and gives each cube its name and its turn.
    int index = 0;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column, ++index)
        {
            const std::string name = "Cube " + std::to_string(index);
            // The first cube's place is half the grid's extent to the left and to the front, which
            // centres the grid: a side of 3 with a spacing of 2 gives -2, 0 and 2, and a side of 5
            // with 1.6 runs from -3.2 to 3.2. In a grid of 3, index 4 is row 1, column 1, the
            // middle cube, turned by 80 degrees.
            const Vector3 at(start + spacing * float(column), 0.5f, start + spacing * float(row));
            Transform* transform = AddSampleEntity(made, stored, name.c_str(), at, Vector3(0.0f, 20.0f * float(index), 0.0f));
            if (!transform || !transform->SetParent(cubes, Transform::kLinksOnly) ||
                !AddRenderer(made, stored, *transform, *cube, *cubeMaterial, true))
            {
                error = "cube " + std::to_string(index) + " could not be made";
                return false;
            }
        }

    // The animated cube: three transforms, the Animator on the top one.
    Transform* animated = AddSampleEntity(made, stored, "Animated", Vector3(0.0f, 0.0f, 0.0f));
    // The names "Arm" and "Cube" are what the clips' path hashes are made from. Both transforms
    // start at the origin, and the clips give them their places.
    Transform* arm = animated ? AddSampleEntity(made, stored, "Arm", Vector3(0.0f, 0.0f, 0.0f)) : nullptr;
    Transform* armCube = arm ? AddSampleEntity(made, stored, "Cube", Vector3(0.0f, 0.0f, 0.0f)) : nullptr;
    Animator* animator = armCube ? AddSampleComponent<Animator>(made, stored, *animated, kAnimatorClassId) : nullptr;
    if (!animator || !arm->SetParent(animated, Transform::kLinksOnly) ||
        !armCube->SetParent(arm, Transform::kLinksOnly) ||
        !AddRenderer(made, stored, *armCube, *cube, *cubeMaterial, true))
    {
        error = "the animated cube could not be made";
        return false;
    }
    // The Animator is reset to its starting values before the controller is set, so the reference
    // stays.
    animator->Reset();
    animator->controller = armController->GetInstanceId();
    if (options.withScript && !AddScript(made, stored, *animated, kSampleDriveAnimatorClassName))
    {
        error = "the animated cube's script could not be added";
        return false;
    }

    // The clip player's cube, on a child transform of its own root.
    ClipAsset* level1Clip = made.Make<ClipAsset>(kClipAssetClassId);
    Transform* clipRoot = level1Clip ? AddSampleEntity(made, stored, kSampleClipRootName, Vector3(0.0f, 0.0f, 0.0f))
                                     : nullptr;
    Transform* level1 =
        clipRoot ? AddSampleEntity(made, stored, kSampleClipPlayerEntityName,
                                   Vector3(kSampleClipStart[0], kSampleClipStart[1], kSampleClipStart[2]))
                 : nullptr;
    ClipPlayer* clipPlayer = level1 ? AddSampleComponent<ClipPlayer>(made, stored, *level1, kClipPlayerClassId) : nullptr;
    if (!clipPlayer || !level1->SetParent(clipRoot, Transform::kLinksOnly) ||
        !AddRenderer(made, stored, *level1, *cube, *cubeMaterial, true))
    {
        error = "the clip player's cube could not be made";
        return false;
    }
    // The clip's first key is the same start position the entity was made with, so the cube does
    // not jump when playback begins.
    FillSampleLevel1Clip(*level1Clip);
    stored.push_back(level1Clip);
    clipPlayer->AddClip(level1Clip, kSampleClipName);
    clipPlayer->SetDefaultClip(level1Clip);
    clipPlayer->SetPlayAutomatically(true);

    // The generated cube, turned so that its top and two sides show.
    Transform* generatedCube = AddSampleEntity(
        made, stored, kSampleGeneratedCubeName,
        Vector3(kSampleGeneratedPosition[0], kSampleGeneratedPosition[1], kSampleGeneratedPosition[2]),
        Vector3(0.0f, 30.0f, 0.0f));
    if (!generatedCube || !AddRenderer(made, stored, *generatedCube, *cube, *generatedMaterial, true))
    {
        error = "the generated cube could not be made";
        return false;
    }

    // The probe-lit cube among the light probes: its renderer takes its
    // ambient light from them, its own material shows their colour.
    {
        // Has a material of its own, as its colour has to show the probes' light and not the other
        // cubes' tint. The material joins the list by a search for the ground material and not by
        // a fixed offset, so it lands among the materials wherever earlier insertions have moved
        // them.
        Material* probeLitMaterial = made.Make<Material>(kMaterialClassId);
        Transform* probeLit = AddSampleEntity(
            made, stored, kSampleProbeLitCubeName,
            Vector3(kSampleProbeLitPosition[0], kSampleProbeLitPosition[1], kSampleProbeLitPosition[2]),
            Vector3(0.0f, 30.0f, 0.0f));
        if (!probeLitMaterial || !probeLit || !AddRenderer(made, stored, *probeLit, *cube, *probeLitMaterial, false))
        {
            error = "the probe-lit cube could not be made";
            return false;
        }
        // The cast holds because AddRenderer leaves its renderer at the end of the list. It had
        // switched the probes off, as for the other cubes; this turns them on for this one.
        static_cast<RigidMeshRenderer*>(stored.back())->SetUseLightProbes(true);
        probeLitMaterial->SetName("ProbeLitMaterial");
        probeLitMaterial->SetShaderReferenceId(shader->GetInstanceId());
        SavedProperties& saved = probeLitMaterial->GetSavedProperties();
        saved.textures[mainTexture.index].texture = int32_t(checker->GetInstanceId());
        saved.colors[color.index] =
            Color(kSampleProbeLitCubeColor[0], kSampleProbeLitCubeColor[1], kSampleProbeLitCubeColor[2], 1.0f);
        // With the other materials, before the entities.
        stored.insert(std::find(stored.begin(), stored.end(), groundMaterial) + 1, probeLitMaterial);
    }

    // This puts the column's mesh at the very front of the list and so moves every other object by
    // one. It therefore has to come after the insertions at fixed offsets and before the ids are
    // given out.
    if (options.withSkinnedColumn && !AddSkinnedColumn(made, stored, *cubeMaterial, options.withScript, error))
        return false;

    // Stays null when no text is asked for, and the activation loop then passes over no entity.
    Entity* label = nullptr;
    if (options.withText && (!AddScreenText(made, stored, *camera, options.withScript, label, error) ||
                             !AddCanvas(made, stored, options.withScript, error)))
        return false;

    // The entities but the screen text's are stored active: the load
    // activates them with their components.
    for (SceneObject* object : stored)
        if (Entity* entity = dynamic_cast<Entity*>(object); entity && entity != label)
            entity->Activate();
    // The collider is attached after the loop, so the activation above does not reach it in this
    // process. It is still stored as a component of the entity.
    if (legacyFloor.entity)
        legacyFloor.entity->AddComponentRaw(legacyFloor.collider);

    // Two passes over the list: the first names each object with its id, the second writes them.
    // Objects refer to others that come later, as a renderer in front of its asset would, so the
    // ids have to be known before the first one is written. The id is the place plus one, in both
    // loops alike; the list must not change between them.
    ObjectFileBuilder file;
    for (size_t i = 0; i < stored.size(); ++i)
        file.Name(*stored[i], int64_t(i + 1));
    // Both shaders' bytes are made before the writing loop, so a shader that fails ends the
    // function before any object is added to the file.
    DynamicArray<uint8_t> shaderBytes(MemoryCategory::Temporary);
    DynamicArray<uint8_t> particleShaderBytes(MemoryCategory::Temporary);
    if (!LitShaderBytes(shaderBytes, !noPrograms, error) ||
        !ParticleShaderBytes(particleShaderBytes, !noPrograms, error))
        return false;
    // An absent shader keeps its local id, so the materials still refer to
    // it, but its object is left out of the file.
    const bool absentShader = options.variant == SampleSceneVariant::AbsentShader;
    for (size_t i = 0; i < stored.size(); ++i)
    {
        const bool isShader = stored[i] == shader;
        if (isShader && absentShader)
            continue;
        // A shader is written from its generated bytes. For the other objects this is null, and
        // Add receives a null pointer with size 0 and works from the object itself.
        const DynamicArray<uint8_t>* bytes =
            isShader ? &shaderBytes : stored[i] == particleShader ? &particleShaderBytes : nullptr;
        if (!file.Add(int64_t(i + 1), *stored[i], 0x1, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0))
        {
            error = "object " + std::to_string(i + 1) + " of the sample scene could not be written";
            return false;
        }
    }
    if (!file.Save(path.c_str()))
    {
        error = "cannot write " + path;
        return false;
    }
    // The scene's lighting data beside its file, under the folder its place
    // in the build list names.
    const std::string dataFolder = std::filesystem::path(path).parent_path().string();
    return WriteSampleLightingData(dataFolder, NormalizeScenePath(kSampleSecondSceneName).c_str(), error);
}

// Fills the clip with a straight move and half a turn about y, both over kSampleClipLength
// seconds, then looped. The keys alone would leave the motion between them open, so each gets
// slopes that match the exact movement.
void FillSampleLevel1Clip(ClipAsset& clip)
{
    clip.SetName(kSampleClipName);
    clip.SetLegacy(true);
    clip.SetSampleRate(30.0f);
    clip.SetWrapMode(kClipWrapLoop);
    const Vector3 start(kSampleClipStart[0], kSampleClipStart[1], kSampleClipStart[2]);
    const Vector3 end(kSampleClipEnd[0], kSampleClipEnd[1], kSampleClipEnd[2]);
    // Straight lines: every key's slopes are the line's.
    const Vector3 velocity = (end - start) * (1.0f / kSampleClipLength);
    // Two keys are enough for a line at constant speed. Going from x = 0 to x = 4 in 2 seconds,
    // the slope is 2 units a second at both ends.
    VectorKeyframe positions[2];
    positions[0].time = 0.0f;
    positions[0].value = start;
    positions[1].time = kSampleClipLength;
    positions[1].value = end;
    for (VectorKeyframe& key : positions)
        key.inSlope = key.outSlope = velocity;
    clip.positionCurves.resize(1);
    clip.positionCurves[0].path = "";
    clip.positionCurves[0].curve.SetKeys(positions, 2);
    // Half a turn about y: the angle grows at pi / length radians a second.
    const float rate = 3.14159265358979323846f / kSampleClipLength;
    // A quaternion holds half the angle, so the three keys have half angles of 0, pi / 4 and pi /
    // 2 and the last one is (0, 1, 0, 0), the half turn. The key in the middle holds the
    // interpolation to the true rotation, which the two end values alone would leave looser.
    QuaternionKeyframe rotations[3];
    for (int i = 0; i < 3; ++i)
    {
        const float t = kSampleClipLength * 0.5f * float(i);
        const float half = 0.5f * rate * t;
        rotations[i].time = t;
        rotations[i].value = Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
        // The derivative of the value by time: sin(half) changes by 0.5 * rate * cos(half) and
        // cos(half) by -0.5 * rate * sin(half), since half grows by 0.5 * rate a second.
        rotations[i].inSlope = rotations[i].outSlope =
            Quaternion(0.0f, 0.5f * rate * std::cos(half), 0.0f, -0.5f * rate * std::sin(half));
    }
    clip.rotationCurves.resize(1);
    clip.rotationCurves[0].path = "";
    clip.rotationCurves[0].curve.SetKeys(rotations, 3);
    // Comes last, when both curves hold their keys.
    clip.ResetRange();
}

// Fills the clip that sways the column about z, looping. AddSkinnedColumn plays it, and its curve
// paths depend on the bone names and the nesting made there.
void FillSampleColumnClip(ClipAsset& clip)
{
    clip.SetName(kSampleColumnClipName);
    clip.SetLegacy(true);
    clip.SetSampleRate(30.0f);
    clip.SetWrapMode(kClipWrapLoop);
    // Straight, one way, straight, the other way, straight: the slopes are the
    // differences of the neighbours (zero at the turning points).
    const float angles[5] = {0.0f, kSampleColumnBendDegrees, 0.0f, -kSampleColumnBendDegrees, 0.0f};
    // Five keys make four equal steps, so a clip of 4 seconds would have a key at each whole
    // second.
    const float step = kSampleColumnClipLength / 4.0f;
    QuaternionKeyframe keys[5];
    for (int i = 0; i < 5; ++i)
    {
        // Half the angle in radians, as the quaternion needs it: a bend of 30 degrees gives 15
        // degrees, about 0.262.
        const float half = 0.5f * angles[i] * kSampleDegrees;
        keys[i].time = step * float(i);
        keys[i].value = Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
        // The first and the last key have a neighbour on one side and use their own angle for the
        // other, which also keeps the index within the array. At key 1 both neighbours are 0, so
        // the slope vanishes at the turning point. The first and the last key get equal slopes, so
        // the sway does not change speed where the loop joins.
        const float before = angles[i == 0 ? 0 : i - 1];
        const float after = angles[i == 4 ? 4 : i + 1];
        const float rate = 0.5f * (after - before) / (2.0f * step) * kSampleDegrees;
        keys[i].inSlope = keys[i].outSlope =
            Quaternion(0.0f, 0.0f, 0.5f * rate * std::cos(half), -0.5f * rate * std::sin(half));
    }
    // Two bones get the same keys, and Bone0 has no curve and stays still. Bone2 hangs under
    // Bone1, so the turns add up: at a bend of 30 degrees the top segment leans 60 from upright.
    clip.rotationCurves.resize(2);
    clip.rotationCurves[0].path = "Bone0/Bone1";
    clip.rotationCurves[1].path = "Bone0/Bone1/Bone2";
    for (auto& curve : clip.rotationCurves)
        curve.curve.SetKeys(keys, 5);
    clip.ResetRange();
}

// Gives code outside this file the lit shader's bytes with their programs in. The shader tag
// registry must be up before the call, as nothing here makes it. On failure bytes keeps what it
// held; on success its old content is replaced.
bool WriteSampleLitShaderBytes(std::vector<uint8_t>& bytes, std::string& error)
{
    DynamicArray<uint8_t> written(MemoryCategory::Temporary);
    if (!LitShaderBytes(written, true, error))
        return false;
    bytes.assign(written.begin(), written.end());
    return true;
}
