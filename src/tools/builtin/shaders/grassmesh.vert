#version 450
#extension GL_GOOGLE_include_directive : require
// VertexLitMesh and WavingGrass: the prototype's mesh as placed, swaying with
// the wave (the renderer gives VertexLitMesh a bend of 0, so it stands still).
#include "grass.glsl"
void main()
{
    vec3 p = Wave(in_POSITION0.xyz, in_COLOR0.a);
    Finish(p, in_POSITION0.xyz);
}
