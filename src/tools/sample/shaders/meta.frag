#version 450
// The meta pass's fragment stage: the surface's albedo (the texture times the
// colour, kept below the output limit), or its emission scaled into the
// capture's range; the sample's material emits nothing.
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
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec3 albedo = min(texture(_MainTex, v_TexCoord).rgb * _Color.rgb, vec3(_MetaOutputLimit));
    vec3 emission = vec3(0.0);
    fragColor = vec4(_MetaOutputControl.x * albedo + _MetaOutputControl.y * emission * _MetaOutputScale, 1.0);
}
