#version 450
#extension GL_GOOGLE_include_directive : require
// The light shape's vertices: volumes in the camera's matrices, screen quads
// at their viewport point in the unit orthographic space the pass sets, each
// with the world point it stands for and that point's view depth, so that the
// lit point is found along the eye ray through it.
#include "light.glsl"
layout(location = 0) in vec4 in_POSITION0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 0) out vec3 v_World;
layout(location = 1) out float v_ViewDepth;
void main()
{
    if (_LightAsQuad > 0.5)
    {
        v_World = in_POSITION0.xyz;
        v_ViewDepth = _ProjectionInfo.y * 1.001;
        gl_Position = _ProgramMVP * vec4(in_TEXCOORD0.xy, -v_ViewDepth, 1.0);
    }
    else
    {
        vec4 view = _ProgramMV * vec4(in_POSITION0.xyz, 1.0);
        v_World = (_InverseViewMatrix * view).xyz;
        v_ViewDepth = -view.z;
        gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
    }
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
