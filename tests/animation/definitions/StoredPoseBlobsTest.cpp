/*
 * Builds small rigs in memory, writes them through TransferRigDescription, and reads them back
 * through the binary, swapped and layout-tree passes to see which values survive. The same
 * transfer function drives writing, reading and layout building, so a change to it shows up in all
 * three. MakeRig supplies known values, Write and Read wrap the two directions, and the tests
 * compare fields directly or first alter the layout tree, the rig or the stored bytes. Reads go
 * into a newly created description, so a value found there came from the transfer or from the
 * defaults.
 */
#include "../pose/PoseTestSupport.h"
#include "../pose/StoredPassSupport.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/pose/PoseConversions.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A rig of n nodes in a chain with one axes record, its default pose, and a
// humanoid of the first two nodes without hand blocks.
RigDescription* MakeRig(CountingBlobAllocator& allocator, uint32_t n, bool withHumanoid)
{
    RigDescription* rig = CreateRigDescription(allocator, 16);
    Skeleton* skeleton = CreateSkeleton(n, 1, allocator);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Node 0 gets -1, the mark of a root, and every other node a parent with a lower index
        // than its own. The damage test breaks exactly this order.
        skeleton->nodes[i].parent = int32_t(i) - 1;
        // Ids start at 100 so that they can't be mistaken for indices: node 2 must read back as
        // 102, not 2.
        skeleton->ids[i] = 100 + i;
    }
    // The skeleton has one axes record, so 0 is the one valid index. n must be at least 1 here, or
    // n - 1 wraps around; with a humanoid it must be at least 2, because ids 100 and 101 are used
    // below.
    skeleton->nodes[n - 1].axes = 0;
    skeleton->axes[0].length = 2.5f;
    rig->skeleton.Set(skeleton);
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    for (uint32_t i = 0; i < n; ++i)
        pose->transforms[i].translation.y = float(i);
    rig->defaultPose.Set(pose);
    // This is the last node of a six-node rig, which the version test relies on. The four-node
    // round trip just expects the number back unchanged.
    rig->rootNode = 5;
    if (withHumanoid)
    {
        HumanoidDescription* humanoid = CreateHumanoidDescription(allocator);
        Skeleton* human = CreateSkeleton(2, 0, allocator);
        human->nodes[1].parent = 0;
        human->ids[0] = 100;
        human->ids[1] = 101;
        humanoid->skeleton.Set(human);
        humanoid->boneNodes[0] = 0;
        humanoid->boneNodes[1] = 1;
        rig->humanoid.Set(humanoid);
        // The table has to be sized through the allocator before its two elements are assigned.
        RelativeArrayRef<int32_t>(rig->humanoidToRig, &allocator).Resize(2);
        rig->humanoidToRig[0] = 0;
        rig->humanoidToRig[1] = 1;
    }
    return rig;
}

// One rig in both stored forms, so that a caller of Read picks just the pass.
struct Stored
{
    std::vector<uint8_t> native;
    std::vector<uint8_t> mirrored;
};

// The rig is not const because writing can change it: MakeRig leaves the hand blocks null, and the
// first test finds a filled one after this call.
Stored Write(CountingBlobAllocator& allocator, RigDescription& rig)
{
    Stored stored;
    stored.native = WriteBlob(&allocator, [&](auto& w) { TransferRigDescription(w, rig, "rig"); });
    stored.mirrored = WriteBlob<MirroredWriter>(&allocator, [&](auto& w) { TransferRigDescription(w, rig, "rig"); });
    return stored;
}

RigDescription* Read(ReadPass pass, const Stored& stored, CountingBlobAllocator& allocator, bool& error)
{
    RigDescription* back = CreateRigDescription(allocator, 16);
    error = ReadThrough(pass, stored.native, stored.mirrored, &allocator,
                        [&](auto& r) { TransferRigDescription(r, *back, "rig"); })
                .error;
    return back;
}

TEST(StoredPoseBlobs, ARigReadsBackThroughEveryPass)
{
    CountingBlobAllocator allocator;
    RigDescription* rig = MakeRig(allocator, 4, true);
    const Stored stored = Write(allocator, *rig);
    // Null hand blocks are written as 15 entries of -1.
    EXPECT_NE(rig->humanoid->firstHand.Get(), nullptr);
    // Index 14 is the last of the 15 entries, so this covers the far end of the block.
    EXPECT_EQ(rig->humanoid->firstHand.Get()[14], -1);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        bool error = false;
        RigDescription* back = Read(pass, stored, allocator, error);
        EXPECT_FALSE(error) << PassName(pass);
        const Skeleton& skeleton = *back->skeleton.Get();
        // Asserted rather than expected, since nodes[3] and ids[2] would lie past the end of a
        // shorter skeleton.
        ASSERT_EQ(skeleton.nodeCount, 4u) << PassName(pass);
        EXPECT_EQ(skeleton.nodes[3].parent, 2);
        EXPECT_EQ(skeleton.nodes[3].axes, 0);
        EXPECT_EQ(skeleton.ids[2], 102u);
        ASSERT_EQ(skeleton.axesCount, 1u);
        EXPECT_EQ(skeleton.axes[0].length, 2.5f);
        EXPECT_EQ(back->defaultPose->transforms[3].translation.y, 3.0f);
        EXPECT_EQ(back->rootNode, 5);
        const HumanoidDescription& humanoid = *back->humanoid.Get();
        EXPECT_EQ(humanoid.skeleton->nodeCount, 2u);
        EXPECT_EQ(humanoid.boneNodes[1], 1);
        EXPECT_EQ(humanoid.boneNodes[2], -1);
        EXPECT_EQ(humanoid.firstHand.Get()[7], -1);
        EXPECT_EQ(back->humanoidToRig[1], 1);
        // A second pose and the root skeleton were empty: empty records with null links.
        EXPECT_EQ(back->secondPose->transforms.count, 0u);
        EXPECT_EQ(back->rootSkeleton->nodeCount, 0u);
        EXPECT_TRUE(back->rootSkeleton->nodes.IsNull());
        EXPECT_TRUE(back->rootSkeleton->ids.IsNull());
        EXPECT_TRUE(back->rootSkeleton->axes.IsNull());
    }
}

// The bytes are written in the current format and just the version in the layout tree is lowered,
// which sends the reader down its upgrade path with known values. A root skeleton appears for
// version 1 with a root node; version 2, or a root node of -1, leaves it empty. The
// rig-to-humanoid table is rebuilt in all four combinations.
TEST(StoredPoseBlobs, OlderVersionsGainARootSkeletonAndTheRigToHumanoidTable)
{
    CountingBlobAllocator allocator;
    RigDescription* rig = MakeRig(allocator, 6, true);
    const Stored stored = Write(allocator, *rig);
    for (int16_t version : {1, 2})
        for (int32_t rootNode : {5, -1})
        {
            rig->rootNode = rootNode;
            const std::vector<uint8_t> native =
                WriteBlob(&allocator, [&](auto& w) { TransferRigDescription(w, *rig, "rig"); });
            LayoutTree tree(MemoryCategory::Default);
            BuildLayout(tree, [&](auto& b) { TransferRigDescription(b, *rig, "rig"); });
            // The version has to be changed after BuildLayout has made the node and before
            // ReadLayoutTree looks at it.
            const_cast<LayoutTreeNode*>(FindNode(tree, "rig"))->version = version;
            RigDescription* back = CreateRigDescription(allocator, 16);
            EXPECT_FALSE(ReadLayoutTree(tree, native, &allocator,
                                        [&](auto& r) { TransferRigDescription(r, *back, "rig"); })
                             .error);
            // Node 5 ends the chain of six, so its line of parents covers the whole rig. The root
            // skeleton therefore equals the rig's skeleton and rootToRig maps every index to
            // itself.
            if (version == 1 && rootNode == 5)
            {
                ASSERT_EQ(back->rootSkeleton->nodeCount, 6u);
                EXPECT_EQ(back->rootSkeleton->ids[4], 104u);
                EXPECT_EQ(back->rootSkeleton->nodes[4].parent, 3);
                EXPECT_EQ(back->rootDefaultPose->transforms[5].translation.y, 5.0f);
                ASSERT_EQ(back->rootToRig.count, 6u);
                for (uint32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(back->rootToRig[i], int32_t(i));
            }
            else
                EXPECT_EQ(back->rootSkeleton->nodeCount, 0u) << version << " " << rootNode;
            // Rebuilt from the humanoid-to-rig table.
            ASSERT_EQ(back->rigToHumanoid.count, 6u) << version;
            // The rebuilt table has one entry per rig node. The humanoid maps 0 to 0 and 1 to 1,
            // so rig node 2 has no counterpart and gets -1.
            EXPECT_EQ(back->rigToHumanoid[0], 0);
            EXPECT_EQ(back->rigToHumanoid[1], 1);
            EXPECT_EQ(back->rigToHumanoid[2], -1);
        }
}

TEST(StoredPoseBlobs, DamagedSkeletonsAreLeftEmptyAndBadIndicesBecomeMinusOne)
{
    CountingBlobAllocator allocator;
    struct Case
    {
        const char* what;
        void (*damage)(RigDescription&);
    };
    // Each entry breaks one rule of the four-node chain. Node 1 with parent 2 points forward, node
    // 0 must have -1, axes index 1 is one past the single record, and -3 is negative without being
    // the root mark.
    const Case cases[] = {
        {"a parent after its node", [](RigDescription& r) { r.skeleton->nodes[1].parent = 2; }},
        {"a root with a parent", [](RigDescription& r) { r.skeleton->nodes[0].parent = 0; }},
        {"an axes index beyond the axes", [](RigDescription& r) { r.skeleton->nodes[2].axes = 1; }},
        {"a negative parent", [](RigDescription& r) { r.skeleton->nodes[2].parent = -3; }},
    };
    for (const Case& c : cases)
    {
        // A new rig per case keeps damage from adding up, and leaving out the humanoid keeps its
        // tables from logging, so exactly one record can be expected.
        RigDescription* rig = MakeRig(allocator, 4, false);
        c.damage(*rig);
        const Stored stored = Write(allocator, *rig);
        for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
        {
            LogCapture log;
            bool error = false;
            RigDescription* back = Read(pass, stored, allocator, error);
            EXPECT_EQ(back->skeleton->nodeCount, 0u) << c.what << " " << PassName(pass);
            ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
            EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        }
    }

    // Two different counts of nodes and ids.
    RigDescription* rig = MakeRig(allocator, 4, false);
    std::vector<uint8_t> bytes = WriteBlob(&allocator, [&](auto& w) { TransferRigDescription(w, *rig, "rig"); });
    // The id count follows the four nodes of 8 bytes and the node count.
    uint32_t ids = 3;
    // The node count takes 4 bytes and the nodes 32, which puts the id count at offset 36 and the
    // ids at 40.
    std::memcpy(bytes.data() + 4 + 4 * 8, &ids, 4);
    // Removes bytes 52 to 55, the fourth id. The stream then really holds three ids, so later
    // fields stay in step and the differing counts are the sole damage.
    bytes.erase(bytes.begin() + 4 + 4 * 8 + 4 + 3 * 4, bytes.begin() + 4 + 4 * 8 + 4 + 4 * 4);
    {
        LogCapture log;
        RigDescription* back = CreateRigDescription(allocator, 16);
        ReadBinary<BinaryReader>(bytes, &allocator, [&](auto& r) { TransferRigDescription(r, *back, "rig"); });
        EXPECT_EQ(back->skeleton->nodeCount, 0u);
        EXPECT_GE(LogCapture::Records().size(), 1u);
    }

    // Humanoid and table indices out of range.
    rig = MakeRig(allocator, 4, true);
    // The humanoid's skeleton has two nodes, so 2 is the first index out of range. The next two
    // lines do the same for a bone record, of which MakeRig sets up none, and for a rig of four
    // nodes.
    rig->humanoid->boneNodes[3] = 2;
    rig->humanoid->boneRecordIndices[0] = 0;
    rig->humanoidToRig[0] = 4;
    const Stored stored = Write(allocator, *rig);
    {
        LogCapture log;
        bool error = false;
        RigDescription* back = Read(ReadPass::Binary, stored, allocator, error);
        EXPECT_EQ(back->humanoid->boneNodes[3], -1);
        EXPECT_EQ(back->humanoid->boneNodes[1], 1);
        EXPECT_EQ(back->humanoid->boneRecordIndices[0], -1);
        EXPECT_EQ(back->humanoidToRig[0], -1);
        EXPECT_EQ(back->humanoidToRig[1], 1);
        // Three indices are replaced but two records are expected, so the log does not hold one
        // record per bad index. Valid neighbours such as boneNodes[1] are kept, unlike a damaged
        // skeleton, which is emptied whole.
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
}

TEST(StoredPoseBlobs, FormerFieldNamesReadTheHumanoidNamesOfSkeletonAndPose)
{
    // The registry must exist before names are registered, and both steps must come before the
    // read that looks the names up.
    CreateFormerFieldNameRegistry();
    RegisterRigFormerFieldNames();
    CountingBlobAllocator allocator;
    RigDescription* rig = MakeRig(allocator, 3, false);
    const std::vector<uint8_t> native = WriteBlob(&allocator, [&](auto& w) { TransferRigDescription(w, *rig, "rig"); });
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& b) { TransferRigDescription(b, *rig, "rig"); });
    // Stored under the humanoid description's names.
    const auto rename = [&tree](const char* path, const char* name)
    {
        LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), path);
        // ASSERT_TRUE leaves just this lambda, not the test, so a path that isn't found skips the
        // renaming and shows up in the checks below.
        ASSERT_TRUE(node);
        tree.SetFieldName(node.GetIndex(), name);
    };
    // Renaming touches the tree but not the bytes, so the data stays readable and the match
    // depends on the former names alone.
    rename("rig.skeleton", kHumanoidSkeletonFieldName);
    rename("rig.defaultPose", kHumanoidDefaultPoseFieldName);
    RigDescription* back = CreateRigDescription(allocator, 16);
    ReadLayoutTree(tree, native, &allocator, [&](auto& r) { TransferRigDescription(r, *back, "rig"); });
    EXPECT_EQ(back->skeleton->nodeCount, 3u);
    EXPECT_EQ(back->defaultPose->transforms.count, 3u);
    DestroyFormerFieldNameRegistry();
}

} // namespace
