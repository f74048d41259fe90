// Script members called while the frame's update jobs run on the job
// workers: each waits for them before it reads or writes the system.

#include "../../bindings/SceneValueClasses.h"
#include "../system/ParticleSystemTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "particles/bindings/ParticleModuleMemberShapes.h"
#include "particles/bindings/ParticleSystemScriptClass.h"
#include "particles/store/WaitForParticleJobs.h"

#include <vector>

namespace
{

// Owns a running job queue for each test, so the update jobs are on workers while the script
// members are called.
class ParticleBindingsWithJobsTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        // The queue has to exist before the particle system and the clock start.
        StartDefaultJobQueue();
        ParticleSystemTest::SetUp();
        clock.Start();
    }
    void TearDown() override
    {
        // Jobs may still be using the systems, so they are joined before anything is stopped. The
        // queue goes last.
        WaitForParticleJobs(true);
        ParticleSystemTest::Stop();
        clock.Stop();
        ShutdownDefaultJobQueue();
    }

    // Has to be declared before values, which is built from it.
    WrappedObjects scripts;
    SceneValueClasses values{scripts};
    ParticleFrameClock clock;
};

} // namespace

TEST_F(ParticleBindingsWithJobsTest, ScriptCallsDuringTheUpdateJobsWaitForThem)
{
    std::vector<ParticleSystem*> systems;
    std::vector<ScriptObject*> handles;
    for (int i = 0; i < 16; ++i)
    {
        Entity* entity = MakeEntity();
        entity->SetActive(true);
        ParticleSystem* system = MakeSystem(entity);
        // Fixed seeds, one per system, keep the random values from being picked anew on each run.
        system->playback->randomSeed = uint32_t(i + 1);
        system->playback->autoRandomSeed = false;
        system->spawnRate.rateOverTime.SetScalar(2000.0f);
        system->Play(false);
        systems.push_back(system);
        handles.push_back(scripts.Wrap(system));
    }
    ScriptClass* particleClass = values.Value("Particle", 30);
    ScriptObject* array = NewScriptArray(particleClass, int32_t(sizeof(ScriptParticle)), 4096);
    for (int frame = 0; frame < 10; ++frame)
    {
        clock.Tick();
        ParticleFrameBegin();
        // The jobs are running: every member below joins them first.
        ScriptObject* self = handles[size_t(frame) % handles.size()];
        // The count joins the jobs, so it still holds when the particles are copied on the next
        // line. The copy is limited by the array's 4096 elements.
        const int32_t count = ParticleSystemGetParticleCount(self);
        EXPECT_EQ(ParticleSystemGetParticles(self, array), std::min(count, 4096));
        // Shifting the handle by one, two and three makes the calls of a frame reach four
        // different systems, and the frame number moves them all along.
        ParticleSystemEmit(handles[(size_t(frame) + 1) % handles.size()], 10);
        ParticleSystemSetStartSpeedScalar(handles[(size_t(frame) + 2) % handles.size()], 3.0f);
        // Module setters, slots and the child list join them too.
        ScriptObject* other = handles[(size_t(frame) + 3) % handles.size()];
        ParticleMemberScalar<SpawnRateModule, &SpawnRateModule::rateOverTime>::Set(other, 1500.0f);
        ScriptParticleCurve lifetime{};
        lifetime.constantMax = 2.0f;
        ParticleMemberCurve<SpawnValuesModule, &SpawnValuesModule::startLifetime>::Set(other, &lifetime);
        // The index runs up to 9, past the last plane, so later frames also take the path that
        // clamps it.
        ParticleCollisionModuleSetPlane(other, frame, nullptr);
        ChildEmitterModuleSetDeathChild(other, 0, nullptr);
        // No later frame calls a member on system 3, so it must still be paused at the end.
        if (frame == 5)
            ParticleSystemPause(handles[3]);
        ParticleFrameEnd();
    }
    for (ParticleSystem* system : systems)
        EXPECT_GT(system->particles->GetCount(), 0u);
    EXPECT_EQ(ParticleSystemIsPaused(handles[3]), 1);
}
