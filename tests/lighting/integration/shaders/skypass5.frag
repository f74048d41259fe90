#version 450
// Pass 5 of a six-sided sky: red 0.85, green and blue 0.5.
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(0.85, 0.5, 0.5, 1.0);
}
