#pragma once

#include <cstdint>

struct QueryView;
class QueryDebugListener;

constexpr int32_t kViewStateMaxPlanes = 22;
// The raster a query draws: 64 pixels a side, cut into 4 cells of 16 for the parts.
constexpr int32_t kViewRasterSize = 64;

// Indices of some of a view's planes.
struct PlaneList
{
    int32_t count = 0;
    int32_t indices[kViewStateMaxPlanes] = {};
};

struct SplitSize
{
    int32_t columns;
    int32_t rows;
};
// The columns and rows a query of partCount parts is cut into: the smallest
// surplus of up to 4 columns, each with rows of columns - 2 .. columns.
SplitSize SplitGrid(int32_t partCount);

// One part of a query's view: the view-projection matrix by rows, the part's
// clip planes (0 near, 1 far, 2 and 3 right and left, 4 and 5 top and bottom,
// then the extra planes), the box of the frustum and the part's rectangle on
// the raster. A plane (a, b, c, d) keeps p when a x + b y + c z + d >= 0.
struct ViewState
{
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float transposed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float planes[kViewStateMaxPlanes][4] = {};
    float testPlanes[kViewStateMaxPlanes][4] = {};
    uint32_t signMasks[kViewStateMaxPlanes][4] = {};
    float eye[3] = {};
    int32_t planeCount = 0;
    int32_t depthMode = 0;
    uint8_t mirrored = 0;
    float margin[4] = {};
    uint8_t hasMargin = 0;
    int32_t planeIndices[kViewStateMaxPlanes] = {};
    float frustumMin[4] = {};
    float frustumMax[4] = {};
    float eyePlane[4] = {};
    uint8_t finiteFar = 0;
    uint8_t orthographic = 0;
    int32_t rectangle[4] = {};
    int32_t part[3] = {};
    // The test planes four at a time, component by component, with their sign
    // masks; the last group is filled with planes that keep everything.
    alignas(16) float groupedPlanes[(kViewStateMaxPlanes + 3) / 4][4][4] = {};
    alignas(16) uint32_t groupedMasks[(kViewStateMaxPlanes + 3) / 4][3][4] = {};
    int32_t groupCount = 0;

    void Build(const QueryView& view, const float marginVector[3], int32_t partIndex, int32_t partCount,
               int32_t columnCount);
    // The part's rectangle x0, y0, x1, y1 (x1 and y1 exclusive): its side
    // planes, the frustum box and the test planes follow from it.
    void SetTile(const int32_t tile[4]);
    // Identity matrices, no planes, the eye and the rectangle at zero.
    void Reset();
    // The view as a plain set of count planes (at most kViewStateMaxPlanes are
    // kept; dropping the rest only keeps more boxes), with an unbounded
    // frustum box.
    void SetPlanes(const float (*source)[4], int32_t count);
    // Corner k of the frustum: near (k < 4) or far, the first or second of
    // the right/left pair by bit 1 of k, of the top/bottom pair by bit 0.
    void PlaneCorner(int32_t k, float out[3]) const;
    // The near rectangle as a quad: corners 0, 1, 3, 2.
    void NearQuad(float out[4][3]) const;
    bool BoxVisible(const float minimum[3], const float maximum[3]) const;
    // The planes of in (all of them when null) that do not hold the box
    // {min x, y, z, max x, y, z} wholly inside; true when there are any.
    bool PlanesCuttingBox(PlaneList& out, const PlaneList* in, const float box[6]) const;
    // Shrinks the box to the bounding box of its part inside the frustum's
    // box and the listed planes: its corners inside them and, along each edge
    // from a corner outside, the nearest crossing into a plane. A box with
    // nothing found inside is left as it was.
    void ClipBoxByPlanes(const PlaneList& list, float box[6]) const;
    // The near rectangle, and with a finite far plane the far one and the
    // edges between them, as white lines.
    void DrawFrustum(QueryDebugListener& listener) const;
};
