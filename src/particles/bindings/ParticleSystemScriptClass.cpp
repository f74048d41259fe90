/*
 * Carries out the script calls on a particle system: play control, emission, copies of particles
 * and events, and the start values. A call on a system first turns the script object into the
 * native system, then fetches the module or store it needs, and helpers raise the null-reference
 * exception when that part is missing. Bulk data either goes straight between a script array and
 * the system, or passes through a temporary native array on its way into a script list. Plain
 * values are written directly into module fields, while seeds and auto play go through the
 * system's own methods.
 */
#include "particles/bindings/ParticleSystemScriptClass.h"

#include "core/memory/DynamicArray.h"
#include "object/Entity.h"
#include "object/managed/ScriptClasses.h"
#include "physics/Collider.h"
#include "physics/ParticleEventScriptClasses.h"
#include "particles/modules/ParticleEvents.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t kScriptParticleBytes = int32_t(sizeof(ScriptParticle));
// The highest valid stream number, not the number of streams: 0 and 1 are accepted.
constexpr int32_t kLargestCustomDataStream = 1;

// Returns a reference, so callers use the system without a check of their own. The three
// GetParticleCurrent members do not come through here; they call SystemMethodReceiver themselves
// with false as the second argument.
ParticleSystem& Self(ScriptObject* self)
{
    return SystemMethodReceiver(self);
}

// Evaluated after Self in the callers, so a bad receiver is reported before a missing module.
PlaybackModule& Playback(ParticleSystem& system)
{
    if (!system.playback)
        RaiseNullReference();
    return *system.playback;
}

SpawnValuesModule& SpawnValues(ParticleSystem& system)
{
    if (!system.spawnValues)
        RaiseNullReference();
    return *system.spawnValues;
}

// For members that cannot work without particle storage. ParticleSystemGetCollisionEvents tests
// the pointer itself instead, because there a missing store simply means no events.
ParticleArrays& Store(ParticleSystem& system)
{
    if (!system.particles)
        RaiseNullReference();
    return *system.particles;
}

// The custom-data checks: the list first, then the stream number (unsigned,
// so a negative one is out of range too).
void CheckCustomDataArguments(ScriptObject* list, int32_t stream)
{
    if (!list)
        RaiseScriptException("%s", kParticleListMissingText);
    // Stream -1 becomes 4294967295 as unsigned and fails the same comparison as stream 2, so one
    // test covers both ends of the range.
    if (uint32_t(stream) > uint32_t(kLargestCustomDataStream))
        RaiseOutOfRange(kParticleStreamOutOfRangeText, stream, kLargestCustomDataStream);
}

// The element class of the lists of particle records; an engine assembly
// without it gets an exception rather than a list of no class.
ScriptClass* ParticleRecordClass()
{
    const ParticleEventScriptClasses* classes = GetParticleEventScriptClasses();
    if (!classes || !classes->particle)
        RaiseEngineException("The engine assembly has no class %s.", kParticleScriptClass);
    return classes->particle;
}

} // namespace

uint8_t ParticleSystemIsPlaying(ScriptObject* self)
{
    return ScriptBoolResult(Self(self).IsPlaying());
}

uint8_t ParticleSystemIsEmitting(ScriptObject* self)
{
    return ScriptBoolResult(Self(self).IsEmitting());
}

uint8_t ParticleSystemIsStopped(ScriptObject* self)
{
    return ScriptBoolResult(Self(self).IsStopped());
}

uint8_t ParticleSystemIsPaused(ScriptObject* self)
{
    ParticleSystem& system = Self(self);
    // A system without state counts as not paused. The comparison is made here on the raw play
    // state, whereas the playing, emitting and stopped queries leave the decision to the system.
    return ScriptBoolResult(system.state && system.state->playState == 2);
}

uint8_t ParticleSystemIsAlive(ScriptObject* self)
{
    return ScriptBoolResult(Self(self).IsAlive());
}

// The play-control calls from here to Simulate answer 0 whatever happened, so the result tells a
// script nothing about success.
uint8_t ParticleSystemPlay(ScriptObject* self)
{
    Self(self).Play(true);
    return 0;
}

uint8_t ParticleSystemStop(ScriptObject* self, uint8_t keepParticles)
{
    Self(self).Stop(ScriptBoolArgument(keepParticles));
    return 0;
}

uint8_t ParticleSystemPause(ScriptObject* self)
{
    Self(self).Pause();
    return 0;
}

uint8_t ParticleSystemClearAndStop(ScriptObject* self)
{
    Self(self).ClearAndStop();
    return 0;
}

uint8_t ParticleSystemSimulate(ScriptObject* self, float time, uint8_t restart, uint8_t fixedSteps)
{
    // Two independent bits: restart alone gives 2, fixed steps alone gives 1, both give 3. The
    // addition acts like an OR because the bits never overlap.
    const uint32_t flags = (ScriptBoolArgument(restart) ? 2u : 0u) + (ScriptBoolArgument(fixedSteps) ? 1u : 0u);
    Self(self).Simulate(time, flags);
    return 0;
}

void ParticleSystemEmit(ScriptObject* self, int32_t count)
{
    Self(self).Emit(count);
}

void ParticleSystemEmitParticle(ScriptObject* self, const ScriptParticle* record)
{
    ParticleSystem& system = Self(self);
    if (record)
        system.EmitParticle(*record);
}

void ParticleSystemEmitWithParameters(ScriptObject* self, const ScriptEmitParams* parameters, int32_t count)
{
    // The receiver is resolved before the null test, so a bad system raises even when there are no
    // parameters.
    ParticleSystem& system = Self(self);
    if (!parameters)
        return;
    // The script's record ends after its override bytes; ours pads them to a word.
    ScriptEmitParams copy{};
    // Only the script's own byte count is read; copying sizeof(ScriptEmitParams) would run past
    // the end of the script's record. The bytes after it stay zero from the value initialisation
    // of the copy.
    std::memcpy(static_cast<void*>(&copy), parameters, kScriptEmitParamsBytes);
    system.EmitWithParameters(copy, count);
}

void ParticleSystemSetParticles(ScriptObject* self, ScriptObject* records, int32_t size)
{
    ParticleSystem& system = Self(self);
    const uint32_t n = ArrayArgumentCount(records, size);
    const auto* first =
        n ? static_cast<const ScriptParticle*>(ScriptArrayElementAddress(records, 0, kScriptParticleBytes)) : nullptr;
    // An empty input still reaches the system, as a null pointer with count 0, so the call is not
    // skipped. The address of element 0 is asked for only when there is one.
    system.SetParticles(first, int32_t(n));
}

int32_t ParticleSystemGetParticles(ScriptObject* self, ScriptObject* records)
{
    ParticleSystem& system = Self(self);
    ParticleArrays& store = Store(system);
    // The smaller side wins: an array of 100 and a store of 30 particles give 30, and an array of
    // 10 gives 10. Array elements past the result are not written.
    const uint32_t n = std::min(GetScriptArrayLength(records), store.GetCount());
    if (!store.hasAxis)
        store.EnableAxis();
    // This getter changes the store: the axis is enabled and the custom float count set before
    // ReadRecords runs, and that happens even when nothing is to be copied.
    store.SetCustomFloatCount(2);
    if (n)
        store.ReadRecords(static_cast<ScriptParticle*>(ScriptArrayElementAddress(records, 0, kScriptParticleBytes)),
                          n, 0);
    return int32_t(n);
}

void ParticleSystemSetCustomParticleData(ScriptObject* self, ScriptObject* list, int32_t stream)
{
    ParticleSystem& system = Self(self);
    CheckCustomDataArguments(list, stream);
    ScriptListLayout layout;
    if (!GetScriptListLayout(list, layout))
        RaiseScriptException("%s", kParticleListMissingText);
    ScriptObject* items = GetScriptListItems(list, layout);
    // A negative list count is raised to 0 before the cast; as unsigned it would be huge and the
    // minimum would then pick the whole array. The array length is the second bound, since a
    // list's array usually has spare room: 3 used of 8 gives 3.
    const uint32_t count = std::min<uint32_t>(uint32_t(std::max(GetScriptListCount(list, layout), 0)),
                                              GetScriptArrayLength(items));
    const auto* values =
        count ? static_cast<const Vector4*>(ScriptArrayElementAddress(items, 0, int32_t(sizeof(Vector4)))) : nullptr;
    system.SetCustomData(stream, values, count);
}

int32_t ParticleSystemGetCustomParticleData(ScriptObject* self, ScriptObject* list, int32_t stream)
{
    ParticleSystem& system = Self(self);
    CheckCustomDataArguments(list, stream);
    const uint32_t n = system.GetParticleCount();
    // The values are gathered in native memory first and the list is filled in a single step
    // afterwards, so GetCustomData needs to know nothing about script lists.
    DynamicArray<Vector4> values{MemoryCategory::Temporary};
    values.ResizeUninitialized(n);
    system.GetCustomData(stream, values.data(), n);
    return StoreIntoScriptList(list, CoreScriptClasses().Vector4Class, int32_t(sizeof(Vector4)), values.data(), n);
}

float ParticleSystemGetParticleCurrentSize(ScriptObject* self, const ScriptParticle* particle)
{
    ParticleSystem& system = SystemMethodReceiver(self, false);
    if (!particle)
        return 0.0f;
    float size[3] = {particle->size[0], particle->size[1], particle->size[2]};
    // Size by age runs before size from speed, and both work on the same array, so the second
    // starts from what the first left. Swapping them may change the result. Missing or disabled
    // modules leave the record's size as it is.
    if (system.sizeByAge && system.sizeByAge->enabled)
        system.sizeByAge->ApplyToParticle(*particle, false, size);
    if (system.sizeFromSpeed && system.sizeFromSpeed->enabled)
        system.sizeFromSpeed->ApplyToParticle(*particle, false, size);
    return size[0];
}

void ParticleSystemGetParticleCurrentSize3D(ScriptObject* self, const ScriptParticle* particle, Vector3* out)
{
    ParticleSystem& system = SystemMethodReceiver(self, false);
    if (!particle || !out)
        return;
    // Same two steps as the single-size query, but with the per-axis argument true. A store
    // without 3D sizes turns a result of (2, 3, 4) into (2, 2, 2).
    float size[3] = {particle->size[0], particle->size[1], particle->size[2]};
    if (system.sizeByAge && system.sizeByAge->enabled)
        system.sizeByAge->ApplyToParticle(*particle, true, size);
    if (system.sizeFromSpeed && system.sizeFromSpeed->enabled)
        system.sizeFromSpeed->ApplyToParticle(*particle, true, size);
    // Without per-axis sizes in the store the one size stands for all three.
    if (!system.particles || !system.particles->has3DSize)
        size[1] = size[2] = size[0];
    *out = Vector3(size[0], size[1], size[2]);
}

void ParticleSystemGetParticleCurrentColor(ScriptObject* self, const ScriptParticle* particle, PackedColor* out)
{
    ParticleSystem& system = SystemMethodReceiver(self, false);
    if (!particle || !out)
        return;
    // Worked out in a local copy and written once at the end, so the caller's output stays
    // untouched until both modules have run. The age module comes first and the speed module
    // continues from its colour.
    PackedColor color = particle->color;
    if (system.colorByAge && system.colorByAge->enabled)
        system.colorByAge->ApplyToParticle(*particle, color);
    if (system.colorFromSpeed && system.colorFromSpeed->enabled)
        system.colorFromSpeed->ApplyToParticle(*particle, color);
    *out = color;
}

namespace
{

// The entity argument of the collision-event copies: a live entity or the
// null-reference exception.
Entity& EntityArgument(ScriptObject* entity)
{
    auto* native = GetNativeArgument<Entity>(entity);
    if (!native)
        RaiseNullReference();
    return *native;
}

// From the first event whose hit component belongs to the entity, the events
// of that same component (the store keeps them sorted by component), at most limit.
uint32_t CopyEntityEvents(const ParticleArrays& store, const Entity& entity, ScriptCollisionEvent* out,
                          uint32_t limit)
{
    // With events for components 10, 10, 12, 12, 12, 15 and an entity owning 12 and 15, the search
    // stops at index 2. A limit of 8 then copies three events and a limit of 2 copies two; those
    // of component 15 are not returned, as only the first matching component counts.
    const DynamicArray<ParticleCollisionEvent>& events = store.collisionEvents;
    uint32_t first = 0;
    for (; first < events.size(); ++first)
    {
        // The event keeps an id, not a pointer, so a component destroyed since the hit is not
        // found and its events are passed over. The type test has to come before the cast to
        // Component.
        const SceneObject* hit = FindLiveObject(events[first].componentId);
        const auto* component = hit && hit->IsDerivedFrom(Component::GetClassTypeInfo())
                                    ? static_cast<const Component*>(hit)
                                    : nullptr;
        if (component && component->GetEntity() == &entity)
            break;
    }
    uint32_t copied = 0;
    // If no event matched, first equals the size and the loop body never runs, so events[first] is
    // not read out of range.
    for (uint32_t j = first; j < events.size() && copied < limit; ++j)
    {
        const ParticleCollisionEvent& e = events[j];
        if (e.componentId != events[first].componentId)
            break;
        ScriptCollisionEvent& r = out[copied++];
        r.intersection[0] = e.intersection.x, r.intersection[1] = e.intersection.y, r.intersection[2] = e.intersection.z;
        r.normal[0] = e.normal.x, r.normal[1] = e.normal.y, r.normal[2] = e.normal.z;
        r.velocity[0] = e.velocity.x, r.velocity[1] = e.velocity.y, r.velocity[2] = e.velocity.z;
        r.colliderId = e.colliderId;
    }
    return copied;
}

ScriptClass* CollisionEventClass()
{
    const ParticleEventScriptClasses* classes = GetParticleEventScriptClasses();
    if (!classes || !classes->collisionEvent)
        RaiseEngineException("The engine assembly has no class %s.", kParticleCollisionEventScriptClass);
    return classes->collisionEvent;
}

} // namespace

int32_t ParticleSystemGetCollisionEvents(ScriptObject* self, ScriptObject* entity, ScriptObject* events)
{
    ParticleSystem& system = Self(self);
    const Entity& owner = EntityArgument(entity);
    const uint32_t limit = GetScriptArrayLength(events);
    // Checked after the receiver and the entity, so a bad one of either raises even for an empty
    // array.
    if (!limit || !system.particles)
        return 0;
    auto* out = static_cast<ScriptCollisionEvent*>(
        ScriptArrayElementAddress(events, 0, int32_t(sizeof(ScriptCollisionEvent))));
    return int32_t(CopyEntityEvents(*system.particles, owner, out, limit));
}

int32_t ParticleSystemGetCollisionEventsIntoList(ScriptObject* self, ScriptObject* entity, ScriptObject* list)
{
    ParticleSystem& system = Self(self);
    const Entity& owner = EntityArgument(entity);
    if (!list)
        RaiseScriptException("%s", kParticleListMissingText);
    // Looked up before anything is copied, so a missing class raises while the list is still
    // unchanged.
    ScriptClass* klass = CollisionEventClass();
    const uint32_t total = system.GetCollisionEventCount();
    DynamicArray<ScriptCollisionEvent> values{MemoryCategory::Temporary};
    values.ResizeInitialized(total);
    // A total of zero skips the copy, and with it the dereference of the particle store.
    const uint32_t copied = total ? CopyEntityEvents(*system.particles, owner, values.data(), total) : 0;
    StoreIntoScriptList(list, klass, int32_t(sizeof(ScriptCollisionEvent)), values.data(), total);
    return int32_t(copied);
}

// The collision and trigger members wait too: the update jobs fill those lists.
int32_t ParticleSystemGetCollisionEventCount(ScriptObject* self)
{
    return int32_t(Self(self).GetCollisionEventCount());
}

int32_t ParticleSystemGetTriggerParticleCount(ScriptObject* self, int32_t kind)
{
    return int32_t(Self(self).GetTriggerParticleCount(kind));
}

int32_t ParticleSystemGetTriggerParticles(ScriptObject* self, int32_t kind, ScriptObject* list)
{
    ParticleSystem& system = Self(self);
    if (!list)
        RaiseScriptException("%s", kParticleListMissingText);
    // A kind outside the four lists has none; the count answers 0 for it.
    const uint32_t n = kind >= 0 && kind <= 3 ? system.GetTriggerParticleCount(kind) : 0;
    DynamicArray<ScriptParticle> records{MemoryCategory::Temporary};
    records.ResizeUninitialized(n);
    // Later sub-steps may have swap-removed a listed particle: the shared
    // copy leaves out every index past the store's count.
    const int32_t copied = n ? GetTriggerParticles(Store(system), kind, records.data(), int32_t(n)) : 0;
    // The count stored is what was copied, not n. With 5 listed particles of which one index is
    // stale, copied is 4, and the unfilled fifth record stays out of the list.
    return StoreIntoScriptList(list, ParticleRecordClass(), kScriptParticleBytes, records.data(), uint32_t(copied));
}

void ParticleSystemSetTriggerParticles(ScriptObject* self, int32_t kind, ScriptObject* list, int32_t offset,
                                       int32_t count)
{
    ParticleSystem& system = Self(self);
    // A missing list raises; a kind outside the four lists does nothing.
    if (!list)
        RaiseScriptException("%s", kParticleListMissingText);
    if (kind < 0 || kind > 3)
        return;
    ScriptListLayout layout;
    if (!GetScriptListLayout(list, layout))
        RaiseScriptException("%s", kParticleListMissingText);
    ScriptObject* items = GetScriptListItems(list, layout);
    const int32_t used = std::min<int32_t>(GetScriptListCount(list, layout), int32_t(GetScriptArrayLength(items)));
    // The caller's count can only lower the number: 6 used entries with a count of 10 give 6, with
    // a count of 4 give 4. An empty list or a negative count ends at the next test. The offset is
    // not applied to the list; records are read from element 0 and the offset is passed on to the
    // system.
    const int32_t n = std::min(used, count);
    if (n <= 0)
        return;
    system.SetTriggerParticles(
        kind, static_cast<const ScriptParticle*>(ScriptArrayElementAddress(items, 0, kScriptParticleBytes)), offset,
        n);
}

ScriptObject* ParticleSystemGetColliderFromInstanceId(int32_t id)
{
    SceneObject* object = ObjectRef::Get(id);
    // An id that finds nothing and an id of some other kind of object both answer null instead of
    // raising.
    if (!object || !object->IsDerivedFrom(Collider::GetClassTypeInfo()))
        return nullptr;
    return ScriptObjectResult(object);
}

float ParticleSystemGetStartDelayScalar(ScriptObject* self)
{
    // Only the scalar field is read, whatever else the value holds; the other scalar getters below
    // do the same.
    return Playback(Self(self)).startDelay.scalar;
}

void ParticleSystemSetStartDelayScalar(ScriptObject* self, float value)
{
    Playback(Self(self)).startDelay.SetScalar(value);
}

uint8_t ParticleSystemGetLooping(ScriptObject* self)
{
    return ScriptBoolResult(Playback(Self(self)).looping);
}

void ParticleSystemSetLooping(ScriptObject* self, uint8_t value)
{
    Playback(Self(self)).looping = StoredFlag(value);
}

uint8_t ParticleSystemGetAutoPlay(ScriptObject* self)
{
    return ScriptBoolResult(Playback(Self(self)).autoPlay);
}

void ParticleSystemSetAutoPlay(ScriptObject* self, uint8_t value)
{
    // Goes through the hierarchy-wide method, while the getter above reads this system's own flag
    // only.
    Self(self).SetAutoPlayOnHierarchy(StoredFlag(value));
}

float ParticleSystemGetPlaybackTime(ScriptObject* self)
{
    ParticleSystem& system = Self(self);
    return system.state ? system.state->playbackTime : 0.0f;
}

void ParticleSystemSetPlaybackTime(ScriptObject* self, float value)
{
    ParticleSystem& system = Self(self);
    // Without state the new time is dropped silently, and the getter answers 0. Neither raises,
    // unlike the members that need the playback module.
    if (system.state)
        system.state->playbackTime = value;
}

float ParticleSystemGetDuration(ScriptObject* self)
{
    return Playback(Self(self)).duration;
}

float ParticleSystemGetSimulationSpeed(ScriptObject* self)
{
    return Playback(Self(self)).simulationSpeed;
}

void ParticleSystemSetSimulationSpeed(ScriptObject* self, float value)
{
    Playback(Self(self)).simulationSpeed = value;
}

int32_t ParticleSystemGetParticleCount(ScriptObject* self)
{
    return int32_t(Self(self).GetParticleCount());
}

float ParticleSystemGetStartSpeedScalar(ScriptObject* self)
{
    return SpawnValues(Self(self)).startSpeed.scalar;
}

void ParticleSystemSetStartSpeedScalar(ScriptObject* self, float value)
{
    ParticleSystem& system = Self(self);
    // Start speed, start lifetime and gravity call this before they write; the size, colour and
    // rotation setters do not. A new setter has to be placed in one of the two groups on purpose.
    MarkProceduralInvalid(system);
    SpawnValues(system).startSpeed.SetScalar(value);
}

float ParticleSystemGetStartSizeScalar(ScriptObject* self)
{
    return SpawnValues(Self(self)).startSizeX.scalar;
}

void ParticleSystemSetStartSizeScalar(ScriptObject* self, float value)
{
    SpawnValues(Self(self)).startSizeX.SetScalar(value);
}

void ParticleSystemGetStartColor(ScriptObject* self, Color* out)
{
    // Reads only the maxColor part of the start colour, and does so before the test of out, so a
    // missing module raises even without an output.
    const Color color = PackedToScriptColor(SpawnValues(Self(self)).startColor.maxColor);
    if (out)
        *out = color;
}

void ParticleSystemSetStartColor(ScriptObject* self, const Color* value)
{
    ParticleSystem& system = Self(self);
    // Replaces maxColor alone and leaves the rest of the start colour as it was. With a null value
    // the module is not even fetched.
    if (value)
        SpawnValues(system).startColor.maxColor = ScriptColorToPacked(*value);
}

float ParticleSystemGetStartRotationScalar(ScriptObject* self)
{
    // The single rotation is the Z part of the three-axis form below, so both members share this
    // field and the last write wins.
    return SpawnValues(Self(self)).startRotationZ.scalar;
}

void ParticleSystemSetStartRotationScalar(ScriptObject* self, float value)
{
    SpawnValues(Self(self)).startRotationZ.SetScalar(value);
}

void ParticleSystemGetStartRotationScalars(ScriptObject* self, Vector3* out)
{
    const SpawnValuesModule& v = SpawnValues(Self(self));
    if (out)
        *out = Vector3(v.startRotationX.scalar, v.startRotationY.scalar, v.startRotationZ.scalar);
}

void ParticleSystemSetStartRotationScalars(ScriptObject* self, const Vector3* value)
{
    SpawnValuesModule& v = SpawnValues(Self(self));
    if (!value)
        return;
    v.startRotationX.SetScalar(value->x);
    v.startRotationY.SetScalar(value->y);
    v.startRotationZ.SetScalar(value->z);
}

float ParticleSystemGetStartLifetimeScalar(ScriptObject* self)
{
    return SpawnValues(Self(self)).startLifetime.scalar;
}

void ParticleSystemSetStartLifetimeScalar(ScriptObject* self, float value)
{
    ParticleSystem& system = Self(self);
    MarkProceduralInvalid(system);
    SpawnValues(system).startLifetime.SetScalar(value);
}

float ParticleSystemGetGravityMultiplierScalar(ScriptObject* self)
{
    return SpawnValues(Self(self)).gravityMultiplier.scalar;
}

void ParticleSystemSetGravityMultiplierScalar(ScriptObject* self, float value)
{
    ParticleSystem& system = Self(self);
    MarkProceduralInvalid(system);
    SpawnValues(system).gravityMultiplier.SetScalar(value);
}

int32_t ParticleSystemGetMaxParticles(ScriptObject* self)
{
    return SpawnValues(Self(self)).maxParticles;
}

void ParticleSystemSetMaxParticles(ScriptObject* self, int32_t value)
{
    // Stored as given, with no range check here; the simulation space and scaling mode setters
    // work the same way.
    SpawnValues(Self(self)).maxParticles = value;
}

int32_t ParticleSystemGetSimulationSpace(ScriptObject* self)
{
    return Playback(Self(self)).simulationSpace;
}

void ParticleSystemSetSimulationSpace(ScriptObject* self, int32_t value)
{
    Playback(Self(self)).simulationSpace = value;
}

int32_t ParticleSystemGetScalingMode(ScriptObject* self)
{
    return Playback(Self(self)).scalingMode;
}

void ParticleSystemSetScalingMode(ScriptObject* self, int32_t value)
{
    Playback(Self(self)).scalingMode = value;
}

uint32_t ParticleSystemGetRandomSeed(ScriptObject* self)
{
    return Playback(Self(self)).randomSeed;
}

void ParticleSystemSetRandomSeed(ScriptObject* self, uint32_t value)
{
    // Seed changes are left to the system, though the getter reads the playback module's field
    // directly. The automatic-seed pair below is split in the same way.
    Self(self).SetRandomSeed(value);
}

uint8_t ParticleSystemGetAutoRandomSeed(ScriptObject* self)
{
    return ScriptBoolResult(Playback(Self(self)).autoRandomSeed);
}

void ParticleSystemSetAutoRandomSeed(ScriptObject* self, uint8_t value)
{
    Self(self).SetAutoRandomSeed(StoredFlag(value));
}
