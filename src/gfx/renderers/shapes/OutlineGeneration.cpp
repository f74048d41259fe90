/*
 * Turns an image's alpha channel into simplified outlines, and outlines into an indexed triangle
 * mesh. Generation builds two equal grids and pulls contours one by one from the work grid, which
 * the tracer erases as it goes, while the reference grid stays intact to tell outer contours from
 * holes. Reduction waits until tracing ends, since its automatic strength needs the net area and
 * vertex counts of the whole set. Tessellation feeds cleaned copies of the outlines to libtess2
 * and welds the resulting corners into shared vertices with 16-bit indices.
 */
#include "gfx/renderers/shapes/Outline.h"

#include "core/log/LogMessage.h"
#include "math/Tessellator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

void OutlineGenerator::Generate(const uint8_t* pixels, int32_t width, int32_t height, float reduction,
                                int32_t alphaThreshold, bool keepHoles, int32_t dilation, float extrusion,
                                int32_t mode)
{
    // Both grids are built as locals and moved into the members once both succeed, so a failure
    // never leaves one filled grid beside an empty one.
    PixelGrid reference, work;
    if (!reference.BuildFromAlpha(pixels, width, height, alphaThreshold, dilation) ||
        !work.BuildFromAlpha(pixels, width, height, alphaThreshold, dilation))
    {
        // One huge texture must not end the player: no outlines instead.
        char message[160];
        std::snprintf(message, sizeof(message),
                      "The outline of a %d x %d image cannot be traced: it is too large or its grids could not "
                      "be allocated",
                      width, height);
        LogMessage(message, 0, __FILE__, __LINE__, 1);
        referenceGrid = PixelGrid();
        workGrid = PixelGrid();
        return;
    }
    referenceGrid = std::move(reference);
    workGrid = std::move(work);

    const float pixelCount = float(width) * float(height);
    float totalArea = 0.0f;
    OutlineVertexArray traced;
    int32_t kind = 0;
    float area = 0.0f;
    while (TraceNextContour(traced, kind, area))
    {
        if (!keepHoles && kind == kOutlineKindHole)
            continue;
        float contribution = kind == kOutlineKindOuter ? area : -area;
        // Holes below the minimum share of the image are dropped in automatic mode (negative
        // reduction) alone; an explicit reduction keeps them.
        if (kind == kOutlineKindHole && area < pixelCount * kOutlineMinHoleFraction && reduction < 0.0f)
            continue;
        totalArea += contribution;

        Outline outline;
        outline.vertices = traced;
        SimplifyTracedContour(outline.vertices, extrusion);
        outline.width = width;
        outline.height = height;
        outline.kind = kind;
        outline.area = area;
        outline.ComputeBounds();
        // Keeps the simplified contour as it was before Reduce works on the vertices.
        outline.processedVertices = outline.vertices;
        outlines.push_back(std::move(outline));
    }
    if (reduction < 0.0f)
        reduction = ComputeAutoReduction(kOutlineAreaScale / kOutlineAreaDivisor, totalArea);
    for (Outline& outline : outlines)
    {
        outline.Reduce(reduction, mode);
        for (OutlineVertex& v : outline.vertices)
        {
            v.x = RoundHalfUpToFloat(v.x);
            v.y = RoundHalfUpToFloat(v.y);
        }
    }
}

float OutlineGenerator::ComputeAutoReduction(float scale, float totalArea) const
{
    // An outer polygon of n vertices makes n - 2 triangles; a hole counts as a flat 2. With one
    // outer outline of 12 vertices the sum is 10, so a scaled area of 4 gives 1 - 4 / 10 = 0.6,
    // and a scaled area of 15 gives -0.5, returned as 0.
    float sum = 0.0f;
    for (const Outline& outline : outlines)
        sum += outline.kind == kOutlineKindHole ? 2.0f : float(outline.vertices.size()) - 2.0f;
    const float r = 1.0f - scale * totalArea / sum;
    // Also catches the quotient of no outlines (not a number).
    if (!(r >= 0.0f))
        return 0.0f;
    return r > 1.0f ? 1.0f : r;
}

Outline OutlineGenerator::CopyOutlineWithCleanup(uint32_t index) const
{
    // The cleanup works on the copy, so the stored outline keeps its vertices. The index is not
    // checked here.
    Outline copy = outlines[index];
    RemoveNearCollinearVertices(copy.vertices, IsNearSegment);
    return copy;
}

namespace {

// The weld's search of "the first output vertex within the tolerance on both
// axes": cells of the tolerance's size, so every match lies in the 3 x 3 cells
// around a position, each cell listing its vertices in output order.
class WeldIndex
{
public:
    // The lowest index within the tolerance, or `none`.
    uint32_t Find(const DynamicArray<Vector2>& vertices, const Vector2& p, uint32_t none) const
    {
        // `none` doubles as the starting bound, so it must exceed every real index. Chains run in
        // ascending order, so the first match in a cell is that cell's lowest, and a chain can be
        // left once it reaches the best index so far.
        uint32_t best = none;
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dy = -1; dy <= 1; ++dy)
        {
            for (int64_t dx = -1; dx <= 1; ++dx)
            {
                const auto it = m_Heads.find(Key(cx + dx, cy + dy));
                for (uint32_t i = it == m_Heads.end() ? none : it->second; i != none && i < best; i = m_Next[i])
                {
                    if (std::fabs(vertices[i].x - p.x) <= kOutlineWeldTolerance &&
                        std::fabs(vertices[i].y - p.y) <= kOutlineWeldTolerance)
                    {
                        best = i;
                        break;
                    }
                }
            }
        }
        return best;
    }
    void Add(uint32_t index, const Vector2& p, uint32_t none)
    {
        // m_Next is addressed by vertex index, so vertices must be added in the order 0, 1, 2 and
        // so on, one call for each; a skipped index would shift the links of those after it.
        m_Next.push_back(none);
        const uint64_t key = Key(Cell(p.x), Cell(p.y));
        const auto [it, added] = m_Heads.try_emplace(key, index);
        if (!added)
            m_Next[m_Tails[key]] = index;
        m_Tails[key] = index;
    }

private:
    static int64_t Cell(float v)
    {
        // Far or undefined positions share the edge cells; the exact test still decides.
        const double cell = std::floor(double(v) / double(kOutlineWeldTolerance));
        // Written as a negated comparison so that NaN lands here too. The limit of 2e9 leaves room
        // for the neighbour offsets of Find within 32 bits.
        if (!(cell > -2.0e9))
            return -2000000000;
        return cell < 2.0e9 ? int64_t(cell) : 2000000000;
    }
    // The casts keep a negative cell from spilling into the other half: (-1, 2) becomes
    // 0xFFFFFFFF00000002.
    static uint64_t Key(int64_t x, int64_t y) { return (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y)); }

    std::unordered_map<uint64_t, uint32_t> m_Heads;
    std::unordered_map<uint64_t, uint32_t> m_Tails;
    std::vector<uint32_t> m_Next;
};

struct TessellatorHandle
{
    TESStesselator* tess = tessNewTess(nullptr);
    ~TessellatorHandle()
    {
        if (tess)
            tessDeleteTess(tess);
    }
};

} // namespace

void TessellateOutlines(const std::vector<Outline>& outlines, DynamicArray<Vector2>& vertexArray,
                        DynamicArray<uint16_t>& indexArray, bool roundVertices)
{
    if (outlines.empty())
        return;
    vertexArray.Free();
    indexArray.Free();
    TessellatorHandle handle;
    // An allocation failure inside the library shows as an empty mesh.
    if (!handle.tess)
        return;
    OutlineVertexArray cleaned;
    bool refused = false;
    for (const Outline& outline : outlines)
    {
        // The tessellator's sweep faults on undefined or overflowing positions.
        const bool usable = std::all_of(outline.vertices.begin(), outline.vertices.end(), [](const OutlineVertex& v) {
            // Comparing with <= is false for NaN, so this one test rejects undefined, infinite and
            // oversized values.
            return std::fabs(v.x) <= kMaxOutlineCoordinate && std::fabs(v.y) <= kMaxOutlineCoordinate;
        });
        if (!usable)
        {
            if (!refused)
                LogMessage("An outline with positions that are not finite or lie beyond a million pixels is left "
                           "out of the shape's mesh",
                           0, __FILE__, __LINE__, 1);
            refused = true;
            continue;
        }
        cleaned = outline.vertices;
        RemoveNearCollinearVertices(cleaned, IsNearSegment);
        // The stride is a whole vertex, of which the library reads the first two floats, so x and
        // y must stay in front. It copies the coordinates, which lets `cleaned` be reused for the
        // next outline.
        if (!cleaned.empty())
            tessAddContour(handle.tess, 2, cleaned.data(), int(sizeof(OutlineVertex)), int(cleaned.size()));
    }
    // Traced holes run opposite to outer contours, so inside a hole the winding is 1 - 1 = 0 and
    // the area stays open; the nonzero rule depends on that orientation.
    if (!tessTesselate(handle.tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr))
        return;
    const TESSreal* positions = tessGetVertices(handle.tess);
    const TESSindex* elements = tessGetElements(handle.tess);
    const int elementCount = tessGetElementCount(handle.tess);
    const int vertexCount = tessGetVertexCount(handle.tess);
    if (!positions || !elements)
        return;
    WeldIndex weld;
    for (int e = 0; e < elementCount; ++e)
    {
        for (int corner = 0; corner < 3; ++corner)
        {
            const TESSindex source = elements[e * 3 + corner];
            if (source < 0 || source >= vertexCount)
                continue;
            const Vector2 position(positions[source * 2], positions[source * 2 + 1]);
            const uint32_t found = weld.Find(vertexArray, position, UINT32_MAX);
            if (found == UINT32_MAX)
            {
                // 16-bit indices cannot address more: an empty mesh, not a wrapped one.
                if (vertexArray.size() >= kMaxOutlineMeshVertices)
                {
                    LogMessage("The shape's mesh needs more than 65536 vertices, which 16-bit indices cannot "
                               "address; no mesh is made",
                               0, __FILE__, __LINE__, 1);
                    vertexArray.Free();
                    indexArray.Free();
                    return;
                }
                // size() is read before the push, so it is the index the new vertex is about to
                // take.
                weld.Add(vertexArray.size(), position, UINT32_MAX);
                vertexArray.PushBack(position);
                indexArray.PushBack(uint16_t(vertexArray.size() - 1));
                continue;
            }
            indexArray.PushBack(uint16_t(found));
        }
    }
    // Rounding comes after welding so that the tolerance is tested on the tessellated positions
    // and not on rounded ones.
    if (roundVertices)
    {
        for (Vector2& v : vertexArray)
            v = Vector2(RoundHalfUpToFloat(v.x), RoundHalfUpToFloat(v.y));
    }
}
