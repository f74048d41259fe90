#version 450
// A white triangle over the target's lower-left half, made from the vertex
// index alone: draws without vertex buffers (procedural and indirect) use it.
layout(location = 0) out vec4 outColor;
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexIndex % 3], 0.0, 1.0);
    outColor = vec4(1.0);
}
