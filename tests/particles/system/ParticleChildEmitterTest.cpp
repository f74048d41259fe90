/*
 * These tests check which of a parent's listed child systems get collected and what a child does
 * once the parent sets it off. The first reads the list straight from CollectChildren, without
 * running an update. The second runs a whole UpdateNow on a parent whose single particle hits a
 * plane, then looks at the child's particles and state.
 */
#include "ParticleSystemTestSupport.h"

#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/ParticleCollisionModule.h"

#include <algorithm>

namespace
{

class ParticleChildEmitterTest : public ParticleSystemTest
{
protected:
    ParticleSystem* MakeActiveSystem()
    {
        ParticleSystem* s = MakeSystem(MakeEntity());
        s->GetEntity()->SetActive(true);
        return s;
    }
};

} // namespace

TEST_F(ParticleChildEmitterTest, CollectChildrenCountsEachSystemOncePerKindAndLeavesInactiveOnesOut)
{
    ParticleSystem* parent = MakeActiveSystem();
    ParticleSystem* a = MakeActiveSystem();
    ParticleSystem* b = MakeActiveSystem();
    ParticleSystem* inactive = MakeActiveSystem();
    // The system itself stays alive and listed below; the inactive entity alone is what keeps it
    // out of the collected children.
    inactive->GetEntity()->SetActive(false);
    ChildEmitterModule& m = *parent->childEmitter;
    // The death child is listed first yet comes out last: the output is grouped by kind as birth,
    // collision, death, whatever the order of adding.
    m.AddChild(b->GetInstanceId(), kChildEmitterDeath, 0);
    m.AddChild(a->GetInstanceId(), kChildEmitterBirth, kChildInheritColor);
    // This repeats the birth entry for a, so the birth group still counts one. The collision entry
    // for the same system is another kind and is counted apart.
    m.AddChild(a->GetInstanceId(), kChildEmitterBirth, 0);
    m.AddChild(a->GetInstanceId(), kChildEmitterCollision, kChildInheritSize);
    m.AddChild(inactive->GetInstanceId(), kChildEmitterBirth, 0);

    ParticleSystem* out[8];
    int32_t inherit[8];
    uint32_t groups[3];
    EXPECT_EQ(m.CollectChildren(out, 8, groups), 0u) << "disabled";
    m.enabled = true;
    ASSERT_EQ(m.CollectChildren(out, 8, groups, inherit), 3u);
    EXPECT_EQ(groups[0], 1u);
    EXPECT_EQ(groups[1], 1u);
    EXPECT_EQ(groups[2], 1u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], a);
    EXPECT_EQ(inherit[1], kChildInheritSize);
    EXPECT_EQ(out[2], b);
    EXPECT_EQ(m.GetChildCount(), 5u);
}

TEST_F(ParticleChildEmitterTest, ACollidingParentStartsAChildThatPlaysWithoutEmittingByItself)
{
    ParticleSystem* parent = MakeActiveSystem();
    ParticleSystem* child = MakeActiveSystem();
    Transform* ground = MakeEntity()->GetComponent<Transform>();
    ground->SetLocalPosition(Vector3(0, -1, 0));

    parent->playback->simulationSpace = kParticleSpaceWorld;
    parent->spawnRate.rateOverTime.SetScalar(0.0f);
    parent->collision->enabled = true;
    parent->collision->planes[0] = ground->GetInstanceId();
    parent->childEmitter->enabled = true;
    parent->childEmitter->AddChild(child->GetInstanceId(), kChildEmitterCollision, kChildInheritColor);
    child->spawnRate.rateOverTime.SetScalar(0.0f);
    child->spawnRate.burstCount = 1;
    // Equal minimum and maximum make the burst exactly 3, and with the rate at zero those are the
    // only particles the child can hold.
    child->spawnRate.burstMinCount[0] = child->spawnRate.burstMaxCount[0] = 3;
    parent->state->playState = 1;

    // One particle about to hit the ground.
    ParticleArrays& a = *parent->particles;
    a.Reserve(4);
    a.Resize(1);
    a.positionX[0] = 0.0f, a.positionY[0] = -0.4f, a.positionZ[0] = 0.0f;
    a.velocityX[0] = 0.0f, a.velocityY[0] = -5.0f, a.velocityZ[0] = 0.0f;
    a.animatedVelocityX[0] = a.animatedVelocityY[0] = a.animatedVelocityZ[0] = 0.0f;
    // At -5 for 0.02 s the centre falls about 0.1 to y = -0.5, still half a unit above the plane,
    // so the contact depends on this size.
    a.size[0] = 1.0f;
    a.age[0] = 1.0f;
    a.inverseLifetime[0] = 0.2f;
    a.randomSeed[0] = 1;

    parent->UpdateNow(0.02f, 0);
    EXPECT_GT(parent->particles->velocityY[0], 0.0f) << "bounced";
    EXPECT_EQ(child->particles->GetCount(), 3u);
    EXPECT_EQ(child->state->playState, 1);
    EXPECT_TRUE(child->state->emissionStopped) << "the parent drives it";
}
