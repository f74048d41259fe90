#pragma once

// The turbulence field: gradient noise of one to three dimensions with its
// analytic derivatives, summed over octaves, and the curl of three permuted
// samples, which flows without sources or sinks. Four lanes at a time; the
// tables are constant and shared by every system.

#include <emmintrin.h>

#include <cstdint>

class TurbulenceModule;
struct ParticleArrays;

// The lattice period of the noise (a power of two) and its mask; the
// permutation table holds twice the period so that a hashed entry plus a
// masked coordinate plus 1 stays inside it.
constexpr int32_t kTurbulenceNoisePeriod = 256;
constexpr int32_t kTurbulenceNoiseMask = kTurbulenceNoisePeriod - 1;
// The job's field offsets in 0..1 times this: up to 100 units per axis.
constexpr float kTurbulenceOffsetScale = 100.0f;
// Added to x in two of the three samples, so that they do not share a lattice.
constexpr float kTurbulenceDecorrelationOffset = 47.31f;
// The kernels' least frequency.
constexpr float kTurbulenceKernelMinFrequency = 0.0001f;
// The output scale of each dimension of noise.
constexpr float kTurbulenceNoiseScale[3] = {2.0f, 1.5f, 1.25f};

struct NoiseCoords4
{
    __m128 c[3];
};

// The noise value and its two partial derivatives with respect to the first
// two coordinates (d1 = 0 in one dimension).
struct NoiseSample4
{
    __m128 value, d0, d1;
};

// n(frequency × c) times the dimension's scale, and its derivatives with
// respect to c times frequency and the scale. dimension is 1, 2 or 3.
NoiseSample4 GradientNoise(int dimension, const NoiseCoords4& coords, __m128 frequency);
// The octave sum of the derivatives divided by the sum of the octaves'
// weights.
NoiseSample4 FractalNoise(int dimension, const NoiseCoords4& coords, __m128 frequency, int32_t octaveCount,
                          float octaveFrequencyFactor, float octaveAmplitudeFactor);

struct TurbulenceField4
{
    __m128 u, v, w;
};

// The curl of the three permuted fractal samples at the shifted positions,
// the scroll added to the dimension's last coordinate of each sample.
TurbulenceField4 TurbulenceCurl(int dimension, __m128 x, __m128 y, __m128 z, float scroll, __m128 frequency,
                                int32_t octaveCount, float octaveFrequencyFactor, float octaveAmplitudeFactor);

// One job of a turbulence step: the module, the store and the particle range,
// with the step's field offsets in 0..1.
struct TurbulenceJobData
{
    TurbulenceModule* module;
    ParticleArrays* particles;
    int32_t first, end;
    float offsetX, offsetY, offsetZ;
};

using TurbulenceKernel = void (*)(void* jobData);
// The kernel of a noise dimension mode (0, 1, 2) with separate or shared
// axes; null outside 0..2.
TurbulenceKernel SelectTurbulenceKernel(int32_t mode, bool separateAxes);
