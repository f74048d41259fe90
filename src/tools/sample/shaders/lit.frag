#version 450
// The lit pass's fragment stage: the texture times the colour, lit by the
// main (directional) light where its shadow map does not hide it, with a
// constant ambient term, the vertex stage's ambient harmonics and, as much as
// the material asks, the realtime lightmap the draw bound.
layout(set = 0, binding = 0, std140) uniform LitValues
{
    // The draw's matrices' place (they lie in the vertex stage's own buffer).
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
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(set = 0, binding = 2) uniform sampler2DShadow _ShadowMapTexture;
layout(set = 0, binding = 3) uniform sampler2D _DynamicLightmapTexture;
layout(location = 0) in vec3 v_ViewNormal;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec4 v_ShadowCoord;
layout(location = 3) in vec2 v_LightmapCoord;
layout(location = 4) in vec3 v_Ambient;
layout(location = 0) out vec4 fragColor;
// The realtime lightmap holds shared-exponent texels (nine bits of mantissa
// a channel and five of exponent in its four bytes), which no filter may mix:
// the texel nearest the point, decoded.
vec3 RealtimeLightmap(vec2 uv)
{
    ivec2 size = textureSize(_DynamicLightmapTexture, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    uvec4 b = uvec4(texelFetch(_DynamicLightmapTexture, texel, 0) * 255.0 + 0.5);
    uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
    vec3 mantissa = vec3(uvec3(word, word >> 9u, word >> 18u) & uvec3(0x1FFu));
    return mantissa * exp2(float(word >> 27u) - 24.0);
}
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
    vec3 indirect = vec3(0.2) + max(v_Ambient, vec3(0.0)) + _LightmapWeight * RealtimeLightmap(v_LightmapCoord);
    fragColor = vec4(albedo * (_MainLightTint.rgb * diffuse * lit + indirect), 1.0);
}
