#version 450
// Writes scale i + offset at every index i of the storage buffer in set 0,
// binding 1, from the constant buffer at binding 0.
layout(local_size_x = 4) in;
layout(set = 0, binding = 0, std140) uniform Scale { uint scale; uint offset; };
layout(set = 0, binding = 1) buffer Values { uint values[]; };
void main()
{
    values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * scale + offset;
}
