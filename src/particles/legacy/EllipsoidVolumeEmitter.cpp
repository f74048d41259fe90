/*
 * Gives new particles their start state inside an ellipsoidal shell, and holds the shared steps
 * that draw a particle's life, path, random velocity, spin and size. InitNewParticles walks the
 * records from first to the end of the array and hands each to InitParticle, which runs the shared
 * steps around its own shell draw. The ellipsoid's draws all come from one file-wide generator, so
 * adding, dropping or reordering a draw changes what later particles get. The shared steps draw
 * from whichever generator they are passed.
 */
#include "particles/legacy/EllipsoidVolumeEmitter.h"

#include "app/TimeManager.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(EllipsoidVolumeEmitter)

namespace
{

constexpr uint32_t kEllipsoidEmitterSeed = 3;
constexpr float kTwoPi = 6.28318530717958647692f;
// A surface direction shorter than this gives no push.
constexpr float kTangentThreshold = 1.0e-5f;

RandomState s_EllipsoidRandom = MakeSeededRandom(kEllipsoidEmitterSeed);

Vector3 NormalizeOrZero(const Vector3& v)
{
    const float length = v.Magnitude();
    return length > kTangentThreshold ? v / length : Vector3();
}

} // namespace

RandomState& GetEllipsoidEmitterRandom()
{
    return s_EllipsoidRandom;
}

void ResetEllipsoidEmitterRandom()
{
    s_EllipsoidRandom = MakeSeededRandom(kEllipsoidEmitterSeed);
}

float LegacyFrameDeltaTime()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetDeltaTime() : 0.0f;
}

// Life is drawn first, then two independent slides: up to one frame's travel along the emitter's
// velocity, and a point between the previous and the current emitter position. In local space both
// positions are zero, so the second slide adds nothing, but its draw is still used up.
void LegacyFinishLifetimeAndPath(const LegacyParticleEmitter& emitter, RandomState& generator,
                                 LegacyParticle& particle, const Vector3& emitterVelocity, float dt)
{
    emitter.InitLifetime(generator, particle, dt);
    const Vector3& previous = emitter.GetPreviousEmitterPosition();
    particle.position = previous;
    const float along = generator.NextFloat01();
    particle.position += emitterVelocity * ((1.0f - along) * dt);
    const float spread = generator.NextFloat01();
    particle.position += (emitter.GetEmitterPosition() - previous) * spread;
}

void LegacyAddRandomVelocity(const LegacyParticleEmitter& emitter, RandomState& generator,
                             LegacyParticle& particle, const Matrix3x3& rotation)
{
    const Vector3 r = generator.PointInBall();
    const Vector3& half = emitter.randomVelocity;
    particle.velocity += rotation.MultiplyVector(Vector3(r.x * half.x, r.y * half.y, r.z * half.z));
}

void LegacyFinishParticle(const LegacyParticleEmitter& emitter, RandomState& generator, LegacyParticle& particle)
{
    // With random rotation off no number is drawn, so this switch also shifts the spin and size
    // draws that follow.
    if (emitter.randomRotation)
    {
        const float u = generator.NextFloat01();
        particle.rotation = (1.0f - u) * kTwoPi;
    }
    else
        particle.rotation = 0.0f;
    // Runs from angularVelocity plus the random part at u = 0 down to minus it at u = 1: with 30
    // and a random 90, from 120 to -60 degrees per second, stored in radians.
    const float u = generator.NextFloat01();
    const float spin = (1.0f - u) * emitter.randomAngularVelocity - u * emitter.randomAngularVelocity +
                       emitter.angularVelocity;
    particle.angularVelocity = LegacyDegreesToRadians(spin);
    particle.color = PackedColor(255, 255, 255, 255);
    const float s = generator.NextFloat01();
    particle.size = (1.0f - s) * emitter.maxSize + s * emitter.minSize;
}

// The cube root spreads points evenly by volume instead of crowding them at the centre. With k =
// 0.125, u = 0 gives factor 1 (the surface), u = 0.5 about 0.825 and u = 1 gives 0.5, the inner
// edge holding an eighth of the volume.
Vector3 EllipsoidVolumeEmitter::RandomPointInShell()
{
    const Vector3 d = s_EllipsoidRandom.PointOnSphere();
    const float u = s_EllipsoidRandom.NextFloat01();
    const float k = innerVolumeFraction;
    const float factor = std::cbrt(u * k + (1.0f - u));
    return Vector3(ellipsoidRadii.x * d.x, ellipsoidRadii.y * d.y, ellipsoidRadii.z * d.z) * factor;
}

void EllipsoidVolumeEmitter::InitParticle(LegacyParticle& particle, const Vector3& emitterVelocity,
                                          const Matrix3x3& rotation, float dt)
{
    // This assigns the position outright, so it must run before the shell offset is added.
    LegacyFinishLifetimeAndPath(*this, s_EllipsoidRandom, particle, emitterVelocity, dt);
    const Vector3 p = RandomPointInShell();
    particle.position += rotation.MultiplyVector(p);
    particle.velocity = emitterVelocity;
    LegacyAddRandomVelocity(*this, s_EllipsoidRandom, particle, rotation);
    // Horizontal and at right angles to p, so it pushes around the y axis; a point on that axis
    // gets no push from it.
    const Vector3 t1 = NormalizeOrZero(Vector3(p.z, 0.0f, -p.x));
    const Vector3 t2 = NormalizeOrZero(Vector3(p.x, 0.0f, -p.y));
    const Vector3 t3 = NormalizeOrZero(p);
    particle.velocity += rotation.MultiplyVector(t1 * tangentVelocity.x) +
                         rotation.MultiplyVector(t2 * tangentVelocity.y) +
                         rotation.MultiplyVector(t3 * tangentVelocity.z);
    LegacyFinishParticle(*this, s_EllipsoidRandom, particle);
}

void EllipsoidVolumeEmitter::InitNewParticles(LegacyParticleArray& particles, const Vector3& emitterVelocity,
                                              const Matrix3x3& rotation, uint32_t first)
{
    const float dt = LegacyFrameDeltaTime();
    for (uint32_t i = first; i < particles.size(); ++i)
    {
        InitParticle(particles[i], emitterVelocity, rotation, dt);
        m_UpdateData.ExtendBounds(particles[i].position);
    }
}
