#version 450
// The default shader: what it stands in for shows as plain magenta.
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0, 0.0, 1.0, 1.0);
}
