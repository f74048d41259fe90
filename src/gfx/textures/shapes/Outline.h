#pragma once

#include "core/containers/DynamicBitset.h"
#include "core/memory/DynamicArray.h"
#include "math/Rect.h"
#include "math/Vector2.h"

#include <cstdint>
#include <vector>

// Outlines of the opaque regions of an image: traced from a grid of pixel
// corners, simplified, pushed outward, reduced to a vertex budget and finally
// cut into triangles. Everything runs on the calling thread.

// The grids and the tracer's scratch bits.
constexpr MemoryCategory kOutlineGridCategory = MemoryCategory(5);

// Contours enclosing less than this are dropped; also the atlas packer's
// smallest split, so that both sides treat "nothing left" alike.
constexpr float kMinContourArea = 1.0f;
// Edge lengths and denominators at or below this count as degenerate.
constexpr float kOutlineGeometryEpsilon = 1.0e-6f;
// The normal of a vertex whose edges are degenerate.
constexpr float kOutlineDefaultNormalX = 0.0f;
constexpr float kOutlineDefaultNormalY = 1.0f;
// A vertex closer than this to the segment of its neighbours adds nothing.
constexpr float kOutlineCollinearTolerance = 0.01f;
// Tessellated corners closer than this on both axes are one mesh vertex.
constexpr float kOutlineWeldTolerance = 0.001f;
// With an automatic reduction, holes below this fraction of the image are dropped.
constexpr float kOutlineMinHoleFraction = 0.01f;
// Scale of the automatic reduction: areaScale / areaDivisor per unit of area.
constexpr float kOutlineAreaScale = 1.0f;
constexpr float kOutlineAreaDivisor = 256.0f;
// The largest corner grid the tracer builds (its cell index and the distance
// buffer stay within 32 bits).
constexpr uint64_t kMaxOutlineGridCells = uint64_t(1) << 30;
// Outlines with a position beyond this (or not finite) are left out of a mesh.
constexpr float kMaxOutlineCoordinate = 1.0e6f;
// Positions are handed to the tessellator in steps of 1 / this (a power of two,
// so the step is exact and finer than the weld tolerance).
constexpr float kOutlineTessellationGrid = 1024.0f;
// A mesh addresses its vertices with 16-bit indices.
constexpr uint32_t kMaxOutlineMeshVertices = 65536;

constexpr int32_t kOutlineKindOuter = 43; // '+'
constexpr int32_t kOutlineKindHole = 45;  // '-'
// Outline::Reduce modes.
constexpr int32_t kOutlineReduceCollapse = 1;
constexpr int32_t kOutlineReduceRefine = 0;

struct OutlineVertex
{
    float x = 0.0f, y = 0.0f;
    float normalX = 0.0f, normalY = 0.0f;
    int32_t turn = 0;
    float accumulatedCost = 0.0f;
    // Negative: the vertex may not be removed.
    float cost = 0.0f;
    float collapseOffset = 0.0f;
};

using OutlineVertexArray = std::vector<OutlineVertex>;

// One closed outline (the last vertex joins the first).
struct Outline
{
    OutlineVertexArray vertices;
    int32_t width = 0, height = 0;
    int32_t kind = kOutlineKindOuter;
    float area = 0.0f;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    // After simplification and extrusion: every reduction starts from it.
    OutlineVertexArray processedVertices;
    // The collapse reduction's work queue.
    std::vector<int32_t> pendingIndices;

    void ComputeBounds();
    void SetImageSize(int32_t imageWidth, int32_t imageHeight);

    // reduction in [0, 1] (clamped), 0 keeping every vertex; mode 1 collapses,
    // other modes refine from the extreme points.
    void Reduce(float reduction, int32_t mode);
    bool CollapseCheapestVertex();
    bool ComputeConcaveCollapseCost(int32_t index);
    bool ComputeConvexCollapseCost(int32_t index);
    int32_t FindCheapestVertex() const;
    bool SegmentCrossesEdges(const OutlineVertex& a, const OutlineVertex& b) const;
    int32_t FindFarthestFromVertex(int32_t index) const;
    // side: 1 keeps x >= minX, 2 x <= maxX, 4 y <= maxY, 8 y >= minY.
    void ClipToBoundsSide(int32_t side);
    void ClipToBounds();
};

// A grid of cells, cell (x, y) at bit x + y * width.
struct PixelGrid
{
    PixelGrid() : bits(kOutlineGridCategory) {}
    PixelGrid(PixelGrid&& other) noexcept;
    PixelGrid& operator=(PixelGrid&& other) noexcept;
    PixelGrid(const PixelGrid&) = delete;
    PixelGrid& operator=(const PixelGrid&) = delete;

    bool Get(int32_t x, int32_t y) const
    {
        const uint32_t bit = uint32_t(x) + uint32_t(y) * uint32_t(width);
        return (bits.m_Words[bit >> 5] >> (bit & 31)) & 1;
    }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // The corner grid, (width + 1) x (height + 1), of the pixels whose alpha
    // (fourth byte) is above the low 8 bits of alphaThreshold, grown by
    // dilation pixels first. False, with an empty grid, for an image whose grid
    // would be too large or whose buffers could not be had.
    bool BuildFromAlpha(const uint8_t* pixels, int32_t imageWidth, int32_t imageHeight, int32_t alphaThreshold,
                        int32_t dilation);
    // The same cells as other (the work grid starts as the reference grid).
    bool CopyFrom(const PixelGrid& other);
    // Sets in mask (a grid of this size) every cell within radius (city-block)
    // of a set cell. False for an empty grid or without memory.
    bool Dilate(int32_t radius, DynamicBitset& mask) const;
    // City-block distance of every cell of mask (this grid's size) to the
    // nearest set cell; width + height where there is none.
    bool ComputeDistances(uint32_t* distances, const DynamicBitset& mask) const;

    int32_t width = 0, height = 0;
    DynamicBitset bits;
};

// -1 for equal points, else 0..7 clockwise (y down) from left-below.
int32_t GetDirectionCode(const OutlineVertex& a, const OutlineVertex& b);
// The (sx, sy) step of a direction code.
void GetDirectionOffset(int32_t code, int32_t& dx, int32_t& dy);
void ReverseVertexRange(OutlineVertex* first, OutlineVertex* last);

class OutlineGenerator
{
public:
    OutlineGenerator() = default;
    OutlineGenerator(const OutlineGenerator&) = delete;
    OutlineGenerator& operator=(const OutlineGenerator&) = delete;

    // Fills the outlines from width x height RGBA pixels (see the constants
    // above for the automatic reduction); an image too large for the grid is
    // logged and gives none.
    void Generate(const uint8_t* pixels, int32_t width, int32_t height, float reduction, int32_t alphaThreshold,
                  bool keepHoles, int32_t dilation, float extrusion, int32_t mode);
    float ComputeAutoReduction(float scale, float totalArea) const;
    Outline CopyOutlineWithCleanup(uint32_t index) const;

    bool TraceNextContour(OutlineVertexArray& vertices, int32_t& kindOut, float& areaOut);
    bool FindNextContourPoint(const OutlineVertex& previous, const OutlineVertex& current, OutlineVertex& next) const;
    bool EraseContour(const OutlineVertexArray& vertices);
    // The union of the outlines' bounds; false (out untouched) without outlines.
    bool GetBounds(Rect& out) const;

    std::vector<Outline> outlines;
    PixelGrid referenceGrid;
    PixelGrid workGrid;
};

// Replaces both arrays with the triangles of all outlines (non-zero winding,
// three 16-bit indices each, shared corners stored once). No outlines: both
// arrays stay as they are. A mesh that would need more vertices than 16-bit
// indices address is logged and left empty; outlines with positions that are
// not finite or beyond kMaxOutlineCoordinate are logged and left out.
void TessellateOutlines(const std::vector<Outline>& outlines, DynamicArray<Vector2>& vertexArray,
                        DynamicArray<uint16_t>& indexArray, bool roundVertices);

// ---- simplification and shared helpers ---------------------------------------------------------

bool SimplifyTracedContour(OutlineVertexArray& vertices, float extrusion);
void SimplifyBetween(const OutlineVertexArray& vertices, std::vector<int32_t>& keptIndices, int32_t from, int32_t to);
bool ComputeVertexNormal(OutlineVertexArray& vertices, int32_t index);
bool ComputeVertexTurn(Outline& outline, int32_t index);

// A span of the refinement reduction: from up to but not including to.
struct OutlineSpan
{
    int32_t from = 0, to = 0, farthest = -1, count = 0;
};
// A binary max-heap of spans by count.
class SpanQueue
{
public:
    void Push(const OutlineSpan& span);
    OutlineSpan Pop();
    bool Empty() const { return m_Heap.empty(); }

private:
    std::vector<OutlineSpan> m_Heap;
};
void FindFarthestInSpan(OutlineSpan& span, const OutlineVertexArray& vertices, int32_t from, int32_t to);

using OutlineVertexPredicate = bool (*)(const OutlineVertex& point, const OutlineVertex& segmentStart,
                                        const OutlineVertex& segmentEnd);
void RemoveNearCollinearVertices(OutlineVertexArray& vertices, OutlineVertexPredicate predicate);
bool IsNearSegment(const OutlineVertex& point, const OutlineVertex& segmentStart, const OutlineVertex& segmentEnd);

float FloorToFloat(float x);
float RoundHalfUpToFloat(float x);
bool FloatsNearlyEqualUlps(float a, float b, int32_t maxUlps);
int32_t WrapIndex(int32_t count, int32_t i);
float TwiceSignedArea(const OutlineVertex& a, const OutlineVertex& b, const OutlineVertex& c);
float DistancePointToSegment(const OutlineVertex& p, const OutlineVertex& a, const OutlineVertex& b);

struct Line2D
{
    float A = 0.0f, B = 0.0f, C = 0.0f;
    bool aNegative = false, bNegative = false;

    static Line2D FromPoints(const OutlineVertex& p1, const OutlineVertex& p2);
};
// The smaller of two positive roots, else the larger; false when it is negative.
bool ChooseCollapseRoot(float t1, float t2, float& t);
