/*
 * Converts a stored navigation tile between byte orders in place and computes the blob size a
 * header announces. The body conversion reads its counts from the header and needs them in native
 * order, so a foreign tile has its header converted first, while turning a native tile foreign
 * takes the reverse order. Both conversions refuse a buffer too short for a header before they
 * change anything.
 */
#include "navigation/DetourTileFormat.h"

#include <cstddef>
#include <cstring>

namespace
{

template <class T> void SwapInPlace(uint8_t* at)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, at, sizeof(T));
    // Reads from the copy, since writing into the same bytes would overwrite the half still
    // needed.
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = bytes[sizeof(T) - 1 - i];
}

uint32_t Swapped32(uint32_t value)
{
    return __builtin_bswap32(value);
}

} // namespace

int64_t dtTileDataSize(const dtMeshHeader& h)
{
    // A negative count would shrink the sum and could let a bad header match a real size.
    if (h.polyCount < 0 || h.vertCount < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
        h.detailTriCount < 0 || h.bvNodeCount < 0)
        return -1;
    // Summed in 64 bits so large counts cannot wrap. One quad with 4 vertices, one detail mesh, 2
    // detail triangles and one tree node gives 72 + 48 + 32 + 12 + 16 + 16 = 196.
    return int64_t(sizeof(dtMeshHeader)) + kTileVertexBytes * h.vertCount + int64_t(sizeof(dtPoly)) * h.polyCount +
           int64_t(sizeof(dtPolyDetail)) * h.detailMeshCount + kTileDetailVertexBytes * h.detailVertCount +
           kTileDetailTriangleBytes * h.detailTriCount + int64_t(sizeof(dtBVNode)) * h.bvNodeCount;
}

bool dtNavMeshHeaderSwapEndian(uint8_t* data, int dataSize)
{
    if (!data || dataSize < int(sizeof(dtMeshHeader)))
        return false;
    uint32_t magic;
    int32_t version;
    std::memcpy(&magic, data, 4);
    std::memcpy(&version, data + 4, 4);
    const bool native = magic == DT_NAVMESH_MAGIC && version == DT_NAVMESH_VERSION;
    const bool other =
        Swapped32(magic) == DT_NAVMESH_MAGIC && Swapped32(uint32_t(version)) == uint32_t(DT_NAVMESH_VERSION);
    if (!native && !other)
        return false;
    // Eighteen fields of four bytes cover the 72-byte header; floats are reversed as raw bytes
    // like the integers.
    for (int field = 0; field < 18; ++field)
        SwapInPlace<uint32_t>(data + field * 4);
    return true;
}

bool dtNavMeshDataSwapEndian(uint8_t* data, int dataSize)
{
    if (!data || dataSize < int(sizeof(dtMeshHeader)))
        return false;
    dtMeshHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != DT_NAVMESH_MAGIC || header.version != DT_NAVMESH_VERSION)
        return false;
    // Converting past the blob is what the size check prevents.
    if (dtTileDataSize(header) != dataSize)
        return false;

    // The cursor passes the sections in stored order, so each loop must advance by exactly its
    // section's size.
    uint8_t* at = data + sizeof(dtMeshHeader);
    for (int i = 0; i < header.vertCount * 3; ++i, at += 4)
        SwapInPlace<uint32_t>(at);
    for (int i = 0; i < header.polyCount; ++i, at += sizeof(dtPoly))
    {
        // The vertex and neighbour arrays lie back to back, so twelve 16-bit values cover both.
        for (int j = 0; j < DT_VERTS_PER_POLYGON * 2; ++j)
            SwapInPlace<uint16_t>(at + j * 2);
        SwapInPlace<uint32_t>(at + offsetof(dtPoly, flags));
    }
    for (int i = 0; i < header.detailMeshCount; ++i, at += sizeof(dtPolyDetail))
    {
        SwapInPlace<uint32_t>(at + offsetof(dtPolyDetail, vertBase));
        SwapInPlace<uint32_t>(at + offsetof(dtPolyDetail, triBase));
        SwapInPlace<uint16_t>(at + offsetof(dtPolyDetail, vertCount));
        SwapInPlace<uint16_t>(at + offsetof(dtPolyDetail, triCount));
    }
    for (int i = 0; i < header.detailVertCount * 3; ++i, at += 4)
        SwapInPlace<uint32_t>(at);
    for (int i = 0; i < header.detailTriCount * 4; ++i, at += 2)
        SwapInPlace<uint16_t>(at);
    for (int i = 0; i < header.bvNodeCount; ++i, at += sizeof(dtBVNode))
    {
        for (int j = 0; j < 6; ++j)
            SwapInPlace<uint16_t>(at + j * 2);
        SwapInPlace<uint32_t>(at + offsetof(dtBVNode, i));
    }
    return true;
}
