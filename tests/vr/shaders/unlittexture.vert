#version 450
// The splash's unlit textured quad: positions in the space the program's
// matrix maps, the main texture's coordinates passed on.
layout(set = 0, binding = 0, std140) uniform UnlitValues
{
    mat4 _ProgramMVP;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec2 v_TexCoord;
void main()
{
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
