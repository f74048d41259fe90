#include "scene/transform/Transform.h"

#include "core/memory/DynamicArray.h"
#include "object/Entity.h"
#include "types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(Transform)
GANNET_DEFINE_TRANSFER_ENTRIES(AnchoredTransform)

void RegisterTransformClass()
{
    RegisterClass<Transform>({kTransformClassId, "Transform"});
    SetTransformClass(Transform::GetClassTypeInfo());
}

void RegisterAnchoredTransformClass()
{
    RegisterClass<AnchoredTransform>({kAnchoredTransformClassId, "AnchoredTransform", "Engine"});
}

Transform::Transform(MemoryCategory category, int32_t creationMode)
    : TransformBase(category, creationMode), m_HasHierarchyData(false),
      m_LocalRotation(Quaternion::Identity()), m_LocalPosition(0, 0, 0), m_LocalScale(1, 1, 1),
      m_Children(category), m_Parent(nullptr), m_Scene(nullptr)
{
    m_RootLink.owner = this;
}

Transform::~Transform()
{
    UnlinkAll();
}

void Transform::UnlinkFromParent()
{
    Transform* parent = m_Parent;
    if (!parent)
        return;
    m_Parent = nullptr;
    DynamicArray<Transform*>& siblings = parent->m_Children;
    for (uint32_t i = 0; i < siblings.size(); ++i)
    {
        if (siblings[i] == this)
        {
            siblings.Erase(&siblings[i], &siblings[i] + 1);
            break;
        }
    }
}

void Transform::UnlinkAll()
{
    LeaveRootList();
    // Neither the parent nor the children may keep a pointer to a destroyed transform.
    UnlinkFromParent();
    for (Transform* child : m_Children)
    {
        if (child && child->m_Parent == this)
            child->m_Parent = nullptr;
    }
    m_Children.ResizeUninitialized(0);
}

void Transform::AboutToDestroy()
{
    TransformBase::AboutToDestroy();
    UnlinkAll();
}

void Transform::DetachFromParent(bool updateHierarchy)
{
    Transform* parent = m_Parent;
    if (!parent)
        return;
    UnlinkFromParent();
    if (updateHierarchy)
    {
        parent->RebuildHierarchyData();
        RebuildHierarchyData();
    }
}

void Transform::AppendChild(Transform* child)
{
    if (!child || child->m_Parent || child == this)
        return;
    child->LeaveRootList();
    child->m_Parent = this;
    m_Children.PushBack(child);
}

void Transform::MarkTree(bool built, int32_t depth)
{
    // An explicit stack rather than recursion: a looped hierarchy from damaged
    // data is walked to the depth limit without using up the thread's stack.
    struct Pending
    {
        Transform* transform;
        int32_t depth;
    };
    DynamicArray<Pending> pending(MemoryCategory::Temporary);
    pending.PushBack({this, depth});
    while (!pending.empty())
    {
        const Pending next = pending[pending.size() - 1];
        pending.ResizeUninitialized(pending.size() - 1);
        next.transform->m_HasHierarchyData = built;
        if (next.depth >= kMaxHierarchyDepth)
            continue;
        for (Transform* child : next.transform->m_Children)
        {
            if (child)
                pending.PushBack({child, next.depth + 1});
        }
    }
}

static Transform* RootOf(Transform* transform)
{
    // Bounded: damaged data may link parents in a cycle.
    for (int32_t depth = 0; transform->GetParentTransform() && depth < kMaxHierarchyDepth; ++depth)
        transform = transform->GetParentTransform();
    return transform;
}

void Transform::EnsureHierarchyData()
{
    if (!m_HasHierarchyData)
        RebuildHierarchyData();
}

void Transform::RebuildHierarchyData()
{
    RootOf(this)->MarkTree(true, 0);
}

namespace
{
SceneRootList* (*g_NewRootListProvider)() = nullptr;
}

void SetNewRootListProvider(SceneRootList* (*provider)())
{
    g_NewRootListProvider = provider;
}

void Transform::WakeAfterLoad(int32_t mode)
{
    TransformBase::WakeAfterLoad(mode);
    if (m_Parent || IsPersistent() || m_RootLink.IsInList() || !g_NewRootListProvider)
        return;
    JoinRootList(g_NewRootListProvider());
}

SceneRootList* Transform::GetScene() const
{
    return RootOf(const_cast<Transform*>(this))->m_Scene;
}

void Transform::LeaveRootList()
{
    m_RootLink.Unlink();
    m_Scene = nullptr;
}

void Transform::JoinRootList(SceneRootList* scene)
{
    if (!scene || m_RootLink.IsInList())
        return;
    ListNode::InsertBefore(&scene->head, &m_RootLink);
    m_Scene = scene;
}

void Transform::HandOverInto(TransformBase& targetBase, bool copyValues)
{
    Transform& target = static_cast<Transform&>(targetBase);
    if (&target == this)
        return;
    EnsureHierarchyData();
    target.EnsureHierarchyData();
    const Vector3 position = GetLocalPosition();
    const Quaternion rotation = GetLocalRotation();
    const Vector3 scale = GetLocalScale();

    SceneRootList* scene = GetScene();
    if (scene && scene != target.m_Scene)
    {
        target.LeaveRootList();
        target.JoinRootList(scene);
    }

    if (Transform* parent = m_Parent)
    {
        m_Parent = nullptr;
        DynamicArray<Transform*>& siblings = parent->m_Children;
        uint32_t index = 0;
        while (index < siblings.size() && siblings[index] != this)
            ++index;
        if (target.m_Parent)
        {
            if (index < siblings.size())
                siblings.Erase(siblings.begin() + index, siblings.begin() + index + 1);
        }
        else
        {
            target.LeaveRootList();
            if (index < siblings.size())
                siblings[index] = &target;
            else
                siblings.PushBack(&target);
            target.m_Parent = parent;
        }
    }

    for (Transform* child : m_Children)
    {
        if (!child || child == &target)
            continue;
        bool known = false;
        for (Transform* existing : target.m_Children)
            known = known || existing == child;
        if (known)
            continue;
        child->m_Parent = &target;
        target.m_Children.PushBack(child);
    }
    m_Children.Free();

    target.RebuildHierarchyData();

    if (copyValues)
    {
        target.SetLocalPositionNoNotify(position);
        target.SetLocalRotationNoNotify(rotation);
        target.SetLocalScaleNoNotify(scale);
        if (target.GetTypeInfo()->persistentClassId == kAnchoredTransformClassId)
            static_cast<AnchoredTransform&>(target).SetAnchor(position.x, position.y);
    }
}
