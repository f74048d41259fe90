#version 450
// The direction itself, from 0 to 1 on each axis.
layout(location = 0) in vec3 v_Direction;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = vec4(normalize(v_Direction) * 0.5 + 0.5, 1.0);
}
