#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/TransformBase.h"
#include "serialize/TransferEntries.h"

class Scene;
class Transform;

// The intrusive list of a scene's root transforms, oldest first.
struct SceneRootList
{
    SceneRootList() { head.InitHead(); }
    ListNode head;
    // The scene that holds the list; null for a list of no scene.
    Scene* owner = nullptr;
};

struct SceneRootLink : ListNode
{
    Transform* owner = nullptr;
};

// Places an entity in the scene: local values relative to the parent, and the
// parent and ordered children links of the hierarchy. The hierarchy data here
// is the least the object model needs: the local values kept by each transform
// and a mark that the data of its tree was built.
class Transform : public TransformBase
{
    GANNET_CLASS(Transform, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    Transform(MemoryCategory category, int32_t creationMode);
    ~Transform() override;

    Transform* GetParentTransform() const override { return m_Parent; }
    int32_t GetChildCount() const override { return int32_t(m_Children.size()); }
    Transform* GetChildTransform(int32_t index) const override { return m_Children[uint32_t(index)]; }
    void HandOverInto(TransformBase& target, bool copyValues) override;
    void DetachFromParent(bool updateHierarchy) override;
    // Leaves the root list, the parent and the children while still on the main
    // thread: a transform released in a batch is deleted later on another thread,
    // and its destructor must not touch objects that are still in use.
    void AboutToDestroy() override;
    // A parentless transform that is in no file and no root list joins the receiving one.
    void WakeAfterLoad(int32_t mode) override;

    // Appends a child that has no parent, without any notification.
    void AppendChild(Transform* child);

    // Builds the data of the whole tree when this transform has none yet.
    void EnsureHierarchyData();
    // Rebuilds the data of the whole tree, from its root.
    void RebuildHierarchyData();
    bool HasHierarchyData() const { return m_HasHierarchyData; }

    // The scene whose root list holds the tree's root; null when none.
    SceneRootList* GetScene() const;
    // The root list this transform is in; null when none.
    SceneRootList* GetRootList() const { return m_Scene; }
    // Nothing when in no list.
    void LeaveRootList();
    // Nothing when already in a list.
    void JoinRootList(SceneRootList* scene);

    Vector3 GetLocalPosition() const { return m_LocalPosition; }
    Quaternion GetLocalRotation() const { return m_LocalRotation; }
    Vector3 GetLocalScale() const { return m_LocalScale; }
    void SetLocalPositionNoNotify(const Vector3& position) { m_LocalPosition = position; }
    void SetLocalRotationNoNotify(const Quaternion& rotation) { m_LocalRotation = rotation; }
    void SetLocalScaleNoNotify(const Vector3& scale) { m_LocalScale = scale; }

private:
    void MarkTree(bool built, int32_t depth);
    void UnlinkFromParent();
    void UnlinkAll();

    bool m_HasHierarchyData;
    Quaternion m_LocalRotation;
    Vector3 m_LocalPosition;
    Vector3 m_LocalScale;
    DynamicArray<Transform*> m_Children;
    Transform* m_Parent;
    SceneRootLink m_RootLink;
    SceneRootList* m_Scene;
};

// The root list that new parentless transforms join (the scene manager's receiving
// scene); null for none.
void SetNewRootListProvider(SceneRootList* (*provider)());

// A transform placed by an anchor of two values.
class AnchoredTransform : public Transform
{
    GANNET_CLASS(AnchoredTransform, Transform)
    GANNET_TRANSFER_ENTRIES()
public:
    using Transform::Transform;

    void SetAnchor(float x, float y) { m_Anchor = Vector2(x, y); }
    Vector2 GetAnchor() const { return m_Anchor; }

private:
    Vector2 m_Anchor;
};

void RegisterTransformClass();
void RegisterAnchoredTransformClass();
