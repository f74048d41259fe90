#version 450
#extension GL_GOOGLE_include_directive : require
// One colour over the whole primitive: the debug view's frames and boxes.
#include "lightingdebug.glsl"
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = _Color;
}
