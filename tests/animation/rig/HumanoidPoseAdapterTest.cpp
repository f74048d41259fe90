/*
 * Drives a pose adapter that links a humanoid rig to a transform hierarchy, writing poses to the
 * transforms and reading them back. A pose is a position, a rotation and a fixed-size array of
 * values. The tests cover refusal to bind, a round trip within tolerances, and a hierarchy that
 * lacks some of the rig's nodes. The last test changes or destroys what an adapter depends on and
 * expects its calls to return false from then on, while an adapter on another rig keeps working.
 */
#include "RigFixtures.h"

#include "animation/rig/HumanoidPoseAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace
{
using Values = std::array<float, HumanoidPoseAdapter::kValueCount>;

class HumanoidPoseAdapterTest : public RigFixture
{
protected:
    // The array has kValueCount entries, and the adapter receives only a raw pointer to it, so its
    // size must stay tied to that constant.
    struct Pose
    {
        Vector3 position;
        Quaternion rotation;
        Values values{};
    };
    static bool Get(HumanoidPoseAdapter& adapter, Pose& pose)
    {
        return adapter.GetPose(pose.position, pose.rotation, pose.values.data());
    }
    static bool Set(HumanoidPoseAdapter& adapter, const Pose& pose)
    {
        return adapter.SetPose(pose.position, pose.rotation, pose.values.data());
    }
    static float Length(const Quaternion& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
};

TEST_F(HumanoidPoseAdapterTest, AnAdapterWithoutAHumanoidRigAndRootAnswersFalse)
{
    RigFixtureHierarchy h;
    CharacterRig* humanoid = BuildHumanoidFixtureRig(&h);
    CharacterRig* generic = BuildGenericFixtureRig();
    CharacterRig* empty = NewRig();
    Transform* root = TransformOf(h.Root());
    struct Case
    {
        CharacterRig* rig;
        Transform* root;
    };
    // Each case spoils one input: no rig, a generic rig, a rig nothing was built into, and a
    // humanoid rig without a root.
    for (const Case& c : {Case{nullptr, root}, Case{generic, root}, Case{empty, root}, Case{humanoid, nullptr}})
    {
        HumanoidPoseAdapter adapter(c.rig, c.root);
        Pose pose;
        EXPECT_FALSE(adapter.IsBound());
        EXPECT_FALSE(Get(adapter, pose));
        EXPECT_FALSE(Set(adapter, pose));
    }
    EXPECT_EQ(humanoid->GetUsers().GetCount(), 0u) << "a refused adapter does not join the rig's users";
}

TEST_F(HumanoidPoseAdapterTest, SetThenGetGivesTheValuesBackAndWritesNoScale)
{
    RigFixtureHierarchy h;
    CharacterRig* rig = BuildHumanoidFixtureRig(&h);
    HumanoidPoseAdapter adapter(rig, TransformOf(h.Root()));
    ASSERT_TRUE(adapter.IsBound());
    Pose rest;
    // Read before anything is posed, so it gives the reference for the zero check and the base for
    // the pose below.
    ASSERT_TRUE(Get(adapter, rest));
    EXPECT_NEAR(Length(rest.rotation), 1.0f, 1e-5f);
    for (float v : rest.values)
        EXPECT_NEAR(v, 0.0f, 2e-3f) << "the built pose is the rig's default";

    // A few body and finger values well inside the limits.
    Pose pose = rest;
    pose.position = Vector3(rest.position.x + 0.1f, rest.position.y, rest.position.z - 0.2f);
    const float angle = 0.3f;
    // A turn of 0.3 radians about Y. The half angle 0.15 gives y of about 0.149 and w of about
    // 0.989, a unit quaternion.
    pose.rotation = Quaternion(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2));
    // (Twists the retargeting hands on to other bones, such as the feet's, stay 0.)
    for (uint32_t dof : {0u, 4u, 10u, 31u, 40u})
        pose.values[dof] = 0.3f;
    // Offsets from each hand's first value, so one finger value is set on each hand, with the
    // opposite sign to the body values.
    for (uint32_t dof : {kRigFirstHandDof + 1u, kRigSecondHandDof + 5u})
        pose.values[dof] = -0.4f;

    std::vector<Vector3> scales;
    // Stored in entity order, so index i below refers to the same entity. The comparison there is
    // exact because Set must leave scale alone, not write back something close.
    for (Entity* e : h.entities)
        scales.push_back(TransformOf(e)->GetLocalScale());
    TransformOf(h.Named("LeftLeg"))->SetLocalScale(Vector3(1, 1, 1));
    ASSERT_TRUE(Set(adapter, pose));
    for (size_t i = 0; i < h.entities.size(); ++i)
    {
        const Vector3 s = TransformOf(h.entities[i])->GetLocalScale();
        EXPECT_EQ(s.x, scales[i].x);
        EXPECT_EQ(s.y, scales[i].y);
    }
    // An identity rotation has w equal to 1, so any other w means the bone is rotated.
    EXPECT_NE(TransformOf(h.Named("Spine"))->GetLocalRotation().w, 1.0f) << "the spine turned";

    Pose back;
    ASSERT_TRUE(Get(adapter, back));
    EXPECT_NEAR(back.position.x, pose.position.x, 2e-3f);
    EXPECT_NEAR(back.position.y, pose.position.y, 2e-3f);
    EXPECT_NEAR(back.position.z, pose.position.z, 2e-3f);
    EXPECT_NEAR(Length(back.rotation), 1.0f, 1e-5f);
    // q and -q are the same rotation, hence the absolute value of the dot product. The x and z
    // terms are left out because they are zero in the pose that was set.
    EXPECT_NEAR(std::fabs(back.rotation.y * pose.rotation.y + back.rotation.w * pose.rotation.w), 1.0f, 1e-3f);
    // Covers the values that were not set too, so movement leaking from one value into another
    // shows up.
    for (uint32_t i = 0; i < HumanoidPoseAdapter::kValueCount; ++i)
        EXPECT_NEAR(back.values[i], pose.values[i], 1e-2f) << "value " << i;
}

TEST_F(HumanoidPoseAdapterTest, NodesWithoutATransformAreSkipped)
{
    CharacterRig* rig = BuildHumanoidFixtureRig();
    // A second character lacking the jaw and one finger tip (both leaves).
    std::vector<RigFixtureNode> nodes;
    // Maps an old node index to its new one, or -1 if dropped. If node 5 goes, old node 6 becomes
    // 5.
    std::vector<int32_t> newIndex;
    for (const RigFixtureNode& n : HumanoidNodes())
    {
        const bool dropped = n.name == "Jaw" || n.name == "LeftFinger4.2";
        newIndex.push_back(dropped ? -1 : int32_t(nodes.size()));
        if (dropped)
            continue;
        nodes.push_back(n);
        // The lookup works because parents come before their children in the list. Only leaves are
        // dropped, so no kept node looks up a -1.
        if (n.parent >= 0)
            nodes.back().parent = newIndex[size_t(n.parent)];
    }
    RigFixtureHierarchy h = MakeHierarchy(nodes);
    // The rig was built from the full character, so it has nodes for which this hierarchy offers
    // no transform.
    HumanoidPoseAdapter adapter(rig, TransformOf(h.Root()));
    Pose pose;
    ASSERT_TRUE(Get(adapter, pose));
    pose.values[0] = 0.3f;
    ASSERT_TRUE(Set(adapter, pose));
    Pose back;
    ASSERT_TRUE(Get(adapter, back));
    EXPECT_NEAR(back.values[0], 0.3f, 1e-2f);
}

TEST_F(HumanoidPoseAdapterTest, TheAdapterLetsGoWhenItsRigChangesOrGoes)
{
    RigFixtureHierarchy h;
    CharacterRig* rig = BuildHumanoidFixtureRig(&h);
    Transform* root = TransformOf(h.Root());
    auto changed = std::make_unique<HumanoidPoseAdapter>(rig, root);
    auto destroyed = std::make_unique<HumanoidPoseAdapter>(rig, root);
    // Shares the root but has its own rig, so it is not among the two users counted below.
    HumanoidPoseAdapter untouched(BuildHumanoidFixtureRig(), root);
    EXPECT_EQ(rig->GetUsers().GetCount(), 2u);
    Pose pose;
    ASSERT_TRUE(Get(*changed, pose));

    // New data for the rig: its old blob is gone.
    rig->SetData(rig->GetData(), rig->GetPathTable());
    EXPECT_FALSE(Get(*changed, pose));
    EXPECT_FALSE(Set(*changed, pose));
    EXPECT_FALSE(Get(*destroyed, pose));
    EXPECT_EQ(rig->GetUsers().GetCount(), 0u) << "both let go of the rig";

    // A fresh adapter on the rig, then the rig goes.
    destroyed = std::make_unique<HumanoidPoseAdapter>(rig, root);
    ASSERT_TRUE(Get(*destroyed, pose));
    // Taken off the fixture's list first, so that no pointer to a destroyed rig stays there. The
    // rig must be in the list, as erasing end() is undefined.
    m_Rigs.erase(std::find(m_Rigs.begin(), m_Rigs.end(), rig));
    DestroySceneObject(rig);
    EXPECT_FALSE(Set(*destroyed, pose));
    EXPECT_FALSE(destroyed->IsBound());
    // Both adapters are destroyed after their rig, so their destructors must cope with it being
    // gone.
    destroyed.reset();
    changed.reset();
    EXPECT_TRUE(Get(untouched, pose)) << "an adapter whose rig stays keeps working";

    // Its root transform destroyed, the adapter lets go too.
    RigFixtureHierarchy other = MakeHierarchy(HumanoidNodes());
    // Uses the last rig still listed now that the destroyed one is off the list; here the rig
    // stays and only the root goes.
    HumanoidPoseAdapter orphaned(m_Rigs.back(), TransformOf(other.Root()));
    ASSERT_TRUE(Get(orphaned, pose));
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), other.Root()));
    DestroyEntityWithComponents(other.Root());
    EXPECT_FALSE(Set(orphaned, pose));
    EXPECT_FALSE(Get(orphaned, pose));
}
} // namespace
