#pragma once

#include "math/Gradient.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleArrays.h"

#include <emmintrin.h>

#include <cstdint>

// The colour of a lane whose gradient table has no key left to visit.
constexpr PackedColor kParticleTintDefaultColor{255, 255, 255, 255};
// Added to a × b before the two shifts of the 8-bit colour product.
constexpr int32_t kParticleTintProductRounding = 128;

inline constexpr const char* kParticleTintColorFieldName = "color";

// Four colours (one word per lane) from a gradient's sample table at four times
// in 0..1: blended keys interpolate inside the first segment whose end lies
// beyond the time, fixed keys take the colour of the first key beyond it. A
// table without a key left to visit gives kParticleTintDefaultColor.
__m128i EvaluateBlendedKeyTable4(const GradientSampleTable& table, __m128 times);
__m128i EvaluateFixedKeyTable4(const GradientSampleTable& table, __m128 times);
// Per channel the 8-bit product a × b / 255, rounded: x = a × b + rounding,
// then (x + (x >> 8)) >> 8.
__m128i MultiplyPackedColors4(__m128i a, __m128i b);

// What the two tint modules share: their gradient evaluated at four times with
// four random values, the variant chosen once per call.
class ParticleTintEvaluator
{
public:
    explicit ParticleTintEvaluator(const ParticleGradient& gradient);
    __m128i Evaluate(__m128 times, __m128 randoms) const;

private:
    const ParticleGradient& m_Gradient;
    GradientSampleTable m_Max;
    GradientSampleTable m_Min;
    bool m_MaxFixed;
    bool m_MinFixed;
    ParticleGradient::Evaluate4Function m_General;
};

// One particle's tint: ((g + 1) × c) >> 8 per channel.
PackedColor TintPackedColor(PackedColor color, PackedColor gradientColor);

// Colour over a particle's life: a tint of the colours the render values hand
// over, the stored particle colour left as it is.
class ColorByAgeModule : public ParticleModule
{
public:
    ColorByAgeModule() : ParticleModule(false) { color.mode = int16_t(ParticleGradientMode::OneGradient); }

    void Reset() { *this = ColorByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        color.Transfer(pass, kParticleTintColorFieldName);
    }

    // The render values' step: multiplies each particle's colour (every slot
    // up to the next group of four) by the module's colour at its age.
    void Update(const ParticleArrays& particles, PackedColor* colors) const;
    // The same for one particle of the script record.
    void ApplyToParticle(const ScriptParticle& particle, PackedColor& out) const;

    ParticleGradient color;
};
