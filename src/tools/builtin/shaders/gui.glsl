// What the GUI's stages share: one buffer of values for the texture and the
// text programs (the texture program leaves _Color unread), the material's
// texture and the clip texture, whose one-texel border is transparent.
layout(set = 0, binding = 0, std140) uniform GuiValues
{
    mat4 _ProgramMVP;
    mat4 _ProgramMV;
    mat4 _GuiClipMatrix;
    vec4 _Color;
};
