/*
 * Checks that AudioManager::ChooseUpdatePhase answers 1 when a physics body sits on the entity or
 * above it in the hierarchy, and 2 otherwise.
 */
#include "audio/engine/AudioManager.h"

#include "object/EntityTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A stand-in of the 3D physics body under its persistent id.
class BodyStandIn : public Component
{
    GANNET_CLASS(BodyStandIn, Component)
public:
    using Component::Component;
};

class UpdatePhaseTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<BodyStandIn>({kPhysicsBodyClassIdForAudio, "BodyStandIn"});
    }
};

TEST_F(UpdatePhaseTest, APhysicsBodyOnTheEntityOrAnAncestorChoosesTheFixedStep)
{
    Entity* root = MakeEntity("root");
    Entity* middle = MakeEntity("middle");
    Entity* leaf = MakeEntity("leaf");
    Parent(root, middle);
    Parent(middle, leaf);
    Entity* alone = MakeEntity("alone");
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(leaf), 2);
    // The body goes on the middle of the chain: leaf below it must change to 1 while root above it
    // stays at 2, so the search runs upward from the entity.
    middle->AddComponent(Make<BodyStandIn>());
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(leaf), 1);
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(middle), 1);
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(root), 2);
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(alone), 2);
    EXPECT_EQ(AudioManager::ChooseUpdatePhase(MakeEntity("bare", false)), 2);
}
} // namespace
