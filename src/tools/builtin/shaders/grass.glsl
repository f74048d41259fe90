// What both grass vertex stages share: the values, the channels, the wave
// that sways the upper vertices (the vertex colour's alpha is 0 at the foot
// of a blade) and tints them, and the cut beyond the detail distance.
layout(set = 0, binding = 0, std140) uniform DetailValues
{
    mat4 _ProgramMVP;
    vec4 _DetailCamera;
    vec4 _DetailWave;
    vec4 _DetailWaveTint;
    vec4 _DetailCameraRight;
    vec4 _DetailCameraUp;
    float _Cutoff;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 2) in vec4 in_COLOR0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out float v_Beyond;
vec3 Wave(vec3 p, float weight)
{
    float sway = sin(_DetailWave.x + (p.x + p.z) * _DetailWave.y) * weight;
    v_Color = vec4(mix(in_COLOR0.rgb, in_COLOR0.rgb * _DetailWaveTint.rgb, abs(sway) * _DetailWaveTint.a), in_COLOR0.a);
    return p + vec3(sway, 0.0, sway) * _DetailWave.z * 0.1;
}
void Finish(vec3 p, vec3 foot)
{
    vec3 d = foot - _DetailCamera.xyz;
    v_Beyond = dot(d, d) > _DetailWave.w ? 1.0 : 0.0;
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(p, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
