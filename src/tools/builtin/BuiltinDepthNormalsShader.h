#pragma once

#include <cstdint>

// The depth-normals replacement shader the camera draws its depth-normals
// texture with when the project's shader settings name none. Its one
// sub-shader answers the "RenderType" value "Opaque"; objects of other types
// are left out of the texture.
//
// Each texel holds the view-space normal's x and y as 0.5 n + 0.5 in red and
// green, and the linear depth (view distance / far plane, 0..1) split over
// blue and alpha: blue the depth rounded down to 1/255, alpha what remains in
// 1/255 steps, so depth = blue + alpha / 255. A mesh without normals reads as
// facing the camera. Cleared texels (0.5, 0.5, 1, 1) read as the far plane.
inline constexpr const char* kDepthNormalsShaderProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform mat4 _ProgramMV;
uniform vec4 _ProjectionInfo;
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 v_Normal;
out float v_Depth;
void main()
{
    vec4 position = vec4(in_POSITION0.xyz, 1.0);
    gl_Position = _ProgramMVP * position;
    v_Normal = mat3(_ProgramMV) * in_NORMAL0;
    v_Depth = -(_ProgramMV * position).z * _ProjectionInfo.w;
}
#endif
#ifdef FRAGMENT
in vec3 v_Normal;
in float v_Depth;
out vec4 fragColor;
void main()
{
    vec3 n = dot(v_Normal, v_Normal) > 1e-12 ? normalize(v_Normal) : vec3(0.0, 0.0, 1.0);
    float scaled = clamp(v_Depth, 0.0, 1.0) * 255.0;
    fragColor = vec4(n.xy * 0.5 + 0.5, floor(scaled) / 255.0, fract(scaled));
}
#endif
)";

// Position and normal.
constexpr uint32_t kDepthNormalsShaderChannels = (1u << 0) | (1u << 1);
