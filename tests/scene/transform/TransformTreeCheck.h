#pragma once

// The tree validator of the transform tests, without a test framework: the fuzz
// target of the transform passes uses it too.

#include "scene/transform/Transform.h"

#include <functional>
#include <string>
#include <vector>

// Checks every invariant of the tree of a hierarchy: the chain from slot 0 is the
// pre-order of the children arrays and covers size[0] slots, subtree sizes add up,
// parent indices name the parent transforms' slots, transforms are bound to their
// slots, and the free chain holds exactly the unused slots. Empty when sound.
inline std::string CheckTreeConsistency(const TransformTree& tree)
{
    std::vector<Transform*> order;
    std::function<void(Transform*)> walk = [&](Transform* t)
    {
        order.push_back(t);
        for (int32_t i = 0; i < t->GetChildCount(); ++i)
            walk(t->GetChildTransform(i));
    };
    Transform* root = tree.transforms[0];
    if (!root || root->GetParentTransform())
        return "slot 0 does not hold a root";
    walk(root);
    const int32_t used = tree.subtreeSize[0];
    if (int32_t(order.size()) != used)
        return "size[0] is not the hierarchy's count";
    std::vector<char> seen(size_t(tree.capacity), 0);
    int32_t slot = 0;
    int32_t previous = -1;
    for (int32_t k = 0; k < used; ++k)
    {
        if (slot < 0 || slot >= tree.capacity || seen[size_t(slot)])
            return "the chain leaves the tree or meets a slot twice at position " + std::to_string(k);
        seen[size_t(slot)] = 1;
        Transform* t = order[size_t(k)];
        if (tree.transforms[slot] != t || t->GetTree() != &tree || t->GetSlot() != slot)
            return "chain position " + std::to_string(k) + " is not the pre-order transform";
        if (tree.previous[slot] != previous)
            return "previous link of slot " + std::to_string(slot);
        const Transform* parent = t->GetParentTransform();
        if (tree.parent[slot] != (parent ? parent->GetSlot() : -1))
            return "parent index of slot " + std::to_string(slot);
        int32_t size = 1;
        for (int32_t i = 0; i < t->GetChildCount(); ++i)
            size += tree.subtreeSize[t->GetChildTransform(i)->GetSlot()];
        if (tree.subtreeSize[slot] != size)
            return "subtree size of slot " + std::to_string(slot);
        previous = slot;
        slot = tree.next[slot];
    }
    if (slot != -1)
        return "the chain runs on past size[0] slots";
    int32_t free = 0;
    previous = -1;
    for (int32_t f = tree.freeHead; f != -1; f = tree.next[f])
    {
        if (f < 0 || f >= tree.capacity || seen[size_t(f)])
            return "the free chain meets a used slot or one twice";
        if (tree.previous[f] != previous)
            return "previous link of free slot " + std::to_string(f);
        seen[size_t(f)] = 1;
        previous = f;
        ++free;
    }
    if (free != tree.capacity - used)
        return "the free chain does not hold exactly the unused slots";
    return "";
}
