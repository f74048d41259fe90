#pragma once

#include <cstdint>

// The grass shaders' GLSL programs for the OpenGL back end, one per render
// mode in the order of kDetailShaderNames, in the form the built-in shader
// writer stores (both stages in one text, split by VERTEX and FRAGMENT). The
// patch meshes sit in the terrain's space, as does the camera the detail
// renderer hands over. Each blade is its atlas picture tinted by its vertex
// colour, the picture's transparent surround cut away at the cutoff; what
// lies beyond the detail distance is not drawn. The waving modes sway the
// upper vertices (the vertex colour's alpha is 0 at the foot of a blade)
// along the wave's direction, tinting them by the wave tint as they go.
#define GANNET_DETAIL_FRAGMENT                                                                                      \
    "#ifdef FRAGMENT\n"                                                                                             \
    "uniform sampler2D _MainTex;\n"                                                                                 \
    "uniform float _Cutoff;\n"                                                                                      \
    "in vec4 v_Color;\n"                                                                                            \
    "in vec2 v_TexCoord;\n"                                                                                         \
    "in float v_Beyond;\n"                                                                                          \
    "out vec4 fragColor;\n"                                                                                         \
    "void main()\n"                                                                                                 \
    "{\n"                                                                                                           \
    "    vec4 picture = textureLod(_MainTex, v_TexCoord, 0.0);\n"                                                   \
    "    if (picture.a < _Cutoff || v_Beyond > 0.5)\n"                                                              \
    "        discard;\n"                                                                                            \
    "    fragColor = vec4(picture.rgb * v_Color.rgb, 1.0);\n"                                                       \
    "}\n"                                                                                                           \
    "#endif\n"

#define GANNET_DETAIL_VERTEX_HEAD                                                                                   \
    "#version 330\n"                                                                                                \
    "#ifdef VERTEX\n"                                                                                               \
    "uniform mat4 _ProgramMVP;\n"                                                                                   \
    "uniform vec4 _DetailCamera;\n"                                                                                 \
    "uniform vec4 _DetailWave;\n"                                                                                   \
    "uniform vec4 _DetailWaveTint;\n"                                                                               \
    "in vec4 in_POSITION0;\n"                                                                                       \
    "in vec4 in_COLOR0;\n"                                                                                          \
    "in vec2 in_TEXCOORD0;\n"                                                                                       \
    "out vec4 v_Color;\n"                                                                                           \
    "out vec2 v_TexCoord;\n"                                                                                        \
    "out float v_Beyond;\n"                                                                                         \
    "vec3 Wave(vec3 p, float weight)\n"                                                                             \
    "{\n"                                                                                                           \
    "    float sway = sin(_DetailWave.x + (p.x + p.z) * _DetailWave.y) * weight;\n"                                 \
    "    v_Color = vec4(mix(in_COLOR0.rgb, in_COLOR0.rgb * _DetailWaveTint.rgb, abs(sway) * _DetailWaveTint.a),\n"  \
    "                   in_COLOR0.a);\n"                                                                            \
    "    return p + vec3(sway, 0.0, sway) * _DetailWave.z * 0.1;\n"                                                 \
    "}\n"                                                                                                           \
    "void Finish(vec3 p, vec3 foot)\n"                                                                              \
    "{\n"                                                                                                           \
    "    vec3 d = foot - _DetailCamera.xyz;\n"                                                                      \
    "    v_Beyond = dot(d, d) > _DetailWave.w ? 1.0 : 0.0;\n"                                                       \
    "    v_TexCoord = in_TEXCOORD0;\n"                                                                              \
    "    gl_Position = _ProgramMVP * vec4(p, 1.0);\n"                                                               \
    "}\n"

// FacingBillboard: the four corners of each quad sit at its foot, their
// offsets across (the camera's right) and up in the tangent's x and y.
inline constexpr const char* kDetailBillboardProgram = GANNET_DETAIL_VERTEX_HEAD
    "uniform vec4 _DetailCameraRight;\n"
    "uniform vec4 _DetailCameraUp;\n"
    "in vec4 in_TANGENT0;\n"
    "void main()\n"
    "{\n"
    "    vec3 foot = in_POSITION0.xyz;\n"
    "    vec3 p = foot + _DetailCameraRight.xyz * in_TANGENT0.x + _DetailCameraUp.xyz * in_TANGENT0.y;\n"
    "    p = Wave(p, in_TANGENT0.y > 0.0 ? 1.0 : 0.0);\n"
    "    Finish(p, foot);\n"
    "}\n"
    "#endif\n" GANNET_DETAIL_FRAGMENT;

// VertexLitMesh and WavingGrass: the prototype's mesh as placed, swaying with
// the wave (the renderer gives VertexLitMesh a bend of 0, so it stands still).
inline constexpr const char* kDetailMeshProgram = GANNET_DETAIL_VERTEX_HEAD
    "void main()\n"
    "{\n"
    "    vec3 p = Wave(in_POSITION0.xyz, in_COLOR0.a);\n"
    "    Finish(p, in_POSITION0.xyz);\n"
    "}\n"
    "#endif\n" GANNET_DETAIL_FRAGMENT;

#undef GANNET_DETAIL_FRAGMENT
#undef GANNET_DETAIL_VERTEX_HEAD

inline constexpr const char* kDetailPrograms[3] = {kDetailBillboardProgram, kDetailMeshProgram, kDetailMeshProgram};
// The channels they read: position, colour, the atlas coordinates, and the
// corner offsets of the billboards.
constexpr uint32_t kDetailProgramChannels = (1u << 0) | (1u << 2) | (1u << 3);
constexpr uint32_t kDetailBillboardProgramChannels = kDetailProgramChannels | (1u << 7);
