/*
 * Checks that ScopedKeywordUnion adds a material's keywords to the global set while it lives and
 * restores the earlier set when destroyed.
 */
#include "gfx/shaders/ScopedKeywordUnion.h"

#include <gtest/gtest.h>

TEST(ScopedKeywordUnionTest, AddsTheKeywordsForTheScopeAndPutsTheGlobalSetBack)
{
    ShaderGlobalState state;
    state.keywords.Enable(3);
    KeywordSet material;
    material.Enable(40);
    material.Enable(255);
    // A copy taken before the scope, so the final comparison covers the whole set.
    const KeywordSet before = state.keywords;
    {
        ScopedKeywordUnion scope(material, state);
        EXPECT_TRUE(state.keywords.IsEnabled(3));
        EXPECT_TRUE(state.keywords.IsEnabled(40));
        EXPECT_TRUE(state.keywords.IsEnabled(255));
        state.keywords.Enable(7); // changes inside the scope do not outlive it
    }
    EXPECT_EQ(state.keywords, before);
}
