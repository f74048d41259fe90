#version 450
// The sky's vertices through the program's matrix, their positions passed on
// as the directions they stand for.
layout(set = 0, binding = 0, std140) uniform SkyValues
{
    mat4 _ProgramMVP;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 0) out vec3 v_Direction;
void main()
{
    v_Direction = in_POSITION0.xyz;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
