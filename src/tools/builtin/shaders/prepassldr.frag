#version 450
#extension GL_GOOGLE_include_directive : require
// The pre-pass light of LDR cameras: exp2(-light), multiplied into the buffer
// cleared to white.
#include "light.glsl"
#define LIGHT_SHADOW_BINDING 5
#include "lightfragment.glsl"
#include "prepass.glsl"
void main()
{
    fragColor = exp2(-PrePassLight());
}
