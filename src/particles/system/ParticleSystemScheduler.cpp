#include "particles/system/ParticleSystemScheduler.h"

#include "particles/system/ParticleSystem.h"

#include <ctime>
#include <new>

namespace
{
ParticleSystemScheduler* s_Scheduler = nullptr;
constexpr uint32_t kSchedulerListReserve = 32;
} // namespace

ParticleSystemScheduler::ParticleSystemScheduler(uint32_t clockSeed) : systems(kParticleSystemCategory)
{
    systems.Reserve(kSchedulerListReserve);
    random.Seed(clockSeed);
}

void ParticleSystemScheduler::Register(ParticleSystem& system)
{
    if (system.listIndex >= 0)
        return;
    system.listIndex = int32_t(systems.size());
    systems.PushBack(&system);
}

void ParticleSystemScheduler::Unregister(ParticleSystem& system)
{
    const int32_t index = system.listIndex;
    if (index < 0 || uint32_t(index) >= systems.size() || systems[uint32_t(index)] != &system)
        return;
    ParticleSystem* last = systems[systems.size() - 1];
    systems[uint32_t(index)] = last;
    last->listIndex = index;
    systems.ResizeUninitialized(systems.size() - 1);
    system.listIndex = -1;
}

uint32_t ParticleSystemScheduler::NextSeed()
{
    return random.Next();
}

ParticleSystemScheduler* GetParticleSystemScheduler()
{
    return s_Scheduler;
}

void CreateParticleSystemScheduler()
{
    if (s_Scheduler)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(ParticleSystemScheduler), 16, kParticleSystemCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (block)
        s_Scheduler = new (block) ParticleSystemScheduler(uint32_t(std::time(nullptr)));
}

void DestroyParticleSystemScheduler()
{
    if (!s_Scheduler)
        return;
    for (ParticleSystem* system : s_Scheduler->systems)
        system->listIndex = -1;
    s_Scheduler->~ParticleSystemScheduler();
    FreeTagged(s_Scheduler, kParticleSystemCategory);
    s_Scheduler = nullptr;
}

// The update jobs come with the frame preparation; until then the hooks have
// nothing to start or to finish.
void ParticleFrameBegin()
{
}

void ParticleFrameEnd()
{
    WaitForParticleJobsOfScheduler(true);
}

void WaitForParticleJobsOfScheduler(bool)
{
}
