#pragma once

#include <cstdint>

struct CoverageRegion;

struct ViewState;

// An opening's quad in clip space, lane i for corner i, and the clip-space
// vector across the opening from its low face to its high face.
struct ProjectedOpening
{
    alignas(16) float x[4];
    alignas(16) float y[4];
    alignas(16) float w[4];
    alignas(16) float thickness[4];
};

// Per side E (0 to 5), three lane vectors, vector k holding component k (x,
// y, w) of four lanes: lane i decides whether corner i of an opening seen
// from side E is taken from the far face of its slab.
using PortalEdgeSetup = float[3][4];
void BuildPortalEdgeSetups(const ViewState& view, float edges[6][3][4]);

// Projects the opening box lo..hi (already widened) of side E (axis E / 2)
// into the 64 by 64 raster: the opening and its pixel rectangle {x0, y0, x1,
// y1} (end exclusive) inside the source rectangle. False, with an empty
// rectangle, when nothing of it lies in front of the eye or inside the source.
// With nearClip (the near plane cuts the tile) the bounds of a box that
// crosses the eye plane run to the raster's limits on the sides where it
// crosses; without it the eight corners' projections alone bound it.
bool ProjectOpening(const float lo[3], const float hi[3], int32_t side, const ViewState& view, bool nearClip,
                    const int32_t source[4], ProjectedOpening& opening, int32_t rectangle[4]);

// The pixel rectangle inside source of the box lo..hi, with the same rules
// as an opening's; bounds receives its extent {x0, y0, x1, y1} on the raster
// in pixels before source clips it.
bool ProjectBox(const float lo[3], const float hi[3], const ViewState& view, bool nearClip,
                const int32_t source[4], int32_t rectangle[4], float bounds[4]);

// Sets in target every pixel of the rectangle that the opening touches and
// that the source has open; true when any target bit was newly set. Each
// corner of the quad whose lane of the side's edge set-up gives a positive
// value moves across the slab by the thickness, so that the quad bounds the
// slab as the eye sees it. The
// target must already hold the rectangle's tiles; tiles it lacks are skipped.
// BySize evaluates up to 10 blocks, or a range one block wide or tall, block
// by block; up to 40 row by row, the edge values stepped from block to block;
// and larger ranges in 16 by 16 pixel super-blocks that each face may accept
// or reject whole. The others force one way; all give the same bits.
enum class RasterStrategy
{
    BySize,
    Blocks,
    Rows,
    SuperBlocks,
};
bool RasterizePortal(CoverageRegion& target, const int32_t rectangle[4], const ProjectedOpening& opening,
                     const PortalEdgeSetup& edges, const CoverageRegion& source,
                     RasterStrategy strategy = RasterStrategy::BySize);
