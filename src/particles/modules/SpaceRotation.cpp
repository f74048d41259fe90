/*
 * Provides the mapping from a speed range to curve time, and picks the rotation between a module's
 * space and the system's space from two flags and the emitter's matrices.
 */
#include "particles/modules/SpaceRotation.h"

#include <cmath>

RangeMapping RangeToScaleOffset(const Vector2& range)
{
    // The difference is taken in double, so close float limits keep their exact distance before
    // the minimum width is tested.
    double width = double(range.y) - double(range.x);
    // Keeps the sign, so a reversed range still maps the low end to 0.
    if (std::fabs(width) < kRangeMappingMinWidth)
        width = std::signbit(width) ? -kRangeMappingMinWidth : kRangeMappingMinWidth;
    const float scale = float(1.0 / width);
    // For a range of 2 to 6 the scale is 0.25 and the offset -0.5: 2 maps to 0 and 6 to 1.
    return {scale, -range.x * scale};
}

SpaceRotation SpaceRotation::Identity()
{
    SpaceRotation r{};
    for (int c = 0; c < 3; ++c)
        r.columns[c][c] = 1.0f;
    return r;
}

SpaceRotation SpaceRotation::FromMatrix(const Matrix4x4& m)
{
    SpaceRotation r{};
    // Entries are copied unchanged, so scale in the matrix stays in the columns; the fourth lanes
    // keep their 0.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.columns[c][row] = m.Get(row, c);
    return r;
}

bool SelectSpaceRotation(bool systemInWorld, bool moduleInWorld, const Matrix4x4& emitterToWorld,
                         const Matrix4x4& worldToEmitter, SpaceRotation& out)
{
    if (systemInWorld == moduleInWorld)
    {
        out = SpaceRotation::Identity();
        return false;
    }
    out = SpaceRotation::FromMatrix(systemInWorld ? emitterToWorld : worldToEmitter);
    return true;
}

bool SelectSpaceRotations(bool systemInWorld, bool moduleInWorld, const Matrix4x4& emitterToWorld,
                          const Matrix4x4& worldToEmitter, SpaceRotation& first, SpaceRotation& second)
{
    if (systemInWorld == moduleInWorld)
    {
        first = second = SpaceRotation::Identity();
        return false;
    }
    first = SpaceRotation::FromMatrix(systemInWorld ? emitterToWorld : worldToEmitter);
    second = SpaceRotation::FromMatrix(systemInWorld ? worldToEmitter : emitterToWorld);
    return true;
}
