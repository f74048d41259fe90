#version 450
// The atlas picture with its transparent surround cut away, tinted by the
// vertex colour. The atlas is read through its mip maps (rebuilt after each
// re-render, with the atlas's own bias), so a distant billboard reads the
// averaged picture instead of scattered texels of the top level.
layout(set = 0, binding = 1) uniform sampler2D _TreeBillboardAtlas;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 picture = texture(_TreeBillboardAtlas, v_TexCoord);
    if (picture.a < 0.5)
        discard;
    fragColor = vec4(picture.rgb * v_Color.rgb, 1.0);
}
