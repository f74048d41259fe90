#pragma once

#include <cstdint>

// Single to half precision through a base and a shift table indexed by the
// sign and exponent; the mantissa is truncated, not rounded. Values beyond
// the half range become infinity, values below its smallest denormal zero
// (keeping the sign).
uint16_t FloatToHalfTruncating(float value);
