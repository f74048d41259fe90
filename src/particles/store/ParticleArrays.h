#pragma once

#include "core/containers/DynamicBitset.h"
#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The store's channels and lists.
constexpr MemoryCategory kParticleChannelCategory = MemoryCategory(68);
// Channels are read four particles at a time with aligned loads.
constexpr uint32_t kParticleChannelAlignment = 16;
// Ages are kept in percent of the lifetime; curves and kernels of the
// normalised age read them through this factor.
constexpr float kParticleAgeToNormalized = 0.01f;
// The rotation axis of a particle that was given none; read back for a store
// without axis channels as well.
inline constexpr Vector3 kDefaultParticleAxis = Vector3(0.0f, 0.0f, 1.0f);
// A start lifetime that marks "no lifetime given"; such a record starts at age 0.
constexpr float kInvalidParticleLifetime = -1.0f;

using ParticleFloatChannel = DynamicArray<float, kParticleChannelAlignment>;

// One trail point, simulation space, with the time it was laid.
struct TrailPoint
{
    float x, y, z, time;
};

// The trail points of every particle: particle i owns pointsPerParticle
// consecutive slots used as a ring.
struct TrailPointStorage
{
    DynamicArray<TrailPoint> points{kParticleChannelCategory};
    // Per particle: slot of the newest point, ring position of the oldest, point count.
    DynamicArray<int32_t> head{kParticleChannelCategory};
    DynamicArray<int32_t> start{kParticleChannelCategory};
    DynamicArray<int32_t> count{kParticleChannelCategory};
    int32_t particleCapacity = 0;
    int32_t pointsPerParticle = 0;

    // ringSize -1 keeps the current ring size, or 4 while it is below 4. A new
    // ring size or capacity repacks every ring oldest first from slot 0.
    void Reserve(int32_t capacity, int32_t ringSize);
    void CopyParticle(int32_t dst, int32_t src);
    void Release();
};

// The 120-byte particle record of the script calls: 30 words.
struct ScriptParticle
{
    float position[3];
    float velocity[3];
    float animatedVelocity[3];
    float birthVelocity[3];
    float axis[3];
    float rotation[3];
    float angularVelocity[3];
    float size[3];
    PackedColor color;
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    float customFloat[2];
};
static_assert(sizeof(ScriptParticle) == 120, "the script record is 30 words");

// The parameter record of a script emission: a particle record and the bytes
// that say which of its values are given. The script side's record ends after
// placeOnShape (130 bytes); ours pads to a whole word.
struct ScriptEmitParams
{
    ScriptParticle particle;
    // Not 0: the record's value is used as it is.
    uint8_t givesPosition;
    uint8_t givesVelocity;
    uint8_t givesAxis;
    uint8_t givesRotation;
    uint8_t givesAngularVelocity;
    uint8_t givesSize;
    uint8_t givesColor;
    uint8_t givesRandomSeed;
    uint8_t givesLifetime;
    // The emitter shape places the particle although the position is given.
    uint8_t placeOnShape;
};
static_assert(offsetof(ScriptEmitParams, givesPosition) == 120 &&
              offsetof(ScriptEmitParams, placeOnShape) == 129);

// A collision of one particle in the current step, in world space, as the
// scripts read it (all but componentId).
struct ParticleCollisionEvent
{
    Vector3 intersection;
    Vector3 normal;
    // The particle's velocity before the response.
    Vector3 velocity;
    int32_t colliderId;
    // The body the collider is attached to, or the collider, or the plane.
    int32_t componentId;
};
static_assert(sizeof(ParticleCollisionEvent) == 44);

// The live particles of one system as a structure of arrays, every channel of
// the particle count's length, padded to whole groups of four. The optional
// channels exist while their switch is on; switching one on fills it for the
// particles already present.
struct ParticleArrays
{
    ParticleArrays() = default;
    ParticleArrays(const ParticleArrays&) = delete;
    ParticleArrays& operator=(const ParticleArrays&) = delete;

    ParticleFloatChannel positionX{kParticleChannelCategory};
    ParticleFloatChannel positionY{kParticleChannelCategory};
    ParticleFloatChannel positionZ{kParticleChannelCategory};
    ParticleFloatChannel velocityX{kParticleChannelCategory};
    ParticleFloatChannel velocityY{kParticleChannelCategory};
    ParticleFloatChannel velocityZ{kParticleChannelCategory};
    // Added by modules for the current step only.
    ParticleFloatChannel animatedVelocityX{kParticleChannelCategory};
    ParticleFloatChannel animatedVelocityY{kParticleChannelCategory};
    ParticleFloatChannel animatedVelocityZ{kParticleChannelCategory};
    // The emitter's velocity at birth, while hasBirthVelocity.
    ParticleFloatChannel birthVelocityX{kParticleChannelCategory};
    ParticleFloatChannel birthVelocityY{kParticleChannelCategory};
    ParticleFloatChannel birthVelocityZ{kParticleChannelCategory};
    // While hasAxis.
    ParticleFloatChannel axisX{kParticleChannelCategory};
    ParticleFloatChannel axisY{kParticleChannelCategory};
    ParticleFloatChannel axisZ{kParticleChannelCategory};
    // Radians; x and y only while has3DRotation.
    ParticleFloatChannel rotationX{kParticleChannelCategory};
    ParticleFloatChannel rotationY{kParticleChannelCategory};
    ParticleFloatChannel rotationZ{kParticleChannelCategory};
    // While hasAngularVelocity; x and y only with has3DRotation as well.
    ParticleFloatChannel angularVelocityX{kParticleChannelCategory};
    ParticleFloatChannel angularVelocityY{kParticleChannelCategory};
    ParticleFloatChannel angularVelocityZ{kParticleChannelCategory};
    // The uniform size, or x; y and z only while has3DSize.
    ParticleFloatChannel size{kParticleChannelCategory};
    ParticleFloatChannel sizeY{kParticleChannelCategory};
    ParticleFloatChannel sizeZ{kParticleChannelCategory};
    DynamicArray<PackedColor, kParticleChannelAlignment> color{kParticleChannelCategory};
    DynamicArray<uint32_t, kParticleChannelAlignment> randomSeed{kParticleChannelCategory};
    // Percent of the lifetime: 0 at birth, 100 at its end.
    ParticleFloatChannel age{kParticleChannelCategory};
    // 1 / start lifetime.
    ParticleFloatChannel inverseLifetime{kParticleChannelCategory};
    // The first customFloatCount are kept.
    ParticleFloatChannel customFloat[2] = {ParticleFloatChannel{kParticleChannelCategory},
                                           ParticleFloatChannel{kParticleChannelCategory}};
    // The bit sets are freed with the store, so they take its category.
    DynamicBitset lightOwner{kParticleChannelCategory};
    DynamicArray<ParticleCollisionEvent> collisionEvents{kParticleChannelCategory};
    // Particle indices per trigger condition: inside, outside, enter, exit.
    DynamicArray<int32_t> triggerLists[4] = {
        DynamicArray<int32_t>{kParticleChannelCategory}, DynamicArray<int32_t>{kParticleChannelCategory},
        DynamicArray<int32_t>{kParticleChannelCategory}, DynamicArray<int32_t>{kParticleChannelCategory}};
    DynamicBitset insideTrigger{kParticleChannelCategory};
    TrailPointStorage trailPoints;
    // Each without storage (capacity 0) until something gives it some.
    DynamicArray<Vector4, kParticleChannelAlignment> customData[2] = {
        DynamicArray<Vector4, kParticleChannelAlignment>{kParticleChannelCategory},
        DynamicArray<Vector4, kParticleChannelAlignment>{kParticleChannelCategory}};
    bool hasAxis = false;
    bool hasAngularVelocity = false;
    bool has3DRotation = false;
    bool has3DSize = false;
    bool hasBirthVelocity = false;
    bool hasLightOwner = false;
    bool hasTrail = false;
    bool hasInsideTrigger = false;
    // The collision pass keeps its events in collisionEvents.
    bool recordsCollisionEvents = false;
    int32_t customFloatCount = 0;
    // Holders of the store: its system plus one per geometry job.
    std::atomic<int32_t> referenceCount{1};

    uint32_t GetCount() const { return positionX.size(); }
    uint32_t GetCapacity() const { return positionX.capacity(); }

    // Every present channel gets length n; the bit sets only grow.
    void Resize(uint32_t n);
    // Every present channel gets capacity n or more.
    void Reserve(uint32_t n);
    void CopyParticle(uint32_t dst, uint32_t src);
    // The last particle moves into the slot; the order is not kept.
    void RemoveParticle(uint32_t index);
    // Many removals at once: the copies dst[k] := src[k] in order, channel by
    // channel, then the count becomes newCount. The same store as the
    // CopyParticle calls one by one, with each channel's memory walked once.
    void ApplyMoves(const uint32_t* dst, const uint32_t* src, uint32_t moveCount, uint32_t newCount);

    void EnableAxis();
    // Positions of the four particles from index (a multiple of 4) moved by
    // the four-lane offsets.
    void AddToPositions4(uint32_t index, __m128 dx, __m128 dy, __m128 dz)
    {
        float* x = positionX.data() + index;
        float* y = positionY.data() + index;
        float* z = positionZ.data() + index;
        _mm_store_ps(x, _mm_add_ps(_mm_load_ps(x), dx));
        _mm_store_ps(y, _mm_add_ps(_mm_load_ps(y), dy));
        _mm_store_ps(z, _mm_add_ps(_mm_load_ps(z), dz));
    }
    void EnableAngularVelocity();
    void Enable3DRotation();
    void Enable3DSize();
    void EnableBirthVelocity();
    void EnableLightOwner();
    void EnableTrail();
    void SetInsideTriggerEnabled(bool on);
    void SetCustomFloatCount(int32_t n);
    // Off empties the collision events; nothing while the flag is unchanged.
    void SetCollisionEventRecording(bool on);
    // The events by componentId, each component's in the order they came.
    void SortCollisionEvents();
    // Every trail slot empty: no points, start 0, head at the ring's last slot.
    void ResetTrails();

    void WriteRecords(const ScriptParticle* records, uint32_t count, uint32_t firstIndex);
    void ReadRecords(ScriptParticle* out, uint32_t count, uint32_t firstIndex) const;
    void CopyCustomDataIn(int which, const Vector4* values, uint32_t count);
    void CopyCustomDataOut(int which, Vector4* values, uint32_t count) const;

    // The second half of adding particles: the last new particles fill the gap
    // between the count and the aligned first index, then the count becomes
    // first + count.
    void EndAppend(uint32_t alignedFirst, uint32_t first, uint32_t count);

    // Takes one more holder.
    void Retain() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one holder; true for the last one, who frees the store.
    bool DropReference() { return referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    // Frees every array, bit set and the trail storage.
    void Release();

private:
    template <class Visit> void ForEachChannel(Visit&& visit);
};

// The first half of adding particles: fits the request under maxParticles,
// reserves and resizes the store, and answers the index of the first group of
// four that the new particles are written from. count is written back with
// the number that fits; first is the count before.
uint32_t BeginAppendParticles(ParticleArrays& store, int32_t maxParticles, uint32_t& count, uint32_t& first);
