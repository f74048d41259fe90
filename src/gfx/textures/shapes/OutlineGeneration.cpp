#include "gfx/textures/shapes/Outline.h"

#include "core/log/LogMessage.h"
#include "math/GridTriangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

void OutlineGenerator::Generate(const uint8_t* pixels, int32_t width, int32_t height, float reduction,
                                int32_t alphaThreshold, bool keepHoles, int32_t dilation, float extrusion,
                                int32_t mode)
{
    PixelGrid reference, work;
    // Both grids are built alike: the work grid is a copy of the reference.
    if (!reference.BuildFromAlpha(pixels, width, height, alphaThreshold, dilation) || !work.CopyFrom(reference))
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
    Outline copy = outlines[index];
    RemoveNearCollinearVertices(copy.vertices, IsNearSegment);
    return copy;
}

namespace {

// The weld's search of "the first output vertex within the tolerance on both
// axes": cells twice the tolerance in an open-addressed table, so every match
// lies in the 3 x 3 cells around a position even where the division rounds a
// position on a cell edge to either side; each cell lists its vertices, and
// the lowest matching index wins.
class WeldIndex
{
public:
    explicit WeldIndex(uint32_t expected)
    {
        uint32_t capacity = 16;
        while (capacity < expected * 2)
            capacity <<= 1;
        m_Keys.assign(capacity, kEmpty);
        m_Heads.assign(capacity, kNone);
    }
    // The lowest index within the tolerance, or kNone.
    uint32_t Find(const DynamicArray<Vector2>& vertices, const Vector2& p) const
    {
        uint32_t best = kNone;
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dy = -1; dy <= 1; ++dy)
        {
            for (int64_t dx = -1; dx <= 1; ++dx)
            {
                const uint32_t slot = Lookup(Key(cx + dx, cy + dy));
                if (m_Keys[slot] == kEmpty)
                    continue;
                for (uint32_t i = m_Heads[slot]; i != kNone; i = m_Next[i])
                {
                    if (i < best && std::fabs(vertices[i].x - p.x) <= kOutlineWeldTolerance &&
                        std::fabs(vertices[i].y - p.y) <= kOutlineWeldTolerance)
                        best = i;
                }
            }
        }
        return best;
    }
    void Add(uint32_t index, const Vector2& p)
    {
        if ((m_Count + 1) * 2 > m_Keys.size())
            Grow();
        const uint64_t key = Key(Cell(p.x), Cell(p.y));
        const uint32_t slot = Lookup(key);
        if (m_Keys[slot] == kEmpty)
        {
            m_Keys[slot] = key;
            ++m_Count;
        }
        m_Next.push_back(m_Heads[slot]);
        m_Heads[slot] = index;
    }

    static constexpr uint32_t kNone = UINT32_MAX;

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);

    uint32_t Lookup(uint64_t key) const
    {
        const uint32_t mask = uint32_t(m_Keys.size() - 1);
        uint32_t slot = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (m_Keys[slot] != kEmpty && m_Keys[slot] != key)
            slot = (slot + 1) & mask;
        return slot;
    }
    void Grow()
    {
        std::vector<uint64_t> keys(m_Keys.size() * 2, kEmpty);
        std::vector<uint32_t> heads(m_Keys.size() * 2, kNone);
        std::swap(keys, m_Keys);
        std::swap(heads, m_Heads);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] == kEmpty)
                continue;
            const uint32_t slot = Lookup(keys[i]);
            m_Keys[slot] = keys[i];
            m_Heads[slot] = heads[i];
        }
    }
    static int64_t Cell(float v)
    {
        // Far or undefined positions share the edge cells; the exact test still decides.
        const double cell = std::floor(double(v) / (2.0 * double(kOutlineWeldTolerance)));
        if (!(cell > -2.0e9))
            return -2000000000;
        return cell < 2.0e9 ? int64_t(cell) : 2000000000;
    }
    // Never kEmpty: the sign bits are flipped and cell coordinates stay within
    // +-2e9, so no cell reads as all ones (cell (-1, -1) would without the flip).
    static uint64_t Key(int64_t x, int64_t y)
    {
        return ((uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y))) ^ 0x8000000080000000ull;
    }

    std::vector<uint64_t> m_Keys;
    std::vector<uint32_t> m_Heads;
    std::vector<uint32_t> m_Next;
    uint32_t m_Count = 0;
};

// The position on the tessellation grid: exact, since the step is a power of
// two and positions lie within kMaxOutlineCoordinate.
GridPoint ToTessellationGrid(const OutlineVertex& v)
{
    return GridPoint{int64_t(std::nearbyint(double(v.x) * kOutlineTessellationGrid)),
                     int64_t(std::nearbyint(double(v.y) * kOutlineTessellationGrid))};
}

} // namespace

void TessellateOutlines(const std::vector<Outline>& outlines, DynamicArray<Vector2>& vertexArray,
                        DynamicArray<uint16_t>& indexArray, bool roundVertices)
{
    if (outlines.empty())
        return;
    vertexArray.Free();
    indexArray.Free();
    std::vector<std::vector<GridPoint>> contours;
    contours.reserve(outlines.size());
    OutlineVertexArray cleaned;
    bool refused = false;
    for (const Outline& outline : outlines)
    {
        // Positions that are not numbers or overflow the grid have no place in the mesh.
        const bool usable = std::all_of(outline.vertices.begin(), outline.vertices.end(), [](const OutlineVertex& v) {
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
        // Outlines handed in by scripts may cross themselves and each other
        // anywhere: the triangulation works on a grid finer than the weld
        // tolerance, where crossings are found exactly.
        if (!cleaned.empty())
        {
            std::vector<GridPoint>& contour = contours.emplace_back();
            contour.reserve(cleaned.size());
            for (const OutlineVertex& v : cleaned)
                contour.push_back(ToTessellationGrid(v));
        }
    }
    std::vector<GridPoint> gridVertices;
    std::vector<uint32_t> elements;
    if (TriangulateGridContours(contours, gridVertices, elements) != GridTriangulation::Done)
        return;
    const uint32_t vertexCount = uint32_t(gridVertices.size());
    WeldIndex weld(vertexCount);
    // A triangulation vertex always welds to the same mesh vertex: the first
    // match cannot change once found, and a vertex appended for it matches itself.
    std::vector<uint32_t> welded(vertexCount, WeldIndex::kNone);
    for (const uint32_t source : elements)
    {
        if (welded[size_t(source)] != WeldIndex::kNone)
        {
            indexArray.PushBack(uint16_t(welded[size_t(source)]));
            continue;
        }
        const Vector2 position(float(double(gridVertices[source].x) / kOutlineTessellationGrid),
                               float(double(gridVertices[source].y) / kOutlineTessellationGrid));
        const uint32_t found = weld.Find(vertexArray, position);
        if (found == WeldIndex::kNone)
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
            weld.Add(vertexArray.size(), position);
            welded[size_t(source)] = vertexArray.size();
            vertexArray.PushBack(position);
            indexArray.PushBack(uint16_t(vertexArray.size() - 1));
            continue;
        }
        welded[size_t(source)] = found;
        indexArray.PushBack(uint16_t(found));
    }
    if (roundVertices)
    {
        for (Vector2& v : vertexArray)
            v = Vector2(RoundHalfUpToFloat(v.x), RoundHalfUpToFloat(v.y));
    }
}
