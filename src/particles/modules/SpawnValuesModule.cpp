/*
 * Gives new particles their starting values and adds gravity to existing ones.
 * InitializeNewParticles fills slots the store already counts, SpawnFromRequest appends particles
 * that may have aged already, and FillParameterDefaults completes script records; they share the
 * start curves, the gradient and the module's generator. Each copies the generator into a local,
 * draws in a set order and stores it back at the end, so adding, dropping or moving a draw changes
 * the values that follow. Channels are written in groups of four lanes, so they need room for a
 * whole last group.
 */
#include "particles/modules/SpawnValuesModule.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

// One warning for the whole process; the update jobs of many systems ask at once.
std::atomic<bool> s_GravityWarningLogged{false};

constexpr uint32_t kWarningMode = 0x200;

// Writes lanes at to at + 3 without a bounds check. The store is unaligned because a group may
// start at an index that is no multiple of four, as SpawnFromRequest's running count can.
void Store4(ParticleFloatChannel& channel, uint32_t at, __m128 value)
{
    _mm_storeu_ps(channel.data() + at, value);
}
__m128 Load4(const ParticleFloatChannel& channel, uint32_t at)
{
    return _mm_loadu_ps(channel.data() + at);
}

// 1 / x: the estimate refined by one Newton step, the estimate itself where the
// step gives no number.
__m128 Reciprocal4(__m128 x)
{
    // For an x of 0 or infinity the refinement multiplies zero by infinity and yields NaN. The
    // estimate is already the right answer there, infinity or 0, so the mask below selects it lane
    // by lane.
    const __m128 estimate = _mm_rcp_ps(x);
    const __m128 refined = _mm_mul_ps(estimate, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, estimate)));
    const __m128 isNaN = _mm_cmpunord_ps(refined, refined);
    return _mm_or_ps(_mm_and_ps(isNaN, estimate), _mm_andnot_ps(isNaN, refined));
}

// Each colour byte times the matching multiplier byte over 255, rounded:
// p = c m + 128, (p + (p >> 8)) >> 8. Every term fits in 16 unsigned bits.
__m128i MultiplyColors(__m128i colors, PackedColor multiplier)
{
    // The multiplier's four bytes are copied into a word, repeated and widened to 16 bits, so each
    // channel byte of a colour meets the same channel of the multiplier.
    uint32_t word;
    __builtin_memcpy(&word, &multiplier, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(word)), zero);
    const __m128i rounding = _mm_set1_epi16(128);
    auto half = [&](__m128i c16)
    {
        // Two examples: 255 × 255 + 128 = 65153, plus 254 is 65407, shifted down 255, so white
        // leaves a colour unchanged. 128 × 128 + 128 = 16512, plus 64 is 16576, shifted down 64.
        // The largest sum stays below 65536, which is why logical shifts on unsigned 16-bit lanes
        // suffice.
        const __m128i p = _mm_add_epi16(_mm_mullo_epi16(c16, m), rounding);
        return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
    };
    // The results are at most 255, so the saturating pack changes none of them; the low and high
    // halves return to their original pixel order.
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(colors, zero)), half(_mm_unpackhi_epi8(colors, zero)));
}

float NormalizedTime(float playbackTime, const PlaybackModule& playback)
{
    // Scripts may store a zero or negative duration.
    return playbackTime / playback.CycleDuration();
}

// The normalised z axis of the emission matrix, or zero when it is too short.
Vector3 EmissionDirection(const Matrix4x4& emitMatrix)
{
    // The squared length is tested before the root, so a matrix with a collapsed z axis gives a
    // zero direction instead of a division by zero. Particles born from it start with zero
    // velocity.
    const Vector3 z = emitMatrix.GetAxis(2);
    const float squared = z.SqrMagnitude();
    return squared <= kParticleSmallSquaredLength ? Vector3(0.0f, 0.0f, 0.0f) : z / std::sqrt(squared);
}

__m128 Max0(__m128 v)
{
    // max with the zero second: a NaN size becomes 0.
    return _mm_max_ps(v, _mm_setzero_ps());
}

// Clears the bits of [begin, end) a word at a time and leaves their neighbours alone. For 30 to 70
// it takes 2 bits of word 0, all 32 of word 1 and 6 of word 2.
void ClearBits(DynamicBitset& bits, uint32_t begin, uint32_t end)
{
    // An end past the set is cut, so a range reaching beyond the stored bits touches no word
    // outside it; a begin at or after the cut end clears nothing.
    end = std::min(end, bits.m_BitCount);
    for (uint32_t i = begin; i < end;)
    {
        const uint32_t bit = i % 32;
        const uint32_t take = std::min(32u - bit, end - i);
        // A full word is a case of its own because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = (take == 32 ? ~0u : ((1u << take) - 1u)) << bit;
        bits.m_Words[i / 32] &= ~mask;
        i += take;
    }
}

// The channels that every entry point clears for a new particle besides the
// bit sets, written a group of four at a time: custom floats, an empty trail
// and zero custom data.
struct ResetTargets
{
    // Takes raw pointers and sizes once. They go stale if a channel is reallocated, so an instance
    // must be built after the store has its final size and used only while that size holds.
    explicit ResetTargets(ParticleArrays& p)
    {
        // The count is cut to the two arrays that exist, so a bad value in the store cannot index
        // past them.
        customFloatCount = std::clamp(p.customFloatCount, 0, 2);
        for (int k = 0; k < 2; ++k)
        {
            customFloat[k] = p.customFloat[k].data();
            // A custom data channel without storage becomes a null pointer, which Group tests to
            // skip it.
            const bool present = p.customData[k].capacity() != 0;
            customData[k] = present ? p.customData[k].data() : nullptr;
            customDataSize[k] = present ? p.customData[k].size() : 0;
        }
        TrailPointStorage& trail = p.trailPoints;
        // Without trails, or with a negative capacity, this is 0, and both trail branches of Group
        // then write nothing.
        trailCapacity = p.hasTrail ? uint32_t(std::max(trail.particleCapacity, 0)) : 0;
        head = trail.head.data();
        start = trail.start.data();
        count = trail.count.data();
        emptyHead = trail.pointsPerParticle - 1;
    }

    // Resets lanes i to i + 3. The custom floats are written as a full group, while the trail and
    // custom data writes stop at their own sizes, which may end inside the group.
    void Group(uint32_t i) const
    {
        for (int k = 0; k < customFloatCount; ++k)
            _mm_storeu_ps(customFloat[k] + i, _mm_setzero_ps());
        // With a capacity of 10, the groups at 0 and 4 take the vector path and the one at 8 falls
        // to the loop, which resets 8 and 9 only.
        if (i + 4 <= trailCapacity)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(head + i), _mm_set1_epi32(emptyHead));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(start + i), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(count + i), _mm_setzero_si128());
        }
        else
            for (uint32_t j = i; j < trailCapacity; ++j)
                head[j] = emptyHead, start[j] = 0, count[j] = 0;
        for (int k = 0; k < 2; ++k)
        {
            if (!customData[k])
                continue;
            float* data = &customData[k][0].x;
            // Number of elements of this group that exist: with a size of 6, the group at 4 gets 2
            // and the group at 8 gets 0. Testing size > i before subtracting keeps the unsigned
            // difference from wrapping.
            const uint32_t lanes = i + 4 <= customDataSize[k] ? 4
                                   : customDataSize[k] > i    ? customDataSize[k] - i
                                                              : 0;
            for (uint32_t j = 0; j < lanes; ++j)
                _mm_storeu_ps(data + size_t(i + j) * 4, _mm_setzero_ps());
        }
    }

    float* customFloat[2];
    int32_t customFloatCount;
    Vector4* customData[2];
    uint32_t customDataSize[2];
    uint32_t trailCapacity;
    int32_t *head, *start, *count;
    int32_t emptyHead;
};

// The light-owner and inside-trigger bits of the new particles [begin, end).
void ClearNewParticleBits(ParticleArrays& particles, uint32_t begin, uint32_t end)
{
    if (particles.hasLightOwner)
        ClearBits(particles.lightOwner, begin, end);
    if (particles.hasInsideTrigger)
        ClearBits(particles.insideTrigger, begin, end);
}

// A curve for the length of one call: the constant mode is one value for
// every group, the others are evaluated per group. The draw is spent either way.
class CurveLanes
{
public:
    // Mode and scalar are read here, so a later change to either is not seen by the constant path.
    // The curve is held by pointer and must outlive this object.
    explicit CurveLanes(ParticleCurve& curve)
        : m_Curve(&curve), m_Constant(curve.mode == int16_t(ParticleCurveMode::Constant)),
          m_Value(_mm_set1_ps(curve.scalar))
    {
    }
    __m128 operator()(__m128 t, __m128 r) const { return m_Constant ? m_Value : m_Curve->Evaluate4(t, r); }

private:
    ParticleCurve* m_Curve;
    bool m_Constant;
    __m128 m_Value;
};

// The sign bit in the lanes whose own flip value is at or below the chance;
// a chance of 1 flips every lane without a look at the seeds.
inline __m128 FlipLanes(__m128i seeds, float chance)
{
    // The result is a sign mask: -0.0 has only the sign bit set, so a later XOR with it negates a
    // rotation, while a lane of all zero bits leaves the rotation as it is.
    if (chance >= 1.0f)
        return _mm_set1_ps(-0.0f);
    const __m128 values = ParticleRandomValue4(seeds, kRotationFlipRandomOffset);
    return _mm_and_ps(_mm_cmple_ps(values, _mm_set1_ps(chance)), _mm_set1_ps(-0.0f));
}

// The storage of a store's channels, read once.
struct NewParticleChannels
{
    // Only pointers and flags are copied, not channel contents. A resize of the store would leave
    // them dangling, so this is built once the new slots exist. A pointer of an optional channel
    // is for use only under its flag.
    explicit NewParticleChannels(ParticleArrays& p)
        : positionX(p.positionX.data()), positionY(p.positionY.data()), positionZ(p.positionZ.data()),
          velocityX(p.velocityX.data()), velocityY(p.velocityY.data()), velocityZ(p.velocityZ.data()),
          animatedVelocityX(p.animatedVelocityX.data()), animatedVelocityY(p.animatedVelocityY.data()),
          animatedVelocityZ(p.animatedVelocityZ.data()), birthVelocityX(p.birthVelocityX.data()),
          birthVelocityY(p.birthVelocityY.data()), birthVelocityZ(p.birthVelocityZ.data()),
          axisX(p.axisX.data()), axisY(p.axisY.data()), axisZ(p.axisZ.data()), rotationX(p.rotationX.data()),
          rotationY(p.rotationY.data()), rotationZ(p.rotationZ.data()),
          angularVelocityX(p.angularVelocityX.data()), angularVelocityY(p.angularVelocityY.data()),
          angularVelocityZ(p.angularVelocityZ.data()), size(p.size.data()), sizeY(p.sizeY.data()),
          sizeZ(p.sizeZ.data()), age(p.age.data()), inverseLifetime(p.inverseLifetime.data()),
          seeds(p.randomSeed.data()), color(p.color.data()), has3DSize(p.has3DSize),
          has3DRotation(p.has3DRotation), hasAngularVelocity(p.hasAngularVelocity),
          hasBirthVelocity(p.hasBirthVelocity), hasAxis(p.hasAxis)
    {
    }
    float *positionX, *positionY, *positionZ, *velocityX, *velocityY, *velocityZ;
    float *animatedVelocityX, *animatedVelocityY, *animatedVelocityZ;
    float *birthVelocityX, *birthVelocityY, *birthVelocityZ, *axisX, *axisY, *axisZ;
    float *rotationX, *rotationY, *rotationZ, *angularVelocityX, *angularVelocityY, *angularVelocityZ;
    float *size, *sizeY, *sizeZ, *age, *inverseLifetime;
    uint32_t* seeds;
    PackedColor* color;
    bool has3DSize, has3DRotation, hasAngularVelocity, hasBirthVelocity, hasAxis;
};

} // namespace

SpawnValuesModule::SpawnValuesModule() : ParticleModule(true)
{
    // Reset does not touch the generator, so it is seeded here. New modules therefore start with
    // the same random sequence until they are given another seed.
    random.Seed(0);
    Reset();
}

// Restores the settings member by member instead of assigning a new module, which leaves the
// generator where it is: particles born after a reset continue the sequence rather than repeat it.
void SpawnValuesModule::Reset()
{
    enabled = true;
    auto fresh = [](ParticleCurve& curve, float scalar)
    {
        // The whole curve is replaced before the scalar is set, so neither its mode nor its curve
        // data survives the reset.
        curve = ParticleCurve();
        curve.SetScalar(scalar);
    };
    fresh(startLifetime, kDefaultParticleStartValue);
    fresh(startSpeed, kDefaultParticleStartValue);
    startColor = ParticleGradient();
    for (ParticleCurve* curve : {&startSizeX, &startSizeY, &startSizeZ})
        fresh(*curve, 1.0f);
    for (ParticleCurve* curve : {&startRotationX, &startRotationY, &startRotationZ, &gravityMultiplier})
        fresh(*curve, 0.0f);
    rotationFlipChance = 0.0f;
    legacyEmitterVelocityScale = 0.0f;
    maxParticles = kDefaultMaxParticles;
    sizePerAxis = false;
    rotationPerAxis = false;
    ClearInheritedValues();
}

// Brings the scalars and plain values into their ranges. The start rotations have no limits here
// and are left alone.
void SpawnValuesModule::Validate()
{
    // In double, as the threshold is; a NaN takes the minimum.
    if (!(double(startLifetime.scalar) >= kParticleLifetimeThreshold))
        startLifetime.SetScalar(kMinParticleLifetime);
    else
        ClampCurveScalar(startLifetime, kMinParticleLifetime, kParticleValueUpperLimit);
    ClampCurveScalar(startSpeed, kParticleValueLowerLimit, kParticleValueUpperLimit);
    ClampCurveScalar(gravityMultiplier, kParticleValueLowerLimit, kParticleValueUpperLimit);
    for (ParticleCurve* curve : {&startSizeX, &startSizeY, &startSizeZ})
        ClampCurveScalar(*curve, 0.0f, kParticleValueUpperLimit);
    if (maxParticles < 0)
        maxParticles = 0;
    // A chance is kept within 0 and 1. The birth methods clamp it again before use, so a value
    // written without a call to this still stays in range.
    rotationFlipChance = ClampParticleValue(rotationFlipChance, 0.0f, 1.0f);
}

// Values that InitializeNewParticles combines with its own: the colour and size multiply, the
// rotation is added, and the axis replaces the default when it is long enough. They stay in force
// until set again or cleared, and the other birth methods do not read them.
void SpawnValuesModule::SetInheritedValues(PackedColor color, const Vector3& size, const Vector3& rotation,
                                           const Vector3& axis)
{
    inheritedColor = color;
    inheritedSize = size;
    inheritedRotation = rotation;
    inheritedAxis = axis;
}

// Neutral values: white and a size of 1 leave a product unchanged, a rotation of 0 leaves a sum
// unchanged, and the zero axis is too short to replace the default one.
void SpawnValuesModule::ClearInheritedValues()
{
    SetInheritedValues(PackedColor(255, 255, 255, 255), Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f),
                       Vector3(0.0f, 0.0f, 0.0f));
}

// The gravity vector in world space, without the multiplier, which Step applies. The fourth
// component is 0.
Vector4 SpawnValuesModule::GetGravity() const
{
    // A scalar of exactly 0 counts as no gravity in every curve mode, so neither the physics
    // module is asked nor the warning logged.
    if (gravityMultiplier.scalar == 0.0f)
        return Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    if (PhysicsModuleInterface* physics = GetPhysicsModule())
    {
        Vector3 gravity;
        physics->GetGravity(gravity);
        return Vector4(gravity, 0.0f);
    }
    // The exchange returns the old flag, so exactly one caller sees false and logs, even when
    // several threads arrive together. Relaxed order is enough because the flag guards no other
    // data.
    if (!s_GravityWarningLogged.exchange(true, std::memory_order_relaxed))
        LogMessage("Particle gravity is used without the physics module; the default gravity applies.", 0,
                   __FILE__, __LINE__, kWarningMode);
    return Vector4(kParticleDefaultGravity, 0.0f);
}

// Adds gravity × multiplier × step to the velocities of the groups starting in [first, end), then
// clears the velocities that are rebuilt in each step. With a gravity of -10 on y, a multiplier of
// 0.5 and a step of 0.02, y changes by -0.1. Lane k of every group uses lane k of stepPerLane.
void SpawnValuesModule::Step(const PlaybackModule& playback, const ParticleSystemState& state,
                             ParticleArrays& particles, uint32_t first, uint32_t end, __m128 stepPerLane,
                             bool spinModulesEnabled)
{
    const __m128 t = _mm_set1_ps(NormalizedTime(state.playbackTime, playback));
    const bool intoEmitter = playback.simulationSpace != kParticleSpaceWorld;
    const int16_t mode = gravityMultiplier.mode;
    // Only the two random modes can give particles of the same system different multipliers at one
    // time. The others are evaluated once for all of them, which saves a curve evaluation per
    // group.
    const bool perParticle = mode == int16_t(ParticleCurveMode::RandomBetweenCurves) ||
                             mode == int16_t(ParticleCurveMode::RandomBetweenConstants);
    const Vector4 world = GetGravity();
    Vector3 gravity(world.x, world.y, world.z);
    if (perParticle)
    {
        // Gravity arrives in world space while the velocities are in simulation space, so it is
        // turned once before the loop. The multiplier is a plain factor and can follow per lane.
        if (intoEmitter)
            gravity = state.worldToEmitter.MultiplyVector3(gravity);
        const __m128 gx = _mm_set1_ps(gravity.x), gy = _mm_set1_ps(gravity.y), gz = _mm_set1_ps(gravity.z);
        for (uint32_t i = first; i < end; i += 4)
        {
            // The value is derived from the particle's stored seed and not drawn from the module's
            // generator, so a particle keeps its place between the two limits from step to step
            // and births are not disturbed.
            const __m128 r =
                ParticleRandomValue4(particles.randomSeed.data() + i, kGravityMultiplierRandomOffset);
            const __m128 factor = _mm_mul_ps(gravityMultiplier.Evaluate4(t, r), stepPerLane);
            Store4(particles.velocityX, i, _mm_add_ps(Load4(particles.velocityX, i), _mm_mul_ps(gx, factor)));
            Store4(particles.velocityY, i, _mm_add_ps(Load4(particles.velocityY, i), _mm_mul_ps(gy, factor)));
            Store4(particles.velocityZ, i, _mm_add_ps(Load4(particles.velocityZ, i), _mm_mul_ps(gz, factor)));
        }
    }
    else if (gravity.SqrMagnitude() > kParticleSmallSquaredLength)
    {
        alignas(16) float m[4];
        // All lanes share one time and the random input does not matter in these modes, so lane 0
        // stands for all of them.
        _mm_store_ps(m, gravityMultiplier.Evaluate4(t, _mm_setzero_ps()));
        gravity = gravity * m[0];
        // The rotation is linear, so turning g m first is the same as turning the product.
        if (intoEmitter)
            gravity = state.worldToEmitter.MultiplyVector3(gravity);
        const __m128 dx = _mm_mul_ps(_mm_set1_ps(gravity.x), stepPerLane);
        const __m128 dy = _mm_mul_ps(_mm_set1_ps(gravity.y), stepPerLane);
        const __m128 dz = _mm_mul_ps(_mm_set1_ps(gravity.z), stepPerLane);
        for (uint32_t i = first; i < end; i += 4)
        {
            Store4(particles.velocityX, i, _mm_add_ps(Load4(particles.velocityX, i), dx));
            Store4(particles.velocityY, i, _mm_add_ps(Load4(particles.velocityY, i), dy));
            Store4(particles.velocityZ, i, _mm_add_ps(Load4(particles.velocityZ, i), dz));
        }
    }

    const __m128 zero = _mm_setzero_ps();
    // Spin is cleared only when the spin modules are enabled. Otherwise the angular velocity the
    // particles already have is kept.
    const bool clearSpin = particles.hasAngularVelocity && spinModulesEnabled;
    // A separate loop because it must also run when there is no gravity and both branches above
    // were skipped.
    for (uint32_t i = first; i < end; i += 4)
    {
        Store4(particles.animatedVelocityX, i, zero);
        Store4(particles.animatedVelocityY, i, zero);
        Store4(particles.animatedVelocityZ, i, zero);
        if (!clearSpin)
            continue;
        Store4(particles.angularVelocityZ, i, zero);
        if (particles.has3DRotation)
        {
            Store4(particles.angularVelocityX, i, zero);
            Store4(particles.angularVelocityY, i, zero);
        }
    }
}

// Fills the slots from first up to the store's count, which must already include the new
// particles. They start at the emitter's position with age 0 and a velocity of length 1, or 0 when
// the emission axis is too short. The curves are read at one common time, that of playbackTime in
// the cycle.
void SpawnValuesModule::InitializeNewParticles(const PlaybackModule& playback, ParticleArrays& particles,
                                               const Matrix4x4& emitMatrix, uint32_t first,
                                               float playbackTime)
{
    // The loop works in whole groups: with first 8 and end 13 it also writes slots 13 to 15, so
    // the channels need storage beyond the count.
    const uint32_t end = particles.GetCount();
    alignas(16) float times[4];
    const __m128 t = _mm_set1_ps(NormalizedTime(playbackTime, playback));
    _mm_store_ps(times, t);
    const Vector3 position = emitMatrix.GetPosition();
    const Vector3 direction = EmissionDirection(emitMatrix);
    const Vector3 axis =
        inheritedAxis.SqrMagnitude() > kParticleSmallSquaredLength ? inheritedAxis : kDefaultParticleAxis;
    const ParticleGradient::Evaluate4Function colorVariant = startColor.ChooseEvaluate4();
    const __m128 zero = _mm_setzero_ps();
    const __m128 minLifetime = _mm_set1_ps(kParticleSpawnMinLifetime);
    const float flipChance = ClampParticleValue(rotationFlipChance, 0.0f, 1.0f);
    // Wrapped once before the loop, so constant curves cost no evaluation per group.
    const CurveLanes lifetimeCurve(startLifetime), sizeXCurve(startSizeX), sizeYCurve(startSizeY),
        sizeZCurve(startSizeZ), rotationXCurve(startRotationX), rotationYCurve(startRotationY),
        rotationZCurve(startRotationZ);
    // One colour for every particle unless the gradient's mode needs times or draws.
    const bool oneColor = startColor.mode == int16_t(ParticleGradientMode::OneColor);
    alignas(16) PackedColor single[4];
    // Evaluated ahead and used only in the one-colour mode; the times stand in for random values
    // because no draw has been made yet. Other modes ignore this result and evaluate in the loop.
    EvaluateStartColor(single, times, times, colorVariant);
    const __m128i singleColor =
        MultiplyColors(_mm_load_si128(reinterpret_cast<const __m128i*>(single)), inheritedColor);
    // Copied to locals for the same reason as the channel pointers: members read after a store
    // through a float or byte pointer might have to be loaded again.
    const bool perAxisSize = sizePerAxis, perAxisRotation = rotationPerAxis;
    const __m128 sizeFactorX = _mm_set1_ps(inheritedSize.x), sizeFactorY = _mm_set1_ps(inheritedSize.y),
                 sizeFactorZ = _mm_set1_ps(inheritedSize.z);
    const __m128 rotationOffsetX = _mm_set1_ps(inheritedRotation.x),
                 rotationOffsetY = _mm_set1_ps(inheritedRotation.y),
                 rotationOffsetZ = _mm_set1_ps(inheritedRotation.z);
    const PackedColor colorFactor = inheritedColor;
    // The channels' storage in locals: the stores below may alias anything,
    // so pointers read through the store would be read again after each one.
    const NewParticleChannels c(particles);
    const ResetTargets resets(particles);
    // The loop advances this copy. StoreGenerator must write it back after the last group, or the
    // next call would repeat the same draws.
    Random4 generator = LoadGenerator(random);

    for (uint32_t i = first; i < end; i += 4)
    {
        // The seeds come first because the flip is derived from them. They are also kept in the
        // store, where later per-particle random values such as the gravity multiplier's are
        // derived from them.
        const __m128i seeds = generator.NextBits();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.seeds + i), seeds);
        const __m128 flip = FlipLanes(seeds, flipChance);

        _mm_storeu_ps(c.positionX + i, _mm_set1_ps(position.x));
        _mm_storeu_ps(c.positionY + i, _mm_set1_ps(position.y));
        _mm_storeu_ps(c.positionZ + i, _mm_set1_ps(position.z));
        _mm_storeu_ps(c.velocityX + i, _mm_set1_ps(direction.x));
        _mm_storeu_ps(c.velocityY + i, _mm_set1_ps(direction.y));
        _mm_storeu_ps(c.velocityZ + i, _mm_set1_ps(direction.z));
        _mm_storeu_ps(c.animatedVelocityX + i, zero);
        _mm_storeu_ps(c.animatedVelocityY + i, zero);
        _mm_storeu_ps(c.animatedVelocityZ + i, zero);
        _mm_storeu_ps(c.age + i, zero);

        const __m128 lifetime = lifetimeCurve(t, generator.NextFloat());
        // The minimum is the second operand, so a NaN lifetime takes it as well. It also keeps the
        // reciprocal away from zero and negative lifetimes.
        _mm_storeu_ps(c.inverseLifetime + i, Reciprocal4(_mm_max_ps(lifetime, minLifetime)));

        if (c.has3DSize)
        {
            const __m128 x = Max0(sizeXCurve(t, generator.NextFloat()));
            // Without per-axis sizes y and z reuse x and spend no draws, so switching the flag
            // shifts every later value in the sequence. The inherited factors still differ per
            // axis.
            const __m128 y = perAxisSize ? Max0(sizeYCurve(t, generator.NextFloat())) : x;
            const __m128 z = perAxisSize ? Max0(sizeZCurve(t, generator.NextFloat())) : x;
            _mm_storeu_ps(c.size + i, _mm_mul_ps(x, sizeFactorX));
            _mm_storeu_ps(c.sizeY + i, _mm_mul_ps(y, sizeFactorY));
            _mm_storeu_ps(c.sizeZ + i, _mm_mul_ps(z, sizeFactorZ));
        }
        else
            _mm_storeu_ps(c.size + i, _mm_mul_ps(Max0(sizeXCurve(t, generator.NextFloat())), sizeFactorX));

        const __m128 rz = rotationZCurve(t, generator.NextFloat());
        // The flip covers the sum: an inherited 10 plus a drawn 20 becomes -30 in a flipped lane.
        // The same mask serves x and y below, so a particle turns over on all axes or none.
        _mm_storeu_ps(c.rotationZ + i, _mm_xor_ps(_mm_add_ps(rotationOffsetZ, rz), flip));
        if (c.has3DRotation)
        {
            __m128 rx = zero, ry = zero;
            if (perAxisRotation)
            {
                rx = _mm_xor_ps(_mm_add_ps(rotationOffsetX, rotationXCurve(t, generator.NextFloat())), flip);
                ry = _mm_xor_ps(_mm_add_ps(rotationOffsetY, rotationYCurve(t, generator.NextFloat())), flip);
            }
            _mm_storeu_ps(c.rotationX + i, rx);
            _mm_storeu_ps(c.rotationY + i, ry);
        }

        if (c.hasAngularVelocity)
        {
            _mm_storeu_ps(c.angularVelocityZ + i, zero);
            if (c.has3DRotation)
            {
                _mm_storeu_ps(c.angularVelocityX + i, zero);
                _mm_storeu_ps(c.angularVelocityY + i, zero);
            }
        }
        if (c.hasBirthVelocity)
        {
            _mm_storeu_ps(c.birthVelocityX + i, zero);
            _mm_storeu_ps(c.birthVelocityY + i, zero);
            _mm_storeu_ps(c.birthVelocityZ + i, zero);
        }

        alignas(16) float randoms[4];
        // Drawn even in the one-colour mode, so the colour mode does not change the values of the
        // groups that follow.
        _mm_store_ps(randoms, generator.NextFloat());
        __m128i multiplied = singleColor;
        if (!oneColor)
        {
            alignas(16) PackedColor colors[4];
            EvaluateStartColor(colors, times, randoms, colorVariant);
            multiplied =
                MultiplyColors(_mm_load_si128(reinterpret_cast<const __m128i*>(colors)), colorFactor);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.color + i), multiplied);

        if (c.hasAxis)
        {
            _mm_storeu_ps(c.axisX + i, _mm_set1_ps(axis.x));
            _mm_storeu_ps(c.axisY + i, _mm_set1_ps(axis.y));
            _mm_storeu_ps(c.axisZ + i, _mm_set1_ps(axis.z));
        }
        resets.Group(i);
    }
    StoreGenerator(generator, random);
    // Unlike the channel groups this uses the exact range, so no bits beyond the new particles are
    // touched.
    ClearNewParticleBits(particles, first, end);
}

// Appends the particles of one request at runningCount and advances it, without resizing the
// store, so the caller must provide room for each full group. Particles may be born partway
// through their life, and groups that are already over are dropped. The emitter's velocity becomes
// the birth velocity, and inherited values play no part.
void SpawnValuesModule::SpawnFromRequest(const PlaybackModule& playback, ParticleArrays& particles,
                                         const Matrix4x4& emitMatrix, const Vector3& emitterVelocity,
                                         const EmissionRequest& request, uint32_t& runningCount)
{
    alignas(16) float times[4];
    const __m128 t = _mm_set1_ps(NormalizedTime(request.emitPlaybackTime, playback));
    _mm_store_ps(times, t);
    const Vector3 position = emitMatrix.GetPosition();
    const Vector3 direction = EmissionDirection(emitMatrix);
    const ParticleGradient::Evaluate4Function colorVariant = startColor.ChooseEvaluate4();
    const __m128 zero = _mm_setzero_ps();
    const __m128 minLifetime = _mm_set1_ps(kParticleSpawnMinLifetime);
    // A negative count becomes 0 before the conversion, which would otherwise turn it into a huge
    // unsigned number.
    const uint32_t count = request.count > 0 ? uint32_t(request.count) : 0u;
    const ResetTargets resets(particles);
    Random4 generator = LoadGenerator(random);

    for (uint32_t k = 0; k < count; k += 4)
    {
        alignas(16) float offsets[4];
        // The first rateCount particles are spread over time and the rest share an offset of 0.
        // With a fraction of 0.25 and a spacing of 0.1, the first two get 0.025 and 0.125.
        for (uint32_t j = 0; j < 4; ++j)
            offsets[j] =
                k + j < request.rateCount ? (request.fraction + float(k + j)) * request.spacingTime : 0.0f;
        // The lifetime is drawn before anything else because it decides whether the group is kept.
        // What remains is the lifetime less the elapsed time and less the particle's own offset.
        const __m128 lifetime = _mm_max_ps(startLifetime.Evaluate4(t, generator.NextFloat()), minLifetime);
        const __m128 remaining =
            _mm_sub_ps(_mm_sub_ps(lifetime, _mm_set1_ps(request.elapsed)), _mm_load_ps(offsets));
        // A group that has outlived its lifetime everywhere takes no slots;
        // its draw is spent all the same.
        if (_mm_movemask_ps(_mm_cmpgt_ps(remaining, zero)) == 0)
            continue;
        // The slot follows the particles kept so far and not k: if the first group is dropped, the
        // second one takes its place and no gap is left.
        const uint32_t i = runningCount;
        // Only the last group can hold fewer than four: a count of 6 gives 4 and then 2. The
        // stores still write four lanes, but the running count grows by this number.
        const uint32_t kept = std::min(4u, count - k);

        const __m128i seeds = generator.NextBits();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(particles.randomSeed.data() + i), seeds);
        const __m128 flip = FlipLanes(seeds, ClampParticleValue(rotationFlipChance, 0.0f, 1.0f));

        Store4(particles.positionX, i, _mm_set1_ps(position.x));
        Store4(particles.positionY, i, _mm_set1_ps(position.y));
        Store4(particles.positionZ, i, _mm_set1_ps(position.z));
        Store4(particles.velocityX, i, _mm_set1_ps(direction.x));
        Store4(particles.velocityY, i, _mm_set1_ps(direction.y));
        Store4(particles.velocityZ, i, _mm_set1_ps(direction.z));
        Store4(particles.animatedVelocityX, i, zero);
        Store4(particles.animatedVelocityY, i, zero);
        Store4(particles.animatedVelocityZ, i, zero);

        const __m128 inverse = Reciprocal4(lifetime);
        Store4(particles.inverseLifetime, i, inverse);
        // Age is a percentage of the lifetime. With a lifetime of 5 and 4 remaining it is 100 × (1
        // - 0.8) = 20. One lane with time left keeps the whole group, so the others can start with
        // an age of 100 or more.
        Store4(
            particles.age, i,
            _mm_mul_ps(_mm_set1_ps(100.0f), _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(remaining, inverse))));

        if (particles.has3DSize)
        {
            const __m128 x = Max0(startSizeX.Evaluate4(t, generator.NextFloat()));
            const __m128 y = sizePerAxis ? Max0(startSizeY.Evaluate4(t, generator.NextFloat())) : x;
            const __m128 z = sizePerAxis ? Max0(startSizeZ.Evaluate4(t, generator.NextFloat())) : x;
            Store4(particles.size, i, x);
            Store4(particles.sizeY, i, y);
            Store4(particles.sizeZ, i, z);
        }
        else
            Store4(particles.size, i, Max0(startSizeX.Evaluate4(t, generator.NextFloat())));

        // Each call spends one draw, so the order of the calls below, z then x then y, is part of
        // the random sequence. Without per-axis rotation the x and y calls are not made at all.
        auto rotation = [&](ParticleCurve& curve)
        { return _mm_xor_ps(curve.Evaluate4(t, generator.NextFloat()), flip); };
        Store4(particles.rotationZ, i, rotation(startRotationZ));
        if (particles.has3DRotation)
        {
            const bool perAxis = rotationPerAxis;
            Store4(particles.rotationX, i, perAxis ? rotation(startRotationX) : zero);
            Store4(particles.rotationY, i, perAxis ? rotation(startRotationY) : zero);
        }

        if (particles.hasAngularVelocity)
        {
            Store4(particles.angularVelocityZ, i, zero);
            if (particles.has3DRotation)
            {
                Store4(particles.angularVelocityX, i, zero);
                Store4(particles.angularVelocityY, i, zero);
            }
        }
        if (particles.hasBirthVelocity)
        {
            Store4(particles.birthVelocityX, i, _mm_set1_ps(emitterVelocity.x));
            Store4(particles.birthVelocityY, i, _mm_set1_ps(emitterVelocity.y));
            Store4(particles.birthVelocityZ, i, _mm_set1_ps(emitterVelocity.z));
        }

        alignas(16) float randoms[4];
        _mm_store_ps(randoms, generator.NextFloat());
        alignas(16) PackedColor colors[4];
        EvaluateStartColor(colors, times, randoms, colorVariant);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(particles.color.data() + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(colors)));

        if (particles.hasAxis)
        {
            Store4(particles.axisX, i, _mm_set1_ps(kDefaultParticleAxis.x));
            Store4(particles.axisY, i, _mm_set1_ps(kDefaultParticleAxis.y));
            Store4(particles.axisZ, i, _mm_set1_ps(kDefaultParticleAxis.z));
        }
        resets.Group(i);
        // Cleared per group because the final range is not known before the loop: dropped groups
        // shorten it.
        ClearNewParticleBits(particles, i, i + kept);
        runningCount += kept;
    }
    StoreGenerator(generator, random);
}

// Fills in the fields of count records that the parameters do not give and leaves given ones
// untouched. A draw is made only for missing fields, so which fields a script gives changes the
// random sequence. The curves and the gradient are read at time 0, whatever the playback time.
void SpawnValuesModule::FillParameterDefaults(const ParticleArrays& particles, const Matrix4x4& emitMatrix,
                                              const ScriptEmitParams& parameters, ScriptParticle* records,
                                              uint32_t count)
{
    const __m128 t = _mm_setzero_ps();
    alignas(16) const float times[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const Vector3 position = emitMatrix.GetPosition();
    // The forward axis goes through the matrix without being normalised afterwards, so scale in
    // the matrix changes this speed, unlike the direction used by the other birth methods.
    const Vector3 velocity = emitMatrix.MultiplyVector3(kParticleForwardAxis);
    const ParticleGradient::Evaluate4Function colorVariant = startColor.ChooseEvaluate4();
    Random4 generator = LoadGenerator(random);

    for (uint32_t k = 0; k < count; k += 4)
    {
        // Draws are made for four lanes, but only this many records are written, so the array
        // needs no padding: 6 records give 4 and then 2.
        const uint32_t lanes = std::min(4u, count - k);
        ScriptParticle* group = records + k;
        alignas(16) float a[4], b[4], c[4];
        auto each = [&](auto&& write)
        {
            for (uint32_t j = 0; j < lanes; ++j)
                write(group[j], j);
        };
        // Clamping is asked for by the sizes and not by the rotations, where a negative value is a
        // valid angle.
        auto draw = [&](ParticleCurve& curve, float* out, bool clampAt0)
        {
            __m128 v = curve.Evaluate4(t, generator.NextFloat());
            _mm_store_ps(out, clampAt0 ? Max0(v) : v);
        };

        if (!parameters.givesPosition)
            each([&](ScriptParticle& r, uint32_t)
                 { r.position[0] = position.x, r.position[1] = position.y, r.position[2] = position.z; });
        if (!parameters.givesVelocity)
            each([&](ScriptParticle& r, uint32_t)
                 { r.velocity[0] = velocity.x, r.velocity[1] = velocity.y, r.velocity[2] = velocity.z; });
        if (!parameters.givesAxis && particles.hasAxis)
            each(
                [&](ScriptParticle& r, uint32_t)
                {
                    r.axis[0] = kParticleForwardAxis.x, r.axis[1] = kParticleForwardAxis.y,
                    r.axis[2] = kParticleForwardAxis.z;
                });
        if (!parameters.givesRotation)
        {
            // Three draws whatever the per-axis flag says; no flip, nothing inherited.
            if (particles.has3DRotation)
            {
                // Drawn z, y, x, and the sizes below do the same. The order differs from the other
                // birth methods, and changing it would assign the drawn values to other axes.
                draw(startRotationZ, c, false);
                draw(startRotationY, b, false);
                draw(startRotationX, a, false);
            }
            else
            {
                draw(startRotationZ, c, false);
                std::fill(a, a + 4, 0.0f);
                std::fill(b, b + 4, 0.0f);
            }
            each([&](ScriptParticle& r, uint32_t j)
                 { r.rotation[0] = a[j], r.rotation[1] = b[j], r.rotation[2] = c[j]; });
        }
        if (!parameters.givesAngularVelocity)
            each([&](ScriptParticle& r, uint32_t)
                 { r.angularVelocity[0] = r.angularVelocity[1] = r.angularVelocity[2] = 0.0f; });
        if (!parameters.givesSize)
        {
            if (particles.has3DSize)
            {
                draw(startSizeZ, c, true);
                draw(startSizeY, b, true);
                draw(startSizeX, a, true);
            }
            else
            {
                // One draw serves all three components, so the record holds a uniform size even
                // though the store keeps a single channel.
                draw(startSizeX, a, true);
                std::copy(a, a + 4, b);
                std::copy(a, a + 4, c);
            }
            each([&](ScriptParticle& r, uint32_t j)
                 { r.size[0] = a[j], r.size[1] = b[j], r.size[2] = c[j]; });
        }
        if (!parameters.givesColor)
        {
            alignas(16) float randoms[4];
            _mm_store_ps(randoms, generator.NextFloat());
            alignas(16) PackedColor colors[4];
            EvaluateStartColor(colors, times, randoms, colorVariant);
            each([&](ScriptParticle& r, uint32_t j) { r.color = colors[j]; });
        }
        if (!parameters.givesRandomSeed)
        {
            alignas(16) uint32_t seeds[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(seeds), generator.NextBits());
            each([&](ScriptParticle& r, uint32_t j) { r.randomSeed = seeds[j]; });
        }
        // A given lifetime must already be in startLifetime; the particle then begins with all of
        // it remaining. Otherwise both fields get the same drawn value, never below the spawn
        // minimum.
        if (parameters.givesLifetime)
            each([&](ScriptParticle& r, uint32_t) { r.remainingLifetime = r.startLifetime; });
        else
        {
            _mm_store_ps(a, _mm_max_ps(startLifetime.Evaluate4(t, generator.NextFloat()),
                                       _mm_set1_ps(kParticleSpawnMinLifetime)));
            each([&](ScriptParticle& r, uint32_t j) { r.remainingLifetime = r.startLifetime = a[j]; });
        }
    }
    StoreGenerator(generator, random);
}
