/*
 * Finds transforms by slash-separated names and builds such paths. FindByPath consumes one
 * component per call and hands paths with a leading slash to FindActiveTransformByPath, which
 * tries the active entities through MatchRootEntityPath and comes back to FindByPath for the rest.
 * The name search and the path builder walk the links directly, outside the nesting limit.
 */
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cstring>

namespace
{
// Shared by every look-up in progress (main thread only): it bounds the total
// depth of nested resolution.
int32_t g_PathNesting = 0;

struct PathNesting
{
    // The count rises even when the look-up is refused, because the destructor lowers it in either
    // case.
    PathNesting() : allowed(++g_PathNesting <= kMaxPathNesting) {}
    ~PathNesting() { --g_PathNesting; }
    PathNesting(const PathNesting&) = delete;
    PathNesting& operator=(const PathNesting&) = delete;
    bool allowed;
};

const char* NameOf(const Transform* t)
{
    const char* name = t->GetName();
    return name ? name : "";
}

bool NameEquals(const Transform* t, const char* text, size_t length)
{
    const char* name = NameOf(t);
    // The text is a piece of a longer path and need not end at length. For "arm/hand" and length
    // 3, "arm" matches and "armor" does not.
    return std::strlen(name) == length && std::memcmp(name, text, length) == 0;
}
} // namespace

Transform* Transform::FindByPath(const char* path, bool activeOnly)
{
    PathNesting nesting;
    if (!nesting.allowed)
        return nullptr;
    // An empty rest is a match, so "arm/" finds the same transform as "arm".
    if (!path || *path == '\0')
        return this;
    if (*path == '/')
        return FindActiveTransformByPath(path);
    const char* slash = std::strchr(path, '/');
    const size_t length = slash ? size_t(slash - path) : std::strlen(path);
    // Two dots step to the parent, whose activity is not checked; at a root the look-up fails.
    if (length == 2 && path[0] == '.' && path[1] == '.')
    {
        if (!m_Parent)
            return nullptr;
        return slash ? m_Parent->FindByPath(slash + 1, false) : m_Parent;
    }
    // Siblings of equal names are each tried, so none hides the others' subtrees.
    for (uint32_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (!child)
            continue;
        // Only the first component is filtered by activity, since the deeper calls pass false.
        if (activeOnly)
        {
            Entity* entity = child->GetEntity();
            if (!entity || !entity->IsEffectivelyActive())
                continue;
        }
        if (!NameEquals(child, path, length))
            continue;
        if (!slash)
            return child;
        if (Transform* found = child->FindByPath(slash + 1, false))
            return found;
    }
    return nullptr;
}

Transform* FindActiveTransformByPath(const char* path)
{
    if (!path)
        return nullptr;
    const bool absolute = *path == '/';
    if (absolute)
        ++path;
    if (*path == '\0')
        return nullptr;
    for (int32_t list = 0; list < 2; ++list)
    {
        ListNode* head = GetActiveEntityList(list);
        if (!head)
            continue;
        // The list is circular and its head carries no entity, so reaching the head again ends the
        // walk.
        for (ListNode* node = head->next; node != head; node = node->next)
        {
            Entity* entity = static_cast<ActiveEntityNode*>(node)->entity;
            if (Transform* found = entity ? MatchRootEntityPath(path, entity, absolute) : nullptr)
                return found;
        }
    }
    return nullptr;
}

Transform* MatchRootEntityPath(const char* path, Entity* entity, bool absolute)
{
    const char* name = entity->GetName();
    // The entity's whole name is compared, so a name containing a slash can match: "a/b" fits the
    // path "a/b/c". The character after the name must be a slash or the end, which keeps "arm"
    // from matching "armor".
    const size_t length = name ? std::strlen(name) : 0;
    if (std::strncmp(path, name ? name : "", length) != 0 || (path[length] != '/' && path[length] != '\0'))
        return nullptr;
    // With a leading slash only a transform without a parent fits; otherwise the path may start at
    // an entity anywhere in a hierarchy.
    auto* transform = static_cast<Transform*>(entity->GetTransform());
    if (!transform || (absolute && transform->GetParent()))
        return nullptr;
    path += length;
    if (*path == '/')
        ++path;
    if (*path == '\0')
        return transform;
    return transform->FindByPath(path, true);
}

Transform* Transform::FindInSubtreeByName(const char* name)
{
    if (!name)
        return nullptr;
    DynamicArray<Transform*> pending(MemoryCategory::Temporary);
    pending.PushBack(this);
    // Visited transforms carry this walk's stamp and are not pushed again, so child links that run
    // in a circle cannot keep the search going.
    const uint32_t stamp = NextWalkStamp();
    while (!pending.empty())
    {
        Transform* t = pending[pending.size() - 1];
        pending.ResizeUninitialized(pending.size() - 1);
        if (std::strcmp(NameOf(t), name) == 0)
            return t;
        t->m_WalkStamp = stamp;
        // Last child first onto the stack, so the first is visited first.
        for (uint32_t i = t->m_Children.size(); i > 0; --i)
        {
            Transform* child = t->m_Children[i - 1];
            if (child && child->m_WalkStamp != stamp)
                pending.PushBack(child);
        }
    }
    return nullptr;
}

String Transform::GetPathFrom(const Transform* ancestor) const
{
    DynamicArray<const Transform*> chain(MemoryCategory::Temporary);
    int32_t steps = 0;
    // The ancestor's own name is left out: for root, arm, hand, the path of hand from root is
    // "arm/hand". A null ancestor, or one not above this transform, gives the path from the root,
    // within the step limit.
    for (const Transform* t = this; t && t != ancestor && steps <= kMaxHierarchyDepth; t = t->m_Parent, ++steps)
        chain.PushBack(t);
    String path;
    for (uint32_t i = chain.size(); i > 0; --i)
        AppendPathComponent(path, NameOf(chain[i - 1]));
    return path;
}

void AppendPathComponent(String& path, const char* name)
{
    if (!path.empty())
        path.append("/");
    path.append(name);
}
