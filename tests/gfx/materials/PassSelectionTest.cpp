/*
 * Checks which sub-shader of a replacement shader a material gets, and whether a pass may run at
 * the current quality level. The first test keeps one material and varies the override and the tag
 * table around it. The second switches a flag on the pass and a flag on the level between calls,
 * so each answer depends on the state left by the lines before it.
 */
#include "../shaders/HandMadeShaders.h"
#include "MaterialFixture.h"
#include "gfx/materials/PassSelection.h"
#include "app/quality/QualityLevels.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace
{
using PassSelectionTest = MaterialTest;

TEST_F(PassSelectionTest, TheOverrideSubShaderFollowsTheTagValueOfTheMaterial)
{
    Shader* replacement = Build(StoredForm("Replace", {StoredSub({GrabPass("A")}, 0, Tags({{"RenderType", "Opaque"}})),
                                                       StoredSub({GrabPass("B")}, 0, Tags({{"RenderType", "Cutout"}}))}));
    Material* material = MakeMaterial(PropertyShader("Own", Tags({{"RenderType", "Cutout"}})));
    const int32_t renderType = Tag("RenderType");

    // An override without a shader leaves the choice to the material's own shader.
    EXPECT_EQ(SelectOverrideSubShader(*material, {}, nullptr, 0), material->GetShader()->GetActiveSubShaderIndex());
    // With tag id -1 there is nothing to match, so sub-shader 0 is taken although the material
    // says Cutout.
    EXPECT_EQ(SelectOverrideSubShader(*material, {replacement, -1}, nullptr, 0), 0);
    // No value in the table: the material's shader answers.
    EXPECT_EQ(SelectOverrideSubShader(*material, {replacement, renderType}, nullptr, 0), 1);
    // The table's value wins; a value none of the sub-shaders has gives -1.
    TagOverride sorted[2] = {{renderType, Tag("Opaque")}, {Tag("Zz"), Tag("x")}};
    // The order of the two ids is not known here, so the table is sorted by tagId before it is
    // passed on.
    std::sort(std::begin(sorted), std::end(sorted),
              [](const TagOverride& a, const TagOverride& b) { return a.tagId < b.tagId; });
    EXPECT_EQ(SelectOverrideSubShader(*material, {replacement, renderType}, sorted, 2), 0);
    // The sort may have moved the entry, so it is found by its id and not by position.
    for (TagOverride& entry : sorted)
        if (entry.tagId == renderType)
            entry.valueId = Tag("Water");
    EXPECT_EQ(SelectOverrideSubShader(*material, {replacement, renderType}, sorted, 2), -1);
    // Neither the table nor the shader knows the tag.
    EXPECT_EQ(SelectOverrideSubShader(*material, {replacement, Tag("Unknown")}, nullptr, 0), -1);
}

TEST_F(PassSelectionTest, APassNeedingTheLightingFlagIsSkippedOnlyWhileTheLevelHasItOff)
{
    Shader* shader = PropertyShader("Q");
    Material* material = MakeMaterial(shader);
    QualityLevels levels(MemoryCategory::Default, 0);
    levels.Reset();
    SetManager(kQualityLevelsSlot, &levels);
    ASSERT_FALSE(levels.GetLevels().empty());
    QualityLevel& level = levels.GetLevels()[size_t(levels.GetCurrentLevelIndex())];
    ShaderPass* pass = shader->GetRuntimeShader()->GetSubShaders()[0]->passes[0];

    level.lightingFlag = 0;
    EXPECT_TRUE(IsPassAllowedByQuality(0, *material));
    pass->SetExtraFlag(1);
    EXPECT_FALSE(IsPassAllowedByQuality(0, *material));
    // The refusal belongs to pass 0; index 5 is allowed in the same state.
    EXPECT_TRUE(IsPassAllowedByQuality(5, *material));
    level.lightingFlag = 1;
    EXPECT_TRUE(IsPassAllowedByQuality(0, *material));
    // The slot holds the address of a local, so it is emptied before levels goes out of scope.
    SetManager(kQualityLevelsSlot, nullptr);
}
} // namespace
