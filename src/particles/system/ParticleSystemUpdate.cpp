// One update of a particle system: the frame's time scaled and split into
// sub-steps, the start delay, the playback clock and the end of a run, the
// module passes of each sub-step and the hand-off to emission.

#include "app/TimeManager.h"
#include "math/Quaternion.h"
#include "object/types/SceneObject.h"
#include "particles/system/ParticleModulePasses.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemAccessors.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{

// Below this a sub-step updates nothing.
constexpr float kParticleMinSubStep = 1.0e-6f;
// Relative slack of the sub-step split and of the sub-step loop: rounding
// must not add a sub-step to a split, nor leave its last one for the next frame.
constexpr float kSubStepCountTolerance = 1.0e-4f;
// Below this frame delta the emitter's velocity keeps its last value.
constexpr float kParticleMinEmitterDelta = 1.0e-5f;
// Catch-up coarsening: above the first threshold the sub-step grows to a
// second (or the cycle), above the second to the floor (or the cycle).
constexpr float kCatchUpFirstThreshold = 5.0f;
constexpr float kCatchUpSecondThreshold = 0.5f;
constexpr float kCatchUpSecondFloor = 0.1f;

// Reads 0 when there is no time manager.
double ClockNow()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}

// Evaluates the four-lane curve with the same time and random value in each lane and keeps the
// first result.
float Lane0(ParticleCurve& curve, float time, float random)
{
    return _mm_cvtss_f32(curve.Evaluate4(_mm_set1_ps(time), _mm_set1_ps(random)));
}

template <class Module> bool IsOn(const Module* module)
{
    return module && module->enabled;
}

} // namespace

// Prepares the values shared by the whole update (emitter velocity, channels, collision planes),
// picks the sub-step length, emits by distance once, then lets AdvanceTime use up the pending
// time. Nothing happens without state and playback.
void ParticleSystem::UpdateStep(ParticleArrays& store, float deltaTime, uint32_t flags,
                                int32_t collisionBudget)
{
    if (!state || !playback)
        return;
    ParticleSystemState& s = *state;
    PlaybackModule& p = *playback;
    // Rounds the budget up to a multiple of four, so 5 becomes 8. The sum is unsigned, so it
    // cannot overflow a signed integer.
    s.collisionBudget = int32_t((uint32_t(collisionBudget) + 3u) & ~3u);

    const Vector3 position = s.emitterToWorld.GetPosition();
    // The previous position starts at the current one, so the first step measures no movement
    // instead of a jump from an old place.
    if (s.needsFirstStep)
    {
        s.previousEmitterPosition = position;
        // The delay is drawn just for a fresh start: clock at 0, no start time and no earlier
        // draw. It comes from the system's seed, so the same seed gives the same delay.
        if (s.playbackTime == 0.0f && s.startClock == 0.0 && !s.startDelayDrawn)
            s.startDelayLeft = Lane0(p.startDelay, 0.0f, RandomUnitFromSeed(p.randomSeed));
        s.startDelayDrawn = false;
        s.needsFirstStep = false;
    }
    if (s.playState == 1 && deltaTime > kParticleMinEmitterDelta)
    {
        // Outside world space the emitter counts as still. In world space, a move of 0.5 within a
        // delta of 0.02 gives a velocity of 25 along that axis, unless external values take over.
        if (p.simulationSpace != kParticleSpaceWorld)
            s.emitterVelocity = Vector3(0.0f, 0.0f, 0.0f);
        else if (s.useExternalVelocity)
            s.emitterVelocity = s.externalVelocity + ((s.externalPositionA - s.previousEmitterPosition) -
                                                      (s.externalPositionB - position)) /
                                                         deltaTime;
        else
            s.emitterVelocity = (position - s.previousEmitterPosition) / deltaTime;
    }

    // Emptied ahead of the early return below, so an update too short to step still drops the
    // events of the last one.
    store.collisionEvents.ResizeUninitialized(0);
    ConfigureChannels();
    if (IsOn(collision))
        collision->TransformPlanesToSimulationSpace(p, s);

    // A negative speed counts as 0, so time cannot run backwards.
    const float scaled = deltaTime * std::max(0.0f, p.simulationSpeed);
    const TimeManager* time = GetTimeManager();
    const float maximumStep = time ? time->GetMaximumParticleTimestep() : kDefaultMaximumParticleTimestep;
    // One step covers the whole delta unless it is above the maximum: 0.1 with a maximum of 0.03
    // has a quotient of 3.33 and becomes four steps of 0.025.
    float step = scaled;
    // A fixed step need not divide the delta, and the rest waits in pendingTime. With 0.05 pending
    // and a step of 0.02, two sub-steps run and 0.01 is left for the next update.
    if (flags & kParticleUpdateFixedStep)
        step = time ? time->GetFixedDeltaTime() : kDefaultFixedTimestep;
    else if (scaled > maximumStep && maximumStep > 0.0f)
        // A delta of a whole number of maximum steps splits into exactly that
        // many, though the quotient's rounding lands just above it.
        step = scaled / std::ceil(scaled / maximumStep - kSubStepCountTolerance);
    // Written as a negation so that a NaN step returns too.
    if (!(step >= kParticleMinSubStep))
        return;

    if (s.playState == 1)
    {
        s.pendingTime += scaled;
        // Emission by distance covers the whole scaled delta at once. It runs before AdvanceTime
        // because it needs the playback time from before the sub-steps.
        if (!s.emissionStopped && spawnRate.enabled && spawnRate.rateOverDistance.scalar > 0.0f)
        {
            float end = s.playbackTime + scaled;
            // With a cycle of 5, a playback time of 4.9 and a delta of 0.2, a looping system ends
            // at 0.1 and a single run ends at 5.
            end = p.looping ? std::fmod(end, p.CycleDuration()) : std::min(end, p.CycleDuration());
            const int32_t count =
                spawnRate.CountByDistance(s.emission, s.emitterVelocity, end, scaled, p.CycleDuration());
            if (count > 0)
                SpawnParticles(store, s.playbackTime, end, scaled, uint32_t(count), uint32_t(count), 0.0f);
        }
        AdvanceTime(p, s, store, step, flags);
        // In procedural mode AdvanceTime has just queued and aged emission requests; the store is
        // filled from them here.
        if (flags & kParticleUpdateProcedural)
            RebuildFromRequests(p, s, store);
    }
    UpdateBounds();
}

// Takes sub-steps out of pendingTime until less than one is left. Within a sub-step the clock
// moves first, then the living particles, then new ones are emitted over the interval from t0 to
// t1.
void ParticleSystem::AdvanceTime(const PlaybackModule& p, ParticleSystemState& s, ParticleArrays& store,
                                 float step, uint32_t flags)
{
    // Read once for the whole call. The clock stands still while a start delay is left, so the
    // playback time stays 0 and the next call counts as a first frame again.
    const bool firstFrame = s.playbackTime == 0.0f;
    const bool procedural = (flags & kParticleUpdateProcedural) != 0;
    // The step may grow inside the loop and then stays grown until the call ends. With a cycle of
    // at least 1, 8 seconds pending at a step of 0.02 take 8 steps of 1, and 1 second pending
    // takes about 10 steps of 0.1.
    while (step > 0.0f && s.pendingTime >= step * (1.0f - kSubStepCountTolerance))
    {
        // A long catch-up takes coarser steps, so that the count stays bounded.
        if (s.pendingTime > kCatchUpFirstThreshold && step <= 1.0f)
            step = p.CycleDuration() < 1.0f ? p.CycleDuration() : 1.0f;
        else if (s.pendingTime > kCatchUpSecondThreshold && step <= kCatchUpSecondFloor)
            step = p.CycleDuration() < kCatchUpSecondFloor ? p.CycleDuration() : kCatchUpSecondFloor;
        // A cycle of length 0 can make the step 0; pendingTime would then not shrink and the loop
        // would not end.
        if (!(step > 0.0f))
            break;

        const float t0 = s.playbackTime;
        if (s.startDelayLeft == 0.0f)
            StepPlaybackTime(s, p, step);
        const float t1 = s.playbackTime;
        const bool ended = t1 >= p.CycleDuration();
        // The sub-steps still to come after this one: 0.1 pending at a step of 0.025 gives 3.
        const float spread = std::max(0.0f, s.pendingTime / step - 1.0f);

        // The end of a single run stops emission within this same sub-step, since the flag is
        // tested further down. Living particles go on moving, and the play state drops to 0 once
        // the store is found empty.
        if (!p.looping && ended)
        {
            s.restartPending = true;
            s.emissionStopped = true;
            s.stopClock = ClockNow();
            if (store.GetCount() == 0)
            {
                Clear();
                s.playState = 0;
                UpdateBounds();
            }
        }

        const __m128 stepPerLane = _mm_set1_ps(step);
        if (!procedural)
        {
            // Runs before emission, so particles born in this sub-step are not moved by these
            // passes for time before their birth.
            RunVelocityPass(p, s, store, 0, store.GetCount(), stepPerLane);
            RunIntegrationPass(p, s, store, 0, stepPerLane, nullptr);
            RunAfterMovePass(p, s, store, 0, stepPerLane);
        }
        else
            for (EmissionRequest& request : s.emissionRequests)
                request.elapsed += step;

        if (!s.emissionStopped)
        {
            float emitTime = step;
            // With 0.03 of delay and a step of 0.02, the first sub-step leaves 0.01 and emits
            // nothing. The second overshoots by 0.01, which becomes its emission time, and the
            // delay is then exactly 0, which lets the clock start.
            if (firstFrame && s.startDelayLeft > 0.0f)
            {
                s.startDelayLeft -= step;
                emitTime = std::max(0.0f, -s.startDelayLeft);
                s.startDelayLeft = std::max(0.0f, s.startDelayLeft);
            }
            if (emitTime > 0.0f && spawnRate.enabled)
            {
                int32_t rateCount = 0;
                const int32_t count = spawnRate.CountByTime(s.emission, rateCount, t0, t1, p.CycleDuration());
                if (count > 0)
                {
                    if (!procedural)
                        SpawnParticles(store, t0, t1, emitTime, uint32_t(rateCount), uint32_t(count), spread);
                    else
                        QueueEmissionRequest(s, t1, emitTime, uint32_t(rateCount), count);
                }
            }
        }

        // The loop's tolerance accepts a step slightly longer than the pending time, so the
        // remainder is kept from going negative.
        s.pendingTime = std::max(0.0f, s.pendingTime - step);
        // The wind query of the next sub-step reads the bounds.
        if (!procedural && s.pendingTime >= step * (1.0f - kSubStepCountTolerance) && IsOn(windForce))
            UpdateBounds();
    }
}

void ParticleSystem::QueueEmissionRequest(ParticleSystemState& s, float t1, float emitTime,
                                          uint32_t rateCount, int32_t count)
{
    // Without spawn values the maximum is 0 and nothing is queued.
    const int64_t maximum = spawnValues ? spawnValues->maxParticles : 0;
    int64_t queued = 0;
    for (const EmissionRequest& request : s.emissionRequests)
        queued += request.count;
    if (queued >= maximum)
        return;
    // The requests together stay within the particle maximum: with 90 queued of 100, a count of 20
    // is cut to 10.
    const int32_t kept = int32_t(std::min<int64_t>(count, maximum - queued));
    EmissionRequest request;
    request.emitPlaybackTime = t1;
    request.elapsed = 0.0f;
    request.fraction = s.emission.emitFraction;
    request.spacingTime = s.emission.emitSpacing * emitTime;
    request.count = kept;
    // The rate's share is cut as well, so it cannot exceed the shortened count.
    request.rateCount = std::min(rateCount, uint32_t(kept));
    s.emissionRequests.PushBack(request);
}

void ParticleSystem::ComputeEmitterTransform(Transform& transform, Matrix4x4& outMatrix,
                                             Matrix3x3& outRotation, Vector3& outShapeScale,
                                             Vector3& outParticleScale)
{
    // A renderer shape emits from its renderer, which moves the emitter with it.
    Transform* source = shape.enabled ? shape.GetSourceTransform() : nullptr;
    Transform& from = source ? *source : transform;
    // A source renderer forces mode 0, and so does a missing playback module.
    const int32_t mode = source ? 0 : playback ? playback->scalingMode : 0;
    const Vector3 one(1.0f, 1.0f, 1.0f);
    // The modes differ in which scale goes where. With a parent scaled by 2 and an own scale of 3,
    // mode 0 scales particles by 6, mode 1 by 3, and the last mode leaves particles at 1 and gives
    // the 6 to the shape.
    switch (mode)
    {
    case 0:
        outMatrix = from.GetWorldMatrix();
        outParticleScale = from.GetApproxWorldScale();
        outShapeScale = one;
        break;
    case 1:
        outMatrix = from.GetWorldPoseMatrix();
        // The own local scale is put on top of the pose matrix, so scaling by the parents does not
        // reach the particles.
        outMatrix.Scale(from.GetLocalScale());
        outParticleScale = from.GetLocalScale();
        outShapeScale = one;
        break;
    default:
        outMatrix = from.GetWorldPoseMatrix();
        outParticleScale = one;
        outShapeScale = from.GetApproxWorldScale();
        break;
    }
    QuaternionToMatrix3x3(from.GetWorldRotation(), outRotation);
    // The four outputs are filled even without state; just the simulation matrix is skipped.
    if (!state)
        return;
    state->emitterToSimulation = outMatrix;
    // The custom space is looked up as a live object and checked to be a transform before the
    // cast. If it is gone or of another type, the emitter's own matrix set above stays in use.
    if (playback && playback->simulationSpace == kParticleSpaceCustom)
        if (SceneObject* object = FindLiveObject(playback->customSimulationSpace))
            if (object->IsDerivedFrom(Transform::GetClassTypeInfo()))
                state->emitterToSimulation =
                    static_cast<Transform*>(object)->GetInverseWorldMatrix() * outMatrix;
}
