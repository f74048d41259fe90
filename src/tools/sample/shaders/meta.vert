#version 450
// The meta pass's vertex stage: the surface laid out in its lightmap, the
// lightmap coordinates placed by the scale-offset the UV control selects.
layout(set = 0, binding = 0, std140) uniform MetaValues
{
    mat4 _ProgramMVP;
    vec4 _LightmapST;
    vec4 _DynamicLightmapST;
    vec4 _MetaUVControl;
    vec4 _MetaOutputControl;
    vec4 _Color;
    float _MetaOutputScale;
    float _MetaOutputLimit;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 4) in vec2 in_TEXCOORD1;
layout(location = 0) out vec2 v_TexCoord;
void main()
{
    vec2 lightmap = _MetaUVControl.x * (in_TEXCOORD1 * _LightmapST.xy + _LightmapST.zw) +
                    _MetaUVControl.y * (in_TEXCOORD1 * _DynamicLightmapST.xy + _DynamicLightmapST.zw);
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(lightmap, 0.0, 1.0);
    gl_Position.y = -gl_Position.y;
}
