// Particle lights against real template lights: the records the step fills
// for the marked particles, their reuse, and their hand-over to a camera's
// light entries; and the trails a playing system records.

#include "ParticleSystemTestSupport.h"

#include "../../app/TimeTestSupport.h"
#include "particles/store/WaitForParticleJobs.h"

#include "core/memory/Allocation.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "particles/modules/ParticleLightModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cmath>
#include <vector>

namespace
{

std::atomic<int32_t> s_Allocations{0};
void CountAllocation(uint32_t, MemoryCategory)
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
}

class ParticleLightTest : public ParticleSystemTest
{
protected:
    void TearDown() override
    {
        module.reset();
        ParticleSystemTest::TearDown();
    }
    Light* MakeTemplate(int32_t type)
    {
        Entity* entity = MakeEntity();
        Light* light = Make<Light>();
        light->Reset();
        light->SetType(type);
        entity->AddComponent(light);
        LightSettings& s = light->GetSettings();
        s.intensity = 2.0f;
        s.range = 5.0f;
        s.color = Color(0.5f, 0.25f, 1.0f, 1.0f);
        return light;
    }
    // n marked particles at x = 0, 1, 2... moving along +x, white, size 1.
    void MakeParticles(uint32_t n)
    {
        particles.Reserve((n + 3) & ~3u);
        particles.EnableLightOwner();
        particles.Resize(n);
        for (uint32_t i = 0; i < ((n + 3) & ~3u); ++i)
        {
            particles.positionX.data()[i] = float(i);
            particles.positionY.data()[i] = particles.positionZ.data()[i] = 0.0f;
            particles.velocityX.data()[i] = 1.0f;
            particles.velocityY.data()[i] = particles.velocityZ.data()[i] = 0.0f;
            particles.animatedVelocityX.data()[i] = particles.animatedVelocityY.data()[i] =
                particles.animatedVelocityZ.data()[i] = 0.0f;
            particles.size.data()[i] = 1.0f;
            particles.color.data()[i] = PackedColor(255, 255, 255, 255);
            particles.age.data()[i] = 50.0f;
            particles.randomSeed.data()[i] = 31u * i + 5u;
        }
        module->lightFraction = 1.0f;
        module->AssignLights(particles, 0, n, n);
    }
    void Step()
    {
        module->ResolveTemplate(rendererMode);
        module->Step(playback, state, particles, 0, particles.GetCount(), _mm_set1_ps(0.02f), ParticleLightSources{});
        module->ReleaseTemplate();
    }
    std::vector<ParticleLightRecord*> Active() const
    {
        std::vector<ParticleLightRecord*> out;
        for (ParticleLightRecord* r = module->GetActiveRecords().head; r; r = r->next)
            out.push_back(r);
        return out;
    }

    std::unique_ptr<ParticleLightModule> module = std::make_unique<ParticleLightModule>();
    PlaybackModule playback;
    ParticleSystemState state;
    ParticleArrays particles;
    int32_t rendererMode = -1;
};

} // namespace

TEST_F(ParticleLightTest, RecordsAreReusedEveryStepAndASteadySystemAllocatesNothing)
{
    Light* light = MakeTemplate(kLightPoint);
    module->enabled = true;
    module->templateLight = light->GetInstanceId();
    MakeParticles(6);
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocation);
    Step();
    SetAllocationObserver(nullptr);
    EXPECT_GE(s_Allocations.load(), 6) << "the first step makes the records";
    EXPECT_EQ(module->GetActiveRecords().count, 6u);
    EXPECT_EQ(module->GetFreeRecords().count, 0u);
    const std::vector<ParticleLightRecord*> first = Active();

    // Half the marks go: the records stay, three of them free.
    for (uint32_t i = 0; i < 3; ++i)
        BitReference{&particles.lightOwner, i} = false;
    Step();
    EXPECT_EQ(module->GetActiveRecords().count, 3u);
    EXPECT_EQ(module->GetFreeRecords().count, 3u);

    for (uint32_t i = 0; i < 3; ++i)
        BitReference{&particles.lightOwner, i} = true;
    Step();
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocation);
    for (int frame = 0; frame < 5; ++frame)
        Step();
    SetAllocationObserver(nullptr);
    EXPECT_EQ(s_Allocations.load(), 0);
    std::vector<ParticleLightRecord*> now = Active();
    std::sort(now.begin(), now.end());
    std::vector<ParticleLightRecord*> before = first;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(now, before) << "the same six records";

    // A new template sends every active record back.
    Light* other = MakeTemplate(kLightPoint);
    module->templateLight = other->GetInstanceId();
    module->ResolveTemplate();
    EXPECT_EQ(module->GetActiveRecords().count, 0u);
    EXPECT_EQ(module->GetFreeRecords().count, 6u);
    module->ReleaseTemplate();

    // Without a template the step fills nothing, and the old records go back.
    Step();
    module->templateLight = 0;
    Step();
    EXPECT_EQ(module->GetActiveRecords().count, 0u);
    EXPECT_EQ(module->GetFreeRecords().count, 6u);
}

TEST_F(ParticleLightTest, PointLightsOnlyMoveAndOtherKindsFaceAlongTheVelocity)
{
    module->enabled = true;
    MakeParticles(2);
    particles.velocityX[1] = 0.0f;
    particles.velocityY[1] = 3.0f;
    state.emitterToWorld.SetTranslate(Vector3(0.0f, 0.0f, 10.0f));
    playback.simulationSpace = kParticleSpaceLocal;

    module->templateLight = MakeTemplate(kLightPoint)->GetInstanceId();
    Step();
    for (ParticleLightRecord* r : Active())
    {
        EXPECT_EQ(r->worldPose.GetAxis(3).z, 10.0f) << "through the emitter matrix";
        EXPECT_EQ(r->worldPose.GetAxis(0), Vector3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(r->worldPose.GetAxis(2), Vector3(0.0f, 0.0f, 1.0f));
    }

    module->templateLight = MakeTemplate(kLightSpot)->GetInstanceId();
    Step();
    for (ParticleLightRecord* r : Active())
    {
        const Vector3 forward = r->worldPose.GetAxis(2);
        const bool alongX = r->worldPose.GetAxis(3).x == 0.0f;
        // Straight up is parallel to the first up vector: the second one serves.
        const Vector3 expected = alongX ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
        EXPECT_NEAR(forward.x, expected.x, 1e-5f);
        EXPECT_NEAR(forward.y, expected.y, 1e-5f);
        EXPECT_NEAR(forward.z, expected.z, 1e-5f);
        const Vector3 back = r->inverseWorldPose.MultiplyPoint3(r->worldPose.GetAxis(3));
        EXPECT_NEAR(back.Magnitude(), 0.0f, 1e-5f) << "the inverse is kept";
    }
}

TEST_F(ParticleLightTest, ColourIntensityAndRangeFollowTheParticleTheCurvesAndTheScale)
{
    module->enabled = true;
    module->templateLight = MakeTemplate(kLightPoint)->GetInstanceId();
    module->rangeCurve.SetScalar(1.5f);
    // Random between 0 and 1: the intensity factor is the particle's random value.
    module->intensityCurve.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    module->intensityCurve.SetScalar(1.0f);
    MakeParticles(1);
    particles.color[0] = PackedColor(255, 51, 0, 51);
    particles.size[0] = 2.0f;
    state.particleScale = Vector3(2.0f, 2.0f, 2.0f);
    const float r = ParticleRandomValue(particles.randomSeed[0], 0x5B5B290Au);

    struct Case
    {
        bool color, size, alpha;
        Color expectedColor;
        float intensity, range;
    };
    const Case cases[] = {
        {true, true, true, Color(1.0f, 0.2f, 0.0f, 0.2f), 2.0f * r * 0.2f, 5.0f * 2.0f * 1.5f * 2.0f},
        {false, false, false, Color(0.5f, 0.25f, 1.0f, 1.0f), 2.0f * r, 5.0f * 1.5f * 2.0f},
    };
    for (const Case& c : cases)
    {
        module->takeParticleColor = c.color;
        module->sizeScalesRange = c.size;
        module->alphaScalesIntensity = c.alpha;
        Step();
        ASSERT_EQ(Active().size(), 1u);
        const ParticleLightRecord& record = *Active()[0];
        EXPECT_NEAR(record.color.r, c.expectedColor.r, 1e-6f);
        EXPECT_NEAR(record.color.g, c.expectedColor.g, 1e-6f);
        EXPECT_NEAR(record.color.b, c.expectedColor.b, 1e-6f);
        EXPECT_NEAR(record.intensity, c.intensity, 1e-5f);
        EXPECT_NEAR(record.range, c.range, 1e-4f);
        EXPECT_EQ(record.type, kLightPoint);
    }

    // Per-axis sizes: the cube root for meshes, the square root of x y otherwise.
    module->takeParticleColor = module->alphaScalesIntensity = false;
    module->sizeScalesRange = true;
    module->rangeCurve.SetScalar(1.0f);
    state.particleScale = Vector3(1.0f, 1.0f, 1.0f);
    particles.Enable3DSize();
    particles.size[0] = 2.0f;
    particles.sizeY[0] = 8.0f;
    particles.sizeZ[0] = 1.0f;
    for (auto [mode, factor] : {std::pair{4, std::cbrt(16.0f)}, std::pair{0, 4.0f}})
    {
        rendererMode = mode;
        Step();
        EXPECT_NEAR(Active()[0]->range, 5.0f * factor, 1e-4f) << mode;
    }
}

TEST_F(ParticleLightTest, TheGatheringHandsOverVisibleRecordsUpToTheLimit)
{
    Light* light = MakeTemplate(kLightPoint);
    module->enabled = true;
    module->templateLight = light->GetInstanceId();
    MakeParticles(5);
    Step();
    const std::vector<ParticleLightRecord*> order = Active();

    CameraCullInputs camera;
    for (auto [limit, handed] : {std::pair{2, 2}, std::pair{0, 5}, std::pair{9, 5}})
    {
        module->lightLimit = limit;
        ActiveLightTable table;
        int32_t count = 0;
        module->GatherLights(camera, table, count, kLightPoint);
        ASSERT_EQ(count, handed) << limit;
        ASSERT_EQ(int32_t(table.entries.size()), handed);
        for (int32_t k = 0; k < handed; ++k)
        {
            EXPECT_EQ(table.entries[uint32_t(k)].settings, order[size_t(k)]) << "in the active list's order";
            EXPECT_EQ(table.entries[uint32_t(k)].position, order[size_t(k)]->worldPose.GetAxis(3));
            EXPECT_EQ(order[size_t(k)]->GetRefCount(), 2) << "the list holds its own reference";
        }
    }

    // Another kind, a camera that does not see the light's layers, records
    // behind the camera's planes: nothing.
    ActiveLightTable table;
    int32_t count = 0;
    module->GatherLights(camera, table, count, kLightSpot);
    CameraCullInputs masked;
    masked.cullingMask = 0;
    light->GetSettings().affectedLayers = 1;
    module->GatherLights(masked, table, count, kLightPoint);
    light->GetSettings().affectedLayers = ~0u;
    CameraCullInputs away;
    away.cullingPlanes[0] = Plane(Vector3(-1.0f, 0.0f, 0.0f), -100.0f);
    away.cullingPlaneCount = 1;
    module->GatherLights(away, table, count, kLightPoint);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(table.entries.empty());
}

// A record a camera's list still holds outlives the module that made it: the
// module drops only its own reference.
TEST_F(ParticleLightTest, ARecordInACameraListOutlivesItsModule)
{
    module->enabled = true;
    module->templateLight = MakeTemplate(kLightPoint)->GetInstanceId();
    MakeParticles(1);
    Step();
    ActiveLightTable table;
    int32_t count = 0;
    module->GatherLights(CameraCullInputs(), table, count, kLightPoint);
    ASSERT_EQ(count, 1);
    module.reset();
    const LightSettings& kept = *table.entries[0].settings;
    EXPECT_EQ(kept.GetRefCount(), 1);
    EXPECT_EQ(kept.range, 5.0f);
    table.Clear();
}

namespace
{

// The player's frame: the two particle hooks over the time manager's clock.
class ParticleLightFrameTest : public ParticleLightTest
{
protected:
    void SetUp() override
    {
        ParticleLightTest::SetUp();
        ScriptedClock::Install(100.0);
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        time->ResetTime(true);
        SetWorldRunning(true);
        Tick();
    }
    void TearDown() override
    {
        WaitForParticleJobs(true);
        GetEventCallbackLists().lists[kParticleLightEventList].Unregister(&GatherParticleLights);
        ParticleLightTest::TearDown();
        SetWorldRunning(false);
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
    }
    void Tick()
    {
        ScriptedClock::now += 0.1;
        time->Update();
    }
    void Frame()
    {
        Tick();
        ParticleFrameBegin();
        ParticleFrameEnd();
    }
    std::optional<TimeManager> time;
};

} // namespace

// A playing system whose particles carry lights: the light culling's producer
// list gathers them into the camera's table beside the scene's own lights.
TEST_F(ParticleLightFrameTest, ThePlayersLightCullingGathersTheParticleLights)
{
    Light* light = MakeTemplate(kLightPoint);
    Entity* entity = MakeEntity();
    entity->SetActive(true);
    ParticleSystem* system = MakeSystem(entity);
    system->playback->randomSeed = 1;
    system->playback->autoRandomSeed = false;
    system->light->enabled = true;
    system->light->lightFraction = 1.0f;
    system->light->templateLight = light->GetInstanceId();
    system->Play(false);
    for (int i = 0; i < 3; ++i)
        Frame();
    WaitForParticleJobs(false);
    const uint32_t particleCount = system->particles->GetCount();
    ASSERT_GT(particleCount, 0u);

    CameraCullInputs inputs;
    LightPointerArray locals{MemoryCategory(1)};
    DynamicArray<LightCullSphere> spheres{MemoryCategory(1)};
    LightCullBuffers buffers;
    ActiveLightTable table;
    BuildLocalActiveLights(nullptr, inputs, locals, spheres, buffers, table);
    // Particles born in the last step get their light in the next one.
    const uint32_t records = system->light->GetActiveRecords().count;
    EXPECT_GE(records + 1, particleCount);
    ASSERT_GT(records, 0u);
    const uint32_t expected = std::min<uint32_t>(records, uint32_t(system->light->lightLimit));
    EXPECT_EQ(uint32_t(table.counts[ActiveLightTable::kFirstPoint]), expected);
    ASSERT_EQ(table.entries.size(), expected);
    for (const ActiveLight& entry : table.entries)
    {
        EXPECT_NE(entry.settings, &light->GetSettings()) << "a record of its own, not the template";
        EXPECT_EQ(entry.type, kLightPoint);
        EXPECT_GT(entry.range, 0.0f);
    }
}

// A playing system with trails records a point per particle as it moves and
// counts the ribbon's vertices in the completion.
TEST_F(ParticleLightFrameTest, APlayingSystemRecordsTrailsAndCountsTheirVertices)
{
    Entity* entity = MakeEntity();
    entity->SetActive(true);
    ParticleSystem* system = MakeSystem(entity);
    system->playback->randomSeed = 1;
    system->playback->autoRandomSeed = false;
    system->trail->enabled = true;
    system->trail->minPointDistance = 0.0f;
    system->Play(false);
    for (int i = 0; i < 4; ++i)
        Frame();
    WaitForParticleJobs(false);
    const ParticleArrays& store = *system->particles;
    ASSERT_GT(store.GetCount(), 0u);
    ASSERT_TRUE(store.hasTrail);
    int64_t expected = 0;
    int32_t most = 0;
    for (uint32_t i = 0; i < store.GetCount(); ++i)
    {
        const int32_t n = store.trailPoints.count[i];
        expected += n > 0 ? 2 * n + 4 : 0;
        most = std::max(most, n);
    }
    EXPECT_GT(most, 1) << "moving particles lay a point every step";
    EXPECT_EQ(system->trail->vertexCount, expected);
    EXPECT_GT(system->trail->trailClock, 0.0f);
}
