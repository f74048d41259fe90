#version 450
// Position in clip space and a colour channel handed on to the fragment stage.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    gl_Position = inPosition;
    outColor = inColor;
}
