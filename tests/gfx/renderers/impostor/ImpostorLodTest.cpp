/*
 * Checks how a LodSelector treats impostor renderers: whether its last level counts as one lone
 * impostor, what impostors add to its mesh bounds, and which fade each level gets once the
 * LodManager registers it. The fixture installs the impostor hooks after the base set-up and
 * resets them before the base tear-down. Selectors store their renderers by instance id, so a test
 * makes the renderers first and then passes them to MakeSelector level by level.
 */
#include "ImpostorTestSupport.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"

namespace
{

class ImpostorLodTest : public ImpostorFixture
{
protected:
    void RegisterMoreClasses() override
    {
        ImpostorFixture::RegisterMoreClasses();
        RegisterLodSelectorClass();
    }
    void SetUp() override
    {
        ImpostorFixture::SetUp();
        InstallImpostorRendererHooks();
    }
    void TearDown() override
    {
        // Assigning a default struct through the returned reference uninstalls the hooks, so those
        // set in SetUp do not carry over into the next test.
        GetLodImpostorHooks() = LodImpostorHooks{};
        ImpostorFixture::TearDown();
    }
    // A selector on its own entity whose levels list the renderers given.
    LodSelector* MakeSelector(const std::vector<std::vector<Renderer*>>& levels)
    {
        auto* selector = Make<LodSelector>();
        MakeNode()->AddComponent(selector);
        std::vector<LodLevel> stored(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            // Heights fall as the index rises, so the levels stay in descending order: three
            // levels get 0.5, 0.25 and about 0.167.
            stored[i].screenRelativeHeight = 0.5f / float(i + 1);
            for (Renderer* renderer : levels[i])
                stored[i].renderers.PushBack(renderer->GetInstanceId());
        }
        selector->SetLevels(stored);
        return selector;
    }
    ImpostorRenderer* MakeImpostor(ImpostorAsset* asset, const Vector3& position)
    {
        auto* renderer = Make<ImpostorRenderer>();
        MakeNode()->AddComponent(renderer);
        TransformOf(renderer->GetEntity())->SetLocalPosition(position);
        if (asset)
            renderer->SetAsset(asset->GetInstanceId());
        return renderer;
    }
};

} // namespace

TEST_F(ImpostorLodTest, ALastLevelOfOneImpostorRendererIsRecognised)
{
    ImpostorRenderer* impostor = MakeImpostor(nullptr, Vector3(0, 0, 0));
    TestRenderer* other = MakeRenderer();
    const struct
    {
        std::vector<std::vector<Renderer*>> levels;
        bool expected;
        const char* what;
    } cases[] = {
        {{{other}, {impostor}}, true, "one impostor alone in the last level"},
        {{{impostor}, {other}}, false, "the impostor in an earlier level"},
        {{{other}, {impostor, other}}, false, "the impostor with another renderer"},
        {{{impostor}}, true, "a single level"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSelector(c.levels)->IsLastLevelOneImpostor(), c.expected) << c.what;
}

TEST_F(ImpostorLodTest, MeshBoundsTakeTheImpostorAssetsBoxAndSkipImpostorsWithoutAsset)
{
    ImpostorAsset* asset = MakeAsset();
    asset->SetQuadWidth(2.0f);
    asset->SetQuadHeight(4.0f);
    ImpostorRenderer* placed = MakeImpostor(asset, Vector3(10, 0, 0));
    ImpostorRenderer* empty = MakeImpostor(nullptr, Vector3(-50, 0, 0));
    LodSelector* selector = MakeSelector({{placed, empty}});
    BoxMinMax box = BoxMinMax::Empty();
    selector->ComputeMeshBoundsBox(box);
    // The 2 by 4 quad at x = 10 spans x 9 to 11 and y 0 to 4, and half its width also serves as
    // depth, z -1 to 1. If the impostor without asset counted, its place at x = -50 would pull the
    // minimum far to the left.
    ExpectNear(box.m_Min, Vector3(9, 0, -1));
    ExpectNear(box.m_Max, Vector3(11, 4, 1));

    // Without the hook the impostor gives nothing.
    GetLodImpostorHooks() = LodImpostorHooks{};
    BoxMinMax none = BoxMinMax::Empty();
    selector->ComputeMeshBoundsBox(none);
    // The minimum of an empty box starts at infinity, so finding it there shows that nothing was
    // added.
    EXPECT_EQ(none.m_Min, Vector3::Infinity);
}

TEST_F(ImpostorLodTest, FadeModeTwoCrossFadesTheLastTwoLevelsWhenTheLastIsOneImpostor)
{
    LodManager& manager = *GetLodManager();
    TestRenderer* near = MakeRenderer();
    TestRenderer* far = MakeRenderer();
    ImpostorRenderer* impostor = MakeImpostor(nullptr, Vector3(0, 0, 0));
    for (bool lastImpostor : {false, true})
    {
        // The false pass is the control: its last level reuses the plain renderer of level 1, so
        // the two passes differ just in what the last level shows.
        Renderer* last = lastImpostor ? static_cast<Renderer*>(impostor) : far;
        LodSelector* selector = MakeSelector({{near}, {far}, {last}});
        selector->SetFadeMode(2);
        selector->SetAnimateCrossFade(true);
        const int32_t index = manager.RegisterGroup(selector, Vector3(0, 0, 0), 10.0f);
        const LodGroupRecord& record = manager.GetGroup(index);
        EXPECT_EQ(record.levelFade[0], kLodFadeInLevelBlend) << lastImpostor;
        // With an impostor last, the animated fade covers levels 1 and 2, as first and later.
        // Without one it starts at level 2, and level 1 keeps the in-level blend.
        EXPECT_EQ(record.levelFade[1], lastImpostor ? kLodFadeAnimatedFirst : kLodFadeInLevelBlend) << lastImpostor;
        EXPECT_EQ(record.levelFade[2], lastImpostor ? kLodFadeAnimatedLater : kLodFadeAnimatedFirst) << lastImpostor;
        // Both passes use the same manager, so each group is taken out again before the next
        // selector is registered.
        manager.RemoveGroup(index);
    }
}
