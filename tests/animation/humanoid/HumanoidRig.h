/*
 * Builds a small but complete humanoid in memory, so that tests can run the setup and pose code on
 * known numbers. The rig's constructor lists the nodes one by one through Add; Build then turns
 * the lists into a skeleton, a global and a local default pose and a description, and by default
 * runs the setup calls on them. All of these blocks come from the rig's own allocator, so the
 * pointers a rig hands out are valid only while that rig lives. The free functions at the end make
 * and compare rotations and points for the checks.
 */
#pragma once

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/HumanoidSetup.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDescription.h"
#include "object/serialize/BlobAllocator.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// The heap blob allocator, giving back at the end whatever is still live.
class RigAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // A failed allocation goes back to the caller unrecorded, so a null entry in the list
        // means a block that was already given back.
        void* block = GetHeapBlobAllocator().Allocate(size, alignment);
        if (block)
            blocks.push_back(block);
        return block;
    }
    void Deallocate(void* block) override
    {
        // Blanking the entry keeps the destructor from freeing the block a second time; the list
        // itself does not shrink.
        for (auto& b : blocks)
            if (b == block)
                b = nullptr;
        GetHeapBlobAllocator().Deallocate(block);
    }
    ~RigAllocator()
    {
        for (void* block : blocks)
            if (block)
                GetHeapBlobAllocator().Deallocate(block);
    }
    std::vector<void*> blocks;
};

// Tests fill this by position, as in RigOptions{false, true, true, true, true, count}. The first
// five members are all bool, so a changed order would still compile but would switch off other
// parts.
struct RigOptions
{
    bool neck = true;
    bool shoulders = true;
    bool chest = true;
    bool toes = true;
    bool setUp = true;
    uint32_t boneRecordCount = kHumanoidBoneCount;
};

// A generated humanoid standing in a T-pose facing +z, its first side on -x:
// a root above the hips, 24 body bones, two five-finger hands and three nodes
// outside the humanoid. Unmapped optional bones keep their nodes, without axes.
struct HumanoidRig
{
    explicit HumanoidRig(const RigOptions& options = RigOptions()) : options(options)
    {
        // Add returns the index of the new node, so a parent has to be added before its children
        // and its index is the lower one. The root becomes node 0 and the hips node 1.
        const int32_t root = Add(-1, 0, 0, 0, -1);
        hips = Add(root, 0, 1.0f, 0, 0);
        for (int side = 0; side < 2; ++side)
        {
            // Paired bones have neighbouring numbers: the upper leg is bone 1 at x = -0.1 for side
            // 0 and bone 2 at x = 0.1 for side 1.
            const float sx = side == 0 ? -1.0f : 1.0f;
            const int32_t upper = Add(hips, sx * 0.1f, 0.95f, 0.0f, 1 + side);
            const int32_t lower = Add(upper, sx * 0.1f, 0.52f, 0.01f, 3 + side);
            const int32_t foot = Add(lower, sx * 0.1f, 0.09f, 0.0f, 5 + side);
            Add(foot, sx * 0.1f, 0.02f, 0.13f, options.toes ? 19 + side : -1);
        }
        const int32_t spine = Add(hips, 0, 1.1f, 0, 7);
        // Switching a bone off changes only the number stored here. The node stays in the chain
        // and still carries the neck and the shoulders.
        const int32_t chest = Add(spine, 0, 1.3f, 0, options.chest ? 8 : -1);
        const int32_t neck = Add(chest, 0, 1.52f, 0, options.neck ? 9 : -1);
        head = Add(neck, 0, 1.62f, 0.01f, 10);
        Add(head, -0.03f, 1.7f, 0.08f, 21);
        Add(head, 0.03f, 1.7f, 0.08f, 22);
        Add(head, 0, 1.6f, 0.05f, 23);
        extras.push_back(Add(head, 0, 1.75f, 0, -1));
        for (int side = 0; side < 2; ++side)
        {
            const float sx = side == 0 ? -1.0f : 1.0f;
            const int32_t shoulder = Add(chest, sx * 0.04f, 1.45f, 0, options.shoulders ? 11 + side : -1);
            const int32_t upper = Add(shoulder, sx * 0.17f, 1.45f, 0, 13 + side);
            // Added on one side only, so the arms differ in layout: the node of bone 13 has two
            // children, that of bone 14 has one.
            if (side == 0)
                extras.push_back(Add(upper, sx * 0.3f, 1.45f, 0, -1));
            const int32_t fore = Add(upper, sx * 0.45f, 1.45f, -0.01f, 15 + side);
            const int32_t hand = Add(fore, sx * 0.72f, 1.45f, 0, 17 + side);
            if (side == 0)
                extras.push_back(Add(hand, sx * 0.75f, 1.4f, 0, -1));
            const float baseX[5] = {0.74f, 0.8f, 0.81f, 0.8f, 0.78f};
            const float baseZ[5] = {0.04f, 0.03f, 0.01f, -0.01f, -0.03f};
            for (int finger = 0; finger < 5; ++finger)
            {
                int32_t parent = hand;
                for (int phalanx = 0; phalanx < 3; ++phalanx)
                {
                    // For side 1, finger 1 ends with phalanx 2 at (0.86, 1.44, 0.03). Finger 0
                    // also moves forward, its z going from 0.04 to 0.09.
                    const float x = baseX[finger] + 0.03f * float(phalanx);
                    const float z = baseZ[finger] + (finger == 0 ? 0.025f * float(phalanx) : 0.0f);
                    parent = Add(parent, sx * x, 1.45f - 0.005f * float(phalanx), z, -1);
                    // Finger nodes carry bone -1, so this table is what marks them as part of the
                    // humanoid. The index runs from 0 to 14; finger 2, phalanx 1 is entry 7.
                    hands[side][finger * 3 + phalanx] = parent;
                }
            }
        }
        // Has to come last: hands has no initialiser, and Build reads all of it.
        Build();
    }

    // Node at global position (x, y, z), all rotations identity; bone -1 for none.
    int32_t Add(int32_t parent, float x, float y, float z, int32_t bone)
    {
        parents.push_back(parent);
        positions.push_back(Float4{x, y, z, 0});
        boneOfNode.push_back(bone);
        return int32_t(parents.size()) - 1;
    }

    void Build()
    {
        const uint32_t count = uint32_t(parents.size());
        uint32_t axesCount = 0;
        std::vector<int32_t> axes(count, -1);
        // Records are numbered without gaps in node order, and other nodes keep -1. The full rig
        // has 24 + 30 = 54 records for 58 nodes. The total must be final before the skeleton is
        // created with it.
        for (uint32_t i = 0; i < count; ++i)
            if (boneOfNode[i] >= 0 || IsHandNode(int32_t(i)))
                axes[i] = int32_t(axesCount++);
        skeleton = CreateSkeleton(count, axesCount, allocator);
        for (uint32_t i = 0; i < count; ++i)
        {
            skeleton->nodes[i].parent = parents[i];
            skeleton->nodes[i].axes = axes[i];
            skeleton->ids[i] = 1000 + i;
        }
        globalDefault = NewPose();
        for (uint32_t i = 0; i < count; ++i)
            globalDefault->transforms[i].translation =
                Float3{positions[i].x, positions[i].y, positions[i].z, 0};
        // The description is linked to this pose before the pose holds the stance; the setup below
        // brings it to the local T-pose.
        defaultPose = NewPose();
        description =
            HumanoidDescription::Create(skeleton, defaultPose, 0, options.boneRecordCount, allocator);
        for (uint32_t i = 0; i < count; ++i)
            if (boneOfNode[i] >= 0)
                description->boneNodes[boneOfNode[i]] = int32_t(i);
        int32_t* blocks[2] = {HandNodeBlock::Create(allocator), HandNodeBlock::Create(allocator)};
        for (int side = 0; side < 2; ++side)
            for (int b = 0; b < kHumanoidHandBoneCount; ++b)
                blocks[side][b] = hands[side][b];
        description->firstHand.Set(blocks[0]);
        description->secondHand.Set(blocks[1]);
        description->firstHandMapped = 1;
        description->secondHandMapped = 1;
        // Leaves the bones and hands mapped but the weights as created, so a test can run a setup
        // step by itself.
        if (!options.setUp)
            return;
        HumanoidDescription::RedistributeWeights(*description);
        SetUpHumanoidAxes(*description, *globalDefault);
        HumanoidDescription::SetUpHandAxes(blocks[0], *globalDefault, *skeleton, true);
        HumanoidDescription::SetUpHandAxes(blocks[1], *globalDefault, *skeleton, false);
        // Comes after the axes, since a record's scale and translation follow the length in its
        // bone's axes.
        HumanoidDescription::SetUpBoneRecords(*description, *globalDefault);
    }

    bool IsHandNode(int32_t node) const
    {
        for (const auto& hand : hands)
            for (int32_t n : hand)
                if (n == node)
                    return true;
        return false;
    }

    SkeletonPose* NewPose() { return CreateSkeletonPose(*skeleton, allocator); }
    // Gives -1 for a bone that the rig leaves unmapped, which must not be used as an index.
    int32_t Node(int32_t bone) const { return description->boneNodes[bone]; }
    uint32_t NodeCount() const { return skeleton->nodeCount; }

    // A local pose from body values (finger values too) on the default pose.
    SkeletonPose* PoseFromValues(const BodyPose& values)
    {
        // Needs a rig built with setUp, because the default pose is filled there. The copy
        // supplies the bone offsets that the rotations are then applied to.
        SkeletonPose* pose = NewPose();
        CopyPose(*defaultPose, *pose);
        HumanoidDescription::WriteAllRotations(*description, values, *pose);
        return pose;
    }

    // Random values inside the limits on every axis that has one; the feet's
    // twist stays 0 (the retargeting hands it to the lower legs).
    static void RandomValues(BodyPose& pose, std::mt19937& random, float range)
    {
        std::uniform_real_distribution<float> value(-range, range);
        for (float& v : pose.values)
            v = value(random);
        // Overwritten after the draw instead of skipped, so the other values get the same random
        // numbers as they would without this rule.
        pose.values[24] = 0.0f;
        pose.values[32] = 0.0f;
        for (float& v : pose.firstExtremity.values)
            v = value(random);
        for (float& v : pose.secondExtremity.values)
            v = value(random);
    }

    RigOptions options;
    RigAllocator allocator;
    std::vector<int32_t> parents;
    std::vector<Float4> positions;
    std::vector<int32_t> boneOfNode;
    std::vector<int32_t> extras;
    int32_t hands[2][kHumanoidHandBoneCount];
    int32_t hips = -1, head = -1;
    Skeleton* skeleton = nullptr;
    SkeletonPose* globalDefault = nullptr;
    SkeletonPose* defaultPose = nullptr;
    HumanoidDescription* description = nullptr;
};

// For unit quaternions this is 1 - |cos(half the angle between them)|. The absolute value makes q
// and -q equal, as they are the same rotation, and the clamp keeps rounding from giving a negative
// result. It grows with the square of the angle: 1e-6 is about 0.0028 radians.
inline float RotationDistance(const Float4& a, const Float4& b)
{
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 1.0f - std::fmin(dot, 1.0f);
}
inline float Distance(const Float3& a, const Float3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// The axis may have any length except zero, as the sine is divided by it. The axis (0, 1, 0) with
// angle 0.4 gives y = sin 0.2 = 0.199 and w = cos 0.2 = 0.980.
inline Float4 AxisAngle(float x, float y, float z, float angle)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / length;
    return Float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}
// Four independent normal values have no preferred direction, so scaling them to unit length
// spreads the rotations evenly. Drawing from a plain range would favour the corners of the cube.
inline Float4 RandomRotation(std::mt19937& random)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    Float4 q{n(random), n(random), n(random), n(random)};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Float4{q.x / length, q.y / length, q.z / length, q.w / length};
}
