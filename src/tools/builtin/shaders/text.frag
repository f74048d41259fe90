#version 450
// The vertex colour times the material's, the glyph coverage of the font
// texture as alpha.
layout(set = 0, binding = 0, std140) uniform TextValues
{
    mat4 _ProgramMVP;
    vec4 _Color;
};
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 tint = v_Color * _Color;
    fragColor = vec4(tint.rgb, tint.a * texture(_MainTex, v_TexCoord).a);
}
