// The fragment stages' inputs and the test of what lies outside the clip.
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(set = 0, binding = 2) uniform sampler2D _GuiClipTexture;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec2 v_Clip;
layout(location = 0) out vec4 fragColor;
bool Clipped()
{
    return texture(_GuiClipTexture, v_Clip).a < 0.5;
}
