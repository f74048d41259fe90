/*
 * Runs humanoid rig descriptions through the build and compares the resulting error text exactly.
 * A table row may edit the fixture's node list before the hierarchy is made from it, and may edit
 * the description after that has been derived from the hierarchy. The build then goes onto a rig
 * that already holds generic data. An empty expected text means the build must succeed and leave
 * the rig humanoid; otherwise the text must arrive wrapped in the general build-failure message. A
 * final test calls the record validator directly, without a rig.
 */
#include "RigFixtures.h"

#include "core/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
class HumanoidDescriptionChecksTest : public RigFixture
{
};

String SlotName(int32_t slot)
{
    // The index is not checked. A negative slot would become a huge size_t, so callers must pass a
    // slot the name table has.
    return GetRigSlotNamesForMatching()[size_t(slot)];
}

// Returns the first match as a pointer into d.humanBones, so adding or erasing records can
// invalidate it. Null means no such bone; the table rows dereference the result directly and so
// rely on the fixture having it.
HumanSlotRecord* BoneRecord(RigBuildDescription& d, const char* bone)
{
    for (HumanSlotRecord& record : d.humanBones)
        if (record.boneName == bone)
            return &record;
    return nullptr;
}

RigNodeRecord* SkeletonRecord(RigBuildDescription& d, const char* name)
{
    for (RigNodeRecord& record : d.rigNodes)
        if (record.name == name)
            return &record;
    return nullptr;
}

// Only clears the flag. The node stays in the vector, so the parent indices of the other nodes
// remain valid.
void Undescribe(std::vector<RigFixtureNode>& nodes, const char* name)
{
    for (RigFixtureNode& node : nodes)
        if (node.name == name)
            node.described = false;
}

// One humanoid description, changed in one way, and the text its check must
// give (empty: it passes).
struct CheckCase
{
    const char* label;
    // Either edit may be null, which leaves that stage as the fixture made it.
    std::function<void(std::vector<RigFixtureNode>&)> hierarchy;
    std::function<void(RigBuildDescription&)> change;
    std::function<std::string()> expected;
    uint8_t restrict = 1;
};

std::string Formatted(const char* pattern, const String& a)
{
    // The std::string return type copies the characters before the temporary that FormatString
    // returned is destroyed.
    return FormatString(pattern, a.c_str()).c_str();
}
std::string Formatted(const char* pattern, const String& a, const String& b, const String& c)
{
    return FormatString(pattern, a.c_str(), b.c_str(), c.c_str()).c_str();
}

TEST_F(HumanoidDescriptionChecksTest, EachInvalidDescriptionFailsWithItsText)
{
    const CheckCase cases[] = {
        {"valid", nullptr, nullptr, [] { return std::string(); }},
        {"no human bone records", nullptr, [](RigBuildDescription& d) { d.humanBones.clear(); },
         [] { return Formatted(kHumanRequiredSlotText, SlotName(0)); }},
        {"a required slot missing",
         nullptr,
         [](RigBuildDescription& d) {
             // LeftArm holds slot 13 in the fixture, so that slot's name must appear in the text.
             std::erase_if(d.humanBones, [](const HumanSlotRecord& r) { return r.boneName == "LeftArm"; });
         },
         [] { return Formatted(kHumanRequiredSlotText, SlotName(13)); }},
        {"two records of one slot, the later without a bone",
         nullptr,
         [](RigBuildDescription& d) {
             // boneName stays empty. Spine already holds slot 7 and this record is appended, so it
             // is the later of the two; the text gives its empty bone first, then Spine.
             HumanSlotRecord r;
             r.slotName = SlotName(7);
             d.humanBones.push_back(r);
         },
         [] { return Formatted(kHumanSlotTwiceText, SlotName(7), String(), String("Spine")); }},
        {"an empty-bone record is not checked against later ones",
         nullptr,
         [](RigBuildDescription& d) {
             // Inserted at the front, the empty record comes before the others, the reverse of the
             // row above, and the description passes.
             HumanSlotRecord r;
             r.slotName = SlotName(kRigFirstHandSlot);
             d.humanBones.insert(d.humanBones.begin(), r);
         },
         [] { return std::string(); }},
        {"two records of one bone",
         nullptr,
         [](RigBuildDescription& d) {
             // Spine is already in slot 7. The text names the appended record's slot 19 first,
             // then the earlier slot 7.
             HumanSlotRecord r;
             r.boneName = "Spine";
             r.slotName = SlotName(19);
             d.humanBones.push_back(r);
         },
         [] { return Formatted(kHumanBoneTwiceText, String("Spine"), SlotName(19), SlotName(7)); }},
        {"a body bone outside the hierarchy",
         nullptr,
         [](RigBuildDescription& d) { BoneRecord(d, "Jaw")->boneName = "Ghost"; },
         []() -> std::string { return FormatString(kHumanBoneMissingText, "Ghost", SlotName(kJawSlot).c_str()).c_str(); }},
        {"hips without a parent",
         [](std::vector<RigFixtureNode>& n) {
             // The hips become the hierarchy's root.
             n.erase(n.begin(), n.begin() + 2);
             // Parents are indices, so losing two leading nodes shifts them all by two. The hips'
             // parent 1 becomes -1, which marks a root, and a child of the hips goes from 2 to 0.
             // A child of old node 0 would get -2.
             for (RigFixtureNode& node : n)
                 node.parent -= 2;
             n.pop_back(); // the prop hung under the old root
         },
         nullptr, [] { return Formatted(kHumanHipsWithoutParentText, String("Hips")); }},
        {"hips whose parent is not in the list", [](std::vector<RigFixtureNode>& n) { Undescribe(n, "Armature"); },
         nullptr, [] { return Formatted(kHumanHipsParentMissingText, String("Armature")); }},
        {"a slot not below its required ancestor slot's bone",
         nullptr,
         [](RigBuildDescription& d) {
             // Swaps two bones by way of a placeholder name. Renaming LeftArm straight to
             // LeftForeArm would leave two records with that name, and BoneRecord would find only
             // the first. Afterwards the ancestor slot has the lower bone, and the other slot's
             // bone is not below it.
             BoneRecord(d, "LeftArm")->boneName = "Swap";
             BoneRecord(d, "LeftForeArm")->boneName = "LeftArm";
             BoneRecord(d, "Swap")->boneName = "LeftForeArm";
         },
         []() -> std::string {
             return FormatString(kHumanSlotNotNestedText, "LeftArm", "LeftForeArm").c_str();
         }},
        {"a node under a node left out of the list",
         [](std::vector<RigFixtureNode>& n) {
             Undescribe(n, "Chest");
             // Chest gives up its human slot as well, so the row is about Neck, whose parent is
             // not listed, rather than about a human bone that is absent.
             for (RigFixtureNode& node : n)
                 if (node.name == "Chest")
                     node.slot = -1;
         },
         nullptr, []() -> std::string { return FormatString(kHumanNodeOutsideText, "Neck", "Chest").c_str(); }},
        {"checked parents: a node without a skeleton record",
         nullptr,
         [](RigBuildDescription& d) {
             d.checkParents = 1;
             std::erase_if(d.rigNodes, [](const RigNodeRecord& r) { return r.name == "LeftFoot"; });
         },
         [] { return Formatted(kRigNodeWithoutRecordText, String("LeftFoot")); }, 0},
        {"checked parents: a record naming another parent",
         nullptr,
         [](RigBuildDescription& d) {
             d.checkParents = 1;
             // The hierarchy has Head under Neck. The text gives the node, its actual parent, then
             // the parent named by the record.
             SkeletonRecord(d, "Head")->parentName = "Spine";
         },
         [] { return Formatted(kRigNodeParentText, String("Head"), String("Neck"), String("Spine")); }},
        {"checked parents: a record naming the first record as parent passes",
         nullptr,
         [](RigBuildDescription& d) {
             d.checkParents = 1;
             // Character is not Head's actual parent either, but as the first record's name it is
             // accepted.
             SkeletonRecord(d, "Head")->parentName = "Character";
         },
         [] { return std::string(); }},
    };
    for (const CheckCase& c : cases)
    {
        // Nodes, hierarchy, description and rig are made anew for each row, so one row's edits
        // cannot reach the next.
        std::vector<RigFixtureNode> nodes = HumanoidNodes();
        if (c.hierarchy)
            c.hierarchy(nodes);
        RigFixtureHierarchy h = MakeHierarchy(nodes);
        RigBuildDescription description = DescriptionOf(h.nodes);
        if (c.change)
            c.change(description);
        CharacterRig* rig = BuildGenericFixtureRig();
        // Kept to show that a failed build leaves the same data object in place; the later check
        // compares the pointer, not the contents.
        RigData* before = rig->GetData();
        const std::string error =
            BuildCharacterRig(*rig, h.Root(), description, kHumanoidRigMode, {0, c.restrict}).c_str();
        const std::string expected = c.expected();
        if (expected.empty())
        {
            EXPECT_EQ(error, "") << c.label;
            EXPECT_TRUE(rig->IsHumanoid()) << c.label;
        }
        else
        {
            // The wrapper names the hierarchy's first node, which differs by row: it is Hips where
            // the two nodes above the hips were removed.
            const std::string whole = FormatString(kRigBuildFailedText, h.nodes[0].name.c_str(), expected.c_str()).c_str();
            EXPECT_EQ(error, whole) << c.label;
            EXPECT_EQ(rig->GetData(), before) << c.label << ": the rig keeps its data";
        }
        // Reached after failed checks too, since the EXPECT macros do not leave the loop.
        description.Release();
    }
}

TEST_F(HumanoidDescriptionChecksTest, RecordsAreRequiredOnlyWhenAsked)
{
    RigBuildDescription description;
    String error;
    // With the flag set, an empty record list is an error of its own. Without it the same list
    // still fails, but at the search for required slots, which reports slot 0.
    EXPECT_FALSE(ValidateHumanSlotRecords(description, error, true));
    EXPECT_EQ(std::string(error.c_str()), kHumanNoRecordsText);
    // Cleared so that the second comparison cannot see text from the first call.
    error = String();
    EXPECT_FALSE(ValidateHumanSlotRecords(description, error, false));
    EXPECT_EQ(std::string(error.c_str()), Formatted(kHumanRequiredSlotText, SlotName(0)));
}
} // namespace
