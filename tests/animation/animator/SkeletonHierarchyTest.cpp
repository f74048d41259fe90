/*
 * Checks the matching of transform trees against a skeleton, and the removal and rebuilding of
 * such trees. Matching compares CRC32 hashes of slash-separated paths or of single names to pick
 * children, skeleton roots and an Animator's binding root. Flattening strips a character down to
 * the transforms still needed and clears keepsHierarchy; unflattening rebuilds the bones from the
 * rig and sets it again. Roots and rigs made through the fixture are recorded, and what is left of
 * them is destroyed after each test.
 */
#include "../../object/EntityTestSupport.h"
#include "../binding/ArmRig.h"
#include "animation/animator/Animator.h"
#include "animation/animator/SkeletonHierarchy.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/rig/CharacterRig.h"
#include "core/hash/Crc32.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/GraphBehaviour.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Node, ArmRigAsset and AnimatorOn assemble a character. TearDown knows only the recorded roots
// and rigs, so a test destroys other objects, such as a Mesh, itself.
class SkeletonHierarchyTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterClipAssetBaseClass();
        RegisterAnimationControllerBaseClass();
        RegisterCharacterRig();
        RegisterAnimatorClass();
        RegisterRendererClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterSkinnedRendererClass();
    }
    void TearDown() override
    {
        // Whatever the test left of its trees goes children first.
        for (Entity* root : m_Roots)
        {
            // The id recorded at creation is looked up before the pointer is used: a root the test
            // has already destroyed no longer resolves to the same entity and is skipped
            // untouched.
            if (FindLiveEntity(m_RootIds[root]) != root)
                continue;
            DynamicArray<Transform*> all(MemoryCategory(68));
            CollectTransformsDepthFirst(*TransformOf(root), all);
            // Depth-first order lists a parent ahead of its children, hence the walk from the end.
            // The unsigned counter is tested before it is decremented: three entries give 2, 1, 0,
            // and an empty list gives no pass.
            for (uint32_t i = all.size(); i-- > 0;)
                DestroyEntityWithComponents(all[i]->GetEntity());
        }
        for (CharacterRig* rig : m_Rigs)
            DestroySceneObject(rig);
        EntityFixture::TearDown();
    }

    // A tree from "name(child,child(grandchild))"-free code: a node below a parent.
    Entity* Node(const char* name, Entity* parent = nullptr)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        entity->AddComponent(Make<Transform>());
        if (parent)
            Parent(parent, entity);
        else
        {
            // Only parentless nodes are recorded; TearDown reaches the others through their root,
            // so they have to stay below it to be cleaned up.
            m_Roots.push_back(entity);
            m_RootIds[entity] = entity->GetInstanceId();
        }
        return entity;
    }
    // The arm rig (root, "arm" at 1, 2, 3, "arm/hand") with its path table.
    CharacterRig* ArmRigAsset()
    {
        PagedBlobAllocator allocator;
        RigDescription* data = MakeArmRig(allocator);
        RigPathTable table;
        InsertPathId(table, "arm");
        InsertPathId(table, "arm/hand");
        CharacterRig* rig = Make<CharacterRig>();
        rig->SetData(data, table);
        m_Rigs.push_back(rig);
        return rig;
    }
    Animator* AnimatorOn(Entity* entity, CharacterRig* rig)
    {
        auto* animator = Make<Animator>();
        entity->AddComponent(animator);
        animator->rig = rig ? rig->GetInstanceId() : 0;
        return animator;
    }
    static Transform* T(Entity* e) { return TransformOf(e); }
    static std::vector<std::string> ChildNames(Transform* t)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < t->GetChildCount(); ++i)
            names.push_back(t->GetChildTransform(i)->GetName());
        return names;
    }

    std::vector<Entity*> m_Roots;
    std::map<Entity*, InstanceId> m_RootIds;
    std::vector<CharacterRig*> m_Rigs;
};

// A skeleton of nodes given by path, parents by index.
struct SkeletonFixture
{
    // The two lists run in parallel and must have equal length; a parent of -1 marks the root.
    // Each id is the hash of the full path, such as "hips/spine", not of the last name.
    SkeletonFixture(std::vector<std::string> paths, std::vector<int32_t> parents)
    {
        skeleton = CreateSkeleton(uint32_t(paths.size()), 0, allocator);
        for (uint32_t i = 0; i < paths.size(); ++i)
        {
            skeleton->nodes[i].parent = parents[i];
            skeleton->ids[i] = CRC32OfString(paths[i].c_str());
        }
    }
    // Owns the memory the skeleton lies in, so the skeleton pointer is valid only while this
    // object lives.
    PagedBlobAllocator allocator;
    Skeleton* skeleton;
};

TEST_F(SkeletonHierarchyTest, PathHashesBuiltOneNameAtATimeEqualTheHashOfTheJoinedPath)
{
    EXPECT_EQ(PathHashOfState(kEmptyPathState), 0u);
    // The running state stays unfinished between names so that more text can follow;
    // PathHashOfState turns it into the final hash. A slash goes only between names: the first
    // append gives "hips", the next "hips/spine".
    uint32_t state = kEmptyPathState;
    for (const char* name : {"hips", "spine", "neck"})
        state = AppendPathHashName(state, name);
    EXPECT_EQ(PathHashOfState(state), CRC32OfString("hips/spine/neck"));
    EXPECT_EQ(PathHashOfState(AppendPathHashName(kEmptyPathState, "hips")), CRC32OfString("hips"));
}

TEST_F(SkeletonHierarchyTest, ChildSearchByPathHashWrapsAroundFromTheStartIndex)
{
    Entity* root = Node("root");
    for (const char* name : {"x", "y", "z"})
        Node(name, root);
    // The parent's path is passed in as a hash state, and the transform's own name plays no part:
    // the prefix is "base" although the parent is called "root".
    const uint32_t parent = AppendPathHashName(kEmptyPathState, "base");
    uint32_t state = 0;
    // Starting at index 2, the search looks at "z" first and wraps around to "x" at 0. On success
    // state holds the path state of the child found, the same form the parent's path came in.
    Transform* found = FindChildByPathHash(*T(root), parent, CRC32OfString("base/x"), state, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetName(), "x");
    EXPECT_EQ(PathHashOfState(state), CRC32OfString("base/x"));
    EXPECT_EQ(FindChildByPathHash(*T(root), parent, CRC32OfString("base/w"), state, 1), nullptr);

    // Name matches: each child's own name against every hash.
    const uint32_t hashes[] = {CRC32OfString("x"), CRC32OfString("z"), CRC32OfString("x"), CRC32OfString("base/y")};
    // The hash of "x" is listed twice and counts twice, "z" counts once, and the hash of "base/y"
    // matches no bare name, which makes 3.
    EXPECT_EQ(CountNameMatches(*T(root), 4, hashes), 3);
}

TEST_F(SkeletonHierarchyTest, TheRootSearchTakesTheBestScoreTheFirstOnTiesAndPathsMustMatchTheirDepth)
{
    SkeletonFixture rig({"", "hips", "hips/spine"}, {-1, 0, 1});
    // One entry per skeleton node, in node order: the hash of the last name alone, where the
    // skeleton's ids hash whole paths.
    const uint32_t names[] = {0, CRC32OfString("hips"), CRC32OfString("spine")};
    struct Case
    {
        const char* label;
        bool usePaths;
        const char* expected; // null: none
    };

    // scene: decoy/hips (1 match), twinA/hips/spine (2), twinB/hips/spine (2), flat/{hips,spine}
    Entity* scene = Node("scene");
    Node("hips", Node("decoy", scene));
    Node("spine", Node("hips", Node("twinA", scene)));
    Node("spine", Node("hips", Node("twinB", scene)));
    Entity* flat = Node("flat", scene);
    Node("hips", flat);
    Node("spine", flat);

    for (const Case& c : {Case{"paths: the first of two equal subtrees", true, "twinA"},
                          // By names "flat" holds both names as children and wins over the twins' one.
                          Case{"names: the child names count", false, "flat"}})
    {
        // By paths, decoy scores 1, twinA 2, twinB 2 and flat 1: the first twin is kept because an
        // equal score does not replace it.
        Transform* best = FindSkeletonRootTransform(*rig.skeleton, names, *T(scene), c.usePaths);
        ASSERT_NE(best, nullptr) << c.label;
        EXPECT_STREQ(best->GetName(), c.expected) << c.label;
    }

    // In path mode "spine" beside "hips" is at the wrong depth: it scores 1, not 2.
    EXPECT_EQ(CountPathMatches(*T(flat), *rig.skeleton, 0, kEmptyPathState), 1);

    Entity* lonely = Node("lonely");
    Node("other", lonely);
    // Nothing matches here, so both modes return null instead of a best candidate with score 0.
    EXPECT_EQ(FindSkeletonRootTransform(*rig.skeleton, names, *T(lonely), true), nullptr);
    EXPECT_EQ(FindSkeletonRootTransform(*rig.skeleton, names, *T(lonely), false), nullptr);
}

TEST_F(SkeletonHierarchyTest, TheBindingRootIsTheMatchingSubtreeOrTheOwner)
{
    CharacterRig* rig = ArmRigAsset();
    Entity* character = Node("character");
    Entity* armature = Node("armature", character);
    // Seen from the armature, "arm" and "arm/hand" both match, so binding starts one level below
    // the Animator's owner.
    Node("hand", Node("arm", armature));
    Animator* animator = AnimatorOn(character, rig);
    EXPECT_EQ(animator->GetBindingRoot(), T(armature));

    // A reference naming an object of another class is no rig: the owner binds.
    animator->rig = animator->GetInstanceId();
    EXPECT_EQ(animator->ResolveRig(), nullptr);
    EXPECT_EQ(animator->GetBindingRoot(), T(character));
}

TEST_F(SkeletonHierarchyTest, LocalValuesAreWrittenAndQueuedOnlyWhenTheyChange)
{
    Entity* entity = Node("e");
    Transform* t = T(entity);
    const TransformHandle h = t->GetHierarchyHandle();
    const Vector3 one(1, 1, 1);
    struct Case
    {
        const char* label;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
        bool changed;
        uint8_t bits;
    };
    const Quaternion turn(0, 0.70710678f, 0, 0.70710678f);
    // The cases run in order on one transform, each starting from the values the last one wrote.
    // The byte is not one bit per argument: changing only the rotation gives 0x03 and changing
    // only the scale 0x0B, with the position unchanged in both.
    for (const Case& c : {Case{"same", Vector3(0, 0, 0), Quaternion::Identity(), one, false, 0},
                          Case{"position", Vector3(1, 0, 0), Quaternion::Identity(), one, true, 0x01},
                          Case{"rotation", Vector3(1, 0, 0), turn, one, true, 0x03},
                          Case{"scale", Vector3(1, 0, 0), turn, Vector3(2, 2, 2), true, 0x0B},
                          // A rotation of (almost) no length is the identity, which is a change back.
                          Case{"zero rotation", Vector3(1, 0, 0), Quaternion(0, 0, 0, 0), Vector3(2, 2, 2), true,
                               0x03}})
    {
        // Cleared so that the byte shows the bits of this call alone; the first case must leave it
        // at 0.
        h.tree->changeBytes[h.slot] = 0;
        EXPECT_EQ(SetLocalTransformIfChanged(*h.tree, h.slot, c.position, c.rotation, c.scale), c.changed) << c.label;
        EXPECT_EQ(h.tree->changeBytes[h.slot], c.bits) << c.label;
    }
    EXPECT_EQ(t->GetLocalRotation().w, 1.0f);
    EXPECT_EQ(t->GetLocalScale(), Vector3(2, 2, 2));
}

TEST_F(SkeletonHierarchyTest, FlatteningKeepsExposedBonesTheirAncestorsAndTransformsWithComponents)
{
    CharacterRig* rig = ArmRigAsset();
    Entity* character = Node("character");
    Entity* arm = Node("arm", character);
    // The arm at (1, 2, 3) and the hand at (0, 1, 0) below it put the hand at (1, 3, 3) in the
    // world, the place it must keep when it moves up to the owner.
    T(arm)->SetLocalPosition(Vector3(1, 2, 3));
    Entity* hand = Node("hand", arm);
    T(hand)->SetLocalPosition(Vector3(0, 1, 0));
    Node("tip", hand);
    Entity* prop = Node("prop", arm);
    // The extra component is what saves this entity: no exposed path names it, and it is no bone
    // of the rig.
    prop->AddComponent(Make<ProbeComponent>());
    Node("loose", character);
    Animator* animator = AnimatorOn(character, rig);

    const char* exposed[] = {"arm/hand"};
    FlattenTransformHierarchy(*character, exposed, 1);

    EXPECT_FALSE(animator->keepsHierarchy);
    // The bones sit under the owner in their world pose; the prop stays on its
    // bone; "tip" (below an exposed bone but itself plain) and "loose" are gone.
    std::vector<std::string> names = ChildNames(T(character));
    EXPECT_EQ(names, (std::vector<std::string>{"arm", "hand"}));
    EXPECT_EQ(ChildNames(T(arm)), (std::vector<std::string>{"prop"}));
    EXPECT_EQ(T(hand)->GetChildCount(), 0);
    const Vector3 world = T(hand)->GetWorldPosition();
    EXPECT_NEAR(world.y, 3.0f, 1e-5f);
    EXPECT_NEAR(world.z, 3.0f, 1e-5f);

    // Back again: "hand" goes under "arm" with the rig's rest pose.
    UnflattenTransformHierarchy(*character);
    EXPECT_TRUE(animator->keepsHierarchy);
    EXPECT_EQ(T(hand)->GetParent(), T(arm));
    // This is the rig's rest position, not the (0, 1, 0) the hand had before: flattening does not
    // remember local values.
    EXPECT_EQ(T(hand)->GetLocalPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(T(arm)->GetLocalPosition(), Vector3(1, 2, 3));

    // An entity that has its transforms is left alone.
    T(arm)->SetLocalPosition(Vector3(5, 5, 5));
    UnflattenTransformHierarchy(*character);
    EXPECT_EQ(T(arm)->GetLocalPosition(), Vector3(5, 5, 5));
}

TEST_F(SkeletonHierarchyTest, UnflatteningRecreatesTheBonesFlatteningDestroyed)
{
    CharacterRig* rig = ArmRigAsset();
    Entity* character = Node("character");
    // Both nodes stay at their default position, so the (1, 2, 3) found on the arm afterwards can
    // only come from the rig.
    Node("hand", Node("arm", character));
    Animator* animator = AnimatorOn(character, rig);

    FlattenTransformHierarchy(*character, nullptr, 0);
    EXPECT_EQ(T(character)->GetChildCount(), 0);

    UnflattenTransformHierarchy(*character);
    // The old arm and hand were destroyed, so the bones are looked up again by path; pointers
    // taken before flattening would dangle.
    Transform* arm = T(character)->FindByPath("arm");
    Transform* hand = T(character)->FindByPath("arm/hand");
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(arm->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(hand->GetWorldPosition().x, 1.0f, 1e-5f);
    EXPECT_TRUE(animator->keepsHierarchy);

    // Without a rig nothing moves either way.
    animator->rig = 0;
    FlattenTransformHierarchy(*character, nullptr, 0);
    EXPECT_TRUE(animator->keepsHierarchy);
    EXPECT_NE(T(character)->FindByPath("arm/hand"), nullptr);
}

TEST_F(SkeletonHierarchyTest, FlatteningDetachesSkinsAndUnflatteningRebindsThemFromTheirMeshesBoneHashes)
{
    CharacterRig* rig = ArmRigAsset();
    Entity* character = Node("character");
    Entity* arm = Node("arm", character);
    T(arm)->SetLocalPosition(Vector3(1, 2, 3));
    Entity* hand = Node("hand", arm);
    Animator* animator = AnimatorOn(character, rig);
    // The mesh's bones: the arm, the hand and a bone the rig does not have.
    Mesh* mesh = Make<Mesh>();
    // These hashes link a skin to the rig once its bone references are gone: unflattening finds
    // the root bone by this one and fills the bone array in the order of the list below.
    mesh->SetRootBoneNameHash(CRC32OfString("arm"));
    for (const char* path : {"arm", "arm/hand", "arm/elbow"})
        mesh->GetBoneNameHashes().PushBack(CRC32OfString(path));
    // One skin active, one on an inactive entity: both are handled.
    std::vector<SkinnedRenderer*> skins;
    for (bool active : {true, false})
    {
        Entity* body = Node(active ? "body" : "spare", character);
        auto* skin = Make<SkinnedRenderer>();
        body->AddComponent(skin);
        skin->SetMesh(mesh);
        skin->SetRootBone(T(arm));
        // Only two bones are bound although the mesh lists three, so the size of 3 checked at the
        // end shows that the array is rebuilt from the mesh, not restored.
        DynamicArray<InstanceId> bones(MemoryCategory(68));
        bones.PushBack(T(arm)->GetInstanceId());
        bones.PushBack(T(hand)->GetInstanceId());
        skin->SetBones(bones);
        if (!active)
            body->SetActive(false);
        skins.push_back(skin);
    }

    FlattenTransformHierarchy(*character, nullptr, 0);
    ASSERT_FALSE(animator->keepsHierarchy);
    for (SkinnedRenderer* skin : skins)
    {
        EXPECT_EQ(skin->GetRootBone(), nullptr);
        EXPECT_TRUE(skin->GetBones().empty());
        // Both skins were made at the default position below the character, so x 1 and z 3 show
        // that flattening moved them to the arm's place in the world.
        const Vector3 at = static_cast<Transform*>(skin->GetEntity()->GetTransform())->GetWorldPosition();
        EXPECT_NEAR(at.x, 1.0f, 1e-5f) << "the skin stands where its root bone stood";
        EXPECT_NEAR(at.z, 3.0f, 1e-5f);
    }

    UnflattenTransformHierarchy(*character);
    Transform* newArm = T(character)->FindByPath("arm");
    Transform* newHand = T(character)->FindByPath("arm/hand");
    ASSERT_NE(newArm, nullptr);
    ASSERT_NE(newHand, nullptr);
    for (SkinnedRenderer* skin : skins)
    {
        EXPECT_EQ(skin->GetRootBone(), newArm);
        const DynamicArray<InstanceId>& bones = skin->GetBones();
        ASSERT_EQ(bones.size(), 3u);
        EXPECT_EQ(bones[0], newArm->GetInstanceId());
        EXPECT_EQ(bones[1], newHand->GetInstanceId());
        EXPECT_EQ(bones[2], 0) << "a bone the rig cannot place is an empty entry";
    }
    DestroySceneObject(mesh);
}

} // namespace
