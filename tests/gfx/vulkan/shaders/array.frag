#version 450
// A texture array's layers side by side (the colour channel's third value
// is the layer count), the top level in the lower half and the second above.
layout(set = 0, binding = 0) uniform sampler2DArray image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    const float layer = floor(inColor.x * inColor.z);
    outColor = textureLod(image, vec3(0.5, 0.5, layer), inColor.y < 0.5 ? 0.0 : 1.0);
}
