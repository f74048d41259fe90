#version 450
// Shuffles of every kind the container codes compactly or not, loops, access
// chains and decorations.
layout(set = 0, binding = 0) uniform Values { vec4 a; vec4 b; mat4 m; float weights[4]; };
layout(set = 0, binding = 1) uniform sampler2D image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    vec4 c = inColor.wzyx + a.xxyy * b.zwzw;
    vec3 d = vec3(c.yzx) - b.xyz;
    vec4 e = vec4(d, 1.0).wxyz;
    vec4 f = vec4(c.xy, e.zw) + vec4(a.xy, b.yx);
    for (int i = 0; i < 4; ++i)
        f += m[i] * weights[i];
    outColor = f + texture(image, c.xy) - vec4(-1.5, 2.0, 1e-7, -0.0);
}
