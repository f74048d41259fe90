/*
 * Ends a frame's borrowed data and advances the playback clock, on which the loop count and the
 * queued child events depend.
 */
#include "particles/store/ParticleSystemState.h"

#include <cmath>

void ParticleSystemState::ReleaseFrameData()
{
    // Runs before the fields below are cleared: the callback needs the block and its count, and
    // the birth, collision and death pointers lie in that same block.
    if (childSnapshots && releaseChildSnapshots)
        releaseChildSnapshots(childSnapshots, childSnapshotCount);
    childSnapshots = birthSnapshots = collisionSnapshots = deathSnapshots = nullptr;
    childSnapshotCount = birthSnapshotCount = collisionSnapshotCount = deathSnapshotCount = 0;
    releaseChildSnapshots = nullptr;
    childEvents.Free();
    if (windSources)
        FreeTagged(windSources, kWindSnapshotCategory);
    windSources = nullptr;
    windSourceCount = 0;
}

void ParticleSystemState::StepPlaybackTime(float duration, bool looping, float step)
{
    double time = double(playbackTime) + double(step);
    for (ChildEmissionEvent& event : childEvents)
        event.time += step;
    if (!looping)
    {
        if (time > double(duration))
            time = double(duration);
    }
    else if (time > double(duration))
    {
        if (duration > 0.0f)
        {
            // A step longer than one cycle wraps every cycle it covers.
            const double cycles = std::floor(time / double(duration));
            // With duration 2, a time of 5 counts two cycles and leaves 1; a time of 4 leaves 0,
            // which becomes 2 with one cycle counted.
            double wrapped = time - cycles * double(duration);
            double counted = cycles;
            // An exact multiple ends at the cycle's end, as a single wrap does.
            if (wrapped == 0.0 && cycles >= 1.0)
            {
                wrapped = double(duration);
                counted -= 1.0;
            }
            loopCount += int32_t(counted);
            time = wrapped;
        }
        else
        {
            ++loopCount;
            time = 0.0;
        }
    }
    playbackTime = float(time);
}
