#version 450
// The blits' plain copy: the main texture as it is, alpha included.
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = texture(_MainTex, v_TexCoord);
}
