/*
 * Builds rigs from small entity hierarchies and checks the data the builder leaves in them: node
 * order, parents, path ids, poses, human slots, joint limits and error texts. The usual path is a
 * node list made into a hierarchy, a description naming its bones, a call to BuildCharacterRig and
 * then a look into the rig's data. An empty returned string means success. Later tests cover
 * change messages, memory use, logging and a round trip through a file, where global services and
 * hooks are set up and taken down inside the test.
 */
#include "RigFixtures.h"

#include "core/memory/AnimationWindow.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigBuilder.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Adds text and id helpers to the shared fixture, so that expected ids can be written as readable
// paths.
class RigBuilderTest : public RigFixture
{
protected:
    static std::string Text(const String& s) { return std::string(s.c_str()); }
    // Skeleton ids are hashes of the path below the root, with the root's own name left out: Link2
    // of the chain is "Link1/Link2". The root itself is expected to have id 0.
    static uint32_t Id(const char* path) { return CRC32OfString(path); }

    // A rig that already holds the generic fixture's data.
    CharacterRig* FilledRig()
    {
        CharacterRig* rig = BuildGenericFixtureRig("");
        EXPECT_TRUE(rig->HasData());
        return rig;
    }
};

// The builder's blob of a rig.
const Skeleton& SkeletonOf(const CharacterRig& rig)
{
    // The reference points into the data the rig holds now, so fetch it again after another build
    // into the same rig.
    return *rig.GetData()->skeleton.Get();
}

TEST_F(RigBuilderTest, RefusedEntitiesLeaveTheRigAsItWas)
{
    CharacterRig* rig = FilledRig();
    const RigData* before = rig->GetData();
    // The data pointer and the generation are both kept, because a replacement could in principle
    // land at the same address and would then show only in the generation.
    const uint32_t generation = rig->GetDataGeneration();
    Entity* loose = MakeEntity("Loose", false);
    RigFixtureHierarchy chain = MakeHierarchy(GenericChainNodes());
    Entity* child = chain.Named("Link2");
    RigBuildDescription description;

    struct Case
    {
        Entity* entity;
        std::vector<std::string> texts;
        // False limits the case to generic mode, where the hierarchy check is the first one to
        // fail.
        bool humanoidToo;
    };
    const Case cases[] = {
        {nullptr, {kRigNoEntityText}, true},
        {loose, {"'Loose'", kRigNoTransformText}, true},
        // A humanoid description is checked before the hierarchy is looked at.
        {child, {"'Link2'", "the transform 'Link2' is not the root of its hierarchy, 'Base' is"}, false},
    };
    // All cases share one filled rig. That works because each refusal has to leave it untouched,
    // which is checked after every case.
    for (const Case& c : cases)
    {
        for (int32_t mode : {kGenericRigMode, kHumanoidRigMode})
        {
            if (mode == kHumanoidRigMode && !c.humanoidToo)
                continue;
            const std::string error = Text(BuildCharacterRig(*rig, c.entity, description, mode, {0, 0}));
            for (const std::string& text : c.texts)
                EXPECT_NE(error.find(text), std::string::npos) << error;
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(error.rfind("Could not build the character rig of ", 0), 0u) << error;
        }
        EXPECT_EQ(rig->GetData(), before);
        EXPECT_EQ(rig->GetDataGeneration(), generation);
    }
}

// Builds three times into one rig with different root names: an unknown one fails and leaves the
// rig empty, an empty one gives a rig without a root node, and an existing one selects that node
// and stores the chain down to it.
TEST_F(RigBuilderTest, GenericRootNodeNamesTheRootChain)
{
    RigFixtureHierarchy chain = MakeHierarchy(GenericChainNodes());
    CharacterRig* rig = NewRig();
    RigBuildDescription description;
    description.rootName = "Missing";
    const std::string missing = Text(BuildCharacterRig(*rig, chain.Root(), description, kGenericRigMode, {0, 0}));
    EXPECT_NE(missing.find("no node is named 'Missing', the root node asked for"), std::string::npos) << missing;
    EXPECT_NE(missing.find("'Base'"), std::string::npos) << "the outer text names the entity";
    EXPECT_FALSE(rig->HasData());

    // An empty name is a valid request for no root node, unlike a name that is not found. The
    // index is then -1 and the root skeleton is null.
    description.rootName = "";
    ASSERT_TRUE(BuildCharacterRig(*rig, chain.Root(), description, kGenericRigMode, {0, 0}).empty());
    EXPECT_EQ(rig->GetData()->rootNode, -1);
    EXPECT_TRUE(rig->GetData()->rootSkeleton.IsNull());
    EXPECT_TRUE(rig->GetData()->humanoid.IsNull());

    description.rootName = "Link2";
    // The rotation has unit length (0.36 + 0.64 = 1), so the components can be expected back
    // unchanged.
    description.rootRotation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    ASSERT_TRUE(BuildCharacterRig(*rig, chain.Root(), description, kGenericRigMode, {0, 0}).empty());
    const RigData& data = *rig->GetData();
    EXPECT_EQ(data.rootNode, 2);
    EXPECT_FLOAT_EQ(data.rootTransform.rotation.y, 0.6f);
    EXPECT_FLOAT_EQ(data.rootTransform.rotation.w, 0.8f);
    EXPECT_FLOAT_EQ(data.rootTransform.translation.x, 0.0f);
    const Skeleton* rootChain = data.rootSkeleton.Get();
    ASSERT_NE(rootChain, nullptr);
    ASSERT_EQ(rootChain->nodeCount, 3u) << "Link2 and its ancestors";
    EXPECT_EQ(rootChain->axesCount, 0u);
    // Base, Link1 and Link2 keep the ids they have in the full skeleton; Link3 and Tip lie below
    // the root node and are left out.
    const uint32_t ids[3] = {0, Id("Link1"), Id("Link1/Link2")};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rootChain->ids[i], ids[i]);
        EXPECT_EQ(rootChain->nodes[i].parent, int32_t(i) - 1);
        // The map is the identity here only because the chain has no branches, which makes the
        // root node's ancestors the first nodes of the rig.
        EXPECT_EQ(data.rootToRig[i], int32_t(i));
    }
}

TEST_F(RigBuilderTest, SkeletonNodesPathsIdsAndNameHashes)
{
    // Root with A (holding two children both named B) and C.
    RigFixtureHierarchy h = MakeHierarchy({{"Root", -1, Vector3(0, 0, 0), -1, true},
                                           {"A", 0, Vector3(1, 0, 0), -1, true},
                                           {"B", 1, Vector3(1, 1, 0), -1, true},
                                           {"B", 1, Vector3(1, 2, 0), -1, true},
                                           {"C", 0, Vector3(0, 0, 3), -1, true}});
    // The scale and rotation are set before the build, since the poses take the local values the
    // transforms hold at that moment.
    TransformOf(h.entities[4])->SetLocalScale(Vector3(2, 2, 2));
    TransformOf(h.entities[1])->SetLocalRotation(Quaternion(0.6f, 0.0f, 0.0f, 0.8f));
    CharacterRig* rig = NewRig();
    RigBuildDescription description;
    ASSERT_TRUE(BuildCharacterRig(*rig, h.Root(), description, kGenericRigMode, {0, 0}).empty());
    const RigData& data = *rig->GetData();
    const Skeleton& skeleton = SkeletonOf(*rig);
    ASSERT_EQ(skeleton.nodeCount, 5u);
    const int32_t parents[5] = {-1, 0, 1, 1, 0};
    const uint32_t ids[5] = {0, Id("A"), Id("A/B"), Id("A/B"), Id("C")};
    // Two kinds of hash are kept per node: ids cover the whole path and transformIds the node's
    // own name. For the twins these are "A/B" and "B", and for a direct child of the root both are
    // equal.
    const uint32_t names[5] = {0, Id("A"), Id("B"), Id("B"), Id("C")};
    ASSERT_EQ(data.transformIds.count, 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(skeleton.nodes[i].parent, parents[i]) << i;
        // A generic rig has no joint frames, so no node refers to one.
        EXPECT_EQ(skeleton.nodes[i].axes, -1);
        EXPECT_EQ(skeleton.ids[i], ids[i]) << i;
        EXPECT_EQ(data.transformIds[i], names[i]) << i;
    }
    const RigPathTable& table = rig->GetPathTable();
    // The table is keyed by path id. Five nodes give four entries: the empty path, "A", "A/B" and
    // "C".
    ASSERT_EQ(table.size(), 4u) << "the twins share one path";
    EXPECT_EQ(Text(table.at(0)), "");
    EXPECT_EQ(Text(table.at(Id("A/B"))), "A/B");
    EXPECT_EQ(Text(table.at(Id("C"))), "C");

    // Both poses hold the hierarchy's local values without records.
    for (const SkeletonPose* pose : {data.defaultPose.Get(), data.secondPose.Get()})
    {
        // The fixture lists global positions, while poses are local: the first B at (1, 1, 0)
        // under A at (1, 0, 0) gives y = 1, and the second gives y = 2.
        EXPECT_FLOAT_EQ(pose->transforms[2].translation.y, 1.0f);
        EXPECT_FLOAT_EQ(pose->transforms[3].translation.y, 2.0f);
        EXPECT_FLOAT_EQ(pose->transforms[1].rotation.x, 0.6f);
        EXPECT_FLOAT_EQ(pose->transforms[4].scale.z, 2.0f);
    }
}

// Skeleton records change defaultPose, while secondPose keeps the values of the hierarchy. The
// first record is special: it applies to node 0 without a name match.
TEST_F(RigBuilderTest, SkeletonRecordsSetTheReferencePoseOnly)
{
    RigFixtureHierarchy chain = MakeHierarchy(GenericChainNodes());
    CharacterRig* rig = NewRig();
    RigBuildDescription description;
    // Only x is set in the position, so y stays 0. Every chain node but the root has a local y of
    // 1, which makes a node changed by a record easy to tell from an untouched one.
    auto record = [&](const char* name, float x) {
        RigNodeRecord r;
        r.name = name;
        r.position = Vector3(x, 0, 0);
        r.scale = Vector3(x, x, x);
        description.rigNodes.push_back(r);
    };
    record("NotTheRootsName", 7.0f); // record 0 sets node 0 whatever its name
    record("Link3", 3.0f);
    record("Base", 9.0f); // later records skip the root
    // A record that matches no node is skipped and does not make the build fail.
    record("Ghost", 5.0f);
    ASSERT_TRUE(BuildCharacterRig(*rig, chain.Root(), description, kGenericRigMode, {0, 0}).empty());
    const SkeletonPose& reference = *rig->GetData()->defaultPose.Get();
    const SkeletonPose& build = *rig->GetData()->secondPose.Get();
    // A 9 here would mean that the later record named "Base" had reached the root after all.
    EXPECT_FLOAT_EQ(reference.transforms[0].translation.x, 7.0f);
    EXPECT_FLOAT_EQ(reference.transforms[0].scale.y, 7.0f);
    EXPECT_FLOAT_EQ(reference.transforms[3].translation.x, 3.0f);
    // The record replaces the whole translation, so the chain's y of 1 is gone as well.
    EXPECT_FLOAT_EQ(reference.transforms[3].translation.y, 0.0f);
    for (uint32_t i : {1u, 2u, 4u})
        EXPECT_FLOAT_EQ(reference.transforms[i].translation.y, 1.0f) << "untouched node " << i;
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(build.transforms[i].translation.x, 0.0f) << "the build pose is the hierarchy's";
        EXPECT_FLOAT_EQ(build.transforms[i].translation.y, i == 0 ? 0.0f : 1.0f);
    }
}

TEST_F(RigBuilderTest, RestrictedListsKeepDescribedDescendantsOfLeftOutNodes)
{
    RigFixtureHierarchy chain = MakeHierarchy(GenericChainNodes());
    CharacterRig* rig = NewRig();
    RigBuildDescription description;
    // Link2 is the one node without a record, which leaves a gap in the middle of the chain.
    for (const char* name : {"Base", "Link1", "Link3", "Tip"})
    {
        RigNodeRecord r;
        r.name = name;
        description.rigNodes.push_back(r);
    }
    // The 1 in the last argument restricts the skeleton to described nodes. With 0 there, as in
    // the test before, all five nodes stay although few have records.
    ASSERT_TRUE(BuildCharacterRig(*rig, chain.Root(), description, kGenericRigMode, {0, 1}).empty());
    const Skeleton& skeleton = SkeletonOf(*rig);
    ASSERT_EQ(skeleton.nodeCount, 4u);
    // Link3 loses its parent with Link2 and gets -1; it is not attached to Link1. Tip's parent is
    // 2, Link3's index in the shortened list.
    const int32_t parents[4] = {-1, 0, -1, 2};
    const uint32_t ids[4] = {0, Id("Link1"), Id("Link1/Link2/Link3"), Id("Link1/Link2/Link3/Tip")};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(skeleton.nodes[i].parent, parents[i]) << i;
        EXPECT_EQ(skeleton.ids[i], ids[i]) << "paths stay those of the whole hierarchy";
    }
}

TEST_F(RigBuilderTest, PruneKeepsExactlyTheDescribedBonesAndTheirAncestors)
{
    // Root/{A/{B/C, D}, E/F}; human bone records name C and F's twin name E... only C and E.
    RigFixtureHierarchy h = MakeHierarchy({{"Root", -1, Vector3(), -1, true},
                                           {"A", 0, Vector3(), -1, true},
                                           {"B", 1, Vector3(), -1, true},
                                           {"C", 2, Vector3(), -1, true},
                                           {"D", 1, Vector3(), -1, true},
                                           {"E", 0, Vector3(), -1, true},
                                           {"F", 5, Vector3(), -1, true}});
    RigBuildDescription description;
    // Only human bone records are given here, so they alone decide what is kept.
    for (const char* bone : {"C", "E"})
    {
        HumanSlotRecord record;
        record.boneName = bone;
        description.humanBones.push_back(record);
    }
    RigNodeList nodes;
    // Nodes are collected depth first, each parent before its children, which puts C at index 3
    // and E at index 5.
    CollectRigNodes(*TransformOf(h.Root()), nodes, {});
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(Text(nodes[3].path), "A/B/C");
    PruneRigNodes(nodes, description);
    std::vector<std::string> kept;
    for (const RigNode& node : nodes)
        kept.push_back(Text(node.name));
    // A and B stay as ancestors of C. D goes because neither it nor a node below it is described,
    // and F goes because being under a described bone is not enough.
    EXPECT_EQ(kept, (std::vector<std::string>{"Root", "A", "B", "C", "E"}));
    // Closing the gaps must move each node's transform along with its name. B is at index 2 both
    // before and after.
    EXPECT_EQ(nodes[2].transform, TransformOf(h.entities[2]));
}

// Checks the human skeleton against the rig's: which nodes it takes, how they are ordered, and
// that each slot leads to the bone the fixture gave it.
TEST_F(RigBuilderTest, HumanoidRigMapsSlotsOntoTheHumanSkeleton)
{
    RigFixtureHierarchy h;
    CharacterRig* rig = BuildHumanoidFixtureRig(&h);
    ASSERT_TRUE(rig->IsHumanoid());
    const RigData& data = *rig->GetData();
    const Skeleton& skeleton = SkeletonOf(*rig);
    const HumanoidData& humanoid = *data.humanoid.Get();
    const Skeleton& human = *humanoid.skeleton.Get();
    EXPECT_EQ(skeleton.nodeCount, uint32_t(h.nodes.size() - 1)) << "the prop has no skeleton record";
    ASSERT_EQ(human.nodeCount, 51u) << "node 0, 20 body bones and 30 finger bones";
    // Node 0 is the only human node without a joint frame, hence one frame fewer than nodes.
    ASSERT_EQ(human.axesCount, 50u);
    EXPECT_EQ(human.ids[0], Id("Armature")) << "node 0 takes the id of the hips' parent";
    // In the rig the armature is node 1, directly after the character's root.
    EXPECT_EQ(data.humanoidToRig[0], 1) << "the armature carries the human skeleton";
    EXPECT_EQ(data.rootNode, -1);
    EXPECT_TRUE(data.rootSkeleton.IsNull());
    int32_t lastFrame = -1;
    for (uint32_t k = 1; k < human.nodeCount; ++k)
    {
        // Starting from -1, each node must take the next frame index, so frames 0 to 49 are used
        // once each and without gaps.
        EXPECT_EQ(human.nodes[k].axes, lastFrame + 1) << "frames in rig order";
        lastFrame = human.nodes[k].axes;
        // Parents come before their children, so a single forward pass over the nodes can rely on
        // finished parents.
        EXPECT_LT(human.nodes[k].parent, int32_t(k));
        EXPECT_GE(human.nodes[k].parent, 0);
    }
    // Every slot's node is the human node of its bone's id.
    for (size_t i = 0; i < h.nodes.size(); ++i)
    {
        const RigFixtureNode& node = h.nodes[i];
        if (node.slot < 0)
            continue;
        // The two skeletons number their nodes differently, so the id is the link: path to rig
        // node, rig node to id, id to human node.
        const int32_t rigNode = Skeleton::FindNode(skeleton, Id(Text(TransformOf(h.entities[i])->GetPathFrom(
                                                                        TransformOf(h.Root())))
                                                                   .c_str()));
        ASSERT_GE(rigNode, 0) << node.name;
        const int32_t expected = Skeleton::FindNode(human, skeleton.ids[uint32_t(rigNode)]);
        EXPECT_EQ(rig->GetSlotSkeletonIndex(node.slot), expected) << node.name;
        // This rules out -1 for a bone that was not found, and also node 0, which plays no slot.
        EXPECT_GE(expected, 1);
    }
    // The fixture fills body slots 0 to 18 and the jaw, so slot 19 stays unmapped.
    EXPECT_EQ(humanoid.boneNodes[19], -1) << "no toes";
    EXPECT_EQ(human.nodes[uint32_t(humanoid.boneNodes[0])].parent, 0) << "the hips hang under node 0";
    EXPECT_EQ(humanoid.firstHandMapped, 1);
    EXPECT_EQ(humanoid.secondHandMapped, 1);
    for (int32_t i = 0; i < kRigTuningCount; ++i)
        EXPECT_FLOAT_EQ(humanoid.tuning[kRigTuningFirstWord + i], 0.5f);
    EXPECT_EQ(humanoid.usesTranslation, 0);
    EXPECT_GT(humanoid.tuning[0], 0.5f) << "the humanoid scale is the hips' height";
    EXPECT_EQ(humanoid.boneRecords.count, 50u) << "one element record per frame";
    EXPECT_NE(humanoid.boneRecordIndices[0], -1);
}

// Varies the humanoid fixture in several ways at once: two nodes share a bone name, one hand is
// missing, the store flag is set and one arm has its own joint limits.
TEST_F(RigBuilderTest, HandsDuplicateNamesFlagsAndCustomLimits)
{
    std::vector<RigFixtureNode> nodes = HumanoidNodes();
    // A second node named "Jaw", under the neck: later in rig order than the head's.
    const int32_t neck = int32_t(std::find_if(nodes.begin(), nodes.end(), [](auto& n) { return n.name == "Neck"; }) -
                                 nodes.begin());
    // Added last, this jaw becomes a later child of the neck than the head, so the head's whole
    // subtree, with the first jaw, precedes it in rig order.
    nodes.push_back({"Jaw", neck, Vector3(0, 1.56f, 0.06f), kJawSlot, true});
    RigFixtureHierarchy h = MakeHierarchy(nodes);
    RigBuildDescription description = DescriptionOf(h.nodes);
    // Only the first Jaw record counts; the second would name its slot twice.
    description.humanBones.pop_back();
    // No second hand: its records go.
    const std::vector<String> slotNames = GetRigSlotNamesForMatching();
    // Records are matched by slot name because they carry no slot number. Removing the 15 of the
    // second hand leaves 35.
    std::erase_if(description.humanBones, [&](const HumanSlotRecord& r) {
        for (int32_t s = kRigSecondHandSlot; s < kRigSlotCount; ++s)
            if (r.slotName == slotNames[size_t(s)])
                return true;
        return false;
    });
    // The flag is expected back as usesTranslation in the humanoid data.
    description.storeFlag = 1;
    for (HumanSlotRecord& record : description.humanBones)
    {
        if (record.boneName == String("LeftArm"))
        {
            record.limit.useCustom = 1;
            // Limits are described in degrees and stored in radians: -10 becomes about -0.1745.
            record.limit.minimum = Vector3(-10, -20, -30);
            record.limit.maximum = Vector3(40, 50, 60);
        }
        if (record.boneName == String("RightArm"))
        {
            record.limit.minimum = Vector3(-1, -1, -1); // not used without useCustom
            record.limit.maximum = Vector3(1, 1, 1);
        }
    }
    CharacterRig* rig = NewRig();
    const String error = BuildCharacterRig(*rig, h.Root(), description, kHumanoidRigMode, {0, 1});
    ASSERT_TRUE(error.empty()) << error.c_str();
    const HumanoidData& humanoid = *rig->GetData()->humanoid.Get();
    const Skeleton& human = *humanoid.skeleton.Get();
    EXPECT_EQ(humanoid.firstHandMapped, 1);
    EXPECT_EQ(humanoid.secondHandMapped, 0);
    EXPECT_TRUE(humanoid.secondHand.IsNull());
    EXPECT_EQ(rig->GetSlotSkeletonIndex(kRigSecondHandSlot), -1);
    EXPECT_EQ(humanoid.usesTranslation, 1);
    // There are 36 frames from 35 records, because the one Jaw record matches both nodes of that
    // name.
    ASSERT_EQ(human.axesCount, 20u + 1u + 15u) << "both jaws get a frame";
    const int32_t headJaw = Skeleton::FindNode(human, Id("Armature/Hips/Spine/Chest/Neck/Head/Jaw"));
    const int32_t neckJaw = Skeleton::FindNode(human, Id("Armature/Hips/Spine/Chest/Neck/Jaw"));
    ASSERT_GT(neckJaw, headJaw);
    EXPECT_GE(human.nodes[uint32_t(headJaw)].axes, 0);
    EXPECT_GE(human.nodes[uint32_t(neckJaw)].axes, 0);
    EXPECT_EQ(humanoid.boneNodes[kJawSlot], neckJaw) << "the last of the slot's nodes in rig order";

    const float d = 3.14159265358979f / 180.0f;
    // Slot 13 is the left arm. The lookup goes from slot to human node, from there to the node's
    // frame index, and then to the frame itself.
    const SkeletonAxes& custom = human.axes[uint32_t(human.nodes[uint32_t(rig->GetSlotSkeletonIndex(13))].axes)];
    EXPECT_NEAR(custom.lowerLimits.x, -10 * d, 1e-6f);
    EXPECT_NEAR(custom.lowerLimits.z, -30 * d, 1e-6f);
    EXPECT_NEAR(custom.upperLimits.y, 50 * d, 1e-6f);
    EXPECT_EQ(custom.upperLimits.w, 0.0f);
    // The other arm keeps what the frame set-up gave it: compare with a build without any limit record.
    for (HumanSlotRecord& record : description.humanBones)
        record.limit = JointLimitRecord();
    // The second rig uses the same hierarchy and description with the limit records reset, so a
    // difference between the two can come only from those records.
    CharacterRig* plain = NewRig();
    ASSERT_TRUE(BuildCharacterRig(*plain, h.Root(), description, kHumanoidRigMode, {0, 1}).empty());
    const Skeleton& plainHuman = *plain->GetData()->humanoid->skeleton.Get();
    // The index from the first rig also fits the second, since limits do not affect which nodes
    // are taken or their order.
    const int32_t right = rig->GetSlotSkeletonIndex(14);
    const SkeletonAxes& a = human.axes[uint32_t(human.nodes[uint32_t(right)].axes)];
    const SkeletonAxes& b = plainHuman.axes[uint32_t(plainHuman.nodes[uint32_t(right)].axes)];
    EXPECT_FLOAT_EQ(a.lowerLimits.y, b.lowerLimits.y);
    EXPECT_FLOAT_EQ(a.upperLimits.z, b.upperLimits.z);
    // One degree is what the ignored record asked for, so finding it here would mean the record
    // was used despite useCustom being unset.
    EXPECT_NE(a.upperLimits.z, 1.0f * d);
    description.Release();
}

// A global, because the message sender is a plain function pointer and cannot capture a local
// counter.
int g_RigMessages = 0;
// Messages are told apart by the address of their data, so other messages passing through the
// sender are not counted.
void CountRigMessages(void*, bool, int32_t, const void* data)
{
    if (data == &kRigChangedMessage)
        ++g_RigMessages;
}

TEST_F(RigBuilderTest, TheRigTakesACopyAndEveryTemporaryIsFreed)
{
    RigFixtureHierarchy h = MakeHierarchy(HumanoidNodes());
    RigBuildDescription description = DescriptionOf(h.nodes);
    CharacterRig* rig = NewRig();
    // The rig needs a linked user, as the change message goes to its users.
    LinkList user(kRigLinkCategory);
    rig->LinkUser(user);
    // The counter outlives a test, so it is reset before the sender is installed.
    g_RigMessages = 0;
    SetLinkMessageSender(&CountRigMessages);
    ASSERT_TRUE(BuildCharacterRig(*rig, h.Root(), description, kHumanoidRigMode, {0, 1}).empty());
    EXPECT_EQ(g_RigMessages, 1) << "SetData told the user";
    // The baseline is taken after the first build because the rig's own data stays in the window.
    // The second build replaces it with data of equal size, so any growth would be memory that was
    // not given back.
    const size_t afterFirst = GetAnimationWindowUsedBytes();
    const uint32_t size = rig->GetDataSize();
    ASSERT_TRUE(BuildCharacterRig(*rig, h.Root(), description, kHumanoidRigMode, {0, 1}).empty());
    EXPECT_EQ(g_RigMessages, 2);
    EXPECT_EQ(rig->GetDataSize(), size);
    EXPECT_EQ(GetAnimationWindowUsedBytes(), afterFirst) << "the arena and scratch of a build are all given back";
    EXPECT_TRUE(ValidateRigData(*rig->GetData()));
    // The sender is global and would otherwise go on counting in later tests.
    SetLinkMessageSender(nullptr);
    description.Release();
    EXPECT_TRUE(description.humanBones.empty() && description.rigNodes.empty() && description.rootName.empty());
}

TEST_F(RigBuilderTest, RigsMadeFromADescriptionLogWhatFailed)
{
    RigFixtureHierarchy h = MakeHierarchy(HumanoidNodes());
    RigBuildDescription description = DescriptionOf(h.nodes);
    LogCapture log;
    CharacterRig* rig = CreateRigFromDescription(h.Root(), description, kHumanoidRigMode, {0, 1});
    ASSERT_NE(rig, nullptr);
    m_Rigs.push_back(rig);
    EXPECT_TRUE(rig->IsHumanoid());
    // Success must log nothing. This is checked before the failing build, which is expected to
    // leave exactly one record.
    EXPECT_TRUE(LogCapture::Records().empty());

    // Without human bone records no required slot can be filled, so the humanoid build has to
    // fail.
    description.humanBones.clear();
    CharacterRig* failed = CreateRigFromDescription(h.Root(), description, kHumanoidRigMode, {0, 1});
    ASSERT_NE(failed, nullptr) << "the rig is returned also when building failed";
    m_Rigs.push_back(failed);
    EXPECT_FALSE(failed->HasData());
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const auto& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 1u);
    // The record carries the id of the failed rig, so the message can be traced to the object.
    EXPECT_EQ(record.instanceId, failed->GetInstanceId());
    EXPECT_NE(record.message.find("the required slot"), std::string::npos);
    description.Release();
}

TEST_F(RigBuilderTest, FixtureRigsWrittenToAFileLoadBack)
{
    TempDir folder;
    const std::string path = folder / "rigs.data";
    // Writing also builds the rigs and lists them in m_Rigs; the first is the humanoid one that
    // the loaded copy is compared with.
    ASSERT_TRUE(WriteFixtureRigs(path));
    const CharacterRig& built = *m_Rigs[0];
    // A file system may already exist when the test starts. Only one created here is destroyed at
    // the end, so an existing one is left to its owner.
    const bool ownsFileSystem = GetFileSystem() == nullptr;
    if (ownsFileSystem)
        CreateFileSystem();
    CreateFileReadService();
    CreateObjectStore();
    // Objects are addressed by file path and an id within the file: 1 is the humanoid rig and 2
    // the generic one.
    auto* humanoid =
        dynamic_cast<CharacterRig*>(LoadStoredObject(GetObjectStore()->GetInstanceId(path.c_str(), 1)));
    auto* generic = dynamic_cast<CharacterRig*>(LoadStoredObject(GetObjectStore()->GetInstanceId(path.c_str(), 2)));
    ASSERT_NE(humanoid, nullptr);
    ASSERT_NE(generic, nullptr);
    EXPECT_TRUE(humanoid->IsHumanoid());
    EXPECT_FALSE(generic->IsHumanoid());
    EXPECT_EQ(generic->GetData()->rootNode, 2);
    // Comparing every slot, unmapped ones included, covers the whole mapping and not just the
    // bones the fixture has.
    for (int32_t slot = 0; slot < kRigSlotCount; ++slot)
        EXPECT_EQ(humanoid->GetSlotSkeletonIndex(slot), built.GetSlotSkeletonIndex(slot)) << slot;
    EXPECT_EQ(humanoid->GetPathTable().size(), built.GetPathTable().size());
    // Taken down in the reverse order of creation, and only after the last use of the loaded rigs.
    DestroyObjectStore();
    DestroyFileReadService();
    if (ownsFileSystem)
        DestroyFileSystem();
}
} // namespace
