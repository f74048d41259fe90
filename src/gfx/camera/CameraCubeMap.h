#pragma once

#include "math/Vector3.h"

#include <cstdint>

// The vertical field of view that makes six square faces tile the cube.
constexpr float kCubeFaceFieldOfView = 90.0f;
constexpr uint32_t kAllCubeFaces = 63;

// Per face, in the back ends' face order (+x, -x, +y, -y, +z, -z), the rows of
// the rotation that turns world directions into the face's view: its right,
// its up and the direction behind it (the view looks down its negative z).
struct CubeFaceAxes
{
    Vector3 right;
    Vector3 up;
    Vector3 back;
};
extern const CubeFaceAxes kCubeFaceAxes[6];

// Log lines of the cube-map renders.
constexpr int kCubeMapTargetLine = 3160;
constexpr int kCubeMapTemporaryLine = 3161;
