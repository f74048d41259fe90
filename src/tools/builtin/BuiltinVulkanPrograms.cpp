/*
 * Describes the shader pairs of the built-in passes: the SPIR-V of both stages, the name and byte
 * size of their value buffer, the offset of each value in it and the binding of each texture. The
 * byte arrays come from the included files, so sizeof gives their full lengths here. Each public
 * function builds its description on the first call and returns a reference that stays valid until
 * the program ends. Names, offsets and bindings repeat what the shaders declare, so a change to a
 * shader's layout has to be made here too.
 */
#include "tools/builtin/BuiltinVulkanPrograms.h"

#include "blank.frag.inc"
#include "blitcopy.frag.inc"
#include "clear.frag.inc"
#include "clear.vert.inc"
#include "deferredlight.frag.inc"
#include "error.frag.inc"
#include "grass.frag.inc"
#include "grassbillboard.vert.inc"
#include "grassmesh.vert.inc"
#include "gui.vert.inc"
#include "guitext.frag.inc"
#include "guitexture.frag.inc"
#include "lightingchart.frag.inc"
#include "lightingchart.vert.inc"
#include "lightingdebug.vert.inc"
#include "lightingpreview.frag.inc"
#include "lightingsolid.vert.inc"
#include "lightvolume.vert.inc"
#include "position.vert.inc"
#include "prepasshdr.frag.inc"
#include "prepassldr.frag.inc"
#include "resolve.frag.inc"
#include "solidcolour.frag.inc"
#include "terrain.vert.inc"
#include "terrainbase.frag.inc"
#include "terrainsplat.frag.inc"
#include "text.frag.inc"
#include "text.vert.inc"
#include "tree.frag.inc"
#include "tree.vert.inc"

// The general pattern: a value's row holds its name, its byte offset and whether it is a matrix,
// and a texture's row its name and binding. The matrix fills bytes 0 to 63 and the colour 64 to
// 79, which makes 80.
const VulkanPassPrograms& TextVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvTextVert,
                                             sizeof(kSpirvTextVert),
                                             kSpirvTextFrag,
                                             sizeof(kSpirvTextFrag),
                                             "TextValues",
                                             80,
                                             {{"_ProgramMVP", 0, true}, {"_Color", 64, false}},
                                             {{"_MainTex", 1}}};
    return programs;
}

// The control texture takes binding 1 and the four splat textures 2 to 5. The buffer holds nothing
// but the 64-byte matrix.
const VulkanPassPrograms& TerrainSplatVulkanPrograms()
{
    static const VulkanPassPrograms programs{
        kSpirvTerrainVert,
        sizeof(kSpirvTerrainVert),
        kSpirvTerrainsplatFrag,
        sizeof(kSpirvTerrainsplatFrag),
        "TerrainValues",
        64,
        {{"_ProgramMVP", 0, true}},
        {{"_Control", 1}, {"_Splat0", 2}, {"_Splat1", 3}, {"_Splat2", 4}, {"_Splat3", 5}}};
    return programs;
}

// Shares the vertex stage and the buffer with the splat programs; only the fragment stage and its
// single texture differ.
const VulkanPassPrograms& TerrainBaseMapVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvTerrainVert,      sizeof(kSpirvTerrainVert),
                                             kSpirvTerrainbaseFrag,  sizeof(kSpirvTerrainbaseFrag),
                                             "TerrainValues",        64,
                                             {{"_ProgramMVP", 0, true}}, {{"_MainTex", 1}}};
    return programs;
}

// Reuses the terrain's vertex stage, so the buffer keeps the name TerrainValues although no
// terrain is drawn. A change to that stage's values affects the splat, base map and copy programs
// together.
const VulkanPassPrograms& BlitCopyVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvTerrainVert,      sizeof(kSpirvTerrainVert),
                                             kSpirvBlitcopyFrag,     sizeof(kSpirvBlitcopyFrag),
                                             "TerrainValues",        64,
                                             {{"_ProgramMVP", 0, true}}, {{"_MainTex", 1}}};
    return programs;
}

// Has a vertex stage of its own and reads no texture; the matrix is the only value listed.
const VulkanPassPrograms& ClearVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvClearVert,        sizeof(kSpirvClearVert),
                                             kSpirvClearFrag,        sizeof(kSpirvClearFrag),
                                             "ClearValues",          64,
                                             {{"_ProgramMVP", 0, true}}, {}};
    return programs;
}

// Shares its vertex stage and PositionValues with the stencil mark and the lighting resolve, so
// those three layouts have to change together.
const VulkanPassPrograms& ErrorVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvPositionVert,     sizeof(kSpirvPositionVert),
                                             kSpirvErrorFrag,        sizeof(kSpirvErrorFrag),
                                             "PositionValues",       64,
                                             {{"_ProgramMVP", 0, true}}, {}};
    return programs;
}

// Differs from the error programs only in the fragment stage.
const VulkanPassPrograms& StencilMarkVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvPositionVert,     sizeof(kSpirvPositionVert),
                                             kSpirvBlankFrag,        sizeof(kSpirvBlankFrag),
                                             "PositionValues",       64,
                                             {{"_ProgramMVP", 0, true}}, {}};
    return programs;
}

// The one user of the position stage that reads a texture, the light buffer at binding 1.
const VulkanPassPrograms& LightingResolveVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvPositionVert,     sizeof(kSpirvPositionVert),
                                             kSpirvResolveFrag,      sizeof(kSpirvResolveFrag),
                                             "PositionValues",       64,
                                             {{"_ProgramMVP", 0, true}}, {{"_LightBuffer", 1}}};
    return programs;
}

// The camera's right vector follows the matrix at 64 and fills 16 bytes, which gives the 80.
const VulkanPassPrograms& TreeBillboardVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvTreeVert,
                                             sizeof(kSpirvTreeVert),
                                             kSpirvTreeFrag,
                                             sizeof(kSpirvTreeFrag),
                                             "TreeValues",
                                             80,
                                             {{"_ProgramMVP", 0, true}, {"_TreeCameraRight", 64, false}},
                                             {{"_TreeBillboardAtlas", 1}}};
    return programs;
}

namespace
{

// Both grass vertex stages and the fragment stage share one buffer.
VulkanPassPrograms DetailPrograms(const uint8_t* vertex, size_t vertexSize)
{
    // The vectors sit 16 bytes apart. _Cutoff is a single number, marked by the trailing 1, and
    // ends at 148; the buffer's size is rounded up to the next multiple of 16, 160.
    return VulkanPassPrograms{vertex,
                              vertexSize,
                              kSpirvGrassFrag,
                              sizeof(kSpirvGrassFrag),
                              "DetailValues",
                              160,
                              {{"_ProgramMVP", 0, true},
                               {"_DetailCamera", 64, false},
                               {"_DetailWave", 80, false},
                               {"_DetailWaveTint", 96, false},
                               {"_DetailCameraRight", 112, false},
                               {"_DetailCameraUp", 128, false},
                               {"_Cutoff", 144, false, 1}},
                              {{"_MainTex", 1}}};
}

} // namespace

// Mode 0 picks the billboards and any other value the meshes. Both descriptions are built on the
// first call, whichever mode it asks for.
const VulkanPassPrograms& DetailVulkanPrograms(int32_t mode)
{
    static const VulkanPassPrograms billboard =
        DetailPrograms(kSpirvGrassbillboardVert, sizeof(kSpirvGrassbillboardVert));
    static const VulkanPassPrograms mesh = DetailPrograms(kSpirvGrassmeshVert, sizeof(kSpirvGrassmeshVert));
    return mode == 0 ? billboard : mesh;
}

// The three matrices end at 192, yet the size is 208: the buffer is laid out as for the text
// programs, which use the same vertex stage and list _Color in the last 16 bytes.
const VulkanPassPrograms& GuiTextureVulkanPrograms()
{
    static const VulkanPassPrograms programs{
        kSpirvGuiVert,
        sizeof(kSpirvGuiVert),
        kSpirvGuitextureFrag,
        sizeof(kSpirvGuitextureFrag),
        "GuiValues",
        208,
        {{"_ProgramMVP", 0, true}, {"_ProgramMV", 64, true}, {"_GuiClipMatrix", 128, true}},
        {{"_MainTex", 1}, {"_GuiClipTexture", 2}}};
    return programs;
}

// The texture variant's layout with _Color listed as well; offsets and bindings of everything else
// must stay equal in the two.
const VulkanPassPrograms& GuiTextVulkanPrograms()
{
    static const VulkanPassPrograms programs{
        kSpirvGuiVert,
        sizeof(kSpirvGuiVert),
        kSpirvGuitextFrag,
        sizeof(kSpirvGuitextFrag),
        "GuiValues",
        208,
        {{"_ProgramMVP", 0, true}, {"_ProgramMV", 64, true}, {"_GuiClipMatrix", 128, true}, {"_Color", 192, false}},
        {{"_MainTex", 1}, {"_GuiClipTexture", 2}}};
    return programs;
}

namespace
{

// Every light program shares one buffer; the textures after the lookups are
// the pass's inputs, then the shadow map.
VulkanPassPrograms LightPrograms(const uint8_t* fragment, size_t fragmentSize,
                                 std::vector<VulkanProgramTexture> inputs)
{
    std::vector<VulkanProgramTexture> textures{
        {"_CameraDepthTexture", 1}, {"_LightTexture0", 2}, {"_LightTextureB0", 3}};
    textures.insert(textures.end(), inputs.begin(), inputs.end());
    // The size is read before the new entry goes in. One input makes four textures, so the shadow
    // map gets binding 5; the deferred pass with three inputs gets 7.
    textures.push_back({"_ShadowMapTexture", uint32_t(textures.size() + 1)});
    // Five matrices fill 0 to 319 and five vectors 320 to 399. The three single numbers at 400,
    // 404 and 408 share one 16-byte row, whose last 4 bytes stay unused because the vector after
    // it must start at a multiple of 16, at 416. The shadow matrix runs from 432 to 495, hence
    // 496.
    return VulkanPassPrograms{kSpirvLightvolumeVert,
                              sizeof(kSpirvLightvolumeVert),
                              fragment,
                              fragmentSize,
                              "LightValues",
                              496,
                              {{"_ProgramMVP", 0, true},
                               {"_ProgramMV", 64, true},
                               {"_InverseViewMatrix", 128, true},
                               {"_InverseProjection", 192, true},
                               {"_LightMatrix", 256, true},
                               {"_ProjectionInfo", 320, false},
                               {"_CameraWorldPos", 336, false},
                               {"_LightPos", 352, false},
                               {"_LightDir", 368, false},
                               {"_LightColor", 384, false},
                               {"_LightAsQuad", 400, false, 1},
                               {"_SrcBlend", 404, false, 1},
                               {"_LightShadows", 408, false, 1},
                               {"_LightShadowInfo", 416, false},
                               {"_WorldToShadow0", 432, true}},
                              textures};
}

} // namespace

// Pass 0 gets the LDR fragment stage and any other pass the HDR one. Both read the camera's
// normals at binding 4, so the shadow map is at 5 in either.
const VulkanPassPrograms& PrePassLightVulkanPrograms(int32_t pass)
{
    static const VulkanPassPrograms ldr =
        LightPrograms(kSpirvPrepassldrFrag, sizeof(kSpirvPrepassldrFrag), {{"_CameraNormalsTexture", 4}});
    static const VulkanPassPrograms hdr =
        LightPrograms(kSpirvPrepasshdrFrag, sizeof(kSpirvPrepasshdrFrag), {{"_CameraNormalsTexture", 4}});
    return pass == 0 ? ldr : hdr;
}

// Reads three G-buffer textures where the prepass lights read one; the values and the vertex stage
// are the same.
const VulkanPassPrograms& DeferredLightVulkanPrograms()
{
    static const VulkanPassPrograms programs = LightPrograms(
        kSpirvDeferredlightFrag, sizeof(kSpirvDeferredlightFrag),
        {{"_CameraGBufferTexture0", 4}, {"_CameraGBufferTexture1", 5}, {"_CameraGBufferTexture2", 6}});
    return programs;
}

namespace
{
// The debug view's values as both of its stages lay them out (std140).
const std::vector<VulkanProgramValue>& LightingDebugValues()
{
    // _Exposure has a whole 16-byte row, while _Decode and _ToGamma are single numbers packed side
    // by side at 96 and 100.
    static const std::vector<VulkanProgramValue> values{{"_ProgramMVP", 0, true},
                                                        {"_Color", 64, false},
                                                        {"_Exposure", 80, false},
                                                        {"_Decode", 96, false, 1},
                                                        {"_ToGamma", 100, false, 1}};
    return values;
}
// The last value ends at 104, rounded up to a multiple of 16. It has to be raised if a value is
// added past 112.
constexpr int32_t kLightingDebugValuesBytes = 112;
} // namespace

// Passes the shared value list and its size together, as the solid colour variant does, so the two
// can't drift apart.
const VulkanPassPrograms& LightingPreviewVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvLightingdebugVert,   sizeof(kSpirvLightingdebugVert),
                                             kSpirvLightingpreviewFrag, sizeof(kSpirvLightingpreviewFrag),
                                             "LightingDebugValues",     kLightingDebugValuesBytes,
                                             LightingDebugValues(),     {{"_MainTex", 1}}};
    return programs;
}

// Keeps the preview's buffer layout but has its own vertex stage and no texture.
const VulkanPassPrograms& LightingSolidColourVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvLightingsolidVert, sizeof(kSpirvLightingsolidVert),
                                             kSpirvSolidcolourFrag,   sizeof(kSpirvSolidcolourFrag),
                                             "LightingDebugValues",   kLightingDebugValuesBytes,
                                             LightingDebugValues(),   {}};
    return programs;
}

// The only programs here without _ProgramMVP, so _Color starts the buffer at 0. Three vectors
// reach 48, and the single _Decode ends at 52, rounded up to 64.
const VulkanPassPrograms& LightingChartOverlayVulkanPrograms()
{
    // Both stages' values (std140); the lightmap placements are the device's built-in vectors.
    static const VulkanPassPrograms programs{kSpirvLightingchartVert,
                                             sizeof(kSpirvLightingchartVert),
                                             kSpirvLightingchartFrag,
                                             sizeof(kSpirvLightingchartFrag),
                                             "LightingChartValues",
                                             64,
                                             {{"_Color", 0, false},
                                              {"_LightmapST", 16, false},
                                              {"_DynamicLightmapST", 32, false},
                                              {"_Decode", 48, false, 1}},
                                             {}};
    return programs;
}
