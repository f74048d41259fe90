#include "tools/builtin/BuiltinResourcesFile.h"

#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "object/types/TypeRegistry.h"
#include "text/fonts/Font.h"
#include "tools/builtin/GLSLShaderFile.h"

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

// Objects made for the file, destroyed once it is written.
class MadeObjects
{
public:
    ~MadeObjects()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySceneObject(*it);
    }
    template <class T> T* Make()
    {
        SceneObject* object = CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
        if (!object)
            return nullptr;
        object->Reset();
        m_Objects.push_back(object);
        return static_cast<T*>(object);
    }

private:
    std::vector<SceneObject*> m_Objects;
};

} // namespace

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

    MadeObjects made;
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
            {{ShaderTagRegistry::Intern("ForwardBase"), kTextProgram, kTextChannels, GLSLBlend::AlphaBlended}},
            {MakeShaderProperty(kFontMainTextureName, 4), MakeShaderProperty("_Color", 0, 1.0f, 1.0f, 1.0f, 1.0f)},
            true, error))
        return false;
    textShader->SetName(kBuiltinTextShaderName);
    const bool added = file.Add(kBuiltinTextShaderLocalId, *textShader, 0x1, textShaderBytes.data(),
                                textShaderBytes.size()) &&
                       file.Add(kBuiltinFontMaterialLocalId, *fontMaterial) && file.Add(kBuiltinFontLocalId, *font) &&
                       file.Add(kBuiltinFontTextureLocalId, *fontTexture);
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
