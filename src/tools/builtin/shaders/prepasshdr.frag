#version 450
#extension GL_GOOGLE_include_directive : require
// The pre-pass light of HDR cameras: the light itself, added.
#include "light.glsl"
#define LIGHT_SHADOW_BINDING 5
#include "lightfragment.glsl"
#include "prepass.glsl"
void main()
{
    fragColor = PrePassLight();
}
