#version 450
// A fragment module of about 40 KB for the decoder's benchmark: many
// samples, swizzles and arithmetic, unrolled by the preprocessor.
layout(set = 0, binding = 0) uniform Values { vec4 a; vec4 b; mat4 m; vec4 weights[16]; };
layout(set = 0, binding = 1) uniform sampler2D image;
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
#define STEP(i) c = c.wzyx * weights[(i) % 16] + texture(image, c.xy * float(i) + a.zw).zxyw * b.yxwz; \
    d = vec3(c.yzx) * m[(i) % 4].xyz - d.zxy; c += vec4(d, float(i)).wxyz * 0.5;
#define STEP4(i) STEP(i) STEP(i + 1) STEP(i + 2) STEP(i + 3)
#define STEP16(i) STEP4(i) STEP4(i + 4) STEP4(i + 8) STEP4(i + 12)
void main()
{
    vec4 c = inColor;
    vec3 d = a.xyz;
    STEP16(0) STEP16(16) STEP4(32) STEP4(36)
    outColor = c + vec4(d, 1.0);
}
