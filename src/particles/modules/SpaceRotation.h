#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector2.h"

// A speed range as a curve time: x maps to x × scale + offset, so the low end
// gives 0 and the high end 1.
struct RangeMapping
{
    float scale;
    float offset;
};

// The least width a range is divided by. Equal limits would give an infinite
// scale and a NaN for the limit itself; with this the limit maps to a finite
// step instead. Ranges wider than this map as they are.
constexpr double kRangeMappingMinWidth = 1.0e-6;

// In double precision, the scale rounded to float.
RangeMapping RangeToScaleOffset(const Vector2& range);

// A 3×3 rotation as three columns of four floats, the fourth lane 0.
struct alignas(16) SpaceRotation
{
    float columns[3][4];

    static SpaceRotation Identity();
    // The upper-left 3×3 of the matrix.
    static SpaceRotation FromMatrix(const Matrix4x4& m);
};

// The rotation that takes a module's vectors into the system's simulation
// space. Equal flags: the identity and false. A world-space system with a
// local module takes the emitter-to-world rotation, a local system with a
// world module the world-to-emitter one; true.
bool SelectSpaceRotation(bool systemInWorld, bool moduleInWorld, const Matrix4x4& emitterToWorld,
                         const Matrix4x4& worldToEmitter, SpaceRotation& out);
// The same, with the other matrix's rotation second.
bool SelectSpaceRotations(bool systemInWorld, bool moduleInWorld, const Matrix4x4& emitterToWorld,
                          const Matrix4x4& worldToEmitter, SpaceRotation& first, SpaceRotation& second);
