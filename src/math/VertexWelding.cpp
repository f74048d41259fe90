/*
 * Merges duplicate vertices in one pass over the positions, using a hash table with chained
 * buckets. Input is checked before anything is modified; then each vertex either maps to an
 * earlier kept one or is moved down to the next free slot. The remap gathered on the way is
 * applied to the indices at the end, and only if something merged.
 */
#include "math/VertexWelding.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <cmath>
#include <cstring>

namespace {

// Memory category of the empty attribute array of a position-only weld.
constexpr MemoryCategory kWeldAttributeCategory = MemoryCategory(68);
// Source lines of the refusals.
constexpr int kTooManyVerticesLine = 40;
constexpr int kAttributeCountLine = 41;
constexpr int kIndexOutOfRangeLine = 42;

uint32_t FloatBits(float value)
{
    // Both zeros are one position; they must land in one bucket.
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Mixes the coordinate bits in wrapping unsigned arithmetic. The mask must be a power of two minus
// one. Different positions may share a bucket, so the caller still compares the positions
// themselves.
uint32_t PositionBucket(const Vector3& p, uint32_t tableMask)
{
    const uint32_t key = (FloatBits(p.y) * 11u - FloatBits(p.z) * 17u + FloatBits(p.x)) & 0x7FFFFFFFu;
    const uint32_t h = key ^ (((key >> 10) ^ key) >> 12);
    return h & tableMask;
}

bool AttributesMatch(const WeldAttributeRecord& a, const WeldAttributeRecord& b)
{
    for (int i = 0; i < 4; ++i)
    {
        float fa;
        float fb;
        std::memcpy(&fa, &a.words[i], sizeof(fa));
        std::memcpy(&fb, &b.words[i], sizeof(fb));
        // Written so that a NaN never matches.
        if (!(std::fabs(fa - fb) <= kWeldAttributeTolerance) || a.words[i + 4] != b.words[i + 4])
            return false;
    }
    return true;
}

} // namespace

// Doubles from 1, so 5 vertices give 8. The count must not exceed 2^31, the largest power of two
// that a uint32_t holds.
uint32_t WeldTableSize(uint32_t vertexCount)
{
    uint32_t size = 1;
    while (size < vertexCount)
        size <<= 1;
    return size;
}

bool WeldVertices(DynamicArray<Vector3>& positions, DynamicArray<WeldAttributeRecord>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap)
{
    const uint32_t count = positions.size();
    const bool withAttributes = !attributes.empty();
    if (count > kWeldMaxVertices)
    {
        LogMessage("Cannot weld a mesh of more than 65536 vertices.", 0, __FILE__, kTooManyVerticesLine, 1);
        return false;
    }
    if (withAttributes && attributes.size() != count)
    {
        LogMessage("Cannot weld vertices: the attribute count differs from the vertex count.", 0, __FILE__,
                   kAttributeCountLine, 1);
        return false;
    }
    // Checked up front because the final rewrite uses each index to subscript remap, and a refusal
    // must come before any vertex moves.
    for (uint16_t index : indices)
    {
        if (index >= count)
        {
            LogMessage("Cannot weld vertices: an index lies past the last vertex.", 0, __FILE__,
                       kIndexOutOfRangeLine, 1);
            return false;
        }
    }

    const uint32_t tableSize = WeldTableSize(count);
    // One block holds tableSize bucket heads followed by one link per vertex; -1 marks an empty
    // bucket or the end of a chain.
    DynamicArray<int32_t> links(MemoryCategory::Temporary);
    if (!links.ResizeUninitialized(tableSize + count))
        return false;
    for (int32_t& link : links)
        link = -1;
    int32_t* heads = links.data();
    int32_t* next = links.data() + tableSize;
    if (!remap.ResizeUninitialized(count))
        return false;

    // Kept vertices are compacted in place: slot n never runs ahead of j, so
    // the vertex read at j is still the original one.
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; ++j)
    {
        const Vector3 p = positions[j];
        const WeldAttributeRecord attribute = withAttributes ? attributes[j] : WeldAttributeRecord{};
        const uint32_t bucket = PositionBucket(p, tableSize - 1);
        int32_t match = -1;
        for (int32_t k = heads[bucket]; k >= 0; k = next[k])
        {
            // Positions must be equal exactly, so one with a NaN is always kept. Attributes are
            // compared with the kept vertex only: for first words 0, 0.00008 and 0.00016 with the
            // rest equal, the second merges into the first, but the third is too far from it and
            // stays.
            if (positions[k] == p && (!withAttributes || AttributesMatch(attributes[k], attribute)))
            {
                match = k;
                break;
            }
        }
        if (match >= 0)
        {
            remap[j] = uint16_t(match);
            continue;
        }
        // kept is at most j, which is at most 65535, so the slot fits 16 bits even at the vertex
        // limit.
        remap[j] = uint16_t(kept);
        positions[kept] = p;
        if (withAttributes)
            attributes[kept] = attribute;
        // Links are numbered by kept slot, not by original vertex, and the newest entry goes to
        // the front of its chain.
        next[kept] = heads[bucket];
        heads[bucket] = int32_t(kept);
        ++kept;
    }
    links.Free();
    // With nothing merged each vertex was written back to its own slot and remap is the identity,
    // so the indices need no rewrite.
    if (kept == count)
        return false;
    positions.ResizeUninitialized(kept);
    if (withAttributes)
        attributes.ResizeUninitialized(kept);
    // For positions A B A C the remap is 0 1 0 2, so the indices 2 1 3 become 0 1 2.
    for (uint16_t& index : indices)
        index = remap[index];
    return true;
}

bool WeldVerticesByPosition(DynamicArray<Vector3>& positions, DynamicArray<uint16_t>& indices,
                            DynamicArray<uint16_t>& remap)
{
    // Being empty, this array switches attribute comparison off, leaving position as the sole
    // criterion.
    DynamicArray<WeldAttributeRecord> none(kWeldAttributeCategory);
    return WeldVertices(positions, none, indices, remap);
}
