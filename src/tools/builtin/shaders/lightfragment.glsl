// The lit point behind the fragment and how much of the light reaches it.
// The camera depth texture holds the reversed depth of the device (1 near, 0
// far) in the target's rows (the first at the top); the inverse projection is
// the camera's own, in the engine's convention (depth -1..1, y up, or down
// when the projection is inverted: _ProjectionInfo.x -1). The attenuation
// lookup is a 16-bit one-channel texture, which this device shows in red (the
// cookie's coverage is its alpha). The
// light matrix's projection divides by minus the light-space depth, so a point
// ahead of a spot light has a negative w. The shadow map (bound when
// "_LightShadows" is 1) sits after the pass's own inputs, at the binding the
// including program names; its sampler compares against the reversed depth
// and passes where the reference is greater, nearer the light than the map.
layout(set = 0, binding = 1) uniform sampler2D _CameraDepthTexture;
layout(set = 0, binding = 2) uniform sampler2D _LightTexture0;
layout(set = 0, binding = 3) uniform sampler2D _LightTextureB0;
layout(set = 0, binding = LIGHT_SHADOW_BINDING) uniform sampler2DShadow _ShadowMapTexture;
layout(location = 0) in vec3 v_World;
layout(location = 1) in float v_ViewDepth;
layout(location = 0) out vec4 fragColor;
vec2 ScreenUV()
{
    return gl_FragCoord.xy / vec2(textureSize(_CameraDepthTexture, 0));
}
vec3 LitPoint(vec2 uv)
{
    float d = texture(_CameraDepthTexture, uv).r;
    vec2 xy = vec2(uv.x * 2.0 - 1.0, _ProjectionInfo.x * (1.0 - uv.y * 2.0));
    vec4 view = _InverseProjection * vec4(xy, 1.0 - d * 2.0, 1.0);
    vec3 eye = _CameraWorldPos.xyz;
    return eye + (v_World - eye) * ((-view.z / view.w) / v_ViewDepth);
}
vec4 LightAt(vec3 p)
{
    float flatness = abs(_LightMatrix[0][2]) + abs(_LightMatrix[1][2]) + abs(_LightMatrix[2][2]) +
                     abs(_LightMatrix[3][2]);
    if (flatness < 1e-6)
        return vec4(-normalize(_LightDir.xyz), 1.0);
    vec3 toLight = _LightPos.xyz - p;
    float scaled = dot(toLight, toLight) * _LightPos.w;
    float reach = scaled < 1.0 ? texture(_LightTextureB0, vec2(scaled, 0.5)).r : 0.0;
    vec3 bottom = vec3(_LightMatrix[0][3], _LightMatrix[1][3], _LightMatrix[2][3]);
    if (length(bottom) > 1e-6)
    {
        vec4 l = _LightMatrix * vec4(p, 1.0);
        reach *= l.w < 0.0 ? texture(_LightTexture0, l.xy / l.w).a : 0.0;
        if (_LightShadows > 0.5)
        {
            vec4 s = _WorldToShadow0 * vec4(p, 1.0);
            float lit = texture(_ShadowMapTexture, vec3(s.xy / s.w, s.z / s.w + 0.002));
            reach *= mix(_LightShadowInfo.x, 1.0, lit);
        }
    }
    return vec4(normalize(toLight), reach);
}
float Luminance(vec3 c)
{
    return dot(c, vec3(0.22, 0.707, 0.071));
}
