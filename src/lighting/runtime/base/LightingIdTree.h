#pragma once

#include "lighting/runtime/base/LightingObjectId.h"

#include <cstdint>

// An ordered map from ids to signed 32-bit indices: a height-balanced binary
// search tree whose nodes come from the runtime allocator (alignment 8, no
// source file, line 0, no tag). A position is a node; null is the end.
class LightingIdTree
{
public:
    struct Node
    {
        LightingObjectId id;
        int32_t index;
        int32_t height;
        Node* left;
        Node* right;
    };

    // Insertion refuses once the tree holds this many entries.
    static constexpr uint32_t kEntryLimit = 0xFFFFFFFEu;

    LightingIdTree() = default;
    LightingIdTree(const LightingIdTree&) = delete;
    LightingIdTree& operator=(const LightingIdTree&) = delete;
    ~LightingIdTree() { Clear(); }

    uint32_t Count() const { return m_Count; }
    Node* End() const { return nullptr; }
    // The first entry whose id is not less than id.
    Node* LowerBound(const LightingObjectId& id) const;
    Node* Find(const LightingObjectId& id) const;
    // The entry that follows position in id order.
    Node* Next(const Node* position) const;
    // The entry for id, added with the index when absent (added true); the end
    // when the tree is full or the node cannot be had.
    Node* InsertUnique(const LightingObjectId& id, int32_t index, bool& added);
    void Clear();

    // Lets a test reach the refusal without filling the tree.
    void SetEntryLimitForTesting(uint32_t limit) { m_Limit = limit; }

private:
    Node* m_Root = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Limit = kEntryLimit;
};
