#version 450
// The resolve of the low-dynamic-range lighting: -log2 of the lighting buffer
// (it holds exp2(-light)) where the geometry pass wrote, nothing where it did
// not (alpha 0). The buffer has the target's size and rows.
layout(set = 0, binding = 1) uniform sampler2D _LightBuffer;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 t = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0)));
    if (t.a <= 0.0)
        discard;
    fragColor = vec4(-log2(max(t.rgb, vec3(1.0 / 65536.0))), 1.0);
}
