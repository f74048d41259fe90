#pragma once

#include <cstdint>

class RenderTexture;
struct RenderSurface;

// The device's operation that readies a multi-sampled surface for reading.
constexpr int32_t kPrepareMultisampledOperation = 4;

// Readies the colour and depth surface of the render texture (the back
// buffer's for null) when the colour surface has 2 or more samples.
void PrepareMultisampledSurfaces(RenderTexture* texture);
// The same for a given pair; the depth surface may be null.
void PrepareMultisampledSurfacePair(RenderSurface* color, RenderSurface* depth);
