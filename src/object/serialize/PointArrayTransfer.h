#pragma once

#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// An array of three-float points: a 32-bit count, then 12 bytes per point,
// each float a word of its own (swapped one by one in the other byte order).
// Reading grows the array with zero-filled points.
template <class Pass, class Container>
void TransferPointArray(Pass& pass, Container& points, const char* name, uint32_t metaFlags = 0)
{
    TransferArray(pass, points, name, 12u, metaFlags,
                  [](Pass& p, auto& point) { TransferFloat3(p, point, kArrayElementFieldName); });
}
