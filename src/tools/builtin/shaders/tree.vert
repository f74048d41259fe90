#version 450
// Tree billboards: each quad's four vertices sit at the tree's pivot; the
// second texture coordinates spread them across the view (the atlas camera's
// right vector, kept level) and up; the first give the atlas column and, by
// their sign, the bottom or top of the picture.
layout(set = 0, binding = 0, std140) uniform TreeValues
{
    mat4 _ProgramMVP;
    vec4 _TreeCameraRight;
};
layout(location = 0) in vec4 in_POSITION0;
layout(location = 2) in vec4 in_COLOR0;
layout(location = 3) in vec2 in_TEXCOORD0;
layout(location = 4) in vec2 in_TEXCOORD1;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
void main()
{
    vec3 right = _TreeCameraRight.xyz;
    if (dot(right, right) < 1e-6)
        right = vec3(1.0, 0.0, 0.0);
    right = normalize(vec3(right.x, 0.0, right.z));
    vec3 p = in_POSITION0.xyz + right * in_TEXCOORD1.x + vec3(0.0, in_TEXCOORD1.y, 0.0);
    v_Color = in_COLOR0;
    v_TexCoord = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);
    gl_Position = _ProgramMVP * vec4(p, 1.0);
    // Vulkan's clip space points y down; the engine's matrices point it up.
    gl_Position.y = -gl_Position.y;
}
