#pragma once

#include "animation/rig/CharacterRig.h"
#include "core/containers/LinkList.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

class HeapBlobAllocator;
class SceneObject;
class Transform;
struct SkeletonTransformBinding;

// Reads and writes the pose of a humanoid character's hierarchy as a humanoid
// pose (body position, body rotation and the 92 degree-of-freedom values)
// through a humanoid rig's human skeleton.
//
// It points into the rig's blob, so it is one of the rig's users: once the
// rig's data change or the rig is destroyed it lets go of its binding and
// poses, and from then on GetPose and SetPose do nothing and answer false; the
// same holds once its root transform is destroyed. A
// null rig, a rig that is not humanoid and a null root give an adapter that
// answers false from the start.
class HumanoidPoseAdapter
{
public:
    static constexpr uint32_t kValueCount = uint32_t(kRigDofCount);

    HumanoidPoseAdapter(CharacterRig* rig, Transform* root);
    virtual ~HumanoidPoseAdapter();
    HumanoidPoseAdapter(const HumanoidPoseAdapter&) = delete;
    HumanoidPoseAdapter& operator=(const HumanoidPoseAdapter&) = delete;

    // Whether the adapter still holds its rig's data; drops them first when the rig moved on.
    bool IsBound();
    // The hierarchy's pose: 52 body values, then the first hand's 20 and the second hand's 20.
    bool GetPose(Vector3& bodyPosition, Quaternion& bodyRotation, float values[kValueCount]);
    // Writes local positions and rotations (never scales) of the bound transforms.
    bool SetPose(const Vector3& bodyPosition, const Quaternion& bodyRotation, const float values[kValueCount]);

private:
    void Drop();
    static void ForgetDestroyedRoot(void* adapter, SceneObject* object, int32_t eventCode);

    HeapBlobAllocator& m_Allocator;
    RigData* m_RigData = nullptr;
    Transform* m_Root = nullptr;
    bool m_RootGone = false;
    SkeletonTransformBinding* m_Binding = nullptr;
    SkeletonPose* m_RigLocal = nullptr;
    SkeletonPose* m_RigGlobal = nullptr;
    SkeletonPose* m_Human = nullptr;
    SkeletonPose* m_HumanWork = nullptr;
    SkeletonPose* m_HumanScratch1 = nullptr;
    SkeletonPose* m_HumanScratch2 = nullptr;
    SkeletonPose* m_HumanScratch3 = nullptr;
    // The rig node that plays the human skeleton's node 0.
    int32_t m_CarrierNode = -1;
    // The rig, while the link to its users holds, and the data generation the pointers belong to.
    CharacterRig* m_Rig = nullptr;
    LinkList m_RigLink;
    uint32_t m_Generation = 0;
};
