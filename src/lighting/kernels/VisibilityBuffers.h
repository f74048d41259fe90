#pragma once

#include "lighting/kernels/DirectionalVisibility.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstddef>
#include <cstdint>

// The validator reads the magic copy where the workspace keeps it.
static_assert(offsetof(VisibilityWorkspace, magic) == kVisibilityBufferMagicOffset);

// Visibility buffers of a system: a directional visibility workspace for one
// blended byte per cluster. The system and the visibility data pass their
// validators first (the format word not required), then the workspace entries
// check the block and buffer themselves; -1, null or false when refused, after
// one report.
int32_t GetVisibilityBufferSize(const SystemInputData* system, const void* visibility);
VisibilityWorkspace* CreateVisibilityBuffer(void* memory, const SystemInputData* system, const void* visibility);
// Blends the visibility seen along the point vector into one byte per cluster
// in workMemory, the buffer keeping the decoded chunks.
bool UpdateVisibilityBuffer(const float point[4], const SystemInputData* system, const void* visibility,
                            void* visibilityBuffer, void* workMemory);

// The visibility state of a cube map's nodes: a workspace for one bit per node,
// so the visibility data must carry its format word (one bit per element).
int32_t GetVisibilityWorkSize(const CubeMapCore* cubeMap, const void* visibility);
VisibilityWorkspace* CreateVisibilityState(void* memory, const CubeMapCore* cubeMap, const void* visibility);
// Per node the visibility seen along the vector into output.
bool ApplyVisibility(const float vector[4], const CubeMapCore* cubeMap, const void* visibility,
                     void* visibilityState, uint8_t* output);
