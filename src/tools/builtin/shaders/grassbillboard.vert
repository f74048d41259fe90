#version 450
#extension GL_GOOGLE_include_directive : require
// FacingBillboard grass: the four corners of each quad sit at its foot, their
// offsets across (the camera's right) and up in the tangent's x and y.
#include "grass.glsl"
layout(location = 7) in vec4 in_TANGENT0;
void main()
{
    vec3 foot = in_POSITION0.xyz;
    vec3 p = foot + _DetailCameraRight.xyz * in_TANGENT0.x + _DetailCameraUp.xyz * in_TANGENT0.y;
    p = Wave(p, in_TANGENT0.y > 0.0 ? 1.0 : 0.0);
    Finish(p, foot);
}
