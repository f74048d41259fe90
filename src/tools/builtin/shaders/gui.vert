#version 450
#extension GL_GOOGLE_include_directive : require
// GUI rects and text meshes: each vertex's colour, texture coordinates and
// place in the clip texture (the view and world matrices applied, then the
// clip matrix).
#include "gui.glsl"
layout(location = 0) in vec4 in_POSITION0;
layout(location = 2) in vec4 in_COLOR0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec2 v_Clip;
void main()
{
    vec4 position = vec4(in_POSITION0.xyz, 1.0);
    v_Color = in_COLOR0;
    v_TexCoord = in_TEXCOORD0;
    v_Clip = (_GuiClipMatrix * (_ProgramMV * position)).xy;
    gl_Position = _ProgramMVP * position;
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
