#version 450
// One colour all round.
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(0.5, 0.25, 1.0, 1.0);
}
