// The transform family's bindings over the script runtime on Mono: sibling
// order, paths, parenting, children, capacity and the rotation helpers.

#include "MonoScriptFixture.h"

#include "scene/transform/Transform.h"
#include "bindings/TransformBindings.h"
#include "object/managed/ScriptExceptions.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cmath>
#include <vector>

namespace
{

// Keeps the entities made by Node in creation order. A parent must exist before Node can take it,
// so a child stands later in the list than its parent.
class TransformBindingsOnMonoTest : public MonoScriptFixture
{
protected:
    // Makes an entity and a transform, joins them, and sets the parent before Activate, so the
    // node is already in its place when it becomes active. The caller gets the transform; the
    // entity is kept in made for TearDown.
    Transform* Node(const char* name, Transform* parent)
    {
        auto* node = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->SetName(name);
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->AddComponent(transform);
        if (parent)
            transform->SetParent(parent);
        node->Activate();
        made.push_back(node);
        return transform;
    }
    void TearDown() override
    {
        // Walks backwards so that children go before their parents and no entry is reached after
        // its ancestor was destroyed.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        MonoScriptFixture::TearDown();
    }
    static ScriptObject* W(SceneObject* object) { return GetOrCreateScriptObject(object); }
    static SceneObject* Native(ScriptObject* wrapper)
    {
        return wrapper ? static_cast<SceneObject*>(GetScriptWrapperTarget(wrapper)) : nullptr;
    }
    std::vector<Entity*> made;
};

TEST_F(TransformBindingsOnMonoTest, SiblingOrderPathsParentingAndChildren)
{
    Transform* root = Node("root", nullptr);
    Transform* a = Node("a", root);
    Transform* b = Node("b", root);
    Transform* c = Node("c", root);
    struct Row
    {
        int32_t index;
        int32_t expected;
    };
    // Each row starts from where the row before left a: 0, then 2 because 1000 is past the last of
    // three children, still 2 for -5, then 1, which leaves the order b, a, c.
    for (const Row& row : {Row{0, 0}, Row{1000, 2}, Row{-5, 2}, Row{1, 1}})
    {
        TransformSetSiblingIndex(W(a), row.index);
        EXPECT_EQ(TransformGetSiblingIndex(W(a)), row.expected) << row.index;
    }

    // The path steps down to a, back up to root and down to b, so a parent step may stand in the
    // middle of a path.
    EXPECT_EQ(Native(TransformFind(W(root), NewScriptString("a/../b"))), b);
    EXPECT_EQ(Native(TransformFind(W(a), NewScriptString(".."))), root);
    EXPECT_EQ(TransformFind(W(root), NewScriptString("../a")), nullptr) << "a parent step at a root";
    EXPECT_EQ(TransformFind(W(root), NewScriptString("missing")), nullptr);

    // Asking for the parent it already has counts as success, while a refused cycle answers 0 and
    // leaves a under root, as the checks below rely on.
    EXPECT_EQ(TransformSetParent(W(a), W(root)), 1) << "unchanged";
    EXPECT_EQ(TransformSetParent(W(root), W(a)), 0) << "a cycle";
    EXPECT_EQ(TransformIsChildOf(W(a), W(root)), 1);
    EXPECT_EQ(TransformIsChildOf(W(a), W(a)), 1);
    EXPECT_EQ(TransformIsChildOf(W(root), W(a)), 0);
    EXPECT_THROW(TransformIsChildOf(W(a), nullptr), ScriptRaise);

    EXPECT_EQ(Native(TransformGetChild(W(root), 2)), root->GetChildTransform(2));
    EXPECT_THROW(TransformGetChild(W(root), 3), ScriptRaise);
    EXPECT_THROW(TransformGetChild(W(root), -1), ScriptRaise);

    {
        LogCapture log;
        // The hierarchy holds four transforms, so a capacity of 1 cannot be met: one record is
        // logged and the capacity stays at 4 or more.
        TransformSetHierarchyCapacity(W(root), 1);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_GE(TransformGetHierarchyCapacity(W(root)), 4);
        TransformSetHierarchyCapacity(W(root), 16);
        EXPECT_EQ(TransformGetHierarchyCapacity(W(root)), 16);
        EXPECT_EQ(TransformGetHierarchyCount(W(root)), 4);
    }

    TransformDetachChildren(W(root));
    EXPECT_EQ(TransformGetChildCount(W(root)), 0);
    EXPECT_EQ(c->GetParent(), nullptr);
}

TEST_F(TransformBindingsOnMonoTest, RotationHelpers)
{
    Transform* t = Node("t", nullptr);
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    Quaternion before;
    TransformGetWorldRotation(W(t), &before);
    TransformRotateAroundAxis(W(t), &zero, 90.0f);
    Quaternion after;
    TransformGetWorldRotation(W(t), &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a zero axis changes nothing";

    // Looking straight up with up also straight up: the shortest turn from forward.
    const Vector3 target(0.0f, 10.0f, 0.0f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // The view direction and up are parallel, so up cannot settle the roll, and only the forward
    // direction is checked.
    TransformLookAt(W(t), &target, &up);
    const Vector3 forward = t->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(forward.y, 1.0f, 1e-4f);
    // A target at the transform's own position changes nothing more.
    TransformGetWorldRotation(W(t), &before);
    const Vector3 here = t->GetWorldPosition();
    // The look direction has no length here, so the rotation must stay the same bit for bit.
    TransformLookAt(W(t), &here, &up);
    TransformGetWorldRotation(W(t), &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // An ordinary look and a turn about y.
    Transform* u = Node("u", nullptr);
    const Vector3 right(10.0f, 0.0f, 0.0f);
    TransformLookAt(W(u), &right, &up);
    EXPECT_NEAR(u->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f)).x, 1.0f, 1e-4f);
    // The axis has length 2 on purpose. A turn of 90 degrees takes forward from x onto the z axis;
    // an angle scaled by that length would be 180 and leave z near 0.
    const Vector3 yAxis(0.0f, 2.0f, 0.0f);
    TransformRotateAroundAxis(W(u), &yAxis, -90.0f);
    EXPECT_NEAR(std::fabs(u->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f)).z), 1.0f, 1e-4f);
    EXPECT_THROW(TransformGetWorldRotation(nullptr, &after), ScriptRaise);
}

} // namespace
