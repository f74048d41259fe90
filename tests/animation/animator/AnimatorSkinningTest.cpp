/*
 * Checks the way from an Animator's flattened pose to skin matrices. Bone hashes are first mapped
 * to skeleton node indices, then a SkinMatrixJob turns those nodes into matrices, either directly
 * or on a worker under the Animator's job fence. A missing bone or pose is logged once and handled
 * without failing the caller. The last test follows a humanoid, whose skeleton pose is rebuilt
 * from its body pose unless the frame has already written it.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"
#include "animation/animator/AnimatorSkinning.h"
#include "animation/pose/Skeleton.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/MeshSharedData.h"

namespace
{

// The translation sits in elements 12 to 14, so the matrices are stored by columns.
Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

// Elements 3, 7, 11 and 15 form the bottom row and are compared exactly, which shows that the
// result is still an affine matrix.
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
    // Hash 0 stands for node 0. The unknown name comes before a known one, so the test can tell
    // stopping from skipping.
    const uint32_t hashes[] = {0, CRC32OfString("child"), CRC32OfString("nobody"), CRC32OfString("other")};
    // No mapping gives -7, so an entry that still holds it was not written.
    int16_t out[4] = {-7, -7, -7, -7};
    // A count of zero is a success, as no bone is missing.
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
    // The child stands at 11 in the pose and at 1 relative to node 0. The flag for a root-space
    // pose keeps 11, without it the root node is taken out, and the bind pose of -1 then brings x
    // to 0.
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
            // The job releases the mesh when it is done, so it is given a reference of its own.
            // The test keeps the first one and drops it at the end.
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
    // The job reads and writes arrays on this stack frame, so it must have finished before the
    // test returns. The step below waits on the same fence and takes care of that.
    ScheduleJob(*a->GetJobFence(), &ComputeSkinMatricesJob, job, 0);
    // The next frame rewrites the pose only once the job has read it.
    a->StepManually(0.1f);
    ExpectTranslation(out[0], 1, 2, 3);
}

TEST_F(AnimatorSkinningTest, WithoutAPoseEveryBoneGetsTheIdentityAndTheLineIsLogged)
{
    // The mover is not activated, so the Animator has no pose to read.
    Animator* a = AnimatorOn(mover);
    Matrix4x4 out[3];
    // The matrices start away from the identity, so each one must be written for the test to pass.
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

// A humanoid's pose not written this frame comes from its body pose, laid
// onto the rig; a written one is read as it stands.
TEST_F(AnimatorSkinningTest, AHumanoidPoseNotWrittenThisFrameIsRetargetedFromTheBodyPose)
{
    HumanoidRig h;
    Entity* human = nullptr;
    std::vector<Entity*> bones;
    CharacterRig* rig = MakeHumanoid(h, human, bones);
    Animator* a = AnimatorOn(human);
    // The rig is set before activation, since binding looks it up then.
    a->rig = rig->GetInstanceId();
    human->Activate();
    ASSERT_TRUE(a->IsBound());
    RigEvaluationOutput& memory = *a->main.evaluationMemory;
    ASSERT_NE(memory.skeletonPose, nullptr);
    ASSERT_NE(memory.bodyPose, nullptr);
    const int32_t hips = Skeleton::FindNode(*a->main.rigData->skeleton.Get(), h.skeleton->ids[uint32_t(h.hips)]);
    ASSERT_GT(hips, 0);

    // Reads the hips both ways, as a single transform and in the matrix array, and expects them to
    // agree. The array is temporary and is released on each call. A failed assertion in here
    // leaves just the lambda.
    auto hipsAt = [&](Vector3& out) {
        TRSTransform pose;
        Matrix4x4* matrices = a->GetSkeletonNodePose(hips, pose);
        ASSERT_NE(matrices, nullptr);
        out = matrices[uint32_t(hips)].GetPosition();
        EXPECT_NEAR(pose.translation.x, out.x, 1e-5f);
        Animator::ReleaseTemporaryPose(matrices);
    };
    // With the flag cleared, the skeleton pose counts as stale and each read goes through the body
    // pose again.
    a->main.frameOutput->poseWritten = 0;
    Vector3 before, after;
    hipsAt(before);
    memory.bodyPose->root.translation.x += 0.5f;
    hipsAt(after);
    // Body poses are in the humanoid's unit size.
    EXPECT_NEAR(after.x - before.x, 0.5f * a->GetRigHumanScale(), 1e-4f) << "the body moved, and the hips with it";
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);

    // From here the stored skeleton pose is the valid one, so the second move of the body must
    // have no effect.
    a->main.frameOutput->poseWritten = 1;
    Vector3 written;
    hipsAt(written);
    memory.bodyPose->root.translation.x += 0.5f;
    hipsAt(after);
    EXPECT_EQ(after, written) << "a written pose ignores the body pose";
}

} // namespace
