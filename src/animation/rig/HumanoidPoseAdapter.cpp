/*
 * Converts between the local transforms of a bound hierarchy and a humanoid pose, going through
 * the rig skeleton and then the human skeleton. The constructor allocates one set of poses that
 * both conversions reuse, so calls on one adapter overwrite each other's working data and must not
 * overlap. GetPose and SetPose begin with IsBound, because the skeletons they read live in the
 * rig's data. Drop releases the binding and the poses on every path.
 */
#include "animation/rig/HumanoidPoseAdapter.h"

#include "animation/binding/BoundOutputs.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/humanoid/HumanoidSetup.h"
#include "animation/humanoid/Retargeting.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/PoseConversions.h"
#include "animation/rig/JointLimitMath.h"
#include "animation/rig/RigBuilder.h"
#include "object/types/SceneObject.h"
#include "scene/transform/Transform.h"

#include <new>

namespace
{
void FreePose(SkeletonPose*& pose, BlobAllocator& allocator)
{
    FreeSkeletonPose(pose, allocator);
    pose = nullptr;
}

// The humanoid poses are about a kilobyte each: kept off the stack's hot frames.
struct PoseWork
{
    BodyPose pose;
    BodyPose scratch;
};
} // namespace

HumanoidPoseAdapter::HumanoidPoseAdapter(CharacterRig* rig, Transform* root) : m_Allocator(GetHeapBlobAllocator())
{
    if (!rig || !root || !rig->IsHumanoid())
        return;
    RigData* data = rig->GetData();
    const Skeleton* skeleton = data->skeleton.Get();
    const HumanoidData* humanoid = data->humanoid.Get();
    const Skeleton* human = humanoid->skeleton.Get();
    if (!skeleton || skeleton->nodeCount == 0 || data->humanoidToRig.count == 0 || data->defaultPose.IsNull())
        return;
    // The poses are later indexed with this node without another check, so an index outside the
    // skeleton ends the set-up here.
    const int32_t carrier = data->humanoidToRig[0];
    if (carrier < 0 || uint32_t(carrier) >= skeleton->nodeCount)
        return;
    m_RigData = data;
    m_Root = root;
    m_CarrierNode = carrier;
    m_Binding = CreateSkeletonTransformBinding(*root, *data, m_Allocator);
    m_RigLocal = CreateSkeletonPose(*skeleton, m_Allocator);
    m_RigGlobal = CreateSkeletonPose(*skeleton, m_Allocator);
    m_Human = CreateSkeletonPose(*human, m_Allocator);
    m_HumanWork = CreateSkeletonPose(*human, m_Allocator);
    m_HumanScratch1 = CreateSkeletonPose(*human, m_Allocator);
    m_HumanScratch2 = CreateSkeletonPose(*human, m_Allocator);
    m_HumanScratch3 = CreateSkeletonPose(*human, m_Allocator);
    if (!m_Binding || !m_RigLocal || !m_RigGlobal || !m_Human || !m_HumanWork || !m_HumanScratch1 ||
        !m_HumanScratch2 || !m_HumanScratch3)
    {
        Drop();
        return;
    }
    // m_Rig is set only after every allocation succeeded. While it is null IsBound answers false,
    // and the Drop on the failure path above leaves the root's callbacks alone, since none has
    // been added yet.
    m_Rig = rig;
    m_Generation = rig->GetDataGeneration();
    rig->LinkUser(m_RigLink);
    root->AddEventCallback(&ForgetDestroyedRoot, this);
}

// Only raises a flag: the poses stay allocated until the next IsBound or the destructor calls
// Drop, which then keeps away from the root.
void HumanoidPoseAdapter::ForgetDestroyedRoot(void* adapter, SceneObject*, int32_t eventCode)
{
    if (eventCode == kObjectDestroyedEvent)
        static_cast<HumanoidPoseAdapter*>(adapter)->m_RootGone = true;
}

HumanoidPoseAdapter::~HumanoidPoseAdapter()
{
    Drop();
}

// May run twice, from IsBound and later from the destructor, so every pointer is nulled once its
// object is released.
void HumanoidPoseAdapter::Drop()
{
    m_RigLink.Clear();
    // The callback exists only while m_Rig is set, and a destroyed root must not be touched. The
    // test has to come before m_Rig is cleared below.
    if (m_Rig && m_Root && !m_RootGone)
        m_Root->RemoveEventCallback(&ForgetDestroyedRoot, this);
    m_Rig = nullptr;
    if (m_Binding)
        DestroySkeletonTransformBinding(m_Binding, m_Allocator);
    m_Binding = nullptr;
    for (SkeletonPose** pose : {&m_RigLocal, &m_RigGlobal, &m_Human, &m_HumanWork, &m_HumanScratch1,
                                &m_HumanScratch2, &m_HumanScratch3})
        FreePose(*pose, m_Allocator);
    m_RigData = nullptr;
    m_Root = nullptr;
    m_CarrierNode = -1;
}

bool HumanoidPoseAdapter::IsBound()
{
    if (!m_Rig)
        return false;
    // The rig's destruction empties the link; new data change the generation.
    if (m_RootGone || m_RigLink.GetCount() == 0 || m_Rig->GetDataGeneration() != m_Generation)
    {
        Drop();
        return false;
    }
    return true;
}

bool HumanoidPoseAdapter::GetPose(Vector3& bodyPosition, Quaternion& bodyRotation, float values[kValueCount])
{
    if (!IsBound())
        return false;
    const Skeleton& skeleton = *m_RigData->skeleton.Get();
    const HumanoidData& humanoid = *m_RigData->humanoid.Get();
    const Skeleton& human = *humanoid.skeleton.Get();

    ReadSkeletonPose(*m_Binding, *m_RigLocal);
    ComputeGlobalPoseChain(skeleton, *m_RigLocal, *m_RigGlobal, m_CarrierNode, 0);
    RetargetPoseById(skeleton, *m_RigLocal, human, *m_Human);
    // Has to follow the retarget, which copies local transforms by id and may have put one into
    // node 0. The body position and rotation need the carrier's transform with its ancestors
    // composed in.
    m_Human->transforms[0] = m_RigGlobal->transforms[uint32_t(m_CarrierNode)];

    auto* work = new (std::nothrow) PoseWork();
    if (!work)
        return false;
    BodyPose& pose = work->pose;
    RetargetSkeletonToBodyPose(humanoid, *m_Human, pose, *m_HumanWork, *m_HumanScratch1, *m_HumanScratch2,
                               *m_HumanScratch3, nullptr);

    bodyPosition = Vector3(pose.root.translation.x, pose.root.translation.y, pose.root.translation.z);
    const Float4 q = NormalizeQuaternionSafe(pose.root.rotation);
    bodyRotation = Quaternion(q.x, q.y, q.z, q.w);
    // One counter runs through the three loops, so the first hand starts at index 52, the second
    // at 72, and the last index is 91. SetPose consumes the values in the same order, so an array
    // filled here can be passed back.
    uint32_t v = 0;
    for (float value : pose.values)
        values[v++] = value;
    for (float value : pose.firstExtremity.values)
        values[v++] = value;
    for (float value : pose.secondExtremity.values)
        values[v++] = value;
    delete work;
    return true;
}

bool HumanoidPoseAdapter::SetPose(const Vector3& bodyPosition, const Quaternion& bodyRotation,
                                  const float values[kValueCount])
{
    if (!IsBound())
        return false;
    const HumanoidData& humanoid = *m_RigData->humanoid.Get();

    TRSTransform rootTransform;
    Vector3 position;
    Quaternion rotation;
    // Read anew on each call, as the root may have moved since the last one. The same record
    // serves the body pose step and the write to the rig.
    m_Root->GetWorldPose(position, rotation);
    const Vector3 scale = m_Root->GetApproxWorldScale();
    rootTransform.translation = Float3{position.x, position.y, position.z, 0.0f};
    rootTransform.rotation = Float4{rotation.x, rotation.y, rotation.z, rotation.w};
    rootTransform.scale = Float3{scale.x, scale.y, scale.z, kIdentityScaleW};

    // Allocated before any pose or transform is changed, so running out of memory leaves the
    // hierarchy as it was.
    auto* work = new (std::nothrow) PoseWork();
    if (!work)
        return false;
    BodyPose& pose = work->pose;
    pose.root.translation = Float3{bodyPosition.x, bodyPosition.y, bodyPosition.z, 0.0f};
    pose.root.rotation = Float4{bodyRotation.x, bodyRotation.y, bodyRotation.z, bodyRotation.w};
    uint32_t v = 0;
    for (float& value : pose.values)
        value = values[v++];
    for (float& value : pose.firstExtremity.values)
        value = values[v++];
    for (float& value : pose.secondExtremity.values)
        value = values[v++];

    ApplyBodyPoseToSkeleton(humanoid, pose, nullptr, rootTransform, work->scratch, *m_Human, *m_HumanWork);
    delete work;
    // m_HumanWork was the working pose of the call above and now receives its result. The twist
    // step and the write to the rig both go on from this copy.
    CopyPose(*m_Human, *m_HumanWork);
    DistributeLimbTwist(humanoid, *m_HumanWork, *m_HumanScratch1);

    // The reference pose under the root's world placement, the human skeleton
    // placed under the carrier node and copied onto its rig nodes.
    HumanoidScratch scratch;
    scratch.workingPose = m_HumanWork;
    WriteHumanoidPoseToRig(*m_RigData, rootTransform, scratch, *m_RigLocal);

    WriteSkeletonPose(*m_Binding, *m_RigLocal, true);
    NotifyTransformChanged(*m_Root);
    return true;
}
