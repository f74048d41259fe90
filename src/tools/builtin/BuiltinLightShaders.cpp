/*
 * Builds the GLSL text of the light programs by joining string pieces at compile time. The vertex
 * piece hands on a world point and its view depth, and LitPoint scales the eye ray through them to
 * the sampled depth: with a view depth of 10 and a sampled 4, the lit point lies 0.4 of the way
 * along. LightAt then gives the direction to the light in xyz and its reach in w, which each
 * program's own ending turns into a colour. The pieces must keep their order: the version line
 * comes first, and the common fragment piece opens a FRAGMENT block that each ending closes.
 */
#include "tools/builtin/BuiltinLightShaders.h"

// The light shape's vertices: volumes in the camera's matrices, screen quads
// at their viewport point in the unit orthographic space the pass sets, each
// with the world point it stands for and that point's view depth, so that the
// lit point is found along the eye ray through it.
#define GANNET_LIGHT_VERTEX                                                                                            \
    "#version 330\n"                                                                                                   \
    "#ifdef VERTEX\n"                                                                                                  \
    "uniform mat4 _ProgramMVP;\n"                                                                                      \
    "uniform mat4 _ProgramMV;\n"                                                                                       \
    "uniform mat4 _InverseViewMatrix;\n"                                                                               \
    "uniform vec4 _ProjectionInfo;\n"                                                                                  \
    "uniform float _LightAsQuad;\n"                                                                                    \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "in vec2 in_TEXCOORD0;\n"                                                                                          \
    "out vec3 v_World;\n"                                                                                              \
    "out float v_ViewDepth;\n"                                                                                         \
    "void main()\n"                                                                                                    \
    "{\n"                                                                                                              \
    "    if (_LightAsQuad > 0.5)\n"                                                                                    \
    "    {\n"                                                                                                          \
    "        v_World = in_POSITION0.xyz;\n"                                                                            \
    "        v_ViewDepth = _ProjectionInfo.y * 1.001;\n"                                                               \
    "        gl_Position = _ProgramMVP * vec4(in_TEXCOORD0.xy, -v_ViewDepth, 1.0);\n"                                  \
    "    }\n"                                                                                                          \
    "    else\n"                                                                                                       \
    "    {\n"                                                                                                          \
    "        vec4 view = _ProgramMV * vec4(in_POSITION0.xyz, 1.0);\n"                                                  \
    "        v_World = (_InverseViewMatrix * view).xyz;\n"                                                             \
    "        v_ViewDepth = -view.z;\n"                                                                                 \
    "        gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"                                               \
    "    }\n"                                                                                                          \
    "}\n"                                                                                                              \
    "#endif\n"

// What every light program's fragment stage shares: the lit point and how
// much of the light reaches it.
// The lookup textures (attenuation) are single-channel formats the device
// shows in alpha. The light matrix's projection divides by minus the
// light-space depth, so a point ahead of a spot light has a negative w.
#define GANNET_LIGHT_FRAGMENT_COMMON                                                                                   \
    "#ifdef FRAGMENT\n"                                                                                                \
    "uniform sampler2D _CameraDepthTexture;\n"                                                                         \
    "uniform mat4 _InverseProjection;\n"                                                                               \
    "uniform vec4 _CameraWorldPos;\n"                                                                                  \
    "uniform mat4 _LightMatrix;\n"                                                                                     \
    "uniform vec4 _LightPos;\n"                                                                                        \
    "uniform vec4 _LightDir;\n"                                                                                        \
    "uniform vec4 _LightColor;\n"                                                                                      \
    "uniform vec4 _LightShadowInfo;\n"                                                                                 \
    "uniform float _LightShadows;\n"                                                                                   \
    "uniform sampler2D _LightTexture0;\n"                                                                              \
    "uniform sampler2D _LightTextureB0;\n"                                                                             \
    "uniform sampler2DShadow _ShadowMapTexture;\n"                                                                     \
    "uniform mat4 _WorldToShadow0;\n"                                                                                  \
    "in vec3 v_World;\n"                                                                                               \
    "in float v_ViewDepth;\n"                                                                                          \
    "out vec4 fragColor;\n"                                                                                            \
    "vec2 ScreenUV()\n"                                                                                                \
    "{\n"                                                                                                              \
    "    return gl_FragCoord.xy / vec2(textureSize(_CameraDepthTexture, 0));\n"                                      \
    "}\n"                                                                                                              \
    "vec3 LitPoint(vec2 uv)\n"                                                                                         \
    "{\n"                                                                                                              \
    "    float d = texture(_CameraDepthTexture, uv).r;\n"                                                              \
    "    vec4 view = _InverseProjection * vec4(uv * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);\n"                                 \
    "    vec3 eye = _CameraWorldPos.xyz;\n"                                                                            \
    "    return eye + (v_World - eye) * ((-view.z / view.w) / v_ViewDepth);\n"                                         \
    "}\n"                                                                                                              \
    "vec4 LightAt(vec3 p)\n"                                                                                           \
    "{\n"                                                                                                              \
    "    float flatness = abs(_LightMatrix[0][2]) + abs(_LightMatrix[1][2]) + abs(_LightMatrix[2][2]) +\n"                 \
    "                 abs(_LightMatrix[3][2]);\n"                                                                      \
    "    if (flatness < 1e-6)\n"                                                                                           \
    "        return vec4(-normalize(_LightDir.xyz), 1.0);\n"                                                           \
    "    vec3 toLight = _LightPos.xyz - p;\n"                                                                          \
    "    float scaled = dot(toLight, toLight) * _LightPos.w;\n"                                                        \
    "    float reach = scaled < 1.0 ? texture(_LightTextureB0, vec2(scaled, 0.5)).a : 0.0;\n"                          \
    "    vec3 bottom = vec3(_LightMatrix[0][3], _LightMatrix[1][3], _LightMatrix[2][3]);\n"                            \
    "    if (length(bottom) > 1e-6)\n"                                                                                 \
    "    {\n"                                                                                                          \
    "        vec4 l = _LightMatrix * vec4(p, 1.0);\n"                                                                  \
    "        reach *= l.w < 0.0 ? texture(_LightTexture0, l.xy / l.w).a : 0.0;\n"                                      \
    "        if (_LightShadows > 0.5)\n"                                                                               \
    "        {\n"                                                                                                      \
    "            vec4 s = _WorldToShadow0 * vec4(p, 1.0);\n"                                                           \
    "            float lit = texture(_ShadowMapTexture, vec3(s.xy / s.w, s.z / s.w - 0.002));\n"                       \
    "            reach *= mix(_LightShadowInfo.x, 1.0, lit);\n"                                                        \
    "        }\n"                                                                                                      \
    "    }\n"                                                                                                          \
    "    return vec4(normalize(toLight), reach);\n"                                                                    \
    "}\n"                                                                                                              \
    "float Luminance(vec3 c)\n"                                                                                        \
    "{\n"                                                                                                              \
    "    return dot(c, vec3(0.22, 0.707, 0.071));\n"                                                                   \
    "}\n"

// The pre-pass light: diffuse light in rgb, specular in alpha.
#define GANNET_PREPASS_LIGHT_BODY                                                                                      \
    "uniform sampler2D _CameraNormalsTexture;\n"                                                                       \
    "vec4 PrePassLight()\n"                                                                                            \
    "{\n"                                                                                                              \
    "    vec2 uv = ScreenUV();\n"                                                                                      \
    "    vec3 p = LitPoint(uv);\n"                                                                                     \
    "    vec4 normals = texture(_CameraNormalsTexture, uv);\n"                                                         \
    "    vec3 n = normalize(normals.xyz * 2.0 - 1.0);\n"                                                               \
    "    vec4 light = LightAt(p);\n"                                                                                   \
    "    float diffuse = max(dot(n, light.xyz), 0.0) * light.w;\n"                                                     \
    "    vec3 h = normalize(light.xyz + normalize(_CameraWorldPos.xyz - p));\n"                                        \
    "    float specular = pow(max(dot(n, h), 0.0), max(normals.a * 128.0, 1.0)) * diffuse;\n"                          \
    "    return vec4(_LightColor.rgb * diffuse, specular * Luminance(_LightColor.rgb));\n"                             \
    "}\n"

// Indexed by pass. Both entries compute the same light and differ only in how they store it. The
// first encodes all four channels, specular included, because multiplying exponentials adds their
// exponents: lights of 1 and 2 store 0.5 and 0.25, the buffer holds 0.125, and -log2 of that is 3.
// Specular is scaled by the diffuse term, so a surface turned away from the light gets no
// highlight; its power is alpha times 128, held to at least 1, so 0.25 gives 32. The comma between
// the entries matters: without it the literals would join into one string and leave the second
// pointer null.
const char* const kPrePassLightPrograms[2] = {
    GANNET_LIGHT_VERTEX GANNET_LIGHT_FRAGMENT_COMMON GANNET_PREPASS_LIGHT_BODY
    "void main()\n"
    "{\n"
    "    fragColor = exp2(-PrePassLight());\n"
    "}\n"
    "#endif\n",
    GANNET_LIGHT_VERTEX GANNET_LIGHT_FRAGMENT_COMMON GANNET_PREPASS_LIGHT_BODY
    "void main()\n"
    "{\n"
    "    fragColor = PrePassLight();\n"
    "}\n"
    "#endif\n",
};

// Takes smoothness to a specular power of exp2(10 a + 1), so 0 gives 2, 0.5 gives 64 and 1 gives
// 2048. The test at 1.5 sits midway between the two values of _SrcBlend, so float error cannot
// flip the choice. The alpha written is the neutral value of each blend, 1 where the result is
// multiplied and 0 where it is added, which keeps the buffer's alpha as the geometry pass left it;
// the resolve relies on that alpha to tell written pixels from empty ones. Change the blend and
// the alpha together.
const char* const kDeferredLightProgram =
    GANNET_LIGHT_VERTEX GANNET_LIGHT_FRAGMENT_COMMON
    "uniform sampler2D _CameraGBufferTexture0;\n"
    "uniform sampler2D _CameraGBufferTexture1;\n"
    "uniform sampler2D _CameraGBufferTexture2;\n"
    "uniform float _SrcBlend;\n"
    "void main()\n"
    "{\n"
    "    vec2 uv = ScreenUV();\n"
    "    vec3 p = LitPoint(uv);\n"
    "    vec4 diffuseColor = texture(_CameraGBufferTexture0, uv);\n"
    "    vec4 specularColor = texture(_CameraGBufferTexture1, uv);\n"
    "    vec3 n = normalize(texture(_CameraGBufferTexture2, uv).xyz * 2.0 - 1.0);\n"
    "    vec4 light = LightAt(p);\n"
    "    float diffuse = max(dot(n, light.xyz), 0.0) * light.w;\n"
    "    vec3 h = normalize(light.xyz + normalize(_CameraWorldPos.xyz - p));\n"
    "    float power = exp2(10.0 * specularColor.a + 1.0);\n"
    "    float specular = pow(max(dot(n, h), 0.0), power) * diffuse;\n"
    "    vec3 c = _LightColor.rgb * (diffuseColor.rgb * diffuse + specularColor.rgb * specular);\n"
    "    fragColor = _SrcBlend > 1.5 ? vec4(exp2(-c), 1.0) : vec4(c, 0.0);\n"
    "}\n"
    "#endif\n";

// Stands apart from the shared pieces, as it needs neither a lit point nor a light, and its vertex
// stage reads the position alone. Dividing the fragment's position by the buffer's size lands on
// the same pixel's texel as long as the target and the buffer are equally large. Discarded pixels
// leave the target as it was. The floor of 1/65536 keeps log2 away from zero, where the result
// would be infinite, and so caps the decoded light at 16 per channel; a stored 1 decodes to 0 and
// a stored 0.25 to 2.
const char* const kLightingResolveProgram = "#version 330\n"
                                            "#ifdef VERTEX\n"
                                            "uniform mat4 _ProgramMVP;\n"
                                            "in vec4 in_POSITION0;\n"
                                            "void main()\n"
                                            "{\n"
                                            "    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
                                            "}\n"
                                            "#endif\n"
                                            "#ifdef FRAGMENT\n"
                                            "uniform sampler2D _LightBuffer;\n"
                                            "out vec4 fragColor;\n"
                                            "void main()\n"
                                            "{\n"
                                            "    vec4 t = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0)));\n"
                                            "    if (t.a <= 0.0)\n"
                                            "        discard;\n"
                                            "    fragColor = vec4(-log2(max(t.rgb, vec3(1.0 / 65536.0))), 1.0);\n"
                                            "}\n"
                                            "#endif\n";

#undef GANNET_LIGHT_VERTEX
#undef GANNET_LIGHT_FRAGMENT_COMMON
#undef GANNET_PREPASS_LIGHT_BODY
