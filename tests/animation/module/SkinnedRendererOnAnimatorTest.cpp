// A skinned renderer reading its bones from a real Animator through the
// animation module: the bone names map to the Animator's skeleton and the
// skin matrices come from the Animator's pose.
#include "../animator/AnimatorDriverFixture.h"

#include "animation/module/AnimationModule.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "resources/objects/ComponentCreation.h"

namespace
{

// Adds the mesh and skinned renderer classes and the animation module to the Animator fixture, so
// that renderer and Animator meet through the real module interface.
class SkinnedRendererOnAnimatorTest : public AnimatorDriverTest
{
protected:
    void RegisterMoreClasses() override
    {
        AnimatorDriverTest::RegisterMoreClasses();
        RegisterClass<Mesh>({43, "Mesh"});
        // The renderer is later created by its class id, which works only for a registered class.
        RegisterSkinnedRendererClass();
    }
    void SetUp() override
    {
        AnimatorDriverTest::SetUp();
        CreateAnimationModuleInterface();
    }
    void TearDown() override
    {
        // The fixture's objects go first, while the module interface they were bound through still
        // exists.
        AnimatorDriverTest::TearDown();
        DestroyAnimationModuleInterface();
    }

    // One bone per name.
    Mesh* BonesMesh(const std::vector<const char*>& names)
    {
        Mesh* mesh = MakeLoose<Mesh>();
        Matrix4x4 identity;
        identity.SetIdentity();
        std::vector<Matrix4x4> poses(names.size(), identity);
        mesh->SetBindPoses(poses.data(), uint32_t(poses.size()));
        for (const char* name : names)
            mesh->GetBoneNameHashes().PushBack(CRC32OfString(name));
        return mesh;
    }

    // The mesh is set before the Animator is bound, because the mapping starts from the mesh's
    // bone name hashes.
    SkinnedRenderer* SkinnedOn(Entity* entity, Mesh* mesh)
    {
        auto* renderer = static_cast<SkinnedRenderer*>(
            CreateAndAttachComponent(nullptr, kSkinnedRendererClassId, entity, nullptr));
        renderer->SetMesh(mesh);
        renderer->BindAnimator();
        return renderer;
    }
};

TEST_F(SkinnedRendererOnAnimatorTest, TheBonesComeFromTheAnimatorsSkeletonAndPose)
{
    Animator* animator = Flattened();
    SkinnedRenderer* renderer = SkinnedOn(mover, BonesMesh({"child"}));
    ASSERT_EQ(renderer->GetAnimator(), animator);
    ASSERT_EQ(renderer->GetBoneIndices().size(), 1u);
    // The mesh has a single bone, so its index 0 must lead to the skeleton node of the same name.
    EXPECT_EQ(renderer->GetBoneIndices()[0], uint16_t(childNode));
    EXPECT_EQ(renderer->GetRootBoneIndex(), 0);
    ASSERT_TRUE(renderer->UsesAnimatorPose());

    // The child's global pose relative to the root (bone matrices: no bind pose).
    Matrix4x4 skin;
    ASSERT_TRUE(renderer->GetBoneWorldMatrices(&skin, 1));
    // Elements 12 to 14 hold the translation, here (1, 2, 3), the child's offset from the root.
    EXPECT_NEAR(skin.m_Data[12], 1.0f, 1e-5f);
    EXPECT_NEAR(skin.m_Data[13], 2.0f, 1e-5f);
    EXPECT_NEAR(skin.m_Data[14], 3.0f, 1e-5f);
    EXPECT_EQ(skin.m_Data[15], 1.0f);
}

// One unknown name is enough to drop the whole mapping: "child" alone would be found, but a partly
// mapped mesh is not used.
TEST_F(SkinnedRendererOnAnimatorTest, ABoneTheSkeletonLacksLeavesTheRendererWithoutBones)
{
    Flattened();
    LogCapture log;
    SkinnedRenderer* renderer = SkinnedOn(mover, BonesMesh({"child", "nobody"}));
    // Waits for the mapping to finish, so the log is complete when it is counted below.
    EXPECT_TRUE(renderer->WaitAndGetBoneIndices().empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "the missing name is logged once";
    Matrix4x4 skin[2];
    // Without bone indices there is nothing to fill the matrices from, and the call says so by
    // returning false.
    EXPECT_FALSE(renderer->GetBoneWorldMatrices(skin, 2));
}

} // namespace
