/*
 * Turns an indexed triangle list into one triangle strip that keeps the winding. Init builds the
 * adjacency and has to succeed before BuildStrips, which can then be repeated. BuildStrips starts
 * from the triangles with the fewest neighbours and lets ComputeBestStrip grow a strip in both
 * directions through TrackStrip, until all triangles are covered. The m_Done marks, shared by
 * these three, keep a triangle from being used twice. JoinStrips finally connects the strips with
 * degenerate triangles.
 */
#include "math/TriangleStripBuilder.h"

#include "core/memory/Allocation.h"
#include "math/ChunkedIntArray.h"
#include "math/RadixSorter.h"
#include "math/StripAllocation.h"
#include "math/TriangleAdjacency.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace
{
constexpr uint32_t kStripBlockBytes = 4096;

template <typename T, typename... Args>
T* NewStripObject(Args&&... args)
{
    void* block = OperatorNew(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Nulls the caller's pointer, so calling it again for the same member does nothing.
template <typename T>
void DeleteStripObject(T*& object)
{
    if (object)
    {
        object->~T();
        OperatorDelete(object);
        object = nullptr;
    }
}

// A triangle's directed edges are (A, B), (C, A) and (B, C).
bool HasDirectedEdge(const AdjacentTriangle& triangle, uint32_t from, uint32_t to)
{
    const uint32_t a = triangle.vertices[0], b = triangle.vertices[1], c = triangle.vertices[2];
    return (a == from && b == to) || (c == from && a == to) || (b == from && c == to);
}

// Frees the scratch arrays of one strip computation whichever way it ends.
struct StripScratch
{
    uint32_t* keys = nullptr;
    uint32_t* vertices = nullptr;
    uint32_t* faces = nullptr;
    RadixSorter* sorter = nullptr;

    ~StripScratch()
    {
        OperatorDelete(keys);
        OperatorDelete(vertices);
        OperatorDelete(faces);
        DeleteStripObject(sorter);
    }
};
} // namespace

void TriangleStripBuilder::Release()
{
    DeleteStripObject(m_Adjacency);
    DeleteStripObject(m_StripLengths);
    DeleteStripObject(m_StripVertices);
    DeleteStripObject(m_JoinedStrip);
    OperatorDelete(m_Done);
    m_Done = nullptr;
    m_JoinedCount = 0;
    m_StripCount = 0;
}

bool TriangleStripBuilder::Init(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32)
{
    Release();
    if (triangleCount == 0)
        return false;
    m_Adjacency = NewStripObject<TriangleAdjacency>();
    if (!m_Adjacency)
        return false;
    if (!m_Adjacency->Build(triangleCount, indices16, indices32))
    {
        // Without the adjacency BuildStrips refuses to run, so a failed Init cannot lead to strips
        // from incomplete links.
        DeleteStripObject(m_Adjacency);
        return false;
    }
    return true;
}

// Walks from face, entered through the edge oldest-middle, adding the opposite vertex and leaving
// through the edge middle-newest each time. It marks the faces it visits and returns the vertex
// count, which is at least 3 and two more than the number of faces written. The mark of the first
// face is not tested, which the backward pass in ComputeBestStrip relies on.
uint32_t TriangleStripBuilder::TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t parity,
                                          uint32_t* strip, uint32_t* faces)
{
    const AdjacentTriangle* triangles = m_Adjacency->GetTriangles();
    uint32_t length = 2;
    strip[0] = oldest;
    strip[1] = middle;
    for (;;)
    {
        const AdjacentTriangle& triangle = triangles[face];
        const uint32_t newest = triangle.OppositeVertex(oldest, middle);
        strip[length++] = newest;
        *faces++ = face;
        m_Done[face] = 1;

        const uint8_t edge = triangle.FindEdge(middle, newest);
        // Happens for a triangle that repeats a vertex: (5, 5, 7) entered through 5, 7 gives 7 as
        // newest, and there is no edge 7-7.
        if (edge > 2)
            break;
        const uint32_t link = triangle.links[edge];
        // Every second triangle of a strip is drawn with its first two vertices exchanged. After
        // v0, v1, v2 at parity 0 the next one is drawn as (v2, v1, v3), so it must contain the
        // directed edge from newest to middle; after parity 1 it is the reverse.
        parity ^= 1;
        if (link == kNoAdjacentTriangle)
            break;
        const uint32_t next = link & kAdjacentTriangleIndexMask;
        if (m_Done[next])
            break;
        // The next triangle continues the strip only if its winding alternates.
        const bool continues = parity ? HasDirectedEdge(triangles[next], newest, middle)
                                      : HasDirectedEdge(triangles[next], middle, newest);
        if (!continues)
            break;
        face = next;
        oldest = middle;
        middle = newest;
    }
    return length;
}

// Tries the strips through the three edges of face and appends the longest;
// returns its triangle count (0 when memory ran out). Each buffer holds three trials.
uint32_t TriangleStripBuilder::ComputeBestStrip(uint32_t face, uint32_t* vertexBuffers, uint32_t* faceBuffers)
{
    const uint32_t n = m_Adjacency->GetTriangleCount();
    const AdjacentTriangle& start = m_Adjacency->GetTriangles()[face];
    // Pairs first[j] and second[j] are the directed edges (A, B), (C, A) and (B, C), so each trial
    // starts with the winding of face.
    const uint32_t first[3] = {start.vertices[0], start.vertices[2], start.vertices[1]};
    const uint32_t second[3] = {start.vertices[1], start.vertices[0], start.vertices[2]};

    uint32_t forward[3];
    uint32_t length[3];
    for (int j = 0; j < 3; ++j)
    {
        uint32_t* strip = vertexBuffers + size_t(j) * (n + 5);
        uint32_t* faces = faceBuffers + size_t(j) * (n + 2);
        const uint32_t m = TrackStrip(face, first[j], second[j], 0, strip, faces);
        forward[j] = m;
        std::reverse(strip, strip + m);
        if (m > 3)
            std::reverse(faces, faces + (m - 2));
        // After the reversal the three vertices of face stand at the end, so tracking it again
        // from there extends the strip past its old beginning. The pass rewrites those three
        // vertices and that one face entry: with m = 5 and extra = 4 the strip has 6 vertices and
        // 4 triangles, not 5. The forward marks are still set, which keeps the two halves from
        // overlapping.
        const uint32_t extra = TrackStrip(face, strip[m - 3], strip[m - 2], 1, strip + m - 3, faces + m - 3);
        length[j] = extra + m - 3;
        // Each trial starts from the same done marks: take back what this one set.
        for (uint32_t i = 0; i < length[j] - 2; ++i)
            m_Done[faces[i]] = 0;
    }

    int best = 0;
    for (int j = 1; j < 3; ++j)
        if (length[j] > length[best])
            best = j;

    uint32_t* strip = vertexBuffers + size_t(best) * (n + 5);
    const uint32_t* faces = faceBuffers + size_t(best) * (n + 2);
    uint32_t count = length[best];
    const uint32_t triangles = count - 2;
    // The trials have cleared their marks, so the winner's faces are marked again, this time for
    // good.
    for (uint32_t i = 0; i < triangles; ++i)
        m_Done[faces[i]] = 1;

    // A strip grown backwards from an odd forward run has the opposite winding.
    if (forward[best] & 1)
    {
        // Exchanging the middle vertices flips such a short strip at no cost: a b c d becomes a c
        // b d, with the same two triangles turned over.
        if (count == 3 || count == 4)
        {
            std::swap(strip[1], strip[2]);
        }
        else
        {
            // Reversing flips the winding only for an odd vertex count. With an even count the
            // first vertex is doubled as well, which shifts all triangles by one position: a b c d
            // e f becomes f f e d c b a. The spare room in each vertex buffer covers the added
            // index.
            std::reverse(strip, strip + count);
            if ((count & 1) == 0)
            {
                std::memmove(strip + 1, strip, size_t(count) * sizeof(uint32_t));
                ++count;
            }
        }
    }

    bool ok = true;
    for (uint32_t i = 0; i < count; ++i)
        ok &= m_StripVertices->Append(strip[i]);
    ok &= m_StripLengths->Append(count);
    // The count leaves out the triangle made by a doubled vertex, so the caller's coverage sum
    // stays exact; a strip has at least one triangle, which frees 0 to mean failure.
    return ok ? triangles : 0;
}

bool TriangleStripBuilder::JoinStrips(const uint32_t* lengths, const uint32_t* vertices, uint32_t stripCount)
{
    DeleteStripObject(m_JoinedStrip);
    m_JoinedStrip = NewStripObject<ChunkedIntArray>(kStripBlockBytes);
    if (!m_JoinedStrip)
        return false;
    bool ok = true;
    uint32_t total = 0;
    uint32_t previousLast = 0;
    for (uint32_t s = 0; s < stripCount; ++s)
    {
        const uint32_t length = lengths[s];
        const uint32_t* strip = vertices;
        vertices += length;
        uint32_t from = 0;
        if (s > 0)
        {
            // Two degenerate indices, and one more when the strip would start
            // at an odd position and so flip its winding.
            ok &= m_JoinedStrip->Append(previousLast);
            ok &= m_JoinedStrip->Append(strip[0]);
            total += 2;
            if (total & 1)
            {
                // A strip that already opens with a doubled vertex can drop one copy instead,
                // which shifts it by one position just as well and saves an index.
                if (length > 1 && strip[0] == strip[1])
                {
                    from = 1;
                }
                else
                {
                    // Joining 0 1 2 and 3 4 5 gives 0 1 2 2 3 3 3 4 5: after the two connecting
                    // indices the total is 5, and the third 3 makes the second strip start at
                    // position 6.
                    ok &= m_JoinedStrip->Append(strip[0]);
                    ++total;
                }
            }
        }
        for (uint32_t i = from; i < length; ++i)
            ok &= m_JoinedStrip->Append(strip[i]);
        total += length - from;
        previousLast = strip[length - 1];
    }
    m_JoinedCount = total;
    return ok;
}

bool TriangleStripBuilder::BuildStrips(TriangleStripResult& result)
{
    if (!m_Adjacency)
        return false;
    const uint32_t n = m_Adjacency->GetTriangleCount();
    const AdjacentTriangle* triangles = m_Adjacency->GetTriangles();

    DeleteStripObject(m_StripLengths);
    DeleteStripObject(m_StripVertices);
    DeleteStripObject(m_JoinedStrip);
    OperatorDelete(m_Done);
    m_StripCount = 0;
    m_JoinedCount = 0;
    m_StripLengths = NewStripObject<ChunkedIntArray>(kStripBlockBytes);
    m_StripVertices = NewStripObject<ChunkedIntArray>(kStripBlockBytes);
    m_Done = AllocateStripArray<uint8_t>(n);

    StripScratch scratch;
    scratch.keys = AllocateStripArray<uint32_t>(n);
    scratch.vertices = AllocateStripArray<uint32_t>(3 * (uint64_t(n) + 5));
    scratch.faces = AllocateStripArray<uint32_t>(3 * (uint64_t(n) + 2));
    scratch.sorter = NewStripObject<RadixSorter>();
    if (!m_StripLengths || !m_StripVertices || !m_Done || !scratch.keys || !scratch.vertices || !scratch.faces ||
        !scratch.sorter)
    {
        DeleteStripObject(m_StripLengths);
        DeleteStripObject(m_StripVertices);
        OperatorDelete(m_Done);
        m_Done = nullptr;
        return false;
    }

    // Triangles with the fewest neighbours start first; equal counts keep index order.
    for (uint32_t t = 0; t < n; ++t)
    {
        uint32_t neighbours = 0;
        for (uint32_t link : triangles[t].links)
            neighbours += link != kNoAdjacentTriangle;
        scratch.keys[t] = neighbours;
    }
    if (!scratch.sorter->Sort(scratch.keys, n, true))
        return false;
    const uint32_t* order = scratch.sorter->GetRanks();
    // Has to happen before the first ComputeBestStrip, since the array comes uninitialised and the
    // walks stop at marked triangles.
    std::memset(m_Done, 0, n);

    uint32_t covered = 0;
    uint32_t cursor = 0;
    while (covered < n)
    {
        // The cursor never has to move back, because ComputeBestStrip clears only marks set by its
        // own trials and those of finished strips remain.
        while (cursor < n && m_Done[order[cursor]])
            ++cursor;
        if (cursor == n)
            break;
        const uint32_t added = ComputeBestStrip(order[cursor], scratch.vertices, scratch.faces);
        if (added == 0)
            return false;
        covered += added;
        ++m_StripCount;
    }

    // JoinStrips steps through both lists with plain pointers, so the chunks have to be contiguous
    // first.
    const uint32_t* lengths = m_StripLengths->Collapse();
    const uint32_t* vertices = m_StripVertices->Collapse();
    if (!lengths || !vertices || !JoinStrips(lengths, vertices, m_StripCount))
        return false;
    const uint32_t* joined = m_JoinedStrip->Collapse();
    if (!joined)
        return false;
    result.stripCount = 1;
    // The result borrows from the builder: the next BuildStrips, Init or Release resets this count
    // and deletes m_JoinedStrip, from which the indices come.
    result.stripLengths = &m_JoinedCount;
    result.stripIndices = joined;
    return true;
}
