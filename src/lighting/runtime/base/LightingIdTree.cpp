/*
 * Keeps ids in an AVL tree, where the heights of a node's two subtrees differ by at most one, so
 * searches stay logarithmic. Insertion descends recursively and rebalances each node on the way
 * back up. Nodes have no parent link, so stepping to the next entry searches again from the root.
 */
#include "lighting/runtime/base/LightingIdTree.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <new>

namespace
{

using TreeNode = LightingIdTree::Node;

int32_t TreeHeight(const TreeNode* node)
{
    return node ? node->height : 0;
}

void UpdateTreeHeight(TreeNode* node)
{
    const int32_t l = TreeHeight(node->left), r = TreeHeight(node->right);
    node->height = (l > r ? l : r) + 1;
}

// Needs a left child. The old top is now below the pivot, so its height must be updated first.
TreeNode* RotateTreeRight(TreeNode* node)
{
    TreeNode* pivot = node->left;
    node->left = pivot->right;
    pivot->right = node;
    UpdateTreeHeight(node);
    UpdateTreeHeight(pivot);
    return pivot;
}

TreeNode* RotateTreeLeft(TreeNode* node)
{
    TreeNode* pivot = node->right;
    node->right = pivot->left;
    pivot->left = node;
    UpdateTreeHeight(node);
    UpdateTreeHeight(pivot);
    return pivot;
}

// Returns the subtree's new top, which the caller must store in place of node.
TreeNode* RebalanceTree(TreeNode* node)
{
    UpdateTreeHeight(node);
    const int32_t balance = TreeHeight(node->left) - TreeHeight(node->right);
    if (balance > 1)
    {
        // A left child that leans right is turned first; a single rotation would only move the
        // excess height to the other side.
        if (TreeHeight(node->left->left) < TreeHeight(node->left->right))
            node->left = RotateTreeLeft(node->left);
        return RotateTreeRight(node);
    }
    if (balance < -1)
    {
        if (TreeHeight(node->right->right) < TreeHeight(node->right->left))
            node->right = RotateTreeRight(node->right);
        return RotateTreeLeft(node);
    }
    return node;
}

TreeNode* InsertTreeNode(TreeNode* node, TreeNode* fresh)
{
    if (!node)
        return fresh;
    if (fresh->id < node->id)
        node->left = InsertTreeNode(node->left, fresh);
    else
        node->right = InsertTreeNode(node->right, fresh);
    return RebalanceTree(node);
}

void FreeTreeNodes(TreeNode* node)
{
    while (node)
    {
        FreeTreeNodes(node->left);
        // Read before the node is freed. Only left subtrees recurse, right ones continue the loop.
        TreeNode* right = node->right;
        LightingRuntimeFree(node, nullptr, 0, nullptr);
        node = right;
    }
}

} // namespace

LightingIdTree::Node* LightingIdTree::LowerBound(const LightingObjectId& id) const
{
    Node* best = nullptr;
    for (Node* node = m_Root; node;)
    {
        if (node->id < id)
        {
            node = node->right;
        }
        else
        {
            best = node;
            node = node->left;
        }
    }
    return best;
}

LightingIdTree::Node* LightingIdTree::Find(const LightingObjectId& id) const
{
    Node* node = LowerBound(id);
    return node && node->id == id ? node : nullptr;
}

// Finds the smallest id greater than the position's id, so the position must still be a live node.
LightingIdTree::Node* LightingIdTree::Next(const Node* position) const
{
    if (!position)
        return nullptr;
    Node* best = nullptr;
    for (Node* node = m_Root; node;)
    {
        if (position->id < node->id)
        {
            best = node;
            node = node->left;
        }
        else
        {
            node = node->right;
        }
    }
    return best;
}

LightingIdTree::Node* LightingIdTree::InsertUnique(const LightingObjectId& id, int32_t index, bool& added)
{
    added = false;
    // An existing entry keeps its old index, and is found even when the tree is full.
    if (Node* existing = Find(id))
        return existing;
    if (m_Count >= m_Limit)
        return nullptr;
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(Node)), 8, nullptr, 0, nullptr);
    if (!block)
        return nullptr;
    Node* fresh = new (block) Node{id, index, 1, nullptr, nullptr};
    // Rotations relink nodes without moving them, so node pointers held by callers stay valid
    // until Clear.
    m_Root = InsertTreeNode(m_Root, fresh);
    ++m_Count;
    added = true;
    return fresh;
}

void LightingIdTree::Clear()
{
    FreeTreeNodes(m_Root);
    m_Root = nullptr;
    m_Count = 0;
}
