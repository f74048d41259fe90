#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDescription.h"
#include "core/hash/Crc32.h"
#include "object/serialize/BlobAllocator.h"

// A rig of three nodes: the root, "arm" (its default position 1, 2, 3) and
// "arm/hand"; the exposed transform ids in node order. With humanoidHand the
// hand is the first human bone.
inline RigDescription* MakeArmRig(BlobAllocator& allocator, bool humanoidHand = false, int32_t rootNode = -1)
{
    Skeleton* skeleton = CreateSkeleton(3, 0, allocator);
    const uint32_t ids[3] = {0, CRC32OfString("arm"), CRC32OfString("arm/hand")};
    for (uint32_t i = 0; i < 3; ++i)
    {
        skeleton->nodes[i].parent = int32_t(i) - 1;
        skeleton->ids[i] = ids[i];
    }
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    pose->transforms[1].translation = Float3{1, 2, 3};
    HumanoidDescription* humanoid = nullptr;
    if (humanoidHand)
    {
        humanoid = CreateHumanoidDescription(allocator);
        humanoid->skeleton.Set(skeleton);
        humanoid->boneNodes[0] = 2;
    }
    RigDescription* rig =
        BuildRigDescription(skeleton, pose, nullptr, humanoid, nullptr, rootNode, IdentityTransform(), allocator);
    RelativeArrayRef<uint32_t>(rig->transformIds, &allocator).Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
        rig->transformIds[i] = ids[i];
    return rig;
}
