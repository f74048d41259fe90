#version 450
layout(location = 0) in vec4 v_Color;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(v_Color.rgb, 1.0);
}
