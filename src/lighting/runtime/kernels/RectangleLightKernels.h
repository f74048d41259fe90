#pragma once

#include "lighting/runtime/kernels/LightKernels.h"

// One-sided rectangular area lights: the irradiance each rectangle of the
// list's kind-3 list delivers to a sample's surface, clipped to the sample's
// horizon (the plane through it with normal -direction), divided by K.
// A light's right and up axes follow right x up = -facing, so a rectangle
// fully above a sample's horizon and facing it gives a positive sum.

// Four samples, four outputs; visibility by bits (16-bit window at
// (mask >> 3) AND (k >> 3), shifted by k AND 7).
void AccumulateRectangleLights4(const LightingRuntime::LightList& lights, SampleBlock4& quad);
// The four samples' weighted sum into one output; visibility by nibbles
// (byte (mask >> 1) AND (k >> 1), the high nibble for odd k).
void AccumulateRectangleLights(const LightingRuntime::LightList& lights, ProbeBlock& quad);
