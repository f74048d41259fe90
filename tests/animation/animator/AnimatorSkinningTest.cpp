#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"
#include "animation/animator/AnimatorSkinning.h"
#include "animation/pose/Skeleton.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/MeshSharedData.h"

namespace
{

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

void ExpectTranslation(const Matrix4x4& m, float x, float y, float z)
{
    EXPECT_NEAR(m.m_Data[12], x, 1e-5f);
    EXPECT_NEAR(m.m_Data[13], y, 1e-5f);
    EXPECT_NEAR(m.m_Data[14], z, 1e-5f);
    EXPECT_EQ(m.m_Data[3], 0.0f);
    EXPECT_EQ(m.m_Data[7], 0.0f);
    EXPECT_EQ(m.m_Data[11], 0.0f);
    EXPECT_EQ(m.m_Data[15], 1.0f);
}

using AnimatorSkinningTest = AnimatorDriverTest;

TEST_F(AnimatorSkinningTest, BoneHashesMapToSkeletonNodesUntilTheFirstMissingOne)
{
    Animator* a = Flattened();
    const uint32_t hashes[] = {0, CRC32OfString("child"), CRC32OfString("nobody"), CRC32OfString("other")};
    int16_t out[4] = {-7, -7, -7, -7};
    EXPECT_TRUE(MapBoneHashesToSkeleton(a, hashes, 0, out));
    EXPECT_TRUE(MapBoneHashesToSkeleton(a, hashes, 2, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], childNode);
    LogCapture capture;
    EXPECT_FALSE(MapBoneHashesToSkeleton(a, hashes, 4, out));
    ASSERT_EQ(LogCapture::Records().size(), 1u) << "one line for the first missing bone";
    EXPECT_EQ(LogCapture::Records()[0].line, kBoneHashMissingLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find(kNoRigName), std::string::npos);
    EXPECT_EQ(out[3], -7) << "the lookup stops at the missing bone";

    a->keepsHierarchy = 1;
    EXPECT_FALSE(MapBoneHashesToSkeleton(a, hashes, 2, out)) << "its bones have transforms";
}

TEST_F(AnimatorSkinningTest, SkinMatricesAreRelativeToTheRootNodeAndTakeTheBindPoses)
{
    Animator* a = Flattened();
    auto* mesh = NewTagged<MeshSharedData>(kMeshBlockCategory, kMeshBlockCategory);
    mesh->bindPoses.PushBack(Translation(0.0f, 0.0f, 0.0f));
    mesh->bindPoses.PushBack(Translation(-1.0f, 0.0f, 0.0f));
    const int32_t nodes[] = {0, childNode};
    struct Case
    {
        bool rootSpace, bindPoses;
        float x, y, z;
    };
    for (const Case& c :
         {Case{true, false, 11, 2, 3}, Case{false, false, 1, 2, 3}, Case{false, true, 0, 2, 3}})
    {
        Matrix4x4 out[2];
        SkinMatrixJob* job = NewSkinMatrixJob();
        job->animator = a;
        job->boneNodes = nodes;
        job->rootNode = 0;
        job->boneCount = 2;
        job->poseIsRootSpace = c.rootSpace ? 1 : 0;
        job->output = out;
        if (c.bindPoses)
        {
            RetainSharedBlock(mesh);
            job->bindPoses = mesh;
        }
        ComputeSkinMatricesJob(job);
        ExpectTranslation(out[1], c.x, c.y, c.z);
    }
    EXPECT_EQ(mesh->refCount.load(), 1) << "the job dropped the reference it was given";
    ReleaseSharedBlock(mesh);
}

TEST_F(AnimatorSkinningTest, TheJobRunsOnAWorkerInTheAnimatorsFenceAndTheNextFrameWaitsForIt)
{
    Animator* a = Flattened();
    const int32_t nodes[] = {childNode};
    Matrix4x4 out[1];
    SkinMatrixJob* job = NewSkinMatrixJob();
    job->animator = a;
    job->boneNodes = nodes;
    job->boneCount = 1;
    job->output = out;
    ScheduleJob(*a->GetJobFence(), &ComputeSkinMatricesJob, job, 0);
    // The next frame rewrites the pose only once the job has read it.
    a->StepManually(0.1f);
    ExpectTranslation(out[0], 1, 2, 3);
}

TEST_F(AnimatorSkinningTest, WithoutAPoseEveryBoneGetsTheIdentityAndTheLineIsLogged)
{
    Animator* a = AnimatorOn(mover);
    Matrix4x4 out[3];
    for (Matrix4x4& m : out)
        m = Translation(5, 5, 5);
    const int32_t nodes[] = {0, 1, 2};
    SkinMatrixJob* job = NewSkinMatrixJob();
    job->animator = a;
    job->boneNodes = nodes;
    job->boneCount = 3;
    job->output = out;
    LogCapture capture;
    ComputeSkinMatricesJob(job);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kSkinPoseMissingLine);
    for (const Matrix4x4& m : out)
        EXPECT_TRUE(m.IsIdentity(0.0f));
}

} // namespace
