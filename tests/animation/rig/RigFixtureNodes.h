#pragma once

// The fixture hierarchies as plain data: a generic five-node chain and a
// humanoid of 20 body bones with two 15-bone hands, with the rig description
// that names them. Shared by the rig tests, the animator's tests and the benchmarks.

#include "animation/rig/RigBuilder.h"
#include "animation/rig/RigTables.h"
#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

// A node of a fixture hierarchy: its parent's index (-1 for the root), its
// global position (every rotation is the identity), the slot it plays (-1 for
// none) and whether a skeleton bone record describes it.
struct RigFixtureNode
{
    std::string name;
    int32_t parent;
    Vector3 global;
    int32_t slot;
    bool described;
};

struct RigFixtureNodes
{
    static constexpr int32_t kJawSlot = 23;

    // The chain Base/Link1/Link2/Link3/Tip, one unit apart along y.
    static std::vector<RigFixtureNode> GenericChainNodes()
    {
        std::vector<RigFixtureNode> nodes;
        const char* names[] = {"Base", "Link1", "Link2", "Link3", "Tip"};
        for (int32_t i = 0; i < 5; ++i)
            nodes.push_back({names[i], i - 1, Vector3(0.0f, float(i), 0.0f), -1, true});
        return nodes;
    }

    // A T-pose facing +z with its first side ("Left") on -x: a root, an
    // armature node above the hips, body slots 0..18 and the jaw, five
    // three-phalanx fingers per hand, and one prop no record describes.
    static std::vector<RigFixtureNode> HumanoidNodes()
    {
        std::vector<RigFixtureNode> n;
        auto add = [&](const std::string& name, int32_t parent, float x, float y, float z, int32_t slot) {
            n.push_back({name, parent, Vector3(x, y, z), slot, true});
            return int32_t(n.size()) - 1;
        };
        const int32_t root = add("Character", -1, 0, 0, 0, -1);
        const int32_t armature = add("Armature", root, 0, 0, 0, -1);
        const int32_t hips = add("Hips", armature, 0, 1.0f, 0, 0);
        const char* sides[2] = {"Left", "Right"};
        for (int32_t side = 0; side < 2; ++side)
        {
            const float sx = side == 0 ? -1.0f : 1.0f;
            const std::string s = sides[side];
            const int32_t upper = add(s + "UpLeg", hips, sx * 0.1f, 0.95f, 0, 1 + side);
            const int32_t lower = add(s + "Leg", upper, sx * 0.1f, 0.52f, 0.01f, 3 + side);
            add(s + "Foot", lower, sx * 0.1f, 0.09f, 0, 5 + side);
        }
        const int32_t spine = add("Spine", hips, 0, 1.1f, 0, 7);
        const int32_t chest = add("Chest", spine, 0, 1.3f, 0, 8);
        const int32_t neck = add("Neck", chest, 0, 1.52f, 0, 9);
        const int32_t head = add("Head", neck, 0, 1.62f, 0.01f, 10);
        add("Jaw", head, 0, 1.6f, 0.05f, kJawSlot);
        for (int32_t side = 0; side < 2; ++side)
        {
            const float sx = side == 0 ? -1.0f : 1.0f;
            const std::string s = sides[side];
            const int32_t shoulder = add(s + "Shoulder", chest, sx * 0.04f, 1.45f, 0, 11 + side);
            const int32_t upper = add(s + "Arm", shoulder, sx * 0.17f, 1.45f, 0, 13 + side);
            const int32_t fore = add(s + "ForeArm", upper, sx * 0.45f, 1.45f, -0.01f, 15 + side);
            const int32_t hand = add(s + "Hand", fore, sx * 0.72f, 1.45f, 0, 17 + side);
            const float baseX[5] = {0.74f, 0.8f, 0.81f, 0.8f, 0.78f};
            const float baseZ[5] = {0.04f, 0.03f, 0.01f, -0.01f, -0.03f};
            const int32_t firstSlot = side == 0 ? kRigFirstHandSlot : kRigSecondHandSlot;
            for (int32_t finger = 0; finger < 5; ++finger)
            {
                int32_t parent = hand;
                for (int32_t phalanx = 0; phalanx < 3; ++phalanx)
                {
                    const float x = baseX[finger] + 0.03f * float(phalanx);
                    const float z = baseZ[finger] + (finger == 0 ? 0.025f * float(phalanx) : 0.0f);
                    parent = add(s + "Finger" + std::to_string(finger) + "." + std::to_string(phalanx), parent,
                                 sx * x, 1.45f - 0.005f * float(phalanx), z, firstSlot + finger * 3 + phalanx);
                }
            }
        }
        n[size_t(add("Prop", root, 0, 0, 0.3f, -1))].described = false;
        return n;
    }

    // The description of a fixture hierarchy: a human bone record per slot
    // (slot names from the rig's list), a skeleton bone record per described
    // node with its local transform.
    static RigBuildDescription DescriptionOf(const std::vector<RigFixtureNode>& nodes)
    {
        RigBuildDescription description;
        const std::vector<String> slotNames = GetRigSlotNamesForMatching();
        for (const RigFixtureNode& node : nodes)
        {
            if (node.slot >= 0)
            {
                HumanSlotRecord record;
                record.boneName = node.name.c_str();
                record.slotName = slotNames[size_t(node.slot)];
                description.humanBones.push_back(record);
            }
            if (!node.described)
                continue;
            RigNodeRecord record;
            record.name = node.name.c_str();
            if (node.parent >= 0)
            {
                const RigFixtureNode& parent = nodes[size_t(node.parent)];
                record.parentName = parent.name.c_str();
                record.position = node.global - parent.global;
            }
            description.rigNodes.push_back(record);
        }
        for (int32_t i = 0; i < kRigTuningCount; ++i)
            description.tuning[i] = 0.5f;
        return description;
    }

};
