/*
 * Checks what the transform setters store, mark and announce, and what the world-space getters
 * compute from a chain of local poses. The first fixture works on a root and child in one tree and
 * reads that tree's masks, change bytes and queue index directly. The second builds a chain
 * through the local setters and multiplies the same levels into a reference matrix by hand, so the
 * getters are compared with an independent result. World setters are then checked by reading their
 * value back through those getters.
 */
#include "TransformTestSupport.h"

#include <functional>
#include <limits>
#include <string>

namespace
{

class TransformValuesTest : public TransformFixture
{
protected:
    // Three systems, one per interest, registered before any tree exists.
    void RegisterSystems()
    {
        // RegisterSystem returns a bit index, which is turned into a mask at once: index 2 becomes
        // 1u << 2 = 4. The masks stay 0 until this has run, and SystemBits would then answer 0
        // whatever the tree holds.
        TransformChangeQueue* queue = GetTransformChangeQueue();
        m_Position = 1u << queue->RegisterSystem(kInterestPosition);
        m_Rotation = 1u << queue->RegisterSystem(kInterestRotation);
        m_Scale = 1u << queue->RegisterSystem(kInterestScale);
    }
    // A root and its child, tracked by all three systems with nothing pending.
    void MakeTrackedPair()
    {
        m_Root = MakeNode(nullptr, true);
        m_Child = MakeNode(m_Root, true);
        TransformTree* tree = TransformOf(m_Root)->GetTree();
        for (int32_t i = 0; i < 2; ++i)
        {
            // The root is in slot 0 and the child in slot 1. Interest is ORed in so that bits
            // already there survive, while changed masks and bytes are cleared, so that a later
            // check sees the effect of its own operation and not of building the pair.
            tree->interestedMasks[i] |= m_Position | m_Rotation | m_Scale;
            tree->changedMasks[i] = 0;
            tree->changeBytes[i] = 0;
        }
        tree->changedMask = 0;
        Received().clear();
    }
    uint32_t SystemBits(Entity* e) const
    {
        Transform* t = TransformOf(e);
        return t->GetTree()->changedMasks[t->GetSlot()] & (m_Position | m_Rotation | m_Scale);
    }

    uint32_t m_Position = 0, m_Rotation = 0, m_Scale = 0;
    Entity* m_Root = nullptr;
    Entity* m_Child = nullptr;
};

// (operation, old value, new value) -> (payload at the node, change byte left,
// system bits of the node and of its child, queued).
TEST_F(TransformValuesTest, LocalSettersMarkNotifyAndQueueOnlyOnAChange)
{
    RegisterSystems();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The before step brings the node into a starting state and its traces are wiped; operation is
    // the call being measured. The three bools name the systems expected to be marked: a rotation
    // also marks the position system, and a scale marks all three.
    struct Case
    {
        const char* name;
        std::function<void(Transform*)> before;
        std::function<void(Transform*)> operation;
        uint32_t payload; // 0: no message
        uint32_t changeByte;
        bool position, rotation, scale;
    };
    // In these cases 0x01 goes with position, 0x02 with rotation and 0x08 with scale. A notified
    // scale change sends 0x0B = 0x08 | 0x02 | 0x01, while the quiet setter leaves just 0x08 in the
    // change byte. Values are compared as floats, so +0 to -0 is no change, but NaN differs from
    // itself and setting it again counts as one. Rotations are normalised before they are
    // compared: (0, 0, 0, 5) becomes (0, 0, 0, 1), the value already there.
    const Case cases[] = {
        {"same position", [](Transform*) {}, [](Transform* t) { t->SetLocalPosition(Vector3(0, 0, 0)); }, 0, 0,
         false, false, false},
        {"new position", [](Transform*) {}, [](Transform* t) { t->SetLocalPosition(Vector3(1, 2, 3)); }, 0x01, 0,
         true, false, false},
        {"+0 to -0", [](Transform*) {}, [](Transform* t) { t->SetLocalPosition(Vector3(-0.0f, 0, -0.0f)); }, 0, 0,
         false, false, false},
        {"NaN again", [nan](Transform* t) { t->SetLocalPosition(Vector3(nan, 0, 0)); },
         [nan](Transform* t) { t->SetLocalPosition(Vector3(nan, 0, 0)); }, 0x01, 0, true, false, false},
        {"new rotation", [](Transform*) {}, [](Transform* t) { t->SetLocalRotation(Quaternion(0, 0, 1, 0)); }, 0x02,
         0, true, true, false},
        {"unnormalised rotation of the same direction", [](Transform*) {},
         [](Transform* t) { t->SetLocalRotation(Quaternion(0, 0, 0, 5)); }, 0, 0, false, false, false},
        {"too short a rotation is the identity", [](Transform*) {},
         [](Transform* t) { t->SetLocalRotation(Quaternion(1e-7f, 0, 0, 0)); }, 0, 0, false, false, false},
        {"new scale", [](Transform*) {}, [](Transform* t) { t->SetLocalScale(Vector3(2, 2, 2)); }, 0x0B, 0, true,
         true, true},
        {"pose without a scale change", [](Transform*) {},
         [](Transform* t) { t->SetLocalPose(Vector3(1, 0, 0), Quaternion(0, 1, 0, 0), Vector3(1, 1, 1)); }, 0x03, 0,
         true, true, false},
        {"pose with a scale change", [](Transform*) {},
         [](Transform* t) { t->SetLocalPose(Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 2, 1)); }, 0x0B, 0,
         true, true, true},
        {"same pose", [](Transform*) {},
         [](Transform* t) { t->SetLocalPose(Vector3(0, 0, 0), Quaternion(0, 0, 0, 2), Vector3(1, 1, 1)); }, 0, 0,
         false, false, false},
        {"position without notice", [](Transform*) {},
         [](Transform* t) { t->SetLocalPositionNoNotify(Vector3(0, 1, 0)); }, 0, 0x01, true, false, false},
        {"rotation without notice", [](Transform*) {},
         [](Transform* t) { t->SetLocalRotationNoNotify(Quaternion(1, 0, 0, 0)); }, 0, 0x02, true, true, false},
        {"scale without notice", [](Transform*) {}, [](Transform* t) { t->SetLocalScaleNoNotify(Vector3(3, 1, 1)); },
         0, 0x08, true, true, true},
        {"same scale without notice", [](Transform*) {},
         [](Transform* t) { t->SetLocalScaleNoNotify(Vector3(1, 1, 1)); }, 0, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeTrackedPair();
        Transform* node = TransformOf(m_Root);
        c.before(node);
        TransformTree* tree = node->GetTree();
        // The before step may mark slots and queue the tree, as in the NaN case. The change byte
        // needs no reset, because that step uses a notifying setter, which leaves the byte at 0.
        tree->changedMasks[0] = tree->changedMasks[1] = 0;
        tree->changedMask = 0;
        if (tree->queueIndex != -1)
            GetTransformChangeQueue()->Remove(*tree);
        Received().clear();

        c.operation(node);
        const auto payloads = ChangedPayloads();
        if (c.payload)
        {
            // Fatal on a mismatch, since the next two checks index the list. The node is told
            // before its child.
            ASSERT_EQ(payloads.size(), 2u);
            EXPECT_EQ(payloads[0], std::make_pair(m_Root, c.payload));
            // The child gets the node's payload with 0x11 ORed in: a rotation gives 0x02 | 0x11 =
            // 0x13, a scale 0x0B | 0x11 = 0x1B.
            EXPECT_EQ(payloads[1], std::make_pair(m_Child, c.payload | 0x11u));
        }
        else
            EXPECT_TRUE(payloads.empty());
        EXPECT_EQ(tree->changeBytes[0], c.changeByte);
        const uint32_t expected =
            (c.position ? m_Position : 0u) | (c.rotation ? m_Rotation : 0u) | (c.scale ? m_Scale : 0u);
        EXPECT_EQ(SystemBits(m_Root), expected);
        EXPECT_EQ(SystemBits(m_Child), expected) << "the whole subtree is marked";
        // A quiet setter marks the system bits but does not put the tree in the queue; a
        // queueIndex of -1 means not queued.
        EXPECT_EQ(tree->queueIndex != -1, c.payload != 0) << "queued after a notified change only";
    }
}

TEST_F(TransformValuesTest, TreeSettersAnswerWhetherTheValueChanged)
{
    Entity* e = MakeNode();
    TransformTree& tree = *TransformOf(e)->GetTree();
    EXPECT_FALSE(tree.SetLocalPosition(0, Vector3(0, 0, 0)));
    EXPECT_TRUE(tree.SetLocalPosition(0, Vector3(0, 0, 1)));
    EXPECT_FALSE(tree.SetLocalScale(0, Vector3(1, 1, 1)));
    EXPECT_TRUE(tree.SetLocalScale(0, Vector3(-1, 1, 1)));
    EXPECT_EQ(tree.scaleClasses[0], 6u);
    // Starts as true, so the false expected below must have been written by the call. The call
    // itself answers true because of the position alone, which goes from (0, 0, 1) to (0, 1, 1).
    bool rotationChanged = true;
    EXPECT_TRUE(tree.SetLocalPositionAndRotation(0, Vector3(0, 1, 1), Quaternion::Identity(), &rotationChanged));
    EXPECT_FALSE(rotationChanged);
    EXPECT_FALSE(tree.SetLocalRotation(0, Quaternion(0, 0, 0, 0))) << "stored as the identity, as before";
}

// Normalises q because the levels hold quaternions that are not of unit length: the first one in
// kChain has the squared length 0.01 + 0.49 + 0.04 + 0.36 = 0.9.
Matrix4x4 LocalMatrix(const Vector3& p, const Quaternion& q, const Vector3& s)
{
    Matrix4x4 m;
    m.SetTRS(p, Normalize(q), s);
    return m;
}

float QuaternionLength(const Quaternion& q)
{
    return std::sqrt(Dot(q, q));
}

// q and -q are the same rotation, so the sign of the dot product is dropped. Both arguments must
// be of unit length for the result to be near 1.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b)
{
    EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, 1e-4f);
}

struct Level
{
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

class WorldValuesTest : public TransformValuesTest
{
protected:
    // A chain from the root down; the matrices composed by hand, root last.
    std::vector<Entity*> MakeChain(const std::vector<Level>& levels, Matrix4x4& reference)
    {
        std::vector<Entity*> chain;
        for (const Level& level : levels)
        {
            chain.push_back(MakeNode(chain.empty() ? nullptr : chain.back()));
            TransformOf(chain.back())->SetLocalPose(level.position, level.rotation, level.scale);
        }
        reference.SetIdentity();
        // Goes from the leaf to the root and multiplies on the left: two levels give L1, then L0 *
        // L1, which applies the leaf's own matrix to a point first. The condition compares before
        // it decrements, so the unsigned i ends after 0, and an empty list leaves the identity.
        for (size_t i = levels.size(); i-- > 0;)
            reference = LocalMatrix(levels[i].position, levels[i].rotation, levels[i].scale) * reference;
        return chain;
    }
};

// Uneven scales combined with rotations shear the leaf's world 3x3, so composing scales and
// rotations separately would not reproduce the reference.
const std::vector<Level> kChain = {
    {{1, 2, 3}, {0.1f, 0.7f, 0.2f, 0.6f}, {2, 1.5f, 0.5f}},
    {{-4, 0.5f, 2}, {0.3f, -0.2f, 0.4f, 0.8f}, {1, 3, 1}},
    {{0.25f, -1, 5}, {-0.5f, 0.1f, 0.3f, 0.7f}, {0.7f, 0.7f, 2}},
};

TEST_F(WorldValuesTest, ARootsWorldValuesAreItsLocalValues)
{
    Matrix4x4 reference;
    Transform* root = TransformOf(MakeChain({kChain[0]}, reference).front());
    ExpectNear(root->GetWorldPosition(), kChain[0].position);
    ExpectSameRotation(root->GetWorldRotation(), Normalize(kChain[0].rotation));
    ExpectNear(root->GetWorldMatrix(), reference);
}

TEST_F(WorldValuesTest, MatricesPointsAndVectorsMatchTheReferenceChain)
{
    Matrix4x4 reference;
    Transform* leaf = TransformOf(MakeChain(kChain, reference).back());
    const Matrix4x4 world = leaf->GetWorldMatrix();
    ExpectNear(world, reference);
    EXPECT_EQ(world.Get(3, 0), 0.0f);
    EXPECT_EQ(world.Get(3, 1), 0.0f);
    EXPECT_EQ(world.Get(3, 2), 0.0f);
    EXPECT_EQ(world.Get(3, 3), 1.0f);
    ExpectNear(leaf->GetWorldPosition(), reference.GetPosition());
    // A round trip adds the rounding of an inverse to that of the product, hence the wider
    // tolerance.
    ExpectNear(leaf->GetInverseWorldMatrix() * world, Matrix4x4().SetIdentity(), 1e-3f);

    const Vector3 p(0.3f, -2, 1.5f), v(1, -1, 0.5f);
    ExpectNear(leaf->LocalPointToWorld(p), reference.MultiplyPoint3(p), 1e-3f);
    ExpectNear(leaf->LocalVectorToWorld(v), reference.MultiplyVector3(v), 1e-3f);
    ExpectNear(leaf->WorldPointToLocal(leaf->LocalPointToWorld(p)), p, 1e-3f);
    ExpectNear(leaf->WorldVectorToLocal(leaf->LocalVectorToWorld(v)), v, 1e-3f);
    ExpectNear(leaf->RotateToLocal(leaf->RotateToWorld(v)), v, 1e-3f);

    // The pose matrices are rigid and inverse to each other.
    const Matrix4x4 pose = leaf->GetWorldPoseMatrix();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pose.GetAxis(c).Magnitude(), 1.0f, 1e-4f);
    ExpectNear(pose.GetPosition(), reference.GetPosition());
    ExpectNear(leaf->GetInverseWorldPoseMatrix() * pose, Matrix4x4().SetIdentity(), 1e-4f);

    // R(world rotation) times the world scale matrix gives back the world 3x3.
    Matrix3x3 rotation;
    // The scale matrix is what is left of the world 3x3 once the rotation is taken out, so it can
    // have off-diagonal terms in a sheared chain. The rotation has to stand on the left of the
    // product to restore the columns.
    QuaternionToMatrix3x3(leaf->GetWorldRotation(), rotation);
    Matrix3x3 product = rotation;
    product.MultiplyInPlace(leaf->GetWorldScaleMatrix());
    for (int c = 0; c < 3; ++c)
        ExpectNear(product.GetColumn(c), reference.GetAxis(c), 1e-3f);
}

TEST_F(WorldValuesTest, ApproximateWorldScaleIsTheDiagonalOfTheScaleMatrix)
{
    Matrix4x4 reference;
    Transform* leaf = TransformOf(MakeChain({{{1, 0, 0}, {0, 0, 0, 1}, {2, 3, 4}},
                                             {{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 2}}},
                                            reference)
                                      .back());
    // With identity rotations the scales multiply per axis: 2 * 1, 3 * 1 and 4 * 2 give (2, 3, 8).
    ExpectNear(leaf->GetApproxWorldScale(), Vector3(2, 3, 8));
    const Matrix3x3 m = leaf->GetWorldScaleMatrix();
    EXPECT_NEAR(m.Get(0, 1), 0.0f, 1e-5f);
    EXPECT_NEAR(m.Get(2, 2), 8.0f, 1e-4f);
}

TEST_F(WorldValuesTest, AMirroredParentKeepsRotationsProper)
{
    Matrix4x4 reference;
    // The parent's -1 on x flips handedness, which a quaternion cannot express. The reflection
    // must therefore stay in the matrix, while the rotation keeps unit length and preserves the
    // length of directions.
    auto chain = MakeChain({{{0, 0, 0}, {0, 0.3f, 0, 0.95f}, {-1, 1, 1}},
                            {{1, 0, 0}, {0.2f, 0.1f, 0.5f, 0.8f}, {1, 1, 1}}},
                           reference);
    Transform* child = TransformOf(chain.back());
    EXPECT_NEAR(QuaternionLength(child->GetWorldRotation()), 1.0f, 1e-5f);
    const Vector3 d = Normalize(Vector3(1, 2, -0.5f));
    EXPECT_NEAR(child->RotateToWorld(d).Magnitude(), 1.0f, 1e-5f);
    EXPECT_NEAR(child->RotateToLocal(d).Magnitude(), 1.0f, 1e-5f);
    ExpectNear(child->GetWorldMatrix(), reference);
    ExpectNear(child->WorldPointToLocal(child->LocalPointToWorld(Vector3(1, 2, 3))), Vector3(1, 2, 3), 1e-3f);
}

TEST_F(WorldValuesTest, AZeroScaleGivesFiniteInversesAndLocalPoints)
{
    Matrix4x4 reference;
    // The parent flattens x with 0 and the child flattens y with -0.0f, so the world matrix has no
    // true inverse and a plain 1 / scale would give infinities. The checks ask for finite results,
    // not for particular values.
    auto chain = MakeChain({{{0, 0, 0}, {0, 0, 0, 1}, {0, 1, 1}}, {{1, 1, 1}, {0, 0, 0, 1}, {1, -0.0f, 2}}},
                           reference);
    Transform* child = TransformOf(chain.back());
    const Matrix4x4 inverse = child->GetInverseWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(inverse[i])) << i;
    EXPECT_TRUE(IsFinite(child->WorldPointToLocal(Vector3(3, 4, 5))));
    EXPECT_TRUE(IsFinite(child->WorldVectorToLocal(Vector3(3, 4, 5))));
}

TEST_F(WorldValuesTest, WorldSettersGiveBackTheirValue)
{
    Matrix4x4 reference;
    auto chain = MakeChain(kChain, reference);
    Transform* leaf = TransformOf(chain.back());
    const Vector3 position(3, -2, 7);
    const Quaternion rotation = Normalize(Quaternion(0.4f, -0.3f, 0.2f, 0.8f));
    // The leaf has two rotated, unevenly scaled ancestors, so the world value must be converted to
    // a local one before it is stored.
    leaf->SetWorldPosition(position);
    ExpectNear(leaf->GetWorldPosition(), position, 1e-3f);
    leaf->SetWorldRotation(rotation);
    ExpectSameRotation(leaf->GetWorldRotation(), rotation);
    leaf->SetWorldPose(Vector3(-1, 0, 2), Quaternion(0, 0, 0, 1));
    ExpectNear(leaf->GetWorldPosition(), Vector3(-1, 0, 2), 1e-3f);
    ExpectSameRotation(leaf->GetWorldRotation(), Quaternion(0, 0, 0, 1));
    // Compared exactly, because a root has no parent conversion that could round.
    TransformOf(chain.front())->SetWorldPosition(Vector3(9, 9, 9));
    EXPECT_EQ(TransformOf(chain.front())->GetLocalPosition(), Vector3(9, 9, 9)) << "a root stores the value";

    const Vector3 localPoint(0.5f, 1, -1), target(10, 0, 0);
    leaf->SetWorldPositionOfLocalPoint(target, localPoint);
    ExpectNear(leaf->LocalPointToWorld(localPoint), target, 1e-3f);

    // Drops the messages of the setters above. Unlike SetLocalPositionNoNotify, which leaves 0x01
    // in the change byte, the world variant leaves 0.
    Received().clear();
    leaf->SetWorldPositionNoNotify(Vector3(1, 1, 1));
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(leaf->GetTree()->changeBytes[leaf->GetSlot()], 0) << "no change byte either";
}

TEST_F(WorldValuesTest, PoseAndScaleMatrixChangesNoByteAndAnswersWhetherItChanged)
{
    Matrix4x4 reference;
    auto chain = MakeChain({{{1, 0, 0}, {0, 0.6f, 0, 0.8f}, {2, 2, 2}}, {{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
                           reference);
    Transform* child = TransformOf(chain.back());
    TransformTree& tree = *child->GetTree();
    const int32_t slot = child->GetSlot();
    Vector3 position;
    Quaternion rotation;
    child->GetWorldPose(position, rotation);
    const Matrix3x3 scale = child->GetWorldScaleMatrix();
    // The conversions may round once; the same values a second time change nothing.
    tree.SetWorldPoseAndScaleMatrix(slot, position, rotation, scale);
    EXPECT_FALSE(tree.SetWorldPoseAndScaleMatrix(slot, position, rotation, scale));
    ExpectNear(child->GetLocalScale(), Vector3(1, 1, 1), 1e-4f);

    Matrix3x3 bigger = scale;
    // The parent scales evenly by 2, so the child's world scale matrix has 2 on its diagonal and
    // this makes it (2, 6, 2). With the parent's 2 divided out, the local scale becomes (1, 3, 1).
    bigger.Scale(Vector3(1, 3, 1));
    Received().clear();
    EXPECT_TRUE(tree.SetWorldPoseAndScaleMatrix(slot, position + Vector3(0, 0, 1), rotation, bigger));
    EXPECT_EQ(tree.changeBytes[slot], 0);
    EXPECT_TRUE(Received().empty());
    ExpectNear(child->GetLocalScale(), Vector3(1, 3, 1), 1e-3f);
    ExpectNear(child->GetWorldPosition(), position + Vector3(0, 0, 1), 1e-3f);
}

} // namespace
