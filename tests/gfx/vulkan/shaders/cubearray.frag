#version 450
// A cube-map array: six columns of faces as for one cube map, one row of
// them per cube (the colour channel's third value is the cube count).
layout(set = 0, binding = 0) uniform samplerCubeArray image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    const vec3 directions[6] = vec3[6](vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0),
                                       vec3(0.0, -1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0));
    const int face = clamp(int(inColor.x * 6.0), 0, 5);
    outColor = textureLod(image, vec4(directions[face], floor(inColor.y * inColor.z)), 0.0);
}
