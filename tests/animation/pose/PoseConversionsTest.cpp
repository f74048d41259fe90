/*
 * Checks the conversions between local and global poses, the pose and skeleton copies, and the
 * matrix versions of a pose. A fixture builds skeletons and poses through a counting allocator,
 * with transforms marked so that each copied value shows its source. Small hand-made hierarchies
 * pin exact rules: which nodes are written, which entries are skipped, and what a zero scale does.
 * Random 50-node rigs then go from local to global and back, and the chain functions are held
 * against the whole-pose ones. In the skeletons built here a parent comes before its children.
 */
#include "animation/pose/PoseConversions.h"
#include "PoseTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// The members are public because MakeRandomRig, a free function, builds its rig through a
// reference to the fixture.
class PoseConversionsTest : public ::testing::Test
{
public:
    // Takes one parent index per node, with -1 for a root. Without ids the nodes get 100, 101 and
    // so on, all distinct; given ids must be at least as many as the parents.
    Skeleton* MakeSkeleton(const std::vector<int32_t>& parents, const std::vector<uint32_t>& ids = {})
    {
        Skeleton* skeleton = CreateSkeleton(uint32_t(parents.size()), 0, allocator);
        for (uint32_t i = 0; i < parents.size(); ++i)
        {
            skeleton->nodes[i].parent = parents[i];
            skeleton->ids[i] = ids.empty() ? 100 + i : ids[i];
        }
        return skeleton;
    }
    SkeletonPose* MakePose(const Skeleton& skeleton) { return CreateSkeletonPose(skeleton, allocator); }

    CountingBlobAllocator allocator;
};

// A transform whose every float tells where it came from.
TRSTransform Marked(float mark)
{
    TRSTransform t;
    t.translation = {mark, mark + 1, mark + 2, 0};
    t.rotation = {0, 0, 0, 1};
    t.scale = {mark, mark, mark, 1};
    return t;
}

// Compares bytes, so there is no tolerance, the unused fourth lanes count as well, and 0 differs
// from -0.
bool SameTransform(const TRSTransform& a, const TRSTransform& b)
{
    return std::memcmp(&a, &b, sizeof(TRSTransform)) == 0;
}

Float4 RandomRotation(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    Float4 q{normal(random), normal(random), normal(random), normal(random)};
    // Scales the sample to unit length, which the rotation comparisons rely on when they expect a
    // dot product of 1.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Float4{q.x / length, q.y / length, q.z / length, q.w / length};
}

void ExpectNearTransform(const TRSTransform& a, const TRSTransform& b, float tolerance, int node)
{
    // Walks the whole transform as twelve consecutive floats: translation in 0 to 3, rotation in 4
    // to 7, scale in 8 to 11.
    const float* x = &a.translation.x;
    const float* y = &b.translation.x;
    // Rotations may differ in sign.
    const float dot = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y +
                      a.rotation.z * b.rotation.z + a.rotation.w * b.rotation.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance) << node;
    // Takes the x, y and z lanes of translation and scale. The rotation is covered by the dot
    // product above, and the fourth lanes are left out.
    for (int k : {0, 1, 2, 8, 9, 10})
        EXPECT_NEAR(x[k], y[k], tolerance * (1 + std::fabs(y[k]))) << node << " lane " << k;
}

TEST_F(PoseConversionsTest, FindNodeAndNodeMaps)
{
    // Id 7 stands twice in each skeleton, so the lookups below also show that the lowest matching
    // index is the one returned.
    Skeleton* a = MakeSkeleton({-1, 0, 1, 1}, {7, 8, 9, 7});
    Skeleton* b = MakeSkeleton({-1, 0, 0}, {9, 7, 7});
    EXPECT_EQ(Skeleton::FindNode(*a, 7), 0);
    EXPECT_EQ(Skeleton::FindNode(*b, 7), 1);
    EXPECT_EQ(Skeleton::FindNode(*a, 99), -1);

    int32_t map[4];
    BuildNodeIndexMap(map, *a, *b);
    // One entry per node of a, holding an index into b. Nodes 0 and 3 share id 7 and both lead to
    // node 1, and id 8 has no partner, hence -1.
    EXPECT_EQ(std::vector<int32_t>(map, map + 4), (std::vector<int32_t>{1, -1, 0, 1}));

    // -1 where nothing maps, a later entry wins, entries outside the table are skipped.
    const int32_t damaged[] = {1, -1, 0, 1, 5, -7, 3};
    // The table in use has three entries. The fourth keeps its 9 and shows that nothing is written
    // past the given count.
    int32_t inverse[4] = {9, 9, 9, 9};
    int32_t guard = 1234;
    // Entry 0 writes slot 1 and entry 3 overwrites it, entry 2 writes slot 0, and slot 2 is named
    // by no entry. The values 5, -7 and 3 fall outside three slots and are dropped.
    InvertNodeIndexMap(inverse, damaged, 7, 3);
    EXPECT_EQ(std::vector<int32_t>(inverse, inverse + 3), (std::vector<int32_t>{2, 3, -1}));
    EXPECT_EQ(inverse[3], 9);
    EXPECT_EQ(guard, 1234);
}

TEST_F(PoseConversionsTest, PoseCopies)
{
    Skeleton* five = MakeSkeleton({-1, 0, 1, 2, 3});
    Skeleton* three = MakeSkeleton({-1, 0, 1});
    SkeletonPose* big = MakePose(*five);
    SkeletonPose* small = MakePose(*three);
    for (uint32_t i = 0; i < 5; ++i)
        big->transforms[i] = Marked(float(10 * i));
    // Negative marks share no value with the larger pose's marks of 0 to 40, so a transform from
    // the wrong pose cannot pass.
    for (uint32_t i = 0; i < 3; ++i)
        small->transforms[i] = Marked(float(-10 - int(i)));

    SkeletonPose* copy = MakePose(*five);
    // Copies as many transforms as the shorter pose holds. Nodes 3 and 4 of the destination keep
    // what they had, here the identity they were created with.
    CopyPose(*small, *copy);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SameTransform(copy->transforms[i], small->transforms[i]));
    EXPECT_TRUE(SameTransform(copy->transforms[3], TRSTransform{}));
    CopyPose(*big, *small);
    EXPECT_TRUE(SameTransform(small->transforms[2], big->transforms[2]));

    // -1 and entries past the destination are skipped.
    SkeletonPose* mapped = MakePose(*three);
    // The index is the source node and the value is the destination node. Source 0 goes to 2 and
    // source 2 goes to 0, while 3 and 1000000 lie beyond the three destination nodes.
    const int32_t map[] = {2, -1, 0, 3, 1000000};
    CopyPoseByIndexMap(*big, *mapped, 5, map);
    EXPECT_TRUE(SameTransform(mapped->transforms[2], big->transforms[0]));
    EXPECT_TRUE(SameTransform(mapped->transforms[0], big->transforms[2]));
    EXPECT_TRUE(SameTransform(mapped->transforms[1], TRSTransform{}));

    // By ids: unmatched nodes of b keep theirs; the first node of an id receives.
    Skeleton* a = MakeSkeleton({-1, 0, 0}, {5, 6, 7});
    Skeleton* b = MakeSkeleton({-1, 0, 0, 0}, {7, 9, 5, 7});
    SkeletonPose* poseA = MakePose(*a);
    SkeletonPose* poseB = MakePose(*b);
    for (uint32_t i = 0; i < 3; ++i)
        poseA->transforms[i] = Marked(float(i + 1));
    for (uint32_t i = 0; i < 4; ++i)
        poseB->transforms[i] = Marked(float(50 + i));
    // Id 5 goes from node 0 to node 2, and id 7 from node 2 to node 0. Id 6 has no partner, and
    // node 3 of b repeats id 7 but is not the first to carry it, so it stays as it was.
    CopyPoseByIds(*a, *poseA, *b, *poseB);
    EXPECT_TRUE(SameTransform(poseB->transforms[0], poseA->transforms[2]));
    EXPECT_TRUE(SameTransform(poseB->transforms[1], Marked(51)));
    EXPECT_TRUE(SameTransform(poseB->transforms[2], poseA->transforms[0]));
    EXPECT_TRUE(SameTransform(poseB->transforms[3], Marked(53)));
}

TEST_F(PoseConversionsTest, CopySkeletonAndCreation)
{
    Skeleton* source = CreateSkeleton(3, 2, allocator);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->nodeCount, 3u);
    EXPECT_EQ(source->axesCount, 2u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(source->nodes[i].parent, -1);
        EXPECT_EQ(source->nodes[i].axes, -1);
        EXPECT_EQ(source->ids[i], 0u);
    }
    // The allocator records size and alignment for each live block. Axes need 16 bytes of
    // alignment, nodes only 4, and the skeleton record itself takes 20 bytes.
    EXPECT_EQ(allocator.live[source->axes.Get()].second, 16u);
    EXPECT_EQ(allocator.live[source->nodes.Get()].second, 4u);
    EXPECT_EQ(allocator.live[source].first, 20u);
    EXPECT_EQ(source->axes[1].kind, 3);
    EXPECT_EQ(source->axes[1].length, kDefaultAxesLength);
    EXPECT_EQ(source->axes[1].upperLimits.x, kDefaultAxesUpperLimit);

    source->nodes[1].parent = 0;
    // The fields are the parent and then the axes index, so node 2 hangs under node 1 and uses
    // axes entry 1.
    source->nodes[2] = SkeletonNode{1, 1};
    source->ids[2] = 42;
    source->axes[1].preRotation = {0, 1, 0, 0};
    source->axes[1].length = 3;
    source->axes[0].kind = 1;
    // The copy fills arrays that already exist, so the destination is created first with the same
    // node and axes counts.
    Skeleton* copy = CreateSkeleton(3, 2, allocator);
    CopySkeleton(*source, *copy);
    EXPECT_EQ(copy->nodes[2].parent, 1);
    EXPECT_EQ(copy->nodes[2].axes, 1);
    EXPECT_EQ(copy->ids[2], 42u);
    EXPECT_EQ(copy->axes[1].preRotation.y, 1.0f);
    EXPECT_EQ(copy->axes[1].length, 3.0f);
    EXPECT_EQ(copy->axes[0].kind, 1);

    // With zero counts the record itself is still created, but its links stay null, and poses made
    // from it have no elements.
    Skeleton* empty = CreateSkeleton(0, 0, allocator);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->nodes.IsNull() && empty->ids.IsNull() && empty->axes.IsNull());
    SkeletonPose* emptyPose = CreateSkeletonPose(*empty, allocator);
    SkeletonMatrixPose* emptyMatrices = CreateSkeletonMatrixPose(*empty, allocator);
    EXPECT_TRUE(emptyPose->transforms.data.IsNull() && emptyPose->transforms.count == 0);
    EXPECT_TRUE(emptyMatrices->matrices.data.IsNull());

    SkeletonMatrixPose* matrices = CreateSkeletonMatrixPose(*source, allocator);
    ASSERT_EQ(matrices->matrices.count, 3u);
    EXPECT_EQ(allocator.live[matrices->matrices.begin()].second, 16u);
    EXPECT_EQ(matrices->matrices[2].columns[3].w, 1.0f);
    EXPECT_EQ(matrices->matrices[2].columns[0].x, 1.0f);
    EXPECT_EQ(matrices->matrices[2].columns[0].y, 0.0f);
    // From here on the allocator turns requests down, and the builder must pass that on as null.
    allocator.refuse = true;
    EXPECT_EQ(CreateSkeleton(2, 1, allocator), nullptr);
}

// A random skeleton of 50 nodes with non-uniform scales.
struct RandomRig
{
    Skeleton* skeleton;
    SkeletonPose* local;
};

RandomRig MakeRandomRig(PoseConversionsTest& test, std::mt19937& random)
{
    std::vector<int32_t> parents(50, -1);
    // Draws the parent among the lower indices, which gives a single root at 0, no cycles, and
    // parents ahead of their children.
    for (int i = 1; i < 50; ++i)
        parents[i] = std::uniform_int_distribution<int>(0, i - 1)(random);
    RandomRig rig{test.MakeSkeleton(parents), nullptr};
    rig.local = test.MakePose(*rig.skeleton);
    // Scales stay at 0.5 or above, so undoing a parent's scale divides by a sound number and the
    // round trip keeps its precision.
    std::uniform_real_distribution<float> offset(-2, 2), scale(0.5f, 2.0f);
    for (uint32_t i = 0; i < 50; ++i)
    {
        TRSTransform& t = rig.local->transforms[i];
        t.translation = {offset(random), offset(random), offset(random), 0};
        t.rotation = RandomRotation(random);
        t.scale = {scale(random), scale(random), scale(random), 1};
    }
    return rig;
}

using PoseRoundTrip = PoseConversionsTest;

TEST_F(PoseRoundTrip, GlobalThenLocalGivesTheInputBack)
{
    std::mt19937 random(3);
    RandomRig rig = MakeRandomRig(*this, random);
    SkeletonPose* global = MakePose(*rig.skeleton);
    SkeletonPose* local = MakePose(*rig.skeleton);
    ComputeGlobalPose(*rig.skeleton, *rig.local, *global);
    ComputeLocalPose(*rig.skeleton, *global, *local);
    // Rounding gathers along the chain on the way to global space and again on the way back, so
    // this tolerance is wider than the 1e-5 used where two routes to one result are compared.
    for (uint32_t i = 0; i < 50; ++i)
        ExpectNearTransform(local->transforms[i], rig.local->transforms[i], 2e-4f, int(i));

    // Each node's chain to the root gives the whole-pose result.
    SkeletonPose* chained = MakePose(*rig.skeleton);
    for (uint32_t i = 0; i < 50; ++i)
    {
        // A stop of -1 runs the chain up to the root. Each call works out all ancestors again from
        // the local pose, so reusing one output pose does not tie the calls to each other.
        ComputeGlobalPoseChain(*rig.skeleton, *rig.local, *chained, int32_t(i), -1);
        ExpectNearTransform(chained->transforms[i], global->transforms[i], 1e-5f, int(i));
    }
    SkeletonPose* chainedLocal = MakePose(*rig.skeleton);
    ComputeLocalPoseChain(*rig.skeleton, *global, *chainedLocal, 49, -1);
    // Only the nodes from 49 up to the root were written, so the check follows the parent links
    // instead of the index range.
    for (int32_t n = 49; n >= 0; n = rig.skeleton->nodes[uint32_t(n)].parent)
        ExpectNearTransform(chainedLocal->transforms[uint32_t(n)], local->transforms[uint32_t(n)], 1e-5f, n);
}

TEST_F(PoseRoundTrip, LocalRotationsInPlaceThenGlobalChains)
{
    std::mt19937 random(5);
    RandomRig rig = MakeRandomRig(*this, random);
    SkeletonPose* global = MakePose(*rig.skeleton);
    ComputeGlobalPose(*rig.skeleton, *rig.local, *global);
    SkeletonPose* work = MakePose(*rig.skeleton);
    CopyPose(*global, *work);
    // Source and destination are the same pose. A child needs its parent's global rotation, so it
    // must be converted before that rotation is replaced by the local one.
    ComputeLocalRotations(*rig.skeleton, *work, *work); // in place
    // Both sides get the same translation and scale, so only the rotations can differ.
    for (uint32_t i = 0; i < 50; ++i)
        ExpectNearTransform(TRSTransform{{}, work->transforms[i].rotation, kIdentityScale},
                            TRSTransform{{}, rig.local->transforms[i].rotation, kIdentityScale}, 1e-5f,
                            int(i));

    SkeletonPose* rebuilt = MakePose(*rig.skeleton);
    for (uint32_t i = 0; i < 50; ++i)
    {
        // The translations and scales in work are still the global ones; this chain is checked for
        // its rotations alone.
        ComputeGlobalRotationChain(*rig.skeleton, *work, *rebuilt, int32_t(i), -1);
        const Float4& a = rebuilt->transforms[i].rotation;
        const Float4& g = global->transforms[i].rotation;
        // A global rotation is a product of many factors and its length can drift from 1, so the
        // length is divided out before comparing directions.
        const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z + g.w * g.w);
        EXPECT_NEAR(std::fabs(a.x * g.x + a.y * g.y + a.z * g.z + a.w * g.w) / length, 1.0f, 1e-5f) << i;
    }

    SkeletonPose* chainLocal = MakePose(*rig.skeleton);
    ComputeLocalRotationChain(*rig.skeleton, *global, *chainLocal, 49, -1);
    for (int32_t n = 49; n >= 0; n = rig.skeleton->nodes[uint32_t(n)].parent)
    {
        const Float4& a = chainLocal->transforms[uint32_t(n)].rotation;
        const Float4& b = work->transforms[uint32_t(n)].rotation;
        EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f) << n;
    }
}

// 0 <- 1 <- 2 <- 3 <- 5, and 4 under 1: the chain from 5 to 2 is 5, 3, 2.
TEST_F(PoseConversionsTest, ChainsTouchExactlyThePathToTheStopNode)
{
    Skeleton* skeleton = MakeSkeleton({-1, 0, 1, 2, 1, 3});
    SkeletonPose* source = MakePose(*skeleton);
    for (uint32_t i = 0; i < 6; ++i)
    {
        source->transforms[i] = Marked(float(i + 1));
        // Half angles of 0.1, 0.2 and so on about z leave no result at the identity. The marker's
        // rotation is the identity, so a chain that writes only rotations would otherwise seem to
        // have left a node alone.
        source->transforms[i].rotation =
            Float4{0, 0, std::sin(0.1f * float(i + 1)), std::cos(0.1f * float(i + 1))};
    }
    using Chain = void (*)(const Skeleton&, const SkeletonPose&, SkeletonPose&, int32_t, int32_t);
    const Chain chains[] = {ComputeGlobalRotationChain, ComputeLocalRotationChain, ComputeGlobalPoseChain,
                            ComputeLocalPoseChain};
    struct Case
    {
        // The stop node is itself part of the chain and is written too; -1 stands for going all
        // the way up.
        int32_t node, stop;
        std::vector<bool> touched;
    };
    const Case cases[] = {
        {5, 2, {false, false, true, true, false, true}},
        {5, -1, {true, true, true, true, false, true}},
        {4, 4, {false, false, false, false, true, false}},
        {4, 3, {true, true, false, false, true, false}}, // 3 is no ancestor: up to the root
        {0, 0, {true, false, false, false, false, false}},
    };
    for (Chain chain : chains)
        for (const Case& c : cases)
        {
            SkeletonPose* out = MakePose(*skeleton);
            // Fills the output with a marker that none of the results equals, so a node counts as
            // touched as soon as one of its bytes changed.
            for (uint32_t i = 0; i < 6; ++i)
                out->transforms[i] = Marked(-100);
            chain(*skeleton, *source, *out, c.node, c.stop);
            for (uint32_t i = 0; i < 6; ++i)
                EXPECT_EQ(!SameTransform(out->transforms[i], Marked(-100)), c.touched[i])
                    << c.node << " to " << c.stop << " node " << i;
        }
}

TEST_F(PoseConversionsTest, LocalConversionsGuardTheScaleDivision)
{
    Skeleton* skeleton = MakeSkeleton({-1, 0});
    SkeletonPose* global = MakePose(*skeleton);
    // The root keeps its identity rotation and zero translation, so the expected numbers come from
    // the scale division alone.
    global->transforms[1].translation = {3, 4, 5, 0};
    global->transforms[1].scale = {6, 8, 10, 1};
    struct Case
    {
        Float3 parentScale;
        Float3 translation, scale;
    };
    const float inf = INFINITY;
    // A scale of 0 or 1e-20 divides nothing: 3 stays 3 and 6 stays 6. A negative scale is an
    // ordinary divisor, 4 / -4 = -1 and 8 / -4 = -2, and an infinite one gives 0.
    const Case cases[] = {
        {{0, 2, 1, 1}, {3, 2, 5, 0}, {6, 4, 10, 1}},
        {{1e-20f, -4, 1, 1}, {3, -1, 5, 0}, {6, -2, 10, 1}},
        {{inf, 1, -inf, 1}, {0, 4, 0, 0}, {0, 8, 0, 1}},
    };
    for (const Case& c : cases)
    {
        global->transforms[0].scale = c.parentScale;
        SkeletonPose* whole = MakePose(*skeleton);
        SkeletonPose* chain = MakePose(*skeleton);
        ComputeLocalPose(*skeleton, *global, *whole);
        ComputeLocalPoseChain(*skeleton, *global, *chain, 1, -1);
        // The whole-pose and the chain conversion must treat such scales alike, so both are held
        // to the same numbers.
        for (SkeletonPose* local : {whole, chain})
        {
            const TRSTransform& t = local->transforms[1];
            const float* got[2] = {&t.translation.x, &t.scale.x};
            const float* want[2] = {&c.translation.x, &c.scale.x};
            for (int part = 0; part < 2; ++part)
                for (int k = 0; k < 3; ++k)
                {
                    ASSERT_FALSE(std::isnan(got[part][k])) << c.parentScale.x;
                    EXPECT_NEAR(got[part][k], want[part][k], 1e-5f) << c.parentScale.x << " " << part << k;
                }
        }
    }
}

TEST_F(PoseConversionsTest, MirroredGlobalRotationFlipsTheMirroredAxes)
{
    Skeleton* skeleton = MakeSkeleton({-1, 0});
    SkeletonPose* local = MakePose(*skeleton);
    // The squares of 0.1, 0.2 and 0.3 add up to 0.14, so this w makes a unit quaternion.
    const Float4 q{0.1f, 0.2f, 0.3f, std::sqrt(1 - 0.14f)};
    local->transforms[1].rotation = q;
    const Float4 turn{0, std::sin(0.3f), 0, std::cos(0.3f)};
    local->transforms[0].rotation = turn;
    struct Case
    {
        Float3 scale;
        Float4 flipped;
    };
    // Each of x, y and z takes the signs of the other two scale axes. A mirrored x flips y and z,
    // mirroring x and y gives the same flips as mirroring z alone, and with all three mirrored the
    // signs cancel.
    const Case cases[] = {
        {{1, 1, 1, 1}, {q.x, q.y, q.z, q.w}},     {{-1, 1, 1, 1}, {q.x, -q.y, -q.z, q.w}},
        {{-1, -1, 1, 1}, {-q.x, -q.y, q.z, q.w}}, {{1, 1, -1, 1}, {-q.x, -q.y, q.z, q.w}},
        {{-1, -1, -1, 1}, {q.x, q.y, q.z, q.w}},
    };
    for (const Case& c : cases)
    {
        local->transforms[0].scale = c.scale;
        Float4 out;
        ComputeMirroredGlobalRotation(out, *skeleton, *local, 1);
        // The flips act on the child's own rotation first, and the parent's rotation is then
        // applied on the left.
        const Float4 expected = MultiplyQuaternions(turn, c.flipped);
        EXPECT_NEAR(out.x, expected.x, 1e-6f) << c.scale.x << c.scale.y << c.scale.z;
        EXPECT_NEAR(out.y, expected.y, 1e-6f);
        EXPECT_NEAR(out.z, expected.z, 1e-6f);
        EXPECT_NEAR(out.w, expected.w, 1e-6f);
    }
    Float4 root;
    // The root has no parent to mirror it, so its rotation comes back exactly, although its own
    // scale is still (-1, -1, -1) from the last case.
    ComputeMirroredGlobalRotation(root, *skeleton, *local, 0);
    EXPECT_EQ(root.y, turn.y);
}

TEST_F(PoseConversionsTest, Matrices)
{
    Skeleton* skeleton = MakeSkeleton({-1, 0, 1});
    SkeletonPose* pose = MakePose(*skeleton);
    // The fourth lane is set to 0.5 to show that it is carried into the matrix's last column as it
    // stands.
    pose->transforms[0].translation = {1, 2, 3, 0.5f};
    std::mt19937 random(9);
    for (uint32_t i : {1u, 2u})
    {
        pose->transforms[i].rotation = RandomRotation(random);
        pose->transforms[i].translation = {0.5f * float(i), -1, 2, 0};
        // Non-uniform on the leaf only: a matrix product with a non-uniformly
        // scaled and rotated parent shears, which transforms cannot hold.
        pose->transforms[i].scale = i == 1 ? Float3{1.5f, 1.5f, 1.5f, 1} : Float3{2, 0.5f, 1.5f, 1};
    }
    SkeletonMatrixPose* local = CreateSkeletonMatrixPose(*skeleton, allocator);
    PoseToMatrices(*pose, *local);
    const PoseMatrix& identity = local->matrices[0];
    // Indexed by column first, so the last group is the translation column and not the bottom row.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 0.5f}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ((&identity.columns[c].x)[r], expected[c][r]) << c << r;
    for (uint32_t i : {1u, 2u})
        for (int j = 0; j < 3; ++j)
        {
            // Column j of the matrix is the j-th axis, stretched by its scale and then rotated, so
            // it can be worked out without a matrix product.
            Float3 axis{};
            (&axis.x)[j] = (&pose->transforms[i].scale.x)[j];
            const Float3 rotated = RotateVector(pose->transforms[i].rotation, axis);
            EXPECT_NEAR(local->matrices[i].columns[j].x, rotated.x, 1e-5f);
            EXPECT_NEAR(local->matrices[i].columns[j].y, rotated.y, 1e-5f);
            EXPECT_NEAR(local->matrices[i].columns[j].z, rotated.z, 1e-5f);
            EXPECT_EQ(local->matrices[i].columns[j].w, 0.0f);
        }

    // The fourth rows of the local matrices do not count.
    SkeletonMatrixPose* global = CreateSkeletonMatrixPose(*skeleton, allocator);
    ComputeGlobalMatrices(*skeleton, *local, *global);
    SkeletonMatrixPose* noisy = CreateSkeletonMatrixPose(*skeleton, allocator);
    SkeletonMatrixPose* noisyGlobal = CreateSkeletonMatrixPose(*skeleton, allocator);
    for (uint32_t i = 0; i < 3; ++i)
    {
        noisy->matrices[i] = local->matrices[i];
        // The children get 7, 8, 9 and 10 in their fourth rows, while the root keeps its own. The
        // global matrices must still match byte for byte, so the children's rows may not enter the
        // arithmetic at all.
        if (i > 0)
            for (int c = 0; c < 4; ++c)
                noisy->matrices[i].columns[c].w = 7.0f + float(c);
    }
    ComputeGlobalMatrices(*skeleton, *noisy, *noisyGlobal);
    EXPECT_EQ(std::memcmp(global->matrices.begin(), noisyGlobal->matrices.begin(), 3 * sizeof(PoseMatrix)),
              0);
    // Against the transforms composed and turned into matrices.
    SkeletonPose* globalPose = MakePose(*skeleton);
    ComputeGlobalPose(*skeleton, *pose, *globalPose);
    SkeletonMatrixPose* reference = CreateSkeletonMatrixPose(*skeleton, allocator);
    PoseToMatrices(*globalPose, *reference);
    // The two routes round differently, hence a tolerance here, and only the upper three rows are
    // compared.
    for (uint32_t i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR((&global->matrices[i].columns[c].x)[r], (&reference->matrices[i].columns[c].x)[r],
                            1e-4f)
                    << i << c << r;
}

TEST_F(PoseConversionsTest, EmptySkeletonsAndPosesAreLeftAlone)
{
    Skeleton* empty = CreateSkeleton(0, 0, allocator);
    Skeleton* one = MakeSkeleton({-1});
    SkeletonPose* pose = MakePose(*one);
    SkeletonPose* other = MakePose(*one);
    SkeletonPose* none = CreateSkeletonPose(*empty, allocator);
    pose->transforms[0] = Marked(3);
    other->transforms[0] = Marked(4);
    // The skeleton's node count sets how much is converted, so with none the poses are left alone
    // although both hold a transform.
    ComputeGlobalPose(*empty, *pose, *other);
    ComputeLocalPose(*empty, *pose, *other);
    ComputeLocalRotations(*empty, *pose, *other);
    CopyPose(*none, *other);
    CopyPose(*pose, *none);
    EXPECT_TRUE(SameTransform(other->transforms[0], Marked(4)));
    SkeletonMatrixPose* matrices = CreateSkeletonMatrixPose(*one, allocator);
    matrices->matrices[0].columns[3].x = 9;
    PoseToMatrices(*none, *matrices);
    SkeletonMatrixPose* global = CreateSkeletonMatrixPose(*one, allocator);
    ComputeGlobalMatrices(*empty, *matrices, *global);
    EXPECT_EQ(matrices->matrices[0].columns[3].x, 9.0f);
    // The output keeps the zero translation it was created with, and the 9 in the input does not
    // reach it.
    EXPECT_EQ(global->matrices[0].columns[3].x, 0.0f);

    // One node: only the root is copied.
    pose->transforms[0].rotation = {0, 1, 0, 0};
    // The root's global rotation is also its local one, so it is copied over. The translation
    // stays at 4, where the source holds 3, because this function writes rotations only.
    ComputeLocalRotations(*one, *pose, *other);
    EXPECT_EQ(other->transforms[0].rotation.y, 1.0f);
    EXPECT_EQ(other->transforms[0].translation.x, 4.0f);
}

// Dividing by a zero length would give NaN, so the zero quaternion has to come back as it is.
TEST(PoseNormalize, ZeroStaysZeroAndOthersBecomeUnit)
{
    const Float4 zero = NormalizeQuaternion(Float4{0, 0, 0, 0});
    EXPECT_TRUE(zero.x == 0 && zero.y == 0 && zero.z == 0 && zero.w == 0);
    const Float4 q = NormalizeQuaternion(Float4{1, 2, 3, 4});
    const double length =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    EXPECT_NEAR(length, 1.0, 1e-6);
    // The ratio of two lanes shows that the direction is kept and only the length changes.
    EXPECT_NEAR(q.y / q.x, 2.0f, 1e-6f);
}

} // namespace
