#pragma once

// The tree billboard shader's GLSL program for the OpenGL back end, in the
// form the built-in shader writer stores (both stages in one text, split by
// VERTEX and FRAGMENT). Each quad's four vertices sit at the tree's pivot: the
// second texture coordinates spread them across the view (the atlas camera's
// right vector) and up; the first give the atlas column and, by their sign,
// the bottom or top of the picture. The picture's transparent surround is cut
// away, its colour tinted by the vertex colour. The atlas is read through its
// mip maps (rebuilt after each re-render, with the atlas's own bias): a
// distant billboard reads the averaged picture.
inline constexpr const char* kTreeBillboardProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform vec4 _TreeCameraRight;
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec4 v_Color;
out vec2 v_TexCoord;
void main()
{
    vec3 right = _TreeCameraRight.xyz;
    if (dot(right, right) < 1e-6)
        right = vec3(1.0, 0.0, 0.0);
    right = normalize(vec3(right.x, 0.0, right.z));
    vec3 p = in_POSITION0.xyz + right * in_TEXCOORD1.x + vec3(0.0, in_TEXCOORD1.y, 0.0);
    v_Color = in_COLOR0;
    v_TexCoord = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);
    gl_Position = _ProgramMVP * vec4(p, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _TreeBillboardAtlas;
in vec4 v_Color;
in vec2 v_TexCoord;
out vec4 fragColor;
void main()
{
    vec4 picture = texture(_TreeBillboardAtlas, v_TexCoord);
    if (picture.a < 0.5)
        discard;
    fragColor = vec4(picture.rgb * v_Color.rgb, 1.0);
}
#endif
)";
// The channels it reads: position, colour, both texture coordinate sets.
constexpr uint32_t kTreeBillboardProgramChannels = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4);
