#include "particles/modules/TurbulenceModule.h"

#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "math/Random.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/TurbulenceNoise.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

namespace
{

// The log class of errors.
constexpr uint32_t kErrorMode = 1;
// Job records up to this many stay on the stack (both arrays under 2000 bytes).
constexpr uint32_t kTurbulenceStackJobs = 2000 / sizeof(TurbulenceJobData);

void RunJobs(const JobDescription* jobs, uint32_t count)
{
    if (!IsJobQueueRunning())
    {
        // Without workers the jobs run here, one after the other.
        for (uint32_t i = 0; i < count; ++i)
            jobs[i].function(jobs[i].data);
        return;
    }
    JobGroup group;
    // Scheduled from inside an update job: no dependency on the frame's
    // root, and the wait runs pending jobs itself.
    ScheduleJobArray(group, jobs, count, uint32_t(kJobModeImmediate) | kJobFlagNoDefaultDependency);
    WaitForJobGroup(group);
}

} // namespace

void TurbulenceModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                            uint32_t first, uint32_t end, __m128 stepPerLane)
{
    const __m128 t = _mm_set1_ps(state.playbackTime / playback.CycleDuration());
    scrollOffset += _mm_cvtss_f32(scrollSpeed.Evaluate4(t, _mm_set1_ps(1.0f))) * _mm_cvtss_f32(stepPerLane);

    const TurbulenceKernel kernel = SelectTurbulenceKernel(noiseDimensionMode, separateAxes);
    if (!kernel)
    {
        LogMessage("A turbulence module has a noise dimension mode outside 0 to 2; it adds no force.", 0, __FILE__,
                   __LINE__, kErrorMode);
        return;
    }
    if (end <= first)
        return;
    const TurbulenceJobSplit split = SplitTurbulenceJobs(end - first);

    // The same offsets for every job of the step, from the system's seed.
    RandomState random;
    random.Seed(playback.randomSeed);
    const float offsetX = random.NextFloat01();
    const float offsetY = random.NextFloat01();
    const float offsetZ = random.NextFloat01();

    TurbulenceJobData stackData[kTurbulenceStackJobs];
    JobDescription stackJobs[kTurbulenceStackJobs];
    DynamicArray<TurbulenceJobData> heapData(MemoryCategory::Temporary);
    DynamicArray<JobDescription> heapJobs(MemoryCategory::Temporary);
    TurbulenceJobData* data = stackData;
    JobDescription* jobs = stackJobs;
    if (split.jobCount > kTurbulenceStackJobs)
    {
        // A failed block is logged by the array; the step then adds nothing.
        if (!heapData.ResizeUninitialized(split.jobCount) || !heapJobs.ResizeUninitialized(split.jobCount))
            return;
        data = heapData.data();
        jobs = heapJobs.data();
    }
    for (uint32_t j = 0; j < split.jobCount; ++j)
    {
        const uint32_t jobFirst = first + j * split.chunk;
        const uint32_t jobEnd = jobFirst + split.chunk < end ? jobFirst + split.chunk : end;
        data[j] = TurbulenceJobData{this, &particles, int32_t(jobFirst), int32_t(jobEnd), offsetX, offsetY, offsetZ};
        jobs[j] = JobDescription{kernel, &data[j]};
    }
    RunJobs(jobs, split.jobCount);
}

void TurbulenceModule::ResetScroll()
{
    scrollOffset = 0.0f;
}

void TurbulenceModule::SeedRandom(uint32_t)
{
    // The field's offsets are drawn from the playback seed at every step, so
    // a new seed needs nothing kept here; what a re-seeded run starts again
    // is the scroll along the field.
    ResetScroll();
}
