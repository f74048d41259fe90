#pragma once

// The GUI's three shaders as the built-in resources file carries them: GLSL
// programs that draw screen rects and text meshes in GUI coordinates and cut
// them to the current clip rect, per pixel. The clip matrix maps a GUI position
// (the view and world matrices applied) into the clip texture, whose one-texel
// border is transparent; what falls outside the clip rect is discarded.

#include <array>
#include <cstddef>
#include <cstdint>

// Local ids in the built-in resources file: texture, text, texture with clip.
constexpr int64_t kGuiBuiltinShaderFirstLocalId = 10700;
constexpr int32_t kGuiBuiltinShaderCount = 3;
// The global matrix the clip stack writes.
inline constexpr const char* kGuiClipMatrixProperty = "_GuiClipMatrix";
// Channels the programs read: position, colour, first texture coordinates.
constexpr uint32_t kGuiShaderChannels = (1u << 0) | (1u << 2) | (1u << 3);

// Two texts joined at compile time, so that both programs share one text of
// their common stages.
template <size_t A, size_t B> constexpr std::array<char, A + B - 1> JoinGuiShaderText(const char (&a)[A], const char (&b)[B])
{
    std::array<char, A + B - 1> joined{};
    for (size_t i = 0; i + 1 < A; ++i)
        joined[i] = a[i];
    for (size_t i = 0; i < B; ++i)
        joined[A - 1 + i] = b[i];
    return joined;
}

// Both programs' vertex stage and the start of their fragment stage: the
// clip coordinate of each vertex, and the test of what lies outside the clip.
inline constexpr char kGuiClippedStages[] = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform mat4 _ProgramMV;
uniform mat4 _GuiClipMatrix;
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 v_Color;
out vec2 v_TexCoord;
out vec2 v_Clip;
void main()
{
    vec4 position = vec4(in_POSITION0.xyz, 1.0);
    v_Color = in_COLOR0;
    v_TexCoord = in_TEXCOORD0;
    v_Clip = (_GuiClipMatrix * (_ProgramMV * position)).xy;
    gl_Position = _ProgramMVP * position;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform sampler2D _GuiClipTexture;
in vec4 v_Color;
in vec2 v_TexCoord;
in vec2 v_Clip;
out vec4 fragColor;
bool Clipped()
{
    return texture(_GuiClipTexture, v_Clip).a < 0.5;
}
)";

// Textured rects (backgrounds, images, cursors, selections): the texture
// times the vertex colour.
inline constexpr auto kGuiTextureProgramText = JoinGuiShaderText(kGuiClippedStages, R"(void main()
{
    if (Clipped())
        discard;
    fragColor = texture(_MainTex, v_TexCoord) * v_Color;
}
#endif
)");
inline constexpr const char* kGuiTextureProgram = kGuiTextureProgramText.data();

// Text meshes: the vertex colour times the material's, the glyph coverage of
// the font texture as alpha.
inline constexpr auto kGuiTextProgramText = JoinGuiShaderText(kGuiClippedStages, R"(uniform vec4 _Color;
void main()
{
    if (Clipped())
        discard;
    vec4 tint = v_Color * _Color;
    fragColor = vec4(tint.rgb, tint.a * texture(_MainTex, v_TexCoord).a);
}
#endif
)");
inline constexpr const char* kGuiTextProgram = kGuiTextProgramText.data();
