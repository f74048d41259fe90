// The particles that scripts add themselves: a number emitted at the current
// emitter transform, one record given whole, records whose start values are
// partly given, and a whole new set of particles. Every caller has waited for
// the update jobs; all four run on the main thread.

#include "app/TimeManager.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cstring>

namespace
{

// Parameter copies up to this many bytes stay on the stack.
constexpr uint32_t kStackParameterBytes = 2000;

// Without a time manager the clock reads zero.
double ClockNow()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}

bool NonZero(float a, float b, float c)
{
    return a != 0.0f || b != 0.0f || c != 0.0f;
}

// The sizes are compared with their signs, so a negative size does not count by its magnitude.
float LargestSize(const ScriptParticle& r)
{
    return std::max({r.size[0], r.size[1], r.size[2]});
}

// The remaining lifetime never exceeds the start lifetime.
void CutLifetime(ScriptParticle& r)
{
    r.remainingLifetime = std::min(r.remainingLifetime, r.startLifetime);
}

} // namespace

// On an inactive entity nothing is changed, but the callers go on and add their particles all the
// same. A missing scheduler only skips the registration.
void ParticleSystem::PlayForScriptEmission()
{
    Entity* entity = GetEntity();
    if (!state || !entity || !entity->IsEffectivelyActive())
        return;
    state->playState = 1;
    if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
        scheduler->Register(*this);
}

// Channels are only ever added here, never taken away, and this has to happen before the record is
// written. The callers have already checked that the store and the state exist.
void ParticleSystem::EnableChannelsForRecord(const ScriptParticle& r)
{
    ParticleArrays& store = *particles;
    ParticleSystemState& s = *state;
    const bool angular = NonZero(r.angularVelocity[0], r.angularVelocity[1], r.angularVelocity[2]);
    if (angular && !store.hasAngularVelocity)
        store.EnableAngularVelocity();
    // A turn about Z alone does without the 3D channels; any X or Y part, in the rotation or in
    // the angular velocity, needs them.
    if (NonZero(r.rotation[0], r.rotation[1], 0.0f) || NonZero(r.angularVelocity[0], r.angularVelocity[1], 0.0f))
    {
        if (!store.has3DRotation)
            store.Enable3DRotation();
        s.rotation3DUsed = true;
    }
    // Equal sizes on all axes need no 3D size: (2, 2, 2) changes nothing, (2, 2, 3) enables it.
    if (r.size[0] != r.size[1] || r.size[0] != r.size[2])
    {
        if (!store.has3DSize)
            store.Enable3DSize();
        s.size3DUsed = true;
    }
    if (NonZero(r.axis[0], r.axis[1], r.axis[2]) && !store.hasAxis)
        store.EnableAxis();
}

void ParticleSystem::Emit(int32_t count)
{
    if (count <= 0 || !state || !particles || !playback)
        return;
    PlayForScriptEmission();
    // The channels are set up anew only while the store is empty, when no particle has data in
    // them.
    if (particles->GetCount() == 0)
        ConfigureChannels();
    ParticleSystemState& s = *state;
    // The emitter as it stands now, for this emission only: the next frame's
    // emitter velocity still comes from the last frame's position.
    const Matrix3x3 rotation = s.emitterRotation;
    const Matrix4x4 toWorld = s.emitterToWorld, toSimulation = s.emitterToSimulation, fromWorld = s.worldToEmitter;
    const Vector3 shapeScale = s.shapeScale, particleScale = s.particleScale;
    RefreshEmitterTransform();
    // The mesh data is acquired with the inverse matrix just refreshed, so this must follow
    // RefreshEmitterTransform. It is held over the spawn and released at the end.
    shape.AcquireMeshData(s.worldToEmitter);
    SpawnParticles(*particles, 0.0f, s.playbackTime, 0.0f, 0, uint32_t(count), 0.0f);
    // All six saved values go back once the particles are spawned; one left out would carry this
    // emission's transform into the next update.
    s.emitterRotation = rotation;
    s.emitterToWorld = toWorld;
    s.emitterToSimulation = toSimulation;
    s.worldToEmitter = fromWorld;
    s.shapeScale = shapeScale;
    s.particleScale = particleScale;
    shape.ReleaseMeshData();
}

void ParticleSystem::EmitParticle(const ScriptParticle& given)
{
    if (!state || !particles)
        return;
    ParticleSystemState& s = *state;
    s.proceduralInvalid = true;
    ScriptParticle record = given;
    CutLifetime(record);
    // The largest size is raised before the lifetime test, so a record that is then dropped still
    // counts towards it.
    s.maxScriptSize = std::max(s.maxScriptSize, LargestSize(record));
    // Written as a negation, the test also drops a remaining lifetime that is not a number. A
    // start lifetime of zero ends here too, since the cut has lowered the remaining one to it.
    if (!(record.remainingLifetime > 0.0f))
        return;
    PlayForScriptEmission();
    EnableChannelsForRecord(record);
    // The wanted number goes in through granted and the number that fits comes back in it. The
    // returned index is where to write, while first is only passed on to EndAppend.
    uint32_t granted = 1, first = 0;
    const uint32_t aligned = BeginAppendParticles(granted, first);
    // A full store grants nothing: the record is not written past its end.
    if (granted == 1)
    {
        // The birth velocity is the emitter's at this moment, whatever the script put in the
        // record.
        record.birthVelocity[0] = s.emitterVelocity.x;
        record.birthVelocity[1] = s.emitterVelocity.y;
        record.birthVelocity[2] = s.emitterVelocity.z;
        particles->WriteRecords(&record, 1, aligned);
    }
    // The append is closed even when nothing was granted, so each begin has its end.
    particles->EndAppend(aligned, first, granted);
    if (!IsPlaying())
        UpdateBounds();
}

// The records are built in a temporary block, completed with defaults, written to the store in one
// go and then finished by the modules. Playback and channels are prepared even when the requested
// number is zero or less.
void ParticleSystem::EmitWithParameters(const ScriptEmitParams& parameters, int32_t requested)
{
    if (!state || !particles || !playback || !spawnValues)
        return;
    ParticleSystemState& s = *state;
    ParticleArrays& store = *particles;
    s.proceduralInvalid = true;
    PlayForScriptEmission();
    EnableChannelsForRecord(parameters.particle);
    if (requested <= 0)
        return;
    // The request is capped by the module's maximum: 500 with a maximum of 100 gives 100, and a
    // negative maximum gives none.
    uint32_t count = uint32_t(std::min(requested, std::max(spawnValues->maxParticles, 0)));
    if (count == 0)
        return;

    const uint32_t bytes = count * uint32_t(sizeof(ScriptParticle));
    alignas(16) unsigned char stackBlock[kStackParameterBytes];
    // The block comes from the heap only when it exceeds the stack array. Both are aligned to 16
    // bytes.
    ScriptParticle* records = bytes <= kStackParameterBytes
                                  ? reinterpret_cast<ScriptParticle*>(stackBlock)
                                  : static_cast<ScriptParticle*>(AllocateTagged(
                                        bytes, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    for (uint32_t k = 0; k < count; ++k)
    {
        records[k] = parameters.particle;
        records[k].birthVelocity[0] = s.emitterVelocity.x;
        records[k].birthVelocity[1] = s.emitterVelocity.y;
        records[k].birthVelocity[2] = s.emitterVelocity.z;
    }
    const bool world = playback->simulationSpace == kParticleSpaceWorld;
    // In local space the simulation uses the emitter's own axes, so no conversion is needed.
    const Matrix4x4 matrix =
        playback->simulationSpace == kParticleSpaceLocal ? IdentityMatrix4x4() : s.emitterToSimulation;
    spawnValues->FillParameterDefaults(store, matrix, parameters, records, count);
    for (uint32_t k = 0; k < count; ++k)
    {
        // The cut must follow FillParameterDefaults, which may have set the lifetimes and sizes
        // that are read here.
        CutLifetime(records[k]);
        s.maxScriptSize = std::max(s.maxScriptSize, LargestSize(records[k]));
    }

    uint32_t first = 0;
    // The append may lower count to what fits, so from here on it is the granted number and no
    // longer the requested one.
    const uint32_t aligned = BeginAppendParticles(count, first);
    store.WriteRecords(records, count, aligned);
    // The pointer tells which block was used; only the allocated one may be freed, and only after
    // the records are written.
    if (records != reinterpret_cast<ScriptParticle*>(stackBlock))
        FreeTagged(records, MemoryCategory::Temporary);
    const uint32_t end = aligned + count;
    // With aligned at 8 and 5 new particles, end is 13 and padded 16, so slots 13 to 15 become
    // copies of 12. With none granted, end - 1 would not be a new particle, hence the test on
    // count.
    const uint32_t padded = store.GetCount();
    // Padding slots of the last group copy its last new particle, so that the
    // four-lane passes below read defined values.
    for (uint32_t i = end; i < padded && count > 0; ++i)
        store.CopyParticle(i, end - 1);

    // A position given by the script is kept unless it also asks for placement on the shape.
    if (shape.enabled && (!parameters.givesPosition || parameters.placeOnShape))
    {
        shape.AcquireMeshData(s.worldToEmitter);
        shape.PlaceNewParticles(*playback, s, store, matrix, aligned, padded, s.playbackTime, true);
        shape.ReleaseMeshData();
    }
    if (light && light->enabled)
        light->AssignLights(*playback, store, aligned, padded);
    // New slots start with an empty trail: no points, and the head on the last index, for example
    // 15 with 16 points per particle.
    if (trail && trail->enabled && store.hasTrail)
        for (uint32_t i = aligned; i < padded; ++i)
        {
            store.trailPoints.count[i] = 0;
            store.trailPoints.start[i] = 0;
            store.trailPoints.head[i] = store.trailPoints.pointsPerParticle - 1;
        }
    if (trigger && trigger->enabled && store.hasInsideTrigger)
        for (uint32_t i = aligned; i < padded; ++i)
            BitReference{&store.insideTrigger, i} = false;
    // A custom data channel shorter than the padded range is passed over, as filling it would
    // write beyond its end.
    for (DynamicArray<Vector4, kParticleChannelAlignment>& data : store.customData)
        if (data.size() >= padded)
            std::fill(data.data() + aligned, data.data() + padded, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    // The negated flag is false when the script gave its own velocity.
    ApplyStartSpeedAndEmitterVelocity(*playback, store, aligned, s.emitterVelocity, _mm_set1_ps(s.playbackTime),
                                      !parameters.givesVelocity, world);
    store.EndAppend(aligned, first, count);
    if (!IsPlaying() || (s.offList && DeadByClock(ClockNow())))
        UpdateBounds();
}

void ParticleSystem::SetParticles(const ScriptParticle* given, int32_t requested)
{
    if (!state || !particles || !spawnValues)
        return;
    ParticleSystemState& s = *state;
    ParticleArrays& store = *particles;
    s.proceduralInvalid = true;
    // A null array counts as zero records, so the call then empties the store.
    const uint32_t count =
        given ? uint32_t(std::clamp(requested, 0, std::max(spawnValues->maxParticles, 0))) : 0u;
    // One pass over the records for what they need; a copy is made only when
    // some remaining lifetime must be cut to its start lifetime.
    // Kept in locals over the loop: stores to the state would otherwise make
    // every record reload them.
    bool needsCut = false;
    bool rotation3D = s.rotation3DUsed;
    bool size3D = s.size3DUsed;
    float largest = s.maxScriptSize;
    for (uint32_t k = 0; k < count; ++k)
    {
        const ScriptParticle& r = given[k];
        // The flags only go from false to true and the largest size only grows, so one record is
        // enough to demand a copy or a 3D channel.
        needsCut = needsCut || r.remainingLifetime > r.startLifetime;
        largest = std::max(largest, LargestSize(r));
        rotation3D = rotation3D || NonZero(r.rotation[0], r.rotation[1], 0.0f) ||
                     NonZero(r.angularVelocity[0], r.angularVelocity[1], 0.0f);
        size3D = size3D || r.size[0] != r.size[1] || r.size[0] != r.size[2];
    }
    s.maxScriptSize = largest;
    if (rotation3D && !s.rotation3DUsed)
    {
        if (!store.has3DRotation)
            store.Enable3DRotation();
        s.rotation3DUsed = true;
    }
    if (size3D && !s.size3DUsed)
    {
        if (!store.has3DSize)
            store.Enable3DSize();
        s.size3DUsed = true;
    }
    DynamicArray<ScriptParticle> cut{MemoryCategory::Temporary};
    const ScriptParticle* records = given;
    // The script's array is const and is left as it was; the shortened lifetimes go into the copy.
    if (needsCut)
    {
        cut.ResizeUninitialized(count);
        for (uint32_t k = 0; k < count; ++k)
        {
            cut[k] = given[k];
            CutLifetime(cut[k]);
        }
        records = cut.data();
    }
    if (!store.hasAxis)
        store.EnableAxis();
    store.SetCustomFloatCount(2);
    // Room is reserved in steps of 32, so 33 records reserve 64. The new set is then written from
    // slot 0, over whatever was there.
    store.Reserve((count + 31) & ~31u);
    store.Resize(count);
    store.WriteRecords(records, count, 0);
    // Records already past their lifetime leave at once (with their death children).
    for (uint32_t i = 0; i < store.GetCount();)
    {
        // After a removal i stays put, because another particle may now be in that slot; the count
        // is read again each round.
        if (!(store.age[i] > 100.0f))
        {
            ++i;
            continue;
        }
        if (childEmitter && playback)
            childEmitter->EmitDeathChildren(*playback, s, store, i);
        else
            store.RemoveParticle(i);
    }
    UpdateBounds();
    Entity* entity = GetEntity();
    if (!entity || !entity->GetComponent<ParticleBatchRenderer>())
        return;
    if (Transform* transform = entity->GetComponent<Transform>())
    {
        ComputeEmitterTransform(*transform, s.emitterToWorld, s.emitterRotation, s.shapeScale, s.particleScale);
        // A matrix that cannot be inverted, such as one with a zero scale, gets the identity as
        // its inverse.
        if (!s.emitterToWorld.InvertAffine(s.worldToEmitter))
            s.worldToEmitter = IdentityMatrix4x4();
        SendBoundsToRenderer(GetWorldBounds());
    }
}
