#pragma once

#include "core/memory/Allocation.h"
#include "math/Hash128.h"

#include <climits>
#include <cstdint>

class Light;
class Material;

// Content hashes the integration compares with the previous ones to see
// whether the lighting inputs changed. All are SpookyHash V2 128-bit, each
// step hashing a value's bytes with the hash's two halves as the seeds.

// The hash of two 64-bit halves: the first (the first seed and result) is
// bytes 0..7, Hash128::Low.
Hash128 MakeContentHash(uint64_t first, uint64_t second);

// Quantisation shared by the vector and matrix hashes: a float becomes
// trunc(double(v) * scale + bias) as a 32-bit integer. A thousandth of a unit
// (and of a matrix element) is below what the lighting can show.
constexpr double kLightingQuantScale = 1000.0;
constexpr double kLightingQuantBias = 0.5;
// Values beyond the 32-bit range saturate; NaN, which has no place in the
// order, gets this one fixed value so that it hashes alike in every build.
constexpr int32_t kLightingQuantizedNaN = INT32_MIN;
int32_t QuantizeLightingValue(float value);

// Tag hashed last into every environment hash.
constexpr uint32_t kEnvironmentHashTag = 0x0c02d526u;
// The sky direction before the sun's rotation.
constexpr float kSkyHashDirection[3] = {0.0f, 0.0f, -1.0f};
// The per-property records of the material hash are a temporary block.
constexpr MemoryCategory kMaterialHashRecordCategory = MemoryCategory(1);

Hash128 HashQuantizedVector3(float x, float y, float z);
Hash128 HashQuantizedMatrix(const float* sixteen);

// The ambient environment of the scene render options.
Hash128 HashFlatAmbient();
Hash128 HashGradientAmbient();
Hash128 HashSkyboxEnvironment(const Material& sky);
// Zero when the scene has no render options.
Hash128 ComputeEnvironmentHash();

// The saved property values, emission flags and keyword text; zero for null.
Hash128 ComputeMaterialContentHash(const Material* material);

// What a light contributes: its type, placement (without the position for a
// directional light), reach, cone, colour, intensity, indirect factor and
// shadow type.
Hash128 ComputeLightHash(const Light& light);
