#version 450
// The lit pass's fragment stage: the texture times the colour, lit by the
// main (directional) light where its shadow map does not hide it, with a
// constant ambient term.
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
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(set = 0, binding = 2) uniform sampler2DShadow _ShadowMapTexture;
layout(location = 0) in vec3 v_ViewNormal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec4 v_ShadowCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec3 toLight = mat3(_ViewMatrix) * _MainLightPos.xyz;
    float diffuse = max(dot(normalize(v_ViewNormal), normalize(toLight)), 0.0);
    // The map's sampler compares (the map is a native shadow map). The Vulkan
    // device stores depth reversed (near 1, far 0) and its shadow sampler
    // passes where the reference is greater: a fragment is lit unless the map
    // holds a greater depth, one nearer the light.
    vec3 shadowCoord = v_ShadowCoord.xyz / max(v_ShadowCoord.w, 1e-6);
    float lit = 1.0;
    if (all(greaterThan(shadowCoord, vec3(0.0))) && all(lessThan(shadowCoord, vec3(1.0))))
        lit = texture(_ShadowMapTexture, vec3(shadowCoord.xy, shadowCoord.z + 0.002));
    vec3 albedo = texture(_MainTex, v_TexCoord).rgb * _Color.rgb;
    fragColor = vec4(albedo * (_MainLightTint.rgb * diffuse * lit + vec3(0.2)), 1.0);
}
