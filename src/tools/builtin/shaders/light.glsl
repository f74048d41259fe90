// What the deferred paths' light programs share: one buffer of values for
// both stages and the lookup textures.
layout(set = 0, binding = 0, std140) uniform LightValues
{
    mat4 _ProgramMVP;
    mat4 _ProgramMV;
    mat4 _InverseViewMatrix;
    mat4 _InverseProjection;
    mat4 _LightMatrix;
    vec4 _ProjectionInfo;
    vec4 _CameraWorldPos;
    vec4 _LightPos;
    vec4 _LightDir;
    vec4 _LightColor;
    float _LightAsQuad;
    float _SrcBlend;
    float _LightShadows;
    vec4 _LightShadowInfo;
    mat4 _WorldToShadow0;
};
