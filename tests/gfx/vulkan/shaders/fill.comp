#version 450
// Writes 3 i + 1 at every index i of the storage buffer in set 0, binding 1,
// and counts the invocations in the buffer at binding 2.
layout(local_size_x = 4) in;
layout(set = 0, binding = 1) buffer Values { uint values[]; };
layout(set = 0, binding = 2) buffer Count { uint count; };
void main()
{
    values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u;
    atomicAdd(count, 1u);
}
