/*
 * Forwards the wait to the installed hook; with none installed it does nothing.
 */
#include "particles/store/WaitForParticleJobs.h"

namespace
{
WaitForParticleJobsHook s_Wait = nullptr;
}

void SetWaitForParticleJobsHook(WaitForParticleJobsHook hook)
{
    s_Wait = hook;
}

void WaitForParticleJobs(bool release)
{
    if (s_Wait)
        s_Wait(release);
}
