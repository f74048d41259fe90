#version 450
// The clear material's quad: each vertex's colour, and the far depth of
// reversed depth (0) wherever the quad lies, for the passes that write depth.
layout(set = 0, binding = 0, std140) uniform ClearValues
{
    mat4 _ProgramMVP;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 2) in vec4 in_COLOR0;
layout(location = 0) out vec4 v_Color;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    gl_Position.z = 0.0;
    v_Color = in_COLOR0;
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
