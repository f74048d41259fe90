#version 450
// The pre-pass base: the ground's upward normal, no specular power.
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(0.5, 1.0, 0.5, 0.0);
}
