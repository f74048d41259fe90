#version 450
// A cube map in six columns, one face each (+x, -x, +y, -y, +z, -z from the
// left), its top level in the lower half and its second level above.
layout(set = 0, binding = 0) uniform samplerCube image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    const vec3 directions[6] = vec3[6](vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0),
                                       vec3(0.0, -1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0));
    const int face = clamp(int(inColor.x * 6.0), 0, 5);
    outColor = textureLod(image, directions[face], inColor.y < 0.5 ? 0.0 : 1.0);
}
