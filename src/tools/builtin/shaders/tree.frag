#version 450
// The atlas picture with its transparent surround cut away, tinted by the
// vertex colour. The atlas is read at its top level: its mip maps are not
// rebuilt after every re-render.
layout(set = 0, binding = 1) uniform sampler2D _TreeBillboardAtlas;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 picture = textureLod(_TreeBillboardAtlas, v_TexCoord, 0.0);
    if (picture.a < 0.5)
        discard;
    fragColor = vec4(picture.rgb * v_Color.rgb, 1.0);
}
