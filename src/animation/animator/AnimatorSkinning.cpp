// Skin matrices from an Animator's pose for renderers whose bones were
// flattened away, and the bone-name mapping they need.
#include "animation/animator/AnimatorSkinning.h"

#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorConstants.h"
#include "animation/animator/AnimatorLanes.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/Skeleton.h"
#include "animation/rig/CharacterRig.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"

#include <cstdio>

namespace
{
using namespace animator_lanes;

// Allocation and release must name the same category. ComputeSkinMatricesJob deletes the record
// that NewSkinMatrixJob made, and ReleaseTemporaryPose frees the matrices of GetSkeletonNodePose.
constexpr MemoryCategory kSkinMatrixJobCategory = MemoryCategory(2);
constexpr MemoryCategory kTemporaryPoseCategory = MemoryCategory(1);
constexpr uint32_t kErrorMode = 1;

Matrix4x4 MatrixOf(const TRSTransform& t)
{
    Matrix4x4 m;
    m.SetTRS(VectorOf(t.translation), QuaternionOf(t.rotation), VectorOf(t.scale));
    return m;
}

// The matrix is stored column by column, so these four elements are its bottom row. Setting them
// outright removes whatever rounding the matrix products left there.
void ForceLastRow(Matrix4x4& m)
{
    m.m_Data[3] = 0.0f;
    m.m_Data[7] = 0.0f;
    m.m_Data[11] = 0.0f;
    m.m_Data[15] = 1.0f;
}
} // namespace

// The runtime type is tested before the cast, so a component of another class gives null instead
// of a wrongly typed pointer.
Animator* AnimatorOfComponent(Component* component)
{
    return component && component->IsDerivedFrom(Animator::GetClassTypeInfo())
               ? static_cast<Animator*>(component)
               : nullptr;
}

// ---- the Animator's pose --------------------------------------------------------------------------

Matrix4x4* Animator::GetSkeletonNodePose(int32_t node, TRSTransform& outPose) const
{
    const RigEvaluationOutput* memory = main.evaluationMemory;
    const RigDescription* rigData = main.rigData;
    const Skeleton* skeleton = rigData ? rigData->skeleton.Get() : nullptr;
    if (!main.bound || !memory || !memory->skeletonPose || !skeleton || !main.frameOutput)
        return nullptr;
    // The smaller of the two counts bounds every access below, so neither the skeleton's nodes nor
    // the pose's transforms are read past their end.
    const uint32_t nodes = std::min(skeleton->nodeCount, memory->skeletonPose->transforms.count);
    if (nodes == 0)
        return nullptr;
    auto* matrices = static_cast<Matrix4x4*>(
        AllocateTagged(uint32_t(sizeof(Matrix4x4) * nodes), kTemporaryPoseCategory, 16, __FILE__, __LINE__));
    if (!matrices)
        return nullptr;

    // A humanoid whose pose was not written this frame (its write pass did not
    // run, or the passes only left body poses) is read from its body pose,
    // retargeted onto the rig; otherwise the rig's pose stands as written.
    PagedBlobAllocator temporary;
    SkeletonPose* retargeted = nullptr;
    if (!main.frameOutput->poseWritten && memory->bodyPose && IsHumanoidRig(*rigData))
    {
        retargeted = CreateSkeletonPose(*skeleton, temporary);
        // If retargeting fails, the half-made pose is freed and the rig's own skeleton pose is
        // used instead.
        if (retargeted &&
            !RetargetBodyPoseToRig(*rigData, *memory->bodyPose, main.frameOutput->rootTransform, *retargeted,
                                   temporary))
        {
            FreeSkeletonPose(retargeted, temporary);
            retargeted = nullptr;
        }
    }
    const SkeletonPose& local = retargeted ? *retargeted : *memory->skeletonPose;

    // The pose hangs from the root the evaluation advanced, as the flattened
    // transforms do; parents come before their children.
    const SkeletonNode* links = skeleton->nodes.Get();
    // Node 0 takes the evaluated root outright; its local transform in the pose is not used.
    matrices[0] = MatrixOf(main.frameOutput->rootTransform);
    for (uint32_t n = 1; n < nodes; ++n)
    {
        const int32_t parent = links ? links[n].parent : -1;
        const Matrix4x4 own = MatrixOf(local.transforms[n]);
        // A parent's matrix is used only if it comes earlier in the array and so is finished. A
        // node without such a parent keeps its local transform as its result.
        matrices[n] = parent >= 0 && uint32_t(parent) < n ? matrices[parent] * own : own;
    }
    FreeSkeletonPose(retargeted, temporary);
    outPose = TRSTransform{};
    // An index outside the skeleton is not an error: outPose keeps its default and the matrices
    // are still returned.
    if (node >= 0 && uint32_t(node) < nodes)
    {
        const Matrix4x4& m = matrices[uint32_t(node)];
        Quaternion rotation;
        // Only position and rotation are taken over. Scale stays out of outPose, which matters to
        // the inverse built from it in ComputeSkinMatricesJob.
        Matrix4x4ToQuaternion(m, rotation);
        outPose.translation = Lanes3Of(m.GetPosition());
        outPose.rotation = LanesOf(NormalizedOrIdentity(rotation));
    }
    return matrices;
}

void Animator::ReleaseTemporaryPose(Matrix4x4* pose)
{
    FreeTagged(pose, kTemporaryPoseCategory);
}

// ---- bone names -----------------------------------------------------------------------------------

bool MapBoneHashesToSkeleton(Animator* animator, const uint32_t* hashes, int32_t count, int16_t* out)
{
    if (!animator || animator->keepsHierarchy)
        return false;
    const RigDescription* rigData = animator->main.rigData;
    const Skeleton* skeleton = rigData ? rigData->skeleton.Get() : nullptr;
    if (!skeleton)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        // Entries mapped before a missing hash stay written in out, so after a false result its
        // contents are only partly filled.
        const int32_t node = Skeleton::FindNode(*skeleton, hashes[i]);
        if (node < 0)
        {
            const CharacterRig* rig = animator->ResolveRig();
            char message[256];
            std::snprintf(message, sizeof message, kBoneHashMissingText, rig ? rig->GetName() : kNoRigName);
            LogMessage(message, 0, __FILE__, kBoneHashMissingLine, kErrorMode, nullptr,
                       rig ? rig->GetInstanceId() : 0);
            return false;
        }
        out[i] = int16_t(node);
    }
    return true;
}

// ---- the job --------------------------------------------------------------------------------------

SkinMatrixJob* NewSkinMatrixJob()
{
    return NewTagged<SkinMatrixJob>(kSkinMatrixJobCategory);
}

// Runs the whole job on the calling thread and owns the record from here on: it is deleted at the
// end on both paths, so the caller must not touch it afterwards.
void ComputeSkinMatricesJob(void* record)
{
    auto* job = static_cast<SkinMatrixJob*>(record);
    TRSTransform root;
    Matrix4x4* pose = job->animator ? job->animator->GetSkeletonNodePose(job->rootNode, root) : nullptr;
    if (!pose)
    {
        LogMessage(kSkinPoseMissingText, 0, __FILE__, kSkinPoseMissingLine, kErrorMode);
        // Identity matrices leave the mesh in its bind shape and keep the renderer from reading
        // unset memory.
        for (int32_t i = 0; i < job->boneCount; ++i)
            job->output[i].SetIdentity();
    }
    else
    {
        Matrix4x4 rootInverse;
        // The inverse undoes only the root's translation and rotation. Any scale along the chain
        // therefore stays in the node matrices and reaches the skin.
        rootInverse.SetTRInverse(VectorOf(root.translation),
                                 NormalizedOrIdentity(QuaternionOf(root.rotation)));
        const Matrix4x4* bindPoses = job->bindPoses ? job->bindPoses->bindPoses.data() : nullptr;
        const int32_t bindCount = job->bindPoses ? int32_t(job->bindPoses->bindPoses.size()) : 0;
        for (int32_t i = 0; i < job->boneCount; ++i)
        {
            const Matrix4x4& node = pose[job->boneNodes[i]];
            Matrix4x4 m;
            // Read from the right, the product takes a vertex from mesh space to the bone, out to
            // the world, and back relative to the root node. A bone beyond the last bind pose,
            // with i >= bindCount, goes without that first step.
            if (job->poseIsRootSpace)
                m = node;
            else if (bindPoses && i < bindCount)
                m = rootInverse * node * bindPoses[i];
            else
                m = rootInverse * node;
            ForceLastRow(m);
            job->output[i] = m;
        }
        Animator::ReleaseTemporaryPose(pose);
    }
    // The mesh data may be shared with the main thread: the count drops atomically.
    ReleaseSharedBlock(job->bindPoses);
    DeleteTagged(job, kSkinMatrixJobCategory);
}

// Translates the renderer's record into a SkinMatrixJob and runs it at once. The job points into
// the local node list, which is valid only because the call returns before the list is destroyed;
// queueing the job instead would need a list that outlives this function.
void RunRendererPoseJob(void* rendererJob)
{
    auto* pose = static_cast<AnimatorPoseJob*>(rendererJob);
    Animator* animator = AnimatorOfComponent(pose->animator);
    SkinMatrixJob* job = NewSkinMatrixJob();
    DynamicArray<int32_t> nodes(kSkinMatrixJobCategory);
    nodes.Reserve(uint32_t(pose->boneCount));
    // Without an index table each bone follows node 0.
    for (int32_t i = 0; i < pose->boneCount; ++i)
        nodes.PushBack(pose->boneIndices ? int32_t(pose->boneIndices[i]) : 0);
    // This is null when the component is not an Animator. The job then finds no pose and writes
    // identities.
    job->animator = animator;
    job->boneNodes = nodes.data();
    job->rootNode = pose->rootBoneIndex;
    job->boneCount = pose->boneCount;
    job->output = pose->destination;
    // The renderer's reference of its mesh data goes over to the job.
    job->bindPoses = static_cast<MeshSharedData*>(pose->retainedData);
    // Clearing the pointer leaves one owner, so the reference is dropped once, by the job.
    pose->retainedData = nullptr;
    ComputeSkinMatricesJob(job);
    // An immediate record stays with its caller; any other is destroyed here after its results are
    // written.
    if (!pose->immediate)
        DestroyAnimatorPoseJob(pose);
}
