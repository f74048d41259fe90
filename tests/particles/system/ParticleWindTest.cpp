/*
 * Checks how wind sources are frozen into a particle system's state for a frame. MakeSource puts
 * an active source on an entity of its own, and the first test drives the snapshot by hand: begin
 * sizes it and stamps the time, fill copies the sources, end frees it. Pulsed is the reference the
 * copied strength is held against. The second test goes through the system itself, where
 * PrepareFrame takes the snapshot and FinishUpdate lets it go.
 */
#include "ParticleSystemTestSupport.h"

#include "particles/modules/WindForceModule.h"
#include "terrain/wind/WindSource.h"

#include <cmath>

namespace
{

class ParticleWindTest : public ParticleSystemTest
{
protected:
    void TearDown() override
    {
        // The base teardown runs while the source list still exists; the list is destroyed only
        // after it.
        ParticleSystemTest::TearDown();
        ActiveWindSourceList::Destroy();
    }
    WindSource* MakeSource(int32_t mode, const Vector3& position, const Quaternion& rotation)
    {
        Entity* entity = MakeEntity();
        Transform* t = entity->GetComponent<Transform>();
        t->SetLocalPosition(position);
        t->SetLocalRotation(rotation);
        auto* source = Make<WindSource>();
        source->mode = mode;
        entity->AddComponent(source);
        entity->Activate();
        return source;
    }
};

// Main strength scaled by three summed sines. With strength 2, magnitude 0.5, frequency 0.25 and
// time 2, d is about 1.571, the sines add up to about 2.401 and the result is about 2.80.
float Pulsed(const WindSource& s, float time)
{
    const float d = time * 3.14159265f * s.pulseFrequency;
    return s.mainStrength *
           (1.0f + s.pulseMagnitude / 3.0f * (std::sin(0.694f * d) + std::sin(d) + std::sin(0.344f * d)));
}

} // namespace

TEST_F(ParticleWindTest, TheSnapshotCopiesTheSourcesInListOrderAndIsFreedAtTheEnd)
{
    const float h = std::sqrt(0.5f);
    WindSource* first = MakeSource(kWindSourceDirectional, Vector3(1, 2, 3), Quaternion(0, h, 0, h));
    first->mainStrength = 2.0f;
    first->pulseMagnitude = 0.5f;
    first->pulseFrequency = 0.25f;
    WindSource* second = MakeSource(kWindSourceSpherical, Vector3(0, 5, 0), Quaternion::Identity());
    second->radius = 4.0f;
    // Without magnitude the pulse factor is exactly 1, so the strength can be compared for
    // equality below.
    second->pulseMagnitude = 0.0f;

    ParticleSystemState s;
    WindForceModule::BeginWindSnapshot(s, GetActiveWindSources(), 2.0f);
    ASSERT_EQ(s.windSourceCount, 2);
    EXPECT_EQ(s.windTime, 2.0f);
    WindForceModule::FillWindSnapshot(s, GetActiveWindSources());
    const WindSourceSnapshot& a = s.windSources[0];
    const WindSourceSnapshot& b = s.windSources[1];
    EXPECT_NEAR(a.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(a.position.z, 3.0f, 1e-5f);
    // Forward turned a quarter about y: along x.
    EXPECT_NEAR(a.direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(a.direction.z, 0.0f, 1e-5f);
    EXPECT_EQ(a.mode, kWindSourceDirectional);
    EXPECT_NEAR(a.strength, Pulsed(*first, 2.0f), 1e-5f);
    EXPECT_NE(a.strength, first->mainStrength) << "the pulse is in";
    EXPECT_EQ(b.mode, kWindSourceSpherical);
    EXPECT_EQ(b.radius, 4.0f);
    EXPECT_NEAR(b.position.y, 5.0f, 1e-5f);
    EXPECT_EQ(b.strength, second->mainStrength);
    WindForceModule::EndWindSnapshot(s);
    EXPECT_EQ(s.windSources, nullptr);
    EXPECT_EQ(s.windSourceCount, 0);
}

TEST_F(ParticleWindTest, AnEnabledModuleTakesTheSnapshotForTheFrame)
{
    MakeSource(kWindSourceDirectional, Vector3(0, 0, 0), Quaternion::Identity());
    ParticleSystem* system = MakeSystem(MakeEntity());
    system->PrepareFrame(0.1f, 0);
    EXPECT_EQ(system->state->windSourceCount, 0) << "the module is off";
    system->windForce->enabled = true;
    system->PrepareFrame(0.1f, 0);
    ASSERT_EQ(system->state->windSourceCount, 1);
    EXPECT_NEAR(system->state->windSources[0].direction.z, 1.0f, 1e-6f);
    system->FinishUpdate(0);
    EXPECT_EQ(system->state->windSources, nullptr);
}
