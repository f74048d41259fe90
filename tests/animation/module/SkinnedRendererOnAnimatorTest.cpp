// A skinned renderer reading its bones from a real Animator through the
// animation module: the bone names map to the Animator's skeleton and the
// skin matrices come from the Animator's pose.
#include "../animator/AnimatorDriverFixture.h"

#include "animation/module/AnimationModule.h"
#include "animation/pose/Skeleton.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/skinning/SkinnedRenderer.h"
#include "resources/objects/ComponentCreation.h"

namespace
{

Matrix4x4 Moved(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

class SkinnedRendererOnAnimatorTest : public AnimatorDriverTest
{
protected:
    void RegisterMoreClasses() override
    {
        AnimatorDriverTest::RegisterMoreClasses();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterSkinnedRendererClass();
    }
    void SetUp() override
    {
        AnimatorDriverTest::SetUp();
        CreateAnimationModuleInterface();
    }
    void TearDown() override
    {
        if (animator)
        {
            FreeSkeletonPose(animator->main.evaluationMemory->skeletonPose, poseAllocator);
            animator->main.evaluationMemory->skeletonPose = nullptr;
        }
        AnimatorDriverTest::TearDown();
        DestroyAnimationModuleInterface();
    }

    // A bound Animator on "mover" that keeps no hierarchy, its root at
    // (10, 0, 0) and "child" at (1, 2, 3) below it.
    void FlattenedAnimator()
    {
        animator = AnimatorOn(mover);
        mover->Activate();
        ASSERT_TRUE(animator->IsBound());
        animator->keepsHierarchy = 0;
        const Skeleton& skeleton = *animator->main.rigData->skeleton.Get();
        childNode = Skeleton::FindNode(skeleton, CRC32OfString("child"));
        ASSERT_GT(childNode, 0);
        SkeletonPose*& pose = animator->main.evaluationMemory->skeletonPose;
        pose = CreateSkeletonPose(skeleton, poseAllocator);
        pose->transforms[uint32_t(childNode)].translation = Float3{1.0f, 2.0f, 3.0f, 0.0f};
        animator->main.frameOutput->rootTransform.translation = Float3{10.0f, 0.0f, 0.0f, 0.0f};
    }

    // One bone per name.
    Mesh* BonesMesh(const std::vector<const char*>& names)
    {
        Mesh* mesh = MakeLoose<Mesh>();
        std::vector<Matrix4x4> poses(names.size(), Moved(0, 0, 5));
        mesh->SetBindPoses(poses.data(), uint32_t(poses.size()));
        for (const char* name : names)
            mesh->GetBoneNameHashes().PushBack(CRC32OfString(name));
        return mesh;
    }

    SkinnedRenderer* SkinnedOn(Entity* entity, Mesh* mesh)
    {
        auto* renderer = static_cast<SkinnedRenderer*>(
            CreateAndAttachComponent(nullptr, kSkinnedRendererClassId, entity, nullptr));
        renderer->SetMesh(mesh);
        renderer->BindAnimator();
        return renderer;
    }

    Animator* animator = nullptr;
    int32_t childNode = -1;
    PagedBlobAllocator poseAllocator;
};

TEST_F(SkinnedRendererOnAnimatorTest, TheBonesComeFromTheAnimatorsSkeletonAndPose)
{
    FlattenedAnimator();
    SkinnedRenderer* renderer = SkinnedOn(mover, BonesMesh({"child"}));
    ASSERT_EQ(renderer->GetAnimator(), animator);
    ASSERT_EQ(renderer->GetBoneIndices().size(), 1u);
    EXPECT_EQ(renderer->GetBoneIndices()[0], uint16_t(childNode));
    EXPECT_EQ(renderer->GetRootBoneIndex(), 0);
    ASSERT_TRUE(renderer->UsesAnimatorPose());

    // The child's global pose relative to the root (bone matrices: no bind pose).
    Matrix4x4 skin;
    ASSERT_TRUE(renderer->GetBoneWorldMatrices(&skin, 1));
    EXPECT_NEAR(skin.m_Data[12], 1.0f, 1e-5f);
    EXPECT_NEAR(skin.m_Data[13], 2.0f, 1e-5f);
    EXPECT_NEAR(skin.m_Data[14], 3.0f, 1e-5f);
    EXPECT_EQ(skin.m_Data[15], 1.0f);
}

TEST_F(SkinnedRendererOnAnimatorTest, ABoneTheSkeletonLacksLeavesTheRendererWithoutBones)
{
    FlattenedAnimator();
    LogCapture log;
    SkinnedRenderer* renderer = SkinnedOn(mover, BonesMesh({"child", "nobody"}));
    EXPECT_TRUE(renderer->WaitAndGetBoneIndices().empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "the missing name is logged once";
    Matrix4x4 skin[2];
    EXPECT_FALSE(renderer->GetBoneWorldMatrices(skin, 2));
}

} // namespace
