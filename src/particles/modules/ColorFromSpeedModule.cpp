/*
 * Tints packed particle colours by a gradient read at each particle's speed, sharing the evaluator
 * and colour products of ColorByAgeModule. Update handles four particles at a time and
 * ApplyToParticle a single script record. Both sum the velocity and the animated velocity, map the
 * length linearly through the speed range and draw the random value with the same offset.
 */
#include "particles/modules/ColorFromSpeedModule.h"

#include "particles/modules/RandomValues.h"
#include "particles/modules/SpaceRotation.h"

#include <cmath>

void ColorFromSpeedModule::Update(const ParticleArrays& particles, PackedColor* colors) const
{
    const ParticleTintEvaluator tint(color);
    // A range written low above high by a property maps backwards until the
    // next load: the times are still clamped, so the colours stay finite.
    const RangeMapping mapping = RangeToScaleOffset(speedRange);
    const __m128 scale = _mm_set1_ps(mapping.scale), offset = _mm_set1_ps(mapping.offset);
    const uint32_t count = particles.GetCount();
    const uint32_t* seeds = particles.randomSeed.data();
    for (uint32_t i = 0; i < count; i += 4)
    {
        auto sum = [i](const ParticleFloatChannel& v, const ParticleFloatChannel& a) {
            return _mm_add_ps(_mm_load_ps(v.data() + i), _mm_load_ps(a.data() + i));
        };
        const __m128 x = sum(particles.velocityX, particles.animatedVelocityX);
        const __m128 y = sum(particles.velocityY, particles.animatedVelocityY);
        const __m128 z = sum(particles.velocityZ, particles.animatedVelocityZ);
        const __m128 speed =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
        // With a range of 2 to 6 the scale is 0.25 and the offset -0.5, so a speed of 5 reads the
        // gradient at 0.75. Speeds outside the range land outside 0..1.
        const __m128 t = _mm_add_ps(_mm_mul_ps(speed, scale), offset);
        const __m128 r = ParticleRandomValue4(seeds + i, kColorFromSpeedRandomOffset);
        __m128i* slot = reinterpret_cast<__m128i*>(colors + i);
        _mm_storeu_si128(slot, MultiplyPackedColors4(_mm_loadu_si128(slot), tint.Evaluate(t, r)));
    }
}

void ColorFromSpeedModule::ApplyToParticle(const ScriptParticle& particle, PackedColor& out) const
{
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float v = particle.velocity[axis] + particle.animatedVelocity[axis];
        squared += v * v;
    }
    const RangeMapping mapping = RangeToScaleOffset(speedRange);
    float t = std::sqrt(squared) * mapping.scale + mapping.offset;
    // Written so that a NaN fails the first comparison and becomes 0.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    const float r = ParticleRandomValue(particle.randomSeed, kColorFromSpeedRandomOffset);
    out = TintPackedColor(out, color.EvaluatePacked(t, r));
}
