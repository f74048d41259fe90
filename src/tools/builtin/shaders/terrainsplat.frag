#version 450
// A terrain pass: four layers weighted by the channels of its alpha texture
// (the add passes are added onto the first).
layout(set = 0, binding = 1) uniform sampler2D _Control;
layout(set = 0, binding = 2) uniform sampler2D _Splat0;
layout(set = 0, binding = 3) uniform sampler2D _Splat1;
layout(set = 0, binding = 4) uniform sampler2D _Splat2;
layout(set = 0, binding = 5) uniform sampler2D _Splat3;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 weights = texture(_Control, v_TexCoord);
    vec3 colour = weights.r * texture(_Splat0, v_TexCoord).rgb + weights.g * texture(_Splat1, v_TexCoord).rgb +
                  weights.b * texture(_Splat2, v_TexCoord).rgb + weights.a * texture(_Splat3, v_TexCoord).rgb;
    fragColor = vec4(colour, 1.0);
}
