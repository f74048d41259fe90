/*
 * Checks that a scope object adds a material's keyword bits to the global state's set while it
 * lives and puts the earlier set back when destroyed, even after all words were overwritten inside
 * the scope.
 */
#include "gfx/shaders/KeywordMaskScope.h"

#include <gtest/gtest.h>

TEST(KeywordMaskScopeTest, OrsTheMaskForTheScopeAndRestoresAllEightWords)
{
    ShaderGlobalState state;
    state.keywords.Enable(3);
    KeywordSet material;
    material.Enable(40);
    material.Enable(255);
    const KeywordSet before = state.keywords;
    {
        KeywordMaskScope scope(state, material);
        EXPECT_TRUE(state.keywords.IsEnabled(3));
        EXPECT_TRUE(state.keywords.IsEnabled(40));
        EXPECT_TRUE(state.keywords.IsEnabled(255));
        // Changes inside the scope, in any word, do not outlive it.
        for (uint32_t& word : state.keywords.words)
            word = 0xFFFFFFFFu;
    }
    EXPECT_EQ(state.keywords, before);
}
