#include "culling/runtime/TileTree.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{

// Leaves (fields equal to 3) among the fields of word that mask keeps.
uint32_t TileTreeLeavesIn(uint32_t word, uint32_t mask)
{
    uint32_t both = (word & (word >> 1)) & 0x55555555u & mask;
    both = (both & 0x33333333u) + ((both >> 2) & 0x33333333u);
    both = (both & 0x0F0F0F0Fu) + ((both >> 4) & 0x0F0F0F0Fu);
    return (both * 0x01010101u) >> 24;
}

} // namespace

uint32_t TileTree::RankDirectoryWords(uint32_t nodes)
{
    const uint32_t level1 = nodes / 65536;
    const uint32_t level2 = ((nodes / 256) - level1 + 1) / 2;
    const uint32_t level3 = ((nodes / 16) - (nodes / 256) + 3) / 4;
    return level1 + level2 + level3;
}

uint32_t TileTree::Rank(uint32_t node) const
{
    const uint32_t m = node + 1;
    uint32_t prefix = 0;
    const uint32_t n = nodeCount;
    if (m / 65536)
        prefix += rankDirectory[m / 65536 - 1];
    if ((m / 256) % 256)
    {
        const uint32_t entry = (m / 256) - (m / 65536) - 1;
        const uint32_t word = rankDirectory[n / 65536 + entry / 2];
        prefix += (word >> (16 * (entry % 2))) & 0xFFFFu;
    }
    if ((m / 16) % 16)
    {
        const uint32_t base = n / 65536 + ((n / 256) - (n / 65536) + 1) / 2;
        const uint32_t entry = (m / 16) - (m / 256) - 1;
        const uint32_t word = rankDirectory[base + entry / 4];
        prefix += (word >> (8 * (entry % 4))) & 0xFFu;
    }
    const uint32_t partial = m % 16;
    if (partial == 0)
        return prefix;
    const uint32_t mask = (1u << (2 * partial)) - 1u;
    return prefix + partial - TileTreeLeavesIn(types[m / 16], mask);
}

void TileTreeWalk::Reset(const TileTree& descriptor, const float minimum[3], const float maximum[3])
{
    tree = descriptor;
    top = -1;
    if (tree.nodeCount == 0 || !tree.types)
        return;
    TileTreeEntry& root = stack[0];
    std::memcpy(root.minimum, minimum, 12);
    std::memcpy(root.maximum, maximum, 12);
    root.node = 0;
    root.depth = 0;
    root.type = uint8_t(tree.Type(0));
    root.boundaryFaces = 0x3F;
    root.side = 0;
    root.item = 0;
    top = 0;
}

void TileTreeWalk::Clear()
{
    tree = TileTree();
    for (TileTreeEntry& entry : stack)
    {
        std::memset(&entry, 0, sizeof(entry));
        entry.node = -1;
    }
    top = -1;
}

bool TileTreeWalk::PushChildren(int32_t mask, float split, bool lowFirst, int32_t lowItem, int32_t highItem)
{
    if (top < 0 || mask < 1 || mask > 3)
        return false;
    const bool both = mask == 3;
    if (both && top + 1 >= kTileWalkDepth)
        return false;
    TileTreeEntry& e = stack[top];
    const int32_t axis = e.type;
    if (axis > 2)
        return false;
    const uint32_t r = tree.Rank(uint32_t(e.node));
    const uint32_t lowNode = 2 * r - 1, highNode = 2 * r;
    if (r == 0 || highNode >= tree.nodeCount)
        return false;
    if (both)
        stack[top + 1] = e;
    const TileTreeEntry parent = e;
    if (mask & 2)
    {
        TileTreeEntry& h = stack[both && !lowFirst ? top + 1 : top];
        h = parent;
        h.node = int32_t(highNode);
        h.side = 2;
        h.item = highItem;
        h.type = uint8_t(tree.Type(highNode));
        h.minimum[axis] = split;
        h.depth = uint8_t(parent.depth + 1);
        h.boundaryFaces = uint8_t(parent.boundaryFaces & ~(1u << (2 * axis)));
    }
    if (mask & 1)
    {
        TileTreeEntry& l = stack[both && lowFirst ? top + 1 : top];
        l = parent;
        l.node = int32_t(lowNode);
        l.side = 1;
        l.item = lowItem;
        l.type = uint8_t(tree.Type(lowNode));
        l.maximum[axis] = split;
        l.depth = uint8_t(parent.depth + 1);
        l.boundaryFaces = uint8_t(parent.boundaryFaces & ~(1u << (2 * axis + 1)));
    }
    if (both)
        ++top;
    return true;
}

bool SegmentIntersectsBox(const float minimum[3], const float maximum[3], const float a[3], const float b[3])
{
    double m[3], d[3], e[3], ad[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        const double c = (double(minimum[i]) + maximum[i]) * 0.5;
        e[i] = (double(maximum[i]) - minimum[i]) * 0.5;
        m[i] = (double(a[i]) + b[i]) * 0.5 - c;
        d[i] = (double(b[i]) - a[i]) * 0.5;
        ad[i] = std::fabs(d[i]);
        if (std::fabs(m[i]) > e[i] + ad[i])
            return false;
    }
    if (std::fabs(m[1] * d[2] - m[2] * d[1]) > e[1] * ad[2] + e[2] * ad[1])
        return false;
    if (std::fabs(m[2] * d[0] - m[0] * d[2]) > e[0] * ad[2] + e[2] * ad[0])
        return false;
    if (std::fabs(m[0] * d[1] - m[1] * d[0]) > e[0] * ad[1] + e[1] * ad[0])
        return false;
    return true;
}

namespace
{

// Sign of the volume of the tetrahedron (p, q, r, s).
double TileTreeVolume(const float p[3], const float q[3], const float r[3], const float s[3])
{
    const double u[3] = {double(q[0]) - p[0], double(q[1]) - p[1], double(q[2]) - p[2]};
    const double v[3] = {double(r[0]) - p[0], double(r[1]) - p[1], double(r[2]) - p[2]};
    const double w[3] = {double(s[0]) - p[0], double(s[1]) - p[1], double(s[2]) - p[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

} // namespace

bool SegmentIntersectsQuad(const float a[3], const float b[3], const float corners[4][3])
{
    const double sideA = TileTreeVolume(corners[0], corners[1], corners[2], a);
    const double sideB = TileTreeVolume(corners[0], corners[1], corners[2], b);
    if ((sideA > 0 && sideB > 0) || (sideA < 0 && sideB < 0))
        return false;
    int32_t positive = 0, negative = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        const double v = TileTreeVolume(a, b, corners[i], corners[(i + 1) % 4]);
        positive += v > 0;
        negative += v < 0;
    }
    return positive == 0 || negative == 0;
}

bool BoxIntersectsQuad(const float minimum[3], const float maximum[3], const float corners[4][3])
{
    uint32_t codes[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        uint32_t code = 0;
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            if (corners[i][axis] > maximum[axis])
                code |= 1u << axis;
            if (corners[i][axis] < minimum[axis])
                code |= 8u << axis;
        }
        if (code == 0)
            return true;
        codes[i] = code;
    }
    if (codes[0] & codes[1] & codes[2] & codes[3])
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if (SegmentIntersectsBox(minimum, maximum, corners[i], corners[(i + 1) % 4]))
            return true;
    // The quad's normal picks the diagonal that runs most nearly along it.
    double u[3], v[3];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        u[axis] = double(corners[1][axis]) - corners[0][axis];
        v[axis] = double(corners[2][axis]) - corners[0][axis];
    }
    const double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float from[3], to[3];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        from[axis] = normal[axis] >= 0 ? minimum[axis] : maximum[axis];
        to[axis] = normal[axis] >= 0 ? maximum[axis] : minimum[axis];
    }
    return SegmentIntersectsQuad(from, to, corners);
}
