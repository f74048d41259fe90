#pragma once

#include "math/Matrix4x4.h"
#include "math/Random.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;

constexpr int16_t kSpawnValuesVersion = 3;
// Stored field names.
inline constexpr const char* kLegacyEmitterVelocityFieldName = "inheritVelocity";
inline constexpr const char* kSpawnLifetimeFieldName = "startLifetime";
inline constexpr const char* kSpawnSpeedFieldName = "startSpeed";
inline constexpr const char* kSpawnColorFieldName = "startColor";
inline constexpr const char* kSpawnSizeXFieldName = "startSizeX";
inline constexpr const char* kSpawnSizeYFieldName = "startSizeY";
inline constexpr const char* kSpawnSizeZFieldName = "startSizeZ";
inline constexpr const char* kSpawnRotationXFieldName = "startRotationX";
inline constexpr const char* kSpawnRotationYFieldName = "startRotationY";
inline constexpr const char* kSpawnRotationZFieldName = "startRotationZ";
inline constexpr const char* kSpawnFlipChanceFieldName = "rotationFlipChance";
inline constexpr const char* kSpawnMaxParticlesFieldName = "maxParticles";
inline constexpr const char* kSpawnSizePerAxisFieldName = "sizePerAxis";
inline constexpr const char* kSpawnRotationPerAxisFieldName = "rotationPerAxis";
inline constexpr const char* kSpawnGravityFieldName = "gravityMultiplier";

// The start lifetime in seconds and the start speed of a new system.
constexpr float kDefaultParticleStartValue = 5.0f;
// A start lifetime below the threshold takes the minimum.
constexpr double kParticleLifetimeThreshold = 0.0001;
constexpr float kMinParticleLifetime = 0.0001f;
// The least lifetime a new particle is given, whatever its curve says, so that
// its reciprocal stays finite.
constexpr float kParticleSpawnMinLifetime = 0.0001f;
// A vector whose squared length is at or below this counts as no vector.
constexpr float kParticleSmallSquaredLength = 1.0e-10f;
// The gravity without the physics module.
inline constexpr Vector3 kParticleDefaultGravity = Vector3(0.0f, -9.81f, 0.0f);
// The direction of a script emission whose velocity is not given, before the
// emission matrix turns it.
inline constexpr Vector3 kParticleForwardAxis = Vector3(0.0f, 0.0f, 1.0f);
constexpr int32_t kDefaultMaxParticles = 1000;

// What every new particle starts with: lifetime, speed, colour, size and
// rotation over the system's playback time, the gravity factor the steps
// apply, the particle budget, the generator of the start values, and the
// values a parent system lends for one child emission. Its steps run whether
// or not it is enabled.
class SpawnValuesModule : public ParticleModule
{
public:
    SpawnValuesModule();

    // The defaults, every curve's fast forms built; the generator is left.
    void Reset();
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate();
    template <class Pass> void Transfer(Pass& pass);

    // Lane i from seed + 367 i.
    void SeedRandom(uint32_t seed) { random.Seed(seed); }
    // A parent system's particle for the length of one child emission.
    void SetInheritedValues(PackedColor color, const Vector3& size, const Vector3& rotation,
                            const Vector3& axis);
    void ClearInheritedValues();

    // The world gravity, fourth lane 0: zero for a multiplier scalar of
    // exactly 0, the physics module's when it runs, else the default (with
    // one warning per process).
    Vector4 GetGravity() const;

    // The per-step update of [first, end): gravity into the velocities, the
    // animated velocities cleared, and the angular velocities cleared for the
    // spin modules.
    void Step(const PlaybackModule& playback, const ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane, bool spinModulesEnabled);

    // The start values of the particles [first, count) just added by an emission.
    void InitializeNewParticles(const PlaybackModule& playback, ParticleArrays& particles,
                                const Matrix4x4& emitMatrix, uint32_t first, float playbackTime);
    // The particles of one queued request at runningCount, which advances by
    // those kept. The store holds runningCount + the count rounded up to 4.
    void SpawnFromRequest(const PlaybackModule& playback, ParticleArrays& particles,
                          const Matrix4x4& emitMatrix, const Vector3& emitterVelocity,
                          const EmissionRequest& request, uint32_t& runningCount);
    // Every value of the count records that the parameters do not give.
    void FillParameterDefaults(const ParticleArrays& particles, const Matrix4x4& emitMatrix,
                               const ScriptEmitParams& parameters, ScriptParticle* records, uint32_t count);
    // The start colour of four particles with the variant chosen for the
    // gradients' key modes.
    PackedColor* EvaluateStartColor(PackedColor* out, const float* times, const float* randoms,
                                    ParticleGradient::Evaluate4Function variant) const
    {
        return (startColor.*variant)(out, times, randoms);
    }

    ParticleCurve startLifetime;
    ParticleCurve startSpeed;
    ParticleGradient startColor;
    // y and z only while sizePerAxis is set.
    ParticleCurve startSizeX, startSizeY, startSizeZ;
    // In radians; x and y only while rotationPerAxis is set.
    ParticleCurve startRotationX, startRotationY, startRotationZ;
    // A non-constant one rules out the analytic shortcuts.
    ParticleCurve gravityMultiplier;
    // Chance in 0..1 that a particle's start rotation and spin are negated.
    float rotationFlipChance = 0.0f;
    // Older data stored a factor of the emitter's velocity here; the system's
    // read of such data turns it into the emitter-velocity module.
    float legacyEmitterVelocityScale = 0.0f;
    int32_t maxParticles = kDefaultMaxParticles;
    bool sizePerAxis = false;
    bool rotationPerAxis = false;
    RandomState4 random;
    // Not stored; the defaults but during a child emission.
    PackedColor inheritedColor{255, 255, 255, 255};
    Vector3 inheritedSize = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 inheritedRotation = Vector3(0.0f, 0.0f, 0.0f);
    // At or below the small squared length: no axis.
    Vector3 inheritedAxis = Vector3(0.0f, 0.0f, 0.0f);
};

template <class Pass> void SpawnValuesModule::Transfer(Pass& pass)
{
    // No references among the values.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    pass.SetVersion(kSpawnValuesVersion);
    TransferBase(pass);
    bool extraFactor = false, plainGravity = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        extraFactor = pass.IsVersionAtMost(1);
        plainGravity = pass.IsVersionAtMost(2);
    }
    if (extraFactor)
        pass.TransferScalar(legacyEmitterVelocityScale, kLegacyEmitterVelocityFieldName, kFloatTypeName, 0);
    startLifetime.Transfer(pass, kSpawnLifetimeFieldName);
    startSpeed.Transfer(pass, kSpawnSpeedFieldName);
    startColor.Transfer(pass, kSpawnColorFieldName);
    startSizeX.Transfer(pass, kSpawnSizeXFieldName);
    startSizeY.Transfer(pass, kSpawnSizeYFieldName);
    startSizeZ.Transfer(pass, kSpawnSizeZFieldName);
    startRotationX.Transfer(pass, kSpawnRotationXFieldName);
    startRotationY.Transfer(pass, kSpawnRotationYFieldName);
    startRotationZ.Transfer(pass, kSpawnRotationZFieldName);
    pass.TransferScalar(rotationFlipChance, kSpawnFlipChanceFieldName, kFloatTypeName, 0);
    pass.TransferScalar(maxParticles, kSpawnMaxParticlesFieldName, kSInt32TypeName, 0);
    pass.TransferScalar(sizePerAxis, kSpawnSizePerAxisFieldName, kBoolTypeName, 0);
    pass.TransferScalar(rotationPerAxis, kSpawnRotationPerAxisFieldName, kBoolTypeName, 0);
    pass.Align();
    if (plainGravity)
    {
        float factor = gravityMultiplier.scalar;
        pass.TransferScalar(factor, kSpawnGravityFieldName, kFloatTypeName, 0);
        if (FieldWasRead(pass))
        {
            gravityMultiplier.mode = int16_t(ParticleCurveMode::Constant);
            gravityMultiplier.SetScalar(factor);
        }
    }
    else
        gravityMultiplier.Transfer(pass, kSpawnGravityFieldName);
}
