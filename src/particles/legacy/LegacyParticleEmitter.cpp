/*
 * Owns the particles of one emitter and drives their frame: Update emits, then passes the array
 * and update data to the animator and the collider on the same entity. Emit works out how many
 * particles are due and SpawnParticles appends them, leaving their start state to the virtual
 * InitNewParticles. Script calls can also add, read or replace particles directly. Emitters are
 * chained in a global list through a node embedded in each, which SetInActiveList alone links and
 * unlinks. The array below is a raw block of records moved by memcpy, so a LegacyParticle must
 * stay trivially copyable.
 */
#include "particles/legacy/LegacyParticleEmitter.h"

#include "core/memory/Allocation.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

GANNET_DEFINE_TRANSFER_ENTRIES(LegacyParticleEmitter)

namespace
{

constexpr uint32_t kLegacyEmitterSeed = 5;
constexpr float kPi = 3.14159265358979323846f;

RandomState s_EmitterRandom = MakeSeededRandom(kLegacyEmitterSeed);

// The global list of active emitters: linking puts a node at the head, the
// frame hook walks from the tail.
LegacyEmitterListNode* s_ActiveHead = nullptr;
LegacyEmitterListNode* s_ActiveTail = nullptr;
// Changed only together with the links in SetInActiveList, so it matches the length of the list.
uint32_t s_ActiveCount = 0;

Transform* TransformOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

} // namespace

RandomState& GetLegacyEmitterRandom()
{
    return s_EmitterRandom;
}

void ResetLegacyEmitterRandom()
{
    s_EmitterRandom = MakeSeededRandom(kLegacyEmitterSeed);
}

// Starting at the tail yields the emitters in the order they were linked. Those beyond capacity
// are left out, and count tells how many ids were written.
void CollectActiveLegacyEmitters(InstanceId* out, uint32_t capacity, uint32_t& count)
{
    count = 0;
    for (LegacyEmitterListNode* node = s_ActiveTail; node && count < capacity; node = node->previous)
        out[count++] = InstanceIdOf(node->owner);
}

uint32_t GetActiveLegacyEmitterCount()
{
    return s_ActiveCount;
}

float LegacyDegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * kPi;
}

float LegacyRadiansToDegrees(float radians)
{
    return radians * 0.5f / kPi * 360.0f;
}

float LegacySafeReciprocal(float x)
{
    return x != 0.0f ? 1.0f / x : 1.0f;
}

// ---- the particle array ------------------------------------------------------------------------------

LegacyParticleArray::~LegacyParticleArray()
{
    if (m_Begin)
        FreeTagged(m_Begin, kLegacyParticleCategory);
}

// Grows by half, or to what is needed if that is more: from 10, a request for 11 gives 15, while
// from 1 half rounds to nothing and a request for 2 gives 2. References and pointers to particles
// are invalid afterwards.
void LegacyParticleArray::Grow(uint32_t needed)
{
    const uint32_t grown = std::max(needed, capacity() + capacity() / 2);
    void* block = AllocateTagged(uint32_t(grown * sizeof(LegacyParticle)), kLegacyParticleCategory, 16,
                                 __FILE__, __LINE__);
    LegacyParticle* fresh = static_cast<LegacyParticle*>(block);
    // The size has to be taken, and the records copied, before the old block is freed and the
    // pointers change.
    const uint32_t count = size();
    if (count)
        std::memcpy(static_cast<void*>(fresh), m_Begin, size_t(count) * sizeof(LegacyParticle));
    if (m_Begin)
        FreeTagged(m_Begin, kLegacyParticleCategory);
    m_Begin = fresh;
    m_End = fresh + count;
    m_CapacityEnd = fresh + grown;
}

void LegacyParticleArray::reserve(uint32_t count)
{
    if (count > capacity())
        Grow(count);
}

// Added records are zeroed, which is the state subclasses start from in InitNewParticles.
// Shrinking only moves the end and keeps the block, so clearing and refilling needs no allocation.
void LegacyParticleArray::resize(uint32_t count)
{
    const uint32_t old = size();
    if (count > capacity())
        Grow(count);
    if (count > old)
        std::memset(static_cast<void*>(m_Begin + old), 0, size_t(count - old) * sizeof(LegacyParticle));
    m_End = m_Begin + count;
}

// The particle passed must not be a record of this array, since growing frees the old block before
// the copy.
void LegacyParticleArray::push_back(const LegacyParticle& particle)
{
    const uint32_t count = size();
    if (count == capacity())
        Grow(count + 1);
    m_Begin[count] = particle;
    m_End = m_Begin + count + 1;
}

// Constant time, but the order is not kept: removing index 1 from A, B, C, D leaves A, D, C. The
// array must not be empty and i must be a valid index. Loops that call this must look at index i
// again.
void LegacyParticleArray::RemoveSwapLast(uint32_t i)
{
    --m_End;
    if (m_Begin + i != m_End)
        m_Begin[i] = *m_End;
}

// ---- update data --------------------------------------------------------------------------------------

void LegacyParticleUpdateData::ResetBounds()
{
    // A minimum above the maximum marks an empty box, so the origin is not counted in by accident.
    const float inf = std::numeric_limits<float>::infinity();
    boundsMin = Vector3(inf, inf, inf);
    boundsMax = Vector3(-inf, -inf, -inf);
}


// ---- the emitter ---------------------------------------------------------------------------------------

LegacyParticleEmitter::LegacyParticleEmitter(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode)
{
    m_ActiveListNode.owner = this;
}

LegacyParticleEmitter::~LegacyParticleEmitter()
{
    // The list node lives inside the emitter, so it must be unlinked before its memory goes.
    SetInActiveList(false);
}

// The plain emitter leaves new records zeroed and only takes in their positions; subclasses
// override this to fill them.
void LegacyParticleEmitter::InitNewParticles(LegacyParticleArray& particles, const Vector3&, const Matrix3x3&,
                                             uint32_t first)
{
    for (uint32_t i = first; i < particles.size(); ++i)
        m_UpdateData.ExtendBounds(particles[i].position);
}

// In local space the emitter is the origin of its own particles, so zero is the right answer
// there, and also the fallback without a transform.
Vector3 LegacyParticleEmitter::CurrentEmitterPosition() const
{
    Transform* transform = TransformOf(*this);
    return worldSpace && transform ? transform->GetWorldPosition() : Vector3();
}

// A burst outside the frame's emission. Resetting the positions and passing an inverse time of 0
// both keep emitter movement out of the particles' velocity. It is not held to the reserve that
// limits Emit, only to kMaxLegacyParticles.
void LegacyParticleEmitter::EmitCount(int32_t count)
{
    ResetEmitterPositions();
    if (count > 0)
        SpawnParticles(uint32_t(count), 0.0f);
}

void LegacyParticleEmitter::ResetEmitterPositions()
{
    m_EmitterPosition = m_PreviousEmitterPosition = CurrentEmitterPosition();
}

void LegacyParticleEmitter::Update(float dt)
{
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || !m_Enabled)
        return;
    // Set before the animator runs, which raises the grown size from these values; without an
    // animator they stand as they are.
    m_UpdateData.maxSize = m_UpdateData.maxGrownSize = maxSize;
    m_UpdateData.maxEnergy = std::clamp(maxEnergy, 0.0f, kLegacyEnergyCap);
    m_UpdateData.worldSpace = worldSpace;
    // Stays set after emission stops, until Deactivate clears it. Together with emitting it tells
    // the animator that an emitter has finished, not that it has yet to start.
    if (m_Emit)
        m_UpdateData.hasEmitted = true;
    m_UpdateData.emitting = m_Emit;
    LegacyParticleAnimator* animator = entity->GetComponent<LegacyParticleAnimator>();
    // A one-shot emitter refills whenever its array is empty. If the animator is about to destroy
    // the entity for being empty, a new burst here would prevent that. Emission comes before the
    // animator, so new particles take their first step in the same frame.
    if (m_Emit && !(animator && oneShot && m_Particles.empty() && animator->WillAutodestruct(m_UpdateData)))
        Emit(dt);
    if (animator)
        animator->Update(m_Particles, m_UpdateData, dt);
    if (LegacyParticleCollider* collider = entity->GetComponent<LegacyParticleCollider>())
        collider->Update(m_Particles, m_UpdateData, dt);
    if (LegacyParticleRenderer* renderer = entity->GetComponent<LegacyParticleRenderer>())
        renderer->SetInActiveList(true);
}

void LegacyParticleEmitter::Emit(float dt)
{
    // A negative emission from data would size the array below its particles.
    const float highest = std::max(maxEmission, 0.0f);
    const float lowest = std::max(minEmission, 0.0f);
    // For steady emission the reserve is the most particles alive at once: 50 per second living up
    // to 3 seconds need 150. For one-shot emitters maxEmission is itself the size of the burst.
    uint32_t reserve;
    if (!oneShot)
        reserve = uint32_t(std::ceil(std::min(std::max(maxEnergy, 0.0f) * highest, kLegacyReserveCap)));
    else
        reserve = uint32_t(std::min(highest, kLegacyReserveCap) + 0.5f);
    m_Particles.reserve(reserve);

    // Drawn on each call, even if no particle comes of it, so the sequence depends on the number
    // of calls.
    const float u = s_EmitterRandom.NextFloat01();
    const float rate = std::min((1.0f - u) * highest + u * lowest, float(reserve));
    uint32_t count;
    if (!oneShot)
    {
        // The fraction is carried over so that slow rates still emit: at 50 per second and 0.016
        // seconds, x is 0.8 and nothing is emitted, then 1.6 emits one and carries 0.6.
        const float x = rate * dt + m_EmissionRemainder;
        count = x > 0.0f ? uint32_t(x) : 0;
        m_EmissionRemainder = x - float(count);
    }
    else
        count = m_Particles.empty() ? uint32_t(rate + 0.5f) : 0;
    // Emission never grows the array, so its capacity acts as the limit on live particles. What is
    // cut off here is lost, not carried over.
    count = std::min(count, m_Particles.capacity() - m_Particles.size());

    if (worldSpace)
    {
        // The old position must be saved before it is replaced, as new particles are spread
        // between the two.
        m_PreviousEmitterPosition = m_EmitterPosition;
        m_EmitterPosition = CurrentEmitterPosition();
    }
    else
        m_EmitterPosition = m_PreviousEmitterPosition = Vector3();
    if (count > 0)
        SpawnParticles(count, LegacySafeReciprocal(dt));
}

void LegacyParticleEmitter::SpawnParticles(uint32_t count, float inverseDt)
{
    if (count == 0)
        return;
    // Collapses the path to one point, so that particles are not strung out from an outdated
    // position.
    if (m_PositionNeedsRefresh)
    {
        ResetEmitterPositions();
        m_PositionNeedsRefresh = false;
    }
    const uint32_t old = m_Particles.size();
    const uint32_t target = std::min(old + count, kMaxLegacyParticles);
    if (target <= old)
        return;
    // The records must exist before InitNewParticles runs, which fills those from old to the end.
    m_Particles.resize(target);
    Vector3 velocity;
    Matrix3x3 rotation;
    ComputeSpawnFrame(velocity, rotation, inverseDt);
    InitNewParticles(m_Particles, velocity, rotation, old);
}

// Gives the base velocity and the rotation for a batch of new particles, both in the space they
// are simulated in.
void LegacyParticleEmitter::ComputeSpawnFrame(Vector3& outVelocity, Matrix3x3& outRotation, float inverseDt)
{
    Transform* transform = TransformOf(*this);
    if (worldSpace)
    {
        m_EmitterPosition = CurrentEmitterPosition();
        if (transform)
            QuaternionToMatrix3x3(transform->GetWorldRotation(), outRotation);
        else
            outRotation.SetIdentity();
        // Distance times inverse time is the emitter's speed: 0.2 units in 0.02 seconds is 10 per
        // second, of which a scale of 0.05 passes on 0.5.
        const Vector3 moved = m_EmitterPosition - m_PreviousEmitterPosition;
        outVelocity = outRotation.MultiplyVector(localVelocity) + worldVelocity +
                      moved * (inverseDt * emitterVelocityScale);
    }
    else
    {
        // Local particles turn with their entity, so only the world velocity needs converting, and
        // emitter movement plays no part.
        outRotation.SetIdentity();
        outVelocity = localVelocity + (transform ? transform->RotateToLocal(worldVelocity) : worldVelocity);
    }
}

// u = 0 gives maxEnergy and u = 1 gives minEnergy. The frame time is added to energy because the
// animator takes dt off in the same frame; a life of 2 with dt 0.1 starts at 2.1 plus the margin.
// startEnergy leaves both out, so colour is measured against the real life span.
void LegacyParticleEmitter::InitLifetime(RandomState& generator, LegacyParticle& particle, float dt) const
{
    const float u = generator.NextFloat01();
    const float e = std::clamp((1.0f - u) * maxEnergy + u * minEnergy, 0.0f, kLegacyEnergyCap);
    particle.startEnergy = e;
    particle.energy = e + dt + kLegacyEnergyMargin;
}

void LegacyParticleEmitter::SetInActiveList(bool active)
{
    LegacyEmitterListNode& node = m_ActiveListNode;
    // Repeated calls with the same state do nothing, so callers need not track whether the emitter
    // is linked.
    if (active == node.linked)
        return;
    if (active)
    {
        node.previous = nullptr;
        node.next = s_ActiveHead;
        if (s_ActiveHead)
            s_ActiveHead->previous = &node;
        else
            s_ActiveTail = &node;
        s_ActiveHead = &node;
        node.linked = true;
        ++s_ActiveCount;
        return;
    }
    // A missing neighbour means the node was at that end of the list, so the head or tail moves
    // instead.
    if (node.previous)
        node.previous->next = node.next;
    else
        s_ActiveHead = node.next;
    if (node.next)
        node.next->previous = node.previous;
    else
        s_ActiveTail = node.previous;
    node.next = node.previous = nullptr;
    node.linked = false;
    --s_ActiveCount;
}

// The enabled flag is not looked at: a disabled emitter stays linked and Update returns early for
// it.
void LegacyParticleEmitter::RelinkByActivity()
{
    Entity* entity = GetEntity();
    SetInActiveList(entity && entity->IsEffectivelyActive());
}

// Turning emission on again resets the positions, so no particles are spread along the way covered
// while it was off. Turning it off leaves live particles to run out.
void LegacyParticleEmitter::SetEmit(bool emit)
{
    if (emit == m_Emit)
        return;
    m_Emit = emit;
    RelinkByActivity();
    if (emit)
        ResetEmitterPositions();
}

void LegacyParticleEmitter::ClearParticles()
{
    m_Particles.resize(0);
    RelinkByActivity();
}

// Values are used as given, in the particles' own space, with angles in degrees. Once the array
// holds kMaxLegacyParticles, further calls are ignored. No frame time is added to the energy, so
// the first animator step already shortens it.
void LegacyParticleEmitter::EmitOne(const Vector3& position, const Vector3& velocity, float size, float energy,
                                    PackedColor color, float rotationDegrees, float angularVelocityDegrees)
{
    if (m_Particles.size() >= kMaxLegacyParticles)
        return;
    LegacyParticle particle{};
    particle.position = position;
    particle.velocity = velocity;
    particle.size = size;
    particle.energy = particle.startEnergy = energy;
    particle.color = color;
    particle.rotation = LegacyDegreesToRadians(rotationDegrees);
    particle.angularVelocity = LegacyDegreesToRadians(angularVelocityDegrees);
    m_Particles.push_back(particle);
    m_UpdateData.ExtendBounds(position);
    RelinkByActivity();
}

bool LegacyParticleEmitter::GetParticles(LegacyParticleScriptRecord* out, int32_t first, int32_t count) const
{
    // The sum is taken in 64 bits, since first and count near the top of the 32-bit range would
    // overflow. On failure nothing is written to out.
    if (first < 0 || count < 0 || int64_t(first) + int64_t(count) > int64_t(m_Particles.size()))
    {
        LogMessage("The particles asked for lie outside the emitter's particles", 0, __FILE__, __LINE__, 1, this);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const LegacyParticle& p = m_Particles[uint32_t(first + i)];
        LegacyParticleScriptRecord& r = out[i];
        r.position = p.position;
        r.velocity = p.velocity;
        r.size = p.size;
        r.rotation = LegacyRadiansToDegrees(p.rotation);
        r.angularVelocity = LegacyRadiansToDegrees(p.angularVelocity);
        r.energy = p.energy;
        r.startEnergy = p.startEnergy;
        r.color[0] = p.color.r / 255.0f;
        r.color[1] = p.color.g / 255.0f;
        r.color[2] = p.color.b / 255.0f;
        r.color[3] = p.color.a / 255.0f;
    }
    return true;
}

// Replaces all particles; a null pointer or negative count clears them.
void LegacyParticleEmitter::SetParticles(const LegacyParticleScriptRecord* in, int32_t count)
{
    if (count < 0 || !in)
        count = 0;
    if (uint32_t(count) > kMaxLegacyParticles)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "An emitter holds at most %u particles; only the first %u are set",
                      kMaxLegacyParticles, kMaxLegacyParticles);
        LogMessage(text, 0, __FILE__, __LINE__, 0x200, this);
        count = int32_t(kMaxLegacyParticles);
    }
    m_UpdateData.ResetBounds();
    // Sized for all records first, so that writing through kept stays in range; the resize at the
    // end cuts off the slots of skipped ones.
    m_Particles.resize(uint32_t(count));
    uint32_t kept = 0;
    auto channel = [](float c) { return uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (int32_t i = 0; i < count; ++i)
    {
        const LegacyParticleScriptRecord& r = in[i];
        m_UpdateData.ExtendBounds(r.position);
        // Records without energy left, or with a NaN, are dropped, and later ones close the gap.
        if (!(r.energy > 0.0f))
            continue;
        LegacyParticle& p = m_Particles[kept++];
        p.position = r.position;
        p.velocity = r.velocity;
        p.size = r.size;
        p.rotation = LegacyDegreesToRadians(r.rotation);
        p.angularVelocity = LegacyDegreesToRadians(r.angularVelocity);
        p.energy = r.energy;
        // Keeps energy from exceeding startEnergy, so the particle starts within its colour range.
        p.startEnergy = std::max(r.energy, r.startEnergy);
        p.color = PackedColor(channel(r.color[0]), channel(r.color[1]), channel(r.color[2]), channel(r.color[3]));
    }
    m_Particles.resize(kept);
}

void LegacyParticleEmitter::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    // Starts the path at the loaded position, so the first particles do not trail from an old one.
    if (entity && entity->IsEffectivelyActive())
        ResetEmitterPositions();
    if (oneShot)
        ClearParticles();
    RelinkByActivity();
}

// Particles stay in the array. Clearing hasEmitted means that emission before this point no longer
// counts toward autodestruction.
void LegacyParticleEmitter::Deactivate(int32_t)
{
    m_UpdateData.hasEmitted = false;
    SetInActiveList(false);
}

void LegacyParticleEmitter::SetEnabledVirtual(bool enabled)
{
    if (enabled != m_Enabled)
        m_Enabled = enabled;
}
