#version 450
// The pre-pass final: the light buffer's diffuse light (it holds
// exp2(-light)) in red and green, the camera depth texture in blue.
layout(set = 0, binding = 1) uniform sampler2D _CameraDepthTexture;
layout(set = 0, binding = 2) uniform sampler2D _LightBuffer;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraDepthTexture, 0));
    vec2 light = -log2(max(texture(_LightBuffer, uv).rg, vec2(1.0 / 256.0)));
    fragColor = vec4(light, texture(_CameraDepthTexture, uv).r, 1.0);
}
