#include "tools/builtin/BuiltinResourcesFile.h"

#include "app/SplashScreen.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "images/ImageFill.h"
#include "images/TextureFormat.h"
#include "lighting/debug/LightingDebugViews.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "object/types/TypeRegistry.h"
#include "resources/BuiltinResources.h"
#include "terrain/DetailRenderer.h"
#include "terrain/DetailShaders.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TreeBillboardShader.h"
#include "terrain/TreeRenderer.h"
#include "text/fonts/Font.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "tools/builtin/BuiltinD3D12Programs.h"
#include "tools/builtin/BuiltinDepthNormalsShader.h"
#include "tools/builtin/BuiltinLightShaders.h"
#include "tools/builtin/BuiltinMeshes.h"
#include "tools/builtin/BuiltinSkin.h"
#include "tools/builtin/BuiltinTextures.h"
#include "tools/builtin/BuiltinVulkanPrograms.h"
#include "tools/builtin/GLSLShaderFile.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiStyleDrawing.h"
#include "tools/builtin/WrittenObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef GANNET_BUILTIN_FONT_FILE
#define GANNET_BUILTIN_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace
{

constexpr const char* kBuiltinFontResourceName = "Sans.ttf";
// Channels the text program reads: position, colour, first texture coordinates.
constexpr uint32_t kTextChannels = (1u << 0) | (1u << 2) | (1u << 3);

// Text: the vertex colour (times the material's) with the glyph coverage of
// the font texture as alpha. Quads come in the space the program's matrix maps.
constexpr const char* kTextProgram = R"(#version 330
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
uniform vec4 _Color;
in vec4 v_Color;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    vec4 tint = v_Color * _Color;
    fragColor = vec4(tint.rgb, tint.a * texture(_MainTex, v_TexCoord).a);
}
#endif
)";

// The blit copy: the main texture over the unit quad, as it is.
constexpr const char* kBlitCopyProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 v_TexCoord;
void main()
{
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    fragColor = texture(_MainTex, v_TexCoord);
}
#endif
)";
// Position and first texture coordinates.
constexpr uint32_t kBlitCopyChannels = (1u << 0) | (1u << 3);

// The clear material's passes: the quad's vertex colour, at the far depth
// wherever the quad lies (the passes that write depth clear it to the far
// plane).
constexpr const char* kClearProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec4 in_COLOR0;
out vec4 v_Color;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    gl_Position.z = gl_Position.w;
    v_Color = in_COLOR0;
}
#endif
#ifdef FRAGMENT
in vec4 v_Color;
out vec4 fragColor;
void main()
{
    fragColor = v_Color;
}
#endif
)";
constexpr uint32_t kClearChannels = (1u << 0) | (1u << 2);

// The default shader: plain magenta over the vertices alone.
constexpr const char* kErrorProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0, 0.0, 1.0, 1.0);
}
#endif
)";
constexpr uint32_t kErrorChannels = 1u << 0;

// The lighting debug view's texture preview: decoded when the texture's
// alpha scales its colour, exposed when it holds more than [0, 1], taken to
// gamma space when asked (as the Vulkan programs do).
constexpr const char* kLightingPreviewProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 v_TexCoord;
void main()
{
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform float _Decode;
uniform vec4 _Exposure;
uniform float _ToGamma;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    vec4 texel = texture(_MainTex, v_TexCoord);
    vec3 colour = _Decode > 0.5 ? texel.rgb * (texel.a * 8.0) : texel.rgb;
    if (_Exposure.w > 0.5)
        colour *= _Exposure.x;
    if (_ToGamma > 0.5)
        colour = pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2));
    fragColor = vec4(colour, 1.0);
}
#endif
)";
// Its frames and boxes: one colour over the vertices alone.
constexpr const char* kLightingSolidColourProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
out vec4 fragColor;
void main()
{
    fragColor = _Color;
}
#endif
)";
// The chart overlay: each vertex at its lightmap coordinates in the preview's
// viewport, as the preview's quad shows the texture (the program's matrix is
// the drawn object's, so it is not used). Baked charts (_Decode 1) read the
// second set, realtime ones the third; a set that reads (0, 0), as one the
// mesh lacks does, gives way to the set below it (a terrain's lighting mesh
// has its first set alone).
constexpr const char* kLightingChartOverlayProgram = R"(#version 330
#ifdef VERTEX
uniform vec4 _LightmapST;
uniform vec4 _DynamicLightmapST;
uniform float _Decode;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
in vec2 in_TEXCOORD2;
void main()
{
    vec2 baked = dot(in_TEXCOORD1, in_TEXCOORD1) > 0.0 ? in_TEXCOORD1 : in_TEXCOORD0;
    vec2 realtime = dot(in_TEXCOORD2, in_TEXCOORD2) > 0.0 ? in_TEXCOORD2 : baked;
    bool isBaked = _Decode > 0.5;
    vec4 st = isBaked ? _LightmapST : _DynamicLightmapST;
    vec2 uv = (isBaked ? baked : realtime) * st.xy + st.zw;
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
out vec4 fragColor;
void main()
{
    fragColor = _Color;
}
#endif
)";
// Position and the first three texture coordinate sets.
constexpr uint32_t kLightingChartOverlayChannels = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 5);

// The stencil marks read the position alone.
constexpr uint32_t kStencilWriteChannels = 1u << 0;

// The terrain shaders, unlit: the patch vertices in the program's matrix,
// their texture coordinates running once over the terrain.
constexpr const char* kTerrainVertexPart = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 v_TexCoord;
void main()
{
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
in vec2 v_TexCoord;
out vec4 fragColor;
)";
// A pass: four layers weighted by the channels of its alpha texture (the add
// passes are added onto the first).
constexpr const char* kTerrainSplatFragment = R"(uniform sampler2D _Control;
uniform sampler2D _Splat0;
uniform sampler2D _Splat1;
uniform sampler2D _Splat2;
uniform sampler2D _Splat3;
void main()
{
    vec4 weights = texture(_Control, v_TexCoord);
    vec3 colour = weights.r * texture(_Splat0, v_TexCoord).rgb + weights.g * texture(_Splat1, v_TexCoord).rgb +
                  weights.b * texture(_Splat2, v_TexCoord).rgb + weights.a * texture(_Splat3, v_TexCoord).rgb;
    fragColor = vec4(colour, 1.0);
}
#endif
)";
// Distant patches: the generated base map.
constexpr const char* kTerrainBaseMapFragment = R"(uniform sampler2D _MainTex;
void main()
{
    fragColor = vec4(texture(_MainTex, v_TexCoord).rgb, 1.0);
}
#endif
)";
// Channels the terrain programs read: position, first texture coordinates.
constexpr uint32_t kTerrainChannels = (1u << 0) | (1u << 3);

// What tells the three sets apart: the per-layer values of their pass
// materials (metallic and smoothness, the legacy specular colour and
// shininess, or none) and the base map's second texture.
std::vector<StoredProperty> TerrainPassProperties(int32_t set)
{
    std::vector<StoredProperty> properties;
    properties.push_back(MakeShaderProperty("_Control", 4));
    char name[24];
    for (int32_t k = 0; k < 4; ++k)
    {
        std::snprintf(name, sizeof name, "_Splat%d", k);
        properties.push_back(MakeShaderProperty(name, 4));
    }
    if (set == 0)
        for (int32_t k = 0; k < 4; ++k)
        {
            std::snprintf(name, sizeof name, "_Metallic%d", k);
            properties.push_back(MakeShaderProperty(name, 2));
            std::snprintf(name, sizeof name, "_Smoothness%d", k);
            properties.push_back(MakeShaderProperty(name, 2));
        }
    if (set == 2)
    {
        properties.push_back(MakeShaderProperty("_SpecColor", 0, 0.5f, 0.5f, 0.5f, 1.0f));
        properties.push_back(MakeShaderProperty("_Shininess", 2, 0.08f));
    }
    return properties;
}

std::vector<StoredProperty> TerrainBaseMapProperties(int32_t set)
{
    std::vector<StoredProperty> properties{MakeShaderProperty("_MainTex", 4)};
    if (set == 0)
        properties.push_back(MakeShaderProperty("_MetallicTex", 4));
    if (set == 2)
        properties.push_back(MakeShaderProperty("_SpecularTex", 4));
    return properties;
}

} // namespace

// How far inside the logo's shapes a pixel centre lies, in pixels (negative
// outside): a gannet's head in profile, a disc with a long pointed bill, and
// a ring around it.
float EngineLogoDistance(float x, float y)
{
    const float cx = 0.5f * kBuiltinEngineLogoHeight;
    const float cy = 0.5f * kBuiltinEngineLogoHeight;
    const float radius = std::hypot(x - cx, y - cy);
    const float ring = 6.0f - std::fabs(radius - 56.0f);
    const float head = 30.0f - std::hypot(x - cx, y - (cy - 4.0f));
    // The bill: a wedge from the head to the logo's right edge, narrowing to a point.
    const float length = float(kBuiltinEngineLogoWidth) - 8.0f - cx;
    const float along = (x - cx) / length;
    const float halfWidth = 12.0f * (1.0f - along);
    const float bill = along < 0.0f || along > 1.0f ? -1.0f : halfWidth - std::fabs(y - (cy + 2.0f + 8.0f * along));
    // The eye is a hole in the head.
    const float eye = std::hypot(x - (cx + 10.0f), y - (cy - 12.0f)) - 5.0f;
    return std::max({ring, std::min(std::max(head, bill), eye)});
}

// White, with the shapes' edges smoothed over one pixel.
void DrawEngineLogo(const ImageRef& pixels)
{
    for (int32_t y = 0; y < pixels.GetHeight(); ++y)
    {
        uint8_t* row = pixels.GetRowPtr(y);
        for (int32_t x = 0; x < pixels.GetWidth(); ++x)
        {
            const float coverage = std::clamp(EngineLogoDistance(float(x) + 0.5f, float(y) + 0.5f) + 0.5f, 0.0f, 1.0f);
            uint8_t* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = uint8_t(std::lround(coverage * 255.0f));
        }
    }
}

const char* BuiltinFontSourceFile()
{
    return GANNET_BUILTIN_FONT_FILE;
}

bool WriteBuiltinResourcesFile(const std::string& path, std::string& error, const std::string& fontFile)
{
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
    std::ifstream in(fontFile, std::ios::binary);
    const std::vector<uint8_t> fontBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        error = "cannot read the default font " + fontFile;
        return false;
    }
    if (fontBytes.empty())
    {
        error = "the default font " + fontFile + " is missing or empty";
        return false;
    }

    WrittenObjects made;
    Shader* textShader = made.Make<Shader>();
    Material* fontMaterial = made.Make<Material>();
    Font* font = made.Make<Font>();
    Texture2D* fontTexture = made.Make<Texture2D>();
    if (!textShader || !fontMaterial || !font || !fontTexture)
    {
        error = "the classes of the built-in resources are not registered";
        return false;
    }
    ObjectFileBuilder file;
    file.Name(*textShader, kBuiltinTextShaderLocalId);
    file.Name(*fontMaterial, kBuiltinFontMaterialLocalId);
    file.Name(*font, kBuiltinFontLocalId);
    file.Name(*fontTexture, kBuiltinFontTextureLocalId);

    // A dynamic font renders its characters at run time from the embedded
    // face; its metrics come from that face when it loads.
    font->SetName(kBuiltinFontResourceName);
    font->fontSize = kBuiltinFontSize;
    font->texture = fontTexture->GetInstanceId();
    font->defaultMaterial = fontMaterial->GetInstanceId();
    FontData& data = font->GetFontData();
    data.characterMode = kDynamicFontMode;
    data.fontNames.emplace_back(kBuiltinFontFamily);
    data.fontFile.ResizeUninitialized(uint32_t(fontBytes.size()));
    std::copy(fontBytes.begin(), fontBytes.end(), data.fontFile.begin());

    // The glyph texture is cleared and filled when the font loads.
    fontTexture->SetName(kBuiltinFontResourceName);
    fontTexture->InitStorage(data.textureWidth, data.textureHeight, kTexFormatA8,
                             data.textureWidth * data.textureHeight, 0, 1, 1);

    fontMaterial->SetName(kBuiltinFontResourceName);
    fontMaterial->SetShaderReferenceId(textShader->GetInstanceId());
    const ShaderPropertyName mainTexture(kFontMainTextureName);
    const ShaderPropertyName color("_Color");
    SavedProperties& saved = fontMaterial->GetSavedProperties();
    saved.textures[mainTexture.index].texture = int32_t(fontTexture->GetInstanceId());
    saved.colors[color.index] = Color(1.0f, 1.0f, 1.0f, 1.0f);

    DynamicArray<uint8_t> textShaderBytes(MemoryCategory::Temporary);
    if (!WriteGLSLShaderBytes(
            textShaderBytes, kBuiltinTextShaderName,
            {{ShaderTagRegistry::Intern("ForwardBase"), kTextProgram, kTextChannels, GLSLBlend::AlphaBlended,
              &TextVulkanPrograms(), &TextD3D12Programs()}},
            {MakeShaderProperty(kFontMainTextureName, 4), MakeShaderProperty("_Color", 0, 1.0f, 1.0f, 1.0f, 1.0f)},
            true, error))
        return false;
    textShader->SetName(kBuiltinTextShaderName);
    bool added = file.Add(kBuiltinTextShaderLocalId, *textShader, 0x1, textShaderBytes.data(),
                          textShaderBytes.size()) &&
                 file.Add(kBuiltinFontMaterialLocalId, *fontMaterial) && file.Add(kBuiltinFontLocalId, *font) &&
                 file.Add(kBuiltinFontTextureLocalId, *fontTexture);

    Texture2D* gray = made.Make<Texture2D>();
    if (!gray)
    {
        error = "the texture class is not registered";
        return false;
    }
    constexpr int32_t kGraySize = 4;
    gray->SetName(kEarlyBuiltinTextureName);
    gray->InitStorage(kGraySize, kGraySize, kTexFormatR8G8B8A8, kGraySize * kGraySize * 4, 0, 1, 1);
    ImageRef grayPixels;
    if (gray->WritePixels(grayPixels))
    {
        const uint8_t midGray[4] = {128, 128, 128, 128};
        FillImage(grayPixels, midGray, kFillColorChannels | kFillAlphaChannel);
    }
    file.Name(*gray, kBuiltinGrayTextureLocalId);
    added = added && file.Add(kBuiltinGrayTextureLocalId, *gray);

    // The splash screen's engine logo: no artwork ships with the player, so
    // the logo is drawn here.
    Texture2D* logoTexture = made.Make<Texture2D>();
    Sprite* logo = made.Make<Sprite>();
    if (!logoTexture || !logo)
    {
        error = "the texture or sprite class is not registered";
        return false;
    }
    logoTexture->SetName(SplashScreen::kEngineLogoName);
    logoTexture->InitStorage(kBuiltinEngineLogoWidth, kBuiltinEngineLogoHeight, kTexFormatR8G8B8A8,
                             kBuiltinEngineLogoWidth * kBuiltinEngineLogoHeight * 4, 0, 1, 1);
    ImageRef logoPixels;
    if (logoTexture->WritePixels(logoPixels))
        DrawEngineLogo(logoPixels);
    logo->SetName(SplashScreen::kEngineLogoName);
    logo->Initialize(logoTexture, Rect(0.0f, 0.0f, float(kBuiltinEngineLogoWidth), float(kBuiltinEngineLogoHeight)),
                     Vector2(0.5f, 0.5f), 100.0f, 0, 0, Vector4(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, false, nullptr);
    file.Name(*logoTexture, kBuiltinEngineLogoTextureLocalId);
    file.Name(*logo, kBuiltinEngineLogoSpriteLocalId);
    added = added && file.Add(kBuiltinEngineLogoTextureLocalId, *logoTexture) &&
            file.Add(kBuiltinEngineLogoSpriteLocalId, *logo);

    // The table's other textures: the checker, the user interface's shapes
    // and its sprite, plain white and black, and the noise set.
    if (added && !AddBuiltinTextures(file, made, error))
        return false;

    // The terrain's built-in shader sets: every shader named first, since
    // each first pass names its add pass and base map.
    Shader* terrainShaders[3 * kTerrainShaderSetCount] = {};
    for (int32_t i = 0; i < 3 * kTerrainShaderSetCount; ++i)
    {
        terrainShaders[i] = made.Make<Shader>();
        if (!terrainShaders[i])
        {
            error = "the shader class is not registered";
            return false;
        }
        file.Name(*terrainShaders[i], kTerrainBuiltinShaderFirstLocalId + i);
    }
    const int32_t forward = ShaderTagRegistry::Intern("ForwardBase");
    const std::string splat = std::string(kTerrainVertexPart) + kTerrainSplatFragment;
    const std::string baseMap = std::string(kTerrainVertexPart) + kTerrainBaseMapFragment;
    for (int32_t set = 0; set < kTerrainShaderSetCount && added; ++set)
    {
        const ShaderSet& names = GetTerrainShaderSet(set);
        Shader** shaders = &terrainShaders[3 * set];
        const char* const shaderNames[3] = {names.firstPass, names.addPass, names.baseMap};
        for (int32_t role = 0; role < 3 && added; ++role)
        {
            DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
            std::vector<GLSLShaderDependency> dependencies;
            if (role == 0)
                dependencies = {{kTerrainAddPassDependency, names.addPass, shaders[1]->GetInstanceId()},
                                {kTerrainBaseMapDependency, names.baseMap, shaders[2]->GetInstanceId()}};
            const GLSLPassSpec pass{forward, role == 2 ? baseMap.c_str() : splat.c_str(), kTerrainChannels,
                                    role == 1 ? GLSLBlend::Additive : GLSLBlend::Opaque,
                                    role == 2 ? &TerrainBaseMapVulkanPrograms() : &TerrainSplatVulkanPrograms(),
                                    role == 2 ? &TerrainBaseMapD3D12Programs() : &TerrainSplatD3D12Programs()};
            if (!WriteGLSLShaderBytes(bytes, shaderNames[role], {pass},
                                      role == 2 ? TerrainBaseMapProperties(set) : TerrainPassProperties(set), true,
                                      error, dependencies, &file))
                return false;
            shaders[role]->SetName(shaderNames[role]);
            added = file.Add(kTerrainBuiltinShaderFirstLocalId + 3 * set + role, *shaders[role], 0x1, bytes.data(),
                             bytes.size());
        }
    }

    // The vegetation's shaders: the tree billboards (cut out of the atlas) and
    // the grass of the three render modes (cut out of the detail atlas).
    for (int32_t index = 0; index < kVegetationBuiltinShaderCount && added; ++index)
    {
        Shader* shader = made.Make<Shader>();
        if (!shader)
        {
            error = "the shader class is not registered";
            return false;
        }
        const int64_t localId = kVegetationBuiltinShaderFirstLocalId + index;
        file.Name(*shader, localId);
        const char* name = GetVegetationBuiltinShaderName(index);
        const bool tree = index == 0;
        const GLSLPassSpec pass{forward, tree ? kTreeBillboardProgram : kDetailPrograms[index - 1],
                                tree    ? kTreeBillboardProgramChannels
                                : index == 1 ? kDetailBillboardProgramChannels
                                             : kDetailProgramChannels,
                                GLSLBlend::Opaque,
                                tree ? &TreeBillboardVulkanPrograms() : &DetailVulkanPrograms(index - 1),
                                tree ? &TreeBillboardD3D12Programs() : &DetailD3D12Programs(index - 1)};
        const std::vector<StoredProperty> properties =
            tree ? std::vector<StoredProperty>{MakeShaderProperty(kTreeBillboardAtlasProperty, 4)}
                 : std::vector<StoredProperty>{MakeShaderProperty(kDetailAtlasProperty, 4),
                                               MakeShaderProperty(kDetailCutoffProperty, 2, kDetailCutoffValue)};
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if (!WriteGLSLShaderBytes(bytes, name, {pass}, properties, true, error))
            return false;
        shader->SetName(name);
        added = file.Add(localId, *shader, 0x1, bytes.data(), bytes.size());
    }
    // The GUI's built-in skin, drawing its text with the default font.
    if (added && !AddBuiltinGuiSkin(file, made, font->GetInstanceId(), error))
        return false;

    // The GUI's shaders: textured rects, text, and the script API's textured
    // material, each cut to the GUI's clip rect.
    for (int32_t index = 0; index < kGuiBuiltinShaderCount && added; ++index)
    {
        Shader* shader = made.Make<Shader>();
        if (!shader)
        {
            error = "the shader class is not registered";
            return false;
        }
        const int64_t localId = kGuiBuiltinShaderFirstLocalId + index;
        file.Name(*shader, localId);
        const char* const names[kGuiBuiltinShaderCount] = {kGuiTextureShaderName, kGuiTextShaderName,
                                                           kGuiMaterialAShaderName};
        const bool text = index == 1;
        const GLSLPassSpec pass{forward, text ? kGuiTextProgram : kGuiTextureProgram, kGuiShaderChannels,
                                GLSLBlend::AlphaBlended,
                                text ? &GuiTextVulkanPrograms() : &GuiTextureVulkanPrograms(),
                                text ? &GuiTextD3D12Programs() : &GuiTextureD3D12Programs()};
        std::vector<StoredProperty> properties{MakeShaderProperty(kGuiMainTextureProperty, 4)};
        if (text)
            properties.push_back(MakeShaderProperty(kGuiColourProperty, 0, 1.0f, 1.0f, 1.0f, 1.0f));
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if (!WriteGLSLShaderBytes(bytes, names[index], {pass}, properties, true, error))
            return false;
        shader->SetName(names[index]);
        added = file.Add(localId, *shader, 0x1, bytes.data(), bytes.size());
    }
    // The light volumes' stencil marks: only the vertices placed, the pass
    // itself writes no colour.
    if (added)
    {
        Shader* shader = made.Make<Shader>();
        if (!shader)
        {
            error = "the shader class is not registered";
            return false;
        }
        file.Name(*shader, kBuiltinStencilShaderLocalId);
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if (!WriteGLSLShaderBytes(bytes, kBuiltinStencilShaderName,
                                  {{forward, kPositionOnlyGLSLProgram, kStencilWriteChannels, GLSLBlend::Opaque,
                                    &StencilMarkVulkanPrograms(), &StencilMarkD3D12Programs()}}, {}, true,
                                  error))
            return false;
        shader->SetName(kBuiltinStencilShaderName);
        added = file.Add(kBuiltinStencilShaderLocalId, *shader, 0x1, bytes.data(), bytes.size());
    }
    // The deferred paths' lights, drawn over what the geometry passes left:
    // no depth writes, the light pass sets depth test, culling and stencil;
    // and the camera's depth-normals replacement.
    const int32_t always = ShaderTagRegistry::Intern("Always");
    const std::vector<StoredProperty> lightProperties{MakeShaderProperty(kLightCookieProperty, 4),
                                                      MakeShaderProperty(kLightSourceBlendProperty, 2, 1.0f),
                                                      MakeShaderProperty(kLightDestinationBlendProperty, 2, 1.0f)};
    const std::vector<StoredProperty> resolveProperties{MakeShaderProperty(kLightBufferProperty, 4)};
    struct LightShader
    {
        int64_t localId;
        const char* name;
        std::vector<GLSLPassSpec> passes;
        const std::vector<StoredProperty>* properties;
        ShaderTagMap tags = {};
    };
    // The depth-normals replacement answers opaque objects only.
    ShaderTagMap opaque;
    opaque[ShaderTagRegistry::Intern(kDepthNormalsReplacementTag)] = ShaderTagRegistry::Intern("Opaque");
    const std::vector<StoredProperty> noProperties;
    const std::vector<StoredProperty> blitProperties{MakeShaderProperty("_MainTex", 4)};
    const std::vector<StoredProperty> previewProperties{MakeShaderProperty(kLightingPreviewTextureProperty, 4),
                                                        MakeShaderProperty(kLightingPreviewDecodeProperty, 2),
                                                        MakeShaderProperty(kLightingPreviewExposureProperty, 1),
                                                        MakeShaderProperty(kLightingPreviewGammaProperty, 2)};
    const std::vector<StoredProperty> solidColourProperties{
        MakeShaderProperty(kLightingDebugColourProperty, 0, 1.0f, 1.0f, 1.0f, 1.0f)};
    const std::vector<StoredProperty> chartOverlayProperties{
        MakeShaderProperty(kLightingDebugColourProperty, 0, 1.0f, 1.0f, 1.0f, 1.0f),
        MakeShaderProperty(kLightingPreviewDecodeProperty, 2, 1.0f)};
    const LightShader lightShaders[] = {
        {kBuiltinDeferredLightShaderLocalId,
         kBuiltinDeferredLightShaderName,
         {{always, kDeferredLightProgram, kLightProgramChannels, GLSLBlend::ByMaterial,
           &DeferredLightVulkanPrograms(), &DeferredLightD3D12Programs()},
          {always, kLightingResolveProgram, kLightingResolveChannels, GLSLBlend::Opaque,
           &LightingResolveVulkanPrograms(), &LightingResolveD3D12Programs()}},
         &lightProperties},
        {kBuiltinPrePassLightShaderLocalId,
         kBuiltinPrePassLightShaderName,
         {{always, kPrePassLightPrograms[0], kLightProgramChannels, GLSLBlend::Multiplied,
           &PrePassLightVulkanPrograms(0), &PrePassLightD3D12Programs(0)},
          {always, kPrePassLightPrograms[1], kLightProgramChannels, GLSLBlend::Additive,
           &PrePassLightVulkanPrograms(1), &PrePassLightD3D12Programs(1)}},
         &lightProperties},
        {kBuiltinLightingResolveShaderLocalId,
         kBuiltinLightingResolveShaderName,
         {{always, kLightingResolveProgram, kLightingResolveChannels, GLSLBlend::Opaque,
           &LightingResolveVulkanPrograms(), &LightingResolveD3D12Programs()}},
         &resolveProperties},
        {kBuiltinDepthNormalsShaderLocalId,
         kBuiltinDepthNormalsShaderName,
         {{always, kDepthNormalsShaderProgram, kDepthNormalsShaderChannels, GLSLBlend::Opaque, nullptr,
           &DepthNormalsD3D12Programs()}},
         &noProperties,
         opaque},
        {kBuiltinBlitShaderLocalId,
         kBuiltinBlitShaderName,
         {{always, kBlitCopyProgram, kBlitCopyChannels, GLSLBlend::Copy, &BlitCopyVulkanPrograms(),
           &BlitCopyD3D12Programs()}},
         &blitProperties},
        {kBuiltinDefaultShaderLocalId,
         kBuiltinDefaultShaderShaderName,
         {{forward, kErrorProgram, kErrorChannels, GLSLBlend::Opaque, &ErrorVulkanPrograms(),
           &ErrorD3D12Programs()}},
         &noProperties},
        // The blit copy's programs, drawn opaque with depth.
        {kBuiltinUnlitTextureShaderLocalId,
         kBuiltinUnlitTextureShaderName,
         {{forward, kBlitCopyProgram, kBlitCopyChannels, GLSLBlend::Opaque, &BlitCopyVulkanPrograms(),
           &BlitCopyD3D12Programs()}},
         &blitProperties},
        // The lighting debug view's preview and frames, over whatever is drawn.
        {kBuiltinLightingPreviewShaderLocalId,
         kLightingPreviewShaderName,
         {{always, kLightingPreviewProgram, kBlitCopyChannels, GLSLBlend::Copy, &LightingPreviewVulkanPrograms(),
           &LightingPreviewD3D12Programs()}},
         &previewProperties},
        {kBuiltinLightingSolidColourShaderLocalId,
         kLightingSolidColourShaderName,
         {{always, kLightingSolidColourProgram, kErrorChannels, GLSLBlend::Copy,
           &LightingSolidColourVulkanPrograms(), &LightingSolidColourD3D12Programs()}},
         &solidColourProperties},
        {kBuiltinLightingChartOverlayShaderLocalId,
         kLightingChartOverlayShaderName,
         {{always, kLightingChartOverlayProgram, kLightingChartOverlayChannels, GLSLBlend::Copy,
           &LightingChartOverlayVulkanPrograms(), &LightingChartOverlayD3D12Programs()}},
         &chartOverlayProperties},
    };
    for (const LightShader& entry : lightShaders)
    {
        if (!added)
            break;
        Shader* shader = made.Make<Shader>();
        if (!shader)
        {
            error = "the shader class is not registered";
            return false;
        }
        file.Name(*shader, entry.localId);
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if (!WriteGLSLShaderBytes(bytes, entry.name, entry.passes, *entry.properties, true, error, {}, nullptr,
                                  entry.tags))
            return false;
        shader->SetName(entry.name);
        added = file.Add(entry.localId, *shader, 0x1, bytes.data(), bytes.size());
    }
    // The clear material: pass n clears what the clear flags n name (bit 0
    // colour, bit 1 depth, bit 2 stencil), for the clears a device draws.
    if (added)
    {
        Shader* shader = made.Make<Shader>();
        Material* material = made.Make<Material>();
        if (!shader || !material)
        {
            error = "the shader and material classes are not registered";
            return false;
        }
        file.Name(*shader, kBuiltinClearShaderLocalId);
        file.Name(*material, kBuiltinClearMaterialLocalId);
        std::vector<GLSLPassSpec> passes;
        for (uint32_t flags = 0; flags < 8; ++flags)
        {
            GLSLPassSpec pass{always, kClearProgram, kClearChannels, GLSLBlend::Clear, &ClearVulkanPrograms(),
                              &ClearD3D12Programs()};
            pass.clearFlags = flags;
            passes.push_back(pass);
        }
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if (!WriteGLSLShaderBytes(bytes, kBuiltinClearShaderName, passes, {}, true, error))
            return false;
        shader->SetName(kBuiltinClearShaderName);
        material->SetName(kBuiltinClearShaderName);
        material->SetShaderReferenceId(shader->GetInstanceId());
        added = file.Add(kBuiltinClearShaderLocalId, *shader, 0x1, bytes.data(), bytes.size()) &&
                file.Add(kBuiltinClearMaterialLocalId, *material);
    }
    // The meshes: the unit cube, the deferred light volumes, the quad and the other primitives.
    struct BuiltinMesh
    {
        int64_t localId;
        void (*fill)(Mesh&);
    };
    constexpr BuiltinMesh kMeshes[] = {{kBuiltinCubeMeshLocalId, &FillBuiltinCube},
                                       {kBuiltinLightSphereMeshLocalId, &FillBuiltinLightSphere},
                                       {kBuiltinIcosphereMeshLocalId, &FillBuiltinIcosphere},
                                       {kBuiltinConeMeshLocalId, &FillBuiltinCone},
                                       {kBuiltinQuadMeshLocalId, &FillBuiltinQuad},
                                       {kBuiltinCylinderMeshLocalId, &FillBuiltinCylinder},
                                       {kBuiltinCapsuleMeshLocalId, &FillBuiltinCapsule},
                                       {kBuiltinPlaneMeshLocalId, &FillBuiltinPlane},
                                       {kBuiltinSphereMeshLocalId, &FillBuiltinSphere},
                                       {kBuiltinTorusMeshLocalId, &FillBuiltinTorus},
                                       {kBuiltinPrismMeshLocalId, &FillBuiltinPrism},
                                       {kBuiltinPyramidMeshLocalId, &FillBuiltinPyramid},
                                       {kBuiltinDiscMeshLocalId, &FillBuiltinDisc},
                                       {kBuiltinArrowMeshLocalId, &FillBuiltinArrow}};
    for (const BuiltinMesh& entry : kMeshes)
    {
        if (!added)
            break;
        Mesh* mesh = made.Make<Mesh>();
        if (!mesh)
        {
            error = "the mesh class is not registered";
            return false;
        }
        file.Name(*mesh, entry.localId);
        entry.fill(*mesh);
        added = file.Add(entry.localId, *mesh);
    }
    if (!added)
    {
        error = "an object of the built-in resources could not be written";
        return false;
    }
    if (!file.Save(path.c_str()))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
