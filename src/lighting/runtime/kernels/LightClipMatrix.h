#pragma once

#include "lighting/runtime/kernels/RuntimeLights.h"

// The clip matrix of a frustum or pyramid light, as its four rows R0-R3: a
// point p is inside the light's pyramid between the near distance and the range
// exactly when |c0| < c3, |c1| < c3 and |c2| < c3 with c_i = R_i . (p, 1).
// Angle A spans along V, angle B along U. Also gives the sines (lanes 0/1 the
// half-angles A/B, lane 3 the enclosing cone about the axis), the cosines and
// the tangents (lanes 0/1). The spare float is passed on and not read.
LightVector* BuildLightClipMatrix(LightVector* rows, const LightVector& sideU, const LightVector& sideV,
                                  const LightVector& axis, const LightVector& position, float angleA, float angleB,
                                  float nearDistance, float spare, float range, LightVector& sines,
                                  LightVector& cosines, LightVector& tangents);

// The clip transform's fixed parts: the two reorientations from the light's
// frame (U, axis, V) to view space (V, U, -axis), and the clip w coefficient.
extern const LightVector kLightReorientation1[4];
extern const LightVector kLightReorientation2[4];
constexpr float kLightClipW = -1.0f;
