/*
 * Casts a 64 by 64 grid of rays from the eye through cells joined by portals, reporting clusters
 * and objects on the way and storing a depth for each ray that gets traced. Create must succeed
 * first, since it takes the visited bits and the stack from the context's arena; Run then finds
 * the eye's cell and, pixel by pixel, sets up a ray and floods it with TraceRay, and Close gives
 * the arena space back. Positions along a ray are parameters, where 0 is the eye and 1 is
 * rayLength away, and reach holds the farthest one found for the current ray. Bad table entries
 * set the context's status, which ends both the flood and the pixel loops.
 */
#include "culling/runtime/RayCast.h"

#include "culling/runtime/ClusterReach.h"
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/RunStream.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace ray_cast_detail
{

constexpr uint32_t kPortalNeverUsed = 1u << 26;
constexpr float kRayColour[4] = {1.0f, 0.8f, 0.1f, 1.0f};
constexpr float kRayEndColour[4] = {1.0f, 0.1f, 0.1f, 1.0f};
constexpr float kRayEndCross = 0.05f;
// Limits handed to ProjectBox. They must agree with the 64 by 64 loops in Run and with the 1/4096
// that turns an extent into a share of the raster in TestObjects.
constexpr int32_t kRayWholeRaster[4] = {0, 0, 64, 64};

// Multiplies a row-major matrix by a column vector, so the translation sits in elements 3, 7 and
// 11. out must not overlap clip, because rows are written while clip is still being read.
void TransformPoint(const float m[16], const float clip[4], float out[4])
{
    for (int32_t r = 0; r < 4; ++r)
        out[r] = m[4 * r] * clip[0] + m[4 * r + 1] * clip[1] + m[4 * r + 2] * clip[2] + m[4 * r + 3] * clip[3];
}

// Clip (x, y, depth) to world through the inverse matrix; false at w = 0.
bool ClipToWorld(const float inverse[16], float x, float y, float depth, float out[3])
{
    const float clip[4] = {x, y, depth, 1.0f};
    float world[4];
    TransformPoint(inverse, clip, world);
    // Written as a negated comparison so that a NaN w is refused together with zero. out is left
    // untouched in that case, so callers need a value of their own to fall back on.
    if (!(std::fabs(world[3]) > 0.0f))
        return false;
    for (int32_t i = 0; i < 3; ++i)
        out[i] = world[i] / world[3];
    return true;
}

// Copies the bits of a data word into a float; a plain conversion would turn the bit pattern into
// a number of that size instead.
float RayDataFloat(const VisibilityData* data, uint32_t offset)
{
    const uint32_t word = ReadVisibilityWord(data, offset);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// Whether every gate the portal lists is open; a listing outside the data
// sets status 3 and answers false.
bool RayGateOpen(const VisibilityData* shared, const TileView& tile, const uint32_t portal[4],
                 const GateStates* gates, QueryStatus& status)
{
    const VisibilityData* data = tile.block;
    // Word 2 of a gate portal packs the list's length in the low 12 bits and its first entry in
    // the upper 20: 0x5002 means two entries starting at entry 5. Portals that are not gates keep
    // an edge range in the same word, so this function suits gate portals only.
    const uint32_t count = portal[2] & 0xFFFu, first = portal[2] >> 12;
    if (count == 0)
        return true;
    const uint32_t table = ReadVisibilityWord(data, VisibilityHeader::kGateIndices);
    const uint32_t entries = ReadVisibilityWord(data, VisibilityHeader::kGateIndexCount);
    // The sum is taken in 64 bits so that a large first entry cannot wrap round and pass the
    // check.
    if (table == 0 || uint64_t(first) + count > entries)
    {
        status = QueryStatus::InvalidInput;
        return false;
    }
    // Without gate states the portal counts as open. The list's range has been checked by now, but
    // its entries are not read.
    if (!gates)
        return true;
    const int32_t gateCount = GetVisibilityGateCount(shared);
    for (uint32_t k = 0; k < count; ++k)
    {
        int32_t gate = ReadVisibilityInt(data, table + 4 * (first + k));
        // With a remap, the listed number belongs to the tile's own block and has to become a
        // number of the shared data before it is compared with gateCount or looked up in gates,
        // which both use the shared numbering.
        if (tile.gateRemap && gate >= 0)
        {
            if (uint32_t(gate) >= tile.gateRemapCount)
            {
                status = QueryStatus::InvalidInput;
                return false;
            }
            gate = int32_t(tile.gateRemap[gate]);
        }
        if (gate >= gateCount)
        {
            status = QueryStatus::InvalidInput;
            return false;
        }
        // A negative entry names no gate and does not block. One closed gate is enough to shut the
        // portal, so the remaining entries are not looked at.
        if (gate >= 0 && !IsGateOpen(gates, gate))
            return false;
    }
    return true;
}

} // namespace ray_cast_detail

using namespace ray_cast_detail;

// Prepares what stays the same for all rays of the query: the inverse matrix, ray length, arena
// buffers, object tables and the spread between rays. owner, state and resultWriter are kept by
// address and must outlive the query. After a false return Close still gives back whatever was
// allocated.
bool RayCastQuery::Create(QueryContext& owner, const ViewState& state, ResultWriter& resultWriter,
                          const ReferenceView* reference)
{
    context = &owner;
    view = &state;
    writer = &resultWriter;
    const float scale = reference && reference->scale > 0.0f ? reference->scale : 1.0f;
    // Squared because it multiplies squared distances: with a scale of 2, a squared distance of 9
    // is judged as 36, that is 6 instead of 3.
    distanceScale = scale * scale;
    areaThreshold = reference ? reference->sizeThreshold : 0.0f;
    // Taken before the first allocation, so that Close can wind the arena back over both buffers
    // at once.
    m_ArenaStart = owner.arena.current;
    std::copy(state.eye, state.eye + 3, eye);
    Matrix4x4 matrix, inverted;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            matrix.Get(r, c) = state.matrix[4 * r + c];
    const bool invertible = matrix.Invert(inverted);
    // A matrix without an inverse is replaced by the identity, which keeps the later unprojections
    // defined.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            inverse[4 * r + c] = invertible ? inverted.Get(r, c) : (r == c ? 1.0f : 0.0f);

    const VisibilityData* data = owner.area.data;
    // A ray long enough to leave the data from the eye in any direction.
    float box[6];
    for (int32_t i = 0; i < 6; ++i)
        box[i] = RayDataFloat(data, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
    double farthest = 0.0;
    for (int32_t i = 0; i < 3; ++i)
    {
        // The farther of the two bounds on this axis. For bounds 0 to 10 on each axis and an eye
        // at (2, 5, 5) the distances are 8, 5 and 5, giving the square root of 114, about 10.68,
        // before the small margin is added.
        const double d = std::max(std::fabs(double(box[i]) - eye[i]), std::fabs(double(box[3 + i]) - eye[i]));
        farthest += d * d;
    }
    rayLength = float(std::sqrt(farthest)) * 1.001f;
    // A zero or non-finite length would spoil the divisions by rayLength in SetRay, so 1 stands in
    // for it.
    if (!(rayLength > 0.0f) || !std::isfinite(rayLength))
        rayLength = 1.0f;

    const uint32_t tiles = uint32_t(std::max(0, ReadVisibilityInt(data, VisibilityHeader::kTileCount)));
    const uint32_t totals = ReadVisibilityWord(data, VisibilityHeader::kTileCellTotals);
    // The totals table has one entry more than there are tiles; entry t is the global index of
    // tile t's first cell and the last entry is the overall cell count.
    globalCells = totals ? std::max(0, ReadVisibilityInt(data, totals + 4 * tiles)) : 0;
    // One bit per cell, rounded up to whole words: 33 cells take 2 words.
    visitedWords = (uint32_t(globalCells) + 31u) / 32u;
    visited = owner.arena.AllocateWords(visitedWords);
    stack = static_cast<Pending*>(owner.arena.Allocate(sizeof(Pending) * kRayCastStack));
    objectCount = std::max(0, GetVisibilityObjectCount(data));
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    // An offset of zero means the table is absent. Without bounds TestObjects reports nothing from
    // this data; without distances it skips the distance limits.
    if (const uint32_t bounds = ReadVisibilityWord(data, VisibilityHeader::kObjectBounds))
        objectBounds = reinterpret_cast<const float*>(base + bounds);
    if (const uint32_t distances = ReadVisibilityWord(data, VisibilityHeader::kObjectDistances))
        objectDistances = reinterpret_cast<const float*>(base + distances);
    if (!visited || !stack)
    {
        owner.status = QueryStatus::OutOfSpace;
        return false;
    }
    // How far apart neighbouring rays end.
    float centre[3], right[3], up[3];
    // These are the centres of a pixel beside the middle of the raster and of its neighbours in x
    // and y: column 32 gives 32.5 / 32 - 1 = 1/64 and column 33 gives 3/64. The depth of 0.5 is
    // the one SetRay aims at. If one of the points has no world position, footprint keeps its
    // value, which is zero in a fresh query, and boxes are then not widened.
    if (ClipToWorld(inverse, 1.0f / 64.0f, 1.0f / 64.0f, 0.5f, centre) &&
        ClipToWorld(inverse, 3.0f / 64.0f, 1.0f / 64.0f, 0.5f, right) &&
        ClipToWorld(inverse, 1.0f / 64.0f, 3.0f / 64.0f, 0.5f, up))
    {
        float toCentre[3];
        for (int32_t i = 0; i < 3; ++i)
            toCentre[i] = centre[i] - eye[i];
        const float distance = std::sqrt(toCentre[0] * toCentre[0] + toCentre[1] * toCentre[1] +
                                         toCentre[2] * toCentre[2]);
        // Stretches the gap measured at the distance of centre to the full ray length, so that
        // footprint times the ray parameter is the gap at that parameter. Neighbours 0.03 apart at
        // distance 1 with a ray length of 100 give 3, and a box at parameter 0.5 grows by 1.5.
        const float scale = distance > 0.0f ? rayLength / distance : 0.0f;
        for (int32_t i = 0; i < 3; ++i)
            footprint[i] = std::max(std::fabs(right[i] - centre[i]), std::fabs(up[i] - centre[i])) * scale;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        m_Eye[i] = eye[i];
        m_Footprint[i] = footprint[i];
    }
    // The fourth lane never bounds a ray.
    m_Eye[3] = m_Direction[3] = m_Reciprocal[3] = m_Footprint[3] = 0.0f;
    // The fourth lane is never flat, so it cannot reject a box, and it is unbounded, so its slab
    // takes the widest range and drops out of the minimum and maximum. SetRay writes only the
    // first three lanes and relies on this.
    m_Flat[3] = 0u;
    m_Unbounded[3] = ~0u;
    return true;
}

// Releases the visited bits and the stack by rewinding the arena to where Create found it, so
// anything allocated there since then goes too. A second call does nothing because the mark is
// cleared.
void RayCastQuery::Close()
{
    if (context && m_ArenaStart)
        context->arena.Release(m_ArenaStart);
    m_ArenaStart = nullptr;
}

// Adds the cell to the tile's entry in the totals table: with totals 0, 40, 100, cell 5 of tile 1
// is 45. The result is checked against the overall count only, so a cell number too large for its
// own tile can still give an index here; TraceRay compares with cellCount once the tile is
// entered.
int32_t RayCastQuery::GlobalCell(int32_t key, int32_t cell) const
{
    const VisibilityData* data = context->area.data;
    const int32_t tiles = std::max(0, ReadVisibilityInt(data, VisibilityHeader::kTileCount));
    const uint32_t totals = ReadVisibilityWord(data, VisibilityHeader::kTileCellTotals);
    if (!totals || key < 0 || key >= tiles || cell < 0)
        return -1;
    const int64_t global = int64_t(ReadVisibilityInt(data, totals + 4 * uint32_t(key))) + cell;
    return global >= 0 && global < globalCells ? int32_t(global) : -1;
}

// Locates the cell that holds the eye, from which each ray's flood begins. It needs globalCells
// from Create. An eye in no cell gives OutsideData, while a located cell whose tile or global
// index is unusable gives InvalidInput.
QueryStatus RayCastQuery::FindStart()
{
    const VisibilityData* data = context->area.data;
    int32_t node, cell;
    LocateVisibilityPoint(data, eye, node, cell);
    if (node < 0 || cell < 0)
        return QueryStatus::OutsideData;
    const TileView start = LookUpTile(data, uint32_t(node));
    if (!start.HasTile() || !start.data.Section(TileRecord::kCells))
        return QueryStatus::InvalidInput;
    startTile = node;
    startCell = cell;
    startGlobal = GlobalCell(node, cell);
    if (startGlobal < 0)
        return QueryStatus::InvalidInput;
    // Cleared only once a start is known, so an earlier failure leaves the depths as they were.
    // Samples that Run does not get to because of a later error stay at 0.
    if (OcclusionBuffer* output = writer->Output())
        if (output->depth)
            std::memset(output->depth, 0, kOcclusionSampleCount * sizeof(float));
    return QueryStatus::Ok;
}

// Makes a tile current by decoding its section pointers and scale. The last tile is kept between
// cells and between rays, so staying in one tile costs no new lookup. Pointers into cells and
// portals belong to the current tile only.
bool RayCastQuery::EnterTile(int32_t key)
{
    // A tile that turned out to have no cells answers false again here without another lookup.
    if (key == tileKey)
        return cells != nullptr;
    tileKey = key;
    tile = LookUpTile(context->area.data, uint32_t(key));
    // Cleared before the checks below, so that a tile that fails them cannot leave the previous
    // tile's tables in place.
    cells = nullptr;
    portals = nullptr;
    cellCount = 0;
    portalCount = 0;
    if (!tile.valid)
    {
        context->status = QueryStatus::InvalidInput;
        return false;
    }
    // A key without a tile is not an error: the flood skips it and the status stays as it is.
    if (!tile.HasTile())
        return false;
    const TileData& t = tile.data;
    cells = static_cast<const uint32_t*>(t.Section(TileRecord::kCells));
    cellCount = cells ? t.CellCount() : 0;
    portals = static_cast<const uint32_t*>(t.Section(TileRecord::kPortals));
    portalCount = portals ? t.words[TileRecord::kPortalCount] : 0;
    tileMargin = t.Margin();
    for (int32_t i = 0; i < 3; ++i)
    {
        origin[i] = t.BoundsMin()[i];
        // Coordinates in a tile are 16-bit steps across its bounds. A tile 131.07 wide has steps
        // of 0.002, so step 500 lies 1.0 from its lower bound.
        unit[i] = (t.BoundsMax()[i] - t.BoundsMin()[i]) * (1.0f / 65535.0f);
        // The eye in the same steps, in double precision, so that TraceRay can compare it directly
        // with a portal's whole-number plane. It may lie below 0 or above 65535 when the eye is
        // outside this tile.
        eyeSteps[i] = unit[i] > 0.0f ? (double(eye[i]) - origin[i]) / unit[i] : 0.0;
    }
    return cells != nullptr;
}

// A slab test on three axes at once: the parameter ranges in which the ray lies between the box's
// two planes are intersected, starting from t0. entry and exit are written unless a flat axis
// rejects the box first, so callers may use them only after a true result.
bool RayCastQuery::SegmentHitsBox(const float lo[3], const float hi[3], float t0, float& entry, float& exit) const
{
    const __m128 low = _mm_setr_ps(lo[0], lo[1], lo[2], 0.0f), high = _mm_setr_ps(hi[0], hi[1], hi[2], 0.0f);
    const __m128 e = _mm_load_ps(m_Eye), d = _mm_load_ps(m_Direction);
    // The box grows with the spread of the rays at its far corner.
    const __m128 positive = _mm_cmpgt_ps(d, _mm_setzero_ps());
    // Picks per axis the side the ray heads for: high where the direction is positive, low
    // elsewhere.
    const __m128 corner = _mm_or_ps(_mm_and_ps(positive, high), _mm_andnot_ps(positive, low));
    // The fourth lanes are 0, so the sum of all four is the dot product.
    __m128 along = _mm_mul_ps(_mm_sub_ps(corner, e), d);
    // Adds swapped neighbours, then swapped halves, which leaves the sum of the lanes in every
    // lane. The same two steps gather the maximum and minimum further down.
    along = _mm_add_ps(along, _mm_shuffle_ps(along, along, _MM_SHUFFLE(2, 3, 0, 1)));
    along = _mm_add_ps(along, _mm_shuffle_ps(along, along, _MM_SHUFFLE(1, 0, 3, 2)));
    // Dividing by the squared ray length turns the dot product into a ray parameter. A corner
    // behind the eye would give a negative one and shrink the box, hence the floor at 0.
    const __m128 t = _mm_max_ps(_mm_mul_ps(along, _mm_set1_ps(inverseLengthSquared)), _mm_setzero_ps());
    const __m128 widen = _mm_mul_ps(_mm_load_ps(m_Footprint), t);
    const __m128 wideLow = _mm_sub_ps(low, widen), wideHigh = _mm_add_ps(high, widen);
    // Axes the ray runs along: the eye must lie within their slab.
    const __m128 flat = _mm_load_ps(reinterpret_cast<const float*>(m_Flat));
    // On a flat axis the position never changes, so an eye outside that slab rules out a hit
    // whatever the other axes say.
    const __m128 outside = _mm_and_ps(flat, _mm_or_ps(_mm_cmplt_ps(e, wideLow), _mm_cmpgt_ps(e, wideHigh)));
    if (_mm_movemask_ps(outside))
        return false;
    const __m128 r = _mm_load_ps(m_Reciprocal);
    const __m128 a = _mm_mul_ps(_mm_sub_ps(wideLow, e), r), b = _mm_mul_ps(_mm_sub_ps(wideHigh, e), r);
    const __m128 open = _mm_load_ps(reinterpret_cast<const float*>(m_Unbounded));
    // Flat axes have a reciprocal of 0 and would yield a false range of 0 to 0; the mask gives
    // them, and the fourth lane, a range that leaves the other axes to decide.
    const __m128 near = _mm_or_ps(_mm_andnot_ps(open, _mm_min_ps(a, b)), _mm_and_ps(open, _mm_set1_ps(-FLT_MAX)));
    const __m128 far = _mm_or_ps(_mm_andnot_ps(open, _mm_max_ps(a, b)), _mm_and_ps(open, _mm_set1_ps(FLT_MAX)));
    __m128 first = _mm_max_ps(near, _mm_shuffle_ps(near, near, _MM_SHUFFLE(2, 3, 0, 1)));
    first = _mm_max_ps(first, _mm_shuffle_ps(first, first, _MM_SHUFFLE(1, 0, 3, 2)));
    // The start cannot lie before t0. With t0 at 0 a box around the eye is entered at 0, and a box
    // wholly behind it ends before it begins and misses.
    first = _mm_max_ss(first, _mm_set_ss(t0));
    __m128 last = _mm_min_ps(far, _mm_shuffle_ps(far, far, _MM_SHUFFLE(2, 3, 0, 1)));
    last = _mm_min_ps(last, _mm_shuffle_ps(last, last, _MM_SHUFFLE(1, 0, 3, 2)));
    entry = _mm_cvtss_f32(first);
    exit = _mm_cvtss_f32(last);
    // Equality counts as a hit, which matters for portals: they have no thickness along their
    // axis, so entry and exit can coincide there.
    return _mm_comige_ss(last, first) != 0;
}

// Points the ray at a clip position and resets reach, so it must run before each TraceRay. A
// position that cannot be unprojected, or that falls on the eye, gives a ray along z.
void RayCastQuery::SetRay(float clipX, float clipY)
{
    float far[3];
    float d[3] = {0, 0, 1};
    if (ClipToWorld(inverse, clipX, clipY, 0.5f, far))
        for (int32_t i = 0; i < 3; ++i)
            d[i] = far[i] - eye[i];
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0f))
        d[0] = d[1] = 0.0f, d[2] = 1.0f, length = 1.0f;
    // Behind a mirrored or odd matrix the point may lie behind the eye: the
    // ray runs through it either way.
    for (int32_t i = 0; i < 3; ++i)
    {
        // The direction is as long as the whole ray, which is what makes parameter 1 the point
        // where it has left the data.
        direction[i] = d[i] / length * rayLength;
        reciprocal[i] = direction[i] != 0.0f ? 1.0f / direction[i] : 0.0f;
    }
    inverseLengthSquared = 1.0f / (rayLength * rayLength);
    reach = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        m_Direction[i] = direction[i];
        m_Reciprocal[i] = reciprocal[i];
        m_Flat[i] = direction[i] == 0.0f ? ~0u : 0u;
        m_Unbounded[i] = m_Flat[i];
    }
}

// Reports the objects listed for one cell that the ray meets and that pass the distance, view and
// size limits. It works on the tile that EnterTile made current.
void RayCastQuery::TestObjects(const uint32_t* cell)
{
    if (!writer->WantsObjects() || cell[3] == 0)
        return;
    // Objects are read by their index in the tile's block and reported by
    // their index in the data.
    const VisibilityData* data = tile.block;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    const float* objectBounds = this->objectBounds;
    const float* objectDistances = this->objectDistances;
    int32_t objectCount = this->objectCount;
    // Combined data brings its own bounds, distances and count, indexed by the block's numbering,
    // in place of the shared tables found by Create.
    if (tile.Combined())
    {
        const uint32_t bounds = ReadVisibilityWord(data, VisibilityHeader::kObjectBounds);
        const uint32_t distances = ReadVisibilityWord(data, VisibilityHeader::kObjectDistances);
        objectBounds = bounds ? reinterpret_cast<const float*>(base + bounds) : nullptr;
        objectDistances = distances ? reinterpret_cast<const float*>(base + distances) : nullptr;
        objectCount = std::max(0, GetVisibilityObjectCount(data));
    }
    if (!objectBounds)
        return;
    const int32_t sharedCount = this->objectCount;
    const uint32_t runs = ReadVisibilityWord(data, VisibilityHeader::kObjectRuns);
    const uint32_t* stream = runs ? reinterpret_cast<const uint32_t*>(base + runs) : nullptr;
    const uint32_t words = ReadVisibilityWord(data, VisibilityHeader::kObjectRunWords);
    const uint32_t widths = ReadVisibilityWord(data, VisibilityHeader::kRunWidths);
    const bool read = FlushReadRuns(stream, words, widths & 31u, (widths >> 5) & 31u, cell[2], cell[3],
                                    [&](uint64_t index)
                                    {
                                        // False is kept for an index outside the tables. An object
                                        // that is merely rejected returns true, so that it is not
                                        // taken for bad input.
                                        if (index >= uint64_t(objectCount))
                                            return false;
                                        const int32_t local = int32_t(index);
                                        int32_t object = local;
                                        if (tile.objectRemap)
                                        {
                                            if (index >= tile.objectRemapCount ||
                                                tile.objectRemap[index] >= uint32_t(sharedCount))
                                                return false;
                                            object = int32_t(tile.objectRemap[index]);
                                        }
                                        // The writer goes by the shared index, while bounds and
                                        // distances below go by the local one. An object can be
                                        // listed in several cells and met by many rays, so this
                                        // check comes before the costlier tests.
                                        if (writer->IsDecided(object))
                                            return true;
                                        const float* box = objectBounds + 6 * size_t(local);
                                        float entry, exit;
                                        if (!SegmentHitsBox(box, box + 3, 0.0f, entry, exit))
                                            return true;
                                        // Eight floats: a box's low corner, the lower limit, its
                                        // high corner, the upper limit. The limits are compared
                                        // with scaled squared distances.
                                        const float* record =
                                            objectDistances ? objectDistances + 8 * size_t(local) : nullptr;
                                        const float* low = record ? record : box;
                                        const float* high = record ? record + 4 : box + 3;
                                        float squared = 0.0f;
                                        for (int32_t i = 0; i < 3; ++i)
                                        {
                                            // The distance to the nearest point of the box, which
                                            // is 0 on an axis where the eye lies within it.
                                            const float d = eye[i] - std::clamp(eye[i], low[i], high[i]);
                                            squared += d * d;
                                        }
                                        const float scaled = squared * distanceScale;
                                        // The upper limit is exclusive. A squared distance of 36
                                        // with a scale of 0.5 becomes 9, which limits of 4 and 9
                                        // reject and limits of 9 and 16 accept.
                                        if (record && (scaled < record[3] || scaled >= record[7]))
                                            return true;
                                        if (!view->BoxVisible(box, box + 3))
                                            return true;
                                        // The share of the raster the box covers; a small
                                        // one stays undecided, as in the portal traversal.
                                        int32_t rectangle[4];
                                        float extent[4];
                                        ProjectBox(box, box + 3, *view, true, kRayWholeRaster, rectangle, extent);
                                        // An extent of 8 by 4 pixels gives 32 / 4096, about 0.008.
                                        const float area =
                                            (extent[2] - extent[0]) * (extent[3] - extent[1]) * (1.0f / 4096.0f);
                                        if (area < areaThreshold)
                                            return true;
                                        writer->ReportObject(object, squared, area);
                                        return true;
                                    });
    if (!read)
        context->status = QueryStatus::InvalidInput;
}

// Floods from the eye's cell depth first, following portals the ray passes, and leaves the
// farthest exit in reach. SetRay must have set the ray and FindStart the starting cell.
void RayCastQuery::TraceRay()
{
    std::memset(visited, 0, size_t(visitedWords) * 4);
    stackSize = 0;
    stack[stackSize++] = {0.0f, startTile, startCell, startGlobal};
    while (stackSize > 0 && context->status == QueryStatus::Ok)
    {
        const Pending top = stack[--stackSize];
        if (!EnterTile(top.tile) || top.cell >= cellCount)
            continue;
        uint32_t& word = visited[uint32_t(top.global) / 32u];
        const uint32_t bit = 1u << (uint32_t(top.global) % 32u);
        // Cells are marked when taken off the stack, not when put on it, so one reached through
        // two portals may wait there twice; the second copy ends here.
        if (word & bit)
            continue;
        word |= bit;
        const uint32_t* cell = cells + 9 * size_t(top.cell);
        // A cluster of -1 is passed on unchanged. Others are shifted by the tile's base, so
        // cluster 7 with base 100 is reported as 107; the sum is made in 64 bits and clamped to
        // fit an int32_t.
        if ((tile.data.words[TileRecord::kCellCount] >> 16) != 0 && writer->WantsClusters())
            writer->ReportCluster(int32_t(cell[4]) == -1
                                      ? -1
                                      : int32_t(std::clamp<int64_t>(int64_t(cell[4]) + tile.clusterBase, -1,
                                                                    0x7FFFFFFF)));
        TestObjects(cell);

        float cellLo[3], cellHi[3];
        for (int32_t i = 0; i < 6; ++i)
        {
            // Six 16-bit values in words 6 to 8, low x, y, z and then high x, y, z: i = 3 reads
            // the second half of word 7, the high x.
            const int32_t axis = i % 3;
            const float value = origin[axis] + float(CoverageLayout::PairValue(cell[6 + i / 2], i % 2)) * unit[axis];
            (i < 3 ? cellLo : cellHi)[axis] = value;
        }
        // A cell can be entered without the ray meeting its box, for instance through a gate, and
        // then it adds nothing to reach.
        float entry, exit;
        if (SegmentHitsBox(cellLo, cellHi, 0.0f, entry, exit))
            reach = std::max(reach, exit);

        const uint32_t first = cell[0], count = cell[1];
        if (uint64_t(first) + count > portalCount)
        {
            context->status = QueryStatus::InvalidInput;
            return;
        }
        // Then the cell's portals held outside the tile, with combined data.
        uint32_t extraFirst = 0, extraCount = 0;
        if (tile.extraCells)
        {
            extraFirst = tile.extraCells[2 * size_t(top.cell)];
            extraCount = tile.extraCells[2 * size_t(top.cell) + 1];
            if (uint64_t(extraFirst) + extraCount > tile.extraPortalCount)
            {
                context->status = QueryStatus::InvalidInput;
                return;
            }
        }
        for (uint32_t k = 0; k < count + extraCount; ++k)
        {
            const bool extra = k >= count;
            // The loop runs over two lists as one: the first count portals come from the tile, the
            // rest from the extra table, at extraFirst plus the number past count.
            const uint32_t* p = extra ? tile.extraPortals + 4 * size_t(extraFirst + k - count)
                                      : portals + 4 * size_t(first + k);
            if (p[0] & kPortalNeverUsed)
                continue;
            const bool gate = (p[0] & kPortalGate) != 0;
            const uint32_t face = p[0] >> 29;
            // Faces come in pairs per axis, so face 3 is the odd face of axis 1. The top three
            // bits can also hold 6 and 7, which the minimum keeps within the three axes.
            const int32_t axis = int32_t(std::min(face / 2, 2u));
            const double plane = double(p[1] & 0xFFFFu);
            float crossing = top.entry;
            if (!gate)
            {
                // The ray starts at the eye, so a face is passable only from its near side: an odd
                // face needs the eye at or below its plane, an even one at or above.
                const bool facing = face % 2 ? eyeSteps[axis] <= plane : eyeSteps[axis] >= plane;
                if (!facing)
                    continue;
                const int32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                float lo[3], hi[3];
                lo[axis] = hi[axis] = origin[axis] + float(plane) * unit[axis];
                // The upper half of the word is the low edge and the lower half the high edge. The
                // margin widens the opening within its plane but does not move the plane.
                lo[a1] = origin[a1] + float(p[2] >> 16) * unit[a1] - tileMargin;
                hi[a1] = origin[a1] + float(p[2] & 0xFFFFu) * unit[a1] + tileMargin;
                lo[a2] = origin[a2] + float(p[3] >> 16) * unit[a2] - tileMargin;
                hi[a2] = origin[a2] + float(p[3] & 0xFFFFu) * unit[a2] + tileMargin;
                // Starting from the parameter at which this cell was entered keeps the flood going
                // forward: a portal the ray passed earlier is refused, and crossing never falls
                // along a path.
                if (!SegmentHitsBox(lo, hi, top.entry, entry, exit))
                    continue;
                crossing = entry;
            }
            else
            {
                // A gate has no opening to test against the ray: if open, it is passed at the
                // parameter where the cell was entered. A bad gate list sets the status, which
                // ends the flood at the next test of the outer loop.
                if (!RayGateOpen(context->area.data, tile, p, context->area.gates, context->status))
                    continue;
            }
            if (p[0] & kPortalOutside)
            {
                // Without a combined-data record every face leads out.
                if ((tile.faceMask >> face) & 1u)
                    reach = 1.0f;
                continue;
            }
            int32_t key = int32_t(p[0] & kPortalTileKeyMask);
            // Extra portals skip this step, so their keys are used as they stand.
            if (tile.Combined() && !extra)
            {
                // The block's own keys: this tile's, or another through the block's remap.
                if (key == tile.tileKey)
                    key = top.tile;
                else if (tile.tileRemap)
                {
                    if (uint32_t(key) >= tile.tileRemapCount)
                    {
                        context->status = QueryStatus::InvalidInput;
                        return;
                    }
                    key = int32_t(tile.tileRemap[key]);
                }
            }
            const int32_t target = int32_t(p[1] >> 16);
            const int32_t global = GlobalCell(key, target);
            if (global < 0)
            {
                context->status = QueryStatus::InvalidInput;
                return;
            }
            if ((visited[uint32_t(global) / 32u] >> (uint32_t(global) % 32u)) & 1u)
                continue;
            // When the stack is full the cell is left out and the status does not change.
            if (stackSize < kRayCastStack)
                stack[stackSize++] = {crossing, key, target, global};
        }
    }
}

QueryStatus RayCastQuery::Run()
{
    // The rays all leave from one eye point, which an orthographic view does not have.
    if (view->orthographic)
        return QueryStatus::Unsupported;
    const QueryStatus start = FindStart();
    if (start != QueryStatus::Ok)
        return start;
    OcclusionBuffer* output = writer->Output();
    float* samples = output ? output->depth : nullptr;
    const bool drawing = context->WantsDebug(kQueryDrawDepthImage);
    for (int32_t i = 0; i < 64 && context->status == QueryStatus::Ok; ++i)
    {
        for (int32_t j = 0; j < 64 && context->status == QueryStatus::Ok; ++j)
        {
            // Aims at pixel centres: column 0 gives -0.984375 and column 63 gives 0.984375.
            SetRay((float(j) + 0.5f) / 32.0f - 1.0f, (float(i) + 0.5f) / 32.0f - 1.0f);
            TraceRay();
            float end[3];
            for (int32_t k = 0; k < 3; ++k)
                end[k] = eye[k] + std::min(reach, 1.0f) * direction[k];
            if (samples)
            {
                float depth = 1.0f;
                // A ray that stopped inside the data gets the depth of its end point from rows 2
                // and 3 of the view matrix; one that got out keeps 1.
                if (reach < 1.0f)
                {
                    const float* m = view->matrix;
                    const float z = m[8] * end[0] + m[9] * end[1] + m[10] * end[2] + m[11];
                    const float w = m[12] * end[0] + m[13] * end[1] + m[14] * end[2] + m[15];
                    depth = w != 0.0f ? z / w : 0.0f;
                    // Written so that a NaN also becomes 0.
                    depth = depth > 0.0f ? std::min(depth, 1.0f) : 0.0f;
                }
                samples[OcclusionSampleIndex(j, i)] = depth;
                output->farValue = std::max(output->farValue, depth);
            }
            if (drawing)
            {
                QueryDebugListener& listener = *context->area.listener;
                listener.DrawLine(eye, end, kRayColour);
                for (int32_t axis = 0; axis < 2; ++axis)
                {
                    float a[3] = {end[0], end[1], end[2]}, b[3] = {end[0], end[1], end[2]};
                    a[axis] -= kRayEndCross;
                    b[axis] += kRayEndCross;
                    listener.DrawLine(a, b, kRayEndColour);
                    // Undoes the first offset, so that the second line of the cross runs along z
                    // alone.
                    a[axis] += kRayEndCross;
                    b[axis] -= kRayEndCross;
                    a[2] -= kRayEndCross;
                    b[2] += kRayEndCross;
                    listener.DrawLine(a, b, kRayEndColour);
                }
            }
        }
    }
    return context->status;
}
