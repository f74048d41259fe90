#version 450
// Samples the texture at set 0, binding 0 at u = 0 and u = 0.375 of its
// middle row and writes the red values, scaled to 0..255, at binding 1.
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler2D image;
layout(set = 0, binding = 1) buffer Values { uint values[]; };
void main()
{
    values[0] = uint(textureLod(image, vec2(0.0, 0.5), 0.0).r * 255.0 + 0.5);
    values[1] = uint(textureLod(image, vec2(0.375, 0.5), 0.0).r * 255.0 + 0.5);
}
