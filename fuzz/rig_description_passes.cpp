// Reading a stored rig description (skeletons, poses, the humanoid description)
// with the binary reader, the byte-swapped reader and the layout-tree reader
// (under the current layout), each into a fresh paged blob allocator. After
// the read every skeleton has the shape the kernels rely on (or none), every
// node index lies inside its skeleton, and the global pose of the default pose
// reads and writes only its own transforms.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <vector>

namespace
{

// A parent must come before its child, so one forward pass can build global transforms: node 0 has
// parent -1, and node 3 may have 0, 1 or 2 but not 3 or -1. A missing skeleton passes.
void CheckSkeleton(const Skeleton* skeleton)
{
    if (!skeleton)
        return;
    for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
    {
        const SkeletonNode& node = skeleton->nodes[i];
        FUZZ_CHECK(i == 0 ? node.parent == -1 : node.parent >= 0 && uint32_t(node.parent) < i);
        FUZZ_CHECK(node.axes == -1 || (node.axes >= 0 && uint32_t(node.axes) < skeleton->axesCount));
        // The volatile copy forces the load, so an id array shorter than the node count shows up
        // as a bad read.
        const uint32_t volatile id = skeleton->ids[i];
        (void)id;
    }
}

// Here -1 stands for no target and any other negative value fails. With a limit of 0 only -1
// passes, and a null array is skipped.
void CheckIndices(const int32_t* values, uint32_t count, uint32_t limit)
{
    for (uint32_t i = 0; values && i < count; ++i)
        FUZZ_CHECK(values[i] >= -1 && (values[i] < 0 || uint32_t(values[i]) < limit));
}

void CheckRig(RigDescription& rig, PagedBlobAllocator& pages)
{
    const Skeleton* skeleton = rig.skeleton.Get();
    CheckSkeleton(skeleton);
    CheckSkeleton(rig.rootSkeleton.Get());
    // Without a skeleton the count is 0, so maps into it may hold nothing but -1.
    const uint32_t rigNodes = skeleton ? skeleton->nodeCount : 0;
    const HumanoidDescription* humanoid = rig.humanoid.Get();
    uint32_t humanNodes = 0;
    if (humanoid)
    {
        CheckSkeleton(humanoid->skeleton.Get());
        humanNodes = humanoid->skeleton.Get() ? humanoid->skeleton->nodeCount : 0;
        CheckIndices(humanoid->boneNodes, kHumanoidBoneCount, humanNodes);
        CheckIndices(humanoid->firstHand.Get(), kHumanoidHandBoneCount, humanNodes);
        CheckIndices(humanoid->secondHand.Get(), kHumanoidHandBoneCount, humanNodes);
        // These point into the bone records, not the nodes, hence the different limit.
        CheckIndices(humanoid->boneRecordIndices, kHumanoidBoneCount, humanoid->boneRecords.count);
    }
    CheckIndices(rig.humanoidToRig.begin(), rig.humanoidToRig.count, rigNodes);
    // Each map is limited by the skeleton its values point into, not the one it is indexed by.
    CheckIndices(rig.rigToHumanoid.begin(), rig.rigToHumanoid.count, humanNodes);
    CheckIndices(rig.rootToRig.begin(), rig.rootToRig.count, rigNodes);
    const SkeletonPose* pose = rig.defaultPose.Get();
    // The pose's transform count is stored apart from the node count, so a shorter pose is left
    // out. The parent order that the computation needs has been checked above.
    if (skeleton && pose && pose->transforms.count >= skeleton->nodeCount)
    {
        SkeletonPose* global = CreateSkeletonPose(*skeleton, pages);
        if (global)
            ComputeGlobalPose(*skeleton, *pose, *global);
    }
}

// The allocator is local, so the rig and its blobs last only until this returns; the checks
// therefore run in here. The reader must have the allocator before the transfer starts.
template <class Reader>
void ReadRig(Reader& reader, ByteArrayBlockSource& source, uint32_t size, const LayoutTree& tree)
{
    PagedBlobAllocator pages;
    RigDescription* rig = CreateRigDescription(pages, 16);
    if (!rig)
        return;
    reader.SetBlobAllocator(&pages);
    // The layout-tree reader walks the stored tree, so it opens the same root field that the tree
    // was built with. The other readers take the rig straight from the stream.
    if constexpr (std::is_same_v<Reader, LayoutTreeReader>)
    {
        reader.Init(LayoutTreeIterator(&tree, 0), 0, size, 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
        TransferRigDescription(reader, *rig, "m_Rig");
        reader.EndField();
    }
    else
    {
        reader.Init(&source, 0, size);
        TransferRigDescription(reader, *rig, "m_Rig");
    }
    reader.End();
    CheckRig(*rig, pages);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    LayoutTree tree(MemoryCategory::Default);
    {
        // The tree describes the layout of a newly created rig and takes nothing from the input.
        // That rig and its pages go at the end of this block, before any read.
        PagedBlobAllocator pages;
        RigDescription* rig = CreateRigDescription(pages, 16);
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
        TransferRigDescription(builder, *rig, "m_Rig");
        builder.EndField();
    }
    DynamicArray<uint8_t> array = ToArray(bytes);
    {
        // Each pass has its own source and reader over the same array, so all three start at byte
        // 0 and share no read state.
        ByteArrayBlockSource source(array);
        BinaryReader reader;
        ReadRig(reader, source, uint32_t(size), tree);
    }
    {
        ByteArrayBlockSource source(array);
        SwappedBinaryReader reader(kTransferSwapBytes);
        ReadRig(reader, source, uint32_t(size), tree);
    }
    {
        ByteArrayBlockSource source(array);
        LayoutTreeReader reader;
        ReadRig(reader, source, uint32_t(size), tree);
    }
    return 0;
}
