#pragma once

#include "math/Vector3.h"

#include <cstdint>

enum CarveShapeKind : int32_t
{
    kCarveShapeCapsule = 0,
    kCarveShapeBox = 1,
};

// One obstacle's carving shape in world space, copied by value into the
// carving's slots and jobs.
struct CarveShape
{
    int32_t kind;
    Vector3 centre;
    // Box: half sizes along its own axes, scale applied; capsule: (radius,
    // half height, radius).
    Vector3 extents;
    // The world rotation as three unit axes; axisY is the capsule's axis.
    Vector3 axisX;
    Vector3 axisY;
    Vector3 axisZ;
    Vector3 boundsMin;
    Vector3 boundsMax;
};
