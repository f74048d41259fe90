#pragma once

#include "animation/pose/TRSTransform.h"

// The three Euler angles (radians, in x, y, z; the fourth lane carries nothing)
// of a unit rotation in one of the six rotation orders (0: Qz·Qy·Qx, 1: Qy·Qz·Qx,
// 2: Qx·Qz·Qy, 3: Qz·Qx·Qy, 4: Qy·Qx·Qz, 5: Qx·Qy·Qz). The outer angles lie in
// (-pi, pi], the middle one in [-pi/2, pi/2]; near gimbal lock the applied-last
// angle is 0 and the applied-first one takes the whole turn about the shared axis.
Float4* QuaternionToEulerKernel(int order, const Float4& q, Float4* out);
