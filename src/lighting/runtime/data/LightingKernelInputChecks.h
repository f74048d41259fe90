#pragma once

#include "lighting/runtime/data/LightingDataChecks.h"

// Structure checks across an object's header and its blocks that the kernels
// follow, run after the blocks' own walks passed (so their headers and
// offsets lie inside them).

// Every texel a texel sampling block (type 27) names, by its links and its
// point elements, lies inside the width x height output.
LightingStructureFault CheckSamplingTexelsStructure(const DataBlockRef& sampling, int32_t width, int32_t height);
