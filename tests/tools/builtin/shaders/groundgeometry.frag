#version 450
// The geometry pass: white, no specular, upward normal, no emission
// (the LDR lighting buffer's exp2(-0)).
layout(location = 0) out vec4 diffuse;
layout(location = 1) out vec4 specular;
layout(location = 2) out vec4 normal;
layout(location = 3) out vec4 emission;
void main()
{
    diffuse = vec4(1.0);
    specular = vec4(0.0);
    normal = vec4(0.5, 1.0, 0.5, 1.0);
    emission = vec4(1.0);
}
