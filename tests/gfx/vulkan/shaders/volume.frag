#version 450
// A volume texture's slices side by side (the colour channel's first value
// is the depth coordinate), the top level in the lower half and the second
// above.
layout(set = 0, binding = 0) uniform sampler3D image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = textureLod(image, vec3(0.5, 0.5, inColor.x), inColor.y < 0.5 ? 0.0 : 1.0);
}
