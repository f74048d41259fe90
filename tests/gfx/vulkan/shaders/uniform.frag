#version 450
// The colour comes from a constant buffer in set 0 and a second one in set 2.
layout(set = 0, binding = 0) uniform Tint { vec4 tint; };
layout(set = 2, binding = 1) uniform Scale { vec4 scale; ivec4 offsets[3]; };
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = tint * scale + vec4(offsets[2]) * 0.0;
}
