#version 450
#extension GL_GOOGLE_include_directive : require
// The chart overlay's lines in one colour.
#include "lightingchart.glsl"
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = _Color;
}
