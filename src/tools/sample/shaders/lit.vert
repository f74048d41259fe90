#version 450
// The lit pass's vertex stage: view-space normal, texture coordinates and the
// main light's shadow-map coordinates. Every value of both stages lives in
// one buffer, laid out as the sample's shader file describes it.
layout(set = 0, binding = 0, std140) uniform LitValues
{
    mat4 _ProgramMVP;
    mat4 _ProgramMV;
    mat4 _ProgramNormal;
    mat4 _InverseViewMatrix;
    mat4 _WorldToShadow0;
    mat4 _ViewMatrix;
    vec4 _Color;
    vec4 _MainLightPos;
    vec4 _MainLightTint;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 1) in vec3 in_NORMAL0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec3 v_ViewNormal;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec4 v_ShadowCoord;
void main()
{
    v_ViewNormal = mat3(_ProgramNormal) * in_NORMAL0;
    v_TexCoord = in_TEXCOORD0;
    vec4 worldPos = _InverseViewMatrix * (_ProgramMV * vec4(in_POSITION0.xyz, 1.0));
    v_ShadowCoord = _WorldToShadow0 * worldPos;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
