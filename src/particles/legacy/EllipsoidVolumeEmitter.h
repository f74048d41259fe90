#pragma once

#include "particles/legacy/LegacyParticleEmitter.h"

constexpr int32_t kEllipsoidVolumeEmitterClassId = 15;

inline constexpr const char* kEllipsoidRadiiField = "m_Ellipsoid";
inline constexpr const char* kEllipsoidInnerFractionField = "m_MinEmitterRange";

// Spreads new particles inside an ellipsoidal shell around the emitter and
// can push them along the shell's surface directions.
class EllipsoidVolumeEmitter : public LegacyParticleEmitter
{
    GANNET_CLASS(EllipsoidVolumeEmitter, LegacyParticleEmitter)
    GANNET_TRANSFER_ENTRIES()
public:
    using LegacyParticleEmitter::LegacyParticleEmitter;

    void InitNewParticles(LegacyParticleArray& particles, const Vector3& emitterVelocity,
                          const Matrix3x3& rotation, uint32_t first) override;
    // One particle's full start state from the given dt.
    void InitParticle(LegacyParticle& particle, const Vector3& emitterVelocity, const Matrix3x3& rotation, float dt);
    // A point of the shell between innerVolumeFraction of the volume and the surface.
    Vector3 RandomPointInShell();

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.Align();
        TransferVector3(pass, ellipsoidRadii, kEllipsoidRadiiField);
        pass.TransferScalar(innerVolumeFraction, kEllipsoidInnerFractionField, kFloatTypeName, 0);
    }

    Vector3 ellipsoidRadii{1.0f, 1.0f, 1.0f};
    float innerVolumeFraction = 0.0f;
};

RandomState& GetEllipsoidEmitterRandom();
void ResetEllipsoidEmitterRandom();

// The draws every concrete emitter ends a new particle with, in their fixed
// order: life (F1), the place along the last frame (F2, F3) come first; these
// are the random velocity (F5) and the rotation, spin, colour and size (F6 to F9).
void LegacyFinishLifetimeAndPath(const LegacyParticleEmitter& emitter, RandomState& generator,
                                 LegacyParticle& particle, const Vector3& emitterVelocity, float dt);
void LegacyAddRandomVelocity(const LegacyParticleEmitter& emitter, RandomState& generator,
                             LegacyParticle& particle, const Matrix3x3& rotation);
void LegacyFinishParticle(const LegacyParticleEmitter& emitter, RandomState& generator, LegacyParticle& particle);
// The frame's delta time from the time manager, 0 without one.
float LegacyFrameDeltaTime();
