/*
 * Slows particles whose velocity exceeds a limit, either by the length of the velocity or per
 * axis, working on groups of four lanes. A step first turns the damping setting and each lane's
 * step length into blend factors, then picks once how the limit is evaluated, then walks the
 * groups. The speed tested is the stored velocity plus the animated velocity, while only the
 * stored velocity is written back. Random limits are drawn from each particle's stored seed, so a
 * particle keeps its draw for as long as that seed is unchanged.
 */
#include "particles/modules/SpeedLimitModule.h"

#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <cmath>

namespace
{

// A curve without keys counts as 0, so an empty curve never has its first key read.
float FirstKeyValue(const KeyframeCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}

// How a limit is evaluated, settled before the loop so the curve's mode is not examined again for
// each group.
enum class LimitVariant
{
    Constant,
    Constants,
    FastRandom,
    FastUpper,
    Slow,
};

// The X limit's and the speed limit's variant, once per call.
LimitVariant ChooseLimitVariant(const ParticleCurve& c, bool constantsOwnForm)
{
    const bool random = c.mode == int16_t(ParticleCurveMode::RandomBetweenCurves) ||
                        c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants);
    if (c.mode == int16_t(ParticleCurveMode::Constant))
        return LimitVariant::Constant;
    // Tested before the fast forms, so a caller that asks for this form gets it even when they are
    // valid. Without the request, two constants go through the fast forms or the slow path like a
    // pair of curves.
    if (constantsOwnForm && c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants))
        return LimitVariant::Constants;
    if (c.fastFormsValid)
        return random ? LimitVariant::FastRandom : LimitVariant::FastUpper;
    return LimitVariant::Slow;
}

__m128 EvaluateLimit(LimitVariant variant, ParticleCurve& c, __m128 t, __m128 r)
{
    switch (variant)
    {
    case LimitVariant::Constant:
        return _mm_set1_ps(c.scalar);
    case LimitVariant::Constants:
    {
        // Both ends are scaled before blending: first keys 2 and 4 with scalar 3 give 6 and 12,
        // and a random value of 0.5 gives 9.
        const __m128 a = _mm_set1_ps(FirstKeyValue(c.minCurve) * c.scalar);
        const __m128 b = _mm_set1_ps(FirstKeyValue(c.maxCurve) * c.scalar);
        return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), r));
    }
    case LimitVariant::FastRandom:
        return EvaluateFastForms(c, t, r, true);
    case LimitVariant::FastUpper:
        return EvaluateFastForms(c, t, r, false);
    default:
        return c.EvaluateSlow(t, r);
    }
}

// The speed form over [first, end) with the limit of each group from limitOf.
template <class LimitOf>
void LimitSpeeds(ParticleArrays& particles, uint32_t first, uint32_t end, __m128 factor, LimitOf&& limitOf)
{
    const __m128 threshold = _mm_set1_ps(kSpeedLimitMinSquaredSpeed);
    // Whole groups are processed, so with first 0 and end 6 the lanes 6 and 7 are read and may be
    // written too; the arrays must reach the next multiple of 4.
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 limit = limitOf(i);
        const Lanes3 animated{LoadLanes(particles.animatedVelocityX, i), LoadLanes(particles.animatedVelocityY, i),
                              LoadLanes(particles.animatedVelocityZ, i)};
        const __m128 ux = _mm_add_ps(LoadLanes(particles.velocityX, i), animated.x);
        const __m128 uy = _mm_add_ps(LoadLanes(particles.velocityY, i), animated.y);
        const __m128 uz = _mm_add_ps(LoadLanes(particles.velocityZ, i), animated.z);
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(uy, uy)), _mm_mul_ps(uz, uz));
        const __m128 moving = _mm_cmpgt_ps(squared, threshold);
        // A group whose speeds are all within their limits (and above the
        // threshold) keeps its velocities exactly.
        if (_mm_movemask_ps(_mm_and_ps(moving, _mm_cmple_ps(squared, _mm_mul_ps(limit, limit)))) == 0xF &&
            _mm_movemask_ps(_mm_cmplt_ps(limit, _mm_setzero_ps())) == 0)
            continue;
        // The mask zeroes the reciprocal of lanes at or below the threshold, where it could be
        // infinite. Their scale becomes 0, so the total velocity of such a lane ends at zero.
        const __m128 inverse = _mm_and_ps(moving, RefinedReciprocalSqrt(squared));
        const __m128 speed = _mm_mul_ps(squared, inverse);
        const __m128 scale = _mm_mul_ps(SoftLimitLanes(speed, limit, factor), inverse);
        // Taking the animated part off again makes stored plus animated equal the limited total: 3
        // stored and 1 animated with scale 0.5 store 1, for a total of 2.
        StoreLanes(particles.velocityX, i, _mm_sub_ps(_mm_mul_ps(ux, scale), animated.x));
        StoreLanes(particles.velocityY, i, _mm_sub_ps(_mm_mul_ps(uy, scale), animated.y));
        StoreLanes(particles.velocityZ, i, _mm_sub_ps(_mm_mul_ps(uz, scale), animated.z));
    }
}

} // namespace

// Raising the kept share to a power of the step length makes damping independent of the frame
// rate. With dampen 0.5, an exponent of 1 gives 0.5 and an exponent of 2 gives 0.75, the same as
// two steps of 0.5 in a row. A step of 0 gives factor 0, even at full damping.
__m128 SpeedLimitModule::DampingFactors(__m128 stepPerLane) const
{
    const float kept = 1.0f - ClampParticleValue(dampen, 0.0f, 1.0f);
    alignas(16) float steps[4], factors[4];
    _mm_store_ps(steps, stepPerLane);
    for (int lane = 0; lane < 4; ++lane)
        factors[lane] = 1.0f - std::pow(kept, kSpeedLimitReferenceRate * steps[lane]);
    return _mm_load_ps(factors);
}

// The range must start on a multiple of 4, because the seeds are read with an aligned load.
void SpeedLimitModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                            uint32_t first, uint32_t end, __m128 stepPerLane)
{
    const __m128 factor = DampingFactors(stepPerLane);
    const __m128 percent = _mm_set1_ps(0.01f);
    const __m128i offset = _mm_set1_epi32(int32_t(kSpeedLimitRandomOffset));
    auto seeds = [&](uint32_t i) {
        return _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(particles.randomSeed.data() + i)),
                             offset);
    };
    if (separateAxes)
    {
        SpaceRotation into, back;
        const bool rotate = SelectSpaceRotations(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace,
                                                 state.emitterToWorld, state.worldToEmitter, into, back);
        const LimitVariant xVariant = ChooseLimitVariant(limitX, true);
        for (uint32_t i = first; i < end; i += 4)
        {
            // Age is stored in percent of the lifetime and curves take 0..1, so an age of 50 is
            // evaluated at 0.5.
            const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
            Random4 random;
            random.Seed(seeds(i));
            // The draw order z, y, x decides which random number each axis gets; changing it would
            // change the limits of existing effects.
            const __m128 rz = random.NextFloat();
            const __m128 ry = random.NextFloat();
            const __m128 rx = random.NextFloat();
            const Lanes3 animated{LoadLanes(particles.animatedVelocityX, i), LoadLanes(particles.animatedVelocityY, i),
                                  LoadLanes(particles.animatedVelocityZ, i)};
            Lanes3 u{_mm_add_ps(LoadLanes(particles.velocityX, i), animated.x),
                     _mm_add_ps(LoadLanes(particles.velocityY, i), animated.y),
                     _mm_add_ps(LoadLanes(particles.velocityZ, i), animated.z)};
            if (rotate)
                u = RotateLanes(into, u);
            Lanes3 v{SoftLimitLanes(u.x, EvaluateLimit(xVariant, limitX, t, rx), factor),
                     SoftLimitLanes(u.y, limitY.Evaluate4(t, ry), factor),
                     SoftLimitLanes(u.z, limitZ.Evaluate4(t, rz), factor)};
            v = {_mm_sub_ps(v.x, animated.x), _mm_sub_ps(v.y, animated.y), _mm_sub_ps(v.z, animated.z)};
            if (rotate)
                v = RotateLanes(back, v);
            StoreLanes(particles.velocityX, i, v.x);
            StoreLanes(particles.velocityY, i, v.y);
            StoreLanes(particles.velocityZ, i, v.z);
        }
        return;
    }

    const LimitVariant variant = ChooseLimitVariant(speedLimit, false);
    // A constant limit needs neither ages nor random numbers, so its loop skips loading both.
    if (variant == LimitVariant::Constant)
        LimitSpeeds(particles, first, end, factor, [&](uint32_t) { return _mm_set1_ps(speedLimit.scalar); });
    else
        LimitSpeeds(particles, first, end, factor, [&](uint32_t i) {
            const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
            return EvaluateLimit(variant, speedLimit, t, RandomFloat4FromSeeds(seeds(i)));
        });
}
