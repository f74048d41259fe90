#version 450
// The terrain scene's trees and their billboards' atlas pictures: the
// vertices alone in the program's matrix.
layout(set = 0, binding = 0, std140) uniform UnlitColourValues
{
    mat4 _ProgramMVP;
    vec4 _Color;
};
layout(location = 0) in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
