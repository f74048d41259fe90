#version 450
#extension GL_GOOGLE_include_directive : require
// A lighting texture as the debug view shows it: decoded when its alpha
// scales its colour, exposed when it holds more than [0, 1], and taken to
// gamma space when asked.
#include "lightingdebug.glsl"
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 texel = texture(_MainTex, v_TexCoord);
    vec3 colour = _Decode > 0.5 ? texel.rgb * (texel.a * 8.0) : texel.rgb;
    if (_Exposure.w > 0.5)
        colour *= _Exposure.x;
    if (_ToGamma > 0.5)
        colour = pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2));
    fragColor = vec4(colour, 1.0);
}
