/*
 * Ages particles and applies forces, damping, rotation, growth and colour to them once per step,
 * in place. Update receives the emitter's array and shared update data, removes particles whose
 * energy has run out, and writes back fresh bounds and the largest size to expect. An empty array
 * takes another path, where WillAutodestruct decides whether the entity goes. Random forces come
 * from one file-wide generator, which Update works on as a local copy and stores back after the
 * loop.
 */
#include "particles/legacy/LegacyParticleAnimator.h"

#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(LegacyParticleAnimator)

namespace
{

constexpr uint32_t kLegacyAnimatorSeed = 2;

RandomState s_AnimatorRandom = MakeSeededRandom(kLegacyAnimatorSeed);

// Copying the bytes avoids aliasing trouble, and since FromWord copies them back the same way,
// channels keep their places whatever the byte order.
uint32_t Word(PackedColor c)
{
    uint32_t w;
    std::memcpy(&w, &c, 4);
    return w;
}

PackedColor FromWord(uint32_t w)
{
    PackedColor c;
    std::memcpy(static_cast<void*>(&c), &w, 4);
    return c;
}

// Adding a half before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5, so 128.
uint8_t ToByte(float c)
{
    return uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

RandomState& GetLegacyAnimatorRandom()
{
    return s_AnimatorRandom;
}

void ResetLegacyAnimatorRandom()
{
    s_AnimatorRandom = MakeSeededRandom(kLegacyAnimatorSeed);
}

namespace
{

// The per-particle draws and blends, kept inside the animator's loop.
[[gnu::always_inline]] inline Vector3 SymmetricDraw(RandomState& generator, const Vector3& halfExtents)
{
    // Separate statements pin the draw order; C++ leaves the evaluation order of function
    // arguments open.
    Vector3 v;
    v.z = generator.RangeFloat(-halfExtents.z, halfExtents.z);
    v.y = generator.RangeFloat(-halfExtents.y, halfExtents.y);
    v.x = generator.RangeFloat(-halfExtents.x, halfExtents.x);
    return v;
}

// Blends two channels per multiplication, each with 8 spare bits above it. A falling channel wraps
// around as unsigned, and the mask after the addition drops the excess: from 200 to 100 with w =
// 128 gives 200 - 50 = 150. Since the shift divides by 256, going from 0 to 255 with w = 255 ends
// at 254.
[[gnu::always_inline]] inline PackedColor BlendWords(PackedColor a, PackedColor b, uint32_t w)
{
    const uint32_t wa = Word(a), wb = Word(b);
    const uint32_t rbA = wa & 0x00FF00FFu, rbB = wb & 0x00FF00FFu;
    const uint32_t gaA = (wa >> 8) & 0x00FF00FFu, gaB = (wb >> 8) & 0x00FF00FFu;
    const uint32_t rb = (rbA + (((rbB - rbA) * w) >> 8)) & 0x00FF00FFu;
    const uint32_t ga = (gaA + (((gaB - gaA) * w) >> 8)) & 0x00FF00FFu;
    return FromWord(rb | (ga << 8));
}

} // namespace

Vector3 LegacyRandomSymmetricVector(RandomState& generator, const Vector3& halfExtents)
{
    return SymmetricDraw(generator, halfExtents);
}

PackedColor LegacyBlendColor(PackedColor a, PackedColor b, uint32_t w)
{
    return BlendWords(a, b, w);
}

LegacyParticleAnimator::LegacyParticleAnimator(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode)
{
    const uint8_t alphas[5] = {10, 180, 255, 180, 10};
    for (int i = 0; i < 5; ++i)
        colorKeys[i] = PackedColor(255, 255, 255, alphas[i]);
}

// State 1 means armed and 2 means particles have been seen since. In state 1 an empty emitter
// counts as finished only if it has emitted and has stopped; in state 2 being empty is enough for
// Update to destroy the entity.
bool LegacyParticleAnimator::WillAutodestruct(const LegacyParticleUpdateData& data) const
{
    return autodestruct != 0 && IsWorldRunning() &&
           (autodestruct == 2 || (data.hasEmitted && !data.emitting));
}

void LegacyParticleAnimator::GetColorKeys(Color out[5]) const
{
    for (int i = 0; i < 5; ++i)
        out[i] = Color(colorKeys[i].r / 255.0f, colorKeys[i].g / 255.0f, colorKeys[i].b / 255.0f,
                       colorKeys[i].a / 255.0f);
}

void LegacyParticleAnimator::SetColorKeys(const Color in[5])
{
    for (int i = 0; i < 5; ++i)
        colorKeys[i] = PackedColor(ToByte(in[i].r), ToByte(in[i].g), ToByte(in[i].b), ToByte(in[i].a));
}

void LegacyParticleAnimator::Update(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt)
{
    if (particles.empty())
    {
        if (WillAutodestruct(data))
            if (Entity* entity = GetEntity())
                DestroyObjectDelayed(entity, kLegacyAutodestructDelay);
        return;
    }
    // Has to come before the stopSimulation return, so that a halted animator still notes that
    // there were particles.
    if (autodestruct == 1)
        autodestruct = 2;
    if (stopSimulation)
        return;
    data.ResetBounds();

    Entity* entity = GetEntity();
    // The axis is brought into the space the particles are simulated in, since it is crossed with
    // their velocities below.
    Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    Vector3 axis;
    if (data.worldSpace)
        axis = worldRotationAxis + (transform ? transform->RotateToWorld(localRotationAxis) : localRotationAxis);
    else
        axis = (transform ? transform->RotateToLocal(worldRotationAxis) : worldRotationAxis) + localRotationAxis;
    axis *= dt;
    // Powers of dt make damping and growth independent of the frame rate: a damping of 0.25 gives
    // 0.5 for half a second, and two such steps give 0.25 again.
    const float dampingFactor = std::pow(std::clamp(damping, 0.0f, 1.0f), dt);
    const float growthFactor = std::pow(sizeGrow + 1.0f, dt);
    const Vector3 constantStep = force * dt;
    const Vector3 randomHalf = randomForce * dt;
    // Reversed because energy counts down: index 0 is the colour at death, index 4 the colour at
    // birth.
    const PackedColor keys[5] = {colorKeys[4], colorKeys[3], colorKeys[2], colorKeys[1], colorKeys[0]};
    // Locals, so that the writes to the records do not reload them.
    const bool animate = animateColor;
    LegacyParticleUpdateData bounds;
    // Nothing called in the loop may draw from the shared generator, as storing this copy back
    // would undo its progress.
    RandomState random = s_AnimatorRandom;

    for (uint32_t i = 0; i < particles.size();)
    {
        LegacyParticle& p = particles[i];
        p.energy -= dt;
        // Written as a negated comparison so that a NaN energy also removes the particle. The last
        // particle moves into slot i, so i stays put to process it next.
        if (!(p.energy > 0.0f))
        {
            particles.RemoveSwapLast(i);
            continue;
        }
        if (animate)
        {
            // With energy 1.5 of 4, t is 1.5, so j = 1 and w = 128, halfway between colorKeys[3]
            // and colorKeys[2]. The cap keeps j at 3 or less when energy equals or exceeds
            // startEnergy, so that j + 1 stays inside the table.
            const float t = std::min(p.startEnergy > 0.0f ? p.energy * 4.0f / p.startEnergy : 0.0f,
                                     4.0f - kLegacyColorKeyEpsilon);
            const uint32_t j = uint32_t(std::max(t, 0.0f));
            const uint32_t w = uint32_t((t - float(j)) * 255.0f + 0.5f);
            p.color = BlendWords(keys[j], keys[j + 1], w);
        }
        p.velocity *= dampingFactor;
        p.velocity += constantStep;
        p.velocity += SymmetricDraw(random, randomHalf);
        p.velocity += Cross(axis, p.velocity);
        // Uses the velocity just updated, so forces already act on this step's movement.
        p.position += p.velocity * dt;
        p.size *= growthFactor;
        bounds.ExtendBounds(p.position);
        p.rotation += p.angularVelocity * dt;
        ++i;
    }
    s_AnimatorRandom = random;
    data.boundsMin = bounds.boundsMin;
    data.boundsMax = bounds.boundsMax;
    // Shrinking particles are largest at birth. Otherwise the bound is the size after a full life:
    // a size of 2 with growth 1 over 3 seconds gives 16.
    data.maxGrownSize = sizeGrow < 0.0f ? data.maxSize : data.maxSize * std::pow(1.0f + sizeGrow, data.maxEnergy);
}
