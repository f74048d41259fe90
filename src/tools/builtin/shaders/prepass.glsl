// The pre-pass light: diffuse light in rgb, specular in alpha, from the
// normals buffer (the world normal as 0.5 n + 0.5, the specular power / 128
// in alpha).
layout(set = 0, binding = 4) uniform sampler2D _CameraNormalsTexture;
vec4 PrePassLight()
{
    vec2 uv = ScreenUV();
    vec3 p = LitPoint(uv);
    vec4 normals = texture(_CameraNormalsTexture, uv);
    vec3 n = normalize(normals.xyz * 2.0 - 1.0);
    vec4 light = LightAt(p);
    float diffuse = max(dot(n, light.xyz), 0.0) * light.w;
    vec3 h = normalize(light.xyz + normalize(_CameraWorldPos.xyz - p));
    float specular = pow(max(dot(n, h), 0.0), max(normals.a * 128.0, 1.0)) * diffuse;
    return vec4(_LightColor.rgb * diffuse, specular * Luminance(_LightColor.rgb));
}
