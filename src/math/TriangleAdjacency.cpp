/*
 * Finds which triangles of an indexed list share an edge and links them to each other. Build
 * copies the triangles with empty links and records three edges for each, smaller vertex first, so
 * that both directions of an edge compare equal. LinkTriangles then sorts the records, which puts
 * equal edges side by side, and writes a link into both triangles of each pair. The edge records
 * exist only during Build.
 */
#include "math/TriangleAdjacency.h"

#include "core/memory/Allocation.h"
#include "math/RadixSorter.h"
#include "math/StripAllocation.h"

#include <new>

uint8_t AdjacentTriangle::FindEdge(uint32_t a, uint32_t b) const
{
    const uint32_t v0 = vertices[0], v1 = vertices[1], v2 = vertices[2];
    if ((v0 == a && v1 == b) || (v0 == b && v1 == a))
        return 0;
    if ((v0 == a && v2 == b) || (v0 == b && v2 == a))
        return 1;
    if ((v1 == a && v2 == b) || (v1 == b && v2 == a))
        return 2;
    return 0xFF;
}

uint32_t AdjacentTriangle::OppositeVertex(uint32_t a, uint32_t b) const
{
    if (vertices[0] != a && vertices[0] != b)
        return vertices[0];
    if (vertices[1] != a && vertices[1] != b)
        return vertices[1];
    // Returned untested, so a triangle that repeats a vertex can yield a or b itself: (5, 5, 7)
    // asked for the vertex opposite 5 and 7 gives 7.
    return vertices[2];
}

TriangleAdjacency::~TriangleAdjacency()
{
    OperatorDelete(m_Triangles);
    FreeEdges();
}

void TriangleAdjacency::FreeEdges()
{
    OperatorDelete(m_Edges);
    m_Edges = nullptr;
    m_EdgeCount = 0;
}

void TriangleAdjacency::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    // Nothing here checks capacity: Build must have allocated room for the triangle and its three
    // edges, and reset both counters.
    const uint32_t t = m_AddedCount++;
    m_Triangles[t] = AdjacentTriangle{{a, b, c}, {kNoAdjacentTriangle, kNoAdjacentTriangle, kNoAdjacentTriangle}};
    m_Edges[m_EdgeCount++] = Edge{a < b ? a : b, a < b ? b : a, t};
    m_Edges[m_EdgeCount++] = Edge{a < c ? a : c, a < c ? c : a, t};
    m_Edges[m_EdgeCount++] = Edge{b < c ? b : c, b < c ? c : b, t};
}

bool TriangleAdjacency::Build(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32)
{
    // Rejects both lists being given as well as neither; like the next check it comes before
    // anything is freed, so an earlier result survives.
    if ((indices16 == nullptr) == (indices32 == nullptr))
        return false;
    // Links keep 30 bits for the triangle index.
    if (triangleCount > kAdjacentTriangleIndexMask)
        return false;

    OperatorDelete(m_Triangles);
    FreeEdges();
    m_TriangleCount = triangleCount;
    m_AddedCount = 0;
    m_Triangles = AllocateStripArray<AdjacentTriangle>(triangleCount);
    m_Edges = AllocateStripArray<Edge>(uint64_t(triangleCount) * 3);
    if (!m_Triangles || !m_Edges)
    {
        OperatorDelete(m_Triangles);
        m_Triangles = nullptr;
        m_TriangleCount = 0;
        FreeEdges();
        return false;
    }

    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        if (indices16)
            AddTriangle(indices16[3 * t], indices16[3 * t + 1], indices16[3 * t + 2]);
        else
            AddTriangle(indices32[3 * t], indices32[3 * t + 1], indices32[3 * t + 2]);
    }
    const bool linked = LinkTriangles();
    // The triangles stay in place even when linking failed, possibly with only some links set, so
    // the return value decides whether they can be used.
    FreeEdges();
    return linked;
}

bool TriangleAdjacency::LinkTriangles()
{
    const uint32_t count = m_EdgeCount;
    if (count == 0)
        return true;
    uint32_t* keys = AllocateStripArray<uint32_t>(count);
    RadixSorter* sorter = static_cast<RadixSorter*>(OperatorNew(sizeof(RadixSorter)));
    if (!keys || !sorter)
    {
        OperatorDelete(keys);
        OperatorDelete(sorter);
        return false;
    }
    // The memory is raw until this point, which is why the failure path above frees it without
    // running a destructor.
    new (sorter) RadixSorter();

    // Chained stable sorts: by triangle, then larger vertex, then smaller
    // vertex, give the order (smaller, larger, triangle).
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = m_Edges[i].triangle;
    ok = ok && sorter->Sort(keys, count, true);
    for (uint32_t i = 0; ok && i < count; ++i)
        keys[i] = m_Edges[i].larger;
    ok = ok && sorter->Sort(keys, count, true);
    for (uint32_t i = 0; ok && i < count; ++i)
        keys[i] = m_Edges[i].smaller;
    ok = ok && sorter->Sort(keys, count, true);
    // The sorted order lives in the sorter, so the keys can go now but the sorter must outlast the
    // loop below.
    OperatorDelete(keys);

    const uint32_t* order = sorter->GetRanks();
    for (uint32_t start = 0; ok && start < count;)
    {
        const Edge& first = m_Edges[order[start]];
        uint32_t end = start + 1;
        while (end < count && m_Edges[order[end]].smaller == first.smaller &&
               m_Edges[order[end]].larger == first.larger)
            ++end;
        if (end - start > 2)
        {
            // An edge of three or more triangles has no strip order.
            ok = false;
            break;
        }
        // An edge with a single record is a border, and its link stays kNoAdjacentTriangle.
        if (end - start == 2)
        {
            const uint32_t t0 = first.triangle;
            const uint32_t t1 = m_Edges[order[start + 1]].triangle;
            AdjacentTriangle& a = m_Triangles[t0];
            AdjacentTriangle& b = m_Triangles[t1];
            // Both lookups succeed because each record was made from its own triangle. For (0, 1,
            // 2) and (2, 1, 3) the shared edge 1-2 is edge 2 of the first and edge 0 of the
            // second, so the links become 1 and 0x80000000. As edge numbers stop at 2, no link can
            // equal kNoAdjacentTriangle.
            const uint8_t e0 = a.FindEdge(first.smaller, first.larger);
            const uint8_t e1 = b.FindEdge(first.smaller, first.larger);
            a.links[e0] = t1 | (uint32_t(e1) << 30);
            b.links[e1] = t0 | (uint32_t(e0) << 30);
        }
        start = end;
    }
    sorter->~RadixSorter();
    OperatorDelete(sorter);
    return ok;
}
