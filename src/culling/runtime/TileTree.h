#pragma once

#include <cstdint>

// A tree of axis-aligned splits in breadth-first order: 2-bit node types
// (0, 1, 2 a split on x, y, z; 3 a leaf), 16 to a word, followed by a rank
// directory of three levels. The tile tree and each tile's cell tree share it.
struct TileTree
{
    uint32_t nodeCount = 0;
    const uint32_t* types = nullptr;
    const uint32_t* rankDirectory = nullptr;
    const float* splits = nullptr;
    uint32_t splitCount = 0;

    static constexpr int32_t kLeaf = 3;
    int32_t Type(uint32_t node) const { return int32_t((types[node / 16] >> (2 * (node % 16))) & 3u); }
    // The inner nodes among nodes 0 .. node.
    uint32_t Rank(uint32_t node) const;
    // The split value of an inner node with its box on the split axis.
    float Split(uint32_t node, float minimum, float maximum) const
    {
        return splits && node < splitCount ? splits[node] : (minimum + maximum) * 0.5f;
    }
    // Words of the rank directory for nodeCount nodes.
    static uint32_t RankDirectoryWords(uint32_t nodes);
};

// The walk's stack depth: one more than the deepest tree it can walk.
constexpr int32_t kTileWalkDepth = 40;

struct TileTreeEntry
{
    float minimum[3];
    int32_t node;
    float maximum[3];
    uint8_t depth;
    uint8_t type;
    uint8_t boundaryFaces;
    int32_t side;
    int32_t item;
};

// A depth-first walk of a TileTree with an explicit stack.
struct TileTreeWalk
{
    TileTree tree;
    TileTreeEntry stack[kTileWalkDepth];
    int32_t top = -1;

    void Reset(const TileTree& descriptor, const float minimum[3], const float maximum[3]);
    void Clear();
    bool Empty() const { return top < 0; }
    TileTreeEntry& Top() { return stack[top]; }
    void Pop() { --top; }
    // Replaces the top entry by the children that mask names (1 low, 2 high,
    // 3 both); false when they would pass the stack's last entry or the
    // children lie outside the tree, and nothing is pushed then.
    bool PushChildren(int32_t mask, float split, bool lowFirst, int32_t lowItem, int32_t highItem);
};

// The geometric tests of the selection and the start-cell search.
bool BoxIntersectsQuad(const float minimum[3], const float maximum[3], const float corners[4][3]);
bool SegmentIntersectsBox(const float minimum[3], const float maximum[3], const float a[3], const float b[3]);
bool SegmentIntersectsQuad(const float a[3], const float b[3], const float corners[4][3]);
