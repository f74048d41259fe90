// Starting, stopping and clearing a system on the main thread, the simulation
// of a given time at once (with the fast-forward that steps only the time that
// still shows), and taking a procedural system off the update list while
// nobody sees it.

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemAccessors.h"
#include "particles/system/ParticleSystemScheduler.h"

#include <algorithm>
#include <cmath>

namespace
{

// The simulation speed of the fast-forward never counts as lower than this.
constexpr float kMinFastForwardSpeed = 1.0e-3f;
// Deeper chains of child emitters are not followed further.
constexpr uint32_t kMaxChildDepth = 32;
// Each level of the recursion in MaxChildLifetimeOnPath keeps an array of this many pointers on
// the stack, so a larger limit costs stack at every depth.
constexpr uint32_t kMaxChildSystems = 256;

double ClockNow()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}

float FixedDelta()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFixedDeltaTime() : kDefaultFixedTimestep;
}

// Fills all four lanes with the same input and returns the first, for callers that need a single
// value.
float Lane0(ParticleCurve& curve, float time, float random)
{
    return _mm_cvtss_f32(curve.Evaluate4(_mm_set1_ps(time), _mm_set1_ps(random)));
}

float MaxOfRange(const ParticleCurve& curve)
{
    alignas(16) float range[4];
    _mm_store_ps(range, curve.GetRange());
    return range[1];
}

void Unlist(ParticleSystem& system)
{
    if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
        scheduler->Unregister(system);
}

void List(ParticleSystem& system)
{
    if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
        scheduler->Register(system);
}

} // namespace

void ParticleSystem::Clear()
{
    if (particles)
    {
        particles->Resize(0);
        // The lists hold indices of particles that no longer exist, and the inside bits belong to
        // slots that new particles will reuse, so both are emptied along with the store.
        for (DynamicArray<int32_t>& list : particles->triggerLists)
            list.ResizeUninitialized(0);
        DynamicBitset& inside = particles->insideTrigger;
        for (uint32_t i = 0; i < inside.m_WordCount; ++i)
            inside.m_Words[i] = 0;
    }
    if (!state)
        return;
    state->emissionRequests.ResizeUninitialized(0);
    // Both clocks go back to zero, so a stop time written before a call to Clear does not survive
    // it.
    state->startClock = 0.0;
    state->stopClock = 0.0;
}

void ParticleSystem::Play(bool fromAwake)
{
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || !state || !playback)
        return;
    ParticleSystemState& s = *state;
    // A system driven by its parent is only marked for a restart and listed; it draws no seed or
    // start delay here. Repeated calls while it already plays change nothing.
    if (s.drivenByParent)
    {
        if (s.playState != 1)
        {
            s.playState = 1;
            s.restartPending = true;
            List(*this);
        }
        return;
    }
    // Pause clears this mark, so playing after a pause skips the whole block and goes on with the
    // old seed, time and counters.
    if (s.restartPending)
    {
        // The seed must be settled first: the start delay, the emission's generator and the
        // modules' reseeding below come after it. Without a scheduler the old seed stays.
        if (playback->autoRandomSeed)
            if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
                playback->randomSeed = scheduler->NextSeed();
        s.playState = 1;
        if (!playback->prewarm)
        {
            s.startDelayLeft = Lane0(playback->startDelay, 0.0f, RandomUnitFromSeed(playback->randomSeed));
            s.startDelayDrawn = true;
        }
        // The start of the run: the clock the queries measure it by, and the
        // mark that the start delay above is this run's.
        s.startClock = ClockNow();
        s.playbackTime = 0.0f;
        s.loopCount = 0;
        s.proceduralInvalid = false;
        s.rotation3DUsed = false;
        s.size3DUsed = false;
        s.pendingTime = 0.0f;
        s.procedural = IsProcedural();
        s.emission.emitSpacing = 0.0f;
        s.emission.emitFraction = 0.0f;
        s.emission.random.Seed(playback->randomSeed);
        ReseedModules();
        // The restart inside Simulate calls Play(false), and this test keeps that inner call from
        // starting another prewarm. Simulate may leave the system paused or stopped and off the
        // list; the steps below set it playing again.
        if (playback->prewarm && fromAwake)
            StartPrewarm();
    }
    s.playState = 1;
    s.emissionStopped = false;
    s.needsFirstStep = true;
    // A procedural system that is already off the list stays off. Its bounds go to the renderer
    // here, and TakeOffList starts its absence clock anew.
    if (s.offList && s.procedural && !s.proceduralInvalid)
    {
        RefreshEmitterTransform();
        SendBoundsToRenderer(GetWorldBounds());
        TakeOffList();
        return;
    }
    List(*this);
}

void ParticleSystem::Stop(bool keepParticles)
{
    if (!state)
        return;
    ParticleSystemState& s = *state;
    s.restartPending = true;
    s.emissionStopped = true;
    s.stopClock = ClockNow();
    // Living particles are left to run out: the play state stays as it is and the stop time is
    // kept, because Clear is not reached.
    if (keepParticles && particles && particles->GetCount() > 0)
        return;
    Clear();
    s.playState = 0;
    UpdateBounds();
}

void ParticleSystem::ClearAndStop()
{
    Clear();
    // Only a system whose emission has already stopped becomes stopped here; one that still emits
    // plays on with an empty store.
    if (state && state->emissionStopped)
        state->playState = 0;
    UpdateBounds();
}

void ParticleSystem::StopAndClear()
{
    // The jobs must finish before Clear resizes the arrays they may be working on.
    WaitForParticleJobs(true);
    if (!state)
        return;
    ParticleSystemState& s = *state;
    s.restartPending = true;
    s.emissionStopped = true;
    s.stopClock = ClockNow();
    Clear();
    s.playState = 0;
    UpdateBounds();
    Unlist(*this);
}

void ParticleSystem::Pause()
{
    if (!state)
        return;
    state->playState = 2;
    state->restartPending = false;
    Unlist(*this);
}

void ParticleSystem::UpdateNow(float deltaTime, uint32_t flags)
{
    if (!particles)
        return;
    // The three calls belong together in this order; Simulate repeats the same sequence for its
    // fast-forward.
    PrepareFrame(deltaTime, flags);
    UpdateStep(*particles, deltaTime, flags, 0);
    FinishUpdate(flags);
}

void ParticleSystem::StartPrewarm()
{
    if (playback && playback->prewarm && playback->looping)
        Simulate(0.0f, kParticleUpdateFixedStep | kParticleUpdateProcedural);
}

void ParticleSystem::Simulate(float time, uint32_t flags)
{
    if (!state || !playback || !particles)
        return;
    ParticleSystemState& s = *state;
    const uint32_t fixed = flags & kParticleUpdateFixedStep;
    // Without this bit, the system is stepped on from where it stands and left paused. With it,
    // everything below clears the system and replays it from the start.
    if (!(flags & 2u))
    {
        s.playState = 1;
        UpdateNow(time, fixed);
        s.playState = 2;
        s.restartPending = false;
        Unlist(*this);
        return;
    }

    ReseedModules();
    s.restartPending = true;
    s.emissionStopped = true;
    s.stopClock = ClockNow();
    Clear();
    s.playState = 0;
    UpdateBounds();
    Play(false);

    float t = 0.0f;
    // A looping system with a nonzero time is first brought to time 0, including its prewarm if it
    // has one, and is then stepped by the full time after the fast-forward.
    const bool fromStart = !(playback->looping && time != 0.0f);
    if (fromStart)
    {
        t = time;
        if (s.playbackTime == 0.0f && s.startDelayLeft > 0.0f)
        {
            // The delay uses up the requested time first. A delay of 2 and a time of 5 leave 3
            // seconds to simulate and no delay; a time of 1 leaves nothing to simulate and a delay
            // of 1.
            s.startDelayLeft -= time;
            t = std::max(0.0f, -s.startDelayLeft);
            s.startDelayLeft = std::max(0.0f, s.startDelayLeft);
        }
    }
    float simulate = 0.0f;
    if (PrepareFastForward(simulate, t))
    {
        uint32_t g = fixed;
        if (s.procedural && !s.proceduralInvalid)
            g |= kParticleUpdateProcedural;
        PrepareFrame(simulate, g);
        UpdateStep(*particles, simulate, g, 0);
        FinishUpdate(g);
        if (!fromStart)
            UpdateNow(time, fixed);
        s.playState = 2;
        s.restartPending = false;
        Unlist(*this);
        return;
    }
    // The fast-forward could not be prepared, for instance because the run is already over, so the
    // system ends empty and stopped, ready for a fresh start.
    s.restartPending = true;
    s.emissionStopped = true;
    s.stopClock = ClockNow();
    Clear();
    s.playState = 0;
    UpdateBounds();
}

bool ParticleSystem::PrepareFastForward(float& simulateTime, float requested)
{
    if (!state || !playback || !spawnValues)
        return false;
    ParticleSystemState& s = *state;
    const PlaybackModule& p = *playback;
    const float duration = p.CycleDuration();
    const float lifetime = MaxOfRange(spawnValues->startLifetime);
    // With a duration of 5 and a longest lifetime of 2, nothing is left to show after 7 seconds.
    if (!p.looping && requested > duration + lifetime)
        return false;
    const float children = (childEmitter && childEmitter->enabled) ? MaxChildLifetime(lifetime) : 0.0f;
    const float window = std::max(lifetime, children);
    const float fixedDelta = FixedDelta();
    const float remainder = fixedDelta > 0.0f ? std::fmod(requested, fixedDelta) : 0.0f;
    // Particles born before the window have died by the requested time, so only the window is
    // stepped. The part short of a whole fixed step goes with it: 20.01 seconds with a window of 3
    // and a step of 0.02 give 3.01 to simulate and 17 to skip.
    float t = window + remainder;
    float skip = requested - window - remainder;
    if (!p.prewarm)
    {
        // A request shorter than the window skips nothing and is simulated whole: 2 seconds with a
        // window of 3 give t = 2.
        skip = std::max(0.0f, skip);
        t = std::min(requested, window + remainder);
    }
    t /= std::max(p.simulationSpeed, kMinFastForwardSpeed);
    const bool negative = skip < 0.0f;
    // A prewarmed run begins before time zero, so whole cycles are added until the start is not
    // negative. For a request of 0, a window of 3 and a duration of 5, -3 becomes 2, and 3 seconds
    // from there end exactly on a cycle boundary.
    if (negative)
        skip += std::ceil(-skip / duration) * duration;
    s.playbackTime = std::fmod(skip, duration);

    if (fixedDelta > 0.0f)
    {
        // Floats near 1000000 lie 0.0625 apart, so adding a step of 0.02 there changes nothing.
        if (skip + fixedDelta == skip)
        {
            const String text = FormatString(
                "The particle system '%s' cannot simulate %g seconds at once: its fixed step of %g seconds is lost "
                "at that time.",
                GetName(), double(requested), double(fixedDelta));
            LogMessage(text.c_str(), 0, __FILE__, __LINE__, 0x200, this);
            return false;
        }
        // The skipped time only moves the emission on, so that the steps that
        // follow emit as if all of it had been stepped.
        EmissionCounters counters;
        counters.random.Seed(p.randomSeed);
        // Works on a copy of the rate module and on local counters, so counting the skipped time
        // leaves the module itself unchanged.
        SpawnRateModule rate = spawnRate;
        const Vector3 still(0.0f, 0.0f, 0.0f);
        const double end = double(skip);
        for (double at = 0.0; at < end; at += fixedDelta)
        {
            const float t0 = float(std::fmod(at, double(duration)));
            const float t1 = float(std::fmod(std::min(at + fixedDelta, end), double(duration)));
            rate.CountByDistance(counters, still, t1, fixedDelta, duration);
            // The number of particles due in a skipped step is thrown away; what is carried over
            // is the emission fraction.
            int32_t continuous = 0;
            rate.CountByTime(counters, continuous, t0, t1, duration);
        }
        s.emission.emitFraction = negative ? 1.0f - counters.emitFraction : counters.emitFraction;
    }
    simulateTime = t;
    return true;
}

float ParticleSystem::MaxChildLifetime(float lifetime)
{
    ParticleSystem* path[kMaxChildDepth];
    path[0] = this;
    return MaxChildLifetimeOnPath(lifetime, path, 1);
}

float ParticleSystem::MaxChildLifetimeOnPath(float lifetime, ParticleSystem** path, uint32_t depth)
{
    // The depth limit also keeps the write to path[depth] below inside the array.
    if (!childEmitter || depth >= kMaxChildDepth)
        return 0.0f;
    ParticleSystem* children[kMaxChildSystems];
    uint32_t groups[3];
    const uint32_t count =
        std::min(childEmitter->CollectChildren(children, kMaxChildSystems, groups), kMaxChildSystems);
    float result = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        ParticleSystem* child = children[i];
        // A child already on the path closes a cycle: it is counted once.
        if (!child || !child->spawnValues || std::find(path, path + depth, child) != path + depth)
            continue;
        // Lifetimes add up along a chain, since a child may be born as its parent dies: 2, 3 and 1
        // seconds make 6. Siblings take turns in the same path slot, and the longest chain wins.
        const float chain = MaxOfRange(child->spawnValues->startLifetime) + lifetime;
        path[depth] = child;
        result = std::max({result, chain, child->MaxChildLifetimeOnPath(chain, path, depth + 1)});
    }
    return result;
}

void ParticleSystem::OnRendererInvisible()
{
    if (!state)
        return;
    Entity* entity = GetEntity();
    Renderer* renderer = entity ? entity->GetComponent<ParticleBatchRenderer>() : nullptr;
    if (!renderer || !renderer->IsRegistered())
        return;
    if (!state->offList && state->procedural && !state->proceduralInvalid)
        TakeOffList();
}

void ParticleSystem::TakeOffList()
{
    if (!state || !IsWorldRunning())
        return;
    state->offList = true;
    // From here on the start clock marks when the system left the list, and ResumeFromOffList
    // measures the time to catch up from it.
    state->startClock = ClockNow();
    Unlist(*this);
}

void ParticleSystem::ResumeFromOffList()
{
    if (!state || !state->offList || !playback)
        return;
    ParticleSystemState& s = *state;
    // Cleared before anything else, because Play would otherwise take a procedural system straight
    // off the list again.
    s.offList = false;
    if (!IsPlaying() || !IsWorldRunning())
        return;
    const double now = ClockNow();
    if (!IsAliveAt(now))
    {
        Stop(false);
        return;
    }
    const double duration = playback->CycleDuration();
    auto wrap = [&](double x) { return float(playback->looping ? std::fmod(x, duration) : x); };
    const bool emissionStopped = s.emissionStopped;
    const double stopClock = s.stopClock;
    const double startClock = s.startClock;
    // Emission was stopped during the absence, so it is replayed in two parts: emitting up to the
    // stop, then without emission. In a loop of 5 seconds, leaving at 100, stopping at 112 and
    // returning at 113 gives steps of 2 and 1.
    if (stopClock > startClock)
    {
        s.emissionStopped = false;
        const float t1 = wrap(stopClock - startClock);
        Simulate(t1, 1);
        s.emissionStopped = true;
        Simulate(wrap(now - startClock - t1), 1);
    }
    else
        Simulate(wrap(now - startClock), 1);
    // Simulate leaves the system paused; Play sets it playing and lists it again. Play also clears
    // emissionStopped, so the saved value is put back afterwards.
    Play(true);
    s.emissionStopped = emissionStopped;
    s.stopClock = stopClock;
}
