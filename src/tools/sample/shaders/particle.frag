#version 450
// The vertex colour faded by the soft disc's coverage.
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a);
}
