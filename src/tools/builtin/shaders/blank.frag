#version 450
// A colour of zeros: the light volumes' stencil marks keep only what the
// pass's stencil state writes.
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(0.0);
}
