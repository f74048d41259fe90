#pragma once

// A sky that shows its own direction (each axis from 0 to 1), and the
// direction each texel of the captured cube stands for, by the faces'
// look-up table: texel (row i, column j) of a face of side n looks along
// -c + u a + v b, u and v the texel centre's position from -1 to 1 (row 0
// at v near -1). The same layout on every device.
#include "gfx/device/SkyAmbientProbe.h"
#include "math/Vector3.h"

#include <cmath>
#include <cstdint>

// The GLSL of the OpenGL device (the Vulkan one is shaders/sky.vert and
// shaders/skydirection.frag).
inline constexpr const char* kSkyDirectionGLSL =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "in vec4 in_POSITION0;\n"
    "uniform mat4 _ProgramMVP;\n"
    "out vec3 v_Direction;\n"
    "void main() {\n"
    "    v_Direction = in_POSITION0.xyz;\n"
    "    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec3 v_Direction;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(normalize(v_Direction) * 0.5 + 0.5, 1.0); }\n"
    "#endif\n";

inline Vector3 ExpectedSkyCubeDirection(int32_t face, int32_t n, int32_t row, int32_t column)
{
    const SkyCubeFace& axes = GetSkyCubeFace(face);
    const float u = (2.0f * float(column) + 1.0f) / float(n) - 1.0f;
    const float v = (2.0f * float(row) + 1.0f) / float(n) - 1.0f;
    const Vector3 d = axes.a * u + axes.b * v - axes.c;
    return d / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The direction a captured texel shows (linear colour space, half floats:
// the capture hands the values back as drawn).
inline Vector3 CapturedSkyCubeDirection(const float* texel)
{
    return Vector3(2.0f * texel[0] - 1.0f, 2.0f * texel[1] - 1.0f, 2.0f * texel[2] - 1.0f);
}
