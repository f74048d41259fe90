/*
 * Scales particle sizes in place by factor curves, read at a time taken from a particle's age or
 * speed. Each module method gathers its curves and works out that time, then hands both to a
 * shared helper: MultiplySizes takes the whole store in groups of four, MultiplyParticleSizes one
 * script record. A module passes the same random offset on both paths, and both cut factors below
 * 0. Because the sizes are multiplied, they must be filled beforehand, and the factors of the two
 * modules combine.
 */
#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/CurveLaneCaches.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpaceRotation.h"

#include <algorithm>
#include <cmath>

namespace
{

// The factor curve of an axis: x for every axis unless the axes are separate.
const ParticleCurve& AxisCurve(const ParticleCurve* const curves[3], bool separate, int axis)
{
    return *curves[separate ? axis : 0];
}

// times(i) gives the curve times of the four particles from index i.
template <class Times>
void MultiplySizes(const ParticleArrays& particles, const ParticleCurve* const curves[3], bool separate,
                   uint32_t randomOffset, float* const sizes[3], Times times)
{
    // Rounded up to whole groups, so 5 particles give 8: sizes, seeds and the channels behind
    // times must be accessible up to that padded count.
    const uint32_t count = (particles.GetCount() + 3u) & ~3u;
    // Without 3D sizes or without both extra buffers only x is scaled, even when the axes are
    // separate.
    const int axes = particles.has3DSize && sizes[1] && sizes[2] ? 3 : 1;
    const uint32_t* seeds = particles.randomSeed.data();
    const __m128 zero = _mm_setzero_ps();
    for (int axis = 0; axis < axes; ++axis)
    {
        const ParticleCurve& curve = AxisCurve(curves, separate, axis);
        float* out = sizes[axis];
        const CurveLaneKernel kernel = ChooseCurveLaneKernel(curve);
        if (kernel == CurveLaneKernel::Constant)
        {
            // A constant needs neither times nor random values. With 0 as the first argument,
            // std::max also turns a NaN scalar into 0.
            const __m128 factor = _mm_set1_ps(std::max(0.0f, curve.scalar));
            for (uint32_t i = 0; i < count; i += 4)
                _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), factor));
            continue;
        }
        const bool random = kernel != CurveLaneKernel::CurveForm;
        CurveLaneCaches caches;
        for (uint32_t i = 0; i < count; i += 4)
        {
            const __m128 t = times(i);
            const __m128 r = random ? ParticleRandomValue4(seeds + i, randomOffset) : zero;
            // The zero stands second because _mm_max_ps returns its second operand for a NaN, so a
            // NaN factor gives 0 here too.
            const __m128 factor = _mm_max_ps(EvaluateCurveKernel(kernel, curve, t, r, caches), zero);
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), factor));
        }
    }
}

void MultiplyParticleSizes(const ParticleCurve* const curves[3], bool separate, uint32_t seed, uint32_t offset,
                           float t, bool threeAxes, float* sizes)
{
    // One value serves all axes, as in MultiplySizes, so random curves are read at the same
    // relative place on each axis.
    const float r = ParticleRandomValue(seed, offset);
    for (int axis = 0; axis < (threeAxes ? 3 : 1); ++axis)
        sizes[axis] *= std::max(0.0f, EvaluateCurveKernel1(AxisCurve(curves, separate, axis), t, r));
}

float Clamp01(float t)
{
    // A NaN fails the first comparison and gives 0.
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

} // namespace

void SizeByAgeModule::ApplyToRenderSizes(const ParticleArrays& particles, float* sizeX, float* sizeY,
                                         float* sizeZ) const
{
    const ParticleCurve* const curves[3] = {&sizeFactorX, &sizeFactorY, &sizeFactorZ};
    float* const sizes[3] = {sizeX, sizeY, sizeZ};
    const float* age = particles.age.data();
    const __m128 percent = _mm_set1_ps(kParticleAgeToNormalized);
    MultiplySizes(particles, curves, separateAxes, kSizeByAgeRandomOffset, sizes,
                  [&](uint32_t i) { return _mm_mul_ps(_mm_load_ps(age + i), percent); });
}

void SizeByAgeModule::ApplyToParticle(const ScriptParticle& particle, bool threeAxes, float* sizes) const
{
    const ParticleCurve* const curves[3] = {&sizeFactorX, &sizeFactorY, &sizeFactorZ};
    const float start = particle.startLifetime;
    // Elapsed share of the life: a lifetime of 5 with 4 remaining gives 0.2. A zero lifetime reads
    // the curves at 0 instead of dividing by it.
    const float t = start != 0.0f ? (start - particle.remainingLifetime) / start : 0.0f;
    MultiplyParticleSizes(curves, separateAxes, particle.randomSeed, kSizeByAgeRandomOffset, t, threeAxes, sizes);
}

void SizeFromSpeedModule::ApplyToRenderSizes(const ParticleArrays& particles, float* sizeX, float* sizeY,
                                             float* sizeZ) const
{
    const ParticleCurve* const curves[3] = {&sizeFactorX, &sizeFactorY, &sizeFactorZ};
    float* const sizes[3] = {sizeX, sizeY, sizeZ};
    // Equal limits written by a property stay finite through the guarded mapping.
    const RangeMapping mapping = RangeToScaleOffset(speedRange);
    const __m128 scale = _mm_set1_ps(mapping.scale), offset = _mm_set1_ps(mapping.offset);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    MultiplySizes(particles, curves, separateAxes, kSizeFromSpeedRandomOffset, sizes, [&](uint32_t i) {
        // A range of 2 to 6 has scale 0.25 and offset -0.5, so speed 4 gives 0.5 and speed 10
        // gives 2, cut to 1. The order of max and min sends a NaN to 0, matching Clamp01.
        return _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(SpeedLanes(particles, i), scale), offset), zero), one);
    });
}

void SizeFromSpeedModule::ApplyToParticle(const ScriptParticle& particle, bool threeAxes, float* sizes) const
{
    const ParticleCurve* const curves[3] = {&sizeFactorX, &sizeFactorY, &sizeFactorZ};
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The two velocities are added before squaring, so opposite ones cancel.
        const float v = particle.velocity[axis] + particle.animatedVelocity[axis];
        squared += v * v;
    }
    const RangeMapping mapping = RangeToScaleOffset(speedRange);
    const float t = Clamp01(std::sqrt(squared) * mapping.scale + mapping.offset);
    MultiplyParticleSizes(curves, separateAxes, particle.randomSeed, kSizeFromSpeedRandomOffset, t, threeAxes,
                          sizes);
}
