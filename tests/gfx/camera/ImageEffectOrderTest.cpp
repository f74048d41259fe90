/*
 * Checks that a chain sorts its effects by the position of their components on the entity and not
 * by the order of the Add calls. The effects are never run; the tests read the finalEffects list
 * directly after adding and removing entries.
 */
#include "../../scene/transform/TransformTestSupport.h"
#include "gfx/camera/ImageEffectChain.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Two empty functions are enough, since they only serve as distinct callback addresses.
void Effect1(Component*, RenderTexture*, RenderTexture*) {}
void Effect3(Component*, RenderTexture*, RenderTexture*) {}

ImageEffectEntry Entry(ImageEffectCallback callback)
{
    ImageEffectEntry entry;
    entry.callback = callback;
    return entry;
}

// The order of effects is the order of their components on the entity.
class ImageEffectOrderTest : public TransformFixture
{
};

TEST_F(ImageEffectOrderTest, EffectsRunInComponentOrderWhateverTheRegistrationOrder)
{
    Entity* entity = MakeNode();
    std::vector<Component*> components;
    for (int i = 0; i < 3; ++i)
    {
        components.push_back(Make<TransformListener>());
        entity->AddComponent(components.back());
    }
    // The third component added sits at index 3 and not 2, because the node already holds one
    // component of its own.
    ASSERT_EQ(entity->IndexOfComponent(components[2]), 3);
    ImageEffectChain chain;
    ImageEffectEntry third = Entry(&Effect3);
    third.component = components[2];
    ImageEffectEntry first = Entry(&Effect1);
    first.component = components[0];
    // Added back to front, so plain appending would leave component 2 ahead of component 0.
    chain.Add(third);
    chain.Add(first);
    ASSERT_EQ(chain.finalEffects.size(), 2u);
    EXPECT_EQ(chain.finalEffects[0].component, components[0]);
    EXPECT_EQ(chain.finalEffects[1].component, components[2]);
    // Registering again moves nothing and adds nothing; removing takes it out.
    chain.Add(third);
    EXPECT_EQ(chain.finalEffects.size(), 2u);
    EXPECT_EQ(chain.finalEffects[1].component, components[2]);
    chain.Remove(first);
    ASSERT_EQ(chain.finalEffects.size(), 1u);
    EXPECT_EQ(chain.finalEffects[0].component, components[2]);
}

} // namespace
