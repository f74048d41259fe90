#version 450
// The lit pass's vertex stage: view-space normal, texture coordinates, the
// main light's shadow-map coordinates, the realtime lightmap's coordinates
// and the ambient harmonics at the world normal. The values of both stages
// live in one buffer, laid out as the sample's shader file describes it.
// The matrices of the draw, which change with every draw, lie in a buffer of
// their own that only this stage reads: a draw then binds only their set
// anew, and the set the fragment stage reads stays bound.
layout(set = 1, binding = 0, std140) uniform LitDrawValues
{
    mat4 _ProgramMVP;
    mat4 _ProgramMV;
    mat4 _ProgramNormal;
};
layout(set = 0, binding = 0, std140) uniform LitValues
{
    // The draw's matrices' place, kept free: the values keep their offsets.
    layout(offset = 192) mat4 _InverseViewMatrix;
    mat4 _WorldToShadow0;
    mat4 _ViewMatrix;
    vec4 _Color;
    vec4 _MainLightPos;
    vec4 _MainLightTint;
    vec4 _DynamicLightmapST;
    float _LightmapWeight;
    vec4 _AmbientSH0;
    vec4 _AmbientSH1;
    vec4 _AmbientSH2;
    vec4 _AmbientSH3;
    vec4 _AmbientSH4;
    vec4 _AmbientSH5;
    vec4 _AmbientSH6;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 1) in vec3 in_NORMAL0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 4) in vec2 in_TEXCOORD1;
layout(location = 0) out vec3 v_ViewNormal;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec4 v_ShadowCoord;
layout(location = 3) out vec2 v_LightmapCoord;
layout(location = 4) out vec3 v_Ambient;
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
    v_ViewNormal = mat3(_ProgramNormal) * in_NORMAL0;
    v_Ambient = AmbientHarmonics(normalize(mat3(_InverseViewMatrix) * v_ViewNormal));
    v_TexCoord = in_TEXCOORD0;
    v_LightmapCoord = in_TEXCOORD1 * _DynamicLightmapST.xy + _DynamicLightmapST.zw;
    vec4 worldPos = _InverseViewMatrix * (_ProgramMV * vec4(in_POSITION0.xyz, 1.0));
    v_ShadowCoord = _WorldToShadow0 * worldPos;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
