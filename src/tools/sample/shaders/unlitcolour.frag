#version 450
// The material's colour, unlit and opaque.
layout(set = 0, binding = 0, std140) uniform UnlitColourValues
{
    mat4 _ProgramMVP;
    vec4 _Color;
};
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(_Color.rgb, 1.0);
}
