#version 450
#extension GL_GOOGLE_include_directive : require
// The lighting debug view's quads: their corners in the program's matrix,
// their texture coordinates as they are.
#include "lightingdebug.glsl"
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
