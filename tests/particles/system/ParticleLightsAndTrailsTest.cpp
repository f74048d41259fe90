// Particle lights against real template lights: the records the step fills
// for the marked particles, their reuse, and their hand-over to a camera's
// light entries; and the trails a playing system records.

#include "ParticleSystemTestSupport.h"

#include "particles/store/WaitForParticleJobs.h"

#include "../../gfx/mesh/MeshTestSupport.h"
#include "core/memory/Allocation.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "support/OpenGLTestDevice.h"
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
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Zeroed by the test before it installs the observer and read after the observer is gone, so
// allocations of the fixture and of the checks stay out of the count. It is atomic so that the
// total stays exact even when allocations come from several threads.
std::atomic<int32_t> s_Allocations{0};
void CountAllocation(uint32_t, MemoryCategory)
{
    // Relaxed order is enough, because just the sum matters and no other data is handed over
    // through the counter.
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
}

// Drives a bare light module over hand-made arrays, with no system playing, so a test can set one
// input and read the result after one Step. The frame tests further down derive from it for
// MakeTemplate.
class ParticleLightTest : public ParticleSystemTest
{
protected:
    void TearDown() override
    {
        // The module goes first, while what the base fixture made still stands, since its
        // destructor gives up its references to the records. A test that has already reset it
        // loses nothing here: resetting an empty pointer does nothing.
        module.reset();
        ParticleSystemTest::TearDown();
    }
    // The numbers set here are the base of the expected values in the tests. With intensity 2 and
    // range 5, for example, a size of 2, a range curve of 1.5 and a scale of 2 must give a range
    // of 5 x 2 x 1.5 x 2 = 30.
    Light* MakeTemplate(int32_t type)
    {
        Entity* entity = MakeEntity();
        Light* light = Make<Light>();
        light->Reset();
        light->SetType(type);
        entity->AddComponent(light);
        // Written after Reset and SetType, so that neither can overwrite the test's numbers.
        LightSettings& s = light->GetSettings();
        s.intensity = 2.0f;
        s.range = 5.0f;
        s.color = Color(0.5f, 0.25f, 1.0f, 1.0f);
        return light;
    }
    // n marked particles at x = 0, 1, 2... moving along +x, white, size 1.
    void MakeParticles(uint32_t n)
    {
        // Rounds up to whole groups of four: 5 and 6 particles both reserve 8 slots, while 8 stays
        // 8.
        particles.Reserve((n + 3) & ~3u);
        particles.EnableLightOwner();
        particles.Resize(n);
        // The loop runs over the padding slots too. With n = 5 it also fills slots 5 to 7, which
        // lie past the count, hence the writes through data(). The step takes its time as four
        // floats at once, and this way the unused lanes of the last group hold plain finite
        // values.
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
            // A different seed per particle: 5, 36, 67 and so on. The random intensity factor is
            // derived from it.
            particles.randomSeed.data()[i] = 31u * i + 5u;
        }
        // A fraction of one marks all n particles, which the tests count on: six particles must
        // give six records. A test that wants fewer clears bits of lightOwner afterwards.
        module->lightFraction = 1.0f;
        module->AssignLights(particles, 0, n, n);
    }
    // One whole step as the module needs it. ResolveTemplate comes first, because it looks up the
    // template and sends the active records back when the template has changed; the fill then
    // works with that template, and ReleaseTemplate closes the pair.
    void Step()
    {
        module->ResolveTemplate(rendererMode);
        module->Step(playback, state, particles, 0, particles.GetCount(), _mm_set1_ps(0.02f), ParticleLightSources{});
        module->ReleaseTemplate();
    }
    // Takes a snapshot of the linked list in its own order, which the gathering test compares with
    // the table. The pointers are borrowed: they hold no reference, so they are good just as long
    // as the records live.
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
    // Handed to ResolveTemplate by Step. It picks how per-axis sizes become one range factor: 4
    // gives the cube root of x y z, 0 the square root of x y.
    int32_t rendererMode = -1;
};

} // namespace

// Follows six records through the active and free lists: made once, half of them freed, taken
// back, then returned by a change of template and by its loss. At each stage the two counts add up
// to six, so no record is dropped or made twice.
TEST_F(ParticleLightTest, RecordsAreReusedEveryStepAndASteadySystemAllocatesNothing)
{
    Light* light = MakeTemplate(kLightPoint);
    module->enabled = true;
    module->templateLight = light->GetInstanceId();
    // Done before the observer is installed, so that the arrays' own memory is not counted.
    MakeParticles(6);
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocation);
    Step();
    SetAllocationObserver(nullptr);
    // A lower bound, one allocation per record, since the first step may allocate other things as
    // well.
    EXPECT_GE(s_Allocations.load(), 6) << "the first step makes the records";
    EXPECT_EQ(module->GetActiveRecords().count, 6u);
    EXPECT_EQ(module->GetFreeRecords().count, 0u);
    // Kept to compare addresses later: equal counts alone would not show that the records are the
    // same ones.
    const std::vector<ParticleLightRecord*> first = Active();

    // Half the marks go: the records stay, three of them free.
    for (uint32_t i = 0; i < 3; ++i)
        BitReference{&particles.lightOwner, i} = false;
    Step();
    EXPECT_EQ(module->GetActiveRecords().count, 3u);
    EXPECT_EQ(module->GetFreeRecords().count, 3u);

    for (uint32_t i = 0; i < 3; ++i)
        BitReference{&particles.lightOwner, i} = true;
    // This step takes the three free records back and is left outside the count; the five steps
    // after it are the steady state.
    Step();
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocation);
    for (int frame = 0; frame < 5; ++frame)
        Step();
    SetAllocationObserver(nullptr);
    EXPECT_EQ(s_Allocations.load(), 0);
    std::vector<ParticleLightRecord*> now = Active();
    // Both lists are sorted by address, because a record that has been through the free list may
    // come back at another place in the active one.
    std::sort(now.begin(), now.end());
    std::vector<ParticleLightRecord*> before = first;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(now, before) << "the same six records";

    // A new template sends every active record back.
    Light* other = MakeTemplate(kLightPoint);
    module->templateLight = other->GetInstanceId();
    // Called without a step, which shows that the records go back while the template is resolved
    // and not while lights are filled.
    module->ResolveTemplate();
    EXPECT_EQ(module->GetActiveRecords().count, 0u);
    EXPECT_EQ(module->GetFreeRecords().count, 6u);
    // Closes the resolve above before the next Step opens its own.
    module->ReleaseTemplate();

    // Without a template the step fills nothing, and the old records go back.
    Step();
    // An id of zero names no template. The Step before had filled six records again, so the zero
    // below is a real return; they wait in the free list and are not destroyed.
    module->templateLight = 0;
    Step();
    EXPECT_EQ(module->GetActiveRecords().count, 0u);
    EXPECT_EQ(module->GetFreeRecords().count, 6u);
}

TEST_F(ParticleLightTest, PointLightsOnlyMoveAndOtherKindsFaceAlongTheVelocity)
{
    module->enabled = true;
    MakeParticles(2);
    // Particle 0 keeps its velocity (1, 0, 0) and particle 1 gets (0, 3, 0), so the spot lights
    // must face along two different axes.
    particles.velocityX[1] = 0.0f;
    particles.velocityY[1] = 3.0f;
    state.emitterToWorld.SetTranslate(Vector3(0.0f, 0.0f, 10.0f));
    // In local space the positions pass through the emitter matrix: the particles lie at z = 0 and
    // the matrix moves them by 10, so their lights must be at z = 10.
    playback.simulationSpace = kParticleSpaceLocal;

    module->templateLight = MakeTemplate(kLightPoint)->GetInstanceId();
    Step();
    for (ParticleLightRecord* r : Active())
    {
        EXPECT_EQ(r->worldPose.GetAxis(3).z, 10.0f) << "through the emitter matrix";
        // The axes stay those of the identity although both particles move: a point light takes no
        // direction from the velocity.
        EXPECT_EQ(r->worldPose.GetAxis(0), Vector3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(r->worldPose.GetAxis(2), Vector3(0.0f, 0.0f, 1.0f));
    }

    module->templateLight = MakeTemplate(kLightSpot)->GetInstanceId();
    Step();
    for (ParticleLightRecord* r : Active())
    {
        const Vector3 forward = r->worldPose.GetAxis(2);
        // The particle is told by its position and not by its place in the list: particle 0 sits
        // at x = 0, particle 1 at x = 1. The emitter matrix moves just z, so x survives it.
        const bool alongX = r->worldPose.GetAxis(3).x == 0.0f;
        // Straight up is parallel to the first up vector: the second one serves.
        const Vector3 expected = alongX ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
        EXPECT_NEAR(forward.x, expected.x, 1e-5f);
        EXPECT_NEAR(forward.y, expected.y, 1e-5f);
        EXPECT_NEAR(forward.z, expected.z, 1e-5f);
        // A pose times its inverse must bring the light's own position back to the origin, here
        // (1, 0, 10) to (0, 0, 0) for the second particle. It would fail if the pose were
        // rewritten and the inverse left from an earlier step.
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
    // 51 of 255 is 0.2, so green and alpha have a short exact value to expect.
    particles.color[0] = PackedColor(255, 51, 0, 51);
    particles.size[0] = 2.0f;
    state.particleScale = Vector3(2.0f, 2.0f, 2.0f);
    // Worked out from the same seed and second argument as the module's intensity factor. Change
    // either on one side alone and the expected intensities no longer hold.
    const float r = ParticleRandomValue(particles.randomSeed[0], 0x5B5B290Au);

    // The three switches are listed as colour, size, alpha, and the loop copies them to the module
    // by name.
    struct Case
    {
        bool color, size, alpha;
        Color expectedColor;
        float intensity, range;
    };
    // With the switches on, the particle's colour replaces the template's, alpha cuts the
    // intensity to 2 x r x 0.2 = 0.4 r, and the size of 2 doubles the range to 30. With them off,
    // the template's colour stays, the intensity is 2 r and the range is 5 x 1.5 x 2 = 15: the
    // curve and the system's scale apply either way.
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
        // Stops the test here, because the next line would index an empty vector.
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
    // Curve and scale go back to one, so the range is the template's 5 times the size factor
    // alone.
    module->rangeCurve.SetScalar(1.0f);
    state.particleScale = Vector3(1.0f, 1.0f, 1.0f);
    particles.Enable3DSize();
    particles.size[0] = 2.0f;
    particles.sizeY[0] = 8.0f;
    particles.sizeZ[0] = 1.0f;
    // The sizes 2, 8 and 1 multiply to 16. Mode 4 takes the cube root, about 2.52, for a range
    // near 12.6; mode 0 takes the square root of 2 x 8 = 16, which is 4, for a range of 20.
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
    // One step fills the records; the gatherings below just read them, so they can be repeated
    // with other limits and cameras.
    Step();
    const std::vector<ParticleLightRecord*> order = Active();

    CameraCullInputs camera;
    // Pairs of limit and expected count for five records: 2 cuts the list to two, 9 is more than
    // there are, and 0 stands for no limit, so all five are handed over.
    for (auto [limit, handed] : {std::pair{2, 2}, std::pair{0, 5}, std::pair{9, 5}})
    {
        module->lightLimit = limit;
        // A new table per round. The old one has dropped its references by then, which is why the
        // count below is 2 each time, one for the module and one for this table, and does not
        // climb from round to round.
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
    // The three gatherings share one table and one count that are not cleared in between, so the
    // checks at the end catch an entry from any of them.
    module->GatherLights(camera, table, count, kLightSpot);
    CameraCullInputs masked;
    masked.cullingMask = 0;
    // The light affects one layer and the camera's mask is empty, so they have no layer in common.
    light->GetSettings().affectedLayers = 1;
    module->GatherLights(masked, table, count, kLightPoint);
    // All layers are set again, so that the next gathering is turned down by the plane alone.
    light->GetSettings().affectedLayers = ~0u;
    CameraCullInputs away;
    // For a point at x the plane gives -x - 100. The particles at x = 0 to 4 come out at -100 to
    // -104, far more than the range of 5 behind it, so no part of a light reaches the visible
    // side.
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
    // Takes the record's references from two to one; the table's is what keeps the memory read
    // below alive.
    module.reset();
    const LightSettings& kept = *table.entries[0].settings;
    EXPECT_EQ(kept.GetRefCount(), 1);
    EXPECT_EQ(kept.range, 5.0f);
    // Gives up the last reference, so `kept` must not be read after this.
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
        clock.Start();
    }
    void TearDown() override
    {
        // The jobs end first, because the base teardown takes down the systems they work on. The
        // callback then leaves the shared event list, which outlives the test and would otherwise
        // still call it in later ones, and the clock stops last.
        WaitForParticleJobs(true);
        GetEventCallbackLists().lists[kParticleLightEventList].Unregister(&GatherParticleLights);
        ParticleLightTest::TearDown();
        clock.Stop();
    }
    // The clock moves on before the two hooks, so both see the new time. Jobs may still be running
    // on return: a test calls WaitForParticleJobs before it reads particles or records.
    void Frame()
    {
        clock.Tick(0.1);
        ParticleFrameBegin();
        ParticleFrameEnd();
    }
    ParticleFrameClock clock;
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
    // A fixed seed with the automatic one off gives the same particles in each run.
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
    // The test puts no scene light into `locals`, and the size check below requires the table to
    // hold the particle records alone.
    BuildLocalActiveLights(nullptr, inputs, locals, spheres, buffers, table);
    // Particles born in the last step get their light in the next one.
    const uint32_t records = system->light->GetActiveRecords().count;
    // Lets one particle be without a light: with 3 particles 2 records pass and 1 fails.
    EXPECT_GE(records + 1, particleCount);
    ASSERT_GT(records, 0u);
    // Holds for a limit above zero. With a limit of zero the gathering hands over all records,
    // while this minimum would be 0.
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

// A paused system is off the update list but still drawn: its marked
// particles keep their lights until it plays again or is cleared.
TEST_F(ParticleLightFrameTest, APausedSystemKeepsItsParticleLights)
{
    Light* light = MakeTemplate(kLightPoint);
    Entity* entity = MakeEntity();
    entity->SetActive(true);
    ParticleSystem* system = MakeSystem(entity);
    system->playback->randomSeed = 1;
    system->playback->autoRandomSeed = false;
    // Woken again below, it stays paused.
    system->playback->autoPlay = false;
    system->light->enabled = true;
    system->light->lightFraction = 1.0f;
    system->light->templateLight = light->GetInstanceId();
    system->Play(false);
    for (int i = 0; i < 3; ++i)
        Frame();
    WaitForParticleJobs(false);
    system->Pause();
    // A frame after the pause, so the records counted below have lived through an update in which
    // the system no longer plays.
    Frame();
    ASSERT_GT(system->particles->GetCount(), 0u);
    const uint32_t records = system->light->GetActiveRecords().count;
    ASSERT_GT(records, 0u);

    // Gathers into new buffers on each call, so no result can be left over from an earlier one.
    // The count is read before Clear, which also gives the table's references back.
    auto gathered = [&] {
        CameraCullInputs inputs;
        LightPointerArray locals{MemoryCategory(1)};
        DynamicArray<LightCullSphere> spheres{MemoryCategory(1)};
        LightCullBuffers buffers;
        ActiveLightTable table;
        BuildLocalActiveLights(nullptr, inputs, locals, spheres, buffers, table);
        const int32_t n = table.counts[ActiveLightTable::kFirstPoint];
        table.Clear();
        return n;
    };
    EXPECT_EQ(uint32_t(gathered()), std::min<uint32_t>(records, uint32_t(system->light->lightLimit)));

    // Hidden with its entity, or emptied, the system lights nothing.
    entity->SetActive(false);
    EXPECT_EQ(gathered(), 0);
    // Shown again before the system is emptied, so that the second zero comes from Clear and not
    // from the hidden entity.
    entity->SetActive(true);
    system->Clear();
    EXPECT_EQ(gathered(), 0);
}

namespace
{

// The least forward-lit draw: a plane at z = 0 over world x and y in [-4, 4]
// (the whole view), facing +z, with a grey albedo over an ambient term and up
// to four point lights of the frame's light table, each attenuated by the
// light shaders' falloff 1 / (1 + d^2 x attenuation).
constexpr float kPlaneAlbedo = 0.8f;
// The shader source below has this value and the albedo written out as 0.1 and 0.8. Change them in
// both places, or the picture and the reference part ways.
constexpr float kPlaneAmbient = 0.1f;
// Compiled in two halves, chosen by VERTEX and FRAGMENT. Dividing by 4 takes world x and y from
// [-4, 4] to the clip range [-1, 1]. As the plane faces +z, the cosine is just l.z over the
// distance, and the floor of 1e-8 avoids a division by zero at the light itself. The arrays take
// four lights at most.
constexpr const char* kLitPlaneProgramSource =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "in vec4 in_POSITION0;\n"
    "out vec3 world;\n"
    "void main() { world = in_POSITION0.xyz; gl_Position = vec4(in_POSITION0.xy / 4.0, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 lightPosition[4];\n"
    "uniform vec4 lightColor[4];\n"
    "uniform vec4 lightAttenuation[4];\n"
    "uniform int lightCount;\n"
    "in vec3 world;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "  vec3 lit = vec3(0.1);\n"
    "  for (int i = 0; i < lightCount; ++i) {\n"
    "    vec3 l = lightPosition[i].xyz - world;\n"
    "    float d2 = dot(l, l);\n"
    "    float facing = max(0.0, l.z * inversesqrt(max(d2, 1e-8)));\n"
    "    lit += lightColor[i].rgb * facing / (1.0 + d2 * lightAttenuation[i].x);\n"
    "  }\n"
    "  fragColor = vec4(min(lit * 0.8, vec3(1.0)), 1.0);\n"
    "}\n"
    "#endif\n";

// The scalar reference of the program at one world point.
float LitPlaneReference(const std::vector<LightInfo>& lights, float x, float y, int channel)
{
    float lit = kPlaneAmbient;
    for (const LightInfo& light : lights)
    {
        // The plane lies at z = 0, so the light's own z is the whole z distance.
        const float lx = light.position.x - x, ly = light.position.y - y, lz = light.position.z;
        const float d2 = lx * lx + ly * ly + lz * lz;
        const float facing = std::max(0.0f, lz / std::sqrt(std::max(d2, 1e-8f)));
        // Reads red, green or blue by index, which relies on the components lying next to each
        // other from x on. Straight under a light at z = 1, d2 and facing are both 1, so the light
        // adds colour / (1 + attenuation).
        lit += (&light.color.x)[channel] * facing / (1.0f + d2 * light.attenuation);
    }
    return std::min(lit * kPlaneAlbedo, 1.0f);
}

} // namespace

// A mesh beside a particle light through OpenGL on llvmpipe: the frame's light
// table comes from the light culling's producer list, which gathers the
// particle system's records; the plane is brighter under the light than the
// same plane drawn with no lights, and matches the scalar reference.
TEST_F(ParticleLightFrameTest, AMeshBesideAParticleLightIsLitThroughOpenGL)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;

    // One still particle one unit above the plane's centre carries the light.
    Light* light = MakeTemplate(kLightPoint);
    LightSettings& lightSettings = light->GetSettings();
    lightSettings.color = Color(1, 1, 1, 1);
    lightSettings.intensity = 1.0f;
    lightSettings.range = 5.0f;
    Entity* entity = MakeEntity();
    // Set before Play. With the shape off and a start speed of zero the particles are born at the
    // entity and stay there, so the light's place is known: (0, 0, 1).
    entity->GetComponent<Transform>()->SetWorldPosition(Vector3(0, 0, 1));
    entity->SetActive(true);
    ParticleSystem* system = MakeSystem(entity);
    system->playback->randomSeed = 1;
    system->playback->autoRandomSeed = false;
    system->shape.enabled = false;
    system->spawnValues->startSpeed.SetScalar(0.0f);
    system->light->enabled = true;
    system->light->lightFraction = 1.0f;
    // Keeps the table at one entry even when several particles sit at the same point; their lights
    // would otherwise add up.
    system->light->lightLimit = 1;
    system->light->templateLight = light->GetInstanceId();
    system->Play(false);
    for (int i = 0; i < 3; ++i)
        Frame();
    WaitForParticleJobs(false);

    CameraCullInputs inputs;
    LightPointerArray locals{MemoryCategory(1)};
    DynamicArray<LightCullSphere> spheres{MemoryCategory(1)};
    LightCullBuffers buffers;
    ActiveLightTable table;
    BuildLocalActiveLights(nullptr, inputs, locals, spheres, buffers, table);
    ASSERT_EQ(table.entries.size(), 1u);
    std::vector<LightInfo> lights(1);
    FillLightInfo(*table.entries[0].settings, lights[0]);
    EXPECT_NEAR(lights[0].position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(lights[0].position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(lights[0].position.z, 1.0f, 1e-4f);
    ASSERT_GT(lights[0].color.x, 0.0f);

    BeginOpenGLDeviceTest();
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    // Emptied before the device is made and again after it is destroyed, so no vertex format is
    // carried from one device to another.
    VertexFormatCache::Destroy();
    OpenGLDevice* device = MakeOpenGLTestDevice();
    ASSERT_NE(device, nullptr);
    SetMainGraphicsDevice(device);
    SetThreadGraphicsDevice(device);
    {
        Mesh* plane = NewMesh("Plane");
        const uint32_t mask = 1u << kVertexChannelPosition;
        SetLayout(*plane, 4, mask, kStream0);
        SetPositions(*plane, {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}});
        SetSections(*plane, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
        plane->UploadToGpu();
        DrawBufferSet set{};
        ASSERT_TRUE(plane->PrepareDrawBuffers(set, mask, nullptr, false));
        const SectionDrawRange range = plane->GetSectionDrawRange(0, false);
        GLSLPassInfo pass;
        // Lives in this inner block so that it is destroyed while the device still exists.
        GLSLProgram program(6, kLitPlaneProgramSource, std::strlen(kLitPlaneProgramSource), pass);
        ASSERT_TRUE(program.IsSupported());
        const GLApi& api = device->GetApi();
        // 32 pixels over 8 world units make each pixel a quarter of a unit wide.
        constexpr int32_t kSize = 32;
        const auto picture = [&](const std::vector<LightInfo>& shown) {
            device->BeginFrame();
            device->SetViewport(RectInt{0, 0, kSize, kSize});
            // Blue cannot be mistaken for the dim grey of the unlit plane: a pixel the plane
            // failed to cover would be far off the reference.
            device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
            device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
            device->SetProgram(&program);
            const GLuint gl = program.GetGLProgram();
            // Room for four lights of four floats, zeroed so that unused entries hold nothing. The
            // caller must not pass more than four, or the copies below run past the end.
            float positions[16] = {}, colors[16] = {}, attenuations[16] = {};
            for (size_t i = 0; i < shown.size(); ++i)
            {
                std::memcpy(&positions[4 * i], &shown[i].position, 16);
                std::memcpy(&colors[4 * i], &shown[i].color, 16);
                // Goes into the x of the light's vector, the one component the shader reads.
                attenuations[4 * i] = shown[i].attenuation;
            }
            api.gl.glUniform4fv(api.gl.glGetUniformLocation(gl, "lightPosition"), 4, positions);
            api.gl.glUniform4fv(api.gl.glGetUniformLocation(gl, "lightColor"), 4, colors);
            api.gl.glUniform4fv(api.gl.glGetUniformLocation(gl, "lightAttenuation"), 4, attenuations);
            // OpenGL writes uniforms to the program in use, so SetProgram has to come before these
            // calls. A count of zero skips the shader's loop and leaves the ambient term.
            api.gl.glUniform1i(api.gl.glGetUniformLocation(gl, "lightCount"), GLint(shown.size()));
            DrawMeshBufferSet(*device, set, &range, 1, mask);
            device->EndFrame();
            std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
            EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSize, kSize, pixels.data()));
            // Unset before returning, so the device does not keep a pointer to a program that ends
            // with the block.
            device->SetProgram(nullptr);
            return pixels;
        };
        const std::vector<uint8_t> lit = picture(lights);
        const std::vector<uint8_t> unlit = picture({});
        EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
        // Every pixel against the reference at its centre; under the light
        // (the middle) far brighter than without it, at the corners nearly the same.
        int worst = 0;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px)
            {
                // The centre of the pixel in world units: column 0 gives (0.5 / 32 x 2 - 1) x 4 =
                // -3.875 and column 16 gives 0.125.
                const float x = ((float(px) + 0.5f) / kSize * 2.0f - 1.0f) * 4.0f;
                const float y = ((float(py) + 0.5f) / kSize * 2.0f - 1.0f) * 4.0f;
                const uint8_t* got = &lit[size_t(py * kSize + px) * 4];
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(got[c]) - int(std::lround(
                                                                       LitPlaneReference(lights, x, y, c) * 255.0f))));
            }
        EXPECT_LE(worst, 3);
        // Row 16, column 16, four bytes per pixel: byte 2112, whose centre is at (0.125, 0.125),
        // almost under the light. Byte 0 is the pixel at a corner.
        const size_t middle = size_t((kSize / 2) * kSize + kSize / 2) * 4, corner = 0;
        EXPECT_GT(int(lit[middle]), int(unlit[middle]) + 60);
        // 0.1 x 0.8 x 255 = 20.4, which rounds to 20.
        EXPECT_NEAR(int(unlit[middle]), std::lround(kPlaneAmbient * kPlaneAlbedo * 255.0f), 2);
        EXPECT_LE(int(lit[corner]) - int(unlit[corner]), 3);
        EXPECT_GT(int(lit[middle]), int(lit[corner]) + 60);
        DeleteMesh(plane);
    }
    // Both device pointers are cleared before the device is destroyed, so neither is left pointing
    // at freed memory.
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
    DestroyOpenGLTestDevice(device);
    VertexFormatCache::Destroy();
    EndOpenGLDeviceTest();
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
    // With no least distance even a short move lays a point, so four frames are enough for a trail
    // of more than one.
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
        // A trail of n points counts 2 n + 4 vertices, so 3 points give 10, and a particle without
        // points adds none.
        expected += n > 0 ? 2 * n + 4 : 0;
        most = std::max(most, n);
    }
    EXPECT_GT(most, 1) << "moving particles lay a point every step";
    // The system writes this count in the completion, so it can be compared just after the wait
    // above.
    EXPECT_EQ(system->trail->vertexCount, expected);
    EXPECT_GT(system->trail->trailClock, 0.0f);
}
