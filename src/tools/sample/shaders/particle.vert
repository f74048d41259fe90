#version 450
// The particles' pass: the vertex colours, unlit, with the soft disc's
// coordinates; the quads are written in world space, so the program's matrix
// is the camera's view projection.
layout(set = 0, binding = 0, std140) uniform ParticleValues
{
    mat4 _ProgramMVP;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 2) in vec4 in_COLOR0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
void main()
{
    v_Color = in_COLOR0;
    v_TexCoord = in_TEXCOORD0;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
