#version 450
// The texel under the fragment, from the colour channel's first two values.
layout(set = 0, binding = 0) uniform sampler2D image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = texture(image, inColor.xy);
}
