#version 450
#extension GL_GOOGLE_include_directive : require
// Deferred shading's light from the geometry buffers (0 diffuse colour, 1
// specular colour and smoothness, 2 the world normal as 0.5 n + 0.5), in the
// lighting buffer's encoding: added (HDR, "_SrcBlend" 1) or exp2(-light),
// multiplied (LDR, 2).
#include "light.glsl"
#define LIGHT_SHADOW_BINDING 7
#include "lightfragment.glsl"
layout(set = 0, binding = 4) uniform sampler2D _CameraGBufferTexture0;
layout(set = 0, binding = 5) uniform sampler2D _CameraGBufferTexture1;
layout(set = 0, binding = 6) uniform sampler2D _CameraGBufferTexture2;
void main()
{
    vec2 uv = ScreenUV();
    vec3 p = LitPoint(uv);
    vec4 diffuseColor = texture(_CameraGBufferTexture0, uv);
    vec4 specularColor = texture(_CameraGBufferTexture1, uv);
    vec3 n = normalize(texture(_CameraGBufferTexture2, uv).xyz * 2.0 - 1.0);
    vec4 light = LightAt(p);
    float diffuse = max(dot(n, light.xyz), 0.0) * light.w;
    vec3 h = normalize(light.xyz + normalize(_CameraWorldPos.xyz - p));
    float power = exp2(10.0 * specularColor.a + 1.0);
    float specular = pow(max(dot(n, h), 0.0), power) * diffuse;
    vec3 c = _LightColor.rgb * (diffuseColor.rgb * diffuse + specularColor.rgb * specular);
    fragColor = _SrcBlend > 1.5 ? vec4(exp2(-c), 1.0) : vec4(c, 0.0);
}
