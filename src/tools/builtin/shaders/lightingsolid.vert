#version 450
#extension GL_GOOGLE_include_directive : require
// The lighting debug view's frames and boxes: the vertices alone in the
// program's matrix.
#include "lightingdebug.glsl"
layout(location = 0) in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
