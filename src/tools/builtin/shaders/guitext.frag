#version 450
#extension GL_GOOGLE_include_directive : require
// Text meshes: the vertex colour times the material's, the glyph coverage of
// the font texture as alpha, cut to the clip.
#include "gui.glsl"
#include "guiclip.glsl"
void main()
{
    if (Clipped())
        discard;
    vec4 tint = v_Color * _Color;
    fragColor = vec4(tint.rgb, tint.a * texture(_MainTex, v_TexCoord).a);
}
