#version 450
// Distant terrain patches: the generated base map.
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(texture(_MainTex, v_TexCoord).rgb, 1.0);
}
