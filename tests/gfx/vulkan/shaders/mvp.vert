#version 450
// The position through the model-view-projection matrix, which the device
// writes into the second matrix of a per-draw constant buffer.
layout(set = 0, binding = 0) uniform PerDraw { mat4 unused; mat4 mvp; };
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    gl_Position = mvp * inPosition;
    outColor = inColor;
}
