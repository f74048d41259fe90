#version 450
#extension GL_GOOGLE_include_directive : require
// The lighting debug view's chart overlay: each vertex at its lightmap
// coordinates in the preview's viewport, as the preview's quad shows the
// texture. Baked charts (_Decode 1) read the second set, realtime ones the
// third; a set that reads (0, 0), as one the mesh lacks does, gives way to
// the set below it.
#include "lightingchart.glsl"
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 4) in vec2 in_TEXCOORD1;
layout(location = 5) in vec2 in_TEXCOORD2;
void main()
{
    vec2 baked = dot(in_TEXCOORD1, in_TEXCOORD1) > 0.0 ? in_TEXCOORD1 : in_TEXCOORD0;
    vec2 realtime = dot(in_TEXCOORD2, in_TEXCOORD2) > 0.0 ? in_TEXCOORD2 : baked;
    bool isBaked = _Decode > 0.5;
    vec4 st = isBaked ? _LightmapST : _DynamicLightmapST;
    vec2 uv = (isBaked ? baked : realtime) * st.xy + st.zw;
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
