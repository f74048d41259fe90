#pragma once

#include "gfx/camera/shadows/CameraLightCullData.h"

#include <cstdint>

class Camera;
struct CullingParameters;

// The camera's part of light and shadow-caster culling, filled on the main
// thread during the cull. Nothing is written into a null block.
void FillCameraLightCullData(const Camera& camera, int32_t callerWord0, int32_t callerWord1,
                             const CullingParameters* parameters, CameraLightCullData* out);
