#pragma once

#include <cstdint>

class SceneObject;
struct SphericalHarmonics9;

// Renders the sky material at the resolution into the coefficient set. The set
// is zeroed first; false when nothing could be rendered (no material, no
// device frame, no render texture), and the set is then not to be used.
bool ComputeSkyAmbientProbe(SceneObject* material, SphericalHarmonics9& out, int32_t resolution);
