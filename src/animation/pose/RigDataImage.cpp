/*
 * Flattens a rig description and the records it links into one block. One walk over the links,
 * BuildRig, serves both uses: without a writer the builder yields only the size, with one it also
 * produces the bytes. Because measuring and writing share that walk, the space reserved fits the
 * image. MapNodesById stands apart and matches the nodes of two skeletons by id.
 */
#include "animation/pose/RigDataImage.h"

#include "animation/pose/BlobImageBuilder.h"
#include "files/MemoryWriter.h"

namespace
{

void BuildSkeleton(BlobImageBuilder& b, uint32_t at, const Skeleton& s)
{
    b.FollowPlain(at, &s, s.nodes, s.nodeCount);
    b.FollowPlain(at, &s, s.ids, s.nodeCount);
    b.FollowPlain(at, &s, s.axes, s.axesCount);
}

void BuildPose(BlobImageBuilder& b, uint32_t at, const SkeletonPose& p)
{
    b.FollowPlain(at, &p, p.transforms.data, p.transforms.count);
}

void BuildHumanoid(BlobImageBuilder& b, uint32_t at, const HumanoidDescription& h)
{
    b.Follow(at, &h, h.skeleton, 1, [&b](uint32_t o, const Skeleton& s) { BuildSkeleton(b, o, s); });
    b.Follow(at, &h, h.defaultPose, 1, [&b](uint32_t o, const SkeletonPose& p) { BuildPose(b, o, p); });
    // The hand links carry no count of their own, so each block must hold exactly this fixed
    // number of entries.
    b.FollowPlain(at, &h, h.firstHand, uint32_t(kHumanoidHandBoneCount));
    b.FollowPlain(at, &h, h.secondHand, uint32_t(kHumanoidHandBoneCount));
    b.FollowPlain(at, &h, h.transformRecords.data, h.transformRecords.count);
    b.FollowPlain(at, &h, h.boneRecords.data, h.boneRecords.count);
}

// Records with links of their own go through Follow and a callback that walks them, flat arrays
// through FollowPlain. A link added to RigDescription needs a line here, or its target stays out
// of the image.
void BuildRig(BlobImageBuilder& b, const RigDescription& rig)
{
    const uint32_t at = b.Place(&rig, uint32_t(sizeof(RigDescription)), 16);
    const auto skeleton = [&b](uint32_t o, const Skeleton& s) { BuildSkeleton(b, o, s); };
    const auto pose = [&b](uint32_t o, const SkeletonPose& p) { BuildPose(b, o, p); };
    b.Follow(at, &rig, rig.skeleton, 1, skeleton);
    b.Follow(at, &rig, rig.defaultPose, 1, pose);
    b.Follow(at, &rig, rig.secondPose, 1, pose);
    b.FollowPlain(at, &rig, rig.transformIds.data, rig.transformIds.count);
    b.Follow(at, &rig, rig.humanoid, 1, [&b](uint32_t o, const HumanoidDescription& h) { BuildHumanoid(b, o, h); });
    b.FollowPlain(at, &rig, rig.humanoidToRig.data, rig.humanoidToRig.count);
    b.FollowPlain(at, &rig, rig.rigToHumanoid.data, rig.rigToHumanoid.count);
    b.Follow(at, &rig, rig.rootSkeleton, 1, skeleton);
    b.Follow(at, &rig, rig.rootDefaultPose, 1, pose);
    b.FollowPlain(at, &rig, rig.rootToRig.data, rig.rootToRig.count);
}

} // namespace

uint32_t MeasureRigData(const RigDescription& rig)
{
    BlobImageBuilder builder;
    BuildRig(builder, rig);
    return builder.Size();
}

// The position test accepts 32 but refuses 40, as 40 & 15 is 8.
bool WriteRigDataImage(const RigDescription& rig, MemoryWriter& writer)
{
    // Links are patched in the buffer after their targets were written, so it must not move meanwhile.
    if ((writer.GetPosition() & 15u) != 0 || !writer.Reserve(writer.GetPosition() + MeasureRigData(rig)))
        return false;
    BlobImageBuilder builder(&writer);
    BuildRig(builder, rig);
    return !builder.Failed();
}

void MapNodesById(const Skeleton& from, const Skeleton& to, int32_t* out)
{
    // Entries stand in the node order of from and hold indices into to.
    for (uint32_t i = 0; i < from.nodeCount; ++i)
        out[i] = Skeleton::FindNode(to, from.ids[i]);
}
