#version 450
// Each copy of an instanced draw moves its vertices to one cell of a 10 x 10
// grid over the target, row after row from the bottom left; a draw of one
// copy at a time leaves every copy in the first cell.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    const vec2 cell = vec2(float(gl_InstanceIndex % 10), float(gl_InstanceIndex / 10));
    gl_Position = vec4(inPosition.xy * 0.05 - 0.9 + cell * 0.2, inPosition.zw);
    outColor = inColor;
}
