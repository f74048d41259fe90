#pragma once

// Completes every particle update job still in flight. The modules and the
// store's users call it; the scheduler above them carries it out, so the entry
// is a hook that the particle system fills when its module registers.
// release: the fence of the jobs is released as well.
using WaitForParticleJobsHook = void (*)(bool release);
void SetWaitForParticleJobsHook(WaitForParticleJobsHook hook);
void WaitForParticleJobs(bool release = false);
