#pragma once

// The polygon tessellator library (libtess2), which the benchmarks measure the
// exact grid triangulator against (its float sweep crashes on some
// self-crossing outlines, so the engine no longer cuts outlines with it). The
// library ships without a header, so the entry points used are declared here
// from its documented interface: real
// numbers are floats, indices ints, and contours are read as `size`
// coordinates per vertex at `stride` bytes apart.

extern "C" {

struct TESStesselator;
// The library's allocator table; null asks for its default (the C heap).
struct TESSalloc;

typedef float TESSreal;
typedef int TESSindex;

// Winding rules and element kinds of tessTesselate, with the library's values.
enum TessWindingRule
{
    TESS_WINDING_ODD = 0,
    TESS_WINDING_NONZERO = 1,
    TESS_WINDING_POSITIVE = 2,
    TESS_WINDING_NEGATIVE = 3,
    TESS_WINDING_ABS_GEQ_TWO = 4,
};
enum TessElementType
{
    TESS_POLYGONS = 0,
    TESS_CONNECTED_POLYGONS = 1,
    TESS_BOUNDARY_CONTOURS = 2,
};
// An element slot without a vertex (polygons with fewer corners than asked).
constexpr TESSindex TESS_UNDEF = ~0;

// Null when the tessellator cannot be allocated.
TESStesselator* tessNewTess(TESSalloc* alloc);
void tessDeleteTess(TESStesselator* tess);
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count);
// 1 on success, 0 when the tessellation failed (no elements then).
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const TESSreal* normal);
int tessGetVertexCount(TESStesselator* tess);
// vertexSize coordinates per output vertex.
const TESSreal* tessGetVertices(TESStesselator* tess);
int tessGetElementCount(TESStesselator* tess);
// polySize vertex indices per element (TESS_UNDEF where unused).
const TESSindex* tessGetElements(TESStesselator* tess);

} // extern "C"
