#version 450
#extension GL_GOOGLE_include_directive : require
// Textured rects (backgrounds, images, cursors, selections): the texture
// times the vertex colour, cut to the clip.
#include "gui.glsl"
#include "guiclip.glsl"
void main()
{
    if (Clipped())
        discard;
    fragColor = texture(_MainTex, v_TexCoord) * v_Color;
}
